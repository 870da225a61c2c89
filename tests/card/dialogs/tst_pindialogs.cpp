// The PIN entry dialog and the code change dialog, filled by the test.
#include "Corvania.h"
#include "SoftHsm.h"

#include "PinPopup.h"
#include "PinUnblock.h"
#include "SslCertificate.h"

#include <QtCore/QTemporaryDir>
#include <openssl/evp.h>
#include <QtCore/QTimeLine>
#include <QtTest/QtTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

namespace {

// Issues a certificate for a fresh P-256 key on each call, as DER. The directory and the HSM are
// made on the first call and shared by the later ones.
QByteArray certificate(const SoftHsmCertOptions &o)
{
	// A certificate of a software key; the dialogs only read its subject and policies.
	static QTemporaryDir dir;
	// Declared after dir because it works in that directory: statics are destroyed in reverse
	// order, so the HSM goes before its files do.
	static SoftHsm hsm(dir.path());
	SoftHsm::Key key;
	key.publicEvp = EVP_PKEY_ptr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
	return hsm.issue(key, o);
}

// The default options give the person whose name and code popupTexts compares with
// corvania::holder.
QSslCertificate personCert()
{
	return QSslCertificate(certificate({}), QSsl::Der);
}

QSslCertificate esealCert()
{
	// An e-seal of a legacy policy.
	SoftHsmCertOptions o;
	// With no given name or surname, the popup has to build its heading from the common name and
	// serial number: "Torvik Seal, NTRXQ-12345678" in popupTexts.
	o.givenName.clear();
	o.surname.clear();
	o.commonName = QStringLiteral("Torvik Seal");
	o.serialNumber = QStringLiteral("NTRXQ-12345678");
	// The policy is the legacy arc with ".7.1" appended. popupLengths checks that this makes
	// SslCertificate report EsealType.
	o.policies = QStringList { QLatin1String(SslCertificate::tspLegacyPolicyArc) + QLatin1String(".7.1") };
	return QSslCertificate(certificate(o), QSsl::Der);
}

template<class T>
T *child(QWidget *w, const char *name)
{
	// Searches the whole widget tree by object name and type and gives null when nothing fits, so
	// the names used in the tests must match the object names in the dialogs.
	return w->findChild<T*>(QLatin1String(name));
}

} // namespace

// Qt Test runs the private slots in the order of declaration; a slot ending in _data fills the
// table for the test of the same name, which then runs once for each row.
class PinDialogs: public QObject
{
	Q_OBJECT
private slots:
	void popupLengths_data();
	void popupLengths();
	void popupTexts_data();
	void popupTexts();
	void popupPinpad();
	void popupPinpadChange();
	void popupResult();
	void unblockRules_data();
	void unblockRules();
	void unblockAttempts_data();
	void unblockAttempts();
	void unblockTexts();
	void unblockAccept();
};

