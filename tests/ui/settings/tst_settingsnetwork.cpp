// The proxy page against a real HTTP proxy on 127.0.0.1: no proxy, the system's proxy
// (from http_proxy) and the manual proxy with the stored password, and the notices of
// "Check connection". The configuration server's name lies under ".invalid": only the test
// proxy maps it to the local HTTPS server, so a request that reaches it went through the
// proxy (Qt never proxies loopback addresses).
#include "../../core/base/ApplicationTestMain.h"
#include "SettingsTest.h"
#include "TestProxy.h"
#include "TestServer.h"

#include "Configuration.h"
#include "FadeInNotification.h"
#include "ScrivoConf.h"
#include "SettingsDialog.h"

#include <scrivo/Conf.h>

#include <QtCore/QTemporaryDir>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkProxyFactory>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QTcpServer>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

using namespace SettingsTest;

namespace {

// Used in the configuration URL, in the proxies' host map and in the expected log lines, which
// therefore change together.
const QString ConfigHost = QStringLiteral("config.qscrivo.invalid");

} // namespace

// The tests share a local HTTPS server and two proxies. A test typically calls open(), picks a
// proxy mode, perhaps through enterManual(), and reads the notice from check(); the proxy log and
// the server's request list then show which way the request went. Proxy and TLS defaults belong to
// the whole process, so init() and cleanup() reset state around each test and cleanupTestCase()
// restores the TLS defaults.
class SettingsNetworkTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void init();
	void cleanup();
	void noProxyGoesDirect();
	void systemProxy();
	void manualProxy();
	void manualProxyRefused_data();
	void manualProxyRefused();
	void closedProxyPort();

private:
	std::unique_ptr<SettingsDialog> open();
	// Presses "Check connection" and returns the one notice it shows.
	QString check(SettingsDialog *dialog, int *height = nullptr);
	void enterManual(SettingsDialog *dialog, quint16 port, const QString &user, const QString &password);

	QTemporaryDir dir;
	QString certs;
	QWidget window;
	TestServer server;
	// The process-wide TLS configuration as it was before the test root was added;
	// cleanupTestCase() puts it back.
	QSslConfiguration defaults;
	// open_ takes connections without a login, guarded wants a user name and password. The
	// underscore avoids a clash with the method open().
	std::unique_ptr<TestProxy> open_, guarded;
};

void SettingsNetworkTest::initTestCase()
{
	QVERIFY(dir.isValid());
	// Points system-wide settings at the temporary folder, so those of the machine cannot
	// influence the tests. QSettings objects that already exist are not affected by setPath(), so
	// this comes early.
	QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, dir.filePath(QStringLiteral("system")));
	certs = dir.filePath(QStringLiteral("certs"));
	QVERIFY(makeCerts(certs));
	defaults = QSslConfiguration::defaultConfiguration();
	// The platform trusts the test root, as it would a public one.
	QSslConfiguration ssl = defaults;
	ssl.addCaCertificates(certs + QStringLiteral("/ca.pem"));
	QSslConfiguration::setDefaultConfiguration(ssl);
	QVERIFY(server.setTls(certs + QStringLiteral("/config.pem"), certs + QStringLiteral("/config.key")));
	QVERIFY(server.start());
	server.setResponse("/config.json", "{}");
	user().setValue(QStringLiteral("LastCheck"), QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
	QVERIFY(ConfigFixture::installBuiltIn(dir.filePath(QStringLiteral("config")), ConfigFixture::document(1),
		QUrl(QStringLiteral("https://%1/config.json").arg(ConfigHost))));
	scrivo::Conf::init(new ScrivoConf);
	const QString map = QStringLiteral("%1=127.0.0.1:%2").arg(ConfigHost).arg(server.serverPort());
	open_ = std::make_unique<TestProxy>(dir.filePath(QStringLiteral("open.log")), QStringList{map});
	guarded = std::make_unique<TestProxy>(dir.filePath(QStringLiteral("guarded.log")), QStringList{map},
		QStringLiteral("elosa"), QStringLiteral("p4ss:word"));
	window.resize(1200, 800);
	window.show();
	QVERIFY(QTest::qWaitForWindowExposed(&window));
}

void SettingsNetworkTest::cleanupTestCase()
{
	open_.reset();
	guarded.reset();
	scrivo::Conf::init(nullptr);
	delete Application::takeConfiguration();
	QSslConfiguration::setDefaultConfiguration(defaults);
}

void SettingsNetworkTest::init()
{
	// The date set in initTestCase() is carried over the clear(), so every test starts with the
	// same check date and otherwise empty user settings.
	const QVariant lastCheck = user().value(QStringLiteral("LastCheck"));
	user().clear();
	user().setValue(QStringLiteral("LastCheck"), lastCheck);
	// The password is not kept in the settings file, so user().clear() does not remove it.
	Settings::PROXY_PASS.clear();
	open_->clearLog();
	guarded->clearLog();
	server.requests.clear();
}

