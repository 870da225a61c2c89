/*
 * Starts, runs and ends the GUI program as a single instance. run() calls start(), where a second
 * process hands its command line to the first and exits, while the first sets up settings, actions
 * and the signature library. Command lines, messages from other processes and file-open events
 * meet in handleArguments(), which separates options from paths; showInWindow() picks the window
 * for them. The library reports the end of its loading on its own thread through s_app, so the
 * destructor waits a limited time for that report before it shuts the library down.
 */
#include "Application.h"

#include "Configuration.h"
#include "FirstRun.h"
#include "GuiThread.h"
#include "LogFolder.h"
#include "MainWindow.h"
#include "Overlay.h"
#include "QSigner.h"
#include "Scrivo.h"
#include "ScrivoConf.h"
#include "Settings.h"
#include "SettingsDialog.h"
#include "SVArcaLogger.h"
#include "SystemInfo.h"
#include "ThreadSanitizer.h"
#include "WarningDialog.h"
#include "WarningText.h"

#include <scrivo/Conf.h>
#include <scrivo/Exception.h>
#include <scrivo/Library.h>

#include <QtCore/QDir>
#include <QtCore/QLoggingCategory>
#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtGui/QAccessible>
#include <QtGui/QAction>
#include <QtGui/QDesktopServices>
#include <QtGui/QFileOpenEvent>
#include <QtGui/QScreen>
#include <QtNetwork/QNetworkProxyFactory>
#include <QtWidgets/QDialog>

#include <atomic>
#include <cstdio>
#include <new>

Q_LOGGING_CATEGORY(appLog, "qscrivo4.Application", QtInfoMsg)

namespace {

// The application while it exists; read by the library's callback thread.
std::atomic<Application*> s_app {nullptr};

}

class Application::Private
{
public:
	QAction *closeAction = nullptr;
	QAction *newWindowAction = nullptr;
	// Started when the last window closes; start() connects its timeout to a second look at the
	// windows.
	QTimer lastWindowTimer;
	// Where the start-up got to: the destructor undoes only that.
	enum { Constructed, Secondary, Primary } role = Constructed;
	// Set just before the library is initialised; the destructor calls terminate() only when it is
	// true.
	bool libraryStarted = false;
	// Milliseconds the destructor waits for the library's report; setShutdownWait() replaces the
	// default.
	int shutdownWait = Application::shutdownWait;
	QStringList arguments;
	// Used by run() when start() returns false, so it matters for a secondary instance only.
	int exitCode = 0;
};

Application::Application(int &argc, char **argv)
	: ApplicationServices(argc, argv)
	, d(new Private)
{
	// Set before the library can start, since its callback finds the application through this
	// pointer.
	s_app = this;
	setApplicationName(QStringLiteral("qscrivo4"));
	setApplicationVersion(QStringLiteral(QSCRIVO_VERSION));
	setOrganizationDomain(QStringLiteral("torvik.example"));
	setOrganizationName(QStringLiteral("Torvik"));
	setDesktopFileName(QStringLiteral("example.torvik.qscrivo4"));
	d->lastWindowTimer.setSingleShot(true);
}