void PinDialogs::popupLengths_data()
{
	// A minLen of 0 keeps the limits the popup chose itself. typed is what the keys send, accepted
	// what the field must hold afterwards, and ok whether the OK button is enabled.
	QTest::addColumn<int>("type");
	QTest::addColumn<bool>("eseal");
	QTest::addColumn<int>("minLen");
	QTest::addColumn<QString>("typed");
	QTest::addColumn<QString>("accepted");
	QTest::addColumn<bool>("ok");

	QTest::newRow("PIN1 three digits") << 1 << false << 0 << "123" << "123" << false;
	QTest::newRow("PIN1 four digits") << 1 << false << 0 << "1234" << "1234" << true;
	QTest::newRow("PIN1 twelve digits") << 1 << false << 0 << "123456789012" << "123456789012" << true;
	// The extra digit is dropped, not the whole entry: the first twelve remain and still count as
	// a valid PIN.
	QTest::newRow("PIN1 thirteenth digit refused") << 1 << false << 0 << "1234567890123" << "123456789012" << true;
	// Only the letter is skipped; the digits after it still arrive, so "12a34" leaves "1234",
	// which is long enough.
	QTest::newRow("PIN1 letter refused") << 1 << false << 0 << "12a34" << "1234" << true;
	// The same four digits pass as PIN1; PIN2 needs five.
	QTest::newRow("PIN2 four digits") << 2 << false << 0 << "1234" << "1234" << false;
	QTest::newRow("PIN2 five digits") << 2 << false << 0 << "12345" << "12345" << true;
	QTest::newRow("e-seal four letters") << 1 << true << 0 << "abcd" << "abcd" << true;
	// Twenty letters: neither the digits-only rule nor the limit of twelve characters for a
	// person's PIN applies to a seal.
	QTest::newRow("e-seal long entry") << 1 << true << 0 << "abcdefghijklmnopqrst" << "abcdefghijklmnopqrst" << true;
	QTest::newRow("e-seal narrowed, six letters") << 1 << true << 6 << "abcdef" << "abcdef" << true;
	QTest::newRow("e-seal narrowed, five letters") << 1 << true << 6 << "abcde" << "abcde" << false;
	// Without narrowing, five digits would do for PIN1; setPinLen(6, 12) raises the minimum to
	// six.
	QTest::newRow("narrowed PIN1, five digits") << 1 << false << 6 << "12345" << "12345" << false;
}

void PinDialogs::popupLengths()
{
	QFETCH(int, type);
	QFETCH(bool, eseal);
	QFETCH(int, minLen);
	QFETCH(QString, typed);
	QFETCH(QString, accepted);
	QFETCH(bool, ok);
	// Guards the seal rows: if the certificate were not taken for a seal, they would be testing
	// the rules for a person.
	if(eseal)
		QCOMPARE(SslCertificate(esealCert()).type(), int(SslCertificate::EsealType));
	PinPopup popup(QSmartCardData::PinType(type), PinPopup::PinFlags(0), eseal ? esealCert() : personCert());
	if(minLen)
		popup.setPinLen(unsigned(minLen), 12);
	popup.show();
	auto *field = child<QLineEdit>(&popup, "pin");
	QTest::keyClicks(field, typed);
	// Compares with accepted, not typed, because the field may have refused some of the keys.
	QCOMPARE(popup.pin(), accepted);
	QCOMPARE(child<QPushButton>(&popup, "ok")->isEnabled(), ok);
	QVERIFY(field->echoMode() == QLineEdit::Password);
}

void PinDialogs::popupTexts_data()
{
	// The flags travel as int and are cast back in the test. An empty error means that the error
	// label must be hidden.
	QTest::addColumn<int>("type");
	QTest::addColumn<int>("flags");
	QTest::addColumn<QString>("text");
	QTest::addColumn<QString>("labelPin");
	QTest::addColumn<QString>("error");

	QTest::newRow("PIN1") << 1 << 0 << "Selected action requires authentication certificate."
		<< "For using authentication certificate enter PIN1" << QString();
	QTest::newRow("PIN2") << 2 << 0 << "Selected action requires sign certificate."
		<< "For using sign certificate enter PIN2" << QString();
	QTest::newRow("PIN2 count low") << 2 << int(PinPopup::PinCountLowFlag) << "Selected action requires sign certificate."
		<< "For using sign certificate enter PIN2" << "PIN2 has been entered incorrectly at least once";
	// Both flags are set, but only the final-try message may appear, not the one about an earlier
	// wrong entry.
	QTest::newRow("final try wins") << 1 << int(PinPopup::PinCountLowFlag | PinPopup::PinFinalTryFlag)
		<< "Selected action requires authentication certificate."
		<< "For using authentication certificate enter PIN1" << "PIN1 will be locked next failed attempt";
	QTest::newRow("PIN1 on the reader") << 1 << int(PinPopup::PinpadFlag) << "Selected action requires authentication certificate."
		<< "For using authentication certificate enter PIN1 at the reader" << QString();
	QTest::newRow("PIN2 on the reader") << 2 << int(PinPopup::PinpadFlag) << "Selected action requires sign certificate."
		<< "For using sign certificate enter PIN2 at the reader" << QString();
}

