#include "Application.h"

#include "CheckConnection.h"
#include "FirstRun.h"
#include "MainWindow.h"
#include "Overlay.h"
#include "QSigner.h"
#include "ScrivoConf.h"
#include "SVArcaLogger.h"
#include "SettingsDialog.h"
#include "SystemInfo.h"
#include "WarningText.h"
#include "Configuration.h"
#include "FadeInNotification.h"
#include "GuiThread.h"
#include "LogFolder.h"
#include "Scrivo.h"
#include "Settings.h"
#include "ThreadSanitizer.h"
#include "WaitDialogHider.h"
#include "WarningDialog.h"

#include <scrivo/Conf.h>
#include <scrivo/Exception.h>
#include <scrivo/Library.h>

#include <QtCore/QAtomicPointer>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>
#include <QtCore/QTimer>
#include <QtCore/QTranslator>
#include <QtCore/QUrlQuery>
#include <QtCore/QVersionNumber>
#include <QtCore/QXmlStreamReader>
#include <QtWidgets/QAccessibleWidget>
#include <QtGui/QDesktopServices>
#include <QtGui/QFileOpenEvent>
#include <QtGui/QFontDatabase>
#include <QtGui/QScreen>
#include <QtNetwork/QNetworkProxyFactory>
#include <QtWidgets/QToolTip>
#include <QtNetwork/QSslCertificate>
#include <QtGui/QAction>
#include <QtWidgets/QDialog>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QProgressDialog>

#include <atomic>
#include <cstdio>
#include <new>

Q_LOGGING_CATEGORY(appLog, "qscrivo4.Application", QtInfoMsg)

namespace {

// The application while it exists; read by the library's callback thread.
std::atomic<Application*> s_app {nullptr};
std::atomic<Configuration*> s_standalone {nullptr};

QString suffixOf(const QString &path)
{
	const int dot = path.lastIndexOf(QLatin1Char('.'));
	return dot < 0 ? QString() : path.mid(dot + 1);
}

}

class Application::Private
{
public:
	// Read from worker threads through centralConfigValue.
	QAtomicPointer<Configuration> conf;
	QAction *closeAction = nullptr;
	QAction *newWindowAction = nullptr;
	QSigner *signer = nullptr;
	QTranslator appTranslator;
	QTranslator qtTranslator;
	// English beneath the program's texts, so that a text missing in "xq" shows in English.
	QTranslator englishTranslator;
	bool translatorsInstalled = false;
	QString language;
	QTimer lastWindowTimer;
	std::atomic_bool ready {false};
	// Where the start-up got to: the destructor undoes only that.
	enum { Constructed, Secondary, Primary } role = Constructed;
	bool libraryStarted = false;
	int shutdownWait = Application::shutdownWait;
	QStringList arguments;
	int exitCode = 0;
	QString mailAttachment;
};

Application::Application(int &argc, char **argv)
	: QtSingleApplication(argc, argv)
	, d(new Private)
{
	s_app = this;
	setApplicationName(QStringLiteral("qscrivo4"));
	setApplicationVersion(QStringLiteral(QSCRIVO_VERSION));
	setOrganizationDomain(QStringLiteral("torvik.example"));
	setOrganizationName(QStringLiteral("Torvik"));
	setDesktopFileName(QStringLiteral("example.torvik.qscrivo4"));
	d->lastWindowTimer.setSingleShot(true);
}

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
			if(!d->ready)
			{
				QEventLoop loop;
				connect(this, &Application::TSLLoadingFinished, &loop, &QEventLoop::quit);
				QTimer::singleShot(d->shutdownWait, &loop, &QEventLoop::quit);
				if(!d->ready)
					loop.exec();
			}
			scrivo::terminate();
		}
		delete d->signer;
		d->signer = nullptr;
		QDesktopServices::unsetUrlHandler(QStringLiteral("browse"));
		QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
		if(property("restart").toBool())
			QProcess::startDetached(applicationFilePath(), d->arguments);
	}
	delete d->signer;
	delete d->conf.fetchAndStoreOrdered(nullptr);
	s_app = nullptr;
	delete d;
}

