// The card and key-server adapters against a SoftHSM token behind QSigner and a local
// key-capsule server: card operations, their failures, storing capsules and fetching them
// over TLS signed by the card.
#include "ApplicationTestMain.h"
#include "CardToken.h"
#include "LocalKeyServer.h"
#include "OpenSslCheck.h"
#include "PinFiller.h"

#include "QSigner.h"
#include "Settings.h"
#include "SVCryptoBackend.h"
#include "SVNetworkBackend.h"
#include "WaitFor.h"

#include <arca/Crypto.h>
#include <arca/Recipient.h>

#include <QtCore/QDateTime>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <ctime>

using namespace libarca;
using Fault = arcatest::KeyCapsuleServer::Fault;

namespace {

// Literals passed here become a QByteArray without their terminating zero, so bytes("salt") gives
// four bytes.
std::vector<uint8_t> bytes(const QByteArray &data)
{
	return { data.cbegin(), data.cend() };
}

// Copies the data, so the result does not depend on the vector; the explicit size keeps embedded
// zero bytes.
QByteArray qbytes(const std::vector<uint8_t> &data)
{
	return QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
}

// The key as the library stores it for a recipient.
std::vector<uint8_t> recipientKey(const QSslCertificate &cert)
{
	// The key belongs to the caller and is freed as soon as its encoding has been copied into raw.
	EVP_PKEY *key = check::publicKey(cert);
	std::vector<uint8_t> raw = Crypto::publicKeyDer(key);
	EVP_PKEY_free(key);
	return raw;
}

// The token lock is free: a login attempt does not wait for it.
bool lockIsFree()
{
	QElapsedTimer timer;
	timer.start();
	// The key is a local, so the lock taken by this check is given up again on return.
	QSigner::Key key = QSigner::key(TokenData());
	// A key obtained only after half the timeout or more also counts as a busy lock, not just a
	// refused one.
	return key && timer.elapsed() < QSigner::lockTimeout / 2;
}

}

// Drives the adapters through waitFor against one token and one server that all tests share. A
// test picks the card key with card->use, scripts the PIN prompts with PinFiller and the server's
// replies with faults. The chosen key is not reset between tests, so a test that depends on it
// selects it first. A rule checked throughout is that crypto.backend holds a login only between a
// successful fetchKey and the card operation that uses it up; after card operations and failed
// fetches it must be empty.
class CardNet: public QObject
{
	Q_OBJECT
private slots:
	void initTestCase();
	void cleanup();
	void cardOperations_data();
	void cardOperations();
	void cardFailures_data();
	void cardFailures();
	void cardBusy();
	void sendKey();
	void sendKeyExpiry();
	void sendKeyExpiryText_data();
	void sendKeyExpiryText();
	void sendKeyReplies_data();
	void sendKeyReplies();
	void noConnection();
	void trustFromSettings();
	void fetchAndDerive_data();
	void fetchAndDerive();
	void fetchReplies_data();
	void fetchReplies();
	void fetchOnlyForTheRecipient();
	void fetchChecksTheTransactionId();
	void fetchCancelled();

private:
	// A capsule stored for the card key's recipient key; its transaction id.
	std::string store(CardToken::KeyKind kind, const std::vector<uint8_t> &material);

	// Members are destroyed in reverse order: the server goes first, then the token it was built
	// from, and the directory both were given last. Keep this declaration order.
	QTemporaryDir dir;
	std::unique_ptr<CardToken> card;
	std::unique_ptr<LocalKeyServer> keys;
};

// The token must be started first because the server is built from its HSM. A failure here makes
// Qt Test skip the test functions.
void CardNet::initTestCase()
{
	QVERIFY(dir.isValid());
	card = std::make_unique<CardToken>(dir.path());
	QVERIFY(card->start());
	keys = std::make_unique<LocalKeyServer>(card->hsm(), dir.path());
	QVERIFY(keys->start());
}

// Runs after every test function and every data row, also after a failed one, so one row's fault
// or granted expiry cannot reach the next.
void CardNet::cleanup()
{
	keys->server().setSendFault(Fault::None);
	keys->server().setFetchFault(Fault::None);
	keys->server().setGrantedExpiry({});
	// Tests count requests or expect none at all, so each has to start with an empty list.
	keys->server().clearRequests();
	// Passes the OAEP setting alone, without the extra entry that a cardFailures row may have
	// added.
	card->module().set({ { QStringLiteral("emulate_oaep"), QStringLiteral("1") } });
	// A test that leaves the card logged in fails here, under its own name, instead of making a
	// later test wait for the lock.
	QVERIFY(lockIsFree());
}

