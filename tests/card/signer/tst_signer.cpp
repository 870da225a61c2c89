// The token thread and the signer over SoftHSM tokens (through the test module).
#include "Corvania.h"
#include "OpenSslCheck.h"
#include "PinFiller.h"
#include "SoftHsm.h"
#include "TestModule.h"
#include "ThreadSignalSpy.h"

#include "QPCSC.h"
#include "QSigner.h"
#include "QSmartCard.h"
#include "SslCertificate.h"

#include <scrivo/Exception.h>

#include <QtCore/QMutex>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QSslKey>
#include <QtTest/QtTest>

#include <openssl/x509.h>

namespace {

// Guards logLines. Qt calls a message handler on whichever thread logs, so collect can run on
// another thread while logged reads the list.
QMutex logMutex;
QStringList logLines;
QtMessageHandler previous = nullptr;

// Keeps the text for logged, then passes the message on to the handler that was installed before.
// The inner block ends the lock before that call: the mutex is not recursive, so a handler that
// logged something itself would otherwise block on it.
void collect(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
	{
		QMutexLocker locker(&logMutex);
		logLines.append(text);
	}
	if(previous)
		previous(type, context, text);
}

// Matches on the start of a line, so the rest of the message may vary. The list is not emptied
// between cases, so a hit can come from an earlier one.
bool logged(const QString &start)
{
	QMutexLocker locker(&logMutex);
	for(const QString &line: std::as_const(logLines))
		if(line.startsWith(start))
			return true;
	return false;
}

// Prefixes for the algorithm URIs of XML signatures; the algorithm name is appended, as in more +
// "ecdsa-sha384".
const std::string more = "http://www.w3.org/2001/04/xmldsig-more#";
const std::string more07 = "http://www.w3.org/2007/05/xmldsig-more#";
const std::string enc = "http://www.w3.org/2001/04/xmlenc#";

} // namespace

// Qt Test runs the slots in the order declared here, and the cases build on each other through the
// one signer. cardInserted shows the tokens, selectCard leaves key 02 chosen, the signing cases
// rely on that choice, and cardRemoved takes the tokens away, so it has to stay last.
class Signer: public QObject
{
	Q_OBJECT
private slots:
	void initTestCase();
	void cleanupTestCase();
	void methodToHash_data();
	void methodToHash();
	void cardInserted();
	void selectCard();
	void signRsaPss();
	void signEcdsa();
	void signFailures_data();
	void signFailures();
	void wrongPinTwice();
	void inProgress();
	void cardRemoved();

private:
	void wake();
	TokenData find(const QByteArray &id) const;
	QByteArray signDigest(const std::string &method, const QByteArray &digest);

	QTemporaryDir dir;
	std::unique_ptr<SoftHsm> hsm;
	std::unique_ptr<TestModule> module;
	QSigner *signer = nullptr;
	// Guards order, which the directly connected slots fill on the emitting thread while the cases
	// read it on the test thread.
	QMutex orderMutex;
	QStringList order;
	// In the order of addKey: indexes 0 to 3 are ids 01 to 04 on card one, 4 and 5 are ids 11 and
	// 12 on card two. The signing keys are therefore keys[1] (RSA) and keys[5] (P-384); a key
	// inserted in between shifts these.
	QList<SoftHsm::Key> keys;
};