int Application::run()
{
	if(!start())
		return d->exitCode;
	return exec();
}

bool Application::start()
{
	if(LogFolder::exists(QStringLiteral("qscrivo4.log")))
		qInstallMessageHandler(logMessageToFile);
	d->arguments = arguments().mid(1);
	setWindowIcon(QIcon(QStringLiteral(":/images/Icon.svg")));
	if(isRunning())
	{
		d->role = Private::Secondary;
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
	QMetaObject::invokeMethod(this, &Application::checkVersionPolicy, Qt::QueuedConnection);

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
		reportLibraryError(tr("Failed to initalize."), e);
		setQuitOnLastWindowClosed(true);
		return true;
	}

	QMetaObject::invokeMethod(this, &Application::showFirstRun, Qt::QueuedConnection);
	if(d->arguments.isEmpty() && !topLevelWidgets().isEmpty())
		return true;
	handleArguments(d->arguments);
	return true;
}

void Application::applyAppearance()
{
	applyLook();
	applyLanguage(Settings::LANGUAGE.value());
}

void Application::applyLook()
{
	QPalette p = palette();
	p.setBrush(QPalette::Link, QBrush(QColor(0x2F, 0x70, 0xB6)));
	p.setBrush(QPalette::LinkVisited, QBrush(QColor(0x2F, 0x70, 0xB6)));
	setPalette(p);
	setStyleSheet(QStringLiteral("QDialogButtonBox { dialogbuttonbox-buttons-have-icons: 0; }\n"));
	QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Roboto-Bold.ttf"));
	QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Roboto-Regular.ttf"));
	QFont tipFont;
	tipFont.setFamilies({QStringLiteral("Roboto"), QStringLiteral("Helvetica")});
	tipFont.setPixelSize(14);
	QToolTip::setFont(tipFont);
}

void Application::configureLibrary()
{
	scrivo::Conf::init(new ScrivoConf);
	d->signer = new QSigner(this);
	refreshTrustListCache(QDateTime::currentDateTimeUtc().addDays(-7));
	initializeLibrary(onLibraryInitialized);
}

void Application::initializeLibrary(const std::function<void(const scrivo::Exception *)> &callback)
{
	d->libraryStarted = true;
	scrivo::initialize(applicationName().toStdString(),
		QStringLiteral("%1/%2 (%3)").arg(applicationName(), applicationVersion(), applicationOs()).toStdString(),
		callback);
}

void Application::setShutdownWait(int ms)
{
	d->shutdownWait = ms;
}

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

QString Application::handOverMessage(const QStringList &args, const QString &folder)
{
	static const QStringList flags { QStringLiteral("-crypto"), QStringLiteral("-sign"), QStringLiteral("-newWindow") };
	QStringList parts;
	for(const QString &arg : args)
	{
		if(flags.contains(arg))
			parts.append(arg);
		else
			parts.append(QString::fromLatin1(QUrl::fromLocalFile(QDir(folder).absoluteFilePath(arg)).toEncoded(QUrl::FullyEncoded)));
	}
	return parts.join(QStringLiteral("\", \""));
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

void Application::handleArguments(QStringList args)
{
	const int crypto = int(args.removeAll(QStringLiteral("-crypto")));
	const int sign = int(args.removeAll(QStringLiteral("-sign")));
	const int newWindow = int(args.removeAll(QStringLiteral("-newWindow")));
	const bool cryptoFile = !args.isEmpty() && (args.constFirst().endsWith(QLatin1String(".arca"), Qt::CaseInsensitive)
		|| args.constFirst().endsWith(QLatin1String(".arca2"), Qt::CaseInsensitive));
	openInWindow(args, cryptoFile || crypto > 0, sign > 0, newWindow > 0);
}

void Application::openInWindow(const QStringList &files, bool crypto, bool sign, bool newWindow)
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
			window->move((a.left() + a.right()) / 2 - (f.left() + f.right() + 10) / 2,
				(a.top() + a.bottom()) / 2 - (f.top() + f.bottom() + 40) / 2);
		}
	}
	window->show();
	window->activateWindow();
	window->raise();
	if(paths.isEmpty())
		return;
	if(sign && paths.size() == 1 && isSignatureContainer(paths.constFirst()))
		sign = false;
	const MainWindow::Pages page = crypto && !sign ? MainWindow::CryptoIntro : MainWindow::SignIntro;
	qCInfo(appLog).noquote() << "Open in window" << paths.join(QLatin1String(", ")) << "page" << int(page) << "sign" << sign;
	window->selectPage(page);
	window->openFiles(paths, false, sign);
}

