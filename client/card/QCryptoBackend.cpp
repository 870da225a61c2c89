// The key methods use OpenSSL's RSA and EC_KEY method interfaces, still the way to route a
// key's private operation to a token.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "QCryptoBackend.h"

#include "QSigner.h"

#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <mutex>

// Makes OpenSSL sign with a key that stays on a token. tokenKey copies a certificate's public key,
// gives the copy a key method with its own sign step and stores the backend in the copy's ex-data.
// When OpenSSL later signs with that key, rsaSign or ecSign takes the backend out again and passes
// it the digest. The RSA and EC methods are made once and shared by the keys of their kind, with a
// mutex around their creation and release.
Q_LOGGING_CATEGORY(cryptoLog, "CRYPTO")

namespace {

std::mutex methodMutex;
RSA_METHOD *rsaMethod = nullptr;
EC_KEY_METHOD *ecMethod = nullptr;

int rsaSign(int type, const unsigned char *m, unsigned int m_len, unsigned char *sigret, unsigned int *siglen, const RSA *rsa)
{
	auto *backend = static_cast<QCryptoBackend*>(RSA_get_ex_data(rsa, 0));
	if(!backend)
		return 0;
	QCryptographicHash::Algorithm algo = QCryptographicHash::Sha256;
	switch(type)
	{
	case NID_sha224: algo = QCryptographicHash::Sha224; break;
	case NID_sha384: algo = QCryptographicHash::Sha384; break;
	case NID_sha512: algo = QCryptographicHash::Sha512; break;
	default: break;
	}
	QByteArray result = backend->signPKCS1(algo, QByteArray::fromRawData(reinterpret_cast<const char*>(m), int(m_len)));
	// OpenSSL's caller provides RSA_size(rsa) bytes at sigret, 256 for a 2048-bit key, so a longer
	// result must not be copied.
	if(result.isEmpty() || result.size() > RSA_size(rsa))
		return 0;
	memcpy(sigret, result.constData(), size_t(result.size()));
	*siglen = unsigned(result.size());
	return 1;
}

ECDSA_SIG *ecSign(const unsigned char *dgst, int dgst_len, const BIGNUM * /*inv*/, const BIGNUM * /*rp*/, EC_KEY *eckey)
{
	auto *backend = static_cast<QCryptoBackend*>(EC_KEY_get_ex_data(eckey, 0));
	if(!backend)
		return nullptr;
	QByteArray result = backend->sign(QCryptographicHash::Sha512,
		QByteArray::fromRawData(reinterpret_cast<const char*>(dgst), dgst_len));
	// The result is taken as r followed by s in equal halves: 96 bytes split into 48 and 48. An
	// odd length cannot be split that way.
	if(result.isEmpty() || result.size() % 2)
		return nullptr;
	const int half = int(result.size() / 2);
	const auto *data = reinterpret_cast<const unsigned char*>(result.constData());
	ECDSA_SIG *sig = ECDSA_SIG_new();
	BIGNUM *r = BN_bin2bn(data, half, nullptr);
	BIGNUM *s = BN_bin2bn(data + half, half, nullptr);
	// ECDSA_SIG_set0 takes over r and s only when it succeeds; until then they are freed here, and
	// the free functions accept null.
	if(!sig || !r || !s || ECDSA_SIG_set0(sig, r, s) != 1)
	{
		BN_free(r);
		BN_free(s);
		ECDSA_SIG_free(sig);
		return nullptr;
	}
	return sig;
}

} // namespace

QCryptoBackend::~QCryptoBackend()
{
	// Without an owner there is no token lock to release. The token is passed on before it is
	// emptied.
	if(owner)
		owner->releaseToken(token);
	token.clear();
}

QByteArray QCryptoBackend::signPKCS1(QCryptographicHash::Algorithm type, const QByteArray &digest) const
{
	return sign(type, digest);
}

QString QCryptoBackend::errorString(PinStatus error)
{
	switch(error)
	{
	case PinOK: return {};
	case PinCanceled: return tr("PIN entry canceled");
	case PinIncorrect: return tr("PIN incorrect");
	case PinLocked: return tr("PIN locked");
	case InProgress: return tr("Signing/decrypting is already in progress another window.");
	case DeviceError: return tr("PKCS11 device error");
	case GeneralError: return tr("PKCS11 general error");
	default: return tr("Unknown error");
	}
}

EVP_PKEY *QCryptoBackend::tokenKey(EVP_PKEY *publicKey, QCryptoBackend *backend)
{
	if(!publicKey || !backend)
		return nullptr;
	std::lock_guard<std::mutex> lock(methodMutex);
	EVP_PKEY *key = EVP_PKEY_new();
	if(!key)
		return nullptr;
	if(EVP_PKEY_get_base_id(publicKey) == EVP_PKEY_EC)
	{
		if(!ecMethod)
		{
			ecMethod = EC_KEY_METHOD_new(EC_KEY_get_default_method());
			int (*sign)(int, const unsigned char *, int, unsigned char *, unsigned int *,
				const BIGNUM *, const BIGNUM *, EC_KEY *) = nullptr;
			int (*signSetup)(EC_KEY *, BN_CTX *, BIGNUM **, BIGNUM **) = nullptr;
			// EC_KEY_METHOD_set_sign replaces three functions at once, so the default sign and
			// setup are read and put back, and only the step that makes the signature pair
			// changes.
			EC_KEY_METHOD_get_sign(ecMethod, &sign, &signSetup, nullptr);
			EC_KEY_METHOD_set_sign(ecMethod, sign, signSetup, ecSign);
		}
		EC_KEY *ec = EC_KEY_dup(EVP_PKEY_get0_EC_KEY(publicKey));
		if(!ec || EC_KEY_set_method(ec, ecMethod) != 1 || EC_KEY_set_ex_data(ec, 0, backend) != 1 ||
			EVP_PKEY_assign_EC_KEY(key, ec) != 1)
		{
			EC_KEY_free(ec);
			EVP_PKEY_free(key);
			return nullptr;
		}
		return key;
	}
	if(EVP_PKEY_get_base_id(publicKey) != EVP_PKEY_RSA)
	{
		EVP_PKEY_free(key);
		return nullptr;
	}
	if(!rsaMethod)
	{
		rsaMethod = RSA_meth_dup(RSA_get_default_method());
		RSA_meth_set1_name(rsaMethod, "QSmartCard");
		RSA_meth_set_sign(rsaMethod, rsaSign);
	}
	RSA *rsa = RSAPublicKey_dup(EVP_PKEY_get0_RSA(publicKey));
	// The key takes over rsa only when the assignment, the last step, succeeds; after a failure
	// both have to be freed separately.
	if(!rsa || RSA_set_method(rsa, rsaMethod) != 1 || RSA_set_ex_data(rsa, 0, backend) != 1 ||
		EVP_PKEY_assign_RSA(key, rsa) != 1)
	{
		RSA_free(rsa);
		EVP_PKEY_free(key);
		return nullptr;
	}
	return key;
}

// Keys point to these methods without holding a reference, so call this after the last token key
// is freed. The null pointers let tokenKey build new methods later.
void QCryptoBackend::freeKeyMethods()
{
	std::lock_guard<std::mutex> lock(methodMutex);
	if(rsaMethod)
		RSA_meth_free(rsaMethod);
	rsaMethod = nullptr;
	if(ecMethod)
		EC_KEY_METHOD_free(ecMethod);
	ecMethod = nullptr;
}
