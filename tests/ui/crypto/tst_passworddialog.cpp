// The password dialog: the complexity rule as a table, field errors and their clearing,
// the two modes' forms and texts.

#include "ApplicationTestMain.h"
#include "ContextTranslator.h"
#include "LineEdit.h"
#include "Overlay.h"
#include "PasswordDialog.h"

#include <QtTest/QSignalSpy>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace {

// Looks a descendant up by object name and type; when either differs the result is null. The tests
// use the pointer unchecked, so these strings must follow the dialog's object names.
template<class T = QWidget>
T *child(QWidget *w, const char *name)
{
	return w->findChild<T *>(QLatin1String(name));
}

QString text(QWidget *w, const char *name)
{
	return child<QLabel>(w, name)->text();
}

// n characters with a digit, an upper- and a lower-case letter.
QString valid(int n)
{
	// The seed brings the capital and the digit, the added b's the lower-case letter, so n must be
	// at least 3 to have all three: valid(19) is "A1" and 17 b's.
	QString s = QStringLiteral("A1");
	while(s.size() < n)
		s += QLatin1Char('b');
	return s;
}

}

class PasswordDialogTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	// QtTest pairs this with rule() by the _data suffix and runs rule() once per row, so each row
	// gets a fresh dialog.
	void rule_data();
	void rule();
	void errorsClearWhenEdited();
	void decryptMode();
	void encryptForm();
	void contexts();
};

void PasswordDialogTest::rule_data()
{
	QTest::addColumn<QString>("password");
	QTest::addColumn<QString>("repeat");
	QTest::addColumn<bool>("accepted");
	QTest::addColumn<QString>("firstError");
	QTest::addColumn<QString>("secondError");
	const QString complexity = QStringLiteral("Password does not meet complexity requirements");
	// Lengths 19 and 20, then 64 and 65, straddle the two ends of the allowed range; the rest of
	// the rule holds in all four rows.
	QTest::newRow("19") << valid(19) << valid(19) << false << complexity << QString();
	QTest::newRow("20") << valid(20) << valid(20) << true << QString() << QString();
	QTest::newRow("64") << valid(64) << valid(64) << true << QString() << QString();
	QTest::newRow("65") << valid(65) << valid(65) << false << complexity << QString();
	// 31 characters are within the range, so just the missing digit can refuse it. The empty
	// repeat differs too, yet no second error is expected: a complexity error is reported without
	// the mismatch.
	QTest::newRow("no digit") << QString(30, QLatin1Char('a')) + QLatin1Char('B') << QString() << false << complexity << QString();
	QTest::newRow("no capital") << QStringLiteral("1") + QString(29, QLatin1Char('a')) << QString() << false << complexity << QString();
	QTest::newRow("no lower case") << QStringLiteral("1") + QString(29, QLatin1Char('A')) << QString() << false << complexity << QString();
	// U+0661 is a decimal digit to Unicode, so QChar::isDigit() would take it. With 30 characters,
	// a capital and lower-case letters, the digit is the one reason left for refusal.
	QTest::newRow("non-ASCII digit only") << QStringLiteral("A\u0661") + QString(28, QLatin1Char('b')) << QString() << false << complexity << QString();
	// Counted in code points: an emoji is one character, though two UTF-16 units.
	QTest::newRow("20 code points") << valid(19) + QStringLiteral("\U0001F511") << valid(19) + QStringLiteral("\U0001F511") << true << QString() << QString();
	// 18 characters and the emoji make 19 code points but 20 UTF-16 units, so a rule built on
	// QString::size() would accept this.
	QTest::newRow("19 code points") << valid(18) + QStringLiteral("\U0001F511") << QString() << false << complexity << QString();
	QTest::newRow("empty, repeat given") << QString() << valid(20) << false << "Password is empty" << QString();
	// Both texts meet the rule by themselves, so the error belongs to the second field.
	QTest::newRow("mismatch") << valid(20) << valid(21) << false << QString() << "Passwords do not match";
}

