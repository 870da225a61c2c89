/*
 * Provides program-wide services around one application object: the central configuration pointer,
 * look and language, the trusted-list cache and the wait for it, the log file, and the handlers
 * for mail and file links. Static functions reach the object through s_app, which the constructor
 * sets and the destructor clears, or through the QCoreApplication instance; configuration reads
 * fall back to s_standalone when there is no application. Configuration values flow from the
 * installed Configuration through centralConfigValue into libraryConfigValue and isOlderThan. A
 * derived application adds windows by overriding virtual functions whose bodies here do nothing or
 * answer false. markReady releases callers blocked in waitForTrustLists.
 */
#include "ApplicationServices.h"

#include "CheckConnection.h"
#include "Configuration.h"
#include "FadeInNotification.h"
#include "GuiThread.h"
#include "LogFolder.h"
#include "Settings.h"
#include "WaitDialogHider.h"

#include <scrivo/Conf.h>

#include <QtCore/QAtomicPointer>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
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
#include <QtGui/QFontDatabase>
#include <QtWidgets/QToolTip>
#include <QtNetwork/QSslCertificate>
#include <QtWidgets/QDialog>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QProgressDialog>

#include <atomic>

namespace {

// The application while it exists; read by the library's callback thread.
std::atomic<ApplicationServices*> s_app {nullptr};
// Consulted only while s_app is null, so an application object hides it even when that object has
// no configuration. It is a borrowed pointer: nothing here deletes it.
std::atomic<Configuration*> s_standalone {nullptr};

// Searches the whole path for the last dot: "a/b.tar.asice" gives "asice", and a path without a
// dot gives a null string. With a dot only in a folder name, "x.d/file" gives "d/file", which
// equals no container suffix.
QString suffixOf(const QString &path)
{
	const int dot = path.lastIndexOf(QLatin1Char('.'));
	return dot < 0 ? QString() : path.mid(dot + 1);
}

}

class ApplicationServices::Private
{
public:
	// Read from worker threads through centralConfigValue.
	QAtomicPointer<Configuration> conf;
	QSigner *signer = nullptr;
	QTranslator appTranslator;
	QTranslator qtTranslator;
	// English beneath the program's texts, so that a text missing in "xq" shows in English.
	QTranslator englishTranslator;
	// Set by the first applyLanguage. Later switches only reload the translators, which stay
	// installed.
	bool translatorsInstalled = false;
	// Empty until the first applyLanguage, so the first real language code gets past the early
	// return there.
	QString language;
	// Goes from false to true in markReady; nothing here sets it back.
	std::atomic_bool ready {false};
	// Good for one use: mailTo takes the path and leaves this empty, whether or not the link
	// matched it.
	QString mailAttachment;
};

ApplicationServices::ApplicationServices(int &argc, char **argv)
	: QtSingleApplication(argc, argv)
	, d(new Private)
{
	// Set after d exists, because static functions that find the object here go straight on to d.
	s_app = this;
}

ApplicationServices::~ApplicationServices()
{
	// Empties the pointer before deleting, so that a later conf() gets null. Left to the QObject
	// parent, the configuration would die only in the base class destructor, when d is already
	// gone.
	delete d->conf.fetchAndStoreOrdered(nullptr);
	s_app = nullptr;
	delete d;
}

ApplicationServices *ApplicationServices::instance()
{
	return s_app;
}

void ApplicationServices::applyAppearance()
{
	applyLook();
	applyLanguage(Settings::LANGUAGE.value());
}

void ApplicationServices::applyLook()
{
	// Starts from the current palette, so the roles not set below keep their colours.
	QPalette p = palette();
	p.setBrush(QPalette::Link, QBrush(QColor(0x2F, 0x70, 0xB6)));
	p.setBrush(QPalette::LinkVisited, QBrush(QColor(0x2F, 0x70, 0xB6)));
	setPalette(p);
	setStyleSheet(QStringLiteral("QDialogButtonBox { dialogbuttonbox-buttons-have-icons: 0; }\n"));
	QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Roboto-Bold.ttf"));
	QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Roboto-Regular.ttf"));
	QFont tipFont;
	// Helvetica is tried when Roboto is not available.
	tipFont.setFamilies({QStringLiteral("Roboto"), QStringLiteral("Helvetica")});
	tipFont.setPixelSize(14);
	QToolTip::setFont(tipFont);
}

QString ApplicationServices::handOverMessage(const QStringList &args, const QString &folder)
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

void ApplicationServices::openInWindow(const QStringList &files, bool crypto, bool sign, bool newWindow)
{
	if(ApplicationServices *app = s_app)
		app->showInWindow(files, crypto, sign, newWindow);
}

// At this layer no widget counts as a main window; without an override findMainWindow can find
// only dialogs.
bool ApplicationServices::isMainWindow(const QWidget *) const
{
	return false;
}