bool Application::event(QEvent *event)
{
	switch(int(event->type()))
	{
	case QEvent::FileOpen:
		handleArguments({ static_cast<QFileOpenEvent*>(event)->file().normalized(QString::NormalizationForm_C) });
		return true;
	case 1001:
		if(!activeWindow())
			openInWindow({}, false, false, false);
		return true;
	default:
		return QtSingleApplication::event(event);
	}
}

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
	if(dialog)
		dialog->open();
}

void Application::showFirstRun()
{
	if(!Settings::SHOW_INTRO.value())
		return;
	Settings::SHOW_INTRO.assign(false);
	auto *intro = new FirstRun(findMainWindow());
	connect(intro, &FirstRun::langChanged, this, &Application::applyLanguage);
	intro->open();
}

QString Application::diagnosticsArgument(const QStringList &args)
{
	for(qsizetype i = 1; i < args.size(); ++i)
	{
		const QString &arg = args.at(i);
		if(arg == QLatin1String("-diag") || arg.startsWith(QLatin1String("-diag:")))
			return arg;
	}
	return {};
}

QString Application::diagnosticsOutput(const QString &argument)
{
	QString path = argument.mid(5);
	while(path.startsWith(QLatin1Char(':')))
		path.remove(0, 1);
	return path;
}

Configuration *Application::conf() const
{
	return d->conf.loadAcquire();
}

QSigner *Application::signer() const
{
	return d->signer;
}

void Application::installConfiguration(Configuration *conf)
{
	auto *app = qobject_cast<Application*>(QCoreApplication::instance());
	if(!app)
		return;
	if(conf)
		conf->setParent(app);
	Configuration *old = app->d->conf.fetchAndStoreOrdered(conf);
	if(old != conf)
		delete old;
}

Configuration *Application::takeConfiguration()
{
	auto *app = qobject_cast<Application*>(QCoreApplication::instance());
	if(!app)
		return nullptr;
	Configuration *conf = app->d->conf.fetchAndStoreOrdered(nullptr);
	if(conf)
		conf->setParent(nullptr);
	return conf;
}

Configuration *Application::configuration()
{
	if(Application *app = s_app)
		return app->conf();
	return s_standalone;
}

void Application::useConfiguration(Configuration *conf)
{
	s_standalone = conf;
}

QJsonValue Application::centralConfigValue(QLatin1String key)
{
	Configuration *conf = configuration();
	if(!conf)
		return QJsonValue(QJsonValue::Undefined);
	return conf->object().value(key);
}

QWidget *Application::findMainWindow()
{
	// MainWindow is a plain QWidget subclass; match it by its meta-object name.
	QWidget *active = activeWindow();
	if(active && active->inherits("MainWindow"))
		return active;
	const QWidgetList top = topLevelWidgets();
	for(QWidget *w : top)
	{
		if(w->inherits("MainWindow"))
			return w;
	}
	for(QWidget *w : top)
	{
		if(qobject_cast<QDialog*>(w))
			return w;
	}
	return nullptr;
}

bool Application::isOlderThan(QLatin1String key)
{
	const QVersionNumber wanted = QVersionNumber::fromString(centralConfigValue(key).toString());
	return QVersionNumber::fromString(applicationVersion()) < wanted;
}

