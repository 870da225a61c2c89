// Shared dialogs: message dialog, wait dialog and its hider, notices, overlay, and the
// choice of the main window as default parent.

#include "ApplicationServices.h"
#include "ApplicationTestMain.h"
#include "MainWindow.h"
#include "DialogDriver.h"
#include "FadeInNotification.h"
#include "Overlay.h"
#include "WaitDialog.h"
#include "WaitDialogHider.h"
#include "WarningDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLayout>
#include <QSvgRenderer>
#include <QGraphicsBlurEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QSvgWidget>
#include <QTest>
#include <QTranslator>

// Stand-in for the program's main window: found by its class name.
// The program's main window, kept alive by the test when closed.
class TestWindow : public MainWindow
{
public:
	// The tests keep the window on the stack, where a deletion on close would free memory that
	// never came from the heap.
	TestWindow() { setAttribute(Qt::WA_DeleteOnClose, false); resize(1024, 700); }
};

namespace {

// Puts angle brackets round each text looked up in the WarningDialog context, so a test can tell a
// translated text from a literal one.
class FakeTranslator : public QTranslator
{
public:
	QString translate(const char *context, const char *source, const char * = nullptr, int = -1) const override
	{
		if(qstrcmp(context, "WarningDialog") == 0)
			return QStringLiteral("<%1>").arg(QLatin1String(source));
		// A null string means not found, so Qt goes on to the source text.
		return {};
	}
	// No file is loaded, yet the translator must not count as empty, or installTranslator() would
	// return false and send no language change event.
	bool isEmpty() const override { return false; }
};

QPushButton *buttonWithText(WarningDialog *dlg, const QString &text)
{
	for(QPushButton *b : dlg->findChildren<QPushButton*>())
		if(b->text() == text)
			return b;
	return nullptr;
}

// Reads one pixel of child from a rendering of top, its ancestor. Widget positions are in logical
// pixels and the image is in device pixels, hence the factor: with a ratio of 2 the point (4, 10)
// is read at (8, 20).
QColor colourAt(QWidget *top, QWidget *child, QPoint at)
{
	const QImage img = top->grab().toImage();
	return img.pixelColor(child->mapTo(top, at) * img.devicePixelRatio());
}

class ShowCounter : public QObject
{
public:
	int shows = 0;
	bool eventFilter(QObject *, QEvent *e) override
	{
		if(e->type() == QEvent::Show)
			++shows;
		return false;
	}
};

} // namespace

// Tests build the windows they need and leave what remains to cleanup(). Where a test calls
// exec(), a DialogDriver is started first to answer the dialog, because exec() does not return
// until the dialog is closed.
class DialogsTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void cleanup();

	void warningChainAndDetails();
	void warningDetailsArePlainText();
	void warningButtonRoles_data();
	void warningButtonRoles();
	void warningResultCodes_data();
	void warningResultCodes();
	void warningCloseAndEscape_data();
	void warningCloseAndEscape();
	void warningOpenReportsFinished();
	void warningCancelTextAndStyle();
	void warningFifthButtonSpacing();
	void warningButtonTexts();

	void waitDialogForm();
	void waitDialogDelayedShow();
	void waitDialogDestroyedBeforeShow();
	void waitDialogHiddenByWarning();
	void waitDialogHidersNest();

	void notificationColours_data();
	void notificationColours();
	void notificationGeometry();
	void notificationAnchoredBottomRight();
	void notificationTiming();

	void overlay();
	void findMainWindow();
};

