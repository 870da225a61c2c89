// The application object's program-wide services: library configuration values, language,
// trusted-list cache and wait, library errors, the log handler, the connection notice and the
// URL handlers, with stand-in commands on a private PATH that record their arguments.

#include "ApplicationTestMain.h"

#include "ConfigFixture.h"
#include "Configuration.h"
#include "LogFolder.h"
#include "MainWindow.h"
#include "Settings.h"
#include "UrlRecorder.h"
#include "WarningDialog.h"

#include <scrivo/Conf.h>
#include <scrivo/Exception.h>

#include <QtCore/QDirIterator>
#include <QtCore/QLoggingCategory>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QUrlQuery>
#include <QtGui/QDesktopServices>
#include <QtNetwork/QSslCertificate>
#include <QtSvgWidgets/QSvgWidget>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressDialog>

#include <thread>

// The category name is part of the log line that logFile() matches, so a change here needs the
// same change in the pattern there.
Q_LOGGING_CATEGORY(signerTestLog, "qscrivo4.QSigner")

using namespace TestFiles;

// A slot that throws, as a handler may.
class Thrower : public QObject
{
	Q_OBJECT
public:
	// Selects what fire() throws: 0 a library exception with a nested cause, 1 std::bad_alloc,
	// other values a plain int, which carries no message.
	int kind = 0;
public Q_SLOTS:
	// Has to be called from the event loop, as notifyCatches() does with a timer: the exception
	// then passes through the application's event delivery and not through the test function.
	void fire()
	{
		if(kind == 0)
		{
			// The cause is nested in the outer exception, so the expected detail has two lines,
			// "Outer.cpp:42 outer failure" above "Cause.cpp:7 inner failure".
			scrivo::Exception cause("Cause.cpp", 7, "inner failure");
			throw scrivo::Exception("Outer.cpp", 42, "outer failure", cause);
		}
		if(kind == 1)
			throw std::bad_alloc();
		throw 5;
	}
};

// Qt Test runs the slots in order of declaration, all on the one Application object that main()
// makes, so its state carries over from test to test. waitForTrustLists() starts from an
// application that is not ready and leaves it ready; tests that call onLibraryInitialized()
// therefore belong after it. cleanup() runs after each test function and each data row and takes
// away dialogs, settings and the installed configuration. Files in dir stay until the end of the
// run, so tests that read a log remove the old one first.
class AppServicesTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void cleanup();
	void libraryConfigValue();
	void isOlderThan_data();
	void isOlderThan();
	void applyLanguage();
	void sequenceNumber_data();
	void sequenceNumber();
	void refreshTrustListCache();
	void waitForTrustLists();
	void libraryInitialized_data();
	void libraryInitialized();
	void notifyCatches_data();
	void notifyCatches();
	void logFile();
	void centralConfigUnreachable();
	void browse();
	void mailTo_data();
	void mailTo();
	void accessibleSvg();

private:
	static QList<WarningDialog*> dialogs();
	static void closeDialogs();
	void writeTool(const QString &name, const QString &body = {});
	QStringList toolCall(const QString &name);

	QTemporaryDir dir;
	QString bin;
};

// Finds the open warnings among the top-level widgets, because the code under test hands out no
// pointer to them. Those marked "seen" by closeDialogs() are left out: a rejected dialog can stay
// in the widget list until it is deleted, and would be counted in the next test.
QList<WarningDialog*> AppServicesTest::dialogs()
{
	QList<WarningDialog*> list;
	for(QWidget *w : QApplication::topLevelWidgets())
		if(auto *d = qobject_cast<WarningDialog*>(w); d && !d->property("seen").toBool())
			list.append(d);
	return list;
}

// Marks each dialog before rejecting it, so dialogs() skips it even while the object still exists.
void AppServicesTest::closeDialogs()
{
	for(QWidget *w : QApplication::topLevelWidgets())
		if(auto *d = qobject_cast<WarningDialog*>(w))
			d->setProperty("seen", true), d->reject();
	QApplication::processEvents();
}

void AppServicesTest::writeTool(const QString &name, const QString &body)
{
	QVERIFY(TestFiles::writeTool(bin + QLatin1Char('/') + name, dir.filePath(name + QStringLiteral(".log")), body));
}

