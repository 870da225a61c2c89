// The window-mode start-up of the application object, in-process. A process holds one
// application object, so each scenario runs in a child process of this program with its
// own folders and settings; the child reports what did not hold on standard error.

#include "Application.h"
#include "ChildProcess.h"
#include "ConfigFixture.h"
#include "FadeInNotification.h"
#include "Configuration.h"
#include "FirstRun.h"
#include "MainWindow.h"
#include "Overlay.h"
#include "ScrivoConf.h"
#include "Settings.h"
#include "WarningDialog.h"

#include <scrivo/Conf.h>
#include <scrivo/Exception.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtNetwork/QTcpServer>
#include <QtSvgWidgets/QSvgWidget>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolTip>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

using ChildProcess::failures;

// The message dialogs on screen, with a parent window or without.
QList<WarningDialog*> shownDialogs()
{
	QList<WarningDialog*> list;
	for(QWidget *w : QApplication::allWidgets())
		if(auto *d = qobject_cast<WarningDialog*>(w); d && d->isVisible())
			list.append(d);
	return list;
}

bool anyFirstRun()
{
	const QWidgetList all = QApplication::allWidgets();
	return std::any_of(all.cbegin(), all.cend(), [](QWidget *w) { return qobject_cast<FirstRun*>(w) != nullptr; });
}

QString labelText(QWidget *dialog, const char *name)
{
	auto *label = dialog->findChild<QLabel*>(QLatin1String(name));
	return label ? label->text() : QString();
}

QList<MainWindow*> mainWindows()
{
	QList<MainWindow*> list;
	for(QWidget *w : QApplication::topLevelWidgets())
		if(auto *m = qobject_cast<MainWindow*>(w))
			list.append(m);
	return list;
}

QAction *windowAction(const QString &text)
{
	for(QAction *action : qApp->findChildren<QAction*>())
		if(action->text() == text)
			return action;
	return nullptr;
}

// Ends the application from inside its event loop by closing every window, as a user does.
void closeAllWindows()
{
	for(QWidget *w : QApplication::topLevelWidgets())
		w->close();
}

// A late report of the library waits here until the application is shutting down.
struct Gate
{
	std::mutex mutex;
	std::condition_variable changed;
	bool open = false;
	void wait()
	{
		std::unique_lock<std::mutex> lock(mutex);
		changed.wait(lock, [this] { return open; });
	}
	void release()
	{
		std::lock_guard<std::mutex> lock(mutex);
		open = true;
		changed.notify_all();
	}
} gate;

class TestApplication : public Application
{
public:
	enum Library {
		Real,    // the program's own block: the real library on this user's private cache
		None,    // no library at all
		Throws,  // the block fails with a chain of two
		Silent,  // the library starts, but its report never reaches the application
		Late,    // the library reports a failure only while the application shuts down
	};

	TestApplication(int &argc, char **argv, Library library)
		: Application(argc, argv)
		, library(library)
	{}

	~TestApplication() override
	{
		// The report comes while the base destructor waits or ends the library.
		if(library == Late)
			releaser = std::thread([] {
				std::this_thread::sleep_for(std::chrono::milliseconds(1000));
				gate.release();
			});
	}

	static std::thread releaser;

protected:
	void configureLibrary() override
	{
		switch(library)
		{
		case Real:
			Application::configureLibrary();
			return;
		case None:
			return;
		case Throws:
		{
			const scrivo::Exception cause("ScrivoConf.cpp", 31, "No trusted-list cache");
			throw scrivo::Exception("Application.cpp", 21, "Library configuration failed", cause);
		}
		case Silent:
			scrivo::Conf::init(new ScrivoConf);
			setShutdownWait(300);
			initializeLibrary([](const scrivo::Exception *) {});
			return;
		case Late:
			scrivo::Conf::init(new ScrivoConf);
			setShutdownWait(300);
			initializeLibrary([](const scrivo::Exception *) {
				gate.wait();
				const scrivo::Exception e("TrustStore.cpp", 9, "Trusted lists came too late");
				onLibraryInitialized(&e);
			});
			return;
		}
	}

private:
	Library library;
};

std::thread TestApplication::releaser;