const QStringList &Application::signatureContainerSuffixes()
{
	static const QStringList suffixes {
		QStringLiteral("asice"), QStringLiteral("sce"), QStringLiteral("asics"), QStringLiteral("scs"),
		QStringLiteral("vsig"), QStringLiteral("edoc"), QStringLiteral("adoc"),
	};
	return suffixes;
}

bool Application::isSignatureContainer(const QString &path)
{
	return signatureContainerSuffixes().contains(suffixOf(path), Qt::CaseInsensitive);
}

QVariant Application::libraryConfigValue(ConfParameter parameter, const QVariant &def)
{
	scrivo::ConfV5 fallback;
	const scrivo::Conf *conf = scrivo::Conf::instance();
	if(!conf)
		conf = &fallback;
	std::string value;
	switch(parameter)
	{
	case TSLCerts:
	{
		QList<QSslCertificate> list;
		for(const scrivo::X509Cert &cert : conf->TSLCerts())
		{
			const std::vector<unsigned char> der = cert;
			const QSslCertificate c(QByteArray(reinterpret_cast<const char*>(der.data()), qsizetype(der.size())), QSsl::Der);
			if(!c.isNull())
				list.append(c);
		}
		return QVariant::fromValue(list);
	}
	case TSAUrl: value = conf->TSUrl(); break;
	case TSLUrl:
		if(const QJsonValue central = centralConfigValue("TSL-URL"); central.isString())
			value = central.toString().toStdString();
		else
			value = conf->TSLUrl();
		break;
	case TSLCache: value = conf->TSLCache(); break;
	case KalvoUrl:
	default: value = conf->verifyServiceUri(); break;
	}
	const QString text = QString::fromStdString(value);
	return text.isEmpty() ? QVariant(def.toString()) : QVariant(text);
}

void Application::retranslateActions()
{
	if(d->closeAction)
		d->closeAction->setText(tr("Close Window"));
	if(d->newWindowAction)
		d->newWindowAction->setText(tr("New Window"));
}

QString Application::language() const
{
	return d->language;
}

void Application::applyLanguage(const QString &lang)
{
	if(lang == d->language)
		return;
	d->language = lang;
	Settings::LANGUAGE.assign(lang);
	// The toolkit has no locale of the home country: its formats follow English as used in
	// Europe, never another real national language.
	QLocale::setDefault(lang == QLatin1String("en") ? QLocale(QLocale::English, QLocale::UnitedKingdom)
		: QLocale(QLocale::English, QLocale::Europe));
	if(!d->translatorsInstalled)
	{
		installTranslator(&d->englishTranslator);
		installTranslator(&d->appTranslator);
		installTranslator(&d->qtTranslator);
		d->translatorsInstalled = true;
	}
	// Loading replaces what a translator held; a file that does not load leaves it empty.
	static_cast<void>(d->appTranslator.load(QStringLiteral(":/translations/%1.qm").arg(lang)));
	static_cast<void>(d->qtTranslator.load(QStringLiteral(":/translations/qtbase_%1.qm").arg(lang)));
	static_cast<void>(d->englishTranslator.load(lang == QLatin1String("en") ? QString() : QStringLiteral(":/translations/en.qm")));
	retranslateActions();
	QEvent change(QEvent::LanguageChange);
	sendEvent(this, &change);
}

quint32 trustListSequenceNumber(const QString &path)
{
	QFile file(path);
	if(!file.open(QFile::ReadOnly))
		return 0;
	QXmlStreamReader xml(&file);
	while(!xml.atEnd())
	{
		if(xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("TSLSequenceNumber"))
			continue;
		bool ok = false;
		const quint32 number = xml.readElementText().trimmed().toUInt(&ok);
		return ok ? number : 0;
	}
	return 0;
}

