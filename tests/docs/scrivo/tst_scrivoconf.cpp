// The signature library's configuration: every answer from the settings and the central
// configuration, the time-stamping address clean-up, the one-time debug log and the proxy.

#include "ApplicationTestMain.h"
#include "ScrivoLibrary.h"

#include "Configuration.h"
#include "CredentialStore.h"
#include "LogFolder.h"
#include "MemoryCredentialStore.h"
#include "ScrivoConf.h"
#include "SVArcaLogger.h"
#include "Settings.h"
#include "SettingsDialog.h"

#include <scrivo/Library.h>

#include <atomic>

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QNetworkProxyFactory>
#include <QtTest/QtTest>

#include <sys/stat.h>

namespace {

QSettings user() { return QSettings(QSettings::UserScope, Settings::organization(), Settings::application()); }

QByteArray userFile()
{
	QSettings s = user();
	s.sync();
	QFile f(s.fileName());
	return f.open(QFile::ReadOnly) ? f.readAll() : QByteArray();
}

using scrivolibrary::base64;

QString subject(const scrivo::X509Cert &cert)
{
	return cert ? QString::fromStdString(cert.subjectName("CN")) : QStringLiteral("(empty)");
}

QStringList subjects(const std::vector<scrivo::X509Cert> &certs)
{
	QStringList result;
	for(const scrivo::X509Cert &c : certs)
		result.append(subject(c));
	return result;
}

const testpki::Pki &pki() { return testpki::Pki::instance(); }

} // namespace

class ScrivoConfTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void init();
	void serviceUrls_data();
	void serviceUrls();
	void timeStampUrlCleanUp();
	void debugLog();
	void debugLogRefusesLink();
	void proxy_data();
	void proxy();
	void proxyPassword();
	void proxyAppliedAtStart();
	void certificates();
	void certificateListFallbacks();

private:
	Configuration *central(const QByteArray &members);

	QTemporaryDir dir;
	int serial = 1;
};

Configuration *ScrivoConfTest::central(const QByteArray &members)
{
	const int n = serial++;
	return ConfigFixture::installBuiltIn(dir.filePath(QStringLiteral("conf%1").arg(n)), ConfigFixture::document(n, members));
}

void ScrivoConfTest::initTestCase()
{
	QVERIFY(dir.isValid());
	// The system's proxy, as a desktop session sets it.
	qputenv("http_proxy", "http://envuser:envpass@127.0.0.1:3128");
	CredentialStore::setInstance(std::make_unique<MemoryCredentialStore>());
}

void ScrivoConfTest::init()
{
	user().clear();
	Settings::PROXY_PASS.clear();
	QNetworkProxy::setApplicationProxy(QNetworkProxy());
	QNetworkProxyFactory::setUseSystemConfiguration(false);
}

void ScrivoConfTest::serviceUrls_data()
{
	QTest::addColumn<QString>("kind");       // "TSA" or "KALVO"
	QTest::addColumn<QVariant>("custom");    // the -CUSTOM flag; invalid: not stored
	QTest::addColumn<QString>("stored");     // the stored address; null: not stored
	QTest::addColumn<QByteArray>("centralValue"); // JSON; empty: absent
	QTest::addColumn<QString>("expected");   // "base": the library's own value

	for(const QString &kind : {QStringLiteral("TSA"), QStringLiteral("KALVO")})
	{
		const QByteArray c = "\"https://central." + kind.toLower().toLatin1() + ".example/\"";
		const QString central = QStringLiteral("https://central.%1.example/").arg(kind.toLower());
		const QString mine = QStringLiteral("https://mine.example/");
		QTest::addRow("%s stored, flag by default", qPrintable(kind)) << kind << QVariant() << mine << c << mine;
		QTest::addRow("%s stored, flag off", qPrintable(kind)) << kind << QVariant(false) << mine << c << central;
		QTest::addRow("%s flag on, nothing stored", qPrintable(kind)) << kind << QVariant(true) << QString() << c << central;
		QTest::addRow("%s nothing", qPrintable(kind)) << kind << QVariant() << QString() << c << central;
		QTest::addRow("%s central not a string", qPrintable(kind)) << kind << QVariant() << QString() << QByteArray("7") << "base";
		QTest::addRow("%s central absent", qPrintable(kind)) << kind << QVariant() << QString() << QByteArray() << "base";
		QTest::addRow("%s stored, central absent", qPrintable(kind)) << kind << QVariant(true) << mine << QByteArray() << mine;
	}
}

