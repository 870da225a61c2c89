/*
 * Exchanges key capsules with a key server as JSON over HTTP. sendKey posts a capsule and reads
 * its transaction id from the reply; fetchKey asks for one by that id, with the signer's card as
 * TLS client key, and decodes the key material. Both wait in finish(), which turns Qt's
 * asynchronous reply into a blocking call. Failure texts are kept in lastError for errorText(), so
 * ask for the text before the next request replaces it. After a successful fetch the logged-in
 * card passes to crypto for the decryption that follows.
 */
#include "SVNetworkBackend.h"

#include "ApplicationServices.h"
#include "CheckConnection.h"
#include "LimitedNAM.h"
#include "QSigner.h"
#include "SVCryptoBackend.h"
#include "Settings.h"

#include <arca/Crypto.h>
#include <arca/Recipient.h>

#include <QtCore/QDateTime>
#include <QtCore/QEventLoop>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslKey>

#include <openssl/crypto.h>
#include <openssl/x509.h>

#include <memory>

namespace {

constexpr QLatin1String capsulesPath("/key-capsules/");

QByteArray base64(const std::vector<uint8_t> &data)
{
	return QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()), qsizetype(data.size())).toBase64();
}

void wipe(QByteArray &data)
{
	if(!data.isEmpty())
		OPENSSL_cleanse(data.data(), size_t(data.size()));
	data.clear();
}

// The certificate's public key as OpenSSL sees it; the caller frees it.
EVP_PKEY *publicKey(const QSslCertificate &cert)
{
	// Kept in a named variable because p points into its buffer while d2i_X509 parses it.
	const QByteArray der = cert.toDer();
	const auto *p = reinterpret_cast<const unsigned char*>(der.constData());
	X509 *x = d2i_X509(nullptr, &p, long(der.size()));
	// X509_get_pubkey returns a reference of its own, so the key outlives the certificate freed
	// below. A certificate that does not parse gives null.
	EVP_PKEY *key = x ? X509_get_pubkey(x) : nullptr;
	X509_free(x);
	return key;
}

// Local time in ISO 8601 with its offset from UTC: "2027-01-15T10:00:00+02:00", or "...Z" at UTC.
QByteArray isoLocalTime(qint64 secs)
{
	const QDateTime local = QDateTime::fromSecsSinceEpoch(secs);
	QString text = local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
	const int offset = local.offsetFromUtc();
	if(offset == 0)
		return (text + QLatin1Char('Z')).toLatin1();
	// The sign is written separately, so the division works on the absolute value: an offset of
	// -12600 seconds is 210 minutes and gives "-03:30".
	const int minutes = qAbs(offset) / 60;
	text += QStringLiteral("%1%2:%3").arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
		.arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
	return text.toLatin1();
}

// No redirect is followed: a capsule goes only to, and comes only from, the configured server.
void prepare(QNetworkRequest &request)
{
	request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
	// With the manual policy a redirect arrives as an ordinary finished reply, which finish() then
	// reports as a failure.
	request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
}

}

// Milliseconds to wait for a reply. An unset variable, a text that is no number, zero or a
// negative value gives 30000.
int SVNetworkBackend::timeout()
{
	bool ok = false;
	const int value = qEnvironmentVariableIntValue("QSCRIVO_KEYSERVER_TIMEOUT", &ok);
	return ok && value > 0 ? value : 30000;
}

// Stores the text and returns the code under which errorText() finds it again, so callers can fail
// in one statement.
libarca::result_t SVNetworkBackend::fail(std::string text)
{
	lastError = std::move(text);
	return TransportError;
}

std::string SVNetworkBackend::errorText(libarca::result_t code)
{
	switch(code)
	{
	case TransportError:
	// fetchKey can return this code as well, and it stores the matching text in lastError before
	// it does.
	case SVCryptoBackend::BackendError:
		return lastError;
	default:
		if(std::string text = SVCryptoBackend::cardErrorText(code); !text.empty())
			return text;
		return NetworkBackend::errorText(code);
	}
}