void Signer::initTestCase()
{
	previous = qInstallMessageHandler(collect);
	QVERIFY(dir.isValid());
	// Set before the signer is created, so the token thread starts with the test module as the one
	// entry in the table.
	qputenv("QSCRIVO_PKCS11_MODULES", SoftHsm::testModulePath().toLocal8Bit());
	module = std::make_unique<TestModule>(dir.path());
	hsm = std::make_unique<SoftHsm>(dir.path());
	const CK_SLOT_ID one = hsm->initToken(QStringLiteral("card one"), QStringLiteral("1234"));
	const CK_SLOT_ID two = hsm->initToken(QStringLiteral("card two"), QStringLiteral("1234"));
	QVERIFY(one && two);
	const QStringList idCard { QLatin1String(SslCertificate::idCardPolicyArc) + QLatin1String(".1.1") };
	SoftHsm::CertOptions auth;
	auth.keyUsage = QStringLiteral("digitalSignature,keyEncipherment");
	auth.policies = idCard;
	SoftHsm::CertOptions sign;
	sign.keyUsage = QStringLiteral("nonRepudiation");
	sign.policies = idCard;
	// A copy of the authentication options with just the CA flag added, so that flag is what sets
	// key 03 apart when cardInserted expects it to be left out.
	SoftHsm::CertOptions ca = auth;
	ca.ca = true;
	const QString pin = QStringLiteral("1234");
	keys.append(hsm->addKey(one, pin, SoftHsm::RSA2048, "\x01", auth));
	keys.append(hsm->addKey(one, pin, SoftHsm::RSA2048, "\x02", sign));
	keys.append(hsm->addKey(one, pin, SoftHsm::P256, "\x03", ca));
	// Same curve and options as key 11 apart from the holder's serial number, and key 11 is
	// accepted. The second public-key object added next is what rules this one out.
	keys.append(hsm->addKey(one, pin, SoftHsm::P256, "\x04", auth));
	QVERIFY(hsm->duplicatePublicKey(one, pin, keys.last()));
	SoftHsm::CertOptions auth2 = auth, sign2 = sign;
	auth2.serialNumber = sign2.serialNumber = QString::fromStdString(corvania::otherHolder.serialNumber());
	keys.append(hsm->addKey(two, pin, SoftHsm::P256, "\x11", auth2));
	keys.append(hsm->addKey(two, pin, SoftHsm::P384, "\x12", sign2));
	hsm->finish();

	// No token is seen until the test shows them.
	module->set({ { QStringLiteral("slots_hidden"), QStringLiteral("1") } });
	signer = new QSigner(this);
	// Direct connections record each signal at the moment it is emitted, without waiting for the
	// test's event loop. The init capture of name is needed because C++17 does not let a lambda
	// capture a structured binding by itself.
	for(auto [signal, name]: { std::pair{&QSigner::authDataChanged, "auth"}, {&QSigner::signDataChanged, "sign"} })
		connect(signer, signal, this, [this, name = name](const TokenData &t) {
			QMutexLocker locker(&orderMutex);
			order.append(QStringLiteral("%1:%2").arg(QLatin1String(name), t.card()));
		}, Qt::DirectConnection);
	connect(signer, &QSigner::cacheChanged, this, [this] {
		QMutexLocker locker(&orderMutex);
		order.append(QStringLiteral("cache"));
	}, Qt::DirectConnection);
}

void Signer::cleanupTestCase()
{
	// Deleted here and not left to the QObject parent: children go in the base destructor, after
	// the members module and hsm are already destroyed, while the token thread may still be using
	// them.
	delete signer;
	signer = nullptr;
	// The ended token thread frees Qt's record of it on its own way out; let it get there
	// before the process ends and the leak check runs.
	QTest::qWait(200);
}

// Returns without waiting for the pass it starts, so callers have to poll or wait for the result.
void Signer::wake()
{
	// What the PC/SC monitor does on a card change.
	Q_EMIT QPCSC::instance()->cardChanged();
}

// The ids differ across both cards, so the id alone identifies a key. An id that is not in the
// cache gives an empty TokenData, which the cases also use to show that a key was left out.
TokenData Signer::find(const QByteArray &id) const
{
	for(const TokenData &t: signer->cache())
		if(t.data(QStringLiteral("id")).toByteArray() == id)
			return t;
	return {};
}

