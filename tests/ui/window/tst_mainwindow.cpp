/*
 * Checks the main window and the widgets around it (warning bars, main action with its dropdown,
 * page icon badge, first-run introduction) from the outside: each test builds its own widgets,
 * clicks them or sends them events, and compares what they then show. Child widgets are looked up
 * by type or object name, so those names are part of what is tested. What has to happen while a
 * call blocks in a nested event loop is queued on a timer beforehand; its lambda runs inside that
 * loop and records what it saw for checks made afterwards. Closes and deletions that may be
 * deferred are polled with the QTRY macros.
 */
#include "ApplicationTestMain.h"

#include "FirstRun.h"
#include "MainAction.h"
#include "MainWindow.h"
#include "MainWindowForm.h"
#include "Overlay.h"
#include "PageIcon.h"
#include "Settings.h"
#include "SettingsDialog.h"
#include "UrlRecorder.h"
#include "WarningItem.h"
#include "WarningDialog.h"
#include "WarningList.h"

#include <QtCore/QMimeData>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QDialog>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTranslator>
#include <QtGui/QDesktopServices>
#include <QtGui/QDragEnterEvent>
#include <QtTest/QSignalSpy>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>
#include <QtSvgWidgets/QSvgWidget>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QStackedWidget>

using namespace torvik::qscrivo4;

namespace {

// A language in which every text of the window's contexts reads "~" and its English.
class MarkingTranslator : public QTranslator
{
public:
	// A QTranslator without a loaded file counts as empty, and installTranslator() returns false
	// for an empty one and announces no language change. Saying it is not empty makes the window
	// retranslate.
	bool isEmpty() const override { return false; }
	QString translate(const char *context, const char *source, const char *, int n) const override
	{
		// Only these contexts are marked. For the others a null string is returned, which makes Qt
		// go on to the next translator and finally to the source text.
		static const QList<QByteArray> contexts {"MainWindow", "WarningItem", "VerifyCert", "MainAction", "FirstRun"};
		if(!contexts.contains(QByteArray(context)))
			return {};
		QString text = QString::fromUtf8(source);
		// n is negative for a text without a count. With n = 2, "%n timestamps are not valid!"
		// comes out as "~2 timestamps are not valid!".
		if(n >= 0)
			text.replace(QLatin1String("%n"), QString::number(n));
		return QLatin1Char('~') + text;
	}
};

QString barText(WarningItem *item)
{
	return item->findChild<QLabel*>(QStringLiteral("warningText"))->text();
}

QToolButton *barLink(WarningItem *item)
{
	return item->findChild<QToolButton*>(QStringLiteral("warningAction"));
}

// The first bar of the kind, hidden or not, or nullptr if the list has none. One result is enough
// because the list keeps at most one bar of a kind, which warnings() and warningKinds() check.
WarningItem *bar(WarningList *list, WarningType type)
{
	for(WarningItem *item : list->findChildren<WarningItem*>())
		if(item->type() == type)
			return item;
	return nullptr;
}

}

// QtTest runs these slots in the order of their declaration and calls a _data slot just before the
// test it feeds. A language applied to the application outlives the test that set it, so a test
// that depends on English wording after a change has to apply "en" itself, or the changing test
// has to put it back.
class MainWindowTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	// Runs before each test and each data row. Without it a choice stored by one test would reach
	// the next: mainActionOrder() leaves MID_ORDER false, and firstRun() stores another language.
	void init() { QSettings(QSettings::UserScope, Settings::organization(), Settings::application()).clear(); }
	void pages();
	void warnings();
	void warningKinds();
	void languageChange();
	void settingsOnce();
	void pluralWarning_data();
	void pluralWarning();
	void dragAndDrop();
	void busyGuard();
	void warningActionWhileBusy();
	void mainActionOrder();
	void mainActionDropdown();
	void badges();
	void firstRun();
	void firstRunCloses_data();
	void firstRunCloses();
};

