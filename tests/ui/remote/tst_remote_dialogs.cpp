// The Mobile-ID and Smart-ID input dialogs: validation, field errors and remembered values.

#include "../../core/base/ApplicationTestMain.h"

#include "ComboBox.h"
#include "Corvania.h"
#include "LineEdit.h"
#include "MobileDialog.h"
#include "RemoteTest.h"
#include "Settings.h"
#include "SmartIDDialog.h"

#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

using namespace RemoteTest;

namespace {

// Exactly eleven characters are assumed here: the wrong variant keeps the first ten and puts a
// different last digit after them.
const QString ValidCode = QString::fromUtf8(corvania::mobileUser.code);
// The same code with another check digit.
const QString WrongCheckDigit = ValidCode.left(10) + QLatin1Char(ValidCode.endsWith(QLatin1Char('1')) ? '2' : '1');

// Finds by object name and class together. The result is null when either differs, and the callers
// use it unchecked, so a renamed field has to be renamed here too.
template<class T>
T *child(QWidget *dlg, const char *name)
{
	return dlg->findChild<T*>(QLatin1String(name));
}

// Replaces the text of a field as a user would, through key events, so that validators and the
// handlers for typing take part.
void type(QWidget *dlg, const char *field, const QString &text)
{
	auto *edit = child<LineEdit>(dlg, field);
	edit->selectAll();
	// keyClicks with an empty string sends no key at all, so an empty text is made by deleting the
	// selection.
	if(text.isEmpty())
		QTest::keyClick(edit, Qt::Key_Backspace);
	else
		QTest::keyClicks(edit, text);
}

// A hidden label counts as no error, whatever text it still holds. isVisible is also false when
// the dialog itself is closed, so an accepted dialog reads as free of errors.
QString errorOf(QWidget *dlg, const char *label)
{
	auto *l = child<QLabel>(dlg, label);
	return l->isVisible() ? l->text() : QString();
}

// The settings outlive the dialogs and would carry remembered values from one test into the next.
void forgetAll()
{
	for(const auto *o : {&Settings::MOBILE_CODE, &Settings::MOBILE_NUMBER, &Settings::SMART_ID, &Settings::SMART_ID_COUNTRY})
		o->clear();
	Settings::MOBILE_SETTINGS.clear();
	Settings::SMART_ID_SETTINGS.clear();
}

} // namespace

// Qt Test runs init and cleanup around every test function and every row of its data, so each row
// starts with cleared settings and a new window.
class RemoteDialogsTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void init();
	void cleanup();

	void mobileValidation_data();
	void mobileValidation();
	void mobileTypingClearsOnlyItsField();
	void mobileRemember();
	void mobileDigitsOnly();
	void fieldsKeepTheirSize_data();
	void fieldsKeepTheirSize();
	void smartIdCountries();
	void smartIdValidation_data();
	void smartIdValidation();
	void smartIdNeighbourAndBack();
	void smartIdRememberedCountryOutsideList();
	void smartIdRemember();
	void retranslate();

private:
	// Parent of the dialogs, which the tests keep as locals so that they are gone before cleanup
	// deletes it.
	std::unique_ptr<MainWindow> host;
};

void RemoteDialogsTest::init()
{
	forgetAll();
	host = std::make_unique<MainWindow>();
	host->show();
}

// The window goes first, so that anything stored while it is destroyed is cleared as well.
void RemoteDialogsTest::cleanup()
{
	host.reset();
	forgetAll();
}

void RemoteDialogsTest::mobileValidation_data()
{
	QTest::addColumn<QString>("phone");
	QTest::addColumn<QString>("code");
	QTest::addColumn<QString>("phoneError");
	QTest::addColumn<QString>("codeError");
	const QString notEntered = QStringLiteral("Phone number is not entered");
	const QString country = QStringLiteral("Invalid country code");
	const QString invalid = QStringLiteral("Personal code is not valid");
	// A number that is too short is reported as not entered, even though it starts with the
	// accepted 283. The country is complained about only in the eight-digit rows that start with
	// something else.
	QTest::newRow("7 digits") << "2835551" << ValidCode << notEntered << "";
	QTest::newRow("8 digits, home") << "28355512" << ValidCode << "" << "";
	QTest::newRow("8 digits, neighbour") << "28655512" << ValidCode << "" << "";
	QTest::newRow("foreign calling code") << "28955512" << ValidCode << country << "";
	// Holds 283 from its second digit on; a match there must not count.
	QTest::newRow("calling code not at the start") << "52835551" << ValidCode << country << "";
	QTest::newRow("both wrong") << "28955512" << WrongCheckDigit << country << invalid;
	QTest::newRow("both empty") << "" << "" << notEntered << invalid;
	// Accepted as it stands, like the valid code.
	QTest::newRow("test code") << corvania::phone << "90001010003" << "" << "";
	// The first ten digits alone, without the check digit.
	QTest::newRow("code too short") << corvania::phone << ValidCode.left(10) << "" << invalid;
}

