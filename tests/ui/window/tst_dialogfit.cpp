// The dialogs on a 1366 x 768 screen (offscreen, from screen-1366x768.json) over a main
// window in its middle: each fits the screen in its tallest state and opens centred on the
// window; the signature details cut long values with an ellipsis and keep the whole value
// as tool tip and for Copy.
#include "ApplicationTestMain.h"
#include "CardCerts.h"
#include "CardPki.h"
#include "ScriptedSignature.h"
#include "Settings.h"

#include "AccordionTitle.h"
#include "CryptoDoc.h"
#include "DocSignature.h"
#include "ElidedButton.h"
#include "ElidedLabel.h"
#include "FirstRun.h"
#include "KeyDialog.h"
#include "MainWindow.h"
#include "MobileDialog.h"
#include "PasswordDialog.h"
#include "RoleAddressDialog.h"
#include "Scrivo.h"
#include "SettingsDialog.h"
#include "SignatureDialog.h"
#include "SmartIDDialog.h"
#include "WarningDialog.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

#include <functional>

using Make = std::function<QDialog *(QWidget *)>;
using Then = std::function<void(QDialog *)>;
// Declaring the function types as metatypes lets addColumn and QFETCH carry them as test data in
// dialogs().
Q_DECLARE_METATYPE(Make)
Q_DECLARE_METATYPE(Then)

namespace {

// Fits the screen and stands centred on the window (to a pixel of rounding).
void checkPlace(QDialog *dialog, QWidget *window)
{
	// A failed check returns only from this helper: the calling test goes on, but is still
	// reported as failed.
	const QRect screen = window->screen()->availableGeometry();
	const QRect frame = dialog->frameGeometry();
	QVERIFY2(screen.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(frame.x()).arg(frame.y())
		.arg(frame.width()).arg(frame.height())));
	// Stricter than the screen's own height: of 768 pixels at least 48 stay free.
	QVERIFY2(frame.height() <= 720, qPrintable(QString::number(frame.height())));
	// QRect::center() rounds to whole pixels: at x = 0 a frame 401 wide has its centre at 200, one
	// 400 wide at 199. Hence the tolerance of one pixel.
	const QPoint offset = frame.center() - window->frameGeometry().center();
	QVERIFY2(std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 1,
		qPrintable(QStringLiteral("off centre by %1,%2").arg(offset.x()).arg(offset.y())));
}

// Types as a user would, by key events, so that the field's validators and edit signals take part,
// which setText() would partly bypass. The dialog must have a line edit with this object name.
void typeInto(QDialog *dialog, const char *name, const QString &text)
{
	auto *edit = dialog->findChild<QLineEdit *>(QLatin1String(name));
	edit->setFocus();
	// The first key replaces the selection, so a second call for the same field starts afresh
	// instead of appending.
	edit->selectAll();
	QTest::keyClicks(edit, text);
}

// Directly connected slots have run when click() returns, so callers can look at the result at
// once. A disabled button ignores the click.
void click(QDialog *dialog, const char *name)
{
	dialog->findChild<QPushButton *>(QLatin1String(name))->click();
}

// The value widget of the details table's row with caption.
QWidget *value(QTreeWidget *view, const QString &caption)
{
	// Relies on each top-level row having a QLabel with the caption in column 0. Captions are
	// compared as displayed, so callers pass the shown text. Without a match the result is null,
	// which the callers' qobject_cast passes on to their QVERIFY.
	for(int i = 0; i < view->topLevelItemCount(); ++i)
	{
		if(static_cast<QLabel *>(view->itemWidget(view->topLevelItem(i), 0))->text() == caption)
			return view->itemWidget(view->topLevelItem(i), 1);
	}
	return nullptr;
}

QString copied(QWidget *w)
{
	// Emptied first, so that a value left by an earlier copy cannot pass for this one.
	QGuiApplication::clipboard()->clear();
	auto *copy = w->findChild<QAction *>(QStringLiteral("copy"));
	// Being a child object is not enough: the action must also be added to the widget, or it would
	// not belong to the widget's own actions. The text returned here makes the caller's comparison
	// fail with a readable reason.
	if(!copy || !w->actions().contains(copy))
		return QStringLiteral("no copy action");
	copy->trigger();
	return QGuiApplication::clipboard()->text();
}

}