Configuration *installConfig(const QByteArray &members)
{
	static QTemporaryDir dir;
	return ConfigFixture::installBuiltIn(dir.path(), ConfigFixture::document(7, members));
}

// Runs the event loop; steps run inside it. Ends with exit code 3 should nothing end it.
int runLoop(TestApplication &app)
{
	QTimer::singleShot(60000, &app, [] {
		std::fputs("FAIL: the event loop did not end\n", stderr);
		QCoreApplication::exit(3);
	});
	return app.exec();
}

// Everything start-up builds, the queued steps, the library's own report and a late one,
// the window actions. Run twice on one user's settings: the introduction comes only once.
int startScenario(int &argc, char **argv, bool again)
{
	// The library may report before any application exists: nothing happens.
	onLibraryInitialized(nullptr);
	TestApplication app(argc, argv, TestApplication::Real);
	QSettings user(QSettings::UserScope, Settings::organization(), Settings::application());
	user.setValue(QStringLiteral("ARCA2-NOTIFICATION"), true);
	user.setValue(QStringLiteral("DefaultDir"), QStringLiteral("/tmp"));
	user.sync();
	Configuration *conf = installConfig("\"QSCRIVO4-UNSUPPORTED\": \"1.0\", \"QSCRIVO4-SUPPORTED\": \"4.0\", \"QSCRIVO4-LATEST\": \"4.11\"");
	CHECK(conf);
	CHECK(app.start());
	CHECK(app.conf() == conf);
	CHECK(QApplication::palette().color(QPalette::Link) == QColor(0x2F, 0x70, 0xB6));
	CHECK(QApplication::palette().color(QPalette::Disabled, QPalette::LinkVisited) == QColor(0x2F, 0x70, 0xB6));
	CHECK(app.styleSheet() == QLatin1String("QDialogButtonBox { dialogbuttonbox-buttons-have-icons: 0; }\n"));
	CHECK(QToolTip::font().pixelSize() == 14);
	for(const char *type : {"TokenData", "QSmartCardData", "QEventLoop*", "WarningText"})
		CHECK(QMetaType::fromName(type).isValid());
	user.sync();
	CHECK(!user.contains(QStringLiteral("ARCA2-NOTIFICATION")));
	CHECK(!user.contains(QStringLiteral("DefaultDir")));
	QAction *close = windowAction(QStringLiteral("Close Window"));
	QAction *newWindow = windowAction(QStringLiteral("New Window"));
	CHECK(close && close->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_W));
	CHECK(newWindow && newWindow->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_N));
	CHECK(mainWindows().size() == 1);
	MainWindow *first = mainWindows().value(0);
	if(!first || !close || !newWindow)
		return 1;
	CHECK(first->isVisible());
	// The first window of the process carries the funding logo for a while.
	const QList<FadeInNotification*> notices = first->findChildren<FadeInNotification*>();
	CHECK(notices.size() == 1);
	if(!notices.isEmpty())
	{
		CHECK(notices.constFirst()->findChild<QSvgWidget*>());
		CHECK(notices.constFirst()->geometry() == QRect(first->width() - 181, first->height() - 164, 166, 94));
	}

	// The real library reports from its own thread; what it found is not this test's business.
	CHECK(QTest::qWaitFor([&app] { return app.isReady(); }, 30000));
	QCoreApplication::processEvents();
	for(WarningDialog *d : shownDialogs())
		if(labelText(d, "title") == QLatin1String("Failed to initalize."))
			d->reject();
	// The queued steps: the version policy (nothing to say) and the introduction.
	QCoreApplication::processEvents();
	CHECK(shownDialogs().isEmpty());
	FirstRun *intro = first->findChild<FirstRun*>();
	if(again)
		CHECK(!intro);
	else
		CHECK(intro && intro->isVisible());
	CHECK(!Settings::SHOW_INTRO.value());
	if(intro)
		intro->close();
	// "4.11" under the newest version is not newer than 4.11.0.0: no update notice.
	Q_EMIT conf->finished(true, QString());
	QCoreApplication::processEvents();
	CHECK(shownDialogs().isEmpty());

	// A late failure from another thread: the caller returns once the report is up.
	std::atomic_bool returned {false};
	bool shownAtReturn = false;
	std::thread library([&returned] {
		const scrivo::Exception cause("TrustStore.cpp", 87, "Failed to read trusted list");
		const scrivo::Exception error("Library.cpp", 12, "Trusted lists", cause);
		onLibraryInitialized(&error);
		returned = true;
	});
	CHECK(QTest::qWaitFor([&] {
		if(returned)
			shownAtReturn = !shownDialogs().isEmpty();
		return bool(returned);
	}, 20000));
	library.join();
	CHECK(shownAtReturn);
	const QList<WarningDialog*> reports = shownDialogs();
	CHECK(reports.size() == 1);
	if(!reports.isEmpty())
	{
		CHECK(labelText(reports.constFirst(), "title") == QLatin1String("Failed to initalize."));
		CHECK(labelText(reports.constFirst(), "details").contains(QLatin1String("TrustStore.cpp:87 Failed to read trusted list")));
		reports.constFirst()->reject();
	}

	// New Window: an empty window 20 px right and down of the first; Close Window closes it.
	newWindow->trigger();
	CHECK(mainWindows().size() == 2);
	QPointer<MainWindow> second;
	for(MainWindow *w : mainWindows())
		if(w != first)
			second = w;
	if(second)
	{
		CHECK(second->pos() == first->geometry().topLeft() + QPoint(20, 20));
		CHECK(second->findChildren<FadeInNotification*>().isEmpty());
		second->activateWindow();
		CHECK(QTest::qWaitForWindowActive(second));
		// While the window waits for an operation, the close waits for the operation.
		{
			const MainWindow::Busy busy(second);
			QEventLoop loop;
			QTimer::singleShot(0, &loop, [&] {
				close->trigger();
				loop.quit();
			});
			loop.exec();
			CHECK(second && second->isVisible());
		}
		CHECK(QTest::qWaitFor([&second] { return !second; }));
	}

	// The last window closed ends the program.
	QTimer::singleShot(0, &app, closeAllWindows);
	CHECK(runLoop(app) == 0);
	return failures ? 1 : 0;
}