// Takes things down in the reverse sense of start(): hand-overs and windows first, then the
// library, then the signer. A secondary instance skips the whole primary branch, as it never set
// up a library or URL handlers.
Application::~Application()
{
	// A report of the library from now on is not shown: nothing may wait for this thread.
	GuiThread::endHandOvers();
	for(QWidget *w : topLevelWidgets())
		w->close();
	// A diagnostics report still running reads the configuration and the settings freed here.
	ThreadSanitizer::waitForPool();
	if(d->role == Private::Primary)
	{
		shutdownPeer();
		if(d->libraryStarted)
		{
			// Bounded: a library that never reports does not keep the program alive.
			if(!isReady())
			{
				QEventLoop loop;
				connect(this, &Application::TSLLoadingFinished, &loop, &QEventLoop::quit);
				QTimer::singleShot(d->shutdownWait, &loop, &QEventLoop::quit);
				// Asked again after the connections are made: the library's thread may have become
				// ready since the first check, and the loop would then miss the signal and wait
				// the full time.
				if(!isReady())
					loop.exec();
			}
			scrivo::terminate();
		}
		delete signer();
		setSigner(nullptr);
		QDesktopServices::unsetUrlHandler(QStringLiteral("browse"));
		QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
		// The replacement process is started last in this branch, after shutdownPeer() and the end
		// of the library, with the arguments that start() saved.
		if(property("restart").toBool())
			QProcess::startDetached(applicationFilePath(), d->arguments);
	}
	// Reached in every role. After the primary branch the signer has already been reset to null,
	// and deleting null does nothing.
	delete signer();
	setSigner(nullptr);
	// From here on a late library callback finds null and returns.
	s_app = nullptr;
	delete d;
}

int Application::run()
{
	if(!start())
		return d->exitCode;
	return exec();
}

// Returns false only for a secondary instance, whose exit code is then set. A library that fails
// to start still gives true, so the event loop runs and the error dialog can be seen.
bool Application::start()
{
	if(LogFolder::exists(QStringLiteral("qscrivo4.log")))
		qInstallMessageHandler(logMessageToFile);
	// The first argument is the program itself.
	d->arguments = arguments().mid(1);
	setWindowIcon(QIcon(QStringLiteral(":/images/Icon.svg")));
	if(isRunning())
	{
		d->role = Private::Secondary;
		// The working directory goes along because relative paths mean something only against the
		// directory of this process.
		if(sendMessage(handOverMessage(d->arguments, QDir::currentPath()), handOverTimeout))
			d->exitCode = 0;
		else
		{
			std::fputs("qscrivo4: the running instance did not acknowledge the command line in time\n", stderr);
			d->exitCode = 1;
		}
		return false;
	}
	d->role = Private::Primary;
	connect(this, &QtSingleApplication::messageReceived, this, &Application::handleMessage);

	applyAppearance();
	QNetworkProxyFactory::setUseSystemConfiguration(true);
	// The stored proxy choice holds before the first request (the configuration's update).
	SettingsDialog::setApplicationProxy(scrivo::Conf::instance());

	if(!conf())
		installConfiguration(new Configuration(this));
	// Queued, so it runs from the event loop after the rest of start() is done.
	QMetaObject::invokeMethod(this, &Application::checkVersionPolicy, Qt::QueuedConnection);

	// Queued calls between threads copy their arguments by type name, which needs these
	// registrations.
	qRegisterMetaType<TokenData>("TokenData");
	qRegisterMetaType<QSmartCardData>("QSmartCardData");
	qRegisterMetaType<QEventLoop*>("QEventLoop*");
	qRegisterMetaType<WarningText>("WarningText");

	QDesktopServices::setUrlHandler(QStringLiteral("browse"), this, "browse");
	QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "mailTo");
	QAccessible::installFactory(accessibleSvgWidget);

	Settings::ARCA2_NOTIFICATION.clear();
	Settings::DEFAULT_DIR.clear();

	d->closeAction = new QAction(this);
	d->closeAction->setShortcut(Qt::CTRL | Qt::Key_W);
	connect(d->closeAction, &QAction::triggered, this, &Application::closeWindow);
	d->newWindowAction = new QAction(this);
	d->newWindowAction->setShortcut(Qt::CTRL | Qt::Key_N);
	connect(d->newWindowAction, &QAction::triggered, this, [] { openInWindow({}, false, false, true); });
	retranslateActions();

	setQuitOnLastWindowClosed(true);
	connect(this, &QGuiApplication::lastWindowClosed, &d->lastWindowTimer, [this] { d->lastWindowTimer.start(lastWindowDelay); });
	// Looks at the top-level widgets again after the delay: a window opened in the meantime keeps
	// this handler from quitting.
	connect(&d->lastWindowTimer, &QTimer::timeout, this, [] {
		const QWidgetList top = topLevelWidgets();
		if(std::none_of(top.cbegin(), top.cend(), [](QWidget *w) { return w->isVisible(); }))
			quit();
	});

	// The encrypted-container library's log, installed only when its file opens.
	SVArcaLogger::instance()->install();

	try
	{
		configureLibrary();
	}
	catch(const scrivo::Exception &e)
	{
		// The first-run dialog and the command line are skipped after this, since both come later
		// in the function.
		reportLibraryError(tr("Failed to initalize."), e);
		setQuitOnLastWindowClosed(true);
		return true;
	}

	// Queued like the version check, so that a main window opened during start() can become the
	// dialog's parent.
	QMetaObject::invokeMethod(this, &Application::showFirstRun, Qt::QueuedConnection);
	// With no arguments and a window already there, a second, empty window would be opened
	// otherwise.
	if(d->arguments.isEmpty() && !topLevelWidgets().isEmpty())
		return true;
	handleArguments(d->arguments);
	return true;
}