// Qt Test runs initTestCase() first, then the tests in the order of their declaration, each once
// per row of its _data function. The tests share the window, the container and the certificate
// made at the start.
class DialogFitTest: public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void signatureDetails_data();
	void signatureDetails();
	void longValues();
	void dialogs_data();
	void dialogs();
	void roleAndAddress();

private:
	// Members are destroyed in reverse order, so the directory goes last, after the container and
	// the PKI that were given paths in it.
	QTemporaryDir dir;
	std::unique_ptr<CardPki> pki;
	QSslCertificate person;
	std::unique_ptr<MainWindow> window;
	std::unique_ptr<Scrivo> doc;
};

void DialogFitTest::initTestCase()
{
	// The limits and positions in these tests assume this screen. If it differs, the failure here
	// keeps the tests from running.
	QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1366, 768));
	qobject_cast<Application *>(qApp)->applyAppearance();
	QVERIFY(dir.isValid());
	pki = std::make_unique<CardPki>(dir.path());
	person = pki->issue(cardcerts::leaf(cardcerts::IdCard, true));
	// Where the program puts its first window: in the middle of the screen.
	window = std::make_unique<MainWindow>();
	// A dialog centred on the window can only fit the screen if the window leaves room around it.
	// A window 1024 wide, for example, goes to x = (1366 - 1024) / 2 = 171.
	window->move((1366 - window->width()) / 2, (768 - window->height()) / 2);
	window->show();
	QVERIFY(QTest::qWaitForWindowExposed(window.get()));
	// Created without a parent, so the unique_ptr is its only owner.
	doc.reset(Scrivo::create(dir.filePath(QStringLiteral("new.asice")), nullptr));
}

void DialogFitTest::signatureDetails_data()
{
	// The two lists are the cause codes handed to the scripted signature. Row names are only
	// labels: the test checks size and place, not the status shown.
	QTest::addColumn<std::vector<int>>("newer");
	QTest::addColumn<std::vector<int>>("older");
	QTest::addColumn<QByteArray>("profile");
	QTest::newRow("valid") << std::vector<int>{} << std::vector<int>{} << QByteArray("BES");
	QTest::newRow("warning") << std::vector<int>{12} << std::vector<int>{} << QByteArray("BES");
	QTest::newRow("restricted") << std::vector<int>{6} << std::vector<int>{} << QByteArray("BES");
	QTest::newRow("invalid") << std::vector<int>{51} << std::vector<int>{} << QByteArray("BES");
	// Differs from "restricted" only by the cause in the older list.
	QTest::newRow("unknown") << std::vector<int>{6} << std::vector<int>{8} << QByteArray("BES");
	QTest::newRow("timestamp") << std::vector<int>{} << std::vector<int>{} << QByteArray("TimeStampToken");
}

void DialogFitTest::signatureDetails()
{
	QFETCH(std::vector<int>, newer);
	QFETCH(std::vector<int>, older);
	QFETCH(QByteArray, profile);
	auto s = std::make_shared<ScriptedSignature>();
	s->newerCauses = newer;
	s->olderCauses = older;
	s->prof = profile.toStdString();
	// One certificate stands in for the signer, the OCSP responder and the time-stamp. With the
	// times, address and roles below, it gives the dialog plenty of content to fit.
	s->signing = s->ocsp = s->ts = libraryCert(person);
	s->method = "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256";
	s->tsTime = s->trusted = s->ocspTime = "2024-03-01T10:00:05Z";
	s->claimed = "2024-03-01T09:59:58Z";
	s->cityName = "Orvik";
	s->state = "Halden";
	s->zip = "12345";
	s->country = "XQ";
	s->roles = {"Chief officer", "Board member", "Treasurer of the board of the society"};
	auto *dialog = new SignatureDialog(DocSignature(s, doc.get()), window.get());
	// Becomes null when the dialog is destroyed, which the end of the test waits for.
	QPointer<SignatureDialog> guard(dialog);
	// open() returns at once, unlike exec(), so the test can go on with the dialog showing.
	dialog->open();
	QVERIFY(QTest::qWaitForWindowExposed(dialog));
	checkPlace(dialog, window.get());
	// With the other section open it still fits.
	auto *errors = dialog->findChild<AccordionTitle *>(QStringLiteral("showErrors"));
	// isHidden() tells whether the title itself was hidden, whatever the state of its parents.
	// Rows without this section skip the block.
	if(!errors->isHidden())
	{
		errors->click();
		QVERIFY(errors->isChecked());
		// Only height and screen bounds are checked again, not the centring, as opening a section
		// may change the height.
		QVERIFY2(dialog->frameGeometry().height() <= 720, qPrintable(QString::number(dialog->frameGeometry().height())));
		QVERIFY(window->screen()->availableGeometry().contains(dialog->frameGeometry()));
	}
	dialog->close();
	// The dialog has to delete itself on closing. Deletion may wait for the event loop, so the
	// check is retried while events are processed.
	QTRY_VERIFY(!guard);
}

