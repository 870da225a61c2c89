// The settings dialog, offscreen: pages and bottom bar, the general page and the language,
// one-time logs and saving text files, the configuration refresh and the introduction,
// the service pages with locks and certificates, the encryption page with its key
// servers, the proxy page's values, and the diagnostics report run off the GUI thread.
#include "../../core/base/ApplicationTestMain.h"
#include "../../core/dialogs/DialogDriver.h"
#include "DesktopOpens.h"
#include "SettingsTest.h"
#include "TestServer.h"
#include "WarningCapture.h"

#include "CertificateDetails.h"
#include "CertLabel.h"
#include "ComboBox.h"
#include "Configuration.h"
#include "FirstRun.h"
#include "LogFolder.h"
#include "MainWindow.h"
#include "Overlay.h"
#include "ScrivoConf.h"
#include "SettingsDialog.h"
#include "ThreadSanitizer.h"

#include <scrivo/Conf.h>

#include <QtCore/QDir>
#include <QtCore/QJsonObject>
#include <QtCore/QScopeGuard>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThreadPool>
#include <QtCore/QTranslator>
#include <QtCore/QUuid>
#include <QtGui/QDesktopServices>
#include <QtNetwork/QNetworkProxy>
#include <QtSvgWidgets/QSvgWidget>
#include <QtSvg/QSvgRenderer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <unistd.h>

using namespace SettingsTest;

namespace {

// Marks the texts of the dialog's and the report's contexts once switched on, so that a
// test sees which texts were set again.
class MarkingTranslator : public QTranslator
{
public:
	// Read by the report's pool thread too.
	std::atomic<bool> active{false};
	QString translate(const char *context, const char *source, const char * = nullptr, int = -1) const override
	{
		if(!active || (qstrcmp(context, "SettingsDialog") != 0 && qstrcmp(context, "Diagnostics") != 0))
			return {};
		return QStringLiteral("[%1] %2").arg(QLatin1String(context), QString::fromUtf8(source));
	}
	bool isEmpty() const override { return false; }
};

// Holds the global thread pool's only thread until released, so that report runs wait.
class PoolGate
{
public:
	PoolGate()
	{
		pool->setMaxThreadCount(1);
		pool->start([this] {
			std::unique_lock<std::mutex> lock(mutex);
			changed.wait(lock, [this] { return open; });
		});
	}
	~PoolGate() { release(); }
	void release()
	{
		{
			std::lock_guard<std::mutex> lock(mutex);
			open = true;
		}
		changed.notify_all();
		pool->waitForDone();
		pool->setMaxThreadCount(QThread::idealThreadCount());
	}

private:
	QThreadPool *pool = QThreadPool::globalInstance();
	std::mutex mutex;
	std::condition_variable changed;
	bool open = false;
};

// Chooses path in the next file dialog, or cancels it for an empty path; confirms replacing.
void choose(DialogDriver &driver, const QString &path, QString *proposed = nullptr, QStringList *filters = nullptr)
{
	driver.then<QFileDialog>([=](QFileDialog *d) {
		if(proposed)
			*proposed = d->selectedFiles().value(0);
		if(filters)
			*filters = d->nameFilters();
		if(path.isEmpty())
		{
			d->reject();
			return;
		}
		chooseFile(d, path);
		static_cast<QDialog*>(d)->accept();
	});
	if(!path.isEmpty() && QFileInfo::exists(path))
		driver.then<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
}

// Chooses path in the next open dialog.
void pick(DialogDriver &driver, const QString &path)
{
	driver.then<QFileDialog>([=](QFileDialog *d) {
		chooseFile(d, path);
		static_cast<QDialog*>(d)->accept();
	});
}

bool writeLog(const QString &name, const QByteArray &data)
{
	QFile f;
	return LogFolder::open(f, name, QFile::WriteOnly | QFile::Truncate) && f.write(data) == data.size();
}

QByteArray readLog(const QString &name)
{
	QFile f;
	return LogFolder::open(f, name, QFile::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces a field's text as typing does (textEdited is sent).
void retype(QLineEdit *edit, const QString &text)
{
	edit->setFocus();
	edit->selectAll();
	QTest::keyClick(edit, Qt::Key_Delete);
	edit->insert(text);
}

const QString documents() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

} // namespace

class SettingsDialogTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void init();
	void cleanup();

	void form();
	void pages_data();
	void pages();
	void mainWindowOpensIt();
	void generalOptions();
	void infoPage();
	void language();
	void firstRun();
	void oneTimeLogging();
	void saveLog();
	void saveReport();
	void refreshConfiguration();

	void computedDefaults();
	void locks_data();
	void locks();
	void clearingUrlDropsCertificate_data();
	void clearingUrlDropsCertificate();
	void relyingParty();
	void addCertificate_data();
	void addCertificate();
	void showCertificate();
	void useDefaultSettings();
	void helpLinks();

	void keyServerList();
	void keyServerOrder_data();
	void keyServerOrder();
	void keyServerSelection();
	void manualKeyServer();
	void emptyKeyServerList();
	void encryptionFormat();

	void proxyFields_data();
	void proxyFields();
	void proxySave();
	void proxySystemNotStored_data();
	void proxySystemNotStored();
	void proxyPort_data();
	void proxyPort();

	void reportOffGuiThread();
	void newestReportOnly();
	void closedMidReport();

	// Needs a user whose permissions count (see CMakeLists.txt).
	void saveIntoReadOnlyFolder();
	void unreadableLogStays();

private:
	std::unique_ptr<SettingsDialog> open(int page);
	void installConfig(const QByteArray &members);

	QTemporaryDir dir;
	QString certs;
	QWidget window;
	TestServer server;
	MarkingTranslator translator;
	DesktopOpens *links = nullptr;
};

const QByteArray centralMembers =
	"\"TSA-URL\": \"https://tsa.central.example/tsa\", \"KALVO-URL\": \"https://kalvo.central.example/\", "
	"\"ARCA2-DEFAULT-KEYSERVER\": \"zeta-id\", "
	"\"ARCA2-CONF\": {\"zeta-id\": {\"NAME\": \"Zeta server\", \"FETCH\": \"https://zeta.example:8444\", \"POST\": \"https://zeta.example:8443\"}, "
	"\"alpha-id\": {\"NAME\": \"Alpha server\", \"POST\": \"https://alpha.example:8443\"}, "
	"\"mid-id\": {\"NAME\": \"Middle server\", \"FETCH\": \"https://mid.example:8444\", \"POST\": \"https://mid.example:8443\"}}";

void SettingsDialogTest::initTestCase()
{
	QVERIFY(dir.isValid());
	QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, dir.filePath(QStringLiteral("system")));
	QVERIFY(system().fileName().startsWith(dir.path()));
	certs = dir.filePath(QStringLiteral("certs"));
	QVERIFY(makeCerts(certs));
	QVERIFY(QDir().mkpath(documents()));
	QVERIFY(server.start());
	installConfig(centralMembers);
	scrivo::Conf::init(new ScrivoConf);
	// The application's translators first: the marking one, installed later, is asked first.
	qobject_cast<Application*>(qApp)->applyLanguage(QStringLiteral("en"));
	QCoreApplication::installTranslator(&translator);
	links = new DesktopOpens(QStringLiteral("https"));
	window.resize(1200, 800);
	window.show();
	QVERIFY(QTest::qWaitForWindowExposed(&window));
}

void SettingsDialogTest::cleanupTestCase()
{
	delete links;
	QCoreApplication::removeTranslator(&translator);
	scrivo::Conf::init(nullptr);
	delete Application::takeConfiguration();
}

void SettingsDialogTest::installConfig(const QByteArray &members)
{
	// The report of a dialog closed just before may still read the configuration replaced here.
	ThreadSanitizer::waitForPool();
	const QByteArray doc = ConfigFixture::document(3, members);
	QVERIFY(ConfigFixture::installBuiltIn(dir.filePath(QStringLiteral("config")), doc,
		QUrl(server.base() + QStringLiteral("/config.json"))));
	server.setResponse("/config.json", doc);
	server.setResponse("/config.ecc", ConfigFixture::readFile(dir.filePath(QStringLiteral("config/builtin.ecc"))));
}