void PinDialogs::popupTexts()
{
	QFETCH(int, type);
	QFETCH(int, flags);
	QFETCH(QString, text);
	QFETCH(QString, labelPin);
	QFETCH(QString, error);
	PinPopup popup(QSmartCardData::PinType(type), PinPopup::PinFlags(flags), personCert());
	QCOMPARE(child<QLabel>(&popup, "label")->text(), QString::fromStdString(corvania::holder.name() + ", " + corvania::holder.code));
	QCOMPARE(child<QLabel>(&popup, "text")->text(), text);
	QCOMPARE(child<QLabel>(&popup, "labelPin")->text(), labelPin);
	auto *errorPin = child<QLabel>(&popup, "errorPin");
	// The popup is not shown in this test, so isVisible would be false for every label; isHidden
	// tells whether the label itself was hidden.
	QCOMPARE(errorPin->isHidden(), error.isEmpty());
	if(!error.isEmpty())
		QCOMPARE(errorPin->text(), error);

	// The same type and flags with a seal, to show that the heading follows the certificate.
	PinPopup seal(QSmartCardData::PinType(type), PinPopup::PinFlags(flags), esealCert());
	QCOMPARE(child<QLabel>(&seal, "label")->text(), QStringLiteral("Torvik Seal, NTRXQ-12345678"));
}

// With the code typed on the reader, the popup has no entry field or buttons, only a countdown
// that starts on a signal and that the user can't dismiss.
void PinDialogs::popupPinpad()
{
	PinPopup popup(QSmartCardData::Pin1Type, PinPopup::PinpadFlag, personCert());
	popup.show();
	QVERIFY(child<QLineEdit>(&popup, "pin")->isHidden());
	QVERIFY(child<QPushButton>(&popup, "ok")->isHidden());
	QVERIFY(child<QPushButton>(&popup, "cancel")->isHidden());
	auto *bar = child<QProgressBar>(&popup, "progress");
	QVERIFY(bar);
	QCOMPARE(bar->size(), QSize(200, 30));
	QCOMPARE(bar->minimum(), 0);
	QCOMPARE(bar->maximum(), 30);
	// The bar starts full and counts down, one step for each second of the 30.
	QCOMPARE(bar->value(), 30);
	// Escape and reject do not close it while the code is typed on the reader.
	QTest::keyClick(&popup, Qt::Key_Escape);
	popup.reject();
	QVERIFY(popup.isVisible());
	auto *timeLine = child<QTimeLine>(&popup, "statusTimer");
	QVERIFY(timeLine);
	QCOMPARE(timeLine->duration(), 30000);
	QCOMPARE(timeLine->startFrame(), 30);
	// Start frame 30 and end frame 0 make the frame number the seconds left, which the bar can
	// show as it is.
	QCOMPARE(timeLine->endFrame(), 0);
	QCOMPARE(timeLine->state(), QTimeLine::NotRunning);
	// The countdown must not run before this signal; the test emits it itself, as no reader takes
	// part.
	emit popup.startTimer();
	QCOMPARE(timeLine->state(), QTimeLine::Running);
	// The bar follows the time line: at its end it shows 0.
	timeLine->setCurrentTime(30000);
	QCOMPARE(bar->value(), 0);
	// Setting the time by hand saves a wait of half a minute. Halfway from 30 to 0 is 15, with a
	// linear curve as well as with QTimeLine's default ease-in-out one.
	timeLine->setCurrentTime(15000);
	QCOMPARE(bar->value(), 15);
}