// QtTest calls this after each test function. The findMainWindow() test depends on it, as it
// starts by expecting no window at all.
void DialogsTest::cleanup()
{
	WaitDialog::destroyShared();
	for(QWidget *w : QApplication::topLevelWidgets())
		delete w;
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Follows the message dialog through its setters: an empty title or empty details hide their
// widgets, and new details bring back the toggle in its collapsed state. The setters work on a
// dialog not yet shown and also while it is shown.
void DialogsTest::warningChainAndDetails()
{
	TestWindow window;
	WarningDialog *dlg = WarningDialog::create(&window)->withTitle(QStringLiteral("Title"))
		->withText(QStringLiteral("Body"))->withDetails({});
	QCOMPARE(dlg->parentWidget(), &window);
	QCOMPARE(dlg->objectName(), QStringLiteral("WarningDialog"));
	QVERIFY(dlg->testAttribute(Qt::WA_DeleteOnClose));
	auto *title = dlg->findChild<QLabel*>(QStringLiteral("title"));
	auto *text = dlg->findChild<QLabel*>(QStringLiteral("text"));
	auto *toggle = dlg->findChild<QCheckBox*>(QStringLiteral("showDetails"));
	auto *details = dlg->findChild<QLabel*>(QStringLiteral("details"));
	QVERIFY(title && text && toggle && details);
	// Before the dialog is shown isVisible() is false for all its children, so isHidden() is used
	// to tell which were hidden on purpose.
	QVERIFY(!title->isHidden());
	QVERIFY(!text->isHidden());
	QCOMPARE(text->textFormat(), Qt::RichText);
	QVERIFY(toggle->isHidden());
	QVERIFY(details->isHidden());

	dlg->withTitle({});
	QVERIFY(title->isHidden());

	dlg->withDetails(QStringLiteral("line 1\nline 2"));
	QVERIFY(!toggle->isHidden());
	QVERIFY(!toggle->isChecked());
	QVERIFY(details->isHidden());
	dlg->show();
	QVERIFY(QTest::qWaitForWindowExposed(dlg));
	QSignalSpy toggled(toggle, &QCheckBox::toggled);
	QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(12, toggle->height() / 2));
	QCOMPARE(toggled.size(), 1);
	QCOMPARE(toggled.at(0).at(0).toBool(), true);
	QVERIFY(details->isVisible());
	toggle->click();
	QVERIFY(!details->isVisible());

	// New details collapse again.
	toggle->click();
	dlg->withDetails(QStringLiteral("other"));
	QVERIFY(!toggle->isChecked());
	QVERIFY(!details->isVisible());
	dlg->close();
}

void DialogsTest::warningDetailsArePlainText()
{
	TestWindow window;
	const QString hostile = QStringLiteral("<a href=\"https://127.0.0.1/x\">click</a> <img src=\"/etc/x\">");
	WarningDialog *dlg = WarningDialog::create(&window)->withText(QStringLiteral("Body"))->withDetails(hostile);
	auto *details = dlg->findChild<QLabel*>(QStringLiteral("details"));
	// With Qt::AutoText the label would take this string for rich text and render the link and the
	// image; plain text shows the tags as characters.
	QCOMPARE(details->textFormat(), Qt::PlainText);
	QCOMPARE(details->text(), hostile);
	delete dlg;
}

// Which role and style a result code gives. The rows 0x2000 and 0x2001 sit on either side of the
// change from AcceptRole to YesRole. 0x10000 gets the warning style without being red, and both
// red rows give RejectRole in place of the role their code has otherwise.
void DialogsTest::warningButtonRoles_data()
{
	QTest::addColumn<int>("code");
	QTest::addColumn<bool>("red");
	QTest::addColumn<int>("role");
	QTest::addColumn<bool>("warning");
	QTest::newRow("Ok") << 0x400 << false << int(QDialogButtonBox::AcceptRole) << false;
	QTest::newRow("Save") << 0x800 << false << int(QDialogButtonBox::AcceptRole) << false;
	QTest::newRow("0x2000") << 0x2000 << false << int(QDialogButtonBox::AcceptRole) << false;
	QTest::newRow("0x2001") << 0x2001 << false << int(QDialogButtonBox::YesRole) << false;
	QTest::newRow("Yes") << 0x4000 << false << int(QDialogButtonBox::YesRole) << false;
	QTest::newRow("YesToAll") << 0x8000 << false << int(QDialogButtonBox::YesRole) << false;
	QTest::newRow("No") << 0x10000 << false << int(QDialogButtonBox::NoRole) << true;
	QTest::newRow("red Ok") << 0x400 << true << int(QDialogButtonBox::RejectRole) << true;
	QTest::newRow("red 1024 Yes") << 0x4000 << true << int(QDialogButtonBox::RejectRole) << true;
}