void ApplicationServices::showInWindow(const QStringList &, bool, bool, bool)
{
}

QString ApplicationServices::diagnosticsArgument(const QStringList &args)
{
	// Starts at 1 because the first argument is the program itself. The first match wins, and
	// "-diagnose" does not match, since the name must end there or go on with a colon.
	for(qsizetype i = 1; i < args.size(); ++i)
	{
		const QString &arg = args.at(i);
		if(arg == QLatin1String("-diag") || arg.startsWith(QLatin1String("-diag:")))
			return arg;
	}
	return {};
}

QString ApplicationServices::diagnosticsOutput(const QString &argument)
{
	// 5 is the length of "-diag", so the argument must come from diagnosticsArgument.
	// "-diag:/tmp/r.txt" leaves ":/tmp/r.txt" and then "/tmp/r.txt"; a bare "-diag" leaves an
	// empty path.
	QString path = argument.mid(5);
	while(path.startsWith(QLatin1Char(':')))
		path.remove(0, 1);
	return path;
}

Configuration *ApplicationServices::conf() const
{
	// The acquire pairs with the ordered exchange in installConfiguration: a thread that sees the
	// pointer also sees the finished object behind it. The pointer is good until the next
	// installConfiguration, which deletes the old object.
	return d->conf.loadAcquire();
}

QSigner *ApplicationServices::signer() const
{
	return d->signer;
}

void ApplicationServices::setSigner(QSigner *signer)
{
	d->signer = signer;
}

// Without an ApplicationServices object nothing is taken over, and conf stays the caller's to
// delete. A null conf just removes and deletes the installed one.
void ApplicationServices::installConfiguration(Configuration *conf)
{
	auto *app = qobject_cast<ApplicationServices*>(QCoreApplication::instance());
	if(!app)
		return;
	if(conf)
		conf->setParent(app);
	// Exchanges first and deletes afterwards, so that reads from here on get the new pointer.
	// Installing the same object twice must not delete it, hence the comparison.
	Configuration *old = app->d->conf.fetchAndStoreOrdered(conf);
	if(old != conf)
		delete old;
}

Configuration *ApplicationServices::takeConfiguration()
{
	auto *app = qobject_cast<ApplicationServices*>(QCoreApplication::instance());
	if(!app)
		return nullptr;
	Configuration *conf = app->d->conf.fetchAndStoreOrdered(nullptr);
	// Without this the application would still delete, as its child, an object that now belongs to
	// the caller.
	if(conf)
		conf->setParent(nullptr);
	return conf;
}

Configuration *ApplicationServices::configuration()
{
	// Once an application exists its answer counts, even a null one.
	if(ApplicationServices *app = s_app)
		return app->conf();
	return s_standalone;
}

void ApplicationServices::useConfiguration(Configuration *conf)
{
	s_standalone = conf;
}

QJsonValue ApplicationServices::centralConfigValue(QLatin1String key)
{
	// A missing configuration gives the same Undefined as a missing key, so callers need just one
	// test. object() returns a copy, so the lookup runs outside the configuration's lock.
	Configuration *conf = configuration();
	if(!conf)
		return QJsonValue(QJsonValue::Undefined);
	return conf->object().value(key);
}

// Prefers the active main window, so that with several open the one in use is chosen; then takes a
// main window from the top-level list, then a dialog, else null. Callers must be ready for null.
QWidget *ApplicationServices::findMainWindow()
{
	// The main window is a class of a higher layer: the application object tells it.
	const ApplicationServices *app = instance();
	QWidget *active = activeWindow();
	if(app && active && app->isMainWindow(active))
		return active;
	const QWidgetList top = topLevelWidgets();
	for(QWidget *w : top)
	{
		if(app && app->isMainWindow(w))
			return w;
	}
	// With no main window open, a dialog can still serve as parent, as for the progress dialog of
	// waitForTrustLists.
	for(QWidget *w : top)
	{
		if(qobject_cast<QDialog*>(w))
			return w;
	}
	return nullptr;
}

bool ApplicationServices::isOlderThan(QLatin1String key)
{
	// A missing or non-text value gives a null version, which no version is lower than, so the
	// answer is false. Segments compare as numbers: 4.10 is not older than 4.9.
	const QVersionNumber wanted = QVersionNumber::fromString(centralConfigValue(key).toString());
	return QVersionNumber::fromString(applicationVersion()) < wanted;
}

const QStringList &ApplicationServices::signatureContainerSuffixes()
{
	static const QStringList suffixes {
		QStringLiteral("asice"), QStringLiteral("sce"), QStringLiteral("asics"), QStringLiteral("scs"),
		QStringLiteral("vsig"), QStringLiteral("edoc"), QStringLiteral("adoc"),
	};
	return suffixes;
}