void ScrivoConfTest::serviceUrls()
{
	QFETCH(QString, kind);
	QFETCH(QVariant, custom);
	QFETCH(QString, stored);
	QFETCH(QByteArray, centralValue);
	QFETCH(QString, expected);
	const QString key = kind + QStringLiteral("-URL");
	QVERIFY(central(centralValue.isEmpty() ? QByteArray() : '"' + key.toLatin1() + "\": " + centralValue));
	if(custom.isValid())
		user().setValue(key + QStringLiteral("-CUSTOM"), custom);
	ScrivoConf conf;
	// Stored after start-up, so that the clean-up of equal addresses does not interfere.
	if(!stored.isNull())
		user().setValue(key, stored);
	const bool tsa = kind == QLatin1String("TSA");
	const std::string value = tsa ? conf.TSUrl() : conf.verifyServiceUri();
	const std::string base = tsa ? conf.XmlConfV5::TSUrl() : conf.XmlConfV5::verifyServiceUri();
	QCOMPARE(QString::fromStdString(value), expected == QLatin1String("base") ? QString::fromStdString(base) : expected);
}

void ScrivoConfTest::timeStampUrlCleanUp()
{
	Configuration *conf = central("\"TSA-URL\": \"https://tsa.example/\"");
	QVERIFY(conf);
	user().setValue(QStringLiteral("TSA-URL"), QStringLiteral("https://tsa.example/"));
	{
		ScrivoConf scrivoConf;
		// Equal to the central one: no choice of the user's, removed at start.
		QVERIFY(!Settings::TSA_URL.isSet());
		QVERIFY(!Settings::TSA_URL_CUSTOM);

		user().setValue(QStringLiteral("TSA-URL"), QStringLiteral("https://tsa.example/"));
		Q_EMIT conf->finished(false, QString());
		QVERIFY(Settings::TSA_URL.isSet());
		Q_EMIT conf->finished(true, QString());
		QVERIFY(!Settings::TSA_URL.isSet());

		user().setValue(QStringLiteral("TSA-URL"), QStringLiteral("https://other.example/"));
		Q_EMIT conf->finished(true, QString());
		QCOMPARE(Settings::TSA_URL.value(), QStringLiteral("https://other.example/"));
	}
	// A different address survives a start too.
	ScrivoConf again;
	QCOMPARE(QString::fromStdString(again.TSUrl()), QStringLiteral("https://other.example/"));
}

void ScrivoConfTest::debugLog()
{
	QVERIFY(central({}));
	LogFolder::remove(QStringLiteral("libscrivopp.log"));
	const std::string path = QFile::encodeName(LogFolder::filePath(QStringLiteral("libscrivopp.log"))).toStdString();
	QVERIFY(!path.empty());
	Settings::LIBSCRIVOPP_DEBUG.assign(true);
	auto *conf = new ScrivoConf;
	// On for this run only.
	QVERIFY(!Settings::LIBSCRIVOPP_DEBUG);
	QCOMPARE(conf->logLevel(), 4);
	QCOMPARE(conf->logFile(), path);
	QCOMPARE(SVArcaLogger::instance()->minLevel(), libarca::DEBUG);
	struct stat st {};
	QCOMPARE(lstat(path.c_str(), &st), 0);
	QVERIFY(S_ISREG(st.st_mode));
	QCOMPARE(int(st.st_mode & 0777), 0600);
	QCOMPARE(lstat(QFile::encodeName(LogFolder::path()).constData(), &st), 0);
	QCOMPARE(int(st.st_mode & 0777), 0700);

	// The library writes its messages there: loading from an empty cache warns.
	scrivo::Conf::init(conf);
	std::atomic<bool> loaded{false};
	scrivo::initialize("debug-log-test", [&loaded](const scrivo::Exception *) { loaded = true; });
	QTRY_VERIFY(loaded);
	scrivo::terminate();
	QVERIFY2(QFileInfo(QString::fromStdString(path)).size() > 0, "the library's messages are in the debug log");

	// The settings switch it off and on at once.
	Settings::LIBSCRIVOPP_DEBUG.assign(false);
	QCOMPARE(conf->logLevel(), conf->XmlConfV5::logLevel());
	QCOMPARE(conf->logFile(), conf->XmlConfV5::logFile());
	QCOMPARE(SVArcaLogger::instance()->minLevel(), libarca::WARNING);
	Settings::LIBSCRIVOPP_DEBUG.assign(true);
	QCOMPARE(conf->logLevel(), 4);
	QCOMPARE(SVArcaLogger::instance()->minLevel(), libarca::DEBUG);
	QCOMPARE(conf->logFile(), path);
	scrivo::Conf::init(nullptr);
	// Gone with its configuration: the option no longer reaches it.
	QVERIFY(!Settings::LIBSCRIVOPP_DEBUG.hook);
	Settings::LIBSCRIVOPP_DEBUG.clear();
}