// The code change on the reader: the caller's text replaces the standard one, and a movie widget
// takes the place of the countdown bar.
void PinDialogs::popupPinpadChange()
{
	PinPopup popup(QSmartCardData::Pin2Type, PinPopup::PinFlags(PinPopup::PinpadChangeFlag | PinPopup::PinFinalTryFlag),
		personCert(), nullptr, QStringLiteral("Type the codes on the reader"));
	popup.show();
	QCOMPARE(child<QLabel>(&popup, "text")->text(), QStringLiteral("Type the codes on the reader"));
	QVERIFY(child<QLabel>(&popup, "labelPin")->isHidden());
	QVERIFY(child<QLineEdit>(&popup, "pin")->isHidden());
	QVERIFY(!child<QProgressBar>(&popup, "progress"));
	QVERIFY(child<QWidget>(&popup, "movie"));
	// The warning about the last try must survive although the PIN label and the field are hidden.
	QCOMPARE(child<QLabel>(&popup, "errorPin")->text(), QStringLiteral("PIN2 will be locked next failed attempt"));
	QTest::keyClick(&popup, Qt::Key_Escape);
	QVERIFY(popup.isVisible());
}

void PinDialogs::popupResult()
{
	{
		PinPopup popup(QSmartCardData::Pin1Type, PinPopup::PinFlags(0), personCert());
		// exec blocks in its own event loop, so the input is queued beforehand and runs once that
		// loop turns. With the popup as context object, the call is dropped if the popup is gone.
		QTimer::singleShot(0, &popup, [&popup] {
			QTest::keyClicks(child<QLineEdit>(&popup, "pin"), QStringLiteral("4321"));
			QTest::keyClick(child<QLineEdit>(&popup, "pin"), Qt::Key_Return);
		});
		// 1 is QDialog::Accepted; the 0 expected further down is QDialog::Rejected.
		QCOMPARE(popup.exec(), 1);
		// The code outlives the closed dialog until clearPin wipes it.
		QCOMPARE(popup.pin(), QStringLiteral("4321"));
		popup.clearPin();
		QVERIFY(popup.pin().isEmpty());
	}
	{
		PinPopup popup(QSmartCardData::Pin1Type, PinPopup::PinFlags(0), personCert());
		QTimer::singleShot(0, &popup, [&popup] {
			// Enter does nothing while the entry is too short.
			QTest::keyClicks(child<QLineEdit>(&popup, "pin"), QStringLiteral("12"));
			QTest::keyClick(child<QLineEdit>(&popup, "pin"), Qt::Key_Return);
			// A second turn of the event loop gives a wrongly accepted dialog the time to close
			// before the check. Cancel then ends exec, which would otherwise block the test.
			QTimer::singleShot(0, &popup, [&popup] {
				QVERIFY(popup.isVisible());
				child<QPushButton>(&popup, "cancel")->click();
			});
		});
		QCOMPARE(popup.exec(), 0);
	}
}