void MainWindowTest::pages()
{
	MainWindow w;
	// The window lives on the stack here, so it must not delete itself when it is closed. Tests
	// that create it with new leave the attribute alone and watch it through a QPointer.
	w.setAttribute(Qt::WA_DeleteOnClose, false);
	w.show();
	Ui::MainWindow *ui = w.form();
	QCOMPARE(w.windowTitle(), QStringLiteral("Scrivo4 Client"));
	QCOMPARE(ui->version->text(), QStringLiteral("Ver. 4.11.0.0"));
	ui->crypto->click();
	QCOMPARE(ui->startScreen->currentIndex(), int(MainWindow::CryptoIntro));
	ui->myEid->click();
	QCOMPARE(ui->startScreen->currentIndex(), int(MainWindow::MyEid));
	// Dropping files is switched with the page: off on the eID page, on again on the signing page
	// below.
	QVERIFY(!w.acceptDrops());
	ui->signature->click();
	QCOMPARE(ui->startScreen->currentIndex(), int(MainWindow::SignIntro));
	QVERIFY(w.acceptDrops());
	// The current page again: nothing changes, not even a button state.
	ui->crypto->setChecked(true);
	w.selectPage(MainWindow::CryptoIntro);
	// The call before this one still switched, coming from the signing page. This is the one that
	// asks for the page already shown.
	w.selectPage(MainWindow::CryptoIntro);
	QVERIFY(ui->crypto->isChecked());
}

void MainWindowTest::warnings()
{
	MainWindow w;
	w.setAttribute(Qt::WA_DeleteOnClose, false);
	w.show();
	Ui::MainWindow *ui = w.form();
	// NoWarning stands for "nothing to tell" and must not leave an empty bar behind.
	ui->warnings->showWarning(WarningText(NoWarning));
	QCOMPARE(ui->warnings->findChildren<WarningItem*>().size(), 0);
	bool called = false;
	ui->warnings->showWarning(WarningText(UnblockPin1Warning, [&called] { called = true; }));
	ui->warnings->showWarning(WarningText(CadesWarning));
	ui->warnings->showWarning(WarningText(EmptyFileWarning));
	ui->warnings->showWarning(WarningText(CadesWarning, 5)); // a second of the kind adds nothing
	// Four calls after NoWarning, but CADES came twice: three bars.
	QCOMPARE(ui->warnings->findChildren<WarningItem*>().size(), 3);
	w.selectPage(MainWindow::CryptoIntro);
	// On this page a bar is visible exactly when its page() is 4. The hidden ones still exist as
	// children, so a bar's presence and its visibility have to be checked separately.
	for(WarningItem *item : ui->warnings->findChildren<WarningItem*>())
		QCOMPARE(item->isVisible(), item->page() == 4);
	w.selectPage(MainWindow::SignDetails);
	for(WarningItem *item : ui->warnings->findChildren<WarningItem*>())
		QVERIFY(item->isVisible());
	// The action link runs the callback of a bar without web address.
	WarningItem *unblock = nullptr;
	for(WarningItem *item : ui->warnings->findChildren<WarningItem*>())
		if(item->type() == UnblockPin1Warning)
			unblock = item;
	QVERIFY(unblock);
	QCOMPARE(unblock->findChild<QLabel*>(QStringLiteral("warningText"))->text(),
		QStringLiteral("PIN1 has been blocked because PIN1 code has been entered incorrectly 3 times. Unblock to reuse PIN1."));
	unblock->findChild<QToolButton*>(QStringLiteral("warningAction"))->click();
	QVERIFY(called);
	// A press removes a bar, except the empty-file warning.
	for(WarningItem *item : ui->warnings->findChildren<WarningItem*>())
		QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(2, 2));
	// The presses were sent to a corner of each bar, not to its centre where QTest clicks by
	// default. The count is polled because a pressed bar need not be gone when the click returns;
	// of three bars only the empty-file warning stays.
	QTRY_COMPARE(ui->warnings->findChildren<WarningItem*>().size(), 1);
	QCOMPARE(ui->warnings->findChildren<WarningItem*>().constFirst()->type(), EmptyFileWarning);
	ui->warnings->showWarning(WarningText(CertExpiredError));
	ui->warnings->closeWarnings(4);
	// The expired-certificate bar made two, and closing page 4 leaves one. Here the count is read
	// without waiting, so closeWarnings() has to take its bars out of the list before it returns,
	// unlike a press.
	QCOMPARE(ui->warnings->findChildren<WarningItem*>().size(), 1);
	// The object name tells the two looks apart: a plain warning is "WarningItem", an error such
	// as the one in pluralWarning() is "WarningItemError". A style sheet can select on it, so it
	// should not change by accident.
	QCOMPARE(ui->warnings->findChildren<WarningItem*>().constFirst()->objectName(), QStringLiteral("WarningItem"));
}