void ScrivoConfTest::debugLogRefusesLink()
{
	QVERIFY(central({}));
	const QString path = LogFolder::filePath(QStringLiteral("libscrivopp.log"));
	LogFolder::remove(QStringLiteral("libscrivopp.log"));
	const QString target = dir.filePath(QStringLiteral("elsewhere.log"));
	QVERIFY(QFile::link(target, path));
	Settings::LIBSCRIVOPP_DEBUG.assign(true);
	ScrivoConf conf;
	QCOMPARE(conf.logFile(), conf.XmlConfV5::logFile());
	QCOMPARE(conf.logLevel(), conf.XmlConfV5::logLevel());
	QVERIFY(!QFile::exists(target));
	QFile::remove(path);
}

void ScrivoConfTest::proxy_data()
{
	QTest::addColumn<int>("mode"); // -1: not stored
	QTest::addColumn<QStringList>("stored");   // host, port, user, password; empty: not stored
	QTest::addColumn<QStringList>("expected"); // host, port, user, password; "base": the library's own
	QTest::addColumn<int>("proxyType");
	QTest::addColumn<int>("proxyPort");
	QTest::addColumn<bool>("system");

	const QStringList manual{QStringLiteral("proxy.example"), QStringLiteral("8080"), QStringLiteral("me"), QStringLiteral("secret")};
	// http_proxy of the test's environment.
	const QStringList env{QStringLiteral("127.0.0.1"), QStringLiteral("3128"), QStringLiteral("envuser"), QStringLiteral("envpass")};
	const QStringList none{QString(), QString(), QString(), QString()};
	QTest::newRow("0 default") << -1 << manual << none << int(QNetworkProxy::NoProxy) << 0 << false;
	QTest::newRow("0") << 0 << manual << none << int(QNetworkProxy::NoProxy) << 0 << false;
	QTest::newRow("1 system") << 1 << manual << env << int(QNetworkProxy::DefaultProxy) << 0 << true;
	QTest::newRow("2 manual") << 2 << manual << manual << int(QNetworkProxy::HttpProxy) << 8080 << false;
	QTest::newRow("5 is manual") << 5 << manual << manual << int(QNetworkProxy::HttpProxy) << 8080 << false;
	QTest::newRow("2 nothing stored") << 2 << QStringList() << QStringList{"base", "base", "base", "base"}
		<< int(QNetworkProxy::HttpProxy) << 0 << false;
	QTest::newRow("2 port too big") << 2 << QStringList{"p.example", "65536", "u", "p"}
		<< QStringList{"p.example", "65536", "u", "p"} << int(QNetworkProxy::HttpProxy) << 0 << false;
	QTest::newRow("2 port highest") << 2 << QStringList{"p.example", "65535", "u", "p"}
		<< QStringList{"p.example", "65535", "u", "p"} << int(QNetworkProxy::HttpProxy) << 65535 << false;
	QTest::newRow("2 port not a number") << 2 << QStringList{"p.example", "80a", "u", "p"}
		<< QStringList{"p.example", "80a", "u", "p"} << int(QNetworkProxy::HttpProxy) << 0 << false;
}