void CardNet::cardOperations_data()
{
	QTest::addColumn<int>("kind");
	// The words pkcs1, oaep and extract are the test's own; any other value is a digest identifier
	// that goes to the library unchanged.
	QTest::addColumn<QString>("operation");
	QTest::newRow("RSA PKCS#1 v1.5") << int(CardToken::RSA) << "pkcs1";
	QTest::newRow("RSA OAEP SHA-256") << int(CardToken::RSA) << "oaep";
	// The temporary string lives until the end of the statement, and by then << has copied the
	// text into the QString column.
	QTest::newRow("ECDH ConcatKDF SHA-256") << int(CardToken::EC) << std::string(Crypto::SHA256_MTH).c_str();
	QTest::newRow("ECDH ConcatKDF SHA-384") << int(CardToken::EC) << std::string(Crypto::SHA384_MTH).c_str();
	QTest::newRow("ECDH ConcatKDF SHA-512") << int(CardToken::EC) << std::string(Crypto::SHA512_MTH).c_str();
	QTest::newRow("ECDH HKDF-Extract") << int(CardToken::EC) << "extract";
	QTest::newRow("ECDH P-384 ConcatKDF SHA-384") << int(CardToken::EC384) << std::string(Crypto::SHA384_MTH).c_str();
	QTest::newRow("ECDH P-384 HKDF-Extract") << int(CardToken::EC384) << "extract";
}

// The expected value is worked out in software from the public key, and the card has to reach the
// same value with its private key. For RSA that means unwrapping 32 known bytes, for EC agreeing
// on a secret with a fresh ephemeral key and running the same derivation.
void CardNet::cardOperations()
{
	QFETCH(int, kind);
	QFETCH(QString, operation);
	card->use(CardToken::KeyKind(kind));
	EVP_PKEY *pub = check::publicKey(card->cert(CardToken::KeyKind(kind)));
	std::vector<uint8_t> expected, got;
	SVCryptoBackend crypto;
	PinFiller filler({ QLatin1String(CardToken::pin) });
	// Starts as an error, so a result that was never assigned cannot pass for success.
	result_t result = -1;
	if(kind == CardToken::RSA)
	{
		expected = bytes(QByteArray(32, 'k'));
		const QByteArray wrapped = check::encrypt(pub, qbytes(expected), operation == QLatin1String("oaep"));
		result = waitFor([&] { return crypto.decryptKey(got, bytes(wrapped), operation == QLatin1String("oaep"), 3); });
	}
	else
	{
		// Derived from the card's public key so that both lie on the same curve, which ECDH
		// requires.
		EVP_PKEY *eph = check::ephemeral(pub);
		// The secret as computed from the ephemeral side; the card is given only the public point
		// and must arrive at the same z.
		const std::vector<uint8_t> z = bytes(check::ecdh(eph, pub));
		const std::vector<uint8_t> point = bytes(check::uncompressedPoint(eph));
		const std::vector<uint8_t> salt = bytes("salt"), id = bytes("algorithm"), u = bytes("U"), v = bytes("V");
		// Both z and the point are copies by now, so the ephemeral key is no longer needed.
		EVP_PKEY_free(eph);
		if(operation == QLatin1String("extract"))
		{
			expected = Crypto::extract(z, salt);
			result = waitFor([&] { return crypto.deriveHMACExtract(got, point, salt, 0); });
		}
		else
		{
			expected = Crypto::concatKDF(operation.toStdString(), 32, z, id, u, v);
			result = waitFor([&] { return crypto.deriveConcatKDF(got, point, operation.toStdString(), id, u, v, 0); });
		}
	}
	// Freed before the checks, because a failing QCOMPARE returns from the function at once.
	EVP_PKEY_free(pub);
	QCOMPARE(result, 0);
	// Keeps two empty results from comparing equal. The size is 32 for the longer digests and
	// P-384 too, since concatKDF is asked for 32 bytes whatever the digest.
	QCOMPARE(expected.size(), size_t(32));
	QCOMPARE(got, expected);
	// Exactly one PIN prompt per operation.
	QCOMPARE(filler.seen.size(), 1);
	QVERIFY(!crypto.backend);
}