// SHA-256 is the fallback for an empty or unknown method. The prefix counts as well as the name:
// "sha384" after enc falls back to SHA-256, while after more it gives SHA-384.
void Signer::methodToHash_data()
{
	QTest::addColumn<QString>("method");
	QTest::addColumn<int>("hash");
	const int s224 = QCryptographicHash::Sha224, s256 = QCryptographicHash::Sha256,
		s384 = QCryptographicHash::Sha384, s512 = QCryptographicHash::Sha512;
	QTest::newRow("empty") << QString() << s256;
	QTest::newRow("xmlenc sha256") << QString::fromStdString(enc + "sha256") << s256;
	QTest::newRow("xmlenc sha384 is not known") << QString::fromStdString(enc + "sha384") << s256;
	QTest::newRow("xmlenc sha512") << QString::fromStdString(enc + "sha512") << s512;
	QTest::newRow("sha224") << QString::fromStdString(more + "sha224") << s224;
	QTest::newRow("sha384") << QString::fromStdString(more + "sha384") << s384;
	QTest::newRow("rsa-sha224") << QString::fromStdString(more + "rsa-sha224") << s224;
	QTest::newRow("rsa-sha512") << QString::fromStdString(more + "rsa-sha512") << s512;
	QTest::newRow("sha384-rsa-MGF1") << QString::fromStdString(more07 + "sha384-rsa-MGF1") << s384;
	QTest::newRow("sha224-rsa-MGF1") << QString::fromStdString(more07 + "sha224-rsa-MGF1") << s224;
	QTest::newRow("ecdsa-sha256") << QString::fromStdString(more + "ecdsa-sha256") << s256;
	QTest::newRow("ecdsa-sha384") << QString::fromStdString(more + "ecdsa-sha384") << s384;
	QTest::newRow("ecdsa-sha512") << QString::fromStdString(more + "ecdsa-sha512") << s512;
	QTest::newRow("other") << "urn:other" << s256;
}

void Signer::methodToHash()
{
	QFETCH(QString, method);
	QFETCH(int, hash);
	QCOMPARE(int(methodToHashAlgorithm(method.toStdString())), hash);
}

// Needs the state left by initTestCase, with the slots hidden. Setting empty controls shows them
// again, and the wake makes the thread look.
void Signer::cardInserted()
{
	QVERIFY(signer->cache().isEmpty());
	QVERIFY(signer->authToken().isEmpty());
	module->set({});
	wake();
	// The regular passes are ten minutes apart here: the wake started this one.
	QTRY_VERIFY_WITH_TIMEOUT(!signer->authToken().isEmpty() && !signer->signToken().isEmpty(), 30000);
	const QList<TokenData> cache = signer->cache();
	// Six keys were added and two are left out, which leaves 01 and 02 of card one and 11 and 12
	// of card two.
	QCOMPARE(cache.size(), 4);
	// The CA certificate and the key with two public-key objects are no token keys.
	QVERIFY(find("\x03").isEmpty());
	QVERIFY(find("\x04").isEmpty());
	for(const TokenData &t: cache)
	{
		QVERIFY(!t.card().isEmpty());
		QVERIFY(!t.data(QStringLiteral("blocked")).toBool());
		QCOMPARE(t.data(QStringLiteral("slot")).isValid(), true);
		// Only RSA keys say whether the token can do PSS; SoftHSM can.
		QCOMPARE(t.data(QStringLiteral("PSS")).isValid(), t.cert().publicKey().algorithm() == QSsl::Rsa);
		if(t.cert().publicKey().algorithm() == QSsl::Rsa)
			QVERIFY(t.data(QStringLiteral("PSS")).toBool());
	}
	// Both keys of a card carry the card's (the token's) serial number.
	QCOMPARE(find("\x01").card(), find("\x02").card());
	QCOMPARE(find("\x11").card(), find("\x12").card());
	QVERIFY(find("\x01").card() != find("\x11").card());
	// The first card found gives both keys.
	QCOMPARE(signer->authToken().card(), signer->signToken().card());
	// The tokens are stored before they are announced: wait for the announcements.
	QTRY_VERIFY_WITH_TIMEOUT([this] { QMutexLocker locker(&orderMutex); return order.size() >= 3; }(), 30000);
	{
		QMutexLocker locker(&orderMutex);
		// The exact comparison also catches a surplus signal. As the list has not been cleared
		// since the signer was created, it shows too that the passes without tokens announced
		// nothing.
		QCOMPARE(order, QStringList({ QStringLiteral("cache"), QStringLiteral("auth:") + signer->authToken().card(),
			QStringLiteral("sign:") + signer->signToken().card() }));
		order.clear();
	}
	// The card model reads the card of the signing key.
	QTRY_COMPARE(signer->smartCard()->token(), signer->signToken());
}