void SettingsDialogTest::init()
{
	user().clear();
	system().clear();
	user().setValue(QStringLiteral("LastCheck"), QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
	Settings::LANGUAGE.assign(QStringLiteral("en"));
	links->urls.clear();
}

void SettingsDialogTest::cleanup()
{
	translator.active = false;
	for(const char *log : {"qscrivo4.log", "libscrivopp.log"})
		LogFolder::remove(QLatin1String(log));
	Settings::LIBSCRIVOPP_DEBUG.assign(false);
	QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
	QThreadPool::globalInstance()->waitForDone();
	QCoreApplication::processEvents();
	QVERIFY(!QGuiApplication::overrideCursor());
}

std::unique_ptr<SettingsDialog> SettingsDialogTest::open(int page)
{
	auto dialog = std::make_unique<SettingsDialog>(page, &window);
	dialog->show();
	return dialog;
}

void SettingsDialogTest::form()
{
	auto dialog = open(0);
	QCOMPARE(dialog->objectName(), QStringLiteral("SettingsDialog"));
	QCOMPARE(dialog->minimumSize(), QSize(1010, 570));
	QCOMPARE(dialog->maximumSize(), QSize(1010, 570));
	QVERIFY(dialog->windowFlags() & Qt::FramelessWindowHint);
	QCOMPARE(dialog->windowModality(), Qt::WindowModal);
	QCOMPARE(dialog->geometry().center(), window.geometry().center());
	QVERIFY(child<QPushButton>(dialog.get(), "btNavClose")->isDefault());
	for(QPushButton *button : dialog->findChildren<QPushButton*>())
	{
		QVERIFY(!button->autoDefault());
		QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
	}
	QStringList menu;
	for(QAbstractButton *button : child<QButtonGroup>(dialog.get(), "pageGroup")->buttons())
		menu.append(button->text());
	QCOMPARE(menu, QStringList({"General", "Signing services", "Validation services", "Encryption settings",
		"Proxy", "Diagnostics", "Info"}));
	QCOMPARE(child<QRadioButton>(dialog.get(), "btnMenuGeneral")->accessibleName(), QStringLiteral("General"));
	QCOMPARE(child<QLabel>(dialog.get(), "txtNavVersion")->text(), QStringLiteral("Scrivo4 version 4.11.0.0, released 28.07.2026"));
	QCOMPARE(child<QRadioButton>(dialog.get(), "rdGeneralCorvanian")->property("lang").toString(), QStringLiteral("xq"));
	QCOMPARE(child<QRadioButton>(dialog.get(), "rdGeneralEnglish")->text(), QStringLiteral("English"));
	// The images the style sheet names are there.
	for(const char *image : {"icon_checkbox", "icon_radio"})
		for(const char *variant : {"", "_active", "_disabled", "_check", "_check_active", "_check_disabled"})
			QVERIFY2(QSvgRenderer(QStringLiteral(":/images/%1%2.svg").arg(QLatin1String(image), QLatin1String(variant))).isValid(), image);
	QVERIFY(QSvgRenderer(QStringLiteral(":/images/icon_help.svg")).isValid());
	QVERIFY(!child<QToolButton>(dialog.get(), "helpTimeStamp")->icon().isNull());
}

void SettingsDialogTest::pages_data()
{
	QTest::addColumn<int>("page");
	QTest::addColumn<bool>("libraryLog");
	QTest::addColumn<QString>("widget");
	QTest::addColumn<QStringList>("buttons"); // visible besides txtNavVersion and btNavClose
	QTest::newRow("general") << 0 << false << "pageGeneral" << QStringList{"btnFirstRun", "btnRefreshConfig"};
	QTest::newRow("signing services") << 1 << false << "pageServicesScrollArea" << QStringList{"btnNavUseByDefault"};
	QTest::newRow("validation services") << 2 << false << "pageValidation" << QStringList{"btnNavUseByDefault"};
	QTest::newRow("encryption") << 3 << false << "pageEncryptionScrollArea" << QStringList{};
	QTest::newRow("proxy") << 4 << false << "pageProxy" << QStringList{"btnCheckConnection"};
	QTest::newRow("diagnostics, no log") << 5 << false << "pageDiagnostics" << QStringList{"btnNavSaveReport"};
	QTest::newRow("diagnostics with log") << 5 << true << "pageDiagnostics" << QStringList{"btnNavSaveReport", "btnNavSaveLibscrivopp"};
	QTest::newRow("info, with log") << 6 << true << "pageInfo" << QStringList{};
}

void SettingsDialogTest::pages()
{
	QFETCH(int, page);
	QFETCH(bool, libraryLog);
	QFETCH(QString, widget);
	QFETCH(QStringList, buttons);
	if(libraryLog)
		QVERIFY(writeLog(QStringLiteral("libscrivopp.log"), "log"));
	auto check = [&](SettingsDialog *dialog) {
		auto *stack = child<QStackedWidget>(dialog, "stackedWidget");
		QCOMPARE(stack->currentWidget()->objectName(), widget);
		QCOMPARE(child<QButtonGroup>(dialog, "pageGroup")->checkedId(), page);
		QStringList visible;
		for(QPushButton *b : child<QWidget>(dialog, "navigationArea")->findChildren<QPushButton*>())
			if(b->isVisible() && b->objectName() != QLatin1String("btNavClose"))
				visible.append(b->objectName());
		QCOMPARE(visible, buttons);
		QVERIFY(child<QLabel>(dialog, "txtNavVersion")->isVisible());
		QVERIFY(child<QPushButton>(dialog, "btNavClose")->isVisible());
	};
	// Opened on the page, and reached through the menu from another page.
	auto dialog = open(page);
	check(dialog.get());
	dialog = open(page == 0 ? 6 : 0);
	auto *menu = child<QButtonGroup>(dialog.get(), "pageGroup")->button(page);
	QTest::mouseClick(menu, Qt::LeftButton);
	check(dialog.get());
}

void SettingsDialogTest::mainWindowOpensIt()
{
	MainWindow main;
	main.show();
	QVERIFY(QTest::qWaitForWindowExposed(&main));
	for(const auto &[button, page] : {std::pair{"settings", 0}, std::pair{"version", 5}})
	{
		int shown = -1;
		DialogDriver driver;
		driver.then<SettingsDialog>([&shown](SettingsDialog *d) {
			shown = d->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"))->currentIndex();
			d->reject();
		});
		driver.start();
		QTest::mouseClick(child<QAbstractButton>(&main, button), Qt::LeftButton);
		QTRY_VERIFY(driver.done());
		QCOMPARE(shown, page);
	}
}

void SettingsDialogTest::generalOptions()
{
	Settings::ROLE_ADDRESS_INFO.assign(true);
	auto dialog = open(0);
	auto *print = child<QCheckBox>(dialog.get(), "chkShowPrintSummary");
	auto *role = child<QCheckBox>(dialog.get(), "chkRoleAddressInfo");
	auto *lta = child<QCheckBox>(dialog.get(), "chkDefaultLTA");
	QVERIFY(!print->isChecked());
	QVERIFY(role->isChecked());
	QVERIFY(!lta->isChecked());
	// An administrator's lock does not hold these.
	system().setValue(QStringLiteral("DefaultLTA_LOCK"), true);
	QVERIFY(lta->isEnabled());
	QSignalSpy printing(dialog.get(), &SettingsDialog::togglePrinting);
	print->click();
	role->click();
	lta->click();
	QCOMPARE(printing.size(), 1);
	QCOMPARE(printing.first().first().toBool(), true);
	QCOMPARE(user().value(QStringLiteral("ShowPrintSummary")).toBool(), true);
	QVERIFY(!user().contains(QStringLiteral("RoleAddressInfo")));
	QCOMPARE(user().value(QStringLiteral("DefaultLTA")).toBool(), true);
}

void SettingsDialogTest::infoPage()
{
	auto dialog = open(6);
	auto *logo = child<QSvgWidget>(dialog.get(), "structureFunds");
	QVERIFY(logo->renderer()->isValid());
	QCOMPARE(logo->size(), QSize(111, 61));
	QVERIFY(!logo->accessibleName().isEmpty());
	auto *contact = child<QLabel>(dialog.get(), "contact");
	QVERIFY(contact->openExternalLinks());
	QVERIFY(contact->text().contains(QLatin1String("<a href=\"https://")));
	QVERIFY(contact->text().contains(QLatin1String("Additional licenses and components")));
	const QString info = child<QTextBrowser>(dialog.get(), "txtInfo")->toHtml();
	QVERIFY(info.contains(QLatin1String("Roboto")));
	QVERIFY(info.contains(QLatin1String("https://www.apache.org/licenses/LICENSE-2.0")));
}

void SettingsDialogTest::language()
{
	qobject_cast<Application*>(qApp)->applyLanguage(QStringLiteral("xq"));
	Settings::TSA_CERT.assign(base64(cert(certs, QStringLiteral("service"))));
	auto dialog = open(0);
	auto *xq = child<QRadioButton>(dialog.get(), "rdGeneralCorvanian");
	auto *en = child<QRadioButton>(dialog.get(), "rdGeneralEnglish");
	QVERIFY(xq->isChecked());
	QVERIFY(!en->isChecked());
	QTRY_VERIFY(child<QPushButton>(dialog.get(), "btnNavSaveReport")->isEnabled());
	QCOMPARE(child<QPushButton>(dialog.get(), "btNavClose")->text(), QStringLiteral("Close"));

	translator.active = true;
	QTest::mouseClick(en, Qt::LeftButton);
	// At once: the form, the version line and the manual key server entry.
	QCOMPARE(Settings::LANGUAGE.value(), QStringLiteral("en"));
	QVERIFY(en->isChecked());
	QCOMPARE(child<QRadioButton>(dialog.get(), "btnMenuGeneral")->text(), QStringLiteral("[SettingsDialog] General"));
	QCOMPARE(child<QPushButton>(dialog.get(), "btNavClose")->text(), QStringLiteral("[SettingsDialog] Close"));
	QCOMPARE(child<QRadioButton>(dialog.get(), "rdProxyManual")->text(), QStringLiteral("[SettingsDialog] Manual proxy configuration"));
	QCOMPARE(child<QLabel>(dialog.get(), "txtNavVersion")->text(),
		QStringLiteral("[SettingsDialog] Scrivo4 version 4.11.0.0, released 28.07.2026"));
	auto *servers = child<ComboBox>(dialog.get(), "cmbArca2Name");
	QCOMPARE(servers->itemText(servers->count() - 1),
		QStringLiteral("[SettingsDialog] Use a manually specified key transfer server for encryption"));
	QCOMPARE(xq->text(), QStringLiteral("Korvensk"));
	// The certificate labels and the report follow.
	QTRY_VERIFY(child<CertLabel>(dialog.get(), "txtTSACert")->text().startsWith(QLatin1String("[SettingsDialog] Issued to: ")));
	QTRY_VERIFY(child<QTextEdit>(dialog.get(), "txtDiagnostics")->toPlainText().startsWith(QLatin1String("[Diagnostics] Locale:")));
	QTRY_VERIFY(child<QPushButton>(dialog.get(), "btnNavSaveReport")->isEnabled());
	translator.active = false;
	QTest::mouseClick(xq, Qt::LeftButton);
	QCOMPARE(Settings::LANGUAGE.value(), QStringLiteral("xq"));
	QCOMPARE(child<QPushButton>(dialog.get(), "btNavClose")->text(), QStringLiteral("Close"));
	dialog.reset();
	qobject_cast<Application*>(qApp)->applyLanguage(QStringLiteral("en"));
}

void SettingsDialogTest::firstRun()
{
	auto dialog = open(0);
	QTest::mouseClick(child<QPushButton>(dialog.get(), "btnFirstRun"), Qt::LeftButton);
	auto *intro = dialog->findChild<FirstRun*>();
	QVERIFY(intro);
	QVERIFY(intro->isVisible());
	QPointer<FirstRun> guard(intro);
	translator.active = true;
	// The introduction's language choice reaches the settings dialog.
	child<QComboBox>(intro, "lang")->setCurrentIndex(0);
	QCOMPARE(Settings::LANGUAGE.value(), QStringLiteral("xq"));
	QVERIFY(child<QRadioButton>(dialog.get(), "rdGeneralCorvanian")->isChecked());
	QCOMPARE(child<QPushButton>(dialog.get(), "btnFirstRun")->text(), QStringLiteral("[SettingsDialog] First run"));
	translator.active = false;
	child<QComboBox>(intro, "lang")->setCurrentIndex(1);
	QVERIFY(child<QRadioButton>(dialog.get(), "rdGeneralEnglish")->isChecked());
	intro->close();
	QTRY_VERIFY(guard.isNull());
	qobject_cast<Application*>(qApp)->applyLanguage(QStringLiteral("en"));
}

void SettingsDialogTest::oneTimeLogging()
{
	WarningCapture warnings;
	auto dialog = open(5);
	auto *option = child<QCheckBox>(dialog.get(), "chkLibscrivoppDebug");
	QVERIFY(!option->isChecked());
	option->click();
	QTRY_COMPARE(warnings.seen.size(), 1);
	const WarningCapture::Seen &question = warnings.seen.constFirst();
	QCOMPARE(question.title, QStringLiteral("Restart Scrivo4 Client to activate logging"));
	QVERIFY(question.text.startsWith(QLatin1String("Read more <a href=\"https://")));
	QVERIFY(question.text.endsWith(QLatin1String("\">here</a>. Restart now?")));
	QVERIFY(question.buttons.contains(QStringLiteral("No")));
	QVERIFY(question.buttons.contains(QStringLiteral("Yes")));
	QCOMPARE(question.parent.data(), dialog.get());
	QVERIFY(!question.modal);
	// The log is created empty in the per-user log folder, never under the shared temporary one.
	QVERIFY(LogFolder::exists(QStringLiteral("qscrivo4.log")));
	QCOMPARE(QFileInfo(LogFolder::filePath(QStringLiteral("qscrivo4.log"))).size(), 0);
	QVERIFY(!QFile::exists(QDir::tempPath() + QStringLiteral("/qscrivo4.log")));
	// "No": the option and the file stay; nothing restarts.
	QTRY_VERIFY(!dialog->findChild<WarningDialog*>());
	QVERIFY(Settings::LIBSCRIVOPP_DEBUG.value());
	QVERIFY(LogFolder::exists(QStringLiteral("qscrivo4.log")));
	QVERIFY(!qApp->property("restart").toBool());
	// The library's log is on at once.
	QVERIFY(LogFolder::exists(QStringLiteral("libscrivopp.log")));
	QCOMPARE(QString::fromStdString(scrivo::Conf::instance()->logFile()), LogFolder::filePath(QStringLiteral("libscrivopp.log")));

	// Off removes the application log without a question.
	option->click();
	QVERIFY(!Settings::LIBSCRIVOPP_DEBUG.value());
	QVERIFY(!LogFolder::exists(QStringLiteral("qscrivo4.log")));
	QCoreApplication::processEvents();
	QCOMPARE(warnings.seen.size(), 1);
}

void SettingsDialogTest::saveLog()
{
	QVERIFY(writeLog(QStringLiteral("libscrivopp.log"), "library log\n"));
	QVERIFY(writeLog(QStringLiteral("qscrivo4.log"), "application log\n"));
	Settings::LIBSCRIVOPP_DEBUG.assign(true);
	auto dialog = open(5);
	auto *button = child<QPushButton>(dialog.get(), "btnNavSaveLibscrivopp");
	QVERIFY(button->isVisible());

	// Both dialogs cancelled: both logs stay, and so does the button; logging is off all the same.
	QString first, second;
	QStringList filters;
	{
		DialogDriver driver;
		choose(driver, {}, &first, &filters);
		choose(driver, {}, &second);
		driver.start();
		button->click();
		QVERIFY(driver.done());
	}
	QCOMPARE(first, documents() + QStringLiteral("/qscrivo4_4.11.0.0_libscrivopp.txt"));
	QCOMPARE(second, documents() + QStringLiteral("/qscrivo4_4.11.0.0_qscrivo4.txt"));
	QCOMPARE(filters, QStringList{QStringLiteral("Text files (*.txt)")});
	QVERIFY(!Settings::LIBSCRIVOPP_DEBUG.value());
	QCOMPARE(readLog(QStringLiteral("libscrivopp.log")), QByteArray("library log\n"));
	QCOMPARE(readLog(QStringLiteral("qscrivo4.log")), QByteArray("application log\n"));
	QVERIFY(button->isVisible());

	// Saved: each log is written where chosen and then removed; the button goes.
	const QString library = dir.filePath(QStringLiteral("library.txt"));
	const QString application = dir.filePath(QStringLiteral("application.txt"));
	{
		DialogDriver driver;
		choose(driver, library);
		choose(driver, application);
		driver.start();
		button->click();
		QVERIFY(driver.done());
	}
	QCOMPARE(ConfigFixture::readFile(library), QByteArray("library log\n"));
	QCOMPARE(ConfigFixture::readFile(application), QByteArray("application log\n"));
	QVERIFY(!LogFolder::exists(QStringLiteral("libscrivopp.log")));
	QVERIFY(!LogFolder::exists(QStringLiteral("qscrivo4.log")));
	QVERIFY(!button->isVisible());
}

void SettingsDialogTest::saveReport()
{
	auto dialog = open(5);
	auto *save = child<QPushButton>(dialog.get(), "btnNavSaveReport");
	QTRY_VERIFY(save->isEnabled());
	const QString report = child<QTextEdit>(dialog.get(), "txtDiagnostics")->toPlainText();
	QVERIFY(report.startsWith(QLatin1String("Locale:")));
	QVERIFY(report.contains(QLatin1String("Application version: 4.11.0.0 (64 bit)")));
	// An existing file is replaced whole.
	const QString path = dir.filePath(QStringLiteral("report.txt"));
	QVERIFY(ConfigFixture::writeFile(path, QByteArray(100000, 'x')));
	QString proposed;
	DialogDriver driver;
	choose(driver, path, &proposed);
	driver.start();
	save->click();
	QVERIFY(driver.done());
	QCOMPARE(proposed, documents() + QStringLiteral("/qscrivo4_4.11.0.0_diagnostics.txt"));
	QCOMPARE(ConfigFixture::readFile(path), report.toUtf8());
	QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("report.txt*")}, QDir::Files | QDir::Hidden), QStringList{"report.txt"});
}