// The configuration and the signer are in place before the library starts, because its callback
// may come at any time afterwards. An exception from here is caught in start().
void Application::configureLibrary()
{
	scrivo::Conf::init(new ScrivoConf);
	setSigner(new QSigner(this));
	refreshTrustListCache(QDateTime::currentDateTimeUtc().addDays(-7));
	initializeLibrary(onLibraryInitialized);
}

void Application::initializeLibrary(const std::function<void(const scrivo::Exception *)> &callback)
{
	// Set before the call, so that the destructor terminates the library even if initialize()
	// throws half way.
	d->libraryStarted = true;
	scrivo::initialize(applicationName().toStdString(),
		QStringLiteral("%1/%2 (%3)").arg(applicationName(), applicationVersion(), applicationOs()).toStdString(),
		callback);
}

void Application::setShutdownWait(int ms)
{
	d->shutdownWait = ms;
}

// A main window is closed, a dialog is rejected so that it ends with its cancel result, and any
// other active window is closed. Without an active window nothing happens.
void Application::closeWindow()
{
	QWidget *active = activeWindow();
	if(active && active->inherits("MainWindow"))
		active->close();
	else if(auto *dialog = qobject_cast<QDialog*>(active))
		dialog->reject();
	else if(active)
		active->close();
}

void Application::handleMessage(const QString &message)
{
	QStringList args;
	for(const QString &part : message.split(QStringLiteral("\", \""), Qt::SkipEmptyParts))
	{
		if(part == QLatin1String("-crypto"))
		{
			args.append(part);
			continue;
		}
		const QUrl url(part, QUrl::StrictMode);
		args.append(url.isLocalFile() ? url.toLocalFile() : part);
	}
	handleArguments(args);
}

// removeAll() returns how many it removed, so an option may stand anywhere or be repeated, and
// what is left are the paths. The extension of the first path alone decides whether the files
// count as encrypted containers.
void Application::handleArguments(QStringList args)
{
	const int crypto = int(args.removeAll(QStringLiteral("-crypto")));
	const int sign = int(args.removeAll(QStringLiteral("-sign")));
	const int newWindow = int(args.removeAll(QStringLiteral("-newWindow")));
	const bool cryptoFile = !args.isEmpty() && (args.constFirst().endsWith(QLatin1String(".arca"), Qt::CaseInsensitive)
		|| args.constFirst().endsWith(QLatin1String(".arca2"), Qt::CaseInsensitive));
	openInWindow(args, cryptoFile || crypto > 0, sign > 0, newWindow > 0);
}