void CardNet::cardFailures_data()
{
	// Either empty, a name=value setting for the token module, or the test's own word garbage,
	// which spoils the ciphertext instead.
	QTest::addColumn<QString>("control");
	QTest::addColumn<QStringList>("answers");
	QTest::addColumn<qlonglong>("code");
	QTest::addColumn<QString>("text");
	// A null answer makes PinFiller cancel the prompt.
	QTest::newRow("cancelled") << QString() << QStringList { QString() } << -504LL << "PIN entry canceled";
	// No answers are scripted: a locked PIN has to be reported without any prompt.
	QTest::newRow("locked") << "token_flags_set=0x40000" << QStringList() << -506LL << "PIN locked";
	// Both prompts belong to one decryptKey call, which ends in success; the wrong PIN is not
	// reported to the caller.
	QTest::newRow("wrong PIN, asked again") << QString() << QStringList { "9999", CardToken::pin } << 0LL << "";
	QTest::newRow("device error") << "login=0x30" << QStringList { CardToken::pin } << -503LL << "Backend error";
	QTest::newRow("card refuses the data") << "garbage" << QStringList { CardToken::pin } << -503LL << "Backend error";
}

void CardNet::cardFailures()
{
	QFETCH(QString, control);
	QFETCH(QStringList, answers);
	QFETCH(qlonglong, code);
	QFETCH(QString, text);
	card->use(CardToken::RSA);
	QMap<QString,QString> values { { QStringLiteral("emulate_oaep"), QStringLiteral("1") } };
	// Splits at the first equals sign: login=0x30 becomes the setting login with the value 0x30.
	if(control.contains(QLatin1Char('=')))
		values.insert(control.section(QLatin1Char('='), 0, 0), control.section(QLatin1Char('='), 1));
	card->module().set(values);
	EVP_PKEY *pub = check::publicKey(card->cert(CardToken::RSA));
	QByteArray wrapped = check::encrypt(pub, QByteArray(32, 'k'), false);
	EVP_PKEY_free(pub);
	// fill keeps the length, so the block still has the size of a real ciphertext and only its
	// content is bad.
	if(control == QLatin1String("garbage"))
		wrapped.fill('\x01');
	PinFiller filler(answers);
	SVCryptoBackend crypto;
	std::vector<uint8_t> got;
	const result_t result = waitFor([&] { return crypto.decryptKey(got, bytes(wrapped), false, 0); });
	QCOMPARE(result, code);
	QCOMPARE(QString::fromStdString(crypto.errorText(result)), text);
	// As many prompts as scripted answers: none left unused and no further one shown.
	QCOMPARE(filler.seen.size(), answers.size());
	QVERIFY(!crypto.backend);
}

void CardNet::cardBusy()
{
	card->use(CardToken::EC);
	PinFiller filler({ QLatin1String(CardToken::pin) });
	// Another window holds the card.
	QSigner::Key held = QSigner::key(TokenData());
	// held lives until the function returns, so the lock stays taken during the whole call below
	// and is free again for the check in cleanup.
	QVERIFY(held);
	SVCryptoBackend crypto;
	std::vector<uint8_t> got;
	QElapsedTimer timer;
	timer.start();
	// The point { 4, 1 } is no real curve point, which does not matter, as the call has to give up
	// at the lock before the card sees any data.
	const result_t result = waitFor([&] { return crypto.deriveHMACExtract(got, { 4, 1 }, { 2 }, 0); });
	QCOMPARE(result, -507);
	// The adapter must wait out the lock timeout rather than fail at once; 100 ms are allowed for
	// timer inaccuracy.
	QVERIFY(timer.elapsed() >= QSigner::lockTimeout - 100);
	QCOMPARE(QString::fromStdString(crypto.errorText(result)),
		QStringLiteral("Signing/decrypting is already in progress another window."));
	// The PIN is not asked for while someone else holds the card.
	QCOMPARE(filler.seen.size(), 0);
}

