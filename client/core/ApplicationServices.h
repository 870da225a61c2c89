#pragma once

#include "QtSingleApplication.h"

#include <QtCore/QJsonValue>
#include <QtCore/QVariant>

class Configuration;
class QAccessibleInterface;
class QSigner;
class QWidget;

// The program-wide services of the application object that every layer calls: the central
// configuration, the signature library's values, language and look, the trusted lists and
// the wait for them, the connection notice, the URL handlers and the help page. What only
// the top knows (windows, start-up, the token manager's construction) it reaches through the
// virtual functions below, which the program's application object implements.
class ApplicationServices : public QtSingleApplication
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

	ApplicationServices(int &argc, char **argv);
	~ApplicationServices() override;

	// The application's services while it exists, else null; any thread.
	static ApplicationServices *instance();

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
	// an application object (the windowless mode) named with useConfiguration.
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
	// Probes the central configuration's address; when it is unreachable shows "Check
	// internet connection" on the main window and returns false. Callable from any thread.
	static bool checkCentralConfigReachable();
	static void openHelp();

	// Shows a main window (one without a document unless newWindow) and hands it the paths;
	// without an application that shows windows nothing happens.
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

public Q_SLOTS:
	void browse(const QUrl &url);
	void mailTo(const QUrl &url);

Q_SIGNALS:
	void TSLLoadingFinished();

protected:
	// The window part of openInWindow, which the program's application object implements.
	virtual void showInWindow(const QStringList &files, bool crypto, bool sign, bool newWindow);
	// Whether a top-level widget is one of the program's main windows (findMainWindow asks).
	virtual bool isMainWindow(const QWidget *widget) const;
	// After applyLanguage loaded the catalogues, before the language change is announced:
	// the texts the application object owns.
	virtual void retranslateActions();
	// The token manager, owned by the caller (the application deletes it before it ends).
	void setSigner(QSigner *signer);
	// The signature library has finished its initialisation: ready, then TSLLoadingFinished.
	void markReady();

private:
	class Private;
	Private *d;
};

// A trusted list's sequence number; 0 when unreadable or absent.
quint32 trustListSequenceNumber(const QString &path);
// The message handler that appends to "qscrivo4.log" in the per-user log folder.
void logMessageToFile(QtMsgType type, const QMessageLogContext &context, const QString &message);
// Accessibility for SVG pictures: static text without a name.
QAccessibleInterface *accessibleSvgWidget(const QString &className, QObject *object);
