#pragma once

#include "ApplicationServices.h"

#include <functional>

namespace scrivo { class Exception; }

// The program's application object: one instance per user (later starts hand their
// command line over), owner of the central configuration, the translators, the window
// actions and the token manager. It starts the program, opens its windows, the settings
// dialog's proxy and the introduction; the services every layer calls are those of its base.
class Application : public ApplicationServices
{
	Q_OBJECT
public:
	// The application with its identity; the window-mode start-up is run().
	Application(int &argc, char **argv);
	~Application() override;

	// Window-mode start-up after the constructor: hands the command line to a running
	// instance (and returns its exit code: 0 when acknowledged, else 1), or becomes the
	// primary instance and runs the event loop.
	int run();
	// The part of run() before the event loop: false for a secondary instance.
	bool start();

	// A WarningDialog with title and the exception's chain as details; not blocking.
	static void reportLibraryError(const QString &title, const scrivo::Exception &e);

	// Interprets a command line (its own or one handed over).
	static void handleArguments(QStringList args);

	bool notify(QObject *receiver, QEvent *event) override;

	// Milliseconds: a hand-over's acknowledgement, the program's end after the last window
	// closed, and the wait for the trusted lists at shutdown.
	static constexpr int handOverTimeout = 5000;
	static constexpr int lastWindowDelay = 10000;
	static constexpr int shutdownWait = 30000;

public Q_SLOTS:
	void handleMessage(const QString &message);

protected:
	bool event(QEvent *event) override;
	// Shows a main window (one without a document unless newWindow) and hands it the paths.
	void showInWindow(const QStringList &files, bool crypto, bool sign, bool newWindow) override;
	void retranslateActions() override;
	bool isMainWindow(const QWidget *widget) const override;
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

	class Private;
	Private *d;
	friend void onLibraryInitialized(const scrivo::Exception *e);
};

// The completion callback of the signature library's initialisation; any thread.
void onLibraryInitialized(const scrivo::Exception *e);