// Needs no card login, since sending uses only the certificate's public key. Returns an empty id
// when the server did not accept the capsule.
std::string CardNet::store(CardToken::KeyKind kind, const std::vector<uint8_t> &material)
{
	SVNetworkBackend network;
	NetworkBackend::CapsuleInfo info;
	const result_t r = waitFor([&] {
		// The type name has to fit the key kind; the final 0 asks for no expiry.
		return network.sendKey(info, keys->server().sendUrl(), recipientKey(card->cert(kind)), material,
			kind == CardToken::RSA ? "rsa" : kind == CardToken::EC ? "ecc_secp256r1" : "ecc_secp384r1", 0);
	});
	return r == 0 ? info.transaction_id : std::string();
}

void CardNet::sendKey()
{
	SVNetworkBackend network;
	NetworkBackend::CapsuleInfo info;
	const result_t r = waitFor([&] {
		return network.sendKey(info, keys->server().sendUrl(), { 1, 2, 3 }, { 4, 5 }, "ecc_secp384r1", 0);
	});
	QCOMPARE(r, 0);
	QVERIFY(network.lastError.empty());
	QVERIFY(!info.transaction_id.empty());
	// Asked for with 0: no expiry header goes out and none is reported back.
	QCOMPARE(info.expiry_time, 0u);
	const auto requests = keys->server().requests();
	QCOMPARE(requests.size(), size_t(1));
	const auto &req = requests.front();
	QCOMPARE(req.method, "POST");
	QCOMPARE(req.path, "/base/key-capsules");
	QCOMPARE(req.contentType, "application/json");
	QVERIFY(req.expiry.empty());
	QVERIFY(QByteArray::fromStdString(req.userAgent).startsWith(QCoreApplication::applicationName().toUtf8() + '/'));
	// The indented JSON form with its members in order.
	const QByteArray body = QByteArray::fromStdString(req.body);
	// The binary fields travel as Base64: the bytes 4, 5 become BAU= and 1, 2, 3 become AQID.
	QCOMPARE(body, QJsonDocument(QJsonObject { { "capsule_type", "ecc_secp384r1" },
		{ "ephemeral_key_material", "BAU=" }, { "recipient_id", "AQID" } }).toJson(QJsonDocument::Indented));
	QVERIFY(body.contains("\n    \"capsule_type\": \"ecc_secp384r1\",\n"));
	QVERIFY(keys->server().capsules().count(info.transaction_id));
}

void CardNet::sendKeyExpiry()
{
	SVNetworkBackend network;
	const qint64 now = QDateTime::currentSecsSinceEpoch();
	NetworkBackend::CapsuleInfo info;
	// Ten years ahead are cut to six months.
	const uint64_t asked = uint64_t(now) + 315569520;
	QCOMPARE(waitFor([&] { return network.sendKey(info, keys->server().sendUrl(), { 1 }, { 2 }, "rsa", asked); }), 0);
	// The adapter reads the clock at some moment during the call, so the limit is checked from
	// below with the time before it and from above with the time after it.
	QVERIFY(info.expiry_time >= uint64_t(now) + Recipient::MAX_SERVER_VALIDITY);
	QVERIFY(info.expiry_time <= uint64_t(QDateTime::currentSecsSinceEpoch()) + Recipient::MAX_SERVER_VALIDITY);
	const QDateTime sent = QDateTime::fromString(QString::fromStdString(keys->server().requests().back().expiry), Qt::ISODate);
	QVERIFY(sent.isValid());
	// The caller must be told the same shortened expiry that the server was sent.
	QCOMPARE(uint64_t(sent.toSecsSinceEpoch()), info.expiry_time);
	QCOMPARE(sent.offsetFromUtc(), QDateTime::currentDateTime().offsetFromUtc());

	// An earlier expiry is sent as it is; the server's own expiry wins.
	keys->server().setGrantedExpiry("2031-05-06T07:08:09Z");
	const uint64_t soon = uint64_t(now) + 3600;
	QCOMPARE(waitFor([&] { return network.sendKey(info, keys->server().sendUrl(), { 1 }, { 2 }, "rsa", soon); }), 0);
	QCOMPARE(uint64_t(QDateTime::fromString(QString::fromStdString(keys->server().requests().back().expiry),
		Qt::ISODate).toSecsSinceEpoch()), soon);
	QCOMPARE(info.expiry_time, uint64_t(QDateTime(QDate(2031, 5, 6), QTime(7, 8, 9), Qt::UTC).toSecsSinceEpoch()));
	// An expiry that does not read as a time leaves the one asked for.
	keys->server().setGrantedExpiry("soon");
	QCOMPARE(waitFor([&] { return network.sendKey(info, keys->server().sendUrl(), { 1 }, { 2 }, "rsa", soon); }), 0);
	QCOMPARE(info.expiry_time, soon);
}