void Signer::selectCard()
{
	// Either card may have been found first, so the case picks the authentication key of the one
	// not in use. If card two is in use, other is 01 and its partner is 02.
	const TokenData other = signer->authToken().card() == find("\x11").card() ? find("\x01") : find("\x11");
	const TokenData partner = other.data(QStringLiteral("id")).toByteArray() == "\x01" ? find("\x02") : find("\x12");
	ThreadSignalSpy auth(signer, &QSigner::authDataChanged), sign(signer, &QSigner::signDataChanged);
	signer->selectCard(other);
	// Compared at once, without polling: selectCard has to change both choices before it returns.
	QCOMPARE(signer->authToken(), other);
	QCOMPARE(signer->signToken(), partner);
	QCOMPARE(auth.size(), 1);
	QCOMPARE(sign.size(), 1);
	QCOMPARE(signer->smartCard()->token(), other);
	// Later passes keep the choice while the keys stay.
	wake();
	// No signal is expected, so there is nothing to poll for; the pause gives the pass time to run
	// and to disturb the choice if it were going to.
	QTest::qWait(200);
	QCOMPARE(signer->authToken(), other);
	QCOMPARE(signer->signToken(), partner);

	// Choosing the signing key of the first card takes its authentication key along.
	signer->selectCard(find("\x02"));
	QCOMPARE(signer->signToken(), find("\x02"));
	QCOMPARE(signer->authToken(), find("\x01"));
	QMutexLocker locker(&orderMutex);
	order.clear();
}

// Signs on the calling thread with the key chosen at that moment. An exception from the signer
// passes through to the case, which the failure cases depend on.
QByteArray Signer::signDigest(const std::string &method, const QByteArray &digest)
{
	const std::vector<unsigned char> d(digest.cbegin(), digest.cend());
	const std::vector<unsigned char> s = signer->sign(method, d);
	return QByteArray(reinterpret_cast<const char*>(s.data()), qsizetype(s.size()));
}

void Signer::signRsaPss()
{
	QCOMPARE(signer->signToken(), find("\x02"));
	// A signing key on a token with PSS: the method becomes RSA-PSS for the configured digest.
	QTRY_COMPARE(signer->method(), more07 + "sha256-rsa-MGF1");
	const scrivo::X509Cert cert = signer->cert();
	QVERIFY(cert);
	QVERIFY(cert.der() == std::vector<unsigned char>(keys[1].certDer.cbegin(), keys[1].certDer.cend()));
	// Has to exist before the signing starts, because sign returns only after the PIN prompt has
	// been answered. Its seen list then tells how many prompts came up.
	PinFiller filler({ QStringLiteral("1234") });
	const QByteArray digest = QCryptographicHash::hash("signed info", QCryptographicHash::Sha256);
	const QByteArray signature = signDigest(signer->method(), digest);
	QCOMPARE(filler.seen.size(), 1);
	QCOMPARE(filler.seen.first().text, QStringLiteral("Selected action requires sign certificate."));
	EVP_PKEY *pub = check::publicKey(keys[1].cert);
	QVERIFY(check::verify(pub, EVP_sha256(), digest, signature, RSA_PKCS1_PSS_PADDING));
	EVP_PKEY_free(pub);
	// The token lock is free again and the card model was asked to refresh the counters.
	QSigner::Key key = QSigner::key(TokenData());
	QVERIFY(key);
}

