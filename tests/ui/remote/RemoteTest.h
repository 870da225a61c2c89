#pragma once

// Shared set-up of the remote-signing tests: TLS files, the central configuration that
// names the mock service, a host window, and a watcher that answers the dialogs that
// come up while a signer waits in its own event loop.

#include "MockService.h"

#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QTranslator>
#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QDialog;
class QLabel;
class WarningDialog;

namespace RemoteTest {

// Stand-in for the program's main window: found by its class name.
class MainWindow : public QWidget
{
	Q_OBJECT
public:
	MainWindow() { resize(1000, 700); }
};

struct Env
{
	QTemporaryDir dir;
	QString certs;
	// Makes the TLS files (make-certs.py) and the P-384 signer.
	bool setUp();
	// Installs a central configuration whose service addresses name the mock, with the
	// test CA in "CERT-BUNDLE" unless bundle is false; more members, and the address the
	// configuration is fetched from, as ConfigFixture::installBuiltIn takes them.
	bool installConfig(const QString &base, bool bundle = true, const QByteArray &more = {}, const QUrl &url = {});
	// A server of the configuration's own address over TLS, the address the main window's
	// reachability probe asks ("/config.json"); the test CA becomes trusted by default.
	// Null when it did not start.
	std::unique_ptr<TestServer> startConfigServer() const;
	static QUrl configUrl(const TestServer &server);
	testpki::Issued p384;
};

// Translates every text of the given contexts as "<source>".
class BracketTranslator : public QTranslator
{
public:
	explicit BracketTranslator(QList<QByteArray> contexts): contexts(std::move(contexts)) {}
	QString translate(const char *context, const char *source, const char * = nullptr, int = -1) const override
	{
		return contexts.contains(QByteArray(context)) ? QStringLiteral("<%1>").arg(QLatin1String(source)) : QString();
	}
	bool isEmpty() const override { return false; }

private:
	QList<QByteArray> contexts;
};

// Forgets the relying-party and service settings a test may have made.
void clearSettings();

// The visible dialog of a signer (object name "MobileProgress"), or null.
QDialog *progress(QWidget *host);
QLabel *label(QWidget *dialog, const char *name);

// Runs every 5 ms, also inside nested event loops, until destroyed.
class Watcher : public QObject
{
public:
	explicit Watcher(QWidget *host);

	struct Report { QString title, text, details; };
	QList<Report> reports;
	// A report is ended with this code (0: its Close button) unless keepReports is set.
	int closeCode = 0;
	bool keepReports = false;
	// Called once each time the progress dialog turns visible.
	std::function<void(QDialog *)> onProgress;
	int progressShown = 0;
	// Whether the shared wait dialog was seen visible while the progress dialog was.
	bool waitDialogSeenWithProgress = false;

private:
	void poll();
	QWidget *host;
	QTimer timer;
	QPointer<QDialog> lastProgress;
	bool progressVisible = false;
};

} // namespace RemoteTest