// A kind already shown, even hidden on another page, keeps its bar as it is; a web address
// wins over a callback; a bar of page 1 is hidden on page 3.
void MainWindowTest::warningKinds()
{
	// The text compared below has the singular for a count of 1, so it depends on the English
	// forms being active.
	qobject_cast<Application*>(qApp)->applyLanguage(QStringLiteral("en"));
	MainWindow w;
	w.setAttribute(Qt::WA_DeleteOnClose, false);
	w.show();
	Ui::MainWindow *ui = w.form();
	w.selectPage(MainWindow::CryptoIntro);
	ui->warnings->showWarning(WarningText(InvalidSignatureError, 1));
	w.selectPage(MainWindow::CryptoDetails);
	WarningItem *invalid = bar(ui->warnings, InvalidSignatureError);
	QVERIFY(invalid && !invalid->isVisible());
	ui->warnings->showWarning(WarningText(InvalidSignatureError, 3));
	QCOMPARE(ui->warnings->findChildren<WarningItem*>().size(), 1);
	// The second call asked for 3 signatures. The bar still says 1, which shows that the hidden
	// bar was neither replaced nor updated.
	QCOMPARE(barText(invalid), QStringLiteral("1 signature is not valid!"));

	UrlRecorder recorder;
	// Until the handler is removed, https addresses go to the recorder's open() instead of the
	// system's browser, so the test can see which address the link opened and no browser starts.
	QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
	bool called = false;
	ui->warnings->showWarning(WarningText(ChangePin2Warning, [&called] { called = true; }));
	WarningItem *change = bar(ui->warnings, ChangePin2Warning);
	QVERIFY(change);
	// Made on another page's time, it shows until the next page switch.
	QTRY_VERIFY(change->isVisible());
	QCOMPARE(barLink(change)->text(), QStringLiteral("Additional information"));
	barLink(change)->click();
	QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
	QVERIFY(!called);
	// Comparing the whole list also proves that one click opens the address exactly once.
	QCOMPARE(recorder.urls, QList<QUrl>{QUrl(change->url())});
	QVERIFY(change->url().startsWith(QLatin1String("https://")));
	// The bar stays after its link was used.
	QVERIFY(bar(ui->warnings, ChangePin2Warning));
}

// A new language retranslates the bars (texts, links, web addresses), relabels the main
// action and closes its dropdown, and renames the window.
void MainWindowTest::languageChange()
{
	QTemporaryDir dir;
	MainWindow w;
	w.setAttribute(Qt::WA_DeleteOnClose, false);
	w.show();
	Ui::MainWindow *ui = w.form();
	ui->warnings->showWarning(WarningText(UnblockPin1Warning, [] {}));
	ui->warnings->showWarning(WarningText(InvalidTimestampError, 2));
	// The dropdown's buttons are direct children of the main action's parent, while the main
	// button sits inside the action itself. A plain parent without other buttons therefore lets
	// the test count the dropdown by its direct children: three actions give the main button and
	// two entries.
	QWidget page;
	page.resize(800, 500);
	page.show();
	MainAction action(&page);
	action.showActions({SignWithCard, SignWithMobileId, SignWithSmartId});
	action.showDropdown();
	QCOMPARE(page.findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly).size(), 2);
	const QString url = bar(ui->warnings, InvalidTimestampError)->url();

	MarkingTranslator marking;
	QVERIFY(qApp->installTranslator(&marking));
	// Qt posts the language change to the top-level widgets. Until these events are processed the
	// widgets still show their old texts.
	QApplication::processEvents();
	WarningItem *unblock = bar(ui->warnings, UnblockPin1Warning);
	// Two marks in one bar: its text is joined from two strings that are translated separately.
	QCOMPARE(barText(unblock), QStringLiteral("~PIN1 has been blocked because PIN1 code has been entered incorrectly 3 times. ~Unblock to reuse PIN1."));
	QCOMPARE(barLink(unblock)->text(), QStringLiteral("~Unblock"));
	WarningItem *timestamps = bar(ui->warnings, InvalidTimestampError);
	QCOMPARE(barText(timestamps), QStringLiteral("~2 timestamps are not valid!"));
	QCOMPARE(barLink(timestamps)->text(), QStringLiteral("~More information"));
	// The web address goes through the translation too, so that each language can lead to its own
	// page. The address saved before the switch is needed for comparison, as the bar now holds the
	// marked one.
	QCOMPARE(timestamps->url(), QLatin1Char('~') + url);
	QCOMPARE(action.findChild<QPushButton*>(QStringLiteral("mainAction"))->text(), QStringLiteral("~Sign with\nID-Card"));
	QTRY_VERIFY(page.findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
	QCOMPARE(w.windowTitle(), QStringLiteral("~Scrivo4 Client"));
	QCOMPARE(ui->noReaderInfoText->text(), QStringLiteral("~Connect the card reader to your computer and insert your ID card into the reader"));
	QCOMPARE(ui->version->text(), QStringLiteral("~Ver. 4.11.0.0"));

	// With a container shown, the title is its file name, normalised.
	w.setWindowFilePath(dir.filePath(QStringLiteral("Cafe\u0301.asice")));
	QVERIFY(qApp->removeTranslator(&marking));
	QApplication::processEvents();
	// The directory is dropped, and the "e" followed by U+0301 becomes the single character
	// U+00E9. Removing the translator sent another language change, and the title had to stay the
	// file name instead of going back to the program's.
	QCOMPARE(w.windowTitle(), QStringLiteral("Caf\u00E9.asice"));
	QCOMPARE(barLink(bar(ui->warnings, UnblockPin1Warning))->text(), QStringLiteral("Unblock"));
	QCOMPARE(bar(ui->warnings, InvalidTimestampError)->url(), url);
}