void SettingsDialogTest::refreshConfiguration()
{
	WarningCapture warnings;
	QList<bool> dimmed;
	warnings.onShow = [&dimmed](WarningDialog *w) {
		dimmed.append(!w->parentWidget()->findChildren<Overlay*>(Qt::FindDirectChildrenOnly).isEmpty());
	};
	auto dialog = open(0);
	// Nothing new on the server: success all the same, over the dimmed settings dialog.
	QTest::mouseClick(child<QPushButton>(dialog.get(), "btnRefreshConfig"), Qt::LeftButton);
	QTRY_COMPARE(warnings.seen.size(), 1);
	QCOMPARE(warnings.seen.at(0).title, QStringLiteral("Scrivo4 Client configuration update was successful."));
	QCOMPARE(warnings.seen.at(0).parent.data(), dialog.get());
	QVERIFY(server.requests.constLast().path.endsWith("/config.ecc"));

	server.setResponse("/config.ecc", "gone", 404);
	QTest::mouseClick(child<QPushButton>(dialog.get(), "btnRefreshConfig"), Qt::LeftButton);
	QTRY_COMPARE(warnings.seen.size(), 2);
	QCOMPARE(warnings.seen.at(1).title, QStringLiteral("Checking updates has failed."));
	QCOMPARE(warnings.seen.at(1).text, QStringLiteral("Please try again."));
	QVERIFY(!warnings.seen.at(1).details.isEmpty());
	QCOMPARE(dimmed, (QList<bool>{true, false}));
	server.setResponse("/config.ecc", ConfigFixture::readFile(dir.filePath(QStringLiteral("config/builtin.ecc"))));

	// An update cycle the dialog did not start is reported too, but not after the dialog is gone.
	Q_EMIT Application::configuration()->finished(true, QString());
	QTRY_COMPARE(warnings.seen.size(), 3);
	QCOMPARE(warnings.seen.at(2).title, QStringLiteral("Scrivo4 Client configuration update was successful."));
	dialog.reset();
	Q_EMIT Application::configuration()->finished(false, QStringLiteral("late"));
	QCoreApplication::processEvents();
	QCOMPARE(warnings.seen.size(), 3);
}