void ScrivoConfTest::proxy()
{
	QFETCH(int, mode);
	QFETCH(QStringList, stored);
	QFETCH(QStringList, expected);
	QFETCH(int, proxyType);
	QFETCH(int, proxyPort);
	QFETCH(bool, system);
	QVERIFY(central({}));
	if(mode >= 0)
		user().setValue(QStringLiteral("ProxyConfig"), mode);
	if(!stored.isEmpty())
	{
		user().setValue(QStringLiteral("ProxyHost"), stored[0]);
		user().setValue(QStringLiteral("ProxyPort"), stored[1]);
		user().setValue(QStringLiteral("ProxyUser"), stored[2]);
		Settings::PROXY_PASS.assign(stored[3]);
	}
	ScrivoConf conf;
	const QStringList got{QString::fromStdString(conf.proxyHost()), QString::fromStdString(conf.proxyPort()),
		QString::fromStdString(conf.proxyUser()), QString::fromStdString(conf.proxyPass())};
	const QStringList base{QString::fromStdString(conf.XmlConfV5::proxyHost()), QString::fromStdString(conf.XmlConfV5::proxyPort()),
		QString::fromStdString(conf.XmlConfV5::proxyUser()), QString::fromStdString(conf.XmlConfV5::proxyPass())};
	QStringList want = expected;
	for(int i = 0; i < want.size(); ++i)
		if(want[i] == QLatin1String("base"))
			want[i] = base[i];
	QCOMPARE(got, want);

	// The constructor applied it; the settings page applies it the same way.
	QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("stale.example"), 1));
	SettingsDialog::setApplicationProxy(&conf);
	QCOMPARE(QNetworkProxyFactory::usesSystemConfiguration(), system);
	// What a new connection to an outside address uses.
	const QList<QNetworkProxy> used = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(QUrl(QStringLiteral("http://example.org/"))));
	QVERIFY(!used.isEmpty());
	if(!system)
	{
		const QNetworkProxy applied = used.first();
		QCOMPARE(int(applied.type()), proxyType);
		QCOMPARE(int(applied.port()), proxyPort);
		if(proxyType == QNetworkProxy::HttpProxy)
		{
			QCOMPARE(applied.hostName(), want[0]);
			QCOMPARE(applied.user(), want[2]);
			QCOMPARE(applied.password(), want[3]);
		}
	}
	else
	{
		// Connections go through the system's proxy: the one of http_proxy.
		QCOMPARE(used.first().hostName(), QStringLiteral("127.0.0.1"));
		QCOMPARE(int(used.first().port()), 3128);
	}
	// The password never lands in the settings file.
	QVERIFY(!userFile().contains("secret"));
}

void ScrivoConfTest::proxyPassword()
{
	QVERIFY(central({}));
	user().setValue(QStringLiteral("ProxyConfig"), 2);
	// An older version's clear-text value is still read, then moves to the store.
	user().setValue(QStringLiteral("ProxyPass"), QStringLiteral("clear-text"));
	ScrivoConf conf;
	QCOMPARE(conf.proxyPass(), std::string("clear-text"));
	QVERIFY(!userFile().contains("clear-text"));
	QString inStore;
	QCOMPARE(CredentialStore::instance()->read(QStringLiteral("ProxyPass"), inStore), CredentialStore::Ok);
	QCOMPARE(inStore, QStringLiteral("clear-text"));

	// Once moved, a clear-text value written again is not used.
	user().setValue(QStringLiteral("ProxyPass"), QStringLiteral("planted"));
	QCOMPARE(conf.proxyPass(), std::string("clear-text"));
	Settings::PROXY_PASS.assign(QStringLiteral("new"));
	QCOMPARE(conf.proxyPass(), std::string("new"));
	QVERIFY(!userFile().contains("new"));
	// Without any secret: the library's own value.
	Settings::PROXY_PASS.clear();
	QCOMPARE(conf.proxyPass(), conf.XmlConfV5::proxyPass());
}

