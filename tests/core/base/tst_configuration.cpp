/*
 * Runs Configuration against a local TLS server and checks which document ends up in use, in the
 * cache and in the settings. A document counts only together with its signature, so the helpers
 * write or publish the two as a pair, signed with keys made for this run. A test prepares the
 * built-in copy, the cache, the settings and the server first, because constructing a
 * Configuration already loads a document and may schedule a check. The result of that check
 * arrives later through the finished signal, as a flag for a replaced document and an error text.
 * init() resets the shared state before each test and data row.
 */
#include "ApplicationTestMain.h"

#include "ConfigFixture.h"
#include "Configuration.h"
#include "TestServer.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QSslConfiguration>
#include <QtTest/QSignalSpy>

#include <atomic>
#include <thread>

using namespace ConfigFixture;

// The slots share one server, one temporary directory and one set of keys, made once in
// initTestCase(). What a slot changes in the cache, the settings or the two published files is
// undone by the next init().
class ConfigurationTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void init();
	void cleanup();
	void builtInCopyIsSigned();
	void validate_data();
	void validate();
	void dateIsUtc();
	void noKeyNoDocument();
	void firstStartCopiesBuiltInAndChecks();
	void schedule_data();
	void schedule();
	void newDocumentStored_data();
	void newDocumentStored();
	void matchingSignatureKeepsDocument();
	void rejectedDocuments_data();
	void rejectedDocuments();
	void oversizeReplyAborted();
	void redirectEndsCheck();
	void invalidCacheAndNewerBuiltIn_data();
	void invalidCacheAndNewerBuiltIn();
	void forcedUpdateFailureKeepsCache();
	void forcedUpdateToBuiltIn();
	void administratorOverrides();
	void readersOnOtherThreads();

private:
	struct Published { QByteArray doc, sig; };
	Configuration::Source source(const QString &curve = QStringLiteral("secp521r1"));
	void setBuiltIn(const QByteArray &doc, const QString &curve = QStringLiteral("secp521r1"));
	void publish(const QByteArray &doc, const QString &curve = QStringLiteral("secp521r1"));
	void seedCache(const QByteArray &doc, const QString &curve = QStringLiteral("secp521r1"));
	// cache is set in initTestCase(), so this gives no usable path before that.
	QString cacheFile(const QString &name) const { return cache + QLatin1Char('/') + name; }
	QStringList requestedPaths() const;
	// Each call opens the settings anew, and the temporary object hands its changes over when it
	// is destroyed at the end of the statement.
	QSettings user() { return QSettings(QSettings::UserScope, QStringLiteral("Torvik"), QStringLiteral("qscrivo4")); }

	QTemporaryDir dir;
	TestServer server;
	QString cache;
	// Curve name to the result of makeKey(), which sign() takes as its key.
	QHash<QString, QString> keys;
};

void ConfigurationTest::initTestCase()
{
	QVERIFY(dir.isValid());
	// Moves the system-wide settings into the temporary directory, where administratorOverrides()
	// can write them. The path applies only to QSettings objects created after this call.
	QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, dir.filePath(QStringLiteral("system")));
	const QString certs = dir.filePath(QStringLiteral("certs"));
	QCOMPARE(QProcess::execute(QStringLiteral("python3"), {QStringLiteral(QSCRIVO_TEST_DIR "/make-certs.py"), certs}), 0);
	// The download trusts the platform's defaults: add the test root there.
	QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
	ssl.addCaCertificates(certs + QStringLiteral("/ca.pem"));
	QSslConfiguration::setDefaultConfiguration(ssl);
	// The certificate is loaded before the server listens, so base() yields an https address and
	// the downloads go through TLS.
	QVERIFY(server.setTls(certs + QStringLiteral("/server.pem"), certs + QStringLiteral("/server.key")));
	QVERIFY(server.start());
	for(const QString &curve : {QStringLiteral("prime256v1"), QStringLiteral("secp384r1"), QStringLiteral("secp521r1")})
	{
		keys[curve] = makeKey(dir.path(), curve);
		QVERIFY(!keys[curve].isEmpty());
	}
	// The same directory Configuration keeps its cache in; firstStartCopiesBuiltInAndChecks()
	// depends on the two agreeing.
	cache = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

