// Signing through the main window with Mobile-ID and Smart-ID: the window starts the
// remote signer with the page's personal code and phone number or country, against the
// mock signing service on 127.0.0.1, and ends it whatever the signing gives. With the
// library's trust services (time-stamping, OCSP, online validation) on 127.0.0.1 the road
// ends in a saved, valid signature with the role and place asked for, a signed PDF whose
// signing fails comes back as it was, and the page's "Extend signatures" extends in place.
#include "../../core/base/ApplicationTestMain.h"
#include "ConfigFixture.h"
#include "Corvania.h"
#include "RemoteTest.h"
#include "DialogDriver.h"
#include "ScrivoLibrary.h"
#include "SignedContainers.h"
#include "SoftSigner.h"
#include "TrustServices.h"
#include "WarningCapture.h"
#include "WindowNotices.h"
#include "WindowServices.h"

#include "Actions.h"
#include "DocSignature.h"
#include "DocumentModel.h"
#include "FadeInNotification.h"
#include "MainWindow.h"
#include "MainWindowForm.h"
#include "QSigner.h"
#include "RoleAddressDialog.h"
#include "Scrivo.h"
#include "Settings.h"
#include "WaitDialog.h"

#include <scrivo/Container.h>

#include <QtCore/QFile>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtTest/QTest>
#include <QtWidgets/QStackedWidget>

using namespace torvik::qscrivo4;

namespace {

const QString PersonalCode = QString::fromUtf8(corvania::mobileUser.code);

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
	void signRoad_data();
	void signRoad();
	void pdfSigningFails();
	void extendOnPage();

private:
	// The central configuration also names the time-stamping and validation services.
	bool installWithServices();

	RemoteTest::Env env;
	std::unique_ptr<testservices::TrustServices> services;
	std::unique_ptr<MockService> mock;
	std::unique_ptr<TestServer> configServer;
	QString file;
};

void RemoteSignTest::initTestCase()
{
	QVERIFY(env.setUp());
	QVERIFY(scrivolibrary::start(env.dir.filePath(QStringLiteral("library"))));
	// The reachability probe goes to the configuration's own address, served here.
	configServer = env.startConfigServer();
	QVERIFY(configServer);
	services = std::make_unique<testservices::TrustServices>();
}

void RemoteSignTest::cleanupTestCase()
{
	scrivolibrary::stop();
	services.reset();
}

bool RemoteSignTest::installWithServices()
{
	return env.installConfig(mock->base(), true, serviceMembers(*services), RemoteTest::Env::configUrl(*configServer));
}