// first goes into the "puk" field, which takes the current PIN or the PUK depending on the action;
// code and repeat go into the other two. field names the one input that must be marked, and an
// empty field means that the dialog accepts.
void PinDialogs::unblockRules_data()
{
	QTest::addColumn<int>("type");
	QTest::addColumn<int>("action");
	QTest::addColumn<QString>("first");
	QTest::addColumn<QString>("code");
	QTest::addColumn<QString>("repeat");
	QTest::addColumn<QString>("field");
	QTest::addColumn<QString>("error");

	const int change = QSmartCard::ChangeWithPin, unblock = QSmartCard::UnblockWithPuk;
	// All three entries are too short, yet only the first field may be marked: checking stops at
	// the first error.
	QTest::newRow("short first code reported first") << 1 << change << "12" << "1" << "1" << "puk"
		<< "PIN1 length has to be between 4 and 12";
	QTest::newRow("short PUK") << 2 << unblock << "1234567" << "13579" << "13579" << "puk"
		<< "PUK length has to be between 8 and 12";
	// The PUK is fine with eight digits, so the check moves on to the new code, where four digits
	// are one short for PIN2.
	QTest::newRow("short new PIN2") << 2 << unblock << "12345678" << "1357" << "1357" << "pin"
		<< "PIN2 length has to be between 5 and 12";
	// Type 3 is the PUK itself, so the minimum of eight holds for the new code as well, and seven
	// digits fail.
	QTest::newRow("seven digit PUK") << 3 << change << "12345678" << "1357913" << "1357913" << "pin"
		<< "PUK length has to be between 8 and 12";
	QTest::newRow("increasing") << 1 << change << "5555" << "3456" << "3456" << "pin" << "New PIN1 code can't be increasing sequence";
	// The sequence wraps: 0 counts as the successor of 9, so 8-9-0-1-2-3 still rises by one at
	// each step.
	QTest::newRow("increasing past nine") << 1 << change << "5555" << "890123" << "890123" << "pin" << "New PIN1 code can't be increasing sequence";
	QTest::newRow("decreasing") << 2 << change << "55555" << "98765" << "98765" << "pin" << "New PIN2 code can't be decreasing sequence";
	// The wrap works downwards too: after 1-0 comes 9.
	QTest::newRow("decreasing past zero") << 1 << change << "5555" << "109876" << "109876" << "pin" << "New PIN1 code can't be decreasing sequence";
	QTest::newRow("same numbers") << 1 << change << "5555" << "7777" << "7777" << "pin" << "New PIN1 code can't be sequence of same numbers";
	// The last four characters of the code that unblockRules hands to the dialog, so the row stays
	// right if the holder's data change.
	const QString codePart = QString::fromUtf8(corvania::otherHolder.code).right(4);
	QTest::newRow("part of personal code") << 1 << change << "5555" << codePart << codePart << "pin" << "New PIN1 code can't be part of your personal code";
	// This row and the next four rest on the birth date 8 March 1980 set in unblockRules: 1980 is
	// the year, 0803 day and month, 0308 month and day, and the eight-digit forms join the year
	// with either.
	QTest::newRow("year of birth") << 1 << change << "5555" << "1980" << "1980" << "pin" << "New PIN1 code can't be your date of birth";
	QTest::newRow("day and month") << 1 << change << "5555" << "0803" << "0803" << "pin" << "New PIN1 code can't be your date of birth";
	QTest::newRow("month and day") << 1 << change << "5555" << "0308" << "0308" << "pin" << "New PIN1 code can't be your date of birth";
	QTest::newRow("full date, year first") << 1 << change << "5555" << "19800308" << "19800308" << "pin" << "New PIN1 code can't be your date of birth";
	QTest::newRow("full date, day first") << 1 << change << "5555" << "08031980" << "08031980" << "pin" << "New PIN1 code can't be your date of birth";
	QTest::newRow("same as current") << 1 << change << "2468" << "2468" << "2468" << "pin" << "Current PIN1 code and new PIN1 code must be different";
	// The length of the repeated code is checked before the comparison, so three digits give the
	// length message and not the one about codes that differ.
	QTest::newRow("short repeat") << 1 << change << "5555" << "2468" << "246" << "repeat" << "PIN1 length has to be between 4 and 12";
	QTest::newRow("repeat differs") << 1 << change << "5555" << "2468" << "2469" << "repeat" << "New PIN1 codes doesn't match";
	// Unlike the change in "same as current", activation may keep the code: the same three entries
	// are accepted here.
	QTest::newRow("same as current, activation") << 1 << int(QSmartCard::ActivateWithPin) << "2468" << "2468" << "2468" << QString() << QString();
	// 2-4-6-8-0 rises by two, not by one, so it does not count as a sequence.
	QTest::newRow("good") << 2 << unblock << "12345678" << "24680" << "24680" << QString() << QString();
}