void DialogsTest::warningButtonRoles()
{
	QFETCH(int, code);
	QFETCH(bool, red);
	QFETCH(int, role);
	QFETCH(bool, warning);
	TestWindow window;
	WarningDialog *dlg = WarningDialog::create(&window)->withText(QStringLiteral("Body"))
		->resetCancelStyle(false)->addButton(QStringLiteral("Act"), code, red);
	QPushButton *button = buttonWithText(dlg, QStringLiteral("Act"));
	QVERIFY(button);
	auto *box = dlg->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
	QCOMPARE(int(box->buttonRole(button)), role);
	QCOMPARE(button->property("warning").toBool(), warning);
	QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);

	dlg->show();
	QVERIFY(QTest::qWaitForWindowExposed(dlg));
	// Left inside the border, away from the text: solid blue or the white of the dialog.
	const QColor c = colourAt(dlg, button, QPoint(4, button->height() / 2));
	const QList<QColor> expected = warning
		? QList<QColor>{QColor(0xFF, 0xFF, 0xFF), QColor(0xF5, 0xEB, 0xED)}
		: QList<QColor>{QColor(0x2F, 0x70, 0xB6), QColor(0x2B, 0x66, 0xA6)};
	QVERIFY2(expected.contains(c), qPrintable(c.name()));
	dlg->close();
}

// Includes red buttons, whose RejectRole must not turn the result into the 0 of a cancelled
// dialog.
void DialogsTest::warningResultCodes_data()
{
	QTest::addColumn<int>("code");
	QTest::addColumn<bool>("red");
	QTest::newRow("Ok") << 0x400 << false;
	QTest::newRow("Save") << 0x800 << false;
	QTest::newRow("Yes") << 0x4000 << false;
	QTest::newRow("YesToAll") << 0x8000 << false;
	QTest::newRow("No") << 0x10000 << false;
	QTest::newRow("red Ok") << 0x400 << true;
	QTest::newRow("red Yes") << 0x4000 << true;
	QTest::newRow("red No") << 0x10000 << true;
}

// The result of exec() is the code given to addButton(). The button is found by its text, because
// in the Save row the button Other carries the same code, 0x800.
void DialogsTest::warningResultCodes()
{
	QFETCH(int, code);
	QFETCH(bool, red);
	TestWindow window;
	window.show();
	// Turns null when the dialog is deleted, which the last check needs; a plain pointer would
	// dangle.
	QPointer<WarningDialog> dlg = WarningDialog::create(&window)->withText(QStringLiteral("Remove?"))
		->setCancelText(WarningDialog::Cancel)->addButton(WarningDialog::Remove, code, red)
		->addButton(QStringLiteral("Other"), 0x800);
	DialogDriver driver;
	driver.then<WarningDialog>([](WarningDialog *d) {
		buttonWithText(d, WarningDialog::buttonText(WarningDialog::Remove))->click();
	});
	// Started before exec(), whose nested event loop runs the polls.
	driver.start();
	QCOMPARE(dlg->exec(), code);
	QVERIFY(driver.done());
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	QVERIFY(dlg.isNull());
}

void DialogsTest::warningCloseAndEscape_data()
{
	QTest::addColumn<bool>("escape");
	QTest::newRow("Close button") << false;
	QTest::newRow("Escape key") << true;
}

// The cancel button and the Escape key both end exec() with 0, which is none of the codes given to
// addButton() in these tests.
void DialogsTest::warningCloseAndEscape()
{
	QFETCH(bool, escape);
	TestWindow window;
	window.show();
	WarningDialog *dlg = WarningDialog::create(&window)->withText(QStringLiteral("Sure?"))
		->setCancelText(WarningDialog::No)->addButton(WarningDialog::Yes, 0x4000);
	DialogDriver driver;
	driver.then<WarningDialog>([escape](WarningDialog *d) {
		if(escape)
			QTest::keyClick(d, Qt::Key_Escape);
		else
			buttonWithText(d, WarningDialog::buttonText(WarningDialog::No))->click();
	});
	driver.start();
	QCOMPARE(dlg->exec(), 0);
	QVERIFY(driver.done());
}

