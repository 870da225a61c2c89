// Signing through the main window with Mobile-ID and Smart-ID: the window starts the
// remote signer with the page's personal code and phone number or country, against the
// mock signing service on 127.0.0.1, and ends it whatever the signing gives.
#include "../../core/base/ApplicationTestMain.h"
#include "ConfigFixture.h"
#include "RemoteTest.h"
#include "ScrivoLibrary.h"
#include "WarningCapture.h"

#include "Actions.h"
#include "DocSignature.h"
#include "DocumentModel.h"
#include "FadeInNotification.h"
#include "MainWindow.h"
#include "MainWindowForm.h"
#include "Scrivo.h"
#include "Settings.h"
#include "WaitDialog.h"

#include <QtCore/QFile>
#include <QtNetwork/QSslConfiguration>
#include <QtTest/QTest>
#include <QtWidgets/QStackedWidget>

using namespace torvik::qscrivo4;

namespace {

const QString PersonalCode = QStringLiteral("48803050126");

QStringList notices(MainWindow &w)
{
	QStringList result;
	for(FadeInNotification *n : w.form()->topBar->findChildren<FadeInNotification*>())
		result.append(n->text());
	return result;
}

} // namespace

class RemoteSignTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void init();
	void cleanup();
	void sign_data();
	void sign();
	void unreachable_data();
	void unreachable();

private:
	RemoteTest::Env env;
	std::unique_ptr<MockService> mock;
	std::unique_ptr<TestServer> configServer;
	QString file;
};

void RemoteSignTest::initTestCase()
{
	QVERIFY(env.setUp());
	QVERIFY(scrivolibrary::start(env.dir.filePath(QStringLiteral("library"))));
	// The reachability probe goes to the configuration's own address, served here.
	QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
	ssl.addCaCertificates(env.certs + QStringLiteral("/ca.pem"));
	QSslConfiguration::setDefaultConfiguration(ssl);
	configServer = std::make_unique<TestServer>();
	QVERIFY(configServer->setTls(env.certs + QStringLiteral("/server.pem"), env.certs + QStringLiteral("/server.key")));
	configServer->setResponse("/config.json", QByteArray("{}"));
	QVERIFY(configServer->start());
}

void RemoteSignTest::cleanupTestCase()
{
	scrivolibrary::stop();
}

void RemoteSignTest::init()
{
	qputenv("QSCRIVO_REMOTE_TIME_DIVISOR", "10");
	mock = std::make_unique<MockService>(env.certs);
	mock->setSigner(testpki::Pki::instance().qualified);
	QVERIFY(mock->start());
	const QUrl url(configServer->base().replace(QLatin1String("http:"), QLatin1String("https:")) + QStringLiteral("/config.json"));
	QVERIFY(env.installConfig(mock->base(), true, scrivolibrary::trustMembers(), url));
	file = env.dir.filePath(QStringLiteral("contract.txt"));
	QVERIFY(ConfigFixture::writeFile(file, "contract\n"));
}

void RemoteSignTest::cleanup()
{
	mock.reset();
	RemoteTest::clearSettings();
	WaitDialog::destroyShared();
}

void RemoteSignTest::sign_data()
{
	QTest::addColumn<int>("code");
	QTest::addColumn<QString>("info2");
	QTest::addColumn<bool>("certificate"); // the service gives the signer's certificate
	QTest::addColumn<QString>("report");
	QTest::newRow("Mobile-ID: no certificate") << int(SignWithMobileId) << "2835551234" << false << "User is not a mobile-ID client";
	QTest::newRow("Mobile-ID: certificate") << int(SignWithMobileId) << "2835551234" << true << QString();
	QTest::newRow("Smart-ID: no certificate") << int(SignWithSmartId) << "XQ" << false << QString();
	QTest::newRow("Smart-ID: certificate") << int(SignWithSmartId) << "XQ" << true << QString();
}