void PinDialogs::unblockRules()
{
	QFETCH(int, type);
	QFETCH(int, action);
	QFETCH(QString, first);
	QFETCH(QString, code);
	QFETCH(QString, repeat);
	QFETCH(QString, field);
	QFETCH(QString, error);
	// Three attempts left show no warning at the start (see unblockAttempts), so a visible
	// errorPuk can only come from the click.
	PinUnblock dialog(QSmartCardData::PinType(type), QSmartCard::PinAction(action), 3, true,
		QDate(1980, 3, 8), QString::fromUtf8(corvania::otherHolder.code));
	dialog.show();
	// The validators keep wrong characters out; the fields are filled as typed text.
	child<QLineEdit>(&dialog, "puk")->setText(first);
	child<QLineEdit>(&dialog, "pin")->setText(code);
	child<QLineEdit>(&dialog, "repeat")->setText(repeat);
	// Made before the click, as a spy misses signals sent earlier.
	QSignalSpy accepted(&dialog, &QDialog::accepted);
	child<QPushButton>(&dialog, "change")->click();
	QCOMPARE(accepted.size(), field.isEmpty() ? 1 : 0);
	// Goes through all three fields, so a mark on a field other than the expected one fails the
	// row too.
	for(const char *name: { "puk", "pin", "repeat" })
	{
		const QString n = QLatin1String(name);
		auto *errorLabel = child<QLabel>(&dialog, n == QLatin1String("puk") ? "errorPuk" : n == QLatin1String("pin") ? "errorPin" : "errorRepeat");
		auto *edit = dialog.findChild<QLineEdit*>(n);
		const bool marked = n == field;
		// A property that was never set reads as an empty string, which is what an unmarked field
		// must give.
		QCOMPARE(edit->property("label").toString(), marked ? QStringLiteral("error") : QString());
		QCOMPARE(errorLabel->isHidden(), !marked);
		if(marked)
			QCOMPARE(errorLabel->text(), error);
	}
	if(field.isEmpty())
	{
		QCOMPARE(dialog.firstCodeText(), first);
		QCOMPARE(dialog.newCodeText(), code);
	}
}

void PinDialogs::unblockAttempts_data()
{
	QTest::addColumn<int>("action");
	QTest::addColumn<int>("left");
	// An empty warning stands for a hidden label: the count is shown with two attempts left but
	// not with the full three.
	QTest::addColumn<QString>("warning");
	QTest::newRow("change, two left") << int(QSmartCard::ChangeWithPin) << 2 << "Remaining attempts: 2";
	QTest::newRow("unblock, two left") << int(QSmartCard::UnblockWithPuk) << 2 << "PUK remaining attempts: 2";
	QTest::newRow("change, three left") << int(QSmartCard::ChangeWithPin) << 3 << QString();
}

void PinDialogs::unblockAttempts()
{
	QFETCH(int, action);
	QFETCH(int, left);
	QFETCH(QString, warning);
	PinUnblock dialog(QSmartCardData::Pin1Type, QSmartCard::PinAction(action), short(left), true, QDate(), QString());
	auto *error = child<QLabel>(&dialog, "errorPuk");
	// This dialog is not shown either, hence isHidden as in popupTexts.
	QCOMPARE(error->isHidden(), warning.isEmpty());
	if(!warning.isEmpty())
		QCOMPARE(error->text(), warning);
	// Typing in the field clears its warning.
	QTest::keyClicks(child<QLineEdit>(&dialog, "puk"), QStringLiteral("1"));
	// In the row without a warning this only checks that typing does not bring one up.
	QVERIFY(error->isHidden());
}