void RemoteDialogsTest::mobileValidation()
{
	QFETCH(QString, phone);
	QFETCH(QString, code);
	QFETCH(QString, phoneError);
	QFETCH(QString, codeError);
	MobileDialog dlg(host.get());
	dlg.show();
	type(&dlg, "phoneNo", phone);
	type(&dlg, "idCode", code);
	child<QPushButton>(&dlg, "sign")->click();
	QCOMPARE(errorOf(&dlg, "errorPhone"), phoneError);
	QCOMPARE(errorOf(&dlg, "errorCode"), codeError);
	// The mark on the field is checked on its own, since errorOf is empty anyway once the dialog
	// has closed.
	QCOMPARE(child<LineEdit>(&dlg, "phoneNo")->label(), phoneError.isEmpty() ? QString() : QStringLiteral("error"));
	QCOMPARE(child<LineEdit>(&dlg, "idCode")->label(), codeError.isEmpty() ? QString() : QStringLiteral("error"));
	const bool accepted = phoneError.isEmpty() && codeError.isEmpty();
	// 0 is the result a QDialog starts with, so this also tells that a refused attempt did not
	// finish the dialog. Accepting hides it, hence the opposite visibility below.
	QCOMPARE(dlg.result(), accepted ? int(QDialog::Accepted) : 0);
	QCOMPARE(dlg.isVisible(), !accepted);
	if(accepted)
	{
		QCOMPARE(dlg.phoneNo(), phone);
		QCOMPARE(dlg.idCode(), code);
	}
}

void RemoteDialogsTest::mobileTypingClearsOnlyItsField()
{
	MobileDialog dlg(host.get());
	dlg.show();
	type(&dlg, "phoneNo", QStringLiteral("28955512"));
	type(&dlg, "idCode", QStringLiteral("123"));
	child<QPushButton>(&dlg, "sign")->click();
	QVERIFY(!errorOf(&dlg, "errorPhone").isEmpty());
	QVERIFY(!errorOf(&dlg, "errorCode").isEmpty());
	// The number is still wrong with one more digit. The error goes because the field was edited,
	// not because it was checked again.
	QTest::keyClick(child<LineEdit>(&dlg, "phoneNo"), Qt::Key_1);
	QVERIFY(errorOf(&dlg, "errorPhone").isEmpty());
	QVERIFY(child<LineEdit>(&dlg, "phoneNo")->label().isEmpty());
	QCOMPARE(errorOf(&dlg, "errorCode"), QStringLiteral("Personal code is not valid"));
	// 1234 is no valid code either, so the Return below has something to complain about.
	QTest::keyClick(child<LineEdit>(&dlg, "idCode"), Qt::Key_4);
	QVERIFY(errorOf(&dlg, "errorCode").isEmpty());
	// Return in a field signs: the check runs again.
	QTest::keyClick(child<LineEdit>(&dlg, "idCode"), Qt::Key_Return);
	QVERIFY(!errorOf(&dlg, "errorCode").isEmpty());
}