// The version button while the settings dialog is open: still one dialog.
void MainWindowTest::settingsOnce()
{
	MainWindow w;
	w.setAttribute(Qt::WA_DeleteOnClose, false);
	w.show();
	int open = -1;
	// Has to be queued before showSettings(0), which returns only when its dialog is closed. The
	// lambda runs inside that dialog's loop, calls showSettings() a second time, counts the
	// dialogs and rejects them, which lets the outer call return. open starts at -1, so a lambda
	// that never ran fails the comparison as well.
	QTimer::singleShot(0, &w, [&w, &open] {
		w.showSettings(5);
		const QList<SettingsDialog*> dialogs = w.findChildren<SettingsDialog*>();
		open = int(dialogs.size());
		for(SettingsDialog *d : dialogs)
			d->reject();
	});
	w.showSettings(0);
	QCOMPARE(open, 1);
	QVERIFY(w.findChildren<SettingsDialog*>().isEmpty());
	QVERIFY(!w.isBusy());
}

void MainWindowTest::pluralWarning_data()
{
	// The count picks the form of the text: 1 gives "signature is", 3 gives "signatures are".
	QTest::addColumn<int>("counter");
	QTest::addColumn<QString>("text");
	QTest::newRow("one") << 1 << "1 signature is not valid!";
	QTest::newRow("three") << 3 << "3 signatures are not valid!";
}

void MainWindowTest::pluralWarning()
{
	QFETCH(int, counter);
	QFETCH(QString, text);
	qobject_cast<Application*>(qApp)->applyLanguage(QStringLiteral("en"));
	// The list works without a main window around it, so texts and names can be checked on it
	// alone.
	WarningList list;
	list.showWarning(WarningText(InvalidSignatureError, counter));
	WarningItem *item = list.findChild<WarningItem*>();
	QCOMPARE(item->findChild<QLabel*>(QStringLiteral("warningText"))->text(), text);
	QCOMPARE(item->objectName(), QStringLiteral("WarningItemError"));
	QVERIFY(item->url().startsWith(QLatin1String("https://")));
}