void DialogFitTest::longValues()
{
	auto s = std::make_shared<ScriptedSignature>();
	s->signing = libraryCert(person);
	s->method = "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256";
	s->spUri = "https://www.torvik.example/repository/signature-policies/scrivo/2024/policy-for-qualified-signatures.pdf";
	s->imprint = std::vector<unsigned char>(32, 0xAB);
	auto *dialog = new SignatureDialog(DocSignature(s, doc.get()), window.get());
	QPointer<SignatureDialog> guard(dialog);
	dialog->open();
	QVERIFY(QTest::qWaitForWindowExposed(dialog));
	auto *view = dialog->findChild<QTreeWidget *>(QStringLiteral("signatureView"));
	// The expected form of the 32 imprint bytes: upper-case hex pairs with spaces between, 32 * 2
	// + 31 = 95 characters.
	const QString hash = QStringList(32, QStringLiteral("AB")).join(QLatin1Char(' '));
	auto *hashLabel = qobject_cast<ElidedLabel *>(value(view, QStringLiteral("Hash value of signature")));
	QVERIFY(hashLabel);
	// Without this the next checks would prove little: they show that text, tool tip and copy stay
	// whole while the drawn text is cut.
	QVERIFY(hashLabel->isElided());
	QCOMPARE(hashLabel->text(), hash);
	QCOMPARE(hashLabel->toolTip(), hash);
	QCOMPARE(copied(hashLabel), hash);
	for(const char *caption : {"Signature method", "SPUri"})
	{
		auto *button = qobject_cast<ElidedButton *>(value(view, QLatin1String(caption)));
		QVERIFY2(button, caption);
		// Through QLatin1String the characters are compared; == on two char pointers would compare
		// addresses.
		const QString url = QString::fromStdString(caption == QLatin1String("SPUri") ? s->spUri : s->method);
		QVERIFY2(button->isElided(), caption);
		QCOMPARE(button->text(), url);
		QCOMPARE(button->toolTip(), url);
		QCOMPARE(copied(button), url);
		// Drawn within its cell, which ends at the table's edge.
		QVERIFY(button->geometry().right() <= view->viewport()->width());
	}
	// A short value fits and is drawn whole.
	auto *format = qobject_cast<ElidedLabel *>(value(view, QStringLiteral("Signature format")));
	QVERIFY(format);
	// Shows that isElided() does not simply hold for every value.
	QVERIFY(!format->isElided());
	dialog->close();
	QTRY_VERIFY(!guard);
}