void RemoteDialogsTest::mobileRemember()
{
	// Stored before the dialog is created, so that it opens with both fields filled.
	Settings::MOBILE_CODE = ValidCode;
	Settings::MOBILE_NUMBER = QString::fromUtf8(corvania::phone);
	MobileDialog dlg(host.get());
	dlg.show();
	QCOMPARE(dlg.idCode(), ValidCode);
	QCOMPARE(dlg.phoneNo(), QString::fromUtf8(corvania::phone));
	auto *remember = child<QCheckBox>(&dlg, "cbRemember");
	// Nothing was stored for the box, as init cleared the setting; ticked is therefore the
	// default.
	QVERIFY(remember->isChecked());
	type(&dlg, "phoneNo", QStringLiteral("28655512"));
	// Stored while typing, without pressing the sign button.
	QCOMPARE(Settings::MOBILE_NUMBER.value(), QStringLiteral("28655512"));
	// Clearing the box forgets both at once, ticking it stores the current texts.
	remember->click();
	QVERIFY(!Settings::MOBILE_CODE.isSet());
	QVERIFY(!Settings::MOBILE_NUMBER.isSet());
	// Unticking stores an explicit false, while ticking removes the setting again, as the last
	// check of this test shows. Code that asks isSet would therefore take the ticked state for an
	// unset one.
	QVERIFY(!Settings::MOBILE_SETTINGS.value());
	// With the box clear, typing must leave the settings alone. The code typed here is stored only
	// when the box is ticked again.
	type(&dlg, "idCode", QStringLiteral("90001010003"));
	QVERIFY(!Settings::MOBILE_CODE.isSet());
	remember->click();
	QCOMPARE(Settings::MOBILE_CODE.value(), QStringLiteral("90001010003"));
	QCOMPARE(Settings::MOBILE_NUMBER.value(), QStringLiteral("28655512"));
	QVERIFY(!Settings::MOBILE_SETTINGS.isSet());
}

void RemoteDialogsTest::mobileDigitsOnly()
{
	MobileDialog dlg(host.get());
	dlg.show();
	type(&dlg, "phoneNo", QStringLiteral("+283 55a51"));
	type(&dlg, "idCode", QStringLiteral("x4880"));
	// The pattern also matches an empty text, so this only tells that no plus sign, space or
	// letter got in, not which digits were kept.
	QVERIFY(QRegularExpression(QStringLiteral("^[0-9]*$")).match(dlg.phoneNo()).hasMatch());
	QVERIFY(QRegularExpression(QStringLiteral("^[0-9]*$")).match(dlg.idCode()).hasMatch());
}

void RemoteDialogsTest::fieldsKeepTheirSize_data()
{
	QTest::addColumn<bool>("mobile");
	QTest::newRow("Mobile-ID") << true;
	QTest::newRow("Smart-ID") << false;
}

void RemoteDialogsTest::fieldsKeepTheirSize()
{
	QFETCH(bool, mobile);
	// Held through the base class, so one body serves both dialogs; everything below finds its
	// widgets by class and object name.
	std::unique_ptr<QDialog> dlg;
	if(mobile)
		dlg = std::make_unique<MobileDialog>(host.get());
	else
		dlg = std::make_unique<SmartIDDialog>(host.get());
	dlg->show();
	QList<LineEdit*> fields = dlg->findChildren<LineEdit*>();
	QVERIFY(!fields.isEmpty());
	// Measured before any error is shown. The index in this list matches the index in fields.
	QList<int> heights;
	for(LineEdit *field : fields)
		heights.append(field->height());
	// A single 1 is too short for a phone number and for a home code, so every field ends up with
	// an error. The temporary byte array lives until type returns, which keeps the name pointer
	// valid.
	for(LineEdit *field : fields)
		type(dlg.get(), field->objectName().toLatin1().constData(), QStringLiteral("1"));
	// Taken after typing and right before the click, so that only the errors can account for the
	// growth. The new layout may arrive through the event loop, which is why the check below
	// retries.
	const QSize before = dlg->size();
	child<QPushButton>(dlg.get(), "sign")->click();
	for(LineEdit *field : fields)
		QCOMPARE(field->label(), QStringLiteral("error"));
	// The errors take room of their own: the dialog grows, every field keeps the height its
	// text needs.
	QTRY_VERIFY(dlg->height() > before.height());
	for(qsizetype i = 0; i < fields.size(); ++i)
	{
		// The second check matters too: a field that was squeezed from the start would keep its
		// height and still cut off its text.
		QCOMPARE(fields.at(i)->height(), heights.at(i));
		QVERIFY(fields.at(i)->height() >= fields.at(i)->sizeHint().height());
	}
}