// The arguments of the one call of the stand-in name.
QStringList AppServicesTest::toolCall(const QString &name)
{
	// With no call logged yet, value(0) is an empty string and the result an empty list, so a test
	// can poll this until the command has run. Arguments are split at line ends, and empty ones
	// are dropped.
	return TestFiles::toolCalls(dir.filePath(name + QStringLiteral(".log"))).value(0).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void AppServicesTest::initTestCase()
{
	QVERIFY(dir.isValid());
	bin = dir.filePath(QStringLiteral("bin"));
	QVERIFY(QDir().mkpath(bin));
	qputenv("PATH", bin.toUtf8() + ":/usr/bin:/bin");
	// The desktop session of whoever runs the tests must not choose the mail program; mailTo()
	// sets such a variable itself for the rows that need it.
	qunsetenv("KDE_FULL_SESSION");
	qunsetenv("GNOME_DESKTOP_SESSION_ID");
}

void AppServicesTest::cleanup()
{
	closeDialogs();
	QSettings(QSettings::UserScope, Settings::organization(), Settings::application()).clear();
	// Taking the configuration back makes the caller its owner. Where none was installed a null
	// pointer is deleted, which does nothing.
	delete Application::takeConfiguration();
}

void AppServicesTest::libraryConfigValue()
{
	// No configuration installed: the library's own defaults, the given default for an empty value.
	scrivo::ConfV5 library;
	QCOMPARE(Application::libraryConfigValue(Application::TSLCache).toString(), QString::fromStdString(library.TSLCache()));
	// Which side of the fallback is tested depends on the library: the given "x" is expected only
	// when its own address is empty.
	QCOMPARE(Application::libraryConfigValue(Application::TSAUrl, QStringLiteral("x")).toString(),
		library.TSUrl().empty() ? QStringLiteral("x") : QString::fromStdString(library.TSUrl()));
	// 99 stands for a parameter outside the known ones; the expected answer is the verify service
	// address.
	QCOMPARE(Application::libraryConfigValue(Application::ConfParameter(99)).toString(),
		QString::fromStdString(library.verifyServiceUri()));
	QCOMPARE(Application::libraryConfigValue(Application::TSLUrl).toString(), QString::fromStdString(library.TSLUrl()));

	// The central "TSL-URL" wins when it is text.
	QVERIFY(ConfigFixture::installBuiltIn(dir.path(), ConfigFixture::document(3, "\"TSL-URL\": \"https://tsl.test/lotl.xml\"")));
	QCOMPARE(Application::libraryConfigValue(Application::TSLUrl).toString(), QStringLiteral("https://tsl.test/lotl.xml"));
	// The first configuration is taken out and freed before the next one is installed, so the
	// second half sees only the new document.
	delete Application::takeConfiguration();
	// A number in place of text must not be converted to "5"; the library's own address is
	// expected again.
	QVERIFY(ConfigFixture::installBuiltIn(dir.path(), ConfigFixture::document(4, "\"TSL-URL\": 5")));
	QCOMPARE(Application::libraryConfigValue(Application::TSLUrl).toString(), QString::fromStdString(library.TSLUrl()));

	// The signing certificates become QSslCertificates.
	const QVariant certs = Application::libraryConfigValue(Application::TSLCerts, QStringLiteral("unused"));
	QVERIFY(certs.canConvert<QList<QSslCertificate>>());
	QCOMPARE(certs.value<QList<QSslCertificate>>().size(), qsizetype(library.TSLCerts().size()));
}

void AppServicesTest::isOlderThan_data()
{
	QTest::addColumn<QString>("key");
	QTest::addColumn<bool>("older");
	QTest::newRow("same, shorter") << "same-short" << false;
	QTest::newRow("same") << "same" << false;
	// 4.11.0.0.1 equals the program's version in the first four segments, and the extra fifth one
	// makes it newer.
	QTest::newRow("longer") << "longer" << true;
	QTest::newRow("next build") << "build" << true;
	QTest::newRow("next minor") << "minor" << true;
	QTest::newRow("next major, one segment") << "major" << true;
	QTest::newRow("lower") << "lower" << false;
	QTest::newRow("number, not text") << "number" << false;
	QTest::newRow("empty text") << "empty" << false;
	QTest::newRow("no digits") << "letters" << false;
	QTest::newRow("missing") << "missing" << false;
}

void AppServicesTest::isOlderThan()
{
	QFETCH(QString, key);
	QFETCH(bool, older);
	// Installed anew for each row, since cleanup() removes the configuration after every one.
	QVERIFY(ConfigFixture::installBuiltIn(dir.path(), ConfigFixture::document(6,
		"\"same-short\": \"4.11\", \"same\": \"4.11.0.0\", \"longer\": \"4.11.0.0.1\", \"build\": \"4.11.0.1\", "
		"\"minor\": \"4.12\", \"major\": \"5\", \"lower\": \"4.10.99.99\", \"number\": 99, \"empty\": \"\", "
		"\"letters\": \"new\"")));
	// The Latin-1 bytes are a temporary that lives to the end of the call, long enough for the
	// string view made from it.
	QCOMPARE(Application::isOlderThan(QLatin1String(key.toLatin1())), older);
}

void AppServicesTest::applyLanguage()
{
	auto *app = qobject_cast<Application*>(qApp);
	MainWindow window;
	window.show();
	app->applyLanguage(QStringLiteral("en"));
	QCOMPARE(app->language(), QStringLiteral("en"));
	// Plain "en" is expected to give British formats, not those of the system's locale.
	QCOMPARE(QLocale().territory(), QLocale::UnitedKingdom);
	QCOMPARE(Settings::LANGUAGE.value(), QStringLiteral("en"));
	// English texts whose source differs: plural forms and the corrected size text.
	QCOMPARE(QCoreApplication::translate("WarningItem", "%n signatures are not valid!", nullptr, 1), QStringLiteral("1 signature is not valid!"));
	QCOMPARE(QCoreApplication::translate("WarningItem", "%n signatures are not valid!", nullptr, 3), QStringLiteral("3 signatures are not valid!"));

	int changes = 0;
	// Counts language changes that reach the window. Returning false lets the window handle the
	// event as usual.
	struct Counter : QObject {
		int *count;
		bool eventFilter(QObject *, QEvent *e) override { if(e->type() == QEvent::LanguageChange) ++*count; return false; }
	} counter;
	counter.count = &changes;
	// Events still queued from the first change are delivered before the filter goes in; otherwise
	// they would be counted against the second call, which must cause none.
	QApplication::processEvents();
	window.installEventFilter(&counter);
	app->applyLanguage(QStringLiteral("en"));
	QApplication::processEvents();
	QCOMPARE(changes, 0);

	app->applyLanguage(QStringLiteral("xq"));
	// The event may be delivered later from the queue, so the count is polled.
	QTRY_VERIFY(changes > 0);
	QCOMPARE(QLocale(), QLocale(QLocale::English, QLocale::Europe));
	QCOMPARE(Settings::LANGUAGE.value(), QStringLiteral("xq"));
	// Nothing of "xq" is translated yet: the English translation shows beneath.
	QCOMPARE(QCoreApplication::translate("WarningItem", "%n signatures are not valid!", nullptr, 1), QStringLiteral("1 signature is not valid!"));
	// The application object outlives this test, so its language is put back for the tests that
	// compare English texts.
	app->applyLanguage(QStringLiteral("en"));
}

// Zero is the answer for "no usable number", whatever the reason.
void AppServicesTest::sequenceNumber_data()
{
	QTest::addColumn<QByteArray>("content");
	QTest::addColumn<quint32>("number");
	QTest::newRow("plain") << QByteArray("<a><TSLSequenceNumber>59</TSLSequenceNumber></a>") << 59u;
	// The first element in document order counts, at any depth and with spaces around the digits:
	// 7, not 9.
	QTest::newRow("first wins") << QByteArray("<a><b><TSLSequenceNumber> 7 </TSLSequenceNumber></b><TSLSequenceNumber>9</TSLSequenceNumber></a>") << 7u;
	QTest::newRow("largest") << QByteArray("<a><TSLSequenceNumber>4294967295</TSLSequenceNumber></a>") << 4294967295u;
	// One above the largest 32-bit value; it must give 0 and not wrap around or stop at the limit.
	QTest::newRow("too large") << QByteArray("<a><TSLSequenceNumber>4294967296</TSLSequenceNumber></a>") << 0u;
	QTest::newRow("not a number") << QByteArray("<a><TSLSequenceNumber>x1</TSLSequenceNumber></a>") << 0u;
	QTest::newRow("negative") << QByteArray("<a><TSLSequenceNumber>-3</TSLSequenceNumber></a>") << 0u;
	QTest::newRow("absent") << QByteArray("<a><Other>3</Other></a>") << 0u;
	QTest::newRow("not xml") << QByteArray("\x01\x02 garbage") << 0u;
}

void AppServicesTest::sequenceNumber()
{
	QFETCH(QByteArray, content);
	QFETCH(quint32, number);
	const QString path = dir.filePath(QStringLiteral("seq.xml"));
	QVERIFY(writeFile(path, content));
	QCOMPARE(trustListSequenceNumber(path), number);
	QCOMPARE(trustListSequenceNumber(dir.filePath(QStringLiteral("missing.xml"))), 0u);
}

void AppServicesTest::refreshTrustListCache()
{
	const QString cache = Application::libraryConfigValue(Application::TSLCache).toString();
	QVERIFY(!cache.isEmpty());
	// Starts from no cache folder at all, so the refresh also has to create the folder.
	QDir(cache).removeRecursively();
	const QString target = cache + QStringLiteral("/TEST-XQ.xml");

	// Missing: copied, readable by all, its time set back.
	const QDateTime weekAgo = QDateTime::currentDateTimeUtc().addDays(-7);
	Application::refreshTrustListCache(weekAgo);
	// 59 is the number of the list that comes with the program. The 60 and 58 written below are
	// one above and one below it, so all three have to change together.
	QCOMPARE(trustListSequenceNumber(target), 59u);
	// Compared in whole seconds, as a file system may keep less of the time than QDateTime does.
	QCOMPARE(QFileInfo(target).lastModified().toSecsSinceEpoch(), weekAgo.toSecsSinceEpoch());
	// The mask leaves out the bits for the current user, which Qt reports beside those of owner,
	// group and others.
	QCOMPARE(QFile::permissions(target) & (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther),
		QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

	// A newer cached list and its companion stay untouched.
	QVERIFY(writeFile(target, "<a><TSLSequenceNumber>60</TSLSequenceNumber></a>"));
	QVERIFY(writeFile(target + QStringLiteral(".sig"), "companion"));
	Application::refreshTrustListCache(QDateTime());
	QCOMPARE(trustListSequenceNumber(target), 60u);
	QVERIFY(QFile::exists(target + QStringLiteral(".sig")));

	// An older one is replaced with its companions removed; an invalid time leaves the time alone.
	QVERIFY(writeFile(target, "<a><TSLSequenceNumber>58</TSLSequenceNumber></a>"));
	Application::refreshTrustListCache(QDateTime());
	QCOMPARE(trustListSequenceNumber(target), 59u);
	QVERIFY(!QFile::exists(target + QStringLiteral(".sig")));
	// The replaced file has to carry a time of about now. Anything later than six days ago passes,
	// which tells it from the week-old time of the first step without depending on the clock's
	// precision.
	QVERIFY(QFileInfo(target).lastModified() > weekAgo.addDays(1));
}

void AppServicesTest::waitForTrustLists()
{
	auto *app = qobject_cast<Application*>(qApp);
	// Fails if anything reported the library as initialized earlier in this process.
	QVERIFY(!app->isReady());
	QElapsedTimer clock;
	clock.start();
	// A PDF needs no trusted lists here: the call has to come back at once although the
	// application is not ready.
	app->waitForTrustLists(dir.filePath(QStringLiteral("doc.pdf")));
	QVERIFY(clock.elapsed() < 1000);

	bool sawDialog = false;
	int sawValue = -1;
	// Fires inside the event loop that the wait below runs, 300 ms in, when the progress dialog
	// should be up. The captured locals are still alive then, because the wait has not returned.
	// Joining the thread blocks the GUI thread, so a report without an error must finish without
	// needing that thread.
	QTimer::singleShot(300, this, [&] {
		for(QWidget *w : QApplication::topLevelWidgets())
			if(auto *p = qobject_cast<QProgressDialog*>(w); p && p->isVisible())
			{
				sawDialog = p->labelText() == QLatin1String("Loading TSL lists") && p->width() >= 300;
				sawValue = p->value();
			}
		// The library reports from a thread of its own.
		std::thread([] { onLibraryInitialized(nullptr); }).join();
	});
	// Set up before the wait, or a signal sent during it would be missed.
	QSignalSpy finished(app, &Application::TSLLoadingFinished);
	// The upper-case extension checks that the file type is recognised regardless of case.
	app->waitForTrustLists(dir.filePath(QStringLiteral("doc.ASICE")));
	QVERIFY(sawDialog);
	// The bar has to have moved from 0 but not to have reached 100 while the lists are still
	// loading.
	QVERIFY(sawValue >= 1 && sawValue <= 99);
	QVERIFY(app->isReady());
	QTRY_COMPARE(finished.count(), 1);
	// Ready: returns at once.
	app->waitForTrustLists(dir.filePath(QStringLiteral("doc.asice")));
}

void AppServicesTest::libraryInitialized_data()
{
	QTest::addColumn<bool>("otherThread");
	QTest::newRow("GUI thread") << false;
	QTest::newRow("library thread") << true;
}

void AppServicesTest::libraryInitialized()
{
	QFETCH(bool, otherThread);
	// Nested in the error below, to check that the details show the whole chain and not just the
	// outer message.
	scrivo::Exception cause("TrustStore.cpp", 87, "Failed to read trusted list");
	const scrivo::Exception error("Library.cpp", 12, "Trusted lists", cause);
	auto *app = qobject_cast<Application*>(qApp);
	QSignalSpy finished(app, &Application::TSLLoadingFinished);
	bool returned = false;
	if(otherThread)
	{
		// The caller returns only after the dialog was opened on the GUI thread.
		std::atomic_bool dialogBeforeReturn {false};
		// The thread uses error and returned by reference; it is joined before either goes out of
		// scope, and returned is read only after that.
		std::thread library([&] {
			onLibraryInitialized(&error);
			returned = true;
		});
		// Polling runs the event loop, which the GUI thread needs to open the dialog for the
		// library's thread. Joining first would block both threads.
		QTRY_VERIFY(!dialogs().isEmpty());
		library.join();
		Q_UNUSED(dialogBeforeReturn)
	}
	else
	{
		onLibraryInitialized(&error);
		returned = true;
	}
	QVERIFY(returned);
	// Loading counts as finished after an error too, and is reported once.
	QTRY_COMPARE(finished.count(), 1);
	QCOMPARE(dialogs().size(), 1);
	WarningDialog *d = dialogs().constFirst();
	QCOMPARE(d->findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("Failed to initalize."));
	const QString details = d->findChild<QLabel*>(QStringLiteral("details"))->text();
	QVERIFY2(details.contains(QLatin1String("Library.cpp:12 Trusted lists")), qPrintable(details));
	QVERIFY2(details.contains(QLatin1String("TrustStore.cpp:87 Failed to read trusted list")), qPrintable(details));
}

void AppServicesTest::notifyCatches_data()
{
	QTest::addColumn<int>("kind");
	QTest::addColumn<QString>("title");
	QTest::addColumn<QString>("text");
	QTest::addColumn<QString>("detail");
	QTest::newRow("library") << 0 << "Caught exception!" << "" << "Outer.cpp:42 outer failure\nCause.cpp:7 inner failure";
	// Running out of memory is explained to the user as files too large for the container; the
	// exception's own text goes to the details.
	QTest::newRow("memory") << 1 << "Failed to add file"
		<< "Added file(s) exceeds the maximum size limit of the container (~120MB)." << "std::bad_alloc";
	// Nothing can be read from a thrown int, so only the general title is left.
	QTest::newRow("other") << 2 << "Caught exception!" << "" << "";
}

void AppServicesTest::notifyCatches()
{
	QFETCH(int, kind);
	QFETCH(QString, title);
	QFETCH(QString, text);
	QFETCH(QString, detail);
	// The expected titles and texts are English, so the row sets the language itself.
	qobject_cast<Application*>(qApp)->applyLanguage(QStringLiteral("en"));
	Thrower thrower;
	thrower.kind = kind;
	// Runs from the event loop while the line below polls, so the exception is caught by the
	// application's handler.
	QTimer::singleShot(0, &thrower, &Thrower::fire);
	QTRY_COMPARE(dialogs().size(), 1);
	WarningDialog *d = dialogs().constFirst();
	QCOMPARE(d->findChild<QLabel*>(QStringLiteral("title"))->text(), title);
	QCOMPARE(d->findChild<QLabel*>(QStringLiteral("text"))->text(), text);
	QCOMPARE(d->findChild<QLabel*>(QStringLiteral("details"))->text(), detail);
}

void AppServicesTest::logFile()
{
	// The pattern below spans the whole file, so an earlier message in it would fail the match.
	QVERIFY(LogFolder::remove(QStringLiteral("qscrivo4.log")));
	QtMessageHandler previous = qInstallMessageHandler(logMessageToFile);
	// Both statements stay on one line so that __LINE__ equals the line number recorded with the
	// message.
	qCWarning(signerTestLog) << "card gone"; const int line = __LINE__;
	// Put back before the first check, since a failing check returns from the function.
	qInstallMessageHandler(previous);
	QFile log;
	QVERIFY(LogFolder::open(log, QStringLiteral("qscrivo4.log"), QFile::ReadOnly));
	const QString text = QString::fromUtf8(log.readAll());
	// Expected form: date and time, W for a warning, category, file name without folders, line,
	// quoted function signature, message and line end.
	const QRegularExpression re(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d W qscrivo4\\.QSigner tst_appservices\\.cpp:%1 \"void AppServicesTest::logFile\\(\\)\" card gone\n$").arg(line));
	QVERIFY2(re.match(text).hasMatch(), qPrintable(text));
	// The mask covers the permission bits of group and others; none may be set, as the log is for
	// its owner only.
	QCOMPARE(QFileInfo(log).permissions() & 0x0077, QFile::Permissions());
}

void AppServicesTest::centralConfigUnreachable()
{
	// The configuration's address is a closed port on this machine.
	QVERIFY(ConfigFixture::installBuiltIn(dir.path(), ConfigFixture::document(5)));
	MainWindow *window = new MainWindow;
	window->show();
	QVERIFY(QTest::qWaitForWindowExposed(window));
	// reachable starts as true, so the false checked below can only come from the worker.
	std::atomic_bool reachable {true}, done {false};
	// The check runs off the GUI thread, which stays free to show the notice while the line with
	// the timeout polls. done is set last, so reachable holds the answer by then.
	std::thread worker([&] { reachable = Application::checkCentralConfigReachable(); done = true; });
	auto notice = [window] {
		const QList<QLabel*> labels = window->findChild<QWidget*>(QStringLiteral("topBar"))->findChildren<QLabel*>();
		return std::any_of(labels.cbegin(), labels.cend(), [](QLabel *l) { return l->text() == QLatin1String("Check internet connection"); });
	};
	// The worker returns only after the notice is up.
	QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
	worker.join();
	QVERIFY(notice());
	QVERIFY(!reachable);
	window->close();
	// Without a main window nothing is shown, and the answer is the same.
	QVERIFY(!Application::checkCentralConfigReachable());
}

void AppServicesTest::browse()
{
	UrlRecorder recorder;
	// URL handlers are global to the process. This one catches the opening of the folder, so no
	// file manager starts.
	QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
	const QString file = dir.filePath(QStringLiteral("folder/doc.asice"));
	// Only the folder exists, not the document: browsing shows the place of the file.
	QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("folder"))));
	QUrl url = QUrl::fromLocalFile(file);
	url.setScheme(QStringLiteral("browse"));
	qobject_cast<Application*>(qApp)->browse(url);
	// Removed before the check, which may return early and would leave a handler pointing to a
	// destroyed recorder.
	QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
	QCOMPARE(recorder.urls, QList<QUrl>{QUrl::fromLocalFile(dir.filePath(QStringLiteral("folder")))});
}