void DialogFitTest::dialogs_data()
{
	// The columns hold functions, not dialogs, so each dialog is created only when its row runs,
	// with the window as parent. "then" brings the open dialog to its tallest state.
	QTest::addColumn<Make>("make");
	QTest::addColumn<Then>("then");
	// Typed as Then because the data must match the column's type exactly; a bare lambda has a
	// type of its own.
	const Then nothing = [](QDialog *) {};
	QTest::newRow("settings") << Make([](QWidget *w) -> QDialog * { return new SettingsDialog(0, w); }) << nothing;
	QTest::newRow("introduction") << Make([](QWidget *w) -> QDialog * { return new FirstRun(w); }) << nothing;
	QTest::newRow("key") << Make([this](QWidget *w) -> QDialog * {
		return new KeyDialog(CryptoDoc::Key(pki->issue(cardcerts::leaf(cardcerts::IdCard, false))), w);
	}) << nothing;
	QTest::newRow("message") << Make([](QWidget *w) -> QDialog * {
		return WarningDialog::create(w)->withTitle(QStringLiteral("Title"))
			->withText(QStringList(60, QStringLiteral("words")).join(QLatin1Char(' ')))
			->withDetails(QStringList(12, QStringLiteral("Signature.cpp:10 Signature validation failed")).join(QLatin1Char('\n')));
	}) << Then([](QDialog *d) { d->findChild<AccordionTitle *>(QStringLiteral("showDetails"))->click(); });
	// The password dialog with both its errors showing, its tallest.
	QTest::newRow("password") << Make([](QWidget *w) -> QDialog * {
		return new PasswordDialog(PasswordDialog::Encrypt, w);
	}) << Then([](QDialog *d) {
		// The two entries differ only in their last character, 9 against 0; then a five-character
		// password replaces the first. The checks at the end make sure that both errors really
		// show when the height is measured.
		typeInto(d, "passwordLine", QStringLiteral("Abcdefghij0123456789"));
		typeInto(d, "password2Line", QStringLiteral("Abcdefghij0123456780"));
		click(d, "ok");
		typeInto(d, "passwordLine", QStringLiteral("short"));
		click(d, "ok");
		QVERIFY(d->findChild<QLabel *>(QStringLiteral("passwordError"))->isVisible());
		QVERIFY(d->findChild<QLabel *>(QStringLiteral("password2Error"))->isVisible());
	});
	QTest::newRow("password to decrypt") << Make([](QWidget *w) -> QDialog * {
		return new PasswordDialog(PasswordDialog::Decrypt, w);
	}) << Then([](QDialog *d) { click(d, "ok"); });
	QTest::newRow("mobile-ID") << Make([](QWidget *w) -> QDialog * { return new MobileDialog(w); }) << Then([](QDialog *d) {
		// Both numbers are cut short, and the dialog must still exist after the click for its size
		// to be checked.
		typeInto(d, "phoneNo", QStringLiteral("28355"));
		typeInto(d, "idCode", QStringLiteral("4880305"));
		click(d, "sign");
	});
	QTest::newRow("smart-ID") << Make([](QWidget *w) -> QDialog * { return new SmartIDDialog(w); }) << Then([](QDialog *d) {
		typeInto(d, "idCode", QStringLiteral("4880305"));
		click(d, "sign");
	});
}

void DialogFitTest::dialogs()
{
	QFETCH(Make, make);
	QFETCH(Then, then);
	QPointer<QDialog> dialog = make(window.get());
	// Read before closing, since the dialog may be gone afterwards.
	const bool deletes = dialog->testAttribute(Qt::WA_DeleteOnClose);
	dialog->open();
	QVERIFY(QTest::qWaitForWindowExposed(dialog));
	checkPlace(dialog, window.get());
	// In its tallest state it still fits.
	then(dialog);
	// The pointer is null if the step destroyed the dialog.
	QVERIFY(dialog);
	const QRect frame = dialog->frameGeometry();
	QVERIFY2(frame.height() <= 720 && window->screen()->availableGeometry().contains(frame),
		qPrintable(QStringLiteral("%1,%2 %3x%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
	dialog->close();
	// A dialog that does not delete itself would otherwise live on as a child of the shared
	// window.
	if(!deletes)
		delete dialog;
	QTRY_VERIFY(!dialog);
}

void DialogFitTest::roleAndAddress()
{
	Settings::ROLE_ADDRESS_INFO.assign(true);
	RoleAddressDialog dialog(window.get());
	bool checked = false;
	// get() blocks until the dialog ends, so the check is queued beforehand and runs in the event
	// loop that get() starts. reject() then lets get() return.
	QTimer::singleShot(0, &dialog, [&] {
		QVERIFY(QTest::qWaitForWindowExposed(&dialog));
		checkPlace(&dialog, window.get());
		checked = true;
		dialog.reject();
	});
	QString city, country, state, zip, role;
	// 0 is QDialog::Rejected, the result of the reject() above.
	QCOMPARE(dialog.get(city, country, state, zip, role), 0);
	// Still false if get() returned without running an event loop, so a dialog that never showed
	// cannot pass.
	QVERIFY(checked);
	// Removes the stored value, so that it does not outlast the test.
	Settings::ROLE_ADDRESS_INFO.clear();
}

QSCRIVO_TEST_MAIN(DialogFitTest)
#include "tst_dialogfit.moc"