// open() returns at once, so the result arrives through finished() instead of a return value:
// 0x400 here, even for a red button.
void DialogsTest::warningOpenReportsFinished()
{
	TestWindow window;
	window.show();
	QPointer<WarningDialog> dlg = WarningDialog::create(&window)->withText(QStringLiteral("Body"))
		->addButton(WarningDialog::OK, 0x400, true);
	QSignalSpy finished(dlg.data(), &QDialog::finished);
	dlg->open();
	QCOMPARE(dlg->windowModality(), Qt::WindowModal);
	buttonWithText(dlg, QStringLiteral("OK"))->click();
	QCOMPARE(finished.size(), 1);
	QCOMPARE(finished.at(0).at(0).toInt(), 0x400);
	// After open() the deletion goes through the event loop, so the check has to keep running
	// events.
	QTRY_VERIFY(dlg.isNull());
}

// The dialog starts with one button, which stays the Close button of the box whatever text it
// gets. It has the warning style until resetCancelStyle(false) turns it into an ordinary one, also
// while the dialog is shown.
void DialogsTest::warningCancelTextAndStyle()
{
	TestWindow window;
	WarningDialog *dlg = WarningDialog::create(&window)->withText(QStringLiteral("Body"));
	auto *box = dlg->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
	QCOMPARE(box->buttons().size(), 1);
	QPushButton *close = box->button(QDialogButtonBox::Close);
	QVERIFY(close);
	QCOMPARE(close->property("warning").toBool(), true);
	dlg->show();
	QVERIFY(QTest::qWaitForWindowExposed(dlg));
	QColor c = colourAt(dlg, close, QPoint(4, close->height() / 2));
	QVERIFY2(c == QColor(0xFF, 0xFF, 0xFF) || c == QColor(0xF5, 0xEB, 0xED), qPrintable(c.name()));

	dlg->addButton(WarningDialog::Yes, 0x4000);
	dlg->setCancelText(WarningDialog::No);
	QCOMPARE(close->text(), QStringLiteral("No"));
	QCOMPARE(box->buttonRole(close), QDialogButtonBox::RejectRole);
	QCOMPARE(box->buttons().size(), 2);
	dlg->resetCancelStyle(false);
	QCOMPARE(close->property("warning").toBool(), false);
	c = colourAt(dlg, close, QPoint(4, close->height() / 2));
	QVERIFY2(c == QColor(0x2F, 0x70, 0xB6) || c == QColor(0x2B, 0x66, 0xA6), qPrintable(c.name()));
	dlg->close();
}

// The spacing is 40 for up to four buttons and 5 with five. The count includes the cancel button:
// that one plus A, B and C gives 4, and D makes 5. D is added after show(), so the spacing must
// also change on a visible dialog.
void DialogsTest::warningFifthButtonSpacing()
{
	TestWindow window;
	WarningDialog *dlg = WarningDialog::create(&window)->withText(QStringLiteral("Body"));
	auto *box = dlg->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
	QCOMPARE(box->layout()->spacing(), 40);
	dlg->addButton(QStringLiteral("A"), 0x400)->addButton(QStringLiteral("B"), 0x800)
		->addButton(QStringLiteral("C"), 0x4000);
	QCOMPARE(box->buttons().size(), 4);
	QCOMPARE(box->layout()->spacing(), 40);
	dlg->show();
	QCOMPARE(box->layout()->spacing(), 40);
	dlg->addButton(QStringLiteral("D"), 0x10000);
	QCOMPARE(box->buttons().size(), 5);
	QCOMPARE(box->layout()->spacing(), 5);
	dlg->close();
}