void CardNet::sendKeyExpiryText_data()
{
	QTest::addColumn<QByteArray>("zone");
	QTest::addColumn<QDateTime>("expiry");
	QTest::addColumn<QString>("header");
	const QDateTime winter(QDate(2024, 1, 15), QTime(10, 0), Qt::UTC);
	const QDateTime summer(QDate(2024, 7, 15), QTime(10, 0), Qt::UTC);
	// A POSIX rule: two hours ahead of UTC, and three from the last Sunday in March until the last
	// Sunday in October.
	const QByteArray seasons = "CVT-2CVST,M3.5.0/3,M10.5.0/4";
	QTest::newRow("UTC") << QByteArray("UTC0") << winter << "2024-01-15T10:00:00Z";
	// POSIX zone strings count westwards, so -2 means two hours east of UTC and 10:00 UTC becomes
	// 12:00+02:00.
	QTest::newRow("east of UTC") << QByteArray("XQT-2") << winter << "2024-01-15T12:00:00+02:00";
	QTest::newRow("west of UTC, half hour") << QByteArray("<-0330>3:30") << winter << "2024-01-15T06:30:00-03:30";
	// 23:30 UTC plus two hours is 01:30 on the next day, so day, month and year all have to roll
	// over.
	QTest::newRow("into the next year") << QByteArray("XQT-2")
		<< QDateTime(QDate(2024, 12, 31), QTime(23, 30), Qt::UTC) << "2025-01-01T01:30:00+02:00";
	QTest::newRow("standard time") << seasons << winter << "2024-01-15T12:00:00+02:00";
	QTest::newRow("summer time") << seasons << summer << "2024-07-15T13:00:00+03:00";
}

// The expiry goes out as local time with the offset of that instant.
void CardNet::sendKeyExpiryText()
{
	QFETCH(QByteArray, zone);
	QFETCH(QDateTime, expiry);
	QFETCH(QString, header);
	const QByteArray oldZone = qgetenv("TZ");
	// A TZ that is set but empty does not mean the same as an unset one, so the two cases are told
	// apart and restored separately.
	const bool hadZone = qEnvironmentVariableIsSet("TZ");
	// A guard, because a failing QCOMPARE returns early and the changed zone would otherwise stay
	// for the rest of the process.
	const auto restore = qScopeGuard([&] {
		if(hadZone)
			qputenv("TZ", oldZone);
		else
			qunsetenv("TZ");
		tzset();
	});
	qputenv("TZ", zone);
	// Makes the C library read TZ again; changing the variable alone need not affect later
	// conversions.
	tzset();
	SVNetworkBackend network;
	NetworkBackend::CapsuleInfo info;
	const uint64_t secs = uint64_t(expiry.toSecsSinceEpoch());
	QCOMPARE(waitFor([&] { return network.sendKey(info, keys->server().sendUrl(), { 1 }, { 2 }, "rsa", secs); }), 0);
	QCOMPARE(QString::fromStdString(keys->server().requests().back().expiry), header);
	QCOMPARE(info.expiry_time, secs);
}

void CardNet::sendKeyReplies_data()
{
	QTest::addColumn<int>("fault");
	QTest::addColumn<qlonglong>("code");
	QTest::addColumn<QString>("error");
	// A full URL in Location is as good as a path; the id must come out of either.
	QTest::newRow("absolute Location") << int(Fault::AbsoluteLocation) << 0LL << "";
	QTest::newRow("no Location") << int(Fault::NoLocation) << -303LL << "Failed to post key capsule";
	QTest::newRow("unsafe transaction id") << int(Fault::BadTransactionId) << -303LL
		<< "The key server gave an unusable transaction id";
	// A success status is not enough by itself: 200 is refused for a stored capsule.
	QTest::newRow("status 200") << int(Fault::Status200) << -303LL << "The key server answered with HTTP status 200";
	QTest::newRow("redirect") << int(Fault::Redirect) << -303LL << "The key server redirected the request elsewhere";
	QTest::newRow("stall") << int(Fault::Stall) << -303LL << "The key server did not answer in time";
	// The network layer's own text (compressed or not, the reply is cut at 1 MiB).
	QTest::newRow("over 1 MiB") << int(Fault::Oversize) << -303LL << "*";
}