// Drops paths that are not existing files, then chooses a window: for files an idle main window
// without a document, without files the current main window, and a new one if neither is found or
// newWindow is set. With no files left it just brings the window to the front.
void Application::showInWindow(const QStringList &files, bool crypto, bool sign, bool newWindow)
{
	QStringList paths;
	for(const QString &file : files)
	{
		if(QFileInfo(file).isFile())
			paths.append(file);
	}
	MainWindow *window = nullptr;
	if(!newWindow)
	{
		if(!paths.isEmpty())
		{
			for(QWidget *w : topLevelWidgets())
			{
				// A window busy with an operation may not have its document yet.
				if(auto *main = qobject_cast<MainWindow*>(w); main && !main->isBusy() && main->windowFilePath().isEmpty())
				{
					window = main;
					break;
				}
			}
		}
		else
			window = qobject_cast<MainWindow*>(findMainWindow());
	}
	if(!window)
	{
		window = new MainWindow;
		// A new window is placed 20 pixels right of and below the first visible main or first-run
		// window, so that it does not cover it exactly.
		QWidget *other = nullptr;
		for(QWidget *w : topLevelWidgets())
		{
			if(w != window && w->isVisible() && (qobject_cast<MainWindow*>(w) || w->inherits("FirstRun")))
			{
				other = w;
				break;
			}
		}
		if(other)
			window->move(other->geometry().topLeft() + QPoint(20, 20));
		else if(QScreen *screen = screenAt(window->pos()))
		{
			const QRect a = screen->availableGeometry();
			const QRect f = window->frameGeometry();
			// Centres the window, 5 pixels to the left and 20 up. For a screen of 1920 by 1080 and
			// an 800 by 600 frame, both at the origin, x is 959 - 404 = 555 and y is 539 - 319 =
			// 220.
			window->move((a.left() + a.right()) / 2 - (f.left() + f.right() + 10) / 2,
				(a.top() + a.bottom()) / 2 - (f.top() + f.bottom() + 40) / 2);
		}
	}
	window->show();
	window->activateWindow();
	window->raise();
	if(paths.isEmpty())
		return;
	// A single file that is already a signature container is opened rather than signed at once.
	// This must precede the choice of page, which depends on sign.
	if(sign && paths.size() == 1 && isSignatureContainer(paths.constFirst()))
		sign = false;
	// A request to sign wins over crypto: an .arca file given with -sign goes to the signing page.
	const MainWindow::Pages page = crypto && !sign ? MainWindow::CryptoIntro : MainWindow::SignIntro;
	qCInfo(appLog).noquote() << "Open in window" << paths.join(QLatin1String(", ")) << "page" << int(page) << "sign" << sign;
	window->selectPage(page);
	window->openFiles(paths, false, sign);
}

bool Application::event(QEvent *event)
{
	// Switching on int lets a case stand for a number that is not a named QEvent type.
	switch(int(event->type()))
	{
	case QEvent::FileOpen:
		// File systems may deliver names with accents split into separate characters; form C joins
		// them, so the path compares equal to the usual spelling.
		handleArguments({ static_cast<QFileOpenEvent*>(event)->file().normalized(QString::NormalizationForm_C) });
		return true;
	case 1001:
		if(!activeWindow())
			openInWindow({}, false, false, false);
		return true;
	default:
		return ApplicationServices::event(event);
	}
}