void Signer::signEcdsa()
{
	signer->selectCard(find("\x12"));
	QTRY_COMPARE(signer->method(), std::string());
	PinFiller filler({ QStringLiteral("1234") });
	const QByteArray digest = QCryptographicHash::hash("signed info", QCryptographicHash::Sha384);
	const QByteArray signature = signDigest(more + "ecdsa-sha384", digest);
	// The signature is the plain pair r and s, not DER: 384 bits are 48 bytes for each number, 96
	// together.
	QCOMPARE(signature.size(), 96);
	EVP_PKEY *pub = check::publicKey(keys[5].cert);
	QVERIFY(check::verify(pub, nullptr, digest, signature));
	EVP_PKEY_free(pub);
	// Puts back the RSA key and waits for its method, since the following cases sign with whatever
	// signer->method() gives.
	signer->selectCard(find("\x02"));
	QTRY_COMPARE(signer->method(), more07 + "sha256-rsa-MGF1");
}

// The control is a name=value setting for the test module, and the answers are typed into the PIN
// prompts in turn; a null answer cancels. The answer count is also the expected number of prompts,
// so the locked row, with none, must fail before asking.
void Signer::signFailures_data()
{
	QTest::addColumn<QString>("control");
	QTest::addColumn<QStringList>("answers");
	QTest::addColumn<int>("digestSize");
	QTest::addColumn<int>("code");
	QTest::addColumn<QString>("message");
	QTest::newRow("cancelled") << QString() << QStringList { QString() } << 32 << 2 << "Failed to login token PIN entry canceled";
	QTest::newRow("locked") << "token_flags_set=0x40000" << QStringList() << 32 << 3 << "Failed to login token PIN locked";
	QTest::newRow("device error") << "login=0x30" << QStringList { "1234" } << 32 << 4 << "Failed to login token PKCS11 device error";
	// The method left by the earlier case wants a SHA-256 digest of 32 bytes. With 20 bytes the
	// login succeeds and the signing itself fails, hence the different message.
	QTest::newRow("card refuses") << QString() << QStringList { "1234" } << 20 << 0 << "Failed to sign document";
}

void Signer::signFailures()
{
	QFETCH(QString, control);
	QFETCH(QStringList, answers);
	QFETCH(int, digestSize);
	QFETCH(int, code);
	QFETCH(QString, message);
	QMap<QString,QString> values;
	// Splits at the first equals sign: "login=0x30" becomes the name "login" with the value
	// "0x30".
	if(!control.isEmpty())
		values.insert(control.section('=', 0, 0), control.section('=', 1));
	module->set(values);
	PinFiller filler(answers);
	try
	{
		signDigest(signer->method(), QByteArray(digestSize, 'x'));
		QFAIL("no exception");
	}
	catch(const scrivo::Exception &e)
	{
		QCOMPARE(int(e.code()), code);
		QCOMPARE(QString::fromStdString(e.msg()), message);
	}
	QCOMPARE(filler.seen.size(), answers.size());
	module->set({});
	// No path keeps the token lock.
	QVERIFY(QSigner::key(TokenData()));
}

// One call to sign asks three times: a wrong PIN leads to a new prompt, not to an exception. The
// second prompt carries the error about the first answer.
void Signer::wrongPinTwice()
{
	PinFiller filler({ QStringLiteral("9999"), QStringLiteral("9999"), QStringLiteral("1234") });
	const QByteArray digest = QCryptographicHash::hash("signed info", QCryptographicHash::Sha256);
	const QByteArray signature = signDigest(signer->method(), digest);
	QCOMPARE(filler.seen.size(), 3);
	QVERIFY(!filler.seen[1].errorPin.isEmpty());
	EVP_PKEY *pub = check::publicKey(keys[1].cert);
	QVERIFY(check::verify(pub, EVP_sha256(), digest, signature, RSA_PKCS1_PSS_PADDING));
	EVP_PKEY_free(pub);
}