// Returns true for a reply that ended without time-out, redirect or network error; otherwise the
// reason is in lastError. The status code of a successful answer is left for the caller to judge.
bool SVNetworkBackend::finish(QNetworkReply *reply)
{
	bool timedOut = false;
	// A reply that has already finished will not emit finished again, so entering the loop for it
	// would just wait for the timer.
	if(!reply->isFinished())
	{
		QEventLoop loop;
		QTimer timer;
		timer.setSingleShot(true);
		QObject::connect(&timer, &QTimer::timeout, reply, [reply, &timedOut] {
			// Set before abort(), which makes the reply finish with a cancellation error; the flag
			// lets the time-out be reported as such.
			timedOut = true;
			reply->abort();
		});
		QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
		timer.start(timeout());
		loop.exec();
		// The loop can also end without the reply, for instance when the thread is told to quit.
		if(!reply->isFinished())
			reply->abort();
	}
	if(timedOut)
	{
		lastError = "The key server did not answer in time";
		return false;
	}
	const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
	// Tested before error(), because a redirect left to the caller does not count as a network
	// error in Qt.
	if(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid() || (status >= 300 && status < 400))
	{
		lastError = "The key server redirected the request elsewhere";
		return false;
	}
	if(reply->error() != QNetworkReply::NoError)
	{
		lastError = reply->errorString().toStdString();
		return false;
	}
	return true;
}

// Fills dst only after the server's id has been accepted, so a failed call leaves it unchanged. An
// expiry_ts of 0 sends no expiry header and leaves the time to the server.
libarca::result_t SVNetworkBackend::sendKey(CapsuleInfo &dst, const std::string &url,
	const std::vector<uint8_t> &rcpt_key, const std::vector<uint8_t> &key_material, const std::string &type,
	uint64_t expiry_ts)
{
	QNetworkRequest request(QUrl(QString::fromStdString(url) + QLatin1String("/key-capsules"), QUrl::TolerantMode));
	prepare(request);
	uint64_t expiry = expiry_ts;
	if(expiry)
	{
		const uint64_t limit = uint64_t(QDateTime::currentSecsSinceEpoch()) + libarca::Recipient::MAX_SERVER_VALIDITY;
		// A later time is cut to now plus MAX_SERVER_VALIDITY. The cut comes before the cast
		// below, so even the largest uint64_t does not turn negative there.
		expiry = std::min(expiry, limit);
		request.setRawHeader("x-expiry-time", isoLocalTime(qint64(expiry)));
	}
	if(!ApplicationServices::checkCentralConfigReachable())
		return fail("No connection");
	std::unique_ptr<LimitedNAM> nam(CheckConnection::setupNAM(request, Settings::ARCA2_POST_CERT));
	QByteArray body = QJsonDocument(QJsonObject {
		{ QLatin1String("recipient_id"), QString::fromLatin1(base64(rcpt_key)) },
		{ QLatin1String("ephemeral_key_material"), QString::fromLatin1(base64(key_material)) },
		{ QLatin1String("capsule_type"), QString::fromStdString(type) },
	}).toJson(QJsonDocument::Indented);
	// Declared after nam and so destroyed before it; the manager is the reply's parent and would
	// otherwise delete it first.
	std::unique_ptr<QNetworkReply> reply(nam->post(request, body));
	if(!finish(reply.get()))
		return TransportError;
	const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
	// HTTP error codes already failed in finish(); this refuses other successes, such as 200,
	// because a created capsule is answered with 201.
	if(status != 201)
		return fail("The key server answered with HTTP status " + std::to_string(status));
	// The id is what follows the last "/key-capsules/" of a relative or absolute address.
	const QString location = QString::fromLatin1(reply->rawHeader("Location"));
	const qsizetype at = location.lastIndexOf(capsulesPath);
	// "/key-capsules/KC01" gives "KC01". A header without that path is taken whole and still has
	// to pass the id check below.
	const std::string id = (at < 0 ? location : location.mid(at + capsulesPath.size())).toStdString();
	if(id.empty())
		return fail("Failed to post key capsule");
	if(!isValidTransactionId(id))
		return fail("The key server gave an unusable transaction id");
	dst.transaction_id = id;
	// The requested time stands unless the server names a readable one of its own.
	dst.expiry_time = expiry;
	const QByteArray granted = reply->rawHeader("x-expiry-time");
	if(!granted.isEmpty())
	{
		const QDateTime time = QDateTime::fromString(QString::fromLatin1(granted), Qt::ISODateWithMs);
		// A time before 1970 is ignored, as its negative seconds would wrap to a huge unsigned
		// value.
		if(time.isValid() && time.toSecsSinceEpoch() >= 0)
			dst.expiry_time = uint64_t(time.toSecsSinceEpoch());
	}
	lastError.clear();
	return libarca::OK;
}