void PasswordDialogTest::rule()
{
	QFETCH(QString, password);
	QFETCH(QString, repeat);
	QFETCH(bool, accepted);
	QFETCH(QString, firstError);
	QFETCH(QString, secondError);
	PasswordDialog dlg(PasswordDialog::Encrypt);
	QSignalSpy spy(&dlg, &QDialog::accepted);
	dlg.open();
	child<QLineEdit>(&dlg, "labelLine")->setText(QStringLiteral("my label"));
	child<LineEdit>(&dlg, "passwordLine")->setText(password);
	child<LineEdit>(&dlg, "password2Line")->setText(repeat);
	child<QPushButton>(&dlg, "ok")->click();
	QCOMPARE(spy.size(), accepted ? 1 : 0);
	QCOMPARE(dlg.isVisible(), !accepted);
	QCOMPARE(text(&dlg, "passwordError"), firstError);
	QCOMPARE(child<QLabel>(&dlg, "passwordError")->isHidden(), firstError.isEmpty());
	// LineEdit::label() is the field's own marker, "error" or empty, and is unrelated to
	// PasswordDialog::label(), the key label checked below.
	QCOMPARE(child<LineEdit>(&dlg, "passwordLine")->label(), firstError.isEmpty() ? QString() : QStringLiteral("error"));
	QCOMPARE(text(&dlg, "password2Error"), secondError);
	QCOMPARE(child<LineEdit>(&dlg, "password2Line")->label(), secondError.isEmpty() ? QString() : QStringLiteral("error"));
	if(accepted)
	{
		// The secret is the password in UTF-8: the accepted emoji row gives 19 + 4 = 23 bytes for
		// its 20 code points.
		QCOMPARE(dlg.secret(), password.toUtf8());
		QCOMPARE(dlg.label(), QStringLiteral("my label"));
	}
}

void PasswordDialogTest::errorsClearWhenEdited()
{
	PasswordDialog dlg(PasswordDialog::Encrypt);
	dlg.show();
	auto *first = child<LineEdit>(&dlg, "passwordLine");
	auto *second = child<LineEdit>(&dlg, "password2Line");
	first->setText(valid(20));
	second->setText(valid(22));
	child<QPushButton>(&dlg, "ok")->click();
	QCOMPARE(text(&dlg, "password2Error"), QStringLiteral("Passwords do not match"));
	first->clear();
	child<QPushButton>(&dlg, "ok")->click();
	QCOMPARE(text(&dlg, "passwordError"), QStringLiteral("Password is empty"));
	// Typing into the first field clears only its error.
	QTest::keyClicks(first, QStringLiteral("x"));
	QVERIFY(child<QLabel>(&dlg, "passwordError")->isHidden());
	QCOMPARE(first->label(), QString());
	// This message dates from the first click: the second click stopped at the empty password and
	// left it standing.
	QCOMPARE(text(&dlg, "password2Error"), QStringLiteral("Passwords do not match"));
	QTest::keyClicks(second, QStringLiteral("y"));
	QVERIFY(child<QLabel>(&dlg, "password2Error")->isHidden());
	QCOMPARE(second->label(), QString());
	// An empty label is accepted.
	first->setText(valid(25));
	second->setText(valid(25));
	child<QPushButton>(&dlg, "ok")->click();
	QCOMPARE(dlg.result(), int(QDialog::Accepted));
	QCOMPARE(dlg.label(), QString());
}

void PasswordDialogTest::decryptMode()
{
	QWidget parent;
	parent.resize(800, 700);
	parent.show();
	PasswordDialog dlg(PasswordDialog::Decrypt, &parent);
	dlg.setLabel(QStringLiteral("Elosa's key"));
	QSignalSpy spy(&dlg, &QDialog::accepted);
	dlg.open();
	// The focus check below needs a window that is really on screen, so the event loop runs until
	// it is exposed.
	QVERIFY(QTest::qWaitForWindowExposed(&dlg));
	QCOMPARE(text(&dlg, "title"), QStringLiteral("Decrypt with password"));
	QCOMPARE(text(&dlg, "passwordLabel"), QStringLiteral("Enter password to decrypt the document"));
	QCOMPARE(child<QPushButton>(&dlg, "ok")->text(), QStringLiteral("Decrypt"));
	QVERIFY(child<QLineEdit>(&dlg, "labelLine")->isReadOnly());
	QCOMPARE(child<QLineEdit>(&dlg, "labelLine")->text(), QStringLiteral("Elosa's key"));
	for(const char *hidden : {"infoWidget", "passwordHint", "password2Label", "password2Line"})
		QVERIFY2(child(&dlg, hidden)->isHidden(), hidden);
	QCOMPARE(QApplication::focusWidget(), child<QWidget>(&dlg, "passwordLine"));
	// Typing into the read-only label changes nothing.
	QTest::keyClicks(child<QLineEdit>(&dlg, "labelLine"), QStringLiteral("zz"));
	QCOMPARE(dlg.label(), QStringLiteral("Elosa's key"));
	// Empty is refused; any other password is accepted with Enter.
	auto *field = child<LineEdit>(&dlg, "passwordLine");
	field->setFocus();
	QTest::keyClick(field, Qt::Key_Return);
	QCOMPARE(text(&dlg, "passwordError"), QStringLiteral("Password is empty"));
	// A single letter without digit or capital is enough here: the complexity rule does not apply
	// when decrypting.
	field->insert(QStringLiteral("ä"));
	QTest::keyClick(field, Qt::Key_Return);
	// One signal after two presses of Return shows that the first, on the empty field, did not
	// accept.
	QCOMPARE(spy.size(), 1);
	QCOMPARE(dlg.secret(), QByteArray("\xC3\xA4"));
	QVERIFY(parent.findChild<Overlay*>());
}