bool ApplicationServices::isSignatureContainer(const QString &path)
{
	return signatureContainerSuffixes().contains(suffixOf(path), Qt::CaseInsensitive);
}

QVariant ApplicationServices::libraryConfigValue(ConfParameter parameter, const QVariant &def)
{
	// Used when the library has no configuration instance. It is declared outside the test because
	// conf may point to it until the function returns.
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
			// Certificates that Qt cannot parse are left out, so the list can be shorter than the
			// library's.
			if(!c.isNull())
				list.append(c);
		}
		// Returned directly: def plays no part for certificates, and an empty list stays an empty
		// list.
		return QVariant::fromValue(list);
	}
	case TSAUrl: value = conf->TSUrl(); break;
	case TSLUrl:
		// A text under "TSL-URL" goes before the library's address. Even an empty one counts: the
		// result is then def, not the library's value.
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
	// def is passed on as text, so a caller that gave none gets an empty string, not an invalid
	// QVariant.
	return text.isEmpty() ? QVariant(def.toString()) : QVariant(text);
}

void ApplicationServices::retranslateActions()
{
}

QString ApplicationServices::language() const
{
	return d->language;
}

void ApplicationServices::applyLanguage(const QString &lang)
{
	// Choosing the current language again neither stores it nor sends a change event.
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
		// Qt asks the most recently installed translator first, so English has to be installed
		// first to be consulted last.
		installTranslator(&d->englishTranslator);
		installTranslator(&d->appTranslator);
		installTranslator(&d->qtTranslator);
		d->translatorsInstalled = true;
	}
	// Loading replaces what a translator held; a file that does not load leaves it empty.
	static_cast<void>(d->appTranslator.load(QStringLiteral(":/translations/%1.qm").arg(lang)));
	static_cast<void>(d->qtTranslator.load(QStringLiteral(":/translations/qtbase_%1.qm").arg(lang)));
	// For "en" the program's own translator already holds this catalogue, so the fallback is
	// emptied.
	static_cast<void>(d->englishTranslator.load(lang == QLatin1String("en") ? QString() : QStringLiteral(":/translations/en.qm")));
	retranslateActions();
	// QApplication passes this event on to the top-level windows, which is how open windows learn
	// of the switch. It must follow the loading, or they would fetch the old texts.
	QEvent change(QEvent::LanguageChange);
	sendEvent(this, &change);
}

// Reads only as far as the first TSLSequenceNumber element, not the whole list. Malformed XML ends
// the loop and a number that does not parse gives 0 too, so a damaged cached copy ranks below a
// built-in list numbered 1 or higher.
quint32 trustListSequenceNumber(const QString &path)
{
	QFile file(path);
	if(!file.open(QFile::ReadOnly))
		return 0;
	QXmlStreamReader xml(&file);
	while(!xml.atEnd())
	{
		// name() is the local name, so a namespace prefix on the element makes no difference.
		if(xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("TSLSequenceNumber"))
			continue;
		bool ok = false;
		const quint32 number = xml.readElementText().trimmed().toUInt(&ok);
		return ok ? number : 0;
	}
	return 0;
}

void ApplicationServices::refreshTrustListCache(const QDateTime &fileTime)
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
		// Equal numbers keep the cached file: with 47 built in, a cached 45 is replaced, while 47
		// and 50 stay.
		if(trustListSequenceNumber(target) >= trustListSequenceNumber(source))
			continue;
		QDir folder(cache);
		// Removes the old list and the files whose names extend it, such as "a.xml.etag" beside
		// "a.xml". QFile::copy does not overwrite, so the target has to be gone first.
		for(const QString &old : folder.entryList({name + QLatin1Char('*')}, QDir::Files | QDir::Hidden))
			folder.remove(old);
		if(!QFile::copy(source, target))
			continue;
		// A file copied out of the Qt resources is read-only; without the owner's write permission
		// the opening below would fail.
		QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther);
		// setFileTime needs an open file, and Append opens it without touching the contents.
		QFile copy(target);
		if(fileTime.isValid() && copy.open(QFile::Append))
			copy.setFileTime(fileTime, QFileDevice::FileModificationTime);
	}
}

bool ApplicationServices::isReady() const
{
	return d->ready;
}

void ApplicationServices::markReady()
{
	// The flag goes first: waitForTrustLists tests it after connecting to the signal, so a waiter
	// either sees the flag or gets the signal.
	d->ready = true;
	Q_EMIT TSLLoadingFinished();
}