void AppServicesTest::mailTo_data()
{
	QTest::addColumn<QString>("desktop");  // environment variable of the session, or empty
	QTest::addColumn<bool>("registered");  // the page registered the attachment first
	QTest::addColumn<QString>("tool");
	QTest::addColumn<QStringList>("arguments");
	// The apostrophe and the space test the quoting, which differs between the two mail programs.
	const QString file = QStringLiteral("/tmp/it's here.asice");
	QTest::newRow("xdg-email") << QString() << true << "xdg-email"
		<< QStringList{"--subject", "it's here.asice", "--attach", file};
	QTest::newRow("not registered: no attachment") << QString() << false << "xdg-email"
		<< QStringList{"mailto:?subject=it's%20here.asice"};
	// Thunderbird's values stand in single quotes, so the apostrophe is dropped from the subject
	// ("its here.asice") and written as %27 in the attachment's address.
	QTest::newRow("thunderbird under KDE") << "KDE_FULL_SESSION" << true << "thunderbird"
		<< QStringList{"-compose", "subject='its here.asice',attachment='file:///tmp/it%27s%20here.asice'"};
	QTest::newRow("thunderbird, not registered") << "KDE_FULL_SESSION" << false << "thunderbird"
		<< QStringList{"-compose", "subject='its here.asice'"};
}