void PasswordDialogTest::encryptForm()
{
	PasswordDialog dlg(PasswordDialog::Encrypt);
	QCOMPARE(text(&dlg, "title"), QStringLiteral("Encrypt with password"));
	QCOMPARE(text(&dlg, "labelLabel"), QStringLiteral("Key label (recipient name or id)"));
	QCOMPARE(text(&dlg, "passwordLabel"), QStringLiteral("Enter a password to encrypt the document"));
	QCOMPARE(text(&dlg, "password2Label"), QStringLiteral("Repeat password"));
	QCOMPARE(text(&dlg, "infoLabel"), QStringLiteral("Be sure to save the password in a secure place\n"
		"- without the password, you won’t be able to open the file again."));
	QCOMPARE(text(&dlg, "passwordHint"), QStringLiteral("• Length: 20–64 characters\n• Contains at least one number (0–9)\n"
		"• Contains at least one uppercase letter\n• Contains at least one lowercase letter"));
	QCOMPARE(child<QPushButton>(&dlg, "ok")->text(), QStringLiteral("Encrypt"));
	QVERIFY(child<QPushButton>(&dlg, "ok")->isDefault());
	QCOMPARE(child<QLineEdit>(&dlg, "passwordLine")->echoMode(), QLineEdit::Password);
	QCOMPARE(child<QLineEdit>(&dlg, "password2Line")->echoMode(), QLineEdit::Password);
	QVERIFY(!child<QLineEdit>(&dlg, "labelLine")->isReadOnly());
	QVERIFY(child(&dlg, "passwordError")->isHidden());
	QVERIFY(child(&dlg, "password2Error")->isHidden());
	// The dialog was never opened; Cancel must emit rejected() all the same.
	QSignalSpy rejected(&dlg, &QDialog::rejected);
	child<QPushButton>(&dlg, "cancel")->click();
	QCOMPARE(rejected.size(), 1);
}

void PasswordDialogTest::contexts()
{
	// The dialog is built before the translator is installed, so its texts have to be set again on
	// the language change, not just in the constructor.
	PasswordDialog dlg(PasswordDialog::Decrypt);
	ContextTranslator translator({QStringLiteral("PasswordDialog")});
	QCoreApplication::installTranslator(&translator);
	// QApplication posts the language change to the top-level windows, so the title changes only
	// once events are processed; QTRY_COMPARE does that while it waits.
	QTRY_COMPARE(text(&dlg, "title"), ContextTranslator::mark("PasswordDialog", QStringLiteral("Decrypt with password")));
	QCOMPARE(child<QPushButton>(&dlg, "cancel")->text(), ContextTranslator::mark("PasswordDialog", QStringLiteral("Cancel")));
	// The error text is looked up at the click, with the translator already in place.
	// QTranslator's destructor takes it out of the application at the end.
	child<QPushButton>(&dlg, "ok")->click();
	QCOMPARE(text(&dlg, "passwordError"), ContextTranslator::mark("PasswordDialog", QStringLiteral("Password is empty")));
}

QSCRIVO_TEST_MAIN(PasswordDialogTest)
#include "tst_passworddialog.moc"