void ApplicationServices::waitForTrustLists(const QString &path)
{
	if(!isSignatureContainer(path) || d->ready)
		return;
	WaitDialogHider hider;
	QProgressDialog progress(QCoreApplication::translate("Application", "Loading TSL lists"), QString(), 0, 100, findMainWindow(),
		Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint);
	progress.setWindowModality(Qt::WindowModal);
	// Removes the cancel button: the wait ends with TSLLoadingFinished, not by the user's choice.
	progress.setCancelButton(nullptr);
	progress.setFixedSize(progress.size());
	progress.setMinimumWidth(300);
	if(auto *bar = progress.findChild<QProgressBar*>())
		bar->setTextVisible(false);
	QTimer timer;
	// The bar shows activity, not progress. It moves one step per 100 ms and at 99 goes to 0 and
	// then 1, so it never reaches 100, where QProgressDialog would by default reset and hide
	// itself.
	connect(&timer, &QTimer::timeout, &progress, [&progress] {
		if(progress.value() + 1 == progress.maximum())
			progress.setValue(0);
		progress.setValue(progress.value() + 1);
	});
	timer.start(100);
	progress.show();
	QEventLoop loop;
	connect(this, &ApplicationServices::TSLLoadingFinished, &loop, &QEventLoop::quit);
	// Tested again after connecting: if loading ended since the first test, the signal has already
	// gone and the loop would wait for it in vain.
	if(!d->ready)
		loop.exec();
	timer.stop();
	progress.close();
}

// Opens, appends one line and closes for each message, so that the text is out of the program's
// buffers before a fatal message ends it. If the log cannot be opened the message is dropped.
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
		// Qt leaves the line at 0 when the code was built without message context; the location is
		// then omitted.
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

// Blocks its caller until the probe ends. Without a configuration it probes the standard address.
bool ApplicationServices::checkCentralConfigReachable()
{
	CheckConnection connection;
	Configuration *conf = configuration();
	if(connection.check(conf ? conf->url() : Configuration::Source::standard().url))
		return true;
	// Widgets may be touched only on the GUI thread, while this function may run on another. The
	// notice needs a window with a child named "topBar"; without one the caller just gets false.
	GuiThread::run([] {
		QWidget *window = findMainWindow();
		if(QWidget *topBar = window ? window->findChild<QWidget*>(QStringLiteral("topBar")) : nullptr)
			FadeInNotification::error(topBar, QCoreApplication::translate("MainWindow", "Check internet connection"), 65);
	});
	return false;
}

// Opens the folder that holds the file, not the file. toLocalFile gives a path only for the file
// scheme, so the scheme is replaced first; /home/u/a.txt opens /home/u.
void ApplicationServices::browse(const QUrl &url)
{
	QUrl local(url);
	local.setScheme(QStringLiteral("file"));
	QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(local.toLocalFile()).absolutePath()));
}

void ApplicationServices::setMailAttachment(const QString &path)
{
	if(ApplicationServices *app = s_app)
		app->d->mailAttachment = path;
}
// Tries three ways in turn: Thunderbird, when a KDE or GNOME session names it as the mail program;
// then xdg-email; and, if nothing could be started, the desktop's own handler. Success means that
// the program started, not that a mail was written.
void ApplicationServices::mailTo(const QUrl &url)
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
	// The pattern must match a whole NAME=value entry, hence the ".*" after the variable names
	// below.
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
		// Waits 30 seconds at most. If the tool is missing the output is empty, client stays empty
		// and xdg-email takes over.
		kreadconfig.waitForFinished(30000);
		const QString output = QString::fromLocal8Bit(kreadconfig.readAllStandardOutput()).trimmed();
		if(output.contains(QLatin1String("thunderbird")))
			client = output;
	}
	else if(matches(QStringLiteral("GNOME_DESKTOP_SESSION_ID.*")))
	{
		const QString key = QStringLiteral("Default Applications/x-scheme-handler/mailto");
		// The user's own list comes before the system-wide ones, though a list that names another
		// program does not end the search.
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
		// Thunderbird takes the fields as one argument with values in apostrophes, so an
		// apostrophe inside would end a value early. It is dropped from the subject ("It's done"
		// becomes "Its done") and written as %27 in the attachment's URL.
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
		// A path that failed the comparison above must not travel on inside the link, so the
		// parameter is removed.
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
		// Qt calls the handler by this name, so mailTo has to remain an invokable slot under it.
		QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "mailTo");
	}
}

void ApplicationServices::openHelp()
{
	// The address goes through the translator, so a catalogue can supply the help page for its
	// language.
	QDesktopServices::openUrl(QUrl(QCoreApplication::translate("Application", "https://www.torvik.example/en/scrivo4/help/")));
}

// A null answer tells Qt that this factory does not handle the object. The class is recognised by
// name, and isWidgetType makes the cast to QWidget valid.
QAccessibleInterface *accessibleSvgWidget(const QString &className, QObject *object)
{
	if(className == QLatin1String("QSvgWidget") && object && object->isWidgetType())
		return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StaticText, QString());
	return nullptr;
}