void RemoteDialogsTest::smartIdCountries()
{
	SmartIDDialog dlg(host.get());
	auto *box = child<ComboBox>(&dlg, "idCountry");
	QCOMPARE(box->count(), 3);
	QCOMPARE(box->itemText(0), QStringLiteral("Corvania"));
	// The data of each entry is the country code, in the order of the settings list. The dialog
	// returns that code and not the translated name.
	for(int i = 0; i < 3; ++i)
		QCOMPARE(box->itemData(i).toString(), Settings::SMARTID_COUNTRY_LIST.at(i));
	// With no stored country the home country is chosen.
	QCOMPARE(dlg.country(), QStringLiteral("XQ"));
	QCOMPARE(dlg.windowTitle(), QStringLiteral("Smart-ID"));
}

void RemoteDialogsTest::smartIdValidation_data()
{
	QTest::addColumn<QString>("code");
	QTest::addColumn<bool>("accepted");
	QTest::newRow("valid") << ValidCode << true;
	QTest::newRow("wrong check digit") << WrongCheckDigit << false;
	QTest::newRow("empty") << "" << false;
	// Differs in its last digit from the test code of the mobile rows and is accepted as well.
	QTest::newRow("test code") << "90001010005" << true;
}

void RemoteDialogsTest::smartIdValidation()
{
	QFETCH(QString, code);
	QFETCH(bool, accepted);
	SmartIDDialog dlg(host.get());
	dlg.show();
	type(&dlg, "idCode", code);
	child<QPushButton>(&dlg, "sign")->click();
	QCOMPARE(dlg.result(), accepted ? int(QDialog::Accepted) : 0);
	QCOMPARE(errorOf(&dlg, "errorCode"), accepted ? QString() : QStringLiteral("Personal code is not valid"));
	if(!accepted)
	{
		// An accepted dialog is already closed, so only the refused rows go on to show that typing
		// clears the error and the mark.
		QTest::keyClick(child<LineEdit>(&dlg, "idCode"), Qt::Key_1);
		QVERIFY(errorOf(&dlg, "errorCode").isEmpty());
		QVERIFY(child<LineEdit>(&dlg, "idCode")->label().isEmpty());
	}
}

void RemoteDialogsTest::smartIdNeighbourAndBack()
{
	SmartIDDialog dlg(host.get());
	dlg.show();
	auto *box = child<ComboBox>(&dlg, "idCountry");
	// Changing the country is stored at once, before anything is signed.
	box->setCurrentIndex(1);
	QCOMPARE(dlg.country(), QStringLiteral("XR"));
	QCOMPARE(Settings::SMART_ID_COUNTRY.value(), QStringLiteral("XR"));
	// Other countries take letters and punctuation as typed; the digits-only rule belongs to the
	// home country.
	type(&dlg, "idCode", QStringLiteral("AB-12/x"));
	QCOMPARE(dlg.idCode(), QStringLiteral("AB-12/x"));
	// Back home: digits only again, and the check is back.
	box->setCurrentIndex(0);
	type(&dlg, "idCode", QStringLiteral("AB12"));
	// The letters of AB12 are refused key by key and 12 is left, with nothing remaining of the
	// earlier text.
	QCOMPARE(dlg.idCode(), QStringLiteral("12"));
	child<QPushButton>(&dlg, "sign")->click();
	QCOMPARE(errorOf(&dlg, "errorCode"), QStringLiteral("Personal code is not valid"));
	QVERIFY(dlg.isVisible());
	// The same dialog, refused a moment ago, now accepts a text that could never pass the home
	// check.
	box->setCurrentIndex(2);
	type(&dlg, "idCode", QStringLiteral("free text"));
	child<QPushButton>(&dlg, "sign")->click();
	QCOMPARE(dlg.result(), int(QDialog::Accepted));
	QCOMPARE(dlg.country(), QStringLiteral("XT"));
	QCOMPARE(dlg.idCode(), QStringLiteral("free text"));
}