void Signer::inProgress()
{
	PinFiller filler({ QStringLiteral("1234") });
	// Logs in with the filler's one answer and keeps the token lock, so the signing below meets a
	// lock held by its own thread and must time out, not block forever.
	QSigner::Key held = QSigner::key(signer->signToken());
	QVERIFY(held);
	QCOMPARE(held.status, QCryptoBackend::PinOK);
	// A second signing waits for the token lock and gives up.
	QElapsedTimer timer;
	timer.start();
	try
	{
		signDigest(signer->method(), QByteArray(32, 'x'));
		QFAIL("no exception");
	}
	catch(const scrivo::Exception &e)
	{
		QCOMPARE(int(e.code()), 0);
		QCOMPARE(QString::fromStdString(e.msg()),
			QStringLiteral("Failed to login token Signing/decrypting is already in progress another window."));
	}
	// The 100 ms are slack for timer precision; a much earlier return would mean the attempt did
	// not wait for the lock.
	QVERIFY(timer.elapsed() >= QSigner::lockTimeout - 100);
	// Still the one prompt of the held key: the second attempt gave up before asking for a PIN.
	QCOMPARE(filler.seen.size(), 1);
	// The lock goes with the backend, so resetting it frees the lock while held is still in scope.
	// Otherwise the next request would time out.
	held.backend.reset();
	QVERIFY(QSigner::key(TokenData()));
}

void Signer::cardRemoved()
{
	// Sent from the token thread.
	ThreadSignalSpy cache(signer, &QSigner::cacheChanged);
	ThreadSignalSpy auth(signer, &QSigner::authDataChanged), sign(signer, &QSigner::signDataChanged);
	module->set({ { QStringLiteral("slots_hidden"), QStringLiteral("1") } });
	wake();
	// The signing choice is announced last, after the cache and the authentication choice, so once
	// it has arrived the other two counts can be compared without polling.
	QTRY_VERIFY_WITH_TIMEOUT(signer->cache().isEmpty() && sign.size() == 1, 30000);
	QCOMPARE(cache.size(), 1);
	QCOMPARE(auth.size(), 1);
	QVERIFY(auth.first().first().value<TokenData>().isEmpty());
	QVERIFY(sign.first().first().value<TokenData>().isEmpty());
	QVERIFY(signer->authToken().isEmpty());
	QVERIFY(logged(QStringLiteral("Disconnected from auth card")));
	QVERIFY(logged(QStringLiteral("Disconnected from sign card")));
	QTRY_VERIFY(signer->smartCard()->token().isEmpty());

	// Without a signing key: no certificate, and a signing attempt leaves the token lock free.
	try
	{
		signer->cert();
		QFAIL("no exception");
	}
	catch(const scrivo::Exception &e)
	{
		QCOMPARE(QString::fromStdString(e.msg()), QStringLiteral("Sign certificate is not selected"));
	}
	try
	{
		// There is no PinFiller here: the missing key has to be noticed before any PIN prompt,
		// which nobody would answer.
		signDigest({}, QByteArray(32, 'x'));
		QFAIL("no exception");
	}
	catch(const scrivo::Exception &e)
	{
		QCOMPARE(int(e.code()), 0);
		QCOMPARE(QString::fromStdString(e.msg()), QStringLiteral("Signing certificate is not selected."));
	}
	QElapsedTimer timer;
	timer.start();
	QVERIFY(QSigner::key(TokenData()));
	// A request for a taken lock waits up to lockTimeout. Returning in under half of that shows
	// the lock was free at once and was not released during the wait.
	QVERIFY(timer.elapsed() < QSigner::lockTimeout / 2);
}

QTEST_MAIN(Signer)
#include "tst_signer.moc"