void ConfigurationTest::init()
{
	QDir(cache).removeRecursively();
	user().clear();
	QSettings(QSettings::SystemScope, QStringLiteral("Torvik"), QStringLiteral("qscrivo4")).clear();
	server.requests.clear();
	setBuiltIn(document(1));
	publish(document(1));
}

// Runs after failed tests too, so an installed configuration does not reach the next one. Tests
// with a Configuration on the stack do not install it and leave nothing to take here.
void ConfigurationTest::cleanup()
{
	delete Application::takeConfiguration();
}

// Only the address of config.json is given; the requests for config.ecc seen in the tests are
// derived from it by Configuration. The key file is chosen by curve, so documents meant to be
// valid must be signed with the same curve.
Configuration::Source ConfigurationTest::source(const QString &curve)
{
	Configuration::Source s;
	s.url = QUrl(server.base() + QStringLiteral("/conf/config.json"));
	s.publicKey = dir.filePath(curve + QStringLiteral(".pub"));
	s.bundledDocument = dir.filePath(QStringLiteral("builtin.json"));
	s.bundledSignature = dir.filePath(QStringLiteral("builtin.ecc"));
	return s;
}

// Has to run before the Configuration is constructed, with the curve that is passed to source().
// Otherwise the built-in copy does not fit the public key.
void ConfigurationTest::setBuiltIn(const QByteArray &doc, const QString &curve)
{
	QVERIFY(writeFile(dir.filePath(QStringLiteral("builtin.json")), doc));
	QVERIFY(writeFile(dir.filePath(QStringLiteral("builtin.ecc")), sign(keys[curve], doc)));
}

// Replaces both responses without returning to the event loop in between. The server runs on this
// thread, so no request can meet a new document beside an old signature.
void ConfigurationTest::publish(const QByteArray &doc, const QString &curve)
{
	server.setResponse("/conf/config.json", doc);
	server.setResponse("/conf/config.ecc", sign(keys[curve], doc));
}

// init() removed the whole directory, so it is created again first. The pair must be in place
// before the constructor runs, since that is when the cache is read.
void ConfigurationTest::seedCache(const QByteArray &doc, const QString &curve)
{
	QDir().mkpath(cache);
	QVERIFY(writeFile(cacheFile(QStringLiteral("config.json")), doc));
	QVERIFY(writeFile(cacheFile(QStringLiteral("config.ecc")), sign(keys[curve], doc)));
}

// The paths are in order of arrival, so comparing the list checks both which files were requested
// and in what sequence.
QStringList ConfigurationTest::requestedPaths() const
{
	QStringList paths;
	for(const TestServer::Request &r : server.requests)
		paths.append(QString::fromLatin1(r.path));
	return paths;
}