// An unknown number such as 7 falls back to the text of Cancel, and the fallback is translated as
// well. OK stays the same under a translator that changes Cancel and Remove.
void DialogsTest::warningButtonTexts()
{
	QCOMPARE(WarningDialog::buttonText(WarningDialog::Cancel), QStringLiteral("Cancel"));
	QCOMPARE(WarningDialog::buttonText(WarningDialog::No), QStringLiteral("No"));
	QCOMPARE(WarningDialog::buttonText(WarningDialog::Yes), QStringLiteral("Yes"));
	QCOMPARE(WarningDialog::buttonText(WarningDialog::Remove), QStringLiteral("Remove"));
	QCOMPARE(WarningDialog::buttonText(7), QStringLiteral("Cancel"));
	FakeTranslator translator;
	QCoreApplication::installTranslator(&translator);
	QCOMPARE(WarningDialog::buttonText(7), QStringLiteral("<Cancel>"));
	QCOMPARE(WarningDialog::buttonText(WarningDialog::Remove), QStringLiteral("<Remove>"));
	QCOMPARE(WarningDialog::buttonText(WarningDialog::OK), QStringLiteral("OK"));
	QCoreApplication::removeTranslator(&translator);
}

// Pins the fixed layout of the wait dialog and the life of its single shared instance:
// showWithText() creates it or changes its text, and destroyShared() deletes it at once.
void DialogsTest::waitDialogForm()
{
	TestWindow window;
	window.move(100, 50);
	window.show();
	QVERIFY(QTest::qWaitForWindowExposed(&window));
	WaitDialog::showWithText(&window, QStringLiteral("Signing"), true);
	WaitDialog *wait = WaitDialog::shared();
	QVERIFY(wait);
	QVERIFY(wait->isVisible());
	QCOMPARE(wait->objectName(), QStringLiteral("WaitDialog"));
	QCOMPARE(wait->size(), QSize(328, 179));
	QCOMPARE(wait->windowModality(), Qt::WindowModal);
	QVERIFY(wait->windowFlags() & Qt::FramelessWindowHint);
	auto *label = wait->findChild<QLabel*>(QStringLiteral("label"));
	QCOMPARE(label->text(), QStringLiteral("Signing"));
	QCOMPARE(label->geometry(), QRect(60, 32, 211, 33));
	auto *movie = wait->findChild<QSvgWidget*>(QStringLiteral("movie"));
	QVERIFY(movie);
	// Centred across the width: (328 - 64) / 2 = 132.
	QCOMPARE(movie->geometry(), QRect(132, 82, 64, 64));
	QVERIFY(movie->renderer()->isValid());
	QVERIFY(movie->renderer()->animated());
	QCOMPARE(wait->frameGeometry().center(), window.frameGeometry().center());
	auto *overlay = window.findChild<Overlay*>();
	QVERIFY(overlay);
	QVERIFY(overlay->isVisible());

	// A second call reuses the dialog.
	WaitDialog::showWithText(&window, QStringLiteral("Saving"), true);
	QCOMPARE(WaitDialog::shared(), wait);
	QCOMPARE(label->text(), QStringLiteral("Saving"));

	QPointer<WaitDialog> guard(wait);
	WaitDialog::destroyShared();
	QVERIFY(guard.isNull());
	QVERIFY(!WaitDialog::shared());
	WaitDialog::destroyShared();
}

// With false as the last argument the dialog exists at once but stays pending until its delay has
// passed. The window is blurred while the dialog shows, so a hider takes both away for its scope.
void DialogsTest::waitDialogDelayedShow()
{
	TestWindow window;
	window.show();
	WaitDialog::showWithText(&window, QStringLiteral("Opening"), false);
	WaitDialog *wait = WaitDialog::shared();
	QVERIFY(wait->isPending());
	QVERIFY(!wait->isVisible());
	// Neither dimmed nor blurred before the dialog shows.
	QVERIFY(!window.graphicsEffect());
	QTRY_VERIFY_WITH_TIMEOUT(wait->isVisible(), WaitDialog::showDelay + 5000);
	QVERIFY(!wait->isPending());
	QVERIFY(qobject_cast<QGraphicsBlurEffect*>(window.graphicsEffect()));
	{
		WaitDialogHider hider;
		QVERIFY(!window.graphicsEffect());
	}
	QVERIFY(qobject_cast<QGraphicsBlurEffect*>(window.graphicsEffect()));
	WaitDialog::destroyShared();
	// The overlay goes from the event loop, and with it the blur.
	QTRY_VERIFY(!window.graphicsEffect());
}