void CardNet::sendKeyReplies()
{
	QFETCH(int, fault);
	QFETCH(qlonglong, code);
	QFETCH(QString, error);
	keys->server().setSendFault(Fault(fault));
	SVNetworkBackend network;
	NetworkBackend::CapsuleInfo info;
	const result_t r = waitFor([&] { return network.sendKey(info, keys->server().sendUrl(), { 1 }, { 2 }, "rsa", 0); });
	QCOMPARE(r, code);
	// The asterisk accepts any text that is not empty.
	if(error == QLatin1String("*"))
		QVERIFY(!network.lastError.empty());
	else
		QCOMPARE(QString::fromStdString(network.lastError), error);
	// errorText hands out lastError for a failure, and an empty text for success.
	QCOMPARE(network.errorText(r), r ? network.lastError : std::string());
	// On success the id read from Location has to name a capsule the server really holds; on
	// failure no id may be left in info.
	if(r == 0)
		QVERIFY(keys->server().capsules().count(info.transaction_id));
	else
		QVERIFY(info.transaction_id.empty());
	// A redirect is not followed.
	for(const auto &req: keys->server().requests())
		QCOMPARE(req.path, "/base/key-capsules");
}

void CardNet::noConnection()
{
	QVERIFY(keys->installCentral(false));
	SVNetworkBackend network;
	NetworkBackend::CapsuleInfo info;
	// Without answers, this only counts prompts: the fetch below has to fail before it asks for a
	// PIN.
	PinFiller filler;
	QCOMPARE(waitFor([&] { return network.sendKey(info, keys->server().sendUrl(), { 1 }, { 2 }, "rsa", 0); }), -303);
	QCOMPARE(network.errorText(-303), "No connection");
	std::vector<uint8_t> got;
	QCOMPARE(waitFor([&] { return network.fetchKey(got, keys->server().fetchUrl(), "tx-1"); }), -303);
	QCOMPARE(network.lastError, "No connection");
	QVERIFY(keys->server().requests().empty());
	QCOMPARE(filler.seen.size(), 0);
	// cleanup does not undo installCentral, so the test restores the connection for those that
	// follow.
	QVERIFY(keys->installCentral(true));
}

void CardNet::trustFromSettings()
{
	// Without the test CA in "CERT-BUNDLE" the servers are not trusted ...
	QVERIFY(keys->installCentral(true, {}, false));
	card->use(CardToken::EC);
	SVCryptoBackend crypto;
	SVNetworkBackend network(&crypto);
	NetworkBackend::CapsuleInfo info;
	// Sent twice with the same arguments, so the changed setting alone accounts for the different
	// result.
	auto send = [&] {
		return waitFor([&] {
			return network.sendKey(info, keys->server().sendUrl(), recipientKey(card->cert(CardToken::EC)), { 4, 9 },
				"ecc_secp256r1", 0);
		});
	};
	QCOMPARE(send(), -303);
	// The connection is given up before any request, so the key material never reaches an
	// untrusted server.
	QVERIFY(keys->server().requests().empty());
	// ... unless a setting names it for the endpoint.
	Settings::ARCA2_POST_CERT.assign(keys->caDerBase64());
	QCOMPARE(send(), 0);
	std::vector<uint8_t> fetched;
	// One PIN for each fetch: the first one fails and must leave no login behind for the second to
	// use.
	PinFiller filler({ QLatin1String(CardToken::pin), QLatin1String(CardToken::pin) });
	// The certificate set for posting does not count for fetching; each endpoint has its own
	// setting.
	QCOMPARE(waitFor([&] { return network.fetchKey(fetched, keys->server().fetchUrl(), info.transaction_id); }), -303);
	QVERIFY(!crypto.backend);
	Settings::ARCA2_GET_CERT.assign(keys->caDerBase64());
	QCOMPARE(waitFor([&] { return network.fetchKey(fetched, keys->server().fetchUrl(), info.transaction_id); }), 0);
	QCOMPARE(fetched, (std::vector<uint8_t> { 4, 9 }));
	// No card operation follows to use up the login that the successful fetch handed on, so it is
	// ended here.
	crypto.backend.reset();
	// These settings outlast the test, and left in place they would add trust to the tests that
	// follow.
	Settings::ARCA2_POST_CERT.clear();
	Settings::ARCA2_GET_CERT.clear();
	QVERIFY(keys->installCentral(true));
}