void SettingsDialogTest::computedDefaults()
{
	user().setValue(QStringLiteral("TSA-URL"), QStringLiteral("https://tsa.own.example/"));
	user().setValue(QStringLiteral("KALVO-URL"), QStringLiteral("https://kalvo.own.example/"));
	auto dialog = open(1);
	QVERIFY(child<QRadioButton>(dialog.get(), "rdTimeStampCustom")->isChecked());
	auto *tsa = child<QLineEdit>(dialog.get(), "txtTimeStamp");
	QVERIFY(tsa->isVisible());
	QCOMPARE(tsa->text(), QStringLiteral("https://tsa.own.example/"));
	QCOMPARE(tsa->placeholderText(), QStringLiteral("https://tsa.central.example/tsa"));
	QVERIFY(child<QWidget>(dialog.get(), "wgtTSACert")->isVisible());
	QVERIFY(child<QRadioButton>(dialog.get(), "rdMIDUUIDDefault")->isChecked());
	QVERIFY(!child<QLineEdit>(dialog.get(), "txtMIDUUID")->isVisibleTo(dialog.get()));
	QVERIFY(child<QRadioButton>(dialog.get(), "rdKalvoCustom")->isChecked());
	QCOMPARE(child<QLineEdit>(dialog.get(), "txtKalvo")->placeholderText(), QStringLiteral("https://kalvo.central.example/"));
	// Opening the dialog stores nothing.
	QVERIFY(!user().contains(QStringLiteral("TSA-URL-CUSTOM")));
	QVERIFY(!user().contains(QStringLiteral("KALVO-URL-CUSTOM")));
	// Back to the default: hidden, stored as false (the computed default is true now).
	child<QRadioButton>(dialog.get(), "rdTimeStampDefault")->click();
	QVERIFY(!tsa->isVisibleTo(dialog.get()));
	QCOMPARE(user().value(QStringLiteral("TSA-URL-CUSTOM")).toBool(), false);
	QCOMPARE(user().value(QStringLiteral("TSA-URL")).toString(), QStringLiteral("https://tsa.own.example/"));
}

void SettingsDialogTest::locks_data()
{
	QTest::addColumn<QString>("custom");      // the option of the radio buttons
	QTest::addColumn<QString>("value");       // the text option
	QTest::addColumn<QString>("certificate"); // the certificate option, if any
	QTest::addColumn<QString>("page");
	QTest::addColumn<QString>("radio");       // prefix of the radio buttons
	QTest::addColumn<QString>("field");
	QTest::addColumn<QString>("row");
	QTest::addColumn<QString>("label");
	QTest::newRow("time-stamping") << "TSA-URL-CUSTOM" << "TSA-URL" << "TSA-CERT" << "1"
		<< "rdTimeStamp" << "txtTimeStamp" << "wgtTSACert" << "txtTSACert";
	QTest::newRow("relying party") << "MIDUUID-CUSTOM" << "MIDUUID" << "" << "1"
		<< "rdMIDUUID" << "txtMIDUUID" << "" << "";
	QTest::newRow("validation") << "KALVO-URL-CUSTOM" << "KALVO-URL" << "KALVO-CERT" << "2"
		<< "rdKalvo" << "txtKalvo" << "wgtKalvoCert" << "txtKalvoCert";
}

void SettingsDialogTest::locks()
{
	QFETCH(QString, custom);
	QFETCH(QString, value);
	QFETCH(QString, certificate);
	QFETCH(QString, page);
	QFETCH(QString, radio);
	QFETCH(QString, field);
	QFETCH(QString, row);
	QFETCH(QString, label);
	const QByteArray locked = base64(cert(certs, QStringLiteral("service")));
	const QByteArray own = base64(cert(certs, QStringLiteral("expired")));
	auto widget = [](SettingsDialog *d, const QString &name) { return child<QWidget>(d, name.toLatin1().constData()); };

	// The user's own choice, and the administrator's locked one over it.
	user().setValue(custom, false);
	user().setValue(value, QStringLiteral("mine"));
	system().setValue(custom, true);
	system().setValue(custom + QStringLiteral("_LOCK"), true);
	system().setValue(value, QStringLiteral("locked"));
	system().setValue(value + QStringLiteral("_LOCK"), true);
	if(!certificate.isEmpty())
	{
		user().setValue(certificate, own);
		system().setValue(certificate, locked);
		system().setValue(certificate + QStringLiteral("_LOCK"), true);
	}
	{
		auto dialog = open(page.toInt());
		auto *def = qobject_cast<QRadioButton*>(widget(dialog.get(), radio + QStringLiteral("Default")));
		auto *man = qobject_cast<QRadioButton*>(widget(dialog.get(), radio + QStringLiteral("Custom")));
		QVERIFY(!def->isEnabled());
		QVERIFY(!man->isEnabled());
		QVERIFY(man->isChecked());
		auto *edit = qobject_cast<QLineEdit*>(widget(dialog.get(), field));
		QVERIFY(edit->isReadOnly());
		QVERIFY(edit->isVisible());
		QCOMPARE(edit->text(), QStringLiteral("locked"));
		if(!certificate.isEmpty())
		{
			QVERIFY(!widget(dialog.get(), row)->isEnabled());
			QVERIFY(widget(dialog.get(), label)->isVisible());
			QVERIFY(qobject_cast<QLabel*>(widget(dialog.get(), label))->text().contains(QLatin1String("Time &lt;Stamp&gt; &amp; Co")));
		}
		// "Use default settings" leaves a locked choice alone.
		QTest::mouseClick(child<QPushButton>(dialog.get(), "btnNavUseByDefault"), Qt::LeftButton);
		QVERIFY(man->isChecked());
		QCOMPARE(user().value(custom).toBool(), false);
	}

	// Only the text locked: the choice stays the user's.
	system().remove(custom + QStringLiteral("_LOCK"));
	if(!certificate.isEmpty())
		system().remove(certificate + QStringLiteral("_LOCK"));
	{
		auto dialog = open(page.toInt());
		auto *def = qobject_cast<QRadioButton*>(widget(dialog.get(), radio + QStringLiteral("Default")));
		QVERIFY(def->isEnabled());
		QVERIFY(def->isChecked());
		auto *edit = qobject_cast<QLineEdit*>(widget(dialog.get(), field));
		QVERIFY(edit->isReadOnly());
		QCOMPARE(edit->text(), QStringLiteral("locked"));
		if(!certificate.isEmpty())
			QVERIFY(widget(dialog.get(), row)->isEnabled());
	}
}

void SettingsDialogTest::clearingUrlDropsCertificate_data()
{
	QTest::addColumn<QString>("page");
	QTest::addColumn<QString>("url");
	QTest::addColumn<QString>("certificate");
	QTest::addColumn<QString>("field");
	QTest::addColumn<QString>("radio");
	QTest::addColumn<QString>("button");
	QTest::addColumn<QString>("label");
	QTest::newRow("time-stamping") << "1" << "TSA-URL" << "TSA-CERT" << "txtTimeStamp" << "rdTimeStampCustom"
		<< "btShowTSACert" << "txtTSACert";
	QTest::newRow("validation") << "2" << "KALVO-URL" << "KALVO-CERT" << "txtKalvo" << "rdKalvoCustom"
		<< "btShowKalvoCert" << "txtKalvoCert";
}

void SettingsDialogTest::clearingUrlDropsCertificate()
{
	QFETCH(QString, page);
	QFETCH(QString, url);
	QFETCH(QString, certificate);
	QFETCH(QString, field);
	QFETCH(QString, radio);
	QFETCH(QString, button);
	QFETCH(QString, label);
	user().setValue(url, QStringLiteral("https://own.example/"));
	user().setValue(certificate, base64(cert(certs, QStringLiteral("service"))));
	auto dialog = open(page.toInt());
	auto *show = child<QPushButton>(dialog.get(), button.toLatin1().constData());
	auto *summary = child<CertLabel>(dialog.get(), label.toLatin1().constData());
	QVERIFY(show->isVisible());
	QVERIFY(summary->isVisible());
	child<QLineEdit>(dialog.get(), field.toLatin1().constData())->setText(QStringLiteral("https://other.example/"));
	QCOMPARE(user().value(url).toString(), QStringLiteral("https://other.example/"));
	QVERIFY(user().contains(certificate));
	child<QLineEdit>(dialog.get(), field.toLatin1().constData())->clear();
	QVERIFY(!user().contains(url));
	QVERIFY(!user().contains(certificate));
	QVERIFY(!show->isVisible());
	QVERIFY(!summary->isVisible());
	QVERIFY(child<QRadioButton>(dialog.get(), radio.toLatin1().constData())->isChecked());
}