// A quick task must not make the dialog flash up: destroying it during the delay also cancels the
// show.
void DialogsTest::waitDialogDestroyedBeforeShow()
{
	TestWindow window;
	window.show();
	WaitDialog::showWithText(&window, QStringLiteral("Opening"), false);
	ShowCounter counter;
	WaitDialog::shared()->installEventFilter(&counter);
	// Has to stay shorter than WaitDialog::showDelay, or the dialog would show and the count would
	// be 1.
	QTest::qWait(50);
	WaitDialog::destroyShared();
	QCOMPARE(counter.shows, 0);
	QVERIFY(!WaitDialog::shared());
}

// The message dialog hides the wait dialog from create() until it is deleted, not just while
// exec() runs. A pending wait dialog also loses its pending state and then shows at once when the
// message goes.
void DialogsTest::waitDialogHiddenByWarning()
{
	TestWindow window;
	window.show();
	WaitDialog::showWithText(&window, QStringLiteral("Opening"), false);
	WaitDialog *wait = WaitDialog::shared();
	QVERIFY(wait->isPending());
	WarningDialog *dlg = WarningDialog::create(&window)->withText(QStringLiteral("Failed"));
	QVERIFY(!wait->isPending());
	QVERIFY(!wait->isVisible());
	DialogDriver driver;
	driver.then<WarningDialog>([wait](WarningDialog *d) {
		QVERIFY(!wait->isVisible());
		d->reject();
	});
	driver.start();
	QCOMPARE(dlg->exec(), 0);
	QVERIFY(driver.done());
	// Shown at once when the message is gone, long before its delay had passed.
	QVERIFY(wait->isVisible());
	// Posted deletions are run first, so the blur found next belongs to something that stays.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	QVERIFY(qobject_cast<QGraphicsBlurEffect*>(window.graphicsEffect()));

	// Shown too when it was visible before.
	delete WarningDialog::create(&window);
	QVERIFY(wait->isVisible());
}

// Hiders nest: the wait dialog comes back when the outermost one goes. A text set meanwhile is
// kept and shown then, though the request asked for an immediate show.
void DialogsTest::waitDialogHidersNest()
{
	TestWindow window;
	window.show();
	WaitDialog::showWithText(&window, QStringLiteral("Working"), true);
	WaitDialog *wait = WaitDialog::shared();
	QVERIFY(wait->isVisible());
	{
		WaitDialogHider outer;
		QVERIFY(!wait->isVisible());
		{
			WaitDialogHider inner;
			QVERIFY(!wait->isVisible());
			// A request to show while hidden waits for the last hider.
			WaitDialog::showWithText(&window, QStringLiteral("Still working"), true);
			QVERIFY(!wait->isVisible());
		}
		QVERIFY(!wait->isVisible());
	}
	QVERIFY(wait->isVisible());
	QCOMPARE(wait->text(), QStringLiteral("Still working"));
	// Without a shared dialog a hider does nothing.
	WaitDialog::destroyShared();
	{
		WaitDialogHider hider;
	}
	QVERIFY(!WaitDialog::shared());
}

// The last row is a type other than the three above, which gives white text without a background
// colour.
void DialogsTest::notificationColours_data()
{
	QTest::addColumn<int>("type");
	QTest::addColumn<QString>("style");
	QTest::newRow("success") << int(FadeInNotification::Success) << "color: #FFFFFF; background-color: #218123;";
	QTest::newRow("warning") << int(FadeInNotification::Warning) << "color: #07142A; background-color: #FBAE38;";
	QTest::newRow("error") << int(FadeInNotification::Error) << "color: #FFFFFF; background-color: #AD2A45;";
	QTest::newRow("other") << 7 << "color: #FFFFFF; background-color: none;";
}

void DialogsTest::notificationColours()
{
	QFETCH(int, type);
	QFETCH(QString, style);
	QWidget parent;
	parent.resize(400, 300);
	auto *n = new FadeInNotification(&parent, QRect(10, 20, 300, 40), type, QStringLiteral("<b>file</b>"));
	QCOMPARE(n->styleSheet(), style);
	QCOMPARE(n->geometry(), QRect(10, 20, 300, 40));
	QCOMPARE(n->focusPolicy(), Qt::TabFocus);
	QCOMPARE(n->alignment(), Qt::AlignCenter);
	QCOMPARE(n->font().pixelSize(), 22);
	QCOMPARE(n->font().family(), QStringLiteral("Roboto"));
	QCOMPARE(n->textFormat(), Qt::PlainText);
	QVERIFY(qobject_cast<QGraphicsOpacityEffect*>(n->graphicsEffect()));
}