// Tests the strictest limit first, so at most one of the two start-up dialogs is made. The
// unsupported one ends the program when it is closed. The check against the latest version waits
// for the configuration to finish loading and is repeated each time it reports a change.
void Application::checkVersionPolicy()
{
	const QString links = tr("Please download the latest version from <a href=\"https://www.torvik.example/en/scrivo4/install\">"
		"the installation page</a> or from the <a href=\"https://apps.torvik.example/scrivo4\">app store</a>.");
	WarningDialog *dialog = nullptr;
	if(isOlderThan(QLatin1String("QSCRIVO4-UNSUPPORTED")))
	{
		dialog = WarningDialog::create()->withTitle(tr("This version of ID-software on your computer is unsupported"))
			->withText(tr("The ID-software cannot be used until it is updated.") + QStringLiteral("<br />") + links);
		connect(dialog, &QDialog::finished, this, &QCoreApplication::quit);
	}
	else if(isOlderThan(QLatin1String("QSCRIVO4-SUPPORTED")))
	{
		dialog = WarningDialog::create()->withTitle(tr("Your ID-software has expired"))
			->withText(tr("Your ID-software has expired and should be updated.") + QStringLiteral("<br />") + links);
	}
	if(Configuration *c = conf())
	{
		connect(c, &Configuration::finished, this, [this, links](bool changed, const QString &) {
			if(!changed || !isOlderThan(QLatin1String("QSCRIVO4-LATEST")))
				return;
			QWidget *parent = activeWindow();
			WarningDialog *notice = WarningDialog::create(parent)->withTitle(tr("An ID-software update has been found"))
				->withText(tr("A new version of the ID-software is available.") + QStringLiteral("<br />") + links);
			if(parent)
				new Overlay(notice, parent->window());
			notice->exec();
		});
	}
	// open() returns at once, so this dialog does not hold up the event handling that called this
	// method.
	if(dialog)
		dialog->open();
}

void Application::showFirstRun()
{
	if(!Settings::SHOW_INTRO.value())
		return;
	// Cleared before the dialog opens, so it is not shown again even if the program ends while it
	// is up.
	Settings::SHOW_INTRO.assign(false);
	auto *intro = new FirstRun(findMainWindow());
	connect(intro, &FirstRun::langChanged, this, &Application::applyLanguage);
	intro->open();
}

bool Application::isMainWindow(const QWidget *widget) const
{
	return qobject_cast<const MainWindow *>(widget);
}

// The actions exist only after start() has created them, so a language change before that finds
// null pointers.
void Application::retranslateActions()
{
	if(d->closeAction)
		d->closeAction->setText(tr("Close Window"));
	if(d->newWindowAction)
		d->newWindowAction->setText(tr("New Window"));
}

// Called by the library when its trusted lists are loaded or have failed, with e null on success.
// It runs on the library's thread, so dialogs have to go through GuiThread.
void onLibraryInitialized(const scrivo::Exception *e)
{
	qCDebug(appLog) << "TSL loading finished";
	Application *app = s_app;
	if(!app)
		return;
	// Done on failure as well, so that waiting for the end of loading does not depend on success.
	app->markReady();
	if(!e)
		return;
	const scrivo::Exception error = *e;
	// The lambda holds a reference to the local copy, so it may run only while this function has
	// not returned.
	GuiThread::run([&error] {
		Application::reportLibraryError(QCoreApplication::translate("Application", "Failed to initalize."), error);
	});
}

void Application::reportLibraryError(const QString &title, const scrivo::Exception &e)
{
	int code = 0;
	const QStringList lines = Scrivo::parseException(e, code);
	WarningDialog::create()->withTitle(title)->withDetails(lines.join(QLatin1Char('\n')))->open();
}

// Qt's event loop must not be left by an exception, so whatever an event handler throws ends here
// as a dialog and the event counts as not handled. The catch-all has to stay last, behind the
// types that have their own text.
bool Application::notify(QObject *receiver, QEvent *event)
{
	try
	{
		return QApplication::notify(receiver, event);
	}
	catch(const scrivo::Exception &e)
	{
		reportLibraryError(tr("Caught exception!"), e);
	}
	catch(const std::bad_alloc &e)
	{
		WarningDialog::create()
			->withTitle(QCoreApplication::translate("DocumentModel", "Failed to add file"))
			->withText(tr("Added file(s) exceeds the maximum size limit of the container(120MB)."))
			->withDetails(QString::fromLocal8Bit(e.what()))
			->open();
	}
	catch(...)
	{
		WarningDialog::create()->withTitle(tr("Caught exception!"))->open();
	}
	return false;
}