void SettingsDialogTest::relyingParty()
{
	user().setValue(QStringLiteral("MIDUUID"), QStringLiteral("11111111-2222-3333-4444-555555555555"));
	user().setValue(QStringLiteral("SIDUUID"), QStringLiteral("11111111-2222-3333-4444-555555555555"));
	auto dialog = open(1);
	auto *uuid = child<QLineEdit>(dialog.get(), "txtMIDUUID");
	QVERIFY(child<QRadioButton>(dialog.get(), "rdMIDUUIDCustom")->isChecked());
	QCOMPARE(uuid->echoMode(), QLineEdit::Password);
	QCOMPARE(uuid->placeholderText(), QStringLiteral("00000000-0000-0000-0000-000000000000"));
	// Not checked for being a UUID; both services get it.
	retype(uuid, QStringLiteral("not a uuid"));
	QCOMPARE(user().value(QStringLiteral("MIDUUID")).toString(), QStringLiteral("not a uuid"));
	QCOMPARE(user().value(QStringLiteral("SIDUUID")).toString(), QStringLiteral("not a uuid"));
	child<QRadioButton>(dialog.get(), "rdMIDUUIDDefault")->click();
	QVERIFY(!uuid->isVisibleTo(dialog.get()));
	QCOMPARE(user().value(QStringLiteral("MIDUUID-CUSTOM")).toBool(), false);
	QCOMPARE(user().value(QStringLiteral("SIDUUID-CUSTOM")).toBool(), false);
	QVERIFY(user().contains(QStringLiteral("MIDUUID")));
	child<QRadioButton>(dialog.get(), "rdMIDUUIDCustom")->click();
	// True is the computed default while the UUIDs are stored.
	QVERIFY(!user().contains(QStringLiteral("MIDUUID-CUSTOM")));
	QVERIFY(!user().contains(QStringLiteral("SIDUUID-CUSTOM")));
	QVERIFY(uuid->isVisible());
}

void SettingsDialogTest::addCertificate_data()
{
	QTest::addColumn<QString>("file");
	QTest::addColumn<QString>("stored"); // the certificate stored afterwards ("" none)
	QTest::addColumn<bool>("expired");
	QTest::newRow("PEM") << "service.pem" << "service" << false;
	QTest::newRow("DER") << "service.der" << "service" << false;
	QTest::newRow("not yet valid") << "future.pem" << "future" << true;
	QTest::newRow("expired") << "expired.der" << "expired" << true;
	QTest::newRow("no certificate") << "ca.key" << "" << false;
	QTest::newRow("cancelled") << "" << "" << false;
}

void SettingsDialogTest::addCertificate()
{
	QFETCH(QString, file);
	QFETCH(QString, stored);
	QFETCH(bool, expired);
	user().setValue(QStringLiteral("TSA-URL"), QStringLiteral("https://own.example/"));
	auto dialog = open(1);
	auto *summary = child<CertLabel>(dialog.get(), "txtTSACert");
	QVERIFY(!summary->isVisible());
	QString caption;
	QStringList filters;
	DialogDriver driver;
	driver.then<QFileDialog>([&](QFileDialog *d) {
		caption = d->windowTitle();
		filters = d->nameFilters();
		if(file.isEmpty())
			d->reject();
		else
		{
			chooseFile(d, certs + QLatin1Char('/') + file);
			static_cast<QDialog*>(d)->accept();
		}
	});
	driver.start();
	child<QPushButton>(dialog.get(), "btInstallTSACert")->click();
	QVERIFY(driver.done());
	QCOMPARE(caption, QStringLiteral("Select Time-Stamping server certificate"));
	QCOMPARE(filters, QStringList{QStringLiteral("Time-Stamping service SSL certificate (*.crt *.cer *.pem)")});
	if(stored.isEmpty())
	{
		QVERIFY(!user().contains(QStringLiteral("TSA-CERT")));
		QVERIFY(!summary->isVisible());
		return;
	}
	const QSslCertificate c = cert(certs, stored);
	QCOMPARE(user().value(QStringLiteral("TSA-CERT")).toByteArray(), base64(c));
	QVERIFY(summary->isVisible());
	QVERIFY(child<QPushButton>(dialog.get(), "btShowTSACert")->isVisible());
	QCOMPARE(summary->property("cert").value<QSslCertificate>(), c);
	QCOMPARE(summary->text(), QStringLiteral("Issued to: %1<br />Valid to: %2 %3")
		.arg(c.subjectInfo(QSslCertificate::CommonName).value(0).toHtmlEscaped(),
			c.expiryDate().toLocalTime().toString(QStringLiteral("dd.MM.yyyy")),
			expired ? QStringLiteral("<font color='red'>(expired)</font>") : QString()));
}

void SettingsDialogTest::showCertificate()
{
	user().setValue(QStringLiteral("KALVO-URL"), QStringLiteral("https://own.example/"));
	user().setValue(QStringLiteral("KALVO-CERT"), base64(cert(certs, QStringLiteral("service"))));
	auto dialog = open(2);
	QWidget *parent = nullptr;
	QString shown;
	DialogDriver driver;
	driver.then<CertificateDetails>([&](CertificateDetails *d) {
		parent = d->parentWidget();
		for(QTextEdit *text : d->findChildren<QTextEdit*>())
			shown += text->toPlainText();
		d->reject();
	});
	driver.start();
	child<QPushButton>(dialog.get(), "btShowKalvoCert")->click();
	QVERIFY(driver.done());
	QCOMPARE(parent, dialog.get());
	QVERIFY(shown.contains(QLatin1String("Time <Stamp> & Co")));
}

void SettingsDialogTest::useDefaultSettings()
{
	const QByteArray pinned = base64(cert(certs, QStringLiteral("service")));
	for(const char *key : {"TSA-URL-CUSTOM", "MIDUUID-CUSTOM", "SIDUUID-CUSTOM", "KALVO-URL-CUSTOM", "ARCA2-DEFAULT"})
		user().setValue(QLatin1String(key), true);
	user().setValue(QStringLiteral("TSA-URL"), QStringLiteral("https://own.example/"));
	user().setValue(QStringLiteral("TSA-CERT"), pinned);
	user().setValue(QStringLiteral("MIDUUID"), QStringLiteral("uuid"));
	auto dialog = open(2);
	QVERIFY(child<QRadioButton>(dialog.get(), "rdArca2")->isChecked());
	QTest::mouseClick(child<QPushButton>(dialog.get(), "btnNavUseByDefault"), Qt::LeftButton);
	QVERIFY(child<QRadioButton>(dialog.get(), "rdTimeStampDefault")->isChecked());
	QVERIFY(child<QRadioButton>(dialog.get(), "rdMIDUUIDDefault")->isChecked());
	QVERIFY(child<QRadioButton>(dialog.get(), "rdKalvoDefault")->isChecked());
	// The central configuration has no ARCA2-DEFAULT: version 1, stored by removing the key.
	QVERIFY(child<QRadioButton>(dialog.get(), "rdArca1")->isChecked());
	QVERIFY(!user().contains(QStringLiteral("ARCA2-DEFAULT")));
	QCOMPARE(user().value(QStringLiteral("TSA-URL-CUSTOM")).toBool(), false);
	QCOMPARE(user().value(QStringLiteral("MIDUUID-CUSTOM")).toBool(), false);
	QCOMPARE(user().value(QStringLiteral("SIDUUID-CUSTOM")).toBool(), false);
	QVERIFY(!user().contains(QStringLiteral("KALVO-URL-CUSTOM")));
	QCOMPARE(user().value(QStringLiteral("TSA-URL")).toString(), QStringLiteral("https://own.example/"));
	QCOMPARE(user().value(QStringLiteral("TSA-CERT")).toByteArray(), pinned);
	QCOMPARE(user().value(QStringLiteral("MIDUUID")).toString(), QStringLiteral("uuid"));
}

void SettingsDialogTest::helpLinks()
{
	auto dialog = open(1);
	for(const char *help : {"helpTimeStamp", "helpMID"})
		QTest::mouseClick(child<QToolButton>(dialog.get(), help), Qt::LeftButton);
	dialog->showPage(2);
	QTest::mouseClick(child<QToolButton>(dialog.get(), "helpKalvo"), Qt::LeftButton);
	QCOMPARE(links->urls.size(), 3);
	QCOMPARE(links->urls.at(0), links->urls.at(1));
	QVERIFY(links->urls.at(2) != links->urls.at(0));
	for(const QUrl &url : links->urls)
		QVERIFY(url.isValid());
}