// A newer version than "QSCRIVO4-UNSUPPORTED" demands: the one dialog, and closing it quits.
int unsupportedScenario(int &argc, char **argv)
{
	TestApplication app(argc, argv, TestApplication::None);
	CHECK(installConfig("\"QSCRIVO4-UNSUPPORTED\": \"99.0\", \"QSCRIVO4-SUPPORTED\": \"99.0\""));
	CHECK(app.start());
	QStringList titles;
	QString text;
	QTimer driver;
	QObject::connect(&driver, &QTimer::timeout, &app, [&] {
		for(WarningDialog *d : shownDialogs())
		{
			titles.append(labelText(d, "title"));
			text = labelText(d, "text");
			d->reject();
		}
	});
	driver.start(20);
	CHECK(runLoop(app) == 0);
	CHECK(titles == QStringList(QStringLiteral("This version of ID-software on your computer is unsupported")));
	CHECK(text.contains(QLatin1String("<a href=\"https://")));
	return failures ? 1 : 0;
}

// An expired version keeps the program usable; a changed configuration with a newer
// version brings the update notice over the active window, an unchanged one does not.
int expiredScenario(int &argc, char **argv)
{
	TestApplication app(argc, argv, TestApplication::None);
	Configuration *conf = installConfig("\"QSCRIVO4-SUPPORTED\": \"5.0\", \"QSCRIVO4-LATEST\": \"4.12\"");
	CHECK(conf);
	CHECK(app.start());
	if(!conf)
		return 1;
	QStringList titles;
	bool overlay = false;
	bool usable = false;
	QTimer driver;
	QObject::connect(&driver, &QTimer::timeout, &app, [&] {
		for(WarningDialog *d : shownDialogs())
		{
			titles.append(labelText(d, "title"));
			if(titles.size() == 2)
				overlay = d->parentWidget() && d->parentWidget()->window()->findChild<Overlay*>();
			d->reject();
			if(titles.size() != 1)
				continue;
			QTimer::singleShot(0, &app, [&] {
				// A quit would have closed the window with the dialog.
				MainWindow *w = mainWindows().value(0);
				usable = w && w->isVisible();
				if(w)
				{
					w->activateWindow();
					CHECK(QTest::qWaitForWindowActive(w));
				}
				Q_EMIT conf->finished(false, QString());
				QCoreApplication::processEvents();
				// Shown modally; the driver closes it.
				Q_EMIT conf->finished(true, QString());
				closeAllWindows();
			});
		}
	});
	driver.start(20);
	CHECK(runLoop(app) == 0);
	CHECK(usable);
	CHECK(titles == (QStringList{QStringLiteral("Your ID-software has expired"), QStringLiteral("An ID-software update has been found")}));
	CHECK(overlay);
	return failures ? 1 : 0;
}