// Leaves dst untouched until usable key material has been decoded. A failed card login returns the
// card's own code, other failures return TransportError.
libarca::result_t SVNetworkBackend::fetchKey(std::vector<uint8_t> &dst, const std::string &url,
	const std::string &transaction_id)
{
	// Checked before the id, which comes from the container, becomes part of the address.
	if(!isValidTransactionId(transaction_id))
		return fail("The container holds an unusable transaction id");
	QNetworkRequest request(QUrl(QStringLiteral("%1/key-capsules/%2")
		.arg(QString::fromStdString(url), QString::fromStdString(transaction_id))));
	prepare(request);
	if(!ApplicationServices::checkCentralConfigReachable())
		return fail("No connection");
	QSigner *signer = QSigner::instance();
	// Declared before the connection objects: the card outlives every use of its TLS key.
	QSigner::Key card = QSigner::key(signer ? signer->authToken() : TokenData());
	if(!card)
	{
		const libarca::result_t code = SVCryptoBackend::statusCode(card.status);
		// Stored here as well because errorText() answers BackendError from lastError, which could
		// still hold the text of an earlier request.
		lastError = SVCryptoBackend::cardErrorText(code);
		return code;
	}
	const QSslCertificate cert = card.backend->token.cert();
	{
		// The inner scope ends the TLS key, the manager and the reply before the card's back end
		// is moved away below.
		EVP_PKEY *pub = publicKey(cert);
		EVP_PKEY *tokenKey = pub ? QCryptoBackend::tokenKey(pub, card.backend.get()) : nullptr;
		EVP_PKEY_free(pub);
		if(!tokenKey)
		{
			card.backend->status = QCryptoBackend::GeneralError;
			return fail("Cannot create authentication key");
		}
		// The key takes over the handle.
		const QSslKey key(Qt::HANDLE(tokenKey), QSsl::PrivateKey);
		std::unique_ptr<LimitedNAM> nam(CheckConnection::setupNAM(request, Settings::ARCA2_GET_CERT));
		// Read after setupNAM, which was handed the request, so that TLS settings made there are
		// kept.
		QSslConfiguration ssl = request.sslConfiguration();
		ssl.setPrivateKey(key);
		ssl.setLocalCertificate(cert);
		if(key.algorithm() == QSsl::Rsa)
		{
			// The card signs RSA with PKCS#1 v1.5 only, which TLS 1.3 does not allow.
			ssl.setProtocol(QSsl::TlsV1_2);
			// Leaves out RSA-PSS, which OpenSSL could otherwise choose under TLS 1.2 too.
			ssl.setBackendConfigurationOption(QByteArrayLiteral("ClientSignatureAlgorithms"),
				QByteArrayLiteral("RSA+SHA256:RSA+SHA384:RSA+SHA512"));
		}
		// sslConfiguration() returned a copy, so the changes count only once they are written
		// back.
		request.setSslConfiguration(ssl);
		std::unique_ptr<QNetworkReply> reply(nam->get(request));
		if(!finish(reply.get()))
			return TransportError;
		QByteArray body = reply->readAll();
		const QJsonObject object = QJsonDocument::fromJson(body).object();
		// The raw answer holds the key material, so it is erased as soon as it is parsed.
		wipe(body);
		QByteArray encoded = object.value(QLatin1String("ephemeral_key_material")).toString().toLatin1();
		// Decoding stops at an illegal character; the default would skip it and quietly yield
		// different bytes. A missing member gives an empty text, which decodes without error,
		// hence the separate test for emptiness below.
		auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
		wipe(encoded);
		if(!decoded || decoded.decoded.isEmpty())
			return fail("The key server sent no usable key material");
		libarca::Crypto::wipe(dst);
		dst.assign(decoded.decoded.cbegin(), decoded.decoded.cend());
		wipe(decoded.decoded);
	}
	// The card operation that follows uses this login.
	if(crypto)
		crypto->backend = std::move(card.backend);
	// Reached on success alone, so that no text of an earlier failure remains.
	lastError.clear();
	return libarca::OK;
}