void ScrivoConfTest::proxyAppliedAtStart()
{
	QVERIFY(central({}));
	user().setValue(QStringLiteral("ProxyConfig"), 2);
	user().setValue(QStringLiteral("ProxyHost"), QStringLiteral("start.example"));
	user().setValue(QStringLiteral("ProxyPort"), QStringLiteral("3129"));
	QNetworkProxyFactory::setUseSystemConfiguration(true);
	ScrivoConf conf;
	QVERIFY(!QNetworkProxyFactory::usesSystemConfiguration());
	QCOMPARE(QNetworkProxy::applicationProxy().hostName(), QStringLiteral("start.example"));
	QCOMPARE(int(QNetworkProxy::applicationProxy().port()), 3129);
	// Without a library configuration the settings give the manual values.
	QNetworkProxy::setApplicationProxy(QNetworkProxy());
	SettingsDialog::setApplicationProxy(nullptr);
	QCOMPARE(QNetworkProxy::applicationProxy().hostName(), QStringLiteral("start.example"));
}

void ScrivoConfTest::certificates()
{
	const QByteArray root = base64(pki().root.cert), ca = base64(pki().ca.cert), tsa = base64(pki().tsa.cert),
		tsl = base64(pki().tsl.cert), seal = base64(pki().seal.cert);
	QVERIFY(central("\"CERT-BUNDLE\": [\"" + root + "\", \"\", \"bm90IGEgY2VydA==\", \"" + ca + "\"], "
		"\"TSL-CERTS\": [\"" + tsl + "\"], \"TSL-URL\": \"https://tsl.example/lotl.xml\", "
		"\"KALVO-CERT\": \"" + seal + "\""));
	ScrivoConf conf;
	const QString rootCN = subject(pki().root.cert), caCN = subject(pki().ca.cert);
	// Empty and undecodable entries are left out; the order stays.
	QCOMPARE(subjects(ScrivoConf::certList("CERT-BUNDLE")), (QStringList{rootCN, caCN}));
	QCOMPARE(subjects(conf.TSLCerts()), QStringList{subject(pki().tsl.cert)});
	QCOMPARE(QString::fromStdString(conf.TSLUrl()), QStringLiteral("https://tsl.example/lotl.xml"));

	// The validation service: bundle, the setting (central by default), one empty entry.
	QCOMPARE(subject(conf.verifyServiceCert()), subject(pki().seal.cert));
	QCOMPARE(subjects(conf.validationServiceCerts()), (QStringList{rootCN, caCN, subject(pki().seal.cert), "(empty)"}));
	user().setValue(QStringLiteral("KALVO-CERT"), tsa);
	QCOMPARE(subjects(conf.validationServiceCerts()), (QStringList{rootCN, caCN, subject(pki().tsa.cert), "(empty)"}));

	// The time-stamping service: bundle, TSA-CERT when set, always one empty entry.
	QCOMPARE(subjects(conf.timeStampCerts()), (QStringList{rootCN, caCN, "(empty)"}));
	user().setValue(QStringLiteral("TSA-CERT"), tsa);
	QCOMPARE(subjects(conf.timeStampCerts()), (QStringList{rootCN, caCN, subject(pki().tsa.cert), "(empty)"}));
}

void ScrivoConfTest::certificateListFallbacks()
{
	QVERIFY(central("\"CERT-BUNDLE\": {\"a\": 1}, \"TSL-CERTS\": [\"\", \"!!!\", 5], \"TSL-URL\": [\"x\"]"));
	ScrivoConf conf;
	QVERIFY(ScrivoConf::certList("CERT-BUNDLE").empty());
	QVERIFY(ScrivoConf::certList("ABSENT").empty());
	QCOMPARE(subjects(conf.TSLCerts()), subjects(conf.XmlConfV5::TSLCerts()));
	QCOMPARE(conf.TSLUrl(), conf.XmlConfV5::TSLUrl());
	QCOMPARE(subjects(conf.timeStampCerts()), QStringList{"(empty)"});
	// No central certificate and no setting: the library's own, then the empty entry.
	QCOMPARE(subject(conf.verifyServiceCert()), subject(conf.XmlConfV5::verifyServiceCert()));
	user().setValue(QStringLiteral("KALVO-CERT"), QByteArray("bm90IGEgY2VydA=="));
	QCOMPARE(subject(conf.verifyServiceCert()), subject(conf.XmlConfV5::verifyServiceCert()));
}

QSCRIVO_TEST_MAIN(ScrivoConfTest)
#include "tst_scrivoconf.moc"