// The library block throws: only the error dialog, with the chain; no window, no files, no
// introduction; closing the dialog ends the program.
int failedScenario(int &argc, char **argv)
{
	TestApplication app(argc, argv, TestApplication::Throws);
	CHECK(app.start());
	QCoreApplication::processEvents();
	QCoreApplication::processEvents();
	const QList<WarningDialog*> dialogs = shownDialogs();
	CHECK(dialogs.size() == 1);
	if(dialogs.isEmpty())
		return 1;
	CHECK(labelText(dialogs.constFirst(), "title") == QLatin1String("Failed to initalize."));
	CHECK(labelText(dialogs.constFirst(), "details")
		== QLatin1String("Application.cpp:21 Library configuration failed\nScrivoConf.cpp:31 No trusted-list cache"));
	CHECK(mainWindows().isEmpty());
	CHECK(!anyFirstRun());
	CHECK(Settings::SHOW_INTRO.value());
	QTimer::singleShot(0, dialogs.constFirst(), &QDialog::reject);
	CHECK(runLoop(app) == 0);
	return failures ? 1 : 0;
}

// Restart: the program starts again with its arguments, and that start is the primary
// while this process still lives.
int restartScenario(int &argc, char **argv)
{
	const QString mark = qEnvironmentVariable("QSCRIVO_TEST_RESTARTED");
	QStringList arguments;
	{
		TestApplication app(argc, argv, TestApplication::None);
		CHECK(app.start());
		arguments = QCoreApplication::arguments().mid(1);
		app.setProperty("restart", true);
		qputenv("QSCRIVO_TEST_RESTARTING", "1");
	}
	const QStringList lines = ChildProcess::waitForMark(mark, 30000);
	CHECK(lines.value(0) == QLatin1String("primary"));
	CHECK(lines.mid(1) == arguments);
	return failures ? 1 : 0;
}

// The program started again: says whether it is the primary, and with which arguments.
int restartedMain(int &argc, char **argv)
{
	Application app(argc, argv);
	const bool primary = !app.isRunning();
	return ChildProcess::writeMark(qEnvironmentVariable("QSCRIVO_TEST_RESTARTED"),
		QStringList(QLatin1String(primary ? "primary" : "secondary")) + QCoreApplication::arguments().mid(1)) ? 0 : 1;
}

// The stored manual proxy carries the configuration's first request.
int proxyScenario(int &argc, char **argv)
{
	TestApplication app(argc, argv, TestApplication::None);
	QTcpServer proxy;
	CHECK(proxy.listen(QHostAddress::LocalHost));
	Settings::PROXY_CONFIG.assign(2);
	Settings::PROXY_HOST.assign(QStringLiteral("127.0.0.1"));
	Settings::PROXY_PORT.assign(QString::number(proxy.serverPort()));
	CHECK(app.start());
	QByteArray request;
	CHECK(QTest::qWaitFor([&] {
		if(QTcpSocket *s = proxy.nextPendingConnection())
			QObject::connect(s, &QTcpSocket::readyRead, s, [s, &request] { request += s->readAll(); });
		return request.contains('\n');
	}, 30000));
	CHECK(request.startsWith("CONNECT config.invalid:443 "));
	QTimer::singleShot(0, &app, closeAllWindows);
	CHECK(runLoop(app) == 0);
	return failures ? 1 : 0;
}