// One dialog for each of three actions, as the title, the labels and the explanation depend on the
// code and the action together.
void PinDialogs::unblockTexts()
{
	PinUnblock unblock(QSmartCardData::Pin2Type, QSmartCard::UnblockWithPuk, 3, false, QDate(), QString());
	QCOMPARE(unblock.windowTitle(), QStringLiteral("PIN2 unblocking"));
	QCOMPARE(child<QPushButton>(&unblock, "change")->text(), QStringLiteral("Unblock"));
	QCOMPARE(child<QLabel>(&unblock, "line1_text")->text(), QStringLiteral("To unblock the certificate you have to enter the PUK code."));
	QCOMPARE(child<QLabel>(&unblock, "labelPuk")->text(), QStringLiteral("Current PUK code"));
	QCOMPARE(child<QLabel>(&unblock, "labelPin")->text(), QStringLiteral("New PIN2 code"));
	QCOMPARE(child<QLabel>(&unblock, "labelRepeat")->text(), QStringLiteral("Repeat new PIN2 code"));
	QVERIFY(child<QLabel>(&unblock, "line3_text")->text().contains(QLatin1String("Additional information")));

	PinUnblock change(QSmartCardData::Pin1Type, QSmartCard::ChangeWithPin, 3, true, QDate(), QString());
	QCOMPARE(change.windowTitle(), QStringLiteral("PIN1 code change"));
	QCOMPARE(child<QLabel>(&change, "labelPuk")->text(), QStringLiteral("Valid PIN1 code"));
	QCOMPARE(child<QLabel>(&change, "line1_text")->text(), QStringLiteral("PIN1 code is used for confirming the identity of a person."));
	QCOMPARE(child<QLabel>(&change, "line2_text")->text(), QStringLiteral("If PIN1 is inserted incorrectly 3 times the identification certificate "
		"will be blocked and it will be impossible to use ID-card to verify identification, until it is unblocked via the PUK code."));
	// Only two lines: the third row is hidden with its bullet.
	QVERIFY(child<QLabel>(&change, "line3_text")->isHidden());
	QVERIFY(child<QLabel>(&change, "line3_bullet")->isHidden());

	// Here the first field asks for the PUK although the action is a change of PIN2; the
	// explanation must say so.
	PinUnblock puk(QSmartCardData::Pin2Type, QSmartCard::ChangeWithPuk, 3, true, QDate(), QString());
	QCOMPARE(child<QLabel>(&puk, "line2_text")->text(), QStringLiteral("If you have forgotten PIN2, but know PUK, then here you can enter new PIN2."));
	QCOMPARE(child<QLabel>(&puk, "labelPuk")->text(), QStringLiteral("Current PUK code"));
}

// The whole way by keyboard. Unlike setText in unblockRules, key clicks pass through the fields'
// validators, so this also shows that good digits get in.
void PinDialogs::unblockAccept()
{
	// The PUK is changed with itself, so the first field takes the current PUK and both codes need
	// at least eight digits.
	PinUnblock dialog(QSmartCardData::PukType, QSmartCard::ChangeWithPin, 3, true, QDate(), QString());
	QTimer::singleShot(0, &dialog, [&dialog] {
		QTest::keyClicks(child<QLineEdit>(&dialog, "puk"), QStringLiteral("12345678"));
		QTest::keyClicks(child<QLineEdit>(&dialog, "pin"), QStringLiteral("24681357"));
		QTest::keyClicks(child<QLineEdit>(&dialog, "repeat"), QStringLiteral("24681357"));
		// Return in the last field must submit the dialog without a click on the button.
		QTest::keyClick(child<QLineEdit>(&dialog, "repeat"), Qt::Key_Return);
	});
	QCOMPARE(dialog.exec(), 1);
	QCOMPARE(dialog.firstCodeText(), QStringLiteral("12345678"));
	QCOMPARE(dialog.newCodeText(), QStringLiteral("24681357"));
	// The codes stay readable after exec, so the caller can use them, until this call removes
	// them.
	dialog.clearCodes();
	QVERIFY(dialog.firstCodeText().isEmpty());
}

// Creates the QApplication that widgets need before it runs the tests.
QTEST_MAIN(PinDialogs)
#include "tst_pindialogs.moc"