void CardNet::fetchAndDerive_data()
{
	QTest::addColumn<int>("kind");
	// An expectation only: the test compares it with the version the server recorded and does not
	// set it anywhere.
	QTest::addColumn<int>("tls");
	QTest::newRow("EC over TLS 1.3") << int(CardToken::EC) << TLS1_3_VERSION;
	QTest::newRow("EC P-384 over TLS 1.3") << int(CardToken::EC384) << TLS1_3_VERSION;
	QTest::newRow("RSA over TLS 1.2") << int(CardToken::RSA) << TLS1_2_VERSION;
}

// Plays a whole decryption: a capsule is stored for the card's key, fetched over TLS with the card
// as client, then turned into a key by the same card. The result is compared with a value computed
// in software.
void CardNet::fetchAndDerive()
{
	QFETCH(int, kind);
	QFETCH(int, tls);
	const auto k = CardToken::KeyKind(kind);
	card->use(k);
	EVP_PKEY *pub = check::publicKey(card->cert(k));
	// What a version-2 writer escrows: an ephemeral public key for EC, the wrapped KEK for RSA.
	std::vector<uint8_t> material, z, kek = bytes(QByteArray(32, 'K'));
	if(k != CardToken::RSA)
	{
		EVP_PKEY *eph = check::ephemeral(pub);
		material = bytes(check::uncompressedPoint(eph));
		z = bytes(check::ecdh(eph, pub));
		EVP_PKEY_free(eph);
	}
	else
		material = bytes(check::encrypt(pub, qbytes(kek), true));
	EVP_PKEY_free(pub);
	const std::string id = store(k, material);
	QVERIFY(!id.empty());

	SVCryptoBackend crypto;
	SVNetworkBackend network(&crypto);
	PinFiller filler({ QLatin1String(CardToken::pin) });
	std::vector<uint8_t> fetched;
	QCOMPARE(waitFor([&] { return network.fetchKey(fetched, keys->server().fetchUrl(), id); }), 0);
	QCOMPARE(fetched, material);
	// The list also holds the POST from store, so the fetch is the last entry.
	const auto requests = keys->server().requests();
	QCOMPARE(requests.back().path, "/base/key-capsules/" + id);
	QCOMPARE(requests.back().tlsVersion, tls);
	// The server must have seen the card's own certificate as the client certificate.
	QCOMPARE(QByteArray::fromStdString(requests.back().peerCertDer), card->cert(k).toDer());
	QCOMPARE(requests.back().contentType, "application/json");
	// The login is handed on: the card operation that follows asks for no PIN.
	QVERIFY(crypto.backend);
	std::vector<uint8_t> derived;
	const result_t r = waitFor([&] {
		return k != CardToken::RSA ? crypto.deriveHMACExtract(derived, fetched, bytes("salt"), 0)
			: crypto.decryptKey(derived, fetched, true, 0);
	});
	QCOMPARE(r, 0);
	QCOMPARE(derived, k != CardToken::RSA ? Crypto::extract(z, bytes("salt")) : kek);
	// One prompt serves both the TLS signature and the card operation after it.
	QCOMPARE(filler.seen.size(), 1);
	QVERIFY(!crypto.backend);
}

void CardNet::fetchReplies_data()
{
	QTest::addColumn<int>("fault");
	QTest::addColumn<QString>("error");
	// Whatever makes the material unusable, from an empty body to bad Base64, is reported with the
	// same text.
	const QString noMaterial = QStringLiteral("The key server sent no usable key material");
	QTest::newRow("empty body") << int(Fault::EmptyBody) << noMaterial;
	QTest::newRow("not JSON") << int(Fault::NotJson) << noMaterial;
	QTest::newRow("not an object") << int(Fault::NotObject) << noMaterial;
	QTest::newRow("no key material") << int(Fault::NoMaterial) << noMaterial;
	QTest::newRow("empty key material") << int(Fault::EmptyMaterial) << noMaterial;
	QTest::newRow("bad Base64") << int(Fault::BadBase64) << noMaterial;
	QTest::newRow("redirect") << int(Fault::Redirect) << "The key server redirected the request elsewhere";
	QTest::newRow("stall") << int(Fault::Stall) << "The key server did not answer in time";
	QTest::newRow("over 1 MiB") << int(Fault::Oversize) << "*";
}