// Shutdown with a library that has not reported: the wait ends after its limit. With
// late, the report arrives while the library is being ended; its hand-over to the GUI
// thread gives up instead of waiting for a thread that waits for it.
int shutdownScenario(int &argc, char **argv, bool late)
{
	QElapsedTimer clock;
	{
		TestApplication app(argc, argv, late ? TestApplication::Late : TestApplication::Silent);
		CHECK(app.start());
		QTimer::singleShot(0, &app, closeAllWindows);
		CHECK(runLoop(app) == 0);
		CHECK(!app.isReady());
		clock.start();
	}
	CHECK(clock.elapsed() >= 300);
	if(TestApplication::releaser.joinable())
		TestApplication::releaser.join();
	return failures ? 1 : 0;
}

int child(int &argc, char **argv, const QString &scenario)
{
	if(scenario == QLatin1String("start"))
		return startScenario(argc, argv, qEnvironmentVariableIsSet("QSCRIVO_TEST_AGAIN"));
	if(scenario == QLatin1String("unsupported"))
		return unsupportedScenario(argc, argv);
	if(scenario == QLatin1String("expired"))
		return expiredScenario(argc, argv);
	if(scenario == QLatin1String("failed"))
		return failedScenario(argc, argv);
	if(scenario == QLatin1String("restart"))
		return qEnvironmentVariableIsSet("QSCRIVO_TEST_RESTARTING") ? restartedMain(argc, argv) : restartScenario(argc, argv);
	if(scenario == QLatin1String("proxy"))
		return proxyScenario(argc, argv);
	if(scenario == QLatin1String("shutdown"))
		return shutdownScenario(argc, argv, false);
	if(scenario == QLatin1String("late report"))
		return shutdownScenario(argc, argv, true);
	std::fprintf(stderr, "unknown scenario %s\n", qPrintable(scenario));
	return 2;
}

} // namespace

class StartupTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void scenario_data();
	void scenario();
};

void StartupTest::scenario_data()
{
	QTest::addColumn<QString>("name");
	QTest::addColumn<int>("runs");
	QTest::newRow("start, twice") << "start" << 2;
	QTest::newRow("unsupported version") << "unsupported" << 1;
	QTest::newRow("expired version and update notice") << "expired" << 1;
	QTest::newRow("library configuration fails") << "failed" << 1;
	QTest::newRow("restart") << "restart" << 1;
	QTest::newRow("proxy before the first request") << "proxy" << 1;
	QTest::newRow("bounded shutdown") << "shutdown" << 1;
	QTest::newRow("report during shutdown") << "late report" << 1;
}

void StartupTest::scenario()
{
	QFETCH(QString, name);
	QFETCH(int, runs);
	QTemporaryDir home;
	QVERIFY(home.isValid());
	QProcessEnvironment env = ChildProcess::environment(home.path());
	QVERIFY(!env.isEmpty());
	// A closed port on this machine, or a name only the proxy of that scenario sees.
	env.insert(QStringLiteral("QSCRIVO_CONFIG_URL"), name == QLatin1String("proxy")
		? QStringLiteral("https://config.invalid/") : QStringLiteral("https://127.0.0.1:9/config/"));
	const QString mark = home.filePath(QStringLiteral("restarted"));
	env.insert(QStringLiteral("QSCRIVO_TEST_RESTARTED"), mark);
	for(int run = 0; run < runs; ++run)
	{
		if(run > 0)
			env.insert(QStringLiteral("QSCRIVO_TEST_AGAIN"), QStringLiteral("1"));
		QProcess p;
		p.setProcessEnvironment(env);
		p.setProcessChannelMode(QProcess::MergedChannels);
		// No document: what the window makes of files is the hand-over test's and the window's.
		p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--scenario"), name});
		QVERIFY(p.waitForFinished(120000));
		const QByteArray output = p.readAll();
		QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, output.constData());
	}
}

int main(int argc, char *argv[])
{
	if(argc > 2 && qstrcmp(argv[1], "--scenario") == 0)
		return child(argc, argv, QString::fromLocal8Bit(argv[2]));
	QCoreApplication app(argc, argv);
	StartupTest test;
	return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