void RemoteSignTest::init()
{
	// The service answers at once: the real time-outs stay, so a slow build cannot run
	// into them.
	qunsetenv("QSCRIVO_REMOTE_TIME_DIVISOR");
	mock = std::make_unique<MockService>(env.certs);
	mock->setSigner(testpki::Pki::instance().qualified);
	QVERIFY(mock->start());
	QVERIFY(env.installConfig(mock->base(), true, scrivolibrary::trustMembers(), RemoteTest::Env::configUrl(*configServer)));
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
	QTest::newRow("Mobile-ID: no certificate") << int(SignWithMobileId) << corvania::phone << false << "User is not a mobile-ID client";
	QTest::newRow("Mobile-ID: certificate") << int(SignWithMobileId) << corvania::phone << true << QString();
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
	// configured time-stamping service is on a closed port (signRoad has working services).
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
	QTest::newRow("Mobile-ID") << int(SignWithMobileId) << corvania::phone;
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

void RemoteSignTest::signRoad_data()
{
	QTest::addColumn<int>("code");
	QTest::addColumn<QString>("info2");
	QTest::newRow("Mobile-ID") << int(SignWithMobileId) << corvania::phone;
	QTest::newRow("Smart-ID") << int(SignWithSmartId) << "XQ";
}

void RemoteSignTest::signRoad()
{
	QFETCH(int, code);
	QFETCH(QString, info2);
	QVERIFY(installWithServices());
	mock->setSigner(services->qualified());
	Settings::ROLE_ADDRESS_INFO.assign(true);
	MainWindow w;
	w.setAttribute(Qt::WA_DeleteOnClose, false);
	w.show();
	const QString container = env.dir.filePath(QStringLiteral("contract.asice"));
	QFile::remove(container);
	w.openFiles({file});
	// Five distinct values, each into its own field.
	DialogDriver driver;
	driver.then<RoleAddressDialog>([](RoleAddressDialog *d) {
		const QList<std::pair<const char *, QString>> fields{{"Role", QStringLiteral("Director")}, {"City", QString::fromUtf8(corvania::city)},
			{"State", QString::fromUtf8(corvania::county)}, {"Country", QStringLiteral("Corvania")}, {"Zip", QString::fromUtf8(corvania::postalCode)}};
		for(const auto &[name, value] : fields)
			d->findChild<QLineEdit*>(QLatin1String(name))->setText(value);
		d->findChild<QPushButton*>(QStringLiteral("sign"))->click();
	});
	driver.start();
	WarningCapture warnings;
	w.onSignAction(code, PersonalCode, info2);
	Settings::ROLE_ADDRESS_INFO.clear();
	QVERIFY(driver.done());
	QCOMPARE(warnings.titles(), QStringList());
	QCOMPARE(notices(w), QStringList{QStringLiteral("The container has been successfully signed!")});
	QVERIFY(!WaitDialog::shared());
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	QVERIFY(w.findChildren<QDialog*>(QStringLiteral("MobileProgress")).isEmpty());

	// Saved under its own name, valid, and shown again with its signature.
	auto *doc = w.findChild<Scrivo*>();
	QVERIFY(doc);
	QCOMPARE(doc->fileName(), container);
	QVERIFY(!doc->isModified());
	QCOMPARE(doc->signatures().size(), 1);
	QCOMPARE(int(doc->signatures().first().status()), int(DocSignature::Valid));
	QCOMPARE(w.form()->startScreen->currentIndex(), int(MainWindow::SignDetails));
	const std::string path = QFile::encodeName(container).toStdString();
	QCOMPARE(signedcontainers::checkSaved(path, {services->qualified().cert}), std::string());
	const QString xml = QString::fromStdString(testpki::readEntry(path, "META-INF/signatures0.xml"));
	for(const QString &part : {QStringLiteral("City>%1<").arg(QString::fromUtf8(corvania::city)),
			QStringLiteral("StateOrProvince>%1<").arg(QString::fromUtf8(corvania::county)),
			QStringLiteral("PostalCode>%1<").arg(QString::fromUtf8(corvania::postalCode)), QStringLiteral("CountryName>Corvania<"),
			QStringLiteral("ClaimedRole>Director<")})
		QVERIFY2(xml.contains(part), qPrintable(part));
	w.close();
}

void RemoteSignTest::pdfSigningFails()
{
	QVERIFY(installWithServices());
	const QString pdf = env.dir.filePath(QStringLiteral("signed.pdf"));
	QVERIFY(writeSignedPdf(*services, pdf));
	const QByteArray before = ConfigFixture::readFile(pdf);
	const QString container = env.dir.filePath(QStringLiteral("signed.asice"));
	QFile::remove(container);
	MainWindow w;
	w.setAttribute(Qt::WA_DeleteOnClose, false);
	w.show();
	WarningCapture warnings;
	// The consent to online validation, each time the PDF is opened.
	warnings.answers = {0x4000};
	w.openFiles({pdf});
	QVERIFY(w.findChild<Scrivo*>() && w.findChild<Scrivo*>()->isPDF());
	// The Mobile-ID service knows no such user: the new container goes, the PDF comes back.
	mock->certificateResult = QStringLiteral("NOT_FOUND");
	warnings.clear();
	warnings.answers = {0, 0x4000};
	w.onSignAction(SignWithMobileId, PersonalCode, QString::fromUtf8(corvania::phone));
	QCOMPARE(warnings.titles(), (QStringList{QStringLiteral("Failed to sign container"), QStringLiteral("Send document to Kalvo")}));
	QCOMPARE(mock->callsOf(MockService::MidCertificate).size(), 1);
	auto *doc = w.findChild<Scrivo*>();
	QVERIFY(doc);
	QVERIFY(doc->isPDF());
	QCOMPARE(doc->fileName(), pdf);
	QCOMPARE(w.findChildren<Scrivo*>().size(), 1);
	QCOMPARE(w.form()->startScreen->currentIndex(), int(MainWindow::SignDetails));
	QVERIFY(!QFileInfo::exists(container));
	QCOMPARE(ConfigFixture::readFile(pdf), before);
	QVERIFY(!WaitDialog::shared());
	w.close();
}

void RemoteSignTest::extendOnPage()
{
	// A long-term signature, extended in place from the page.
	QVERIFY(installWithServices());
	auto *signer = new QSigner(this);
	const QString path = env.dir.filePath(QStringLiteral("extend.asice"));
	QFile::remove(path);
	{
		auto c = scrivo::Container::createPtr(QFile::encodeName(path).toStdString());
		const std::string content = "contract\n";
		c->addDataFile("contract.txt", std::vector<unsigned char>(content.begin(), content.end()), "text/plain");
		SoftSigner soft(services->qualified());
		soft.setProfile("time-stamp");
		c->sign(&soft);
		c->save();
	}
	MainWindow w;
	w.setAttribute(Qt::WA_DeleteOnClose, false);
	w.show();
	w.openFiles({path});
	auto *doc = w.findChild<Scrivo*>();
	QVERIFY(doc);
	QCOMPARE(doc->signatures().first().profile(), QStringLiteral("BES/time-stamp"));
	WarningCapture warnings;
	warnings.answers = {QDialogButtonBox::Yes};
	w.form()->signContainerPage->findChild<QPushButton*>(QStringLiteral("extend"))->click();
	QCOMPARE(warnings.titles(), (QStringList{QStringLiteral("Extend signatures"), QStringLiteral("Container validity extended")}));
	QCOMPARE(warnings.seen.last().text, QStringLiteral("All signatures extended successfully."));
	QVERIFY(!WaitDialog::shared());
	// The page shows the extended signature; the file holds it.
	QCOMPARE(w.findChild<Scrivo*>(), doc);
	QVERIFY(!doc->isModified());
	QCOMPARE(doc->signatures().size(), 1);
	QCOMPARE(int(doc->signatures().first().status()), int(DocSignature::Valid));
	QCOMPARE(doc->signatures().first().profile(), QStringLiteral("BES/time-stamp-archive"));
	Scrivo again;
	QVERIFY(again.open(path, nullptr));
	QCOMPARE(int(again.signatures().first().status()), int(DocSignature::Valid));
	QCOMPARE(signedcontainers::checkSaved(QFile::encodeName(path).toStdString(), {services->qualified().cert}), std::string());
	w.close();
	delete signer;
}

QSCRIVO_TEST_MAIN(RemoteSignTest)
#include "tst_remotesign.moc"
