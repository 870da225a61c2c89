#pragma once

#include "QtSingleApplication.h"

#include <QtCore/QJsonValue>
#include <QtCore/QVariant>

#include <functional>

class Configuration;
class QAccessibleInterface;
class QSigner;
class QWidget;
namespace scrivo { class Exception; }

// The program's application object: one instance per user (later starts hand their
// command line over), owner of the central configuration, the translators, the window
// actions and the token manager, and the program-wide services of every window.
class Application : public QtSingleApplication
{
	Q_OBJECT
public:
	// The kind of signature-library value libraryConfigValue answers.
	enum ConfParameter : quint8 {
		KalvoUrl,
		TSAUrl,
		TSLUrl,
		TSLCerts,
		TSLCache,
	};
	Q_ENUM(ConfParameter)

	// The application with its identity; the window-mode start-up is run().
	Application(int &argc, char **argv);
	~Application() override;

	// Window-mode start-up after the constructor: hands the command line to a running
	// instance (and returns its exit code: 0 when acknowledged, else 1), or becomes the
	// primary instance and runs the event loop.
	int run();
	// The part of run() before the event loop: false for a secondary instance.
	bool start();

	// What a window looks like as the start-up prepares it: applyLook, then the stored
	// language's catalogues. Programs that show the windows without the start-up (the
	// screenshots) call it too.
	void applyAppearance();
	// The program's look: link colours, style sheet, fonts.
	void applyLook();

	Configuration *conf() const;
	QSigner *signer() const;

	// Makes conf the application's central configuration (the application becomes its
	// parent); a configuration installed earlier is deleted.
	static void installConfiguration(Configuration *conf);
	// Hands the installed configuration back to the caller (no parent) and forgets it.
	static Configuration *takeConfiguration();

	// The central configuration in force: the application's, else the one a program without
	// an Application object (the windowless mode) named with useConfiguration.
	static Configuration *configuration();
	static void useConfiguration(Configuration *conf);
	static QJsonValue centralConfigValue(QLatin1String key);
	static QJsonValue centralConfigValue(const char *key) { return centralConfigValue(QLatin1String(key)); }
	static QWidget *findMainWindow();
	// True when the program's version is lower than the version text under key.
	static bool isOlderThan(QLatin1String key);

	// A value of the signature library's configuration: the addresses and the cache folder
	// as text (def when empty), the trusted-list signing certificates as a QList<QSslCertificate>.
	static QVariant libraryConfigValue(ConfParameter parameter, const QVariant &def = QVariant());
	// Makes lang ("en" or "xq") the program's language and stores it.
	void applyLanguage(const QString &lang);
	QString language() const;
	// Copies the built-in trusted lists over older cached ones; a valid fileTime becomes the
	// modification time of each copy.
	static void refreshTrustListCache(const QDateTime &fileTime);
	// Before a signature container is opened, signed or extended: waits, under a progress
	// dialog, until the signature library has loaded its trusted lists.
	void waitForTrustLists(const QString &path);
	// True once the signature library reported the end of its initialisation.
	bool isReady() const;
	// A WarningDialog with title and the exception's chain as details; not blocking.
	static void reportLibraryError(const QString &title, const scrivo::Exception &e);
	// Probes the central configuration's address; when it is unreachable shows "Check
	// internet connection" on the main window and returns false. Callable from any thread.
	static bool checkCentralConfigReachable();
	static void openHelp();

	// Interprets a command line (its own or one handed over).
	static void handleArguments(QStringList args);
	// Shows a main window (one without a document unless newWindow) and hands it the paths.
	static void openInWindow(const QStringList &files, bool crypto, bool sign, bool newWindow);
	// "mailto" attaches a file only when the URL names the path registered here just before.
	static void setMailAttachment(const QString &path);

	// The suffixes that mark a signature container, compared without regard to case.
	static const QStringList &signatureContainerSuffixes();
	static bool isSignatureContainer(const QString &path);
	// The single-instance message for a command line: file arguments become absolute file
	// URLs (relative ones resolved in folder), the flags stay; joined with ", ".
	static QString handOverMessage(const QStringList &args, const QString &folder);
	// The windowless-mode argument ("-diag" or "-diag:PATH") among args after the first, or
	// a null string; and the report's output path it names.
	static QString diagnosticsArgument(const QStringList &args);
	static QString diagnosticsOutput(const QString &argument);

	bool notify(QObject *receiver, QEvent *event) override;

	// Milliseconds: a hand-over's acknowledgement, the program's end after the last window
	// closed, and the wait for the trusted lists at shutdown.
	static constexpr int handOverTimeout = 5000;
	static constexpr int lastWindowDelay = 10000;
	static constexpr int shutdownWait = 30000;

public Q_SLOTS:
	void browse(const QUrl &url);
	void mailTo(const QUrl &url);
	void handleMessage(const QString &message);

Q_SIGNALS:
	void TSLLoadingFinished();

protected:
	bool event(QEvent *event) override;
	// Step 21's block: the library configuration, the token manager, the trusted-list cache
	// and the library's initialisation. Throws scrivo::Exception.
	virtual void configureLibrary();
	// scrivo::initialize with the program's name and user agent; from then on the
	// destructor waits (a bounded time) for the trusted lists before it ends the library.
	void initializeLibrary(const std::function<void(const scrivo::Exception *)> &callback);
	// How long the destructor waits for the trusted lists, in milliseconds.
	void setShutdownWait(int ms);

private:
	void closeWindow();
	void checkVersionPolicy();
	void showFirstRun();
	void retranslateActions();

	class Private;
	Private *d;
	friend void onLibraryInitialized(const scrivo::Exception *e);
};

// The completion callback of the signature library's initialisation; any thread.
void onLibraryInitialized(const scrivo::Exception *e);
// A trusted list's sequence number; 0 when unreadable or absent.
quint32 trustListSequenceNumber(const QString &path);
// The message handler that appends to "qscrivo4.log" in the per-user log folder.
void logMessageToFile(QtMsgType type, const QMessageLogContext &context, const QString &message);
// Accessibility for SVG pictures: static text without a name.
QAccessibleInterface *accessibleSvgWidget(const QString &className, QObject *object);