void AppServicesTest::mailTo()
{
	QFETCH(QString, desktop);
	QFETCH(bool, registered);
	QFETCH(QString, tool);
	QFETCH(QStringList, arguments);
	const QString file = QStringLiteral("/tmp/it's here.asice");
	// toolCall() reads the first call in the log, which would otherwise be that of an earlier row.
	QFile::remove(dir.filePath(tool + QStringLiteral(".log")));
	writeTool(QStringLiteral("xdg-email"));
	writeTool(QStringLiteral("thunderbird"));
	writeTool(QStringLiteral("kreadconfig"), QStringLiteral("echo '%1/thunderbird'").arg(bin));
	if(!desktop.isEmpty())
		qputenv(desktop.toLatin1(), "true");
	QUrl url(QStringLiteral("mailto:"));
	QUrlQuery query;
	query.addQueryItem(QStringLiteral("subject"), QStringLiteral("it's here.asice"));
	query.addQueryItem(QStringLiteral("attachment"), file);
	url.setQuery(query);
	// The unregistered rows pass the same file that the row before them registered, so they also
	// check that a registration serves one mail only.
	if(registered)
		Application::setMailAttachment(file);
	qobject_cast<Application*>(qApp)->mailTo(url);
	if(!desktop.isEmpty())
		qunsetenv(desktop.toLatin1());
	// The mail program is a process of its own and may write its log after mailTo() has returned.
	QTRY_COMPARE(toolCall(tool), arguments);
	if(!desktop.isEmpty())
		QCOMPARE(toolCall(QStringLiteral("kreadconfig")), (QStringList{"--file", "emaildefaults", "--group", "PROFILE_Default", "--key", "EmailClient"}));
	// The removal at the start covers only the mail program's log, so this one is cleared here for
	// the next row.
	QFile::remove(dir.filePath(QStringLiteral("kreadconfig.log")));
}

void AppServicesTest::accessibleSvg()
{
	QSvgWidget svg;
	QLabel label;
	QAccessibleInterface *iface = accessibleSvgWidget(QStringLiteral("QSvgWidget"), &svg);
	QVERIFY(iface);
	QCOMPARE(iface->role(), QAccessible::StaticText);
	QCOMPARE(iface->text(QAccessible::Name), QString());
	// uniqueId() registers the interface with Qt's accessibility cache, and deleting it by that id
	// frees it.
	QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
	QVERIFY(!accessibleSvgWidget(QStringLiteral("QLabel"), &label));
	QObject plain;
	// The class name alone is not enough: an object that is no widget gets no interface.
	QVERIFY(!accessibleSvgWidget(QStringLiteral("QSvgWidget"), &plain));
}

// The macro makes the Application before the test object, which is why the casts of qApp succeed.
QSCRIVO_TEST_MAIN(AppServicesTest)
#include "tst_appservices.moc"