void SettingsDialogTest::keyServerList()
{
	QVERIFY(!user().contains(QStringLiteral("ARCA2-UUID")));
	user().setValue(QStringLiteral("ARCA2-DEFAULT"), true);
	auto dialog = open(3);
	// A first opening gives the manual server an identifier of its own.
	const QString uuid = user().value(QStringLiteral("ARCA2-UUID")).toString();
	QVERIFY(!QUuid::fromString(uuid).isNull());
	QCOMPARE(uuid, uuid.toLower());
	QVERIFY(!uuid.startsWith(QLatin1Char('{')));
	auto *servers = child<ComboBox>(dialog.get(), "cmbArca2Name");
	QStringList names, ids;
	for(int i = 0; i < servers->count(); ++i)
	{
		names.append(servers->itemText(i));
		ids.append(servers->itemData(i).toString());
	}
	// In the order of the central document, then the manual entry.
	QCOMPARE(names, QStringList({"Zeta server", "Alpha server", "Middle server",
		"Use a manually specified key transfer server for encryption"}));
	QCOMPARE(ids, QStringList({"zeta-id", "alpha-id", "mid-id", uuid}));
	// The default server of the central configuration is chosen; its addresses are read-only.
	QCOMPARE(servers->currentIndex(), 0);
	QCOMPARE(child<QLineEdit>(dialog.get(), "txtArca2UUID")->text(), QStringLiteral("zeta-id"));
	QCOMPARE(child<QLineEdit>(dialog.get(), "txtArca2Fetch")->text(), QStringLiteral("https://zeta.example:8444"));
	QCOMPARE(child<QLineEdit>(dialog.get(), "txtArca2Post")->text(), QStringLiteral("https://zeta.example:8443"));
	for(const char *field : {"txtArca2UUID", "txtArca2Fetch", "txtArca2Post"})
	{
		QVERIFY(!child<QLineEdit>(dialog.get(), field)->isEnabled());
		QVERIFY(!child<QLineEdit>(dialog.get(), field)->isClearButtonEnabled());
	}
	QVERIFY(!child<QWidget>(dialog.get(), "wgtArca2Cert")->isVisible());
	// A second opening keeps the identifier.
	dialog = open(3);
	QCOMPARE(user().value(QStringLiteral("ARCA2-UUID")).toString(), uuid);
}

void SettingsDialogTest::keyServerOrder_data()
{
	QTest::addColumn<QByteArray>("members");
	QTest::addColumn<QStringList>("ids");
	QTest::newRow("braces and quotes in texts") << QByteArray("\"X\": \"} {\\\" [\", \"ARCA2-CONF\": {"
		"\"b\": {\"NAME\": \"B } {\", \"EXTRA\": [1, {\"x\": \"]\"}]}, \"a\\\"q\": {\"NAME\": \"Q\"}, \"\\u00e4\": {\"NAME\": \"U\"}}")
		<< QStringList{"b", "a\"q", QStringLiteral("\u00e4")};
	QTest::newRow("repeated member: the last one") << QByteArray("\"ARCA2-CONF\": {\"old\": {}}, \"ARCA2-CONF\": {\"z\": {}, \"y\": {}}")
		<< QStringList{"z", "y"};
	QTest::newRow("repeated server") << QByteArray("\"ARCA2-CONF\": {\"z\": {}, \"y\": {}, \"z\": {\"NAME\": \"again\"}}")
		<< QStringList{"y", "z"};
	QTest::newRow("not an object") << QByteArray("\"ARCA2-CONF\": [\"z\", \"y\"]") << QStringList();
	QTest::newRow("absent") << QByteArray("\"ARCA2-CONFIG\": {\"z\": {}}") << QStringList();
}

void SettingsDialogTest::keyServerOrder()
{
	QFETCH(QByteArray, members);
	QFETCH(QStringList, ids);
	installConfig(members);
	QCOMPARE(Application::configuration()->memberNames(QLatin1String("ARCA2-CONF")), ids);
	auto dialog = open(3);
	auto *servers = child<ComboBox>(dialog.get(), "cmbArca2Name");
	QStringList listed;
	for(int i = 0; i + 1 < servers->count(); ++i)
		listed.append(servers->itemData(i).toString());
	QCOMPARE(listed, ids);
	dialog.reset();
	installConfig(centralMembers);
}

void SettingsDialogTest::keyServerSelection()
{
	user().setValue(QStringLiteral("ARCA2-DEFAULT"), true);
	user().setValue(QStringLiteral("ARCA2-GET"), QStringLiteral("https://manual.example:8444"));
	auto dialog = open(3);
	auto *servers = child<ComboBox>(dialog.get(), "cmbArca2Name");
	servers->setCurrentIndex(1);
	QCOMPARE(user().value(QStringLiteral("ARCA2-DEFAULT-KEYSERVER")).toString(), QStringLiteral("alpha-id"));
	// A member without "FETCH" shows the manual fetch address.
	QCOMPARE(child<QLineEdit>(dialog.get(), "txtArca2Fetch")->text(), QStringLiteral("https://manual.example:8444"));
	QCOMPARE(child<QLineEdit>(dialog.get(), "txtArca2Post")->text(), QStringLiteral("https://alpha.example:8443"));
	QVERIFY(!child<QLineEdit>(dialog.get(), "txtArca2Fetch")->isEnabled());
	servers->setCurrentIndex(0);
	// The central default again: stored by removing the key.
	QVERIFY(!user().contains(QStringLiteral("ARCA2-DEFAULT-KEYSERVER")));
}

void SettingsDialogTest::manualKeyServer()
{
	user().setValue(QStringLiteral("ARCA2-DEFAULT"), true);
	const QString uuid = QStringLiteral("2d3f4a5b-6c7d-4e8f-9a0b-1c2d3e4f5a6b");
	user().setValue(QStringLiteral("ARCA2-UUID"), uuid);
	user().setValue(QStringLiteral("ARCA2-DEFAULT-KEYSERVER"), uuid);
	auto dialog = open(3);
	auto *servers = child<ComboBox>(dialog.get(), "cmbArca2Name");
	QCOMPARE(servers->currentIndex(), servers->count() - 1);
	auto *id = child<QLineEdit>(dialog.get(), "txtArca2UUID");
	auto *fetch = child<QLineEdit>(dialog.get(), "txtArca2Fetch");
	auto *post = child<QLineEdit>(dialog.get(), "txtArca2Post");
	QCOMPARE(id->text(), uuid);
	QCOMPARE(fetch->text(), Settings::ARCA2_GET.defaultResult());
	QCOMPARE(post->text(), Settings::ARCA2_POST.defaultResult());
	for(QLineEdit *field : {id, fetch, post})
	{
		QVERIFY(field->isEnabled());
		QVERIFY(field->isClearButtonEnabled());
	}
	QVERIFY(child<QWidget>(dialog.get(), "wgtArca2Cert")->isVisible());
	QVERIFY(!child<QPushButton>(dialog.get(), "btShowArca2Cert")->isVisible());

	retype(fetch, QStringLiteral("https://127.0.0.1:9444"));
	retype(post, QStringLiteral("https://127.0.0.1:9443"));
	QCOMPARE(user().value(QStringLiteral("ARCA2-GET")).toString(), QStringLiteral("https://127.0.0.1:9444"));
	QCOMPARE(user().value(QStringLiteral("ARCA2-POST")).toString(), QStringLiteral("https://127.0.0.1:9443"));
	// The pinned certificate is one for both addresses.
	DialogDriver driver;
	pick(driver, certs + QStringLiteral("/keyserver.pem"));
	driver.start();
	child<QPushButton>(dialog.get(), "btInstallArca2Cert")->click();
	QVERIFY(driver.done());
	const QByteArray pinned = base64(cert(certs, QStringLiteral("keyserver")));
	QCOMPARE(user().value(QStringLiteral("ARCA2-GET-CERT")).toByteArray(), pinned);
	QCOMPARE(user().value(QStringLiteral("ARCA2-POST-CERT")).toByteArray(), pinned);
	QVERIFY(child<QPushButton>(dialog.get(), "btShowArca2Cert")->isVisible());
	QVERIFY(child<CertLabel>(dialog.get(), "txtArca2Cert")->text().startsWith(QLatin1String("Issued to: 127.0.0.1<br />")));

	// A new identifier: stored and chosen; the manual entry follows it.
	const QString other = QStringLiteral("99999999-8888-4777-8666-555555555555");
	retype(id, other);
	QCOMPARE(user().value(QStringLiteral("ARCA2-UUID")).toString(), other);
	QCOMPARE(user().value(QStringLiteral("ARCA2-DEFAULT-KEYSERVER")).toString(), other);
	servers->setCurrentIndex(0);
	servers->setCurrentIndex(servers->count() - 1);
	QCOMPARE(user().value(QStringLiteral("ARCA2-DEFAULT-KEYSERVER")).toString(), other);
	QCOMPARE(id->text(), other);

	// Clearing the fetch address removes both certificates while the post address stays.
	fetch->setFocus();
	fetch->selectAll();
	QTest::keyClick(fetch, Qt::Key_Delete);
	QVERIFY(!user().contains(QStringLiteral("ARCA2-GET-CERT")));
	QVERIFY(!user().contains(QStringLiteral("ARCA2-POST-CERT")));
	QVERIFY(!child<QPushButton>(dialog.get(), "btShowArca2Cert")->isVisible());
	QCOMPARE(post->text(), QStringLiteral("https://127.0.0.1:9443"));
}