// A notice made by the helper functions lies along the window's top edge: its height is 65 unless
// given, and its width follows the window. The window is shown first, since a hidden widget gets
// its resize event only when it is shown.
void DialogsTest::notificationGeometry()
{
	QWidget window;
	window.resize(1000, 700);
	window.show();
	FadeInNotification *n = FadeInNotification::success(&window, QStringLiteral("Saved"));
	QCOMPARE(n->geometry(), QRect(0, 0, 1000, 65));
	window.resize(1200, 700);
	QCOMPARE(n->geometry(), QRect(0, 0, 1200, 65));
	FadeInNotification *e = FadeInNotification::error(&window, QStringLiteral("Failed"), 120);
	QCOMPARE(e->geometry(), QRect(0, 0, 1200, 120));
	window.resize(900, 500);
	QCOMPARE(e->geometry(), QRect(0, 0, 900, 120));
	QCOMPARE(FadeInNotification::warning(&window, QStringLiteral("Hm"))->geometry(), QRect(0, 0, 900, 65));
}

// A notice that starts right of and below the middle keeps its distance to the bottom right
// corner: in 1000 x 700 the middle is (500, 350), so (800, 600) moves by (200, 200) to (1000,
// 800).
void DialogsTest::notificationAnchoredBottomRight()
{
	QWidget window;
	window.resize(1000, 700);
	window.show();
	auto *n = new FadeInNotification(&window, QRect(800, 600, 150, 50), FadeInNotification::Success, QStringLiteral("x"));
	window.resize(1200, 900);
	QCOMPARE(n->geometry(), QRect(1000, 800, 150, 50));
	// Right of the middle but not below it: only the width follows.
	auto *m = new FadeInNotification(&window, QRect(700, 100, 150, 50), FadeInNotification::Success, QStringLiteral("y"));
	window.resize(1300, 900);
	// The width becomes that of the whole window, 1300, while the position stays at 700.
	QCOMPARE(m->geometry(), QRect(700, 100, 1300, 50));
	QCOMPARE(n->geometry(), QRect(1100, 800, 150, 50));
}

// Follows a notice through its life: fade in, hold, fade out, deletion. The animations are found
// by object name, and a missing one means that its phase is over or has not yet begun.
void DialogsTest::notificationTiming()
{
	QWidget window;
	window.resize(600, 400);
	window.show();
	// Needed for the focus check below, as a widget has focus only in an active window.
	QVERIFY(QTest::qWaitForWindowActive(&window));
	QPointer<FadeInNotification> n = FadeInNotification::success(&window, QStringLiteral("Done"));
	QVERIFY(n->isVisible());
	auto *in = n->findChild<QPropertyAnimation*>(QStringLiteral("fadeIn"));
	QVERIFY(in);
	QCOMPARE(in->duration(), 750);
	QCOMPARE(in->easingCurve().type(), QEasingCurve::InBack);
	QCOMPARE(in->startValue().toDouble(), 0.0);
	QCOMPARE(in->endValue().toDouble(), 1.0);
	QCOMPARE(in->targetObject(), n->graphicsEffect());
	QCOMPARE(in->propertyName(), QByteArray("opacity"));

	QTRY_VERIFY_WITH_TIMEOUT(!n->findChild<QPropertyAnimation*>(QStringLiteral("fadeIn")), 5000);
	QCOMPARE(static_cast<QGraphicsOpacityEffect*>(n->graphicsEffect())->opacity(), 1.0);
	QVERIFY(n->hasFocus());
	QVERIFY(!n->findChild<QPropertyAnimation*>(QStringLiteral("fadeOut")));

	// n is tested first because the notice may be deleted between two polls.
	QTRY_VERIFY_WITH_TIMEOUT(n && n->findChild<QPropertyAnimation*>(QStringLiteral("fadeOut")),
		FadeInNotification::holdMs + 5000);
	auto *out = n->findChild<QPropertyAnimation*>(QStringLiteral("fadeOut"));
	QCOMPARE(out->duration(), 1200);
	QCOMPARE(out->easingCurve().type(), QEasingCurve::OutBack);
	QCOMPARE(out->startValue().toDouble(), 1.0);
	QCOMPARE(out->endValue().toDouble(), 0.0);
	QTRY_VERIFY_WITH_TIMEOUT(n.isNull(), 5000);
}