void ConfigurationTest::builtInCopyIsSigned()
{
	// The program's own document, signature and key, checked without any request.
	Configuration::Source s = Configuration::Source::standard();
	QCOMPARE(s.url.path().section(QLatin1Char('/'), -1), QStringLiteral("config.json"));
	QCOMPARE(s.url.scheme(), QStringLiteral("https"));
	// Should a check start after all, it would reach the local server instead of the public
	// address.
	s.url = QUrl(server.base() + QStringLiteral("/conf/config.json"));
	user().setValue(QStringLiteral("LastCheck"), QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
	user().setValue(QStringLiteral("LastVersion"), QStringLiteral("4.11.0.0"));
	Configuration conf(s);
	QVERIFY(conf.validate(readFile(QStringLiteral(":/config.json")), readFile(QStringLiteral(":/config.ecc"))));
	// The signature covers the exact bytes: one added space leaves the JSON equivalent but must
	// fail.
	QVERIFY(!conf.validate(readFile(QStringLiteral(":/config.json")) + ' ', readFile(QStringLiteral(":/config.ecc"))));
	const QJsonObject meta = conf.object().value(QLatin1String("META-INF")).toObject();
	QCOMPARE(meta.value(QLatin1String("VER")).toInt(), 1);
	QVERIFY(meta.value(QLatin1String("SERIAL")).toInteger() >= 1);
	// The built-in document must not be mistaken for an allow-list of no file types.
	QVERIFY(!conf.object().contains(QLatin1String("ALLOWED-EXTENSIONS")));
	// The built-in key is on the curve the program expects.
	QProcess openssl;
	// Reads the key from the source tree with the openssl tool, which prints the NIST name P-521
	// for the curve secp521r1.
	openssl.start(QStringLiteral("openssl"), {QStringLiteral("pkey"), QStringLiteral("-pubin"), QStringLiteral("-in"),
		QStringLiteral(QSCRIVO_SOURCE_DIR "/client/resources/config.ecpub"), QStringLiteral("-noout"), QStringLiteral("-text")});
	QVERIFY(openssl.waitForFinished());
	QVERIFY(openssl.readAllStandardOutput().contains("P-521"));
}

// Each curve gets one intact and one tampered row. The remaining rows keep to the signature and
// the DATE: a missing or unparsable DATE is accepted, and only one that lies in the future rejects
// a correctly signed document.
void ConfigurationTest::validate_data()
{
	QTest::addColumn<QString>("signCurve");
	QTest::addColumn<QString>("verifyCurve");
	QTest::addColumn<QByteArray>("doc");
	QTest::addColumn<bool>("tamper");
	QTest::addColumn<bool>("valid");
	for(const char *curve : {"prime256v1", "secp384r1", "secp521r1"})
	{
		QTest::addRow("%s", curve) << curve << curve << document(2) << false << true;
		QTest::addRow("%s tampered", curve) << curve << curve << document(2) << true << false;
	}
	QTest::newRow("other key") << "secp384r1" << "secp521r1" << document(2) << false << false;
	QTest::newRow("no DATE") << "secp521r1" << "secp521r1" << document(2, {}, QStringLiteral("none")) << false << true;
	QTest::newRow("unparsable DATE") << "secp521r1" << "secp521r1" << document(2, {}, QStringLiteral("yesterday")) << false << true;
	// One hour ahead leaves ample room for the time between building this table and running the
	// row.
	QTest::newRow("future DATE") << "secp521r1" << "secp521r1"
		<< document(2, {}, QDateTime::currentDateTimeUtc().addSecs(3600).toString(QStringLiteral("yyyyMMddHHmmss'Z'"))) << false << false;
}

void ConfigurationTest::validate()
{
	QFETCH(QString, signCurve);
	QFETCH(QString, verifyCurve);
	QFETCH(QByteArray, doc);
	QFETCH(bool, tamper);
	QFETCH(bool, valid);
	user().setValue(QStringLiteral("LastCheck"), QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
	user().setValue(QStringLiteral("LastVersion"), QStringLiteral("4.11.0.0"));
	// The built-in copy follows the verifying curve, so the object starts with a valid document
	// and only the one passed to validate() is in question.
	setBuiltIn(document(1), verifyCurve);
	Configuration conf(source(verifyCurve));
	QByteArray sig = sign(keys[signCurve], doc);
	QVERIFY(!sig.isEmpty());
	// The change comes after signing, so the signature still belongs to the old bytes.
	if(tamper)
		doc.replace("\"VER\": 1", "\"VER\": 2");
	QCOMPARE(conf.validate(doc, sig), valid);
	// An empty document or an empty signature is refused in every row, also where the full pair is
	// valid.
	QVERIFY(!conf.validate({}, sig));
	QVERIFY(!conf.validate(doc, {}));
}

void ConfigurationTest::dateIsUtc()
{
	// Runs with a local time zone ten hours behind UTC: a document issued a minute ago
	// (UTC) would lie in the future if its DATE were read as local time.
	QVERIFY(QDateTime::currentDateTime().offsetFromUtc() <= -3600);
	user().setValue(QStringLiteral("LastCheck"), QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
	user().setValue(QStringLiteral("LastVersion"), QStringLiteral("4.11.0.0"));
	Configuration conf(source());
	// At 12:00 UTC the DATE says 11:59. Ten hours behind, the local clock shows 02:00, so reading
	// 11:59 as local time would put the document 9 hours 59 minutes ahead and validate() would
	// refuse it.
	const QByteArray doc = document(2, {}, QDateTime::currentDateTimeUtc().addSecs(-60).toString(QStringLiteral("yyyyMMddHHmmss'Z'")));
	QVERIFY(conf.validate(doc, sign(keys[QStringLiteral("secp521r1")], doc)));
}

void ConfigurationTest::noKeyNoDocument()
{
	Configuration::Source s = source();
	s.publicKey = dir.filePath(QStringLiteral("missing.pub"));
	// Both expected warnings are registered before the constructor because it reads the key. A
	// registered message that never appears fails the test.
	QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Failed to read file")));
	QTest::ignoreMessage(QtWarningMsg, "Failed to parse public key");
	Configuration conf(s);
	QVERIFY(conf.object().isEmpty());
	QVERIFY(!conf.validate(document(1), sign(keys[QStringLiteral("secp521r1")], document(1))));
	// Gives the event loop time to send a request, if one had been scheduled, before the list is
	// checked.
	QTest::qWait(200);
	QVERIFY(server.requests.isEmpty());
	// A requested check still ends with an answer, and asks nothing.
	QSignalSpy finished(&conf, &Configuration::finished);
	conf.update(true);
	QVERIFY(finished.wait(20000));
	QCOMPARE(finished.first(), QList<QVariant>({false, QStringLiteral("The configuration file located on the server cannot be validated.")}));
	QVERIFY(server.requests.isEmpty());
}

void ConfigurationTest::firstStartCopiesBuiltInAndChecks()
{
	// Installed, the object belongs to the application and cleanup() deletes it.
	auto *conf = new Configuration(source());
	Application::installConfiguration(conf);
	QSignalSpy finished(conf, &Configuration::finished);
	// No event loop has run yet, so the copying, the LastCheck entry and the loaded document below
	// are the work of the constructor and not of the download.
	QCOMPARE(readFile(cacheFile(QStringLiteral("config.json"))), readFile(dir.filePath(QStringLiteral("builtin.json"))));
	QCOMPARE(readFile(cacheFile(QStringLiteral("config.ecc"))), readFile(dir.filePath(QStringLiteral("builtin.ecc"))));
	// The mask keeps the read, write and execute bits of owner, user, group and others. Qt reports
	// the current user apart from the owner, so both appear in the expected value, which amounts
	// to mode 0644.
	QCOMPARE(QFile::permissions(cacheFile(QStringLiteral("config.json"))) & 0x7777,
		QFile::ReadOwner|QFile::WriteOwner|QFile::ReadUser|QFile::WriteUser|QFile::ReadGroup|QFile::ReadOther);
	QCOMPARE(user().value(QStringLiteral("LastCheck")).toString(), QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
	QCOMPARE(Application::centralConfigValue("META-INF").toObject().value(QLatin1String("SERIAL")).toInt(), 1);

	QVERIFY(finished.wait(20000));
	QCOMPARE(finished.first().value(0).toBool(), false);
	QCOMPARE(finished.first().value(1).toString(), QString());
	// The signature is requested first. It belongs to the document already held, so config.json is
	// not requested and the flag stays false without an error.
	QCOMPARE(requestedPaths(), QStringList({QStringLiteral("/conf/config.ecc")}));
	QCOMPARE(user().value(QStringLiteral("LastVersion")).toString(), QStringLiteral("4.11.0.0"));
	// TestServer stores header names in lower case, hence the spelling of the key.
	const QByteArray agent = server.requests.first().headers.value("user-agent");
	QVERIFY2(agent.startsWith("qscrivo4/4.11.0.0 ("), agent.constData());
	QVERIFY2(agent.contains(") Lang: ") && agent.contains(" Devices:"), agent.constData());
}

void ConfigurationTest::schedule_data()
{
	QTest::addColumn<int>("daysSinceCheck");
	QTest::addColumn<QString>("lastVersion");
	QTest::addColumn<bool>("request");
	QTest::newRow("same day, same version") << 0 << "4.11.0.0" << false;
	QTest::newRow("4 days ago") << 4 << "4.11.0.0" << false;
	QTest::newRow("5 days ago") << 5 << "4.11.0.0" << true;
	QTest::newRow("newer program") << 1 << "4.10.9" << true;
	QTest::newRow("no version yet") << 1 << "" << true;
	QTest::newRow("older program") << 1 << "4.12" << false;
	// -1 is no number of days: schedule() turns it into a date that is not in the yyyyMMdd form,
	// and an unreadable date counts as due.
	QTest::newRow("garbage date") << -1 << "4.11.0.0" << true;
}

void ConfigurationTest::schedule()
{
	QFETCH(int, daysSinceCheck);
	QFETCH(QString, lastVersion);
	QFETCH(bool, request);
	// With a valid cache in place, only the two settings decide whether a request goes out.
	seedCache(document(1));
	user().setValue(QStringLiteral("LastCheck"), daysSinceCheck < 0 ? QStringLiteral("2026-1-1") :
		QDate::currentDate().addDays(-daysSinceCheck).toString(QStringLiteral("yyyyMMdd")));
	// An empty string stands for a setting that is not written at all.
	if(!lastVersion.isEmpty())
		user().setValue(QStringLiteral("LastVersion"), lastVersion);
	Configuration conf(source());
	QSignalSpy finished(&conf, &Configuration::finished);
	if(request)
	{
		QVERIFY(finished.wait(20000));
		QCOMPARE(requestedPaths(), QStringList({QStringLiteral("/conf/config.ecc")}));
		QCOMPARE(user().value(QStringLiteral("LastVersion")).toString(), QStringLiteral("4.11.0.0"));
	}
	else
	{
		// That nothing happens can only be shown by waiting; 300 ms is the time allowed for an
		// unwanted check to appear.
		QVERIFY(!finished.wait(300));
		QVERIFY(server.requests.isEmpty());
	}
}

void ConfigurationTest::newDocumentStored_data()
{
	QTest::addColumn<QString>("curve");
	QTest::addColumn<int>("serial");
	QTest::newRow("P-256 newer") << "prime256v1" << 2;
	QTest::newRow("P-384 newer") << "secp384r1" << 7;
	// Serial 1 equals that of the built-in copy. Equal is enough for a replacement when the
	// content differs; only a lower serial is refused.
	QTest::newRow("P-521 same serial, other signature") << "secp521r1" << 1;
}

void ConfigurationTest::newDocumentStored()
{
	QFETCH(QString, curve);
	QFETCH(int, serial);
	setBuiltIn(document(1), curve);
	const QByteArray doc = document(serial, "\"TSA-URL\": \"https://tsa.test/" + QByteArray::number(serial) + "\"");
	publish(doc, curve);
	auto *conf = new Configuration(source(curve));
	Application::installConfiguration(conf);
	QSignalSpy finished(conf, &Configuration::finished);
	QVERIFY(finished.wait(20000));
	QCOMPARE(finished.first().value(0).toBool(), true);
	QCOMPARE(finished.first().value(1).toString(), QString());
	// The document is requested only after the signature turned out not to belong to the current
	// one.
	QCOMPARE(requestedPaths(), QStringList({QStringLiteral("/conf/config.ecc"), QStringLiteral("/conf/config.json")}));
	QCOMPARE(Application::centralConfigValue("TSA-URL").toString(), QStringLiteral("https://tsa.test/%1").arg(serial));
	QCOMPARE(readFile(cacheFile(QStringLiteral("config.json"))), doc);
	// Validating the stored pair shows that the new signature was written along with the new
	// document.
	QVERIFY(conf->validate(doc, readFile(cacheFile(QStringLiteral("config.ecc")))));

	// The next start on the same day uses the stored copy and asks nothing.
	delete Application::takeConfiguration();
	server.requests.clear();
	// LastCheck and LastVersion were left by the first object, and they keep this one from
	// starting a check.
	Configuration again(source(curve));
	QCOMPARE(again.object().value(QLatin1String("TSA-URL")).toString(), QStringLiteral("https://tsa.test/%1").arg(serial));
	QSignalSpy quiet(&again, &Configuration::finished);
	QVERIFY(!quiet.wait(300));
	QVERIFY(server.requests.isEmpty());
}

void ConfigurationTest::matchingSignatureKeepsDocument()
{
	auto *conf = new Configuration(source());
	QSignalSpy finished(conf, &Configuration::finished);
	QVERIFY(finished.wait(20000));
	QCOMPARE(finished.first(), QList<QVariant>({false, QString()}));
	server.requests.clear();
	// update() checks at once, even though the check of the first start has just set LastCheck to
	// today.
	conf->update(false);
	QVERIFY(finished.wait(20000));
	// The spy keeps the first signal, so the second result is at index 1.
	QCOMPARE(finished.at(1), QList<QVariant>({false, QString()}));
	QCOMPARE(requestedPaths(), QStringList({QStringLiteral("/conf/config.ecc")}));
	delete conf;
}

// The cache holds serial 5. Serial 3 fails for being lower, while the two rows with serial 9 would
// pass on the serial and so can fail only for signature or DATE.
void ConfigurationTest::rejectedDocuments_data()
{
	QTest::addColumn<QByteArray>("doc");
	QTest::addColumn<bool>("badSignature");
	QTest::addColumn<QString>("error");
	QTest::newRow("lower serial") << document(3) << false << "Your computer's configuration file is later than the server has.";
	QTest::newRow("bad signature") << document(9) << true << "The configuration file located on the server cannot be validated.";
	QTest::newRow("future") << document(9, {}, QDateTime::currentDateTimeUtc().addDays(1).toString(QStringLiteral("yyyyMMddHHmmss'Z'")))
		<< false << "The configuration file located on the server cannot be validated.";
}

void ConfigurationTest::rejectedDocuments()
{
	QFETCH(QByteArray, doc);
	QFETCH(bool, badSignature);
	QFETCH(QString, error);
	const QByteArray current = document(5, "\"TSA-URL\": \"https://current.test\"");
	seedCache(current);
	server.setResponse("/conf/config.json", doc);
	// The source verifies with the P-521 key, so a signature made with the P-384 key is well
	// formed but wrong.
	server.setResponse("/conf/config.ecc", badSignature ? sign(keys[QStringLiteral("secp384r1")], doc) : sign(keys[QStringLiteral("secp521r1")], doc));
	QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Remote")));
	auto *conf = new Configuration(source());
	Application::installConfiguration(conf);
	QSignalSpy finished(conf, &Configuration::finished);
	QVERIFY(finished.wait(20000));
	QCOMPARE(finished.first(), QList<QVariant>({false, error}));
	// A refused download leaves both the document in use and the file in the cache as they were.
	QCOMPARE(Application::centralConfigValue("TSA-URL").toString(), QStringLiteral("https://current.test"));
	QCOMPARE(readFile(cacheFile(QStringLiteral("config.json"))), current);
}

void ConfigurationTest::oversizeReplyAborted()
{
	TestServer::Response big;
	big.body = QByteArray(16, 'A');
	// The header announces 1048577 bytes, one more than 1 MiB, while the body has just 16.
	// contentLength is off so that the server does not add a second Content-Length with the real
	// size.
	big.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray("1048577")));
	big.contentLength = false;
	server.setResponse("/conf/config.ecc", big);
	Configuration conf(source());
	QSignalSpy finished(&conf, &Configuration::finished);
	QVERIFY(finished.wait(20000));
	QCOMPARE(finished.first().value(0).toBool(), false);
	QVERIFY(!finished.first().value(1).toString().isEmpty());
}

void ConfigurationTest::redirectEndsCheck()
{
	// A redirect to a valid signature elsewhere must still end the check with an error.
	TestServer::Response moved;
	moved.status = 302;
	moved.headers.append(qMakePair(QByteArray("Location"), QByteArray("/elsewhere/config.ecc")));
	server.setResponse("/conf/config.ecc", moved);
	// The target holds a signature that would be accepted at the usual path, so the error can come
	// only from the redirect.
	server.setResponse("/elsewhere/config.ecc", sign(keys[QStringLiteral("secp521r1")], document(1)));
	QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("redirected")));
	Configuration conf(source());
	QSignalSpy finished(&conf, &Configuration::finished);
	QVERIFY(finished.wait(20000));
	QCOMPARE(finished.first().value(0).toBool(), false);
	QVERIFY(!finished.first().value(1).toString().isEmpty());
	// The redirect is followed, as the request for the new path shows, and the result is discarded
	// afterwards.
	QVERIFY(requestedPaths().contains(QStringLiteral("/elsewhere/config.ecc")));
}