void Application::refreshTrustListCache(const QDateTime &fileTime)
{
	const QString cache = libraryConfigValue(TSLCache, QString()).toString();
	if(cache.isEmpty())
		return;
	QDir().mkpath(cache);
	const QDir builtIn(QStringLiteral(":/TSL/"));
	for(const QString &name : builtIn.entryList(QDir::Files))
	{
		const QString target = cache + QLatin1Char('/') + name;
		const QString source = builtIn.filePath(name);
		if(trustListSequenceNumber(target) >= trustListSequenceNumber(source))
			continue;
		QDir folder(cache);
		for(const QString &old : folder.entryList({name + QLatin1Char('*')}, QDir::Files | QDir::Hidden))
			folder.remove(old);
		if(!QFile::copy(source, target))
			continue;
		QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther);
		QFile copy(target);
		if(fileTime.isValid() && copy.open(QFile::Append))
			copy.setFileTime(fileTime, QFileDevice::FileModificationTime);
	}
}

bool Application::isReady() const
{
	return d->ready;
}

void Application::waitForTrustLists(const QString &path)
{
	if(!isSignatureContainer(path) || d->ready)
		return;
	WaitDialogHider hider;
	QProgressDialog progress(tr("Loading TSL lists"), QString(), 0, 100, findMainWindow(),
		Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint);
	progress.setWindowModality(Qt::WindowModal);
	progress.setCancelButton(nullptr);
	progress.setFixedSize(progress.size());
	progress.setMinimumWidth(300);
	if(auto *bar = progress.findChild<QProgressBar*>())
		bar->setTextVisible(false);
	QTimer timer;
	connect(&timer, &QTimer::timeout, &progress, [&progress] {
		if(progress.value() + 1 == progress.maximum())
			progress.setValue(0);
		progress.setValue(progress.value() + 1);
	});
	timer.start(100);
	progress.show();
	QEventLoop loop;
	connect(this, &Application::TSLLoadingFinished, &loop, &QEventLoop::quit);
	if(!d->ready)
		loop.exec();
	timer.stop();
	progress.close();
}

void onLibraryInitialized(const scrivo::Exception *e)
{
	qCDebug(appLog) << "TSL loading finished";
	Application *app = s_app;
	if(!app)
		return;
	app->d->ready = true;
	Q_EMIT app->TSLLoadingFinished();
	if(!e)
		return;
	const scrivo::Exception error = *e;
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

void logMessageToFile(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
	// Writing may itself log (a failing open): such messages are dropped, not recursed into.
	static thread_local bool writing = false;
	if(writing)
		return;
	writing = true;
	QFile file;
	if(LogFolder::open(file, QStringLiteral("qscrivo4.log"), QFile::WriteOnly | QFile::Append))
	{
		QByteArray line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss ")).toUtf8();
		switch(type)
		{
		case QtDebugMsg: line += 'D'; break;
		case QtWarningMsg: line += 'W'; break;
		case QtCriticalMsg: line += 'C'; break;
		case QtFatalMsg: line += 'F'; break;
		case QtInfoMsg: line += 'I'; break;
		}
		line += ' ';
		line += context.category ? context.category : "default";
		line += ' ';
		if(context.line > 0)
		{
			line += QStringLiteral("%1:%2 \"%3\" ")
				.arg(QFileInfo(QString::fromUtf8(context.file)).fileName()).arg(context.line)
				.arg(QString::fromUtf8(context.function)).toUtf8();
		}
		line += message.toUtf8();
		line += '\n';
		file.write(line);
		file.close();
	}
	writing = false;
}

bool Application::checkCentralConfigReachable()
{
	CheckConnection connection;
	Configuration *conf = configuration();
	if(connection.check(conf ? conf->url() : Configuration::Source::standard().url))
		return true;
	GuiThread::run([] {
		QWidget *window = findMainWindow();
		if(QWidget *topBar = window ? window->findChild<QWidget*>(QStringLiteral("topBar")) : nullptr)
			FadeInNotification::error(topBar, QCoreApplication::translate("MainWindow", "Check internet connection"), 65);
	});
	return false;
}

void Application::browse(const QUrl &url)
{
	QUrl local(url);
	local.setScheme(QStringLiteral("file"));
	QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(local.toLocalFile()).absolutePath()));
}

void Application::setMailAttachment(const QString &path)
{
	if(Application *app = s_app)
		app->d->mailAttachment = path;
}