void RemoteDialogsTest::smartIdRememberedCountryOutsideList()
{
	// A country that the list does not offer. The box then has no current entry and country() is
	// empty, while the remembered code is still shown.
	Settings::SMART_ID_COUNTRY = QStringLiteral("ZZ");
	Settings::SMART_ID = QStringLiteral("ab12");
	SmartIDDialog dlg(host.get());
	dlg.show();
	auto *box = child<ComboBox>(&dlg, "idCountry");
	QCOMPARE(box->currentIndex(), -1);
	QVERIFY(dlg.country().isEmpty());
	QCOMPARE(dlg.idCode(), QStringLiteral("ab12"));
	// The refusal is about the country, so the mark is on the box this time.
	child<QPushButton>(&dlg, "sign")->click();
	QVERIFY(dlg.isVisible());
	QCOMPARE(dlg.result(), 0);
	QCOMPARE(box->property("label").toString(), QStringLiteral("error"));
	// Typing keeps the remembered country; choosing one clears the mark.
	type(&dlg, "idCode", QStringLiteral("ab123"));
	// Typing stores the code. Storing the box's empty choice along with it would lose the
	// remembered ZZ.
	QCOMPARE(Settings::SMART_ID_COUNTRY.value(), QStringLiteral("ZZ"));
	box->setCurrentIndex(1);
	QVERIFY(box->property("label").toString().isEmpty());
	child<QPushButton>(&dlg, "sign")->click();
	QCOMPARE(dlg.result(), int(QDialog::Accepted));
}

void RemoteDialogsTest::smartIdRemember()
{
	Settings::SMART_ID_COUNTRY = QStringLiteral("XT");
	Settings::SMART_ID = QStringLiteral("T-55");
	SmartIDDialog dlg(host.get());
	dlg.show();
	QCOMPARE(dlg.country(), QStringLiteral("XT"));
	QCOMPARE(dlg.idCode(), QStringLiteral("T-55"));
	auto *remember = child<QCheckBox>(&dlg, "cbRemember");
	remember->click();
	QVERIFY(!Settings::SMART_ID.isSet());
	QVERIFY(!Settings::SMART_ID_COUNTRY.isSet());
	// value() falls back to the default XQ once the setting is gone, which is why isSet is asked
	// separately above.
	QCOMPARE(Settings::SMART_ID_COUNTRY.value(), QStringLiteral("XQ"));
	QVERIFY(!Settings::SMART_ID_SETTINGS.value());
	remember->click();
	QCOMPARE(Settings::SMART_ID.value(), QStringLiteral("T-55"));
	// Ticking stores what the dialog shows, XT, and not the default that the setting had fallen
	// back to.
	QCOMPARE(Settings::SMART_ID_COUNTRY.value(), QStringLiteral("XT"));
}

void RemoteDialogsTest::retranslate()
{
	MobileDialog mobile(host.get());
	SmartIDDialog smart(host.get());
	mobile.show();
	smart.show();
	// Both dialogs are signed with empty fields, so that errors are on show before the language
	// changes.
	mobile.findChild<QPushButton*>(QStringLiteral("sign"))->click();
	smart.findChild<QPushButton*>(QStringLiteral("sign"))->click();
	// Puts angle brackets around the texts of the two named contexts, which makes a translated
	// text easy to tell from one that was left behind.
	BracketTranslator translator({"MobileDialog", "SmartIDDialog"});
	QCoreApplication::installTranslator(&translator);
	// The dialogs learn of the new language through an event, so the first check of each dialog
	// retries; the ones after it can compare directly.
	QTRY_COMPARE(errorOf(&mobile, "errorPhone"), QStringLiteral("<Phone number is not entered>"));
	QCOMPARE(errorOf(&mobile, "errorCode"), QStringLiteral("<Personal code is not valid>"));
	QCOMPARE(child<QPushButton>(&mobile, "sign")->text(), QStringLiteral("<Sign>"));
	QTRY_COMPARE(errorOf(&smart, "errorCode"), QStringLiteral("<Personal code is not valid>"));
	QCOMPARE(child<ComboBox>(&smart, "idCountry")->itemText(0), QStringLiteral("<Corvania>"));
	// The country code must not be translated along with the name, as country() depends on it.
	QCOMPARE(child<ComboBox>(&smart, "idCountry")->itemData(0).toString(), QStringLiteral("XQ"));
	// Taking the translator away has to bring back the plain text, with the error still shown.
	QCoreApplication::removeTranslator(&translator);
	QTRY_COMPARE(errorOf(&mobile, "errorCode"), QStringLiteral("Personal code is not valid"));
}

QSCRIVO_TEST_MAIN(RemoteDialogsTest)
#include "tst_remote_dialogs.moc"