void MainWindowTest::dragAndDrop()
{
	QTemporaryDir dir;
	MainWindow w;
	w.setAttribute(Qt::WA_DeleteOnClose, false);
	w.show();
	// Sends the window a drag as the window system would and tells whether it was accepted.
	// sendEvent() delivers at once, so the event may point to data that lives only in this lambda.
	auto enter = [&w](const QList<QUrl> &urls) {
		QMimeData data;
		data.setUrls(urls);
		QDragEnterEvent e(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
		QApplication::sendEvent(&w, &e);
		return e.isAccepted();
	};
	// A folder and an address that is not a local file are refused, and a refused drag must not
	// bring up the overlay.
	QVERIFY(!enter({QUrl::fromLocalFile(dir.path())}));
	QVERIFY(!enter({QUrl(QStringLiteral("https://example.invalid/a.pdf"))}));
	QVERIFY(!w.findChild<Overlay*>());
	// A file the drop can put into a new container without any question.
	const QString file = dir.filePath(QStringLiteral("a.pdf"));
	QFile f(file);
	QVERIFY(f.open(QFile::WriteOnly));
	f.write("%PDF-1.7\n");
	f.close();
	QVERIFY(enter({QUrl::fromLocalFile(file)}));
	QVERIFY(w.findChild<Overlay*>());
	QDragLeaveEvent leave;
	QApplication::sendEvent(&w, &leave);
	// The overlay may be deleted later than the event that ends the drag, hence the polling here
	// and after the drop.
	QTRY_VERIFY(!w.findChild<Overlay*>());
	// A drop takes the overlay away too.
	QVERIFY(enter({QUrl::fromLocalFile(file)}));
	QVERIFY(w.findChild<Overlay*>());
	QMimeData data;
	data.setUrls({QUrl::fromLocalFile(file)});
	QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
	QApplication::sendEvent(&w, &drop);
	QVERIFY(drop.isAccepted());
	QTRY_VERIFY(!w.findChild<Overlay*>());
}

// An operation that waits in a nested loop holds the window busy: what the user starts then
// is refused, and a close runs only after the operation has returned.
void MainWindowTest::busyGuard()
{
	QTemporaryDir dir;
	const QString file = dir.filePath(QStringLiteral("a.pdf"));
	QFile f(file);
	QVERIFY(f.open(QFile::WriteOnly));
	f.write("%PDF-1.7\n");
	f.close();
	auto *w = new MainWindow; // deletes itself when closed
	QPointer<MainWindow> window(w);
	w->show();
	w->activateWindow();
	QVERIFY(QTest::qWaitForWindowActive(w));
	Ui::MainWindow *ui = w->form();

	// The flags start with the opposite of what is expected, and windows with 0. If the lambda
	// below never runs or stops early, the checks fail instead of passing on untouched values.
	struct Seen {
		bool busy = false, dragAccepted = true, overlay = true, ran = true, closed = true, sentAccepted = true;
		int dialogs = 0, windows = 0;
	} seen;
	// Should a refusal fail, the dialog it opens is closed again and counted.
	QTimer closer;
	connect(&closer, &QTimer::timeout, &closer, [&seen] {
		if(auto *dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
		{
			++seen.dialogs;
			dialog->reject();
		}
	});
	closer.start(20);
	QEventLoop loop;
	// Runs inside loop.exec() further down, while both busy markers are alive. It tries each way
	// in which a user, the program or the window system could start something then.
	QTimer::singleShot(0, &loop, [&] {
		seen.busy = w->isBusy();
		QMimeData data;
		data.setUrls({QUrl::fromLocalFile(file)});
		QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
		QApplication::sendEvent(w, &enter);
		seen.dragAccepted = enter.isAccepted();
		seen.overlay = w->findChild<Overlay*>() != nullptr;
		// whenIdle() tells by its result whether the window was free: false here, true for the
		// idle window at the end of the test.
		seen.ran = w->whenIdle([] {});
		ui->signIntroButton->click();
		ui->settings->click();
		ui->version->click();
		// A close asked for by the program, and one by the window system.
		seen.closed = w->close();
		// A close event is accepted unless somebody ignores it, so the window has to refuse this
		// one explicitly. It is sent directly because close() above covers only the program's own
		// way.
		QCloseEvent event;
		QApplication::sendEvent(w, &event);
		seen.sentAccepted = event.isAccepted();
		// A hand-over does not give its files to the busy window.
		Application::openInWindow({file}, false, false, false);
		// Two windows are expected: the busy one and a second one that openInWindow() made for the
		// file.
		for(QWidget *top : QApplication::topLevelWidgets())
			if(qobject_cast<MainWindow*>(top))
				++seen.windows;
		// Leaves the loop running for another 50 ms, so the closer, which ticks every 20 ms, can
		// still catch a dialog that opens late.
		QTimer::singleShot(50, &loop, &QEventLoop::quit);
	});
	{
		// The markers nest. The inner one is given a page inside the window and must mark the
		// window all the same. When it goes, the outer one has to keep the window busy; if the
		// first marker to end freed the window, the waiting close would delete it under the
		// running operation.
		const MainWindow::Busy outer(w);
		{
			const MainWindow::Busy inner(ui->signContainerPage);
			loop.exec();
		}
		// The operation goes on after its loop: the window is still whole.
		QVERIFY(window);
		QCOMPARE(ui->startScreen->count(), 5);
		QVERIFY(w->isVisible());
		QVERIFY(w->isBusy());
		// Gives a close that was queued too early the chance to run. The window must survive this,
		// since the outer marker is still there.
		QCoreApplication::processEvents();
		QVERIFY(window);
	}
	QVERIFY(seen.busy);
	QVERIFY(!seen.dragAccepted);
	QVERIFY(!seen.overlay);
	QVERIFY(!seen.ran);
	QCOMPARE(seen.dialogs, 0);
	QVERIFY(!seen.closed);
	QVERIFY(!seen.sentAccepted);
	QCOMPARE(seen.windows, 2);
	// The held-back close runs once the operation has returned.
	QTRY_VERIFY(!window);
	// Closing deletes these windows, so the list holds QPointers that turn null instead of
	// dangling.
	auto mainWindows = [] {
		QList<QPointer<MainWindow>> windows;
		for(QWidget *top : QApplication::topLevelWidgets())
			if(auto *main = qobject_cast<MainWindow*>(top))
				windows.append(main);
		return windows;
	};
	// The hand-over made a new container in the other window: its close asks, and the
	// container is removed.
	closer.stop();
	// The closer rejects whatever modal dialog comes up, which would answer the close question
	// with a refusal. It is stopped first, and this timer answers "Discard" so that the window
	// really closes. The timer is needed because close() blocks while the question is open.
	QTimer remover;
	connect(&remover, &QTimer::timeout, &remover, [] {
		if(auto *question = qobject_cast<WarningDialog*>(QApplication::activeModalWidget()))
			question->done(QDialogButtonBox::Discard);
	});
	remover.start(20);
	for(const QPointer<MainWindow> &other : mainWindows())
		other->close();
	QTRY_VERIFY(mainWindows().isEmpty());
	remover.stop();

	// Idle again: a close is not held back, and a marker outside any window marks nothing.
	auto *idle = new MainWindow;
	QPointer<MainWindow> idleWindow(idle);
	QWidget outside;
	// The marker looks for the main window around its widget. This widget has none, so the marker
	// must have no effect on another window that happens to exist.
	const MainWindow::Busy none(&outside);
	QVERIFY(!idle->isBusy());
	QVERIFY(idle->whenIdle([] {}));
	QVERIFY(idle->close());
	QTRY_VERIFY(!idleWindow);
}

void MainWindowTest::warningActionWhileBusy()
{
	// A warning bar's card action waits like any other: refused while the window is busy,
	// and the window is busy while it runs.
	MainWindow w;
	w.setAttribute(Qt::WA_DeleteOnClose, false);
	w.show();
	int ran = 0;
	bool busyWhileRunning = false;
	// The callback notes the busy state from inside, as it is over again when click() returns.
	w.form()->warnings->showWarning(WarningText(UnblockPin1Warning, [&] { ++ran; busyWhileRunning = w.isBusy(); }));
	auto *link = w.form()->warnings->findChild<WarningItem*>()->findChild<QToolButton*>(QStringLiteral("warningAction"));
	QVERIFY(link);
	{
		const MainWindow::Busy busy(&w);
		link->click();
	}
	// The block has ended and the window is free, yet the count is still 0: the refused click was
	// dropped with its refusal, not run as the marker went away.
	QCOMPARE(ran, 0);
	link->click();
	QCOMPARE(ran, 1);
	QVERIFY(busyWhileRunning);
	QVERIFY(!w.isBusy());
}

void MainWindowTest::mainActionOrder()
{
	QWidget page;
	page.resize(800, 500);
	MainAction action(&page);
	// The action places itself in the bottom right corner of its parent, already on construction.
	QCOMPARE(action.pos(), QPoint(800 - action.width(), 500 - action.height()));
	QPushButton *main = action.findChild<QPushButton*>(QStringLiteral("mainAction"));
	action.showActions({SignWithMobileId, SignWithSmartId});
	QCOMPARE(main->text(), QStringLiteral("Sign with\nMobile-ID"));
	QSignalSpy spy(&action, &MainAction::action);
	action.showDropdown();
	QPushButton *smart = nullptr;
	// Two actions leave one dropdown entry, so the last button found is the Smart-ID one.
	for(QPushButton *b : page.findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
		smart = b;
	QVERIFY(smart);
	smart->click();
	QCOMPARE(spy.size(), 1);
	QCOMPARE(spy.at(0).at(0).value<Actions>(), SignWithSmartId);
	// The choice is remembered: picking Smart-ID turns MID_ORDER off. The same list, still given
	// with Mobile-ID first, then starts with Smart-ID.
	QVERIFY(!Settings::MID_ORDER.value());
	action.showActions({SignWithMobileId, SignWithSmartId});
	QCOMPARE(main->text(), QStringLiteral("Sign with\nSmart-ID"));
	action.showActions({SignWithCard, SignWithMobileId, SignWithSmartId}); // never reordered
	// MID_ORDER is still false here. The stored order applies to the pair without the card; with
	// the card in front the list stays as it was given.
	QCOMPARE(action.actions(), (QList<Actions>{SignWithCard, SignWithMobileId, SignWithSmartId}));
	action.showActions({EncryptContainer});
	// With a single action there is nothing to choose from, so the arrow is hidden.
	QVERIFY(action.findChild<QToolButton*>(QStringLiteral("otherCards"))->isHidden());
}

void MainWindowTest::mainActionDropdown()
{
	QWidget page;
	page.resize(800, 500);
	// Needed for the resize below: a hidden widget gets its resize event only when it is shown,
	// and the action would stay where it was.
	page.show();
	MainAction action(&page);
	action.showActions({SignWithCard, SignWithMobileId, SignWithSmartId});
	QToolButton *arrow = action.findChild<QToolButton*>(QStringLiteral("otherCards"));
	auto dropdown = [&page] { return page.findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly); };
	arrow->click();
	QCOMPARE(dropdown().size(), 2);
	// The entries stack upwards with a gap of one pixel. With an action 60 high on this page its
	// top is at 440, and the entries are at 379 and 318.
	QCOMPARE(dropdown().at(0)->pos(), QPoint(action.x(), action.y() - action.height() - 1));
	page.resize(900, 600);
	QCOMPARE(action.pos(), QPoint(900 - action.width(), 600 - action.height()));
	// An open dropdown moves along with its action. With the same height of 60 the action's top is
	// now 540 and the second entry is at 540 - 2 * 61 = 418.
	QCOMPARE(dropdown().at(1)->pos(), QPoint(action.x(), action.y() - 2 * (action.height() + 1)));
	arrow->click();
	QTRY_COMPARE(dropdown().size(), 0);
}

void MainWindowTest::badges()
{
	// Draws a picture on a transparent 22 x 22 image, the size of the badge, so that the badge and
	// the expected file can be compared pixel by pixel.
	auto render = [](QSvgRenderer *renderer) {
		QImage image(22, 22, QImage::Format_ARGB32_Premultiplied);
		image.fill(Qt::transparent);
		QPainter painter(&image);
		renderer->render(&painter);
		return image;
	};
	auto picture = [&render](const QString &file) {
		QSvgRenderer renderer(file);
		return render(&renderer);
	};
	PageIcon icon;
	icon.warning = true;
	icon.updateBadge();
	// The icon itself is never shown, so isVisible() would be false in any case. isHidden() reads
	// the badge's own state.
	QVERIFY(!icon.badge()->isHidden());
	QCOMPARE(render(icon.badge()->renderer()), picture(QStringLiteral(":/images/icon_alert_warning.svg")));
	// The error badge wins.
	icon.error = true;
	icon.updateBadge();
	QVERIFY(!icon.badge()->isHidden());
	QCOMPARE(render(icon.badge()->renderer()), picture(QStringLiteral(":/images/icon_alert_error.svg")));
	QCOMPARE(icon.badge()->geometry(), QRect(64, 6, 22, 22));
	icon.warning = icon.error = false;
	icon.updateBadge();
	QVERIFY(icon.badge()->isHidden());
}

void MainWindowTest::firstRun()
{
	// Set before the introduction is created, because its language box takes the stored language
	// as its first choice.
	Settings::LANGUAGE.assign(QStringLiteral("en"));
	auto *intro = new FirstRun;
	QPointer<FirstRun> guard(intro);
	auto *stack = intro->findChild<QStackedWidget*>(QStringLiteral("stack"));
	auto *lang = intro->findChild<QComboBox*>(QStringLiteral("lang"));
	QCOMPARE(lang->currentText(), QStringLiteral("English"));
	// The eight step pictures, each in the language of the option.
	const QStringList pictures {"signImage1", "signImage2", "signImage3", "cryptoImage1", "cryptoImage2",
		"cryptoImage3", "eidImage1", "eidImage3"};
	// One key per picture, 0 for a label without one. Pixmaps that share their contents share the
	// key, so a changed key means that a label was given another pixmap.
	auto pictureKeys = [intro, &pictures] {
		QList<qint64> keys;
		for(const QString &name : pictures)
		{
			const QPixmap picture = intro->findChild<QLabel*>(name)->pixmap();
			keys.append(picture.isNull() ? 0 : picture.cacheKey());
		}
		return keys;
	};
	const QList<qint64> english = pictureKeys();
	QVERIFY(!english.contains(0));
	intro->open();
	// On the first page the left key has nowhere to go, and on the last page the right key has not
	// either: the pages do not wrap round. The link to the page already shown leaves it in place
	// too.
	QTest::keyClick(intro, Qt::Key_Left);
	QCOMPARE(stack->currentIndex(), 0);
	intro->findChild<QPushButton*>(QStringLiteral("continueBtn"))->click();
	QCOMPARE(stack->currentIndex(), 1);
	intro->findChild<QPushButton*>(QStringLiteral("introViewEncryption"))->click();
	QCOMPARE(stack->currentIndex(), 3);
	intro->findChild<QToolButton*>(QStringLiteral("cryptoGotoEncryption"))->click();
	QCOMPARE(stack->currentIndex(), 3);
	intro->findChild<QToolButton*>(QStringLiteral("cryptoGotoEid"))->click();
	QCOMPARE(stack->currentIndex(), 4);
	QTest::keyClick(intro, Qt::Key_Right);
	QCOMPARE(stack->currentIndex(), 4);
	QSignalSpy changed(intro, &FirstRun::langChanged);
	// Connected by the test so that the choice really changes the application's language; the spy
	// alone would only record it.
	connect(intro, &FirstRun::langChanged, qobject_cast<Application*>(qApp), &Application::applyLanguage);
	// The choice retranslates every text of the introduction.
	MarkingTranslator marking;
	QVERIFY(qApp->installTranslator(&marking));
	// Selects the other language, "xq". The marking translator is removed right after this call,
	// so the texts have to be renewed within it to carry the "~" checked below.
	lang->setCurrentIndex(0);
	QVERIFY(qApp->removeTranslator(&marking));
	for(const char *name : {"welcome", "introTitle", "signTitle", "cryptoText3", "eidText1"})
		QVERIFY2(intro->findChild<QLabel*>(QLatin1String(name))->text().startsWith(QLatin1Char('~')), name);
	for(const char *name : {"continueBtn", "introSkip", "signNext", "eidEnter"})
		QVERIFY2(intro->findChild<QPushButton*>(QLatin1String(name))->text().startsWith(QLatin1Char('~')), name);
	QCOMPARE(changed.size(), 1);
	QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("xq"));
	QCOMPARE(Settings::LANGUAGE.value(), QStringLiteral("xq"));
	const QList<qint64> home = pictureKeys();
	QVERIFY(!home.contains(0));
	// Each picture has to change with the language, so a single one left in English is reported by
	// its name.
	for(qsizetype i = 0; i < home.size(); ++i)
		QVERIFY2(home.at(i) != english.at(i), qPrintable(pictures.at(i)));
	intro->findChild<QPushButton*>(QStringLiteral("eidEnter"))->click();
	QTRY_VERIFY(!guard);
	// init() clears the settings but does not touch the language in use. Without this line the
	// following tests would run in the one chosen above.
	qobject_cast<Application*>(qApp)->applyLanguage(QStringLiteral("en"));
}

void MainWindowTest::firstRunCloses_data()
{
	// page is the index the introduction is put on first; a button has to be pressed on the page
	// that holds it. The column "button" holds an object name, except for "Escape" and "A", which
	// are sent as keys.
	QTest::addColumn<int>("page");
	QTest::addColumn<QString>("button"); // or a key
	QTest::newRow("skip on the overview") << 1 << "introSkip";
	QTest::newRow("skip on signing") << 2 << "signSkip";
	QTest::newRow("skip on encryption") << 3 << "cryptoSkip";
	QTest::newRow("enter on eID") << 4 << "eidEnter";
	QTest::newRow("Escape") << 2 << "Escape";
	QTest::newRow("another key") << 2 << "A";
}

// The skip and enter buttons close the introduction, so does Escape as in any dialog;
// other keys leave it as it is.
void MainWindowTest::firstRunCloses()
{
	QFETCH(int, page);
	QFETCH(QString, button);
	auto *intro = new FirstRun;
	QPointer<FirstRun> guard(intro);
	intro->open();
	auto *stack = intro->findChild<QStackedWidget*>(QStringLiteral("stack"));
	// Jumps straight to the page, so the row does not depend on the navigation that firstRun()
	// checks.
	stack->setCurrentIndex(page);
	if(button == QLatin1String("Escape"))
		QTest::keyClick(intro, Qt::Key_Escape);
	else if(button == QLatin1String("A"))
		QTest::keyClick(intro, Qt::Key_A);
	else
		intro->findChild<QPushButton*>(button)->click();
	if(button == QLatin1String("A"))
	{
		// Lets a close that was only queued happen before looking. As the introduction stays open
		// and deletes itself only on closing, the test has to delete it here.
		QApplication::processEvents();
		QVERIFY(guard && intro->isVisible());
		QCOMPARE(stack->currentIndex(), page);
		delete intro;
		return;
	}
	QTRY_VERIFY(!guard);
}

// Tests cast qApp to Application and use the result unchecked, so the program's application object
// has to be of that class.
QSCRIVO_TEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