void Application::mailTo(const QUrl &url)
{
	const QUrlQuery query(url);
	const QString subject = query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded);
	QString attachment = query.queryItemValue(QStringLiteral("attachment"), QUrl::FullyDecoded);
	// Only the file the program itself offered just now is attached: a link from a document
	// cannot make the mail client send another file.
	const QString registered = std::exchange(d->mailAttachment, QString());
	if(attachment.isEmpty() || attachment != registered)
		attachment.clear();

	QString client;
	const QStringList environment = QProcess::systemEnvironment();
	auto matches = [&environment](const QString &pattern) {
		const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
		return std::any_of(environment.cbegin(), environment.cend(), [&re](const QString &entry) {
			return re.match(entry).hasMatch();
		});
	};
	if(matches(QStringLiteral("KDE_FULL_SESSION.*")))
	{
		QProcess kreadconfig;
		kreadconfig.start(QStringLiteral("kreadconfig"), {
			QStringLiteral("--file"), QStringLiteral("emaildefaults"),
			QStringLiteral("--group"), QStringLiteral("PROFILE_Default"),
			QStringLiteral("--key"), QStringLiteral("EmailClient") });
		kreadconfig.waitForFinished(30000);
		const QString output = QString::fromLocal8Bit(kreadconfig.readAllStandardOutput()).trimmed();
		if(output.contains(QLatin1String("thunderbird")))
			client = output;
	}
	else if(matches(QStringLiteral("GNOME_DESKTOP_SESSION_ID.*")))
	{
		const QString key = QStringLiteral("Default Applications/x-scheme-handler/mailto");
		QStringList lists { QDir::homePath() + QStringLiteral("/.local/share/applications/mimeapps.list") };
		for(const QString &dir : qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts))
			lists.append(dir + QStringLiteral("/applications/defaults.list"));
		for(const QString &list : lists)
		{
			if(QSettings(list, QSettings::IniFormat).value(key).toString().contains(QLatin1String("thunderbird")))
			{
				client = QStringLiteral("/usr/bin/thunderbird");
				break;
			}
		}
	}

	bool started = false;
	if(!client.isEmpty())
	{
		QString fields = QStringLiteral("subject='%1'").arg(QString(subject).remove(QLatin1Char('\'')));
		if(!attachment.isEmpty())
			fields += QStringLiteral(",attachment='%1'").arg(QString::fromUtf8(QUrl::fromLocalFile(attachment).toEncoded())
				.replace(QLatin1Char('\''), QLatin1String("%27")));
		started = QProcess::startDetached(client, { QStringLiteral("-compose"), fields });
	}
	else if(!attachment.isEmpty())
	{
		started = QProcess::startDetached(QStringLiteral("xdg-email"), {
			QStringLiteral("--subject"), subject, QStringLiteral("--attach"), attachment });
	}
	else
	{
		// The link as it is, as one argument: nothing in it is read as an option.
		QUrl plain(url);
		QUrlQuery rest(query);
		rest.removeAllQueryItems(QStringLiteral("attachment"));
		plain.setQuery(rest);
		const QString link = plain.toString(QUrl::FullyEncoded);
		if(link.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
			started = QProcess::startDetached(QStringLiteral("xdg-email"), { link });
	}
	if(!started)
	{
		// The desktop's own handler: ours is taken off meanwhile, or it would be called again.
		QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
		QUrl plain(url);
		QUrlQuery rest(query);
		rest.removeAllQueryItems(QStringLiteral("attachment"));
		plain.setQuery(rest);
		QDesktopServices::openUrl(plain);
		QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "mailTo");
	}
}

void Application::openHelp()
{
	QDesktopServices::openUrl(QUrl(tr("https://www.torvik.example/en/scrivo4/help/")));
}

QAccessibleInterface *accessibleSvgWidget(const QString &className, QObject *object)
{
	if(className == QLatin1String("QSvgWidget") && object && object->isWidgetType())
		return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StaticText, QString());
	return nullptr;
}
