/*
 * Carries out the library's private-key operations on the card and hands out the stored password
 * or key. The decrypting and deriving methods wrap their card call in a lambda and pass it to
 * cardOperation, which finds a logged-in back end, runs the call and turns its outcome into a
 * library code. A back end left in the public member is used up by the next such operation.
 */
#include "SVCryptoBackend.h"

#include "QSigner.h"

#include <arca/Crypto.h>

#include <openssl/crypto.h>

namespace {

// Meant for an array that nobody else shares: data() detaches a shared one, and then just the
// fresh copy is overwritten. OPENSSL_cleanse is used because an optimizer may drop a plain memset
// on memory about to be freed.
void wipe(QByteArray &data)
{
	if(!data.isEmpty())
		OPENSSL_cleanse(data.data(), size_t(data.size()));
	data.clear();
}

// Wraps the vector's bytes without copying them, so the result is valid only while the vector
// lives and keeps its buffer.
QByteArray view(const std::vector<uint8_t> &data)
{
	return QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
}

}

SVCryptoBackend::~SVCryptoBackend()
{
	clearSecret();
}

libarca::result_t SVCryptoBackend::statusCode(QCryptoBackend::PinStatus status)
{
	switch(status)
	{
	case QCryptoBackend::PinCanceled: return PinCanceled;
	case QCryptoBackend::PinIncorrect: return PinIncorrect;
	case QCryptoBackend::PinLocked: return PinLocked;
	case QCryptoBackend::InProgress: return CardBusy;
	default: return BackendError;
	}
}

std::string SVCryptoBackend::cardErrorText(libarca::result_t code)
{
	switch(code)
	{
	case BackendError: return "Backend error";
	case PinCanceled: return "PIN entry canceled";
	case PinIncorrect: return "PIN incorrect";
	case PinLocked: return "PIN locked";
	case CardBusy: return "Signing/decrypting is already in progress another window.";
	default: return {};
	}
}

std::string SVCryptoBackend::errorText(libarca::result_t code)
{
	std::string text = cardErrorText(code);
	// An empty card text means the code is not one of ours, and the base class words it.
	return text.empty() ? CryptoBackend::errorText(code) : text;
}

libarca::result_t SVCryptoBackend::cardOperation(std::vector<uint8_t> &dst,
	const std::function<QByteArray(const QCryptoBackend &)> &operation)
{
	// Whatever happens, the card is released when this call ends.
	std::unique_ptr<QCryptoBackend> card = std::move(backend);
	// Moving the member out left it null, so a kept login serves one operation and the next call
	// logs in through QSigner again.
	if(!card)
	{
		QSigner *signer = QSigner::instance();
		QSigner::Key key = QSigner::key(signer ? signer->authToken() : TokenData());
		if(!key)
			return statusCode(key.status);
		card = std::move(key.backend);
	}
	QByteArray result = operation(*card);
	libarca::Crypto::wipe(dst);
	// An empty result is the sign of failure; the reason is then read from the card, so a canceled
	// PIN comes back as PinCanceled (-504). By now dst is wiped, so no old key is left in it.
	if(result.isEmpty())
		return statusCode(card->status);
	dst.assign(result.cbegin(), result.cend());
	// The key now lives in dst, so this second copy is erased.
	wipe(result);
	return libarca::OK;
}

libarca::result_t SVCryptoBackend::decryptKey(std::vector<uint8_t> &dst, const std::vector<uint8_t> &data,
	bool oaep, unsigned int /*idx*/)
{
	return cardOperation(dst, [&](const QCryptoBackend &card) { return card.decrypt(view(data), oaep); });
}

libarca::result_t SVCryptoBackend::deriveConcatKDF(std::vector<uint8_t> &dst, const std::vector<uint8_t> &publicKey,
	const std::string &digest, const std::vector<uint8_t> &algorithmID, const std::vector<uint8_t> &partyUInfo,
	const std::vector<uint8_t> &partyVInfo, unsigned int /*idx*/)
{
	QCryptographicHash::Algorithm hash {};
	if(digest == libarca::Crypto::SHA256_MTH)
		hash = QCryptographicHash::Sha256;
	else if(digest == libarca::Crypto::SHA384_MTH)
		hash = QCryptographicHash::Sha384;
	else if(digest == libarca::Crypto::SHA512_MTH)
		hash = QCryptographicHash::Sha512;
	else
	{
		// No card login for a digest the derivation cannot use.
		qCWarning(cryptoLog) << "Unsupported ConcatKDF digest" << digest.c_str();
		// Drops a kept login too, so this early exit releases the card just as cardOperation
		// would.
		backend.reset();
		libarca::Crypto::wipe(dst);
		return BackendError;
	}
	return cardOperation(dst, [&](const QCryptoBackend &card) {
		return card.deriveConcatKDF(view(publicKey), hash, view(algorithmID), view(partyUInfo), view(partyVInfo));
	});
}

libarca::result_t SVCryptoBackend::deriveHMACExtract(std::vector<uint8_t> &dst, const std::vector<uint8_t> &publicKey,
	const std::vector<uint8_t> &salt, unsigned int /*idx*/)
{
	return cardOperation(dst, [&](const QCryptoBackend &card) {
		return card.deriveHMACExtract(view(publicKey), view(salt), 32);
	});
}

libarca::result_t SVCryptoBackend::secret(std::vector<uint8_t> &dst, unsigned int /*idx*/)
{
	// Wiped before the assignment, which may free the old buffer with its bytes still in it. With
	// no secret stored the call still returns OK; hasSecret() tells the difference.
	libarca::Crypto::wipe(dst);
	dst = storedSecret;
	return libarca::OK;
}

void SVCryptoBackend::setSecret(const QByteArray &secret)
{
	// The old secret is wiped first, since assign() may move to a larger buffer and free the old
	// one.
	clearSecret();
	storedSecret.assign(secret.cbegin(), secret.cend());
}

void SVCryptoBackend::clearSecret()
{
	libarca::Crypto::wipe(storedSecret);
}