// Qt Test calls this after a failed test too, so environment variables and the application proxy
// cannot leak into the next one.
void SettingsNetworkTest::cleanup()
{
	qunsetenv("http_proxy");
	qunsetenv("https_proxy");
	QNetworkProxyFactory::setUseSystemConfiguration(false);
	QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
}

std::unique_ptr<SettingsDialog> SettingsNetworkTest::open()
{
	auto dialog = std::make_unique<SettingsDialog>(4, &window);
	dialog->show();
	// The report's own wait cursor is gone once it finished.
	auto *report = child<QPushButton>(dialog.get(), "btnNavSaveReport");
	// The save button is disabled while the diagnostics report runs. After 30 seconds the dialog
	// is returned anyway with a warning, and the test goes on.
	if(!QTest::qWaitFor([report] { return report->isEnabled(); }, 30000))
		qWarning("the report did not finish");
	return dialog;
}

// Problems come back as text, such as "button hidden" or "2 notices", so the caller's comparison
// fails and shows what happened.
QString SettingsNetworkTest::check(SettingsDialog *dialog, int *height)
{
	// Notices from an earlier check would be counted below, so they are deleted first.
	qDeleteAll(dialog->findChildren<FadeInNotification*>());
	auto *button = child<QPushButton>(dialog, "btnCheckConnection");
	if(!button->isVisible())
		return QStringLiteral("button hidden");
	button->click();
	// Searched right after click() without waiting: this relies on the connection check finishing
	// inside the click.
	const QList<FadeInNotification*> shown = dialog->findChildren<FadeInNotification*>();
	if(shown.size() != 1)
		return QStringLiteral("%1 notices").arg(shown.size());
	if(height)
		*height = shown.constFirst()->height();
	return shown.constFirst()->text();
}

void SettingsNetworkTest::enterManual(SettingsDialog *dialog, quint16 port, const QString &user, const QString &password)
{
	child<QRadioButton>(dialog, "rdProxyManual")->click();
	child<QLineEdit>(dialog, "txtProxyHost")->setText(QStringLiteral("127.0.0.1"));
	child<QLineEdit>(dialog, "txtProxyPort")->setText(QString::number(port));
	child<QLineEdit>(dialog, "txtProxyUsername")->setText(user);
	auto *pass = child<QLineEdit>(dialog, "txtProxyPassword");
	// insert() replaces the selected old password and counts as an edit, which setText() does not.
	pass->setFocus();
	pass->selectAll();
	pass->insert(password);
}

void SettingsNetworkTest::noProxyGoesDirect()
{
	// A system proxy is configured, and ignored.
	qputenv("http_proxy", QStringLiteral("http://127.0.0.1:%1/").arg(open_->port).toLatin1());
	qputenv("https_proxy", QStringLiteral("http://127.0.0.1:%1/").arg(open_->port).toLatin1());
	auto dialog = open();
	QVERIFY(child<QRadioButton>(dialog.get(), "rdProxyNone")->isChecked());
	int height = 0;
	const QString notice = check(dialog.get(), &height);
	// The host exists only behind the proxy: directly it is not found.
	QVERIFY2(notice.startsWith(QLatin1String("Cannot connect to certificate status service!\n\n")), qPrintable(notice));
	QVERIFY(notice.endsWith(QLatin1Char('.')));
	QCOMPARE(height, 120);
	// An empty log proves that the proxy in the environment was not even contacted.
	QCOMPARE(open_->log(), QStringList());
	QVERIFY(server.requests.isEmpty());
	// overrideCursor() is null only when every wait cursor set during the check was taken back.
	QVERIFY(!QGuiApplication::overrideCursor());
}

void SettingsNetworkTest::systemProxy()
{
	// Both variables are set, so that the https address is covered as well as plain http.
	qputenv("http_proxy", QStringLiteral("http://127.0.0.1:%1/").arg(open_->port).toLatin1());
	qputenv("https_proxy", QStringLiteral("http://127.0.0.1:%1/").arg(open_->port).toLatin1());
	// The system's answer comes from the environment here (through libproxy on Debian).
	const QList<QNetworkProxy> system = QNetworkProxyFactory::systemProxyForQuery(
		QNetworkProxyQuery(QUrl(QStringLiteral("https://%1/config.json").arg(ConfigHost))));
	// Checked before the dialog is used: if Qt does not pick up the environment, the test stops
	// here and not at a misleading notice.
	QVERIFY(!system.isEmpty());
	QCOMPARE(system.constFirst().type(), QNetworkProxy::HttpProxy);
	QCOMPARE(system.constFirst().port(), open_->port);

	auto dialog = open();
	child<QRadioButton>(dialog.get(), "rdProxySystem")->click();
	QCOMPARE(check(dialog.get()), QStringLiteral("The connection to certificate status service is successful!"));
	// The line ends with the user name, here "-" for none. Port 443 comes from the https address;
	// the proxy's map leads it to the local server's real port.
	QCOMPARE(open_->log(), QStringList{QStringLiteral("CONNECT %1:443 -").arg(ConfigHost)});
	// value(0) gives a default entry when the list is empty, so a missing request fails the
	// comparison and does not index out of range.
	QCOMPARE(server.requests.value(0).method, QByteArray("HEAD"));
	// Stored by the check itself, before the dialog closes.
	QCOMPARE(user().value(QStringLiteral("ProxyConfig")).toInt(), 1);
}