// An overlay belongs to an owner object but is a child of the window that holds the given widget.
// It covers and blurs that window until its owner is deleted.
void DialogsTest::overlay()
{
	TestWindow window;
	auto *inner = new QWidget(&window);
	window.show();
	QVERIFY(QTest::qWaitForWindowExposed(&window));
	auto *owner = new QObject;
	QPointer<Overlay> overlay = new Overlay(owner, inner);
	QCOMPARE(overlay->parentWidget(), &window);
	QVERIFY(overlay->isVisible());
	QVERIFY(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
	QCOMPARE(overlay->minimumSize(), window.size());
	QVERIFY(qobject_cast<QGraphicsBlurEffect*>(window.graphicsEffect()));

	QImage img(overlay->size(), QImage::Format_ARGB32);
	img.fill(Qt::transparent);
	// Only DrawChildren: without the window background the image holds just what the overlay
	// paints itself, here close to 90 % opaque, 229 of 255. The tolerance of 1 allows for rounding
	// in the blending.
	overlay->render(&img, {}, {}, QWidget::DrawChildren);
	const QColor c = img.pixelColor(5, 5);
	QVERIFY2(qAbs(c.red() - 0x04) <= 1 && qAbs(c.green() - 0x1E) <= 1 && qAbs(c.blue() - 0x42) <= 1
		&& qAbs(c.alpha() - 229) <= 1, qPrintable(c.name(QColor::HexArgb)));

	window.resize(1100, 800);
	overlay->repaint();
	QCOMPARE(overlay->minimumSize(), QSize(1100, 800));

	// A second dialog over the same window; the window stays blurred until both are gone.
	auto *secondOwner = new QObject;
	QPointer<Overlay> second = new Overlay(secondOwner, &window);
	QVERIFY(window.graphicsEffect());
	delete secondOwner;
	QTRY_VERIFY(second.isNull());
	// Removing one overlay must not take away the blur that the other still needs.
	QVERIFY(qobject_cast<QGraphicsBlurEffect*>(window.graphicsEffect()));

	delete owner;
	QVERIFY(!overlay.isNull()); // deleted from the event loop
	QTRY_VERIFY(overlay.isNull());
	QVERIFY(!window.graphicsEffect());
}

// The active main window is preferred, then some other main window, then a window such as a
// dialog, and with none of them the result is null. The first check works only when no window from
// an earlier test is left.
void DialogsTest::findMainWindow()
{
	QCOMPARE(ApplicationServices::findMainWindow(), nullptr);
	auto *dialog = new QDialog;
	dialog->show();
	QCOMPARE(ApplicationServices::findMainWindow(), dialog);
	auto *first = new MainWindow;
	auto *second = new MainWindow;
	first->show();
	second->show();
	QWidget *found = ApplicationServices::findMainWindow();
	QVERIFY(found == first || found == second);
	QApplication::setActiveWindow(second);
	QCOMPARE(ApplicationServices::findMainWindow(), second);
	QApplication::setActiveWindow(first);
	QCOMPARE(ApplicationServices::findMainWindow(), first);
	// The default parent of the message dialog.
	WarningDialog *dlg = WarningDialog::create();
	QCOMPARE(dlg->parentWidget(), first);
	delete dlg;
	// An active dialog is not a main window: the first main window is taken.
	QApplication::setActiveWindow(dialog);
	found = ApplicationServices::findMainWindow();
	QVERIFY(found == first || found == second);
}

QSCRIVO_TEST_MAIN(DialogsTest)
#include "tst_dialogs.moc"