void SettingsDialogTest::emptyKeyServerList()
{
	installConfig({});
	user().setValue(QStringLiteral("ARCA2-DEFAULT"), true);
	user().setValue(QStringLiteral("ARCA2-POST"), QStringLiteral("https://manual.example:8443"));
	auto dialog = open(3);
	auto *servers = child<ComboBox>(dialog.get(), "cmbArca2Name");
	QCOMPARE(servers->count(), 1);
	// The chosen identifier is not the manual one: nothing selected, its values shown read-only.
	QCOMPARE(servers->currentIndex(), -1);
	QCOMPARE(child<QLineEdit>(dialog.get(), "txtArca2UUID")->text(), QStringLiteral("00000000-0000-0000-0000-000000000000"));
	QCOMPARE(child<QLineEdit>(dialog.get(), "txtArca2Fetch")->text(), Settings::ARCA2_GET.defaultResult());
	QCOMPARE(child<QLineEdit>(dialog.get(), "txtArca2Post")->text(), QStringLiteral("https://manual.example:8443"));
	QVERIFY(!child<QLineEdit>(dialog.get(), "txtArca2Post")->isEnabled());
	dialog.reset();
	installConfig(centralMembers);
}

void SettingsDialogTest::encryptionFormat()
{
	auto dialog = open(3);
	auto *v1 = child<QRadioButton>(dialog.get(), "rdArca1");
	auto *v2 = child<QRadioButton>(dialog.get(), "rdArca2");
	auto *block = child<QWidget>(dialog.get(), "wgtArca2");
	auto *server = child<QCheckBox>(dialog.get(), "chkArca2KeyServer");
	QVERIFY(v1->isChecked());
	QVERIFY(!block->isVisible());
	// Opening stored nothing.
	QVERIFY(!user().contains(QStringLiteral("ARCA2-DEFAULT")));
	v2->click();
	QVERIFY(block->isVisible());
	QCOMPARE(user().value(QStringLiteral("ARCA2-DEFAULT")).toBool(), true);
	// The central default uses a key server.
	QVERIFY(server->isChecked());
	QVERIFY(child<QWidget>(dialog.get(), "wgtArca2Server")->isVisible());
	server->click();
	QVERIFY(!child<QWidget>(dialog.get(), "wgtArca2Server")->isVisible());
	QCOMPARE(user().value(QStringLiteral("ARCA2-USE-KEYSERVER")).toBool(), false);
	v1->click();
	QVERIFY(!block->isVisible());
	QVERIFY(!user().contains(QStringLiteral("ARCA2-DEFAULT")));
	// No lock holds this page: the controls stay usable, the locked value shows.
	system().setValue(QStringLiteral("ARCA2-DEFAULT"), true);
	system().setValue(QStringLiteral("ARCA2-DEFAULT_LOCK"), true);
	dialog = open(3);
	QVERIFY(child<QRadioButton>(dialog.get(), "rdArca2")->isChecked());
	QVERIFY(child<QRadioButton>(dialog.get(), "rdArca1")->isEnabled());
}

void SettingsDialogTest::proxyFields_data()
{
	QTest::addColumn<int>("mode");
	QTest::addColumn<QString>("checked");
	QTest::newRow("no proxy") << 0 << "rdProxyNone";
	QTest::newRow("system") << 1 << "rdProxySystem";
	QTest::newRow("manual") << 2 << "rdProxyManual";
	QTest::newRow("5 is manual") << 5 << "rdProxyManual";
}

void SettingsDialogTest::proxyFields()
{
	QFETCH(int, mode);
	QFETCH(QString, checked);
	if(mode)
		user().setValue(QStringLiteral("ProxyConfig"), mode);
	user().setValue(QStringLiteral("ProxyHost"), QStringLiteral("proxy.example"));
	user().setValue(QStringLiteral("ProxyPort"), QStringLiteral("3128"));
	user().setValue(QStringLiteral("ProxyUser"), QStringLiteral("elosa"));
	Settings::PROXY_PASS.assign(QStringLiteral("s3cret"));
	{
		auto dialog = open(4);
		QVERIFY(child<QRadioButton>(dialog.get(), checked.toLatin1().constData())->isChecked());
		QCOMPARE(child<QWidget>(dialog.get(), "wgtProxyManual")->isVisible(), checked == QLatin1String("rdProxyManual"));
		// The stored manual values, whatever the mode.
		QCOMPARE(child<QLineEdit>(dialog.get(), "txtProxyHost")->text(), QStringLiteral("proxy.example"));
		QCOMPARE(child<QLineEdit>(dialog.get(), "txtProxyPort")->text(), QStringLiteral("3128"));
		QCOMPARE(child<QLineEdit>(dialog.get(), "txtProxyUsername")->text(), QStringLiteral("elosa"));
		auto *password = child<QLineEdit>(dialog.get(), "txtProxyPassword");
		QCOMPARE(password->text(), QStringLiteral("s3cret"));
		QCOMPARE(password->echoMode(), QLineEdit::Password);
		// Escape closes it; the proxy settings are saved as they stand.
		QTest::keyClick(dialog.get(), Qt::Key_Escape);
		QVERIFY(!dialog->isVisible());
	}
	// Nothing erased or replaced; 5 becomes the manual proxy it stood for.
	QCOMPARE(Settings::PROXY_CONFIG.value(), qMin(mode, 2));
	QCOMPARE(user().value(QStringLiteral("ProxyHost")).toString(), QStringLiteral("proxy.example"));
	QCOMPARE(user().value(QStringLiteral("ProxyPort")).toString(), QStringLiteral("3128"));
	QCOMPARE(user().value(QStringLiteral("ProxyUser")).toString(), QStringLiteral("elosa"));
	QCOMPARE(Settings::PROXY_PASS.value(), QStringLiteral("s3cret"));
	QVERIFY(!user().contains(QStringLiteral("ProxyPass")));
	const QNetworkProxy applied = QNetworkProxy::applicationProxy();
	if(mode >= 2)
	{
		QCOMPARE(applied.type(), QNetworkProxy::HttpProxy);
		QCOMPARE(applied.hostName(), QStringLiteral("proxy.example"));
		QCOMPARE(applied.port(), quint16(3128));
		QCOMPARE(applied.user(), QStringLiteral("elosa"));
		QCOMPARE(applied.password(), QStringLiteral("s3cret"));
	}
	else if(mode == 0)
		QCOMPARE(applied.type(), QNetworkProxy::NoProxy);
}

void SettingsDialogTest::proxySave()
{
	{
		auto dialog = open(4);
		child<QRadioButton>(dialog.get(), "rdProxyManual")->click();
		QVERIFY(child<QWidget>(dialog.get(), "wgtProxyManual")->isVisible());
		retype(child<QLineEdit>(dialog.get(), "txtProxyHost"), QStringLiteral("gate.example"));
		retype(child<QLineEdit>(dialog.get(), "txtProxyPort"), QStringLiteral("8080"));
		retype(child<QLineEdit>(dialog.get(), "txtProxyUsername"), QStringLiteral("tavrin"));
		retype(child<QLineEdit>(dialog.get(), "txtProxyPassword"), QStringLiteral("pa55"));
		// Nothing is written while the page is edited.
		QVERIFY(!user().contains(QStringLiteral("ProxyConfig")));
		QVERIFY(!user().contains(QStringLiteral("ProxyHost")));
		QTest::mouseClick(child<QPushButton>(dialog.get(), "btNavClose"), Qt::LeftButton);
	}
	QCOMPARE(user().value(QStringLiteral("ProxyConfig")).toInt(), 2);
	// Where the library configuration reads first, and the library's own values.
	const scrivo::Conf *conf = scrivo::Conf::instance();
	QCOMPARE(conf->proxyHost(), std::string("gate.example"));
	QCOMPARE(conf->proxyPort(), std::string("8080"));
	QCOMPARE(conf->proxyUser(), std::string("tavrin"));
	QCOMPARE(conf->proxyPass(), std::string("pa55"));
	QCOMPARE(scrivo::XmlConfV5::instance()->scrivo::XmlConfV5::proxyHost(), std::string("gate.example"));
	QCOMPARE(QNetworkProxy::applicationProxy().hostName(), QStringLiteral("gate.example"));
	// The password lives in the credential store only.
	QVERIFY(!ConfigFixture::readFile(user().fileName()).contains("pa55"));
	QVERIFY(!ConfigFixture::readFile(QString::fromStdString(scrivo::XmlConfV5::userConfPath())).contains("pa55"));

	// "No proxy" removes the key (0 is the default) and connects directly; the manual values stay.
	{
		auto dialog = open(4);
		child<QRadioButton>(dialog.get(), "rdProxyNone")->click();
		dialog->reject();
	}
	QVERIFY(!user().contains(QStringLiteral("ProxyConfig")));
	QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
	QVERIFY(!QNetworkProxyFactory::usesSystemConfiguration());
	QCOMPARE(user().value(QStringLiteral("ProxyHost")).toString(), QStringLiteral("gate.example"));
	QCOMPARE(Settings::PROXY_PASS.value(), QStringLiteral("pa55"));

	{
		auto dialog = open(4);
		child<QRadioButton>(dialog.get(), "rdProxySystem")->click();
		dialog->accept();
	}
	QCOMPARE(user().value(QStringLiteral("ProxyConfig")).toInt(), 1);
	QVERIFY(QNetworkProxyFactory::usesSystemConfiguration());
	QNetworkProxyFactory::setUseSystemConfiguration(false);
}