void CardNet::fetchReplies()
{
	QFETCH(int, fault);
	QFETCH(QString, error);
	card->use(CardToken::EC);
	const std::string id = store(CardToken::EC, { 4, 1, 2 });
	QVERIFY(!id.empty());
	keys->server().setFetchFault(Fault(fault));
	SVCryptoBackend crypto;
	SVNetworkBackend network(&crypto);
	PinFiller filler({ QLatin1String(CardToken::pin) });
	// The 7 is a marker: a failed fetch must leave the caller's buffer as it was.
	std::vector<uint8_t> fetched { 7 };
	QCOMPARE(waitFor([&] { return network.fetchKey(fetched, keys->server().fetchUrl(), id); }), -303);
	if(error == QLatin1String("*"))
		QVERIFY(!network.lastError.empty());
	else
		QCOMPARE(QString::fromStdString(network.errorText(-303)), error);
	QCOMPARE(fetched, std::vector<uint8_t> { 7 });
	// The card is released, not handed on.
	QVERIFY(!crypto.backend);
	QVERIFY(lockIsFree());
	// rfind with position 0 tests whether the path starts with /base/; both the POST from store
	// and the fetch have to stay below it.
	for(const auto &req: keys->server().requests())
		QVERIFY(req.path.rfind("/base/", 0) == 0);
}

void CardNet::fetchOnlyForTheRecipient()
{
	// The capsule belongs to the RSA key while the card then presents its EC key, so the server
	// finds nothing for this client even though the id is right.
	const std::string id = store(CardToken::RSA, { 1, 2, 3 });
	card->use(CardToken::EC);
	SVCryptoBackend crypto;
	SVNetworkBackend network(&crypto);
	PinFiller filler({ QLatin1String(CardToken::pin) });
	std::vector<uint8_t> fetched;
	QCOMPARE(waitFor([&] { return network.fetchKey(fetched, keys->server().fetchUrl(), id); }), -303);
	// Only this part of the text is checked, not the full wording.
	QVERIFY(network.lastError.find("Not Found") != std::string::npos);
	QVERIFY(!crypto.backend);
}

void CardNet::fetchChecksTheTransactionId()
{
	SVCryptoBackend crypto;
	SVNetworkBackend network(&crypto);
	PinFiller filler;
	// The id becomes the last part of the URL path, so one that could change the path is refused:
	// ../x after /base/key-capsules/ would lead to /base/x. An empty id, a query mark, a space, a
	// percent escape and non-ASCII bytes are refused as well.
	for(const char *id: { "", "../x", "a/b", "a?b", "a b", "..", "%2e", "tx\xc3\xa9" })
	{
		std::vector<uint8_t> fetched;
		QCOMPARE(waitFor([&] { return network.fetchKey(fetched, keys->server().fetchUrl(), id); }), -303);
		QCOMPARE(network.lastError, "The container holds an unusable transaction id");
	}
	// The id is checked first, before any request is made or a PIN is asked for.
	QVERIFY(keys->server().requests().empty());
	QCOMPARE(filler.seen.size(), 0);
}

void CardNet::fetchCancelled()
{
	card->use(CardToken::EC);
	const std::string id = store(CardToken::EC, { 4, 1 });
	SVCryptoBackend crypto;
	SVNetworkBackend network(&crypto);
	// The null answer cancels the only prompt.
	PinFiller filler({ QString() });
	std::vector<uint8_t> fetched;
	const result_t r = waitFor([&] { return network.fetchKey(fetched, keys->server().fetchUrl(), id); });
	// The cancellation keeps its own code instead of turning into the general network failure
	// -303.
	QCOMPARE(r, -504);
	QCOMPARE(network.errorText(r), "PIN entry canceled");
	// This one is the POST from store; the cancelled fetch never got as far as a request.
	QCOMPARE(keys->server().requests().size(), size_t(1));
	QVERIFY(!crypto.backend);
}

QSCRIVO_TEST_MAIN(CardNet)
#include "tst_cardnet.moc"