void SettingsNetworkTest::manualProxy()
{
	{
		auto dialog = open();
		enterManual(dialog.get(), guarded->port, QStringLiteral("elosa"), QStringLiteral("p4ss:word"));
		// Escape closes the dialog without an explicit confirmation, yet the values must already
		// be stored.
		QTest::keyClick(dialog.get(), Qt::Key_Escape);
	}
	QCOMPARE(user().value(QStringLiteral("ProxyConfig")).toInt(), 2);
	// The password stays out of the settings file.
	QVERIFY(!ConfigFixture::readFile(user().fileName()).contains("p4ss"));
	QVERIFY(!user().contains(QStringLiteral("ProxyPass")));

	// A new dialog uses what was stored.
	auto dialog = open();
	QCOMPARE(child<QLineEdit>(dialog.get(), "txtProxyPassword")->text(), QStringLiteral("p4ss:word"));
	QCOMPARE(check(dialog.get()), QStringLiteral("The connection to certificate status service is successful!"));
	// contains() leaves room for other log lines, such as a 407 for a first attempt without
	// credentials.
	QVERIFY(guarded->log().contains(QStringLiteral("CONNECT %1:443 elosa").arg(ConfigHost)));
	QCOMPARE(server.requests.size(), 1);
	QVERIFY(!ConfigFixture::readFile(user().fileName()).contains("p4ss"));
}

void SettingsNetworkTest::manualProxyRefused_data()
{
	QTest::addColumn<QString>("user");
	QTest::addColumn<QString>("password");
	QTest::newRow("wrong password") << "elosa" << "wrong";
	QTest::newRow("no credentials") << "" << "";
}

void SettingsNetworkTest::manualProxyRefused()
{
	// This local variable hides the settings helper user() for the rest of the function.
	QFETCH(QString, user);
	QFETCH(QString, password);
	auto dialog = open();
	enterManual(dialog.get(), guarded->port, user, password);
	const QString notice = check(dialog.get());
	QVERIFY2(notice.startsWith(QLatin1String("Check proxy username and password\n\n")), qPrintable(notice));
	QVERIFY(notice.endsWith(QLatin1Char('.')));
	// 407 is HTTP's "Proxy Authentication Required": the proxy was reached and turned the request
	// down, so the server behind it sees nothing.
	QVERIFY(guarded->log().contains(QStringLiteral("407 %1:443").arg(ConfigHost)));
	QVERIFY(server.requests.isEmpty());
}

void SettingsNetworkTest::closedProxyPort()
{
	// Listening on port 0 lets the system pick a free port. The probe closes at the end of the
	// block, which leaves a port number where nothing listens.
	quint16 port = 0;
	{
		QTcpServer probe;
		QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
		port = probe.serverPort();
	}
	auto dialog = open();
	enterManual(dialog.get(), port, {}, {});
	int height = 0;
	const QString notice = check(dialog.get(), &height);
	QVERIFY2(notice.startsWith(QLatin1String("Check proxy settings\n\n")), qPrintable(notice));
	// With no reason given, the notice would be exactly the heading plus "." and still pass the
	// checks on its start and end. Being longer proves that a reason stands between them.
	QVERIFY(notice.size() > QStringLiteral("Check proxy settings\n\n.").size());
	QVERIFY(notice.endsWith(QLatin1Char('.')));
	QCOMPARE(height, 120);
	// The choice is stored even when Escape follows.
	QCOMPARE(Settings::PROXY_CONFIG.value(), 2);
	QCOMPARE(Settings::PROXY_PORT.value(), QString::number(port));
	QTest::keyClick(dialog.get(), Qt::Key_Escape);
	// The same value before and after Escape shows that closing this way does not roll the choice
	// back.
	QCOMPARE(Settings::PROXY_CONFIG.value(), 2);
}

QSCRIVO_TEST_MAIN(SettingsNetworkTest)

#include "tst_settingsnetwork.moc"