void RemoteSignTest::sign()
{
	QFETCH(int, code);
	QFETCH(QString, info2);
	QFETCH(bool, certificate);
	QFETCH(QString, report);
	const bool sid = code == SignWithSmartId;
	if(!certificate)
	{
		if(sid)
			mock->script(MockService::SidCertificateChoice, MockService::json("{}", 404));
		else
			mock->certificateResult = QStringLiteral("NOT_FOUND");
	}
	MainWindow w;
	w.setAttribute(Qt::WA_DeleteOnClose, false);
	w.show();
	w.openFiles({file});
	auto *doc = w.findChild<Scrivo*>();
	QVERIFY(doc);
	WarningCapture warnings;
	w.onSignAction(code, PersonalCode, info2);

	// The signer asked for the certificate of the page's person.
	if(sid)
	{
		const QList<MockService::Call> calls = mock->callsOf(MockService::SidCertificateChoice);
		QCOMPARE(calls.size(), 1);
		QVERIFY2(calls.first().path.endsWith("/PNOXQ-" + PersonalCode.toLatin1()), calls.first().path.constData());
		QVERIFY(mock->callsOf(MockService::MidCertificate).isEmpty());
	}
	else
	{
		const QList<MockService::Call> calls = mock->callsOf(MockService::MidCertificate);
		QCOMPARE(calls.size(), 1);
		QCOMPARE(calls.first().json.value(QStringLiteral("nationalIdentityNumber")).toString(), PersonalCode);
		QCOMPARE(calls.first().json.value(QStringLiteral("phoneNumber")).toString(), QLatin1Char('+') + info2);
		QVERIFY(mock->callsOf(MockService::SidCertificateChoice).isEmpty());
	}
	// Either the signer reported the failed start, or the document its failed signing; the
	// library of this build has no time-stamping service to finish a signature with.
	QCOMPARE(warnings.titles(), QStringList{QStringLiteral("Failed to sign container")});
	if(!report.isEmpty())
		QCOMPARE(warnings.seen.first().text, report);
	if(certificate)
		QCOMPARE(warnings.seen.first().parent.data(), &w);

	// The document stays as it was, on its page; the signer and both dialogs are gone.
	QCOMPARE(w.findChild<Scrivo*>(), doc);
	QVERIFY(doc->signatures().isEmpty());
	QCOMPARE(doc->documentModel()->rowCount(), 1);
	QCOMPARE(w.form()->startScreen->currentIndex(), int(MainWindow::SignDetails));
	QVERIFY(!notices(w).contains(QStringLiteral("The container has been successfully signed!")));
	QVERIFY(!WaitDialog::shared());
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	QVERIFY(w.findChildren<QDialog*>(QStringLiteral("MobileProgress")).isEmpty());
	QVERIFY(!w.isBusy());
	warnings.answers = {0x800000};
	w.close();
}

void RemoteSignTest::unreachable_data()
{
	QTest::addColumn<int>("code");
	QTest::addColumn<QString>("info2");
	QTest::newRow("Mobile-ID") << int(SignWithMobileId) << "2835551234";
	QTest::newRow("Smart-ID") << int(SignWithSmartId) << "XQ";
}

void RemoteSignTest::unreachable()
{
	QFETCH(int, code);
	QFETCH(QString, info2);
	QVERIFY(env.installConfig(mock->base(), true, scrivolibrary::trustMembers(), QUrl(QStringLiteral("https://127.0.0.1:1/config.json"))));
	Settings::ROLE_ADDRESS_INFO.assign(true);
	MainWindow w;
	w.setAttribute(Qt::WA_DeleteOnClose, false);
	w.show();
	w.openFiles({file});
	// No role question comes: answering one would show here as a failed comparison below.
	bool roleAsked = false;
	QTimer watch;
	connect(&watch, &QTimer::timeout, &watch, [&roleAsked] {
		if(auto *dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
		{
			roleAsked = true;
			dialog->reject();
		}
	});
	watch.start(10);
	w.onSignAction(code, PersonalCode, info2);
	Settings::ROLE_ADDRESS_INFO.clear();
	QVERIFY(!roleAsked);
	QCOMPARE(notices(w), QStringList{QStringLiteral("Check internet connection")});
	QVERIFY(mock->calls.isEmpty());
	QVERIFY(w.findChild<Scrivo*>()->signatures().isEmpty());
	WarningCapture warnings;
	warnings.answers = {0x800000};
	w.close();
}

QSCRIVO_TEST_MAIN(RemoteSignTest)
#include "tst_remotesign.moc"