void SettingsDialogTest::proxySystemNotStored_data()
{
	QTest::addColumn<QString>("host");
	QTest::addColumn<QString>("port");
	QTest::addColumn<QString>("userName");
	QTest::newRow("nothing stored") << "" << "" << "";
	QTest::newRow("the library's own values") << "relay.torvik.example" << "8081" << "corvo";
}

// With the system's proxy in use, the manual fields show the manual values, never the
// system's: closing the dialog does not turn the system's proxy into the manual one.
void SettingsDialogTest::proxySystemNotStored()
{
	QFETCH(QString, host);
	QFETCH(QString, port);
	QFETCH(QString, userName);
	scrivo::XmlConfV5 *conf = scrivo::XmlConfV5::instance();
	QVERIFY(conf);
	conf->setProxyHost(host.toStdString());
	conf->setProxyPort(port.toStdString());
	conf->setProxyUser(userName.toStdString());
	Settings::PROXY_PASS.assign(QString());
	user().setValue(QStringLiteral("ProxyConfig"), 1);
	qputenv("http_proxy", "http://visitor:gate@system-proxy.torvik.example:3129/");
	qputenv("https_proxy", "http://visitor:gate@system-proxy.torvik.example:3129/");
	const auto restore = qScopeGuard([] {
		qunsetenv("http_proxy");
		qunsetenv("https_proxy");
		QNetworkProxyFactory::setUseSystemConfiguration(false);
	});
	// The system's proxy is what the library configuration answers in this mode.
	QCOMPARE(scrivo::Conf::instance()->proxyHost(), std::string("system-proxy.torvik.example"));
	{
		auto dialog = open(4);
		QVERIFY(child<QRadioButton>(dialog.get(), "rdProxySystem")->isChecked());
		QCOMPARE(child<QLineEdit>(dialog.get(), "txtProxyHost")->text(), host);
		QCOMPARE(child<QLineEdit>(dialog.get(), "txtProxyPort")->text(), port);
		QCOMPARE(child<QLineEdit>(dialog.get(), "txtProxyUsername")->text(), userName);
		QCOMPARE(child<QLineEdit>(dialog.get(), "txtProxyPassword")->text(), QString());
		QTest::mouseClick(child<QPushButton>(dialog.get(), "btNavClose"), Qt::LeftButton);
	}
	QCOMPARE(Settings::PROXY_CONFIG.value(), 1);
	QCOMPARE(Settings::PROXY_HOST.value(), host);
	QCOMPARE(Settings::PROXY_PORT.value(), port);
	QCOMPARE(Settings::PROXY_USER.value(), userName);
	QCOMPARE(Settings::PROXY_PASS.value(), QString());
	QCOMPARE(QString::fromStdString(conf->scrivo::XmlConfV5::proxyHost()), host);
	QCOMPARE(QString::fromStdString(conf->scrivo::XmlConfV5::proxyPort()), port);
	QCOMPARE(QString::fromStdString(conf->scrivo::XmlConfV5::proxyUser()), userName);
	// The manual proxy is still the one stored before.
	Settings::PROXY_CONFIG.assign(2);
	QCOMPARE(QString::fromStdString(scrivo::Conf::instance()->proxyHost()), host);
	QCOMPARE(QString::fromStdString(scrivo::Conf::instance()->proxyUser()), userName);
}

void SettingsDialogTest::proxyPort_data()
{
	QTest::addColumn<QString>("text");
	QTest::addColumn<int>("port");
	QTest::newRow("65535") << "65535" << 65535;
	QTest::newRow("65536") << "65536" << 0;
	QTest::newRow("x") << "x" << 0;
	QTest::newRow("empty") << "" << 0;
}

void SettingsDialogTest::proxyPort()
{
	QFETCH(QString, text);
	QFETCH(int, port);
	user().setValue(QStringLiteral("ProxyConfig"), 2);
	{
		auto dialog = open(4);
		child<QLineEdit>(dialog.get(), "txtProxyHost")->setText(QStringLiteral("127.0.0.1"));
		child<QLineEdit>(dialog.get(), "txtProxyPort")->setText(text);
		dialog->accept();
	}
	// Stored as entered.
	QCOMPARE(Settings::PROXY_PORT.value(), text);
	QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::HttpProxy);
	QCOMPARE(int(QNetworkProxy::applicationProxy().port()), port);
}

void SettingsDialogTest::reportOffGuiThread()
{
	QString reportThread;
	PoolGate gate;
	auto dialog = open(5);
	auto *view = child<QTextEdit>(dialog.get(), "txtDiagnostics");
	auto *save = child<QPushButton>(dialog.get(), "btnNavSaveReport");
	// The dialog is up while the report waits for a thread.
	QVERIFY(!view->isEnabled());
	QVERIFY(view->toPlainText().isEmpty());
	QVERIFY(!save->isEnabled());
	QVERIFY(QGuiApplication::overrideCursor());
	QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
	gate.release();
	QTRY_VERIFY(save->isEnabled());
	QVERIFY(view->isEnabled());
	QVERIFY(view->toPlainText().startsWith(QLatin1String("Locale:")));
	QVERIFY(view->toPlainText().contains(QLatin1String("Smart Card service status:")));
	QCOMPARE(view->textCursor().position(), 0);
	QVERIFY(!QGuiApplication::overrideCursor());
}

void SettingsDialogTest::newestReportOnly()
{
	// A cursor of someone else's stays as it was.
	QGuiApplication::setOverrideCursor(Qt::PointingHandCursor);
	{
		PoolGate gate;
		auto dialog = open(5);
		// A second run while the first waits: only the second writes into the view.
		QTest::mouseClick(child<QRadioButton>(dialog.get(), "rdGeneralEnglish"), Qt::LeftButton);
		QTest::mouseClick(child<QRadioButton>(dialog.get(), "rdGeneralCorvanian"), Qt::LeftButton);
		gate.release();
		auto *save = child<QPushButton>(dialog.get(), "btnNavSaveReport");
		QTRY_VERIFY(save->isEnabled());
		QCoreApplication::processEvents();
		const QString report = child<QTextEdit>(dialog.get(), "txtDiagnostics")->toPlainText();
		QCOMPARE(report.count(QLatin1String("Locale:")), 1);
		QCOMPARE(report.count(QLatin1String("Smart Card readers:")), 1);
		QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
	}
	QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
	QGuiApplication::restoreOverrideCursor();
	QVERIFY(!QGuiApplication::overrideCursor());
	Settings::LANGUAGE.assign(QStringLiteral("en"));
	qobject_cast<Application*>(qApp)->applyLanguage(QStringLiteral("en"));
}

void SettingsDialogTest::closedMidReport()
{
	PoolGate gate;
	auto dialog = open(5);
	QVERIFY(QGuiApplication::overrideCursor());
	dialog.reset();
	// The dialog took its wait cursor along; the report ends on its own and reaches nobody.
	QVERIFY(!QGuiApplication::overrideCursor());
	gate.release();
	QCoreApplication::processEvents();
	QCoreApplication::sendPostedEvents();
	QVERIFY(!QGuiApplication::overrideCursor());
}

void SettingsDialogTest::saveIntoReadOnlyFolder()
{
	if(getuid() == 0)
		QSKIP("root writes into read-only folders");
	const QString folder = dir.filePath(QStringLiteral("readonly"));
	QVERIFY(QDir().mkpath(folder));
	const QString path = folder + QStringLiteral("/report.txt");
	QVERIFY(ConfigFixture::writeFile(path, "kept"));
	QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
	WarningCapture warnings;
	DialogDriver driver;
	choose(driver, path);
	driver.start();
	QVERIFY(!SettingsDialog::saveFile(&window, QStringLiteral("diagnostics.txt"), "new report"));
	QVERIFY(driver.done());
	QCOMPARE(warnings.titles().size(), 1);
	QCOMPARE(warnings.seen.constFirst().text, QStringLiteral("Failed write to file!"));
	QCOMPARE(warnings.seen.constFirst().parent.data(), &window);
	QCOMPARE(ConfigFixture::readFile(path), QByteArray("kept"));
	QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void SettingsDialogTest::unreadableLogStays()
{
	if(getuid() == 0)
		QSKIP("root reads every file");
	QVERIFY(writeLog(QStringLiteral("libscrivopp.log"), "secret"));
	const QString path = LogFolder::filePath(QStringLiteral("libscrivopp.log"));
	QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
	DialogDriver driver;
	choose(driver, dir.filePath(QStringLiteral("never.txt")));
	driver.start();
	QVERIFY(!SettingsDialog::saveLogFile(&window, QStringLiteral("libscrivopp.txt"), QStringLiteral("libscrivopp.log")));
	QCoreApplication::processEvents();
	// No file dialog was offered, and the log is still there.
	QVERIFY(!driver.done());
	QVERIFY(LogFolder::exists(QStringLiteral("libscrivopp.log")));
	QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

QSCRIVO_TEST_MAIN(SettingsDialogTest)

#include "tst_settingsdialog.moc"