void ConfigurationTest::invalidCacheAndNewerBuiltIn_data()
{
	QTest::addColumn<bool>("tamperCache");
	QTest::newRow("cache fails validation") << true;
	QTest::newRow("built-in copy newer than cache") << false;
}

// Two ways in which the built-in copy replaces the cache in the constructor. A cache that fails
// validation gives way even to the lower serial 1, and a valid cache with serial 3 gives way to a
// built-in serial 4.
void ConfigurationTest::invalidCacheAndNewerBuiltIn()
{
	QFETCH(bool, tamperCache);
	seedCache(document(3));
	if(tamperCache)
	{
		// Only the document is overwritten; config.ecc still holds the signature of the old one.
		QVERIFY(writeFile(cacheFile(QStringLiteral("config.json")), document(3, "\"TSA-URL\": \"https://evil.test\"")));
		QTest::ignoreMessage(QtWarningMsg, "Config siganture is invalid, clearing cache");
	}
	else
	{
		setBuiltIn(document(4));
		QTest::ignoreMessage(QtWarningMsg, "Bundled configuration is recent than cache, resetting cache");
	}
	const QByteArray builtIn = readFile(dir.filePath(QStringLiteral("builtin.json")));
	// The server offers the same document as the built-in copy, so the check at the end finds
	// nothing to replace.
	publish(builtIn);
	// By these settings no check would be due. The finished signal awaited below therefore shows
	// that resetting the cache starts one on its own.
	user().setValue(QStringLiteral("LastCheck"), QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
	user().setValue(QStringLiteral("LastVersion"), QStringLiteral("4.11.0.0"));
	Configuration conf(source());
	QCOMPARE(readFile(cacheFile(QStringLiteral("config.json"))), builtIn);
	// The address from the tampered file must not survive the reset.
	QCOMPARE(conf.object().value(QLatin1String("TSA-URL")), QJsonValue(QJsonValue::Undefined));
	QSignalSpy finished(&conf, &Configuration::finished);
	QVERIFY(finished.wait(20000));
	QCOMPARE(finished.first(), QList<QVariant>({false, QString()}));
}

void ConfigurationTest::forcedUpdateFailureKeepsCache()
{
	const QByteArray current = document(5, "\"TSA-URL\": \"https://current.test\"");
	seedCache(current);
	// The signature is read back from the cache, so the final comparison is with the very bytes
	// that were stored.
	const QByteArray currentSig = readFile(cacheFile(QStringLiteral("config.ecc")));
	user().setValue(QStringLiteral("LastCheck"), QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
	user().setValue(QStringLiteral("LastVersion"), QStringLiteral("4.11.0.0"));
	// The forced check fails at its first request, before a new document could arrive.
	server.setResponse("/conf/config.ecc", "gone", 404);
	Configuration conf(source());
	QSignalSpy finished(&conf, &Configuration::finished);
	conf.update(true);
	QVERIFY(finished.wait(20000));
	QCOMPARE(finished.first().value(0).toBool(), false);
	QVERIFY(!finished.first().value(1).toString().isEmpty());
	// Forcing judges the server against the built-in copy, but a failure must not leave that copy
	// in use or in the cache.
	QCOMPARE(conf.object().value(QLatin1String("TSA-URL")).toString(), QStringLiteral("https://current.test"));
	QCOMPARE(readFile(cacheFile(QStringLiteral("config.json"))), current);
	QCOMPARE(readFile(cacheFile(QStringLiteral("config.ecc"))), currentSig);
}

void ConfigurationTest::forcedUpdateToBuiltIn()
{
	// Forced, the server's copy is judged against the built-in one: here the server
	// publishes the built-in document, which then replaces a newer cache.
	seedCache(document(5, "\"TSA-URL\": \"https://current.test\""));
	user().setValue(QStringLiteral("LastCheck"), QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
	user().setValue(QStringLiteral("LastVersion"), QStringLiteral("4.11.0.0"));
	// The published serial 1 is below the cached 5 and would be refused in an unforced check, as
	// the lower serial row of rejectedDocuments() shows.
	publish(readFile(dir.filePath(QStringLiteral("builtin.json"))));
	Configuration conf(source());
	QSignalSpy finished(&conf, &Configuration::finished);
	conf.update(true);
	QVERIFY(finished.wait(20000));
	QCOMPARE(finished.first(), QList<QVariant>({true, QString()}));
	QVERIFY(!conf.object().contains(QLatin1String("TSA-URL")));
	QCOMPARE(readFile(cacheFile(QStringLiteral("config.json"))), readFile(dir.filePath(QStringLiteral("builtin.json"))));
}

// Settings of the administrator replace values of the document only for keys the document contains
// and only where the type fits. They change what object() returns, not the signed file in the
// cache.
void ConfigurationTest::administratorOverrides()
{
	const QByteArray doc = document(2, R"("TSA-URL": "https://server.test", "LDAP-PERSON-URLS": ["ldaps://a.test"], "ARCA2-DEFAULT": false)");
	publish(doc);
	{
		// The inner block destroys the settings object, which writes its values out before the
		// Configuration is constructed.
		QSettings system(QSettings::SystemScope, QStringLiteral("Torvik"), QStringLiteral("qscrivo4"));
		system.setValue(QStringLiteral("TSA-URL"), QStringLiteral("https://admin.test"));
		system.setValue(QStringLiteral("LDAP-PERSON-URLS"), QStringList({QStringLiteral("ldaps://b.test"), QStringLiteral("ldaps://c.test")}));
		system.setValue(QStringLiteral("ARCA2-DEFAULT"), true); // not a string: ignored
		system.setValue(QStringLiteral("KALVO-URL"), QStringLiteral("https://not-in-document.test"));
	}
	Configuration conf(source());
	QSignalSpy finished(&conf, &Configuration::finished);
	QVERIFY(finished.wait(20000));
	QCOMPARE(finished.first().value(0).toBool(), true);
	const QJsonObject obj = conf.object();
	QCOMPARE(obj.value(QLatin1String("TSA-URL")).toString(), QStringLiteral("https://admin.test"));
	QCOMPARE(obj.value(QLatin1String("LDAP-PERSON-URLS")).toArray(), QJsonArray({QStringLiteral("ldaps://b.test"), QStringLiteral("ldaps://c.test")}));
	// The default of true makes a missing key fail as well: only a false that is really present
	// passes.
	QCOMPARE(obj.value(QLatin1String("ARCA2-DEFAULT")).toBool(true), false);
	QVERIFY(!obj.contains(QLatin1String("KALVO-URL")));
	// The cached bytes must stay as signed, or the next start would find the signature invalid.
	QCOMPARE(readFile(cacheFile(QStringLiteral("config.json"))), doc);
}

void ConfigurationTest::readersOnOtherThreads()
{
	// Readers on worker threads while the document is replaced on this thread.
	auto *conf = new Configuration(source());
	Application::installConfiguration(conf);
	QSignalSpy finished(conf, &Configuration::finished);
	// The check of the first start is over before the readers begin, so each later signal belongs
	// to one update() below.
	QVERIFY(finished.wait(20000));
	std::atomic<bool> stop{false};
	std::atomic<int> reads{0};
	std::vector<std::thread> readers;
	for(int i = 0; i < 4; ++i)
	{
		// The lambda captures stop and reads by reference, so the threads have to be joined before
		// this function returns.
		readers.emplace_back([&] {
			while(!stop)
			{
				const QJsonValue v = Application::centralConfigValue("TSA-URL");
				// The built-in document has no TSA-URL, so an undefined value is fine until serial
				// 2 arrives. After that any string must begin with the common prefix. qFatal ends
				// the process, since the QVERIFY macros are meant for the test's own thread.
				if(v.isString() && !v.toString().startsWith(QStringLiteral("https://tsa.test/")))
					qFatal("torn read");
				++reads;
			}
		});
	}
	// Serials 2 to 5 each exceed the one before, so every round replaces the document and reports
	// true.
	for(int serial = 2; serial < 6; ++serial)
	{
		publish(document(serial, "\"TSA-URL\": \"https://tsa.test/" + QByteArray::number(serial) + "\""));
		conf->update(false);
		// Waiting runs the event loop, which serves both the download and the server, while the
		// readers continue on their threads.
		QVERIFY(finished.wait(20000));
		QCOMPARE(finished.last().value(0).toBool(), true);
	}
	stop = true;
	for(std::thread &t : readers)
		t.join();
	QVERIFY(reads > 0);
	// The last round published serial 5, so its address must be the one left in use.
	QCOMPARE(Application::centralConfigValue("TSA-URL").toString(), QStringLiteral("https://tsa.test/5"));
}

QSCRIVO_TEST_MAIN(ConfigurationTest)
#include "tst_configuration.moc"
