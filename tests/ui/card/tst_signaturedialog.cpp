// The signature details dialog over signatures whose library side is scripted: the verdict
// texts per status, the two sections, the signer's texts as plain text, the technical table
// with its rows, links and times, and the tab order.
#include "ApplicationTestMain.h"
#include "CardCerts.h"
#include "CardPki.h"
#include "Corvania.h"
#include "DialogDriver.h"

#include "CertificateDetails.h"
#include "DateTimeFormat.h"
#include "DocSignature.h"
#include "Label.h"
#include "Overlay.h"
#include "Scrivo.h"
#include "SignatureDialog.h"
#include "SignatureItem.h"
#include "ScriptedSignature.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QTreeWidget>

namespace {

using Script = std::function<void(ScriptedSignature &)>;

// Looks a label up by its object name. findChild returns null when nothing matches and the callers
// use the result at once, so a name given here has to match the object name set in the dialog.
QLabel *label(QWidget *w, const char *name) { return w->findChild<QLabel *>(QLatin1String(name)); }

// The rows of the technical table: caption, then the shown value (a button's text in brackets).
QStringList rows(QTreeWidget *view)
{
	// Cells are read through itemWidget, as the table puts widgets in its cells and not item text.
	// Column 0 has to hold a QLabel in every row, because the cast is unchecked.
	QStringList result;
	for(int i = 0; i < view->topLevelItemCount(); ++i)
	{
		QTreeWidgetItem *item = view->topLevelItem(i);
		const QString caption = static_cast<QLabel *>(view->itemWidget(item, 0))->text();
		QWidget *value = view->itemWidget(item, 1);
		// The brackets keep a clickable value apart from plain text, so comparing string lists
		// also checks which kind of widget each row got.
		if(auto *button = qobject_cast<QPushButton *>(value))
			result.append(caption + QStringLiteral(": [") + button->text() + QLatin1Char(']'));
		else
			result.append(caption + QStringLiteral(": ") + static_cast<QLabel *>(value)->text());
	}
	return result;
}

} // namespace

// Lets QTest keep a Script in a data column and QFETCH read it back. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Script)

class SignatureDialogTest: public QObject
{
	Q_OBJECT
private slots:
	void initTestCase();
	void verdict_data();
	void verdict();
	void sections();
	void signerTexts();
	void table();
	void policy_data();
	void policy();
	void links_data();
	void links();
	void tabOrder();
	void certificateViewer();
	void rowOpensDialog();

private:
	DocSignature make(const Script &script, Scrivo *parent = nullptr);

	// Declared ahead of pki and doc, which both work with paths inside it. Members are destroyed
	// in reverse order, so the directory is removed last.
	QTemporaryDir dir;
	std::unique_ptr<CardPki> pki;
	QSslCertificate person, organisation;
	// Parent of the dialogs; verdict() also counts the Overlay children it gains and loses.
	QWidget window;
	// Container for the signature in table(). Signatures made without it have a null parent, and
	// their table shows no "Container format" row.
	std::unique_ptr<Scrivo> doc;
};

// Runs once before all tests, so the certificates, the window and the container are shared and no
// test may leave them changed.
void SignatureDialogTest::initTestCase()
{
	QVERIFY(dir.isValid());
	pki = std::make_unique<CardPki>(dir.path());
	person = pki->issue(cardcerts::leaf(cardcerts::IdCard, true));
	CardPki::Leaf org = cardcerts::leaf(cardcerts::Seal, true);
	// The common name holds an ampersand and bold tags on purpose: signerTexts() expects them back
	// letter for letter in the title, followed by the serial number.
	org.subject = CertEntries{{"C", "XQ"}, {"O", "Smith & Sons"}, {"CN", "Smith & <b>Sons</b>"}, {"serialNumber", "NTRXQ-1"}};
	organisation = pki->issue(org);
	window.resize(1200, 900);
	window.show();
	// create() can give back null, which the check below turns into a failure here and not a crash
	// in a later test.
	doc.reset(Scrivo::create(dir.filePath(QStringLiteral("new.asice")), nullptr));
	QVERIFY(doc);
}

// Builds a signature whose library side is a ScriptedSignature. The script runs before
// DocSignature is constructed, so values read during construction are already the scripted ones.
// An empty Script leaves the defaults; it is tested first because calling an empty std::function
// throws.
DocSignature SignatureDialogTest::make(const Script &script, Scrivo *parent)
{
	auto s = std::make_shared<ScriptedSignature>();
	if(script)
		script(*s);
	return DocSignature(s, parent);
}

// One row per verdict. The script and library columns describe the signature, the other columns
// what the dialog must show for it. In the text columns an empty string means that the element is
// hidden or blank.
void SignatureDialogTest::verdict_data()
{
	QTest::addColumn<Script>("script");
	// False stands for a DocSignature built on a null library object; the script is then not used.
	QTest::addColumn<bool>("library");
	QTest::addColumn<QString>("status");
	QTest::addColumn<QString>("statusLabel");
	QTest::addColumn<QString>("warning");
	QTest::addColumn<QString>("notice");
	QTest::addColumn<QString>("info");
	QTest::addColumn<QString>("error");

	const QString weak = QStringLiteral("The signature is technically correct, but it is based on the currently weak hash "
		"algorithm SHA-1, therefore it is not protected against forgery or alteration.");
	const QString feature = QStringLiteral("The signature is valid, but the container has a specific feature. Usually, this "
		"feature has arisen accidentally when containers were created. However, as it is not possible to edit a container "
		"without invalidating the signature, <a href=\"https://www.torvik.example/en/scrivo4/container-warnings\">a warning</a> is displayed.");
	const QString restricted = QStringLiteral("This e-Signature is not equivalent with handwritten signature and therefore "
		"can be used only in transactions where Qualified e-Signature is not required.");
	const QString invalid = QStringLiteral("This is an invalid signature or malformed digitally signed file. The signature is not valid.");
	const QString unknown = QStringLiteral("Signature status is displayed \"unknown\" if you don't have all validity confirmation "
		"service certificates and/or certificate authority certificates installed into your computer "
		"(<a href=\"https://www.torvik.example/en/scrivo4/unknown-signature-status\">additional information</a>).");
	// Builds the expected technical text: a heading line, then one line per cause, with the line
	// number 20 above the code. For example, lines({51}) gives "Signature.cpp:10 Signature
	// validation" and, on the next line, "Validator.cpp:71 Cause 51".
	auto lines = [](std::initializer_list<int> codes) {
		QStringList result{QStringLiteral("Signature.cpp:10 Signature validation")};
		for(int code: codes)
			result.append(QStringLiteral("Validator.cpp:%1 Cause %2").arg(20 + code).arg(code));
		return result.join(QLatin1Char('\n'));
	};
	// Makes a script that sets the two cause lists. Both vectors are captured by value, since the
	// script is stored in the test data and runs long after this function has returned.
	auto causes = [](std::vector<int> newer, std::vector<int> older = {}) -> Script {
		return [newer, older](ScriptedSignature &s) { s.newerCauses = newer; s.olderCauses = older; };
	};
	// An empty notice column: no notice; an empty error: no technical information.
	QTest::newRow("valid") << Script() << true << "Signature is valid" << "good" << "" << "" << "" << "";
	// A weak digest leaves the verdict at valid with a good badge. The concern shows in the
	// warning label, the notice and the technical text.
	QTest::newRow("weak digest") << causes({12}) << true << "Signature is valid" << "good" << "Warnings" << "warning"
		<< weak << lines({12});
	QTest::newRow("container feature") << causes({14}) << true << "Signature is valid" << "good" << "Warnings" << "warning"
		<< feature << lines({14});
	// With cause 6 in the newer list and nothing in the older one, the notice speaks of a
	// restriction and the technical text stays empty, so its checkbox is hidden.
	QTest::newRow("restricted") << causes({6}, {}) << true << "Signature is valid" << "good" << "Restrictions" << "warning"
		<< restricted << "";
	// The restriction takes the label and the notice, while the technical text lists only cause 14
	// from the older list. Cause 6 is left out of it.
	QTest::newRow("restricted with a warning") << causes({6}, {14}) << true << "Signature is valid" << "good" << "Restrictions"
		<< "warning" << restricted << lines({14});
	QTest::newRow("invalid") << causes({51}) << true << "Signature is not valid" << "error" << "" << "error"
		<< invalid << lines({51});
	// With no library object the signature counts as not valid, and the technical section falls
	// back to a fixed text, so it is never opened on nothing.
	QTest::newRow("invalid without error text") << Script() << false << "Signature is not valid" << "error" << "" << "error"
		<< invalid << "Unknown error";
	// The same newer cause 6 as in the restricted rows, but cause 8 in the older list turns the
	// verdict to unknown. Only cause 8 reaches the technical text.
	QTest::newRow("unknown") << causes({6}, {8}) << true << "Signature is unknown" << "error" << "" << "error"
		<< unknown << lines({8});
	// This profile value alone changes the badge wording from "Signature" to "Timestamp"; the
	// rules for the verdict stay the same.
	QTest::newRow("timestamp valid") << Script([](ScriptedSignature &s) { s.prof = "TimeStampToken"; }) << true
		<< "Timestamp is valid" << "good" << "" << "" << "" << "";
	QTest::newRow("timestamp invalid") << Script([](ScriptedSignature &s) { s.prof = "TimeStampToken"; s.newerCauses = {55}; })
		<< true << "Timestamp is not valid" << "error" << "" << "error" << invalid << lines({55});
	// Cause 10 stands in both lists, yet the expected technical text names it once.
	QTest::newRow("timestamp unknown") << Script([](ScriptedSignature &s) {
		s.prof = "TimeStampToken";
		s.newerCauses = {10};
		s.olderCauses = {10};
	}) << true << "Timestamp is unknown" << "error" << "" << "error" << unknown << lines({10});
}

// Opens the dialog for one row, compares each element that depends on the status, then closes it
// and waits until both the dialog and its overlay are gone.
void SignatureDialogTest::verdict()
{
	QFETCH(Script, script);
	QFETCH(bool, library);
	QFETCH(QString, status);
	QFETCH(QString, statusLabel);
	QFETCH(QString, warning);
	QFETCH(QString, notice);
	QFETCH(QString, info);
	QFETCH(QString, error);
	const DocSignature signature = library ? make(script) : DocSignature(nullptr, nullptr);
	// Allocated on the heap because the dialog deletes itself on close. The QPointer turns null at
	// that moment, which is what the wait at the end looks for.
	QPointer<SignatureDialog> dialog = new SignatureDialog(signature, &window);
	// open() makes the dialog window modal and returns at once, so the test can go on to inspect
	// it; exec() would block here.
	dialog->open();
	QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
	QVERIFY(dialog->windowFlags() & Qt::FramelessWindowHint);
	QCOMPARE(dialog->windowModality(), Qt::WindowModal);
	QCOMPARE(window.findChildren<Overlay *>().size(), 1);

	auto *badge = dialog->findChild<Label *>(QStringLiteral("status"));
	QCOMPARE(badge->text(), status);
	QCOMPARE(badge->label(), statusLabel);
	auto *warn = dialog->findChild<Label *>(QStringLiteral("warning"));
	// isHidden() reports only whether this widget itself was hidden, so the result does not depend
	// on the state of its parents.
	QCOMPARE(warn->isHidden(), warning.isEmpty());
	if(!warning.isEmpty())
		QCOMPARE(warn->text(), warning);
	auto *lblNotice = dialog->findChild<Label *>(QStringLiteral("lblNotice"));
	QCOMPARE(lblNotice->isHidden(), notice.isEmpty() && error.isEmpty());
	if(!notice.isEmpty())
		QCOMPARE(lblNotice->label(), notice);
	QCOMPARE(label(dialog, "info")->text(), info);
	// The notice text and its frame appear together: either a notice or a technical text is enough
	// to show them, and the valid rows have neither.
	QCOMPARE(label(dialog, "info")->isHidden(), info.isEmpty() && error.isEmpty());
	auto *showErrors = dialog->findChild<QCheckBox *>(QStringLiteral("showErrors"));
	QCOMPARE(showErrors->isHidden(), error.isEmpty());
	// The technical text is filled in from the start even though its section is still closed, so
	// opening the section only has to show it.
	QCOMPARE(dialog->findChild<QTextEdit *>(QStringLiteral("error"))->toPlainText(), error);
	QVERIFY(dialog->findChild<QTextEdit *>(QStringLiteral("error"))->isHidden());
	// The role and address section is open at first.
	QVERIFY(dialog->findChild<QCheckBox *>(QStringLiteral("showRole"))->isChecked());
	QVERIFY(dialog->findChild<QWidget *>(QStringLiteral("role"))->isVisible());

	// Deletion on close is deferred to the event loop, hence the QTRY checks, which keep
	// processing events until the condition holds or the time runs out.
	dialog->findChild<QPushButton *>(QStringLiteral("close"))->click();
	QTRY_VERIFY(!dialog);
	QTRY_COMPARE(window.findChildren<Overlay *>().size(), 0);
}

// The two sections exclude each other: opening one closes the other and unchecks its box. The role
// section starts open, so the first click must swap them and the second must swap them back.
void SignatureDialogTest::sections()
{
	// An invalid signature is used because it has a technical text; for a valid one the showErrors
	// checkbox would be hidden.
	SignatureDialog dialog(make([](ScriptedSignature &s) { s.newerCauses = {51}; }), &window);
	// A dialog on the stack must not delete itself, so the attribute that the dialog sets is
	// turned off here and in the other tests that build one this way.
	dialog.setAttribute(Qt::WA_DeleteOnClose, false);
	// Shown for real, since isVisible() is true only when the widget and its parents are on
	// screen.
	dialog.show();
	auto *showErrors = dialog.findChild<QCheckBox *>(QStringLiteral("showErrors"));
	auto *showRole = dialog.findChild<QCheckBox *>(QStringLiteral("showRole"));
	auto *error = dialog.findChild<QTextEdit *>(QStringLiteral("error"));
	auto *role = dialog.findChild<QWidget *>(QStringLiteral("role"));
	showErrors->click();
	QVERIFY(showErrors->isChecked());
	QVERIFY(!showRole->isChecked());
	QVERIFY(error->isVisible());
	QVERIFY(!role->isVisible());
	showRole->click();
	QVERIFY(showRole->isChecked());
	QVERIFY(!showErrors->isChecked());
	QVERIFY(!error->isVisible());
	QVERIFY(role->isVisible());
}

// Checks that texts which come from a certificate or a signature reach the labels literally, and
// where the title comes from with and without a certificate.
void SignatureDialogTest::signerTexts()
{
	// Fills the signer's fields with texts that look like markup. A null certificate leaves the
	// signing certificate unset, so the title has to come from the signer name.
	auto markup = [this](const QSslCertificate &cert) {
		return make([cert](ScriptedSignature &s) {
			if(!cert.isNull())
				s.signing = libraryCert(cert);
			s.signer = "<b>Signer</b> & co";
			// The blanks around the city are expected to be trimmed, while the tags inside must
			// stay.
			s.cityName = std::string(" <i>") + corvania::city + "</i> ";
			s.state = corvania::county;
			s.zip = "";
			s.country = "XQ";
			// Roles are trimmed one by one and joined by a comma and a blank. The empty middle
			// role is kept, which gives two commas in a row in the expected text.
			s.roles = {" Chief & <u>officer</u> ", "", "Board"};
		});
	};
	struct Case { QSslCertificate cert; QString title; };
	// Three sources of the title: a person's name and code, an organisation's common name and
	// serial number, and the bare signer name when there is no certificate.
	for(const Case &c: {Case{person, QString::fromStdString(corvania::holder.name() + ' ' + corvania::holder.code)},
			Case{organisation, QStringLiteral("Smith & <b>Sons</b> NTRXQ-1")},
			Case{QSslCertificate(), QStringLiteral("<b>Signer</b> & co")}})
	{
		SignatureDialog dialog(markup(c.cert), &window);
		dialog.setAttribute(Qt::WA_DeleteOnClose, false);
		QLabel *title = label(&dialog, "title");
		QCOMPARE(title->text(), c.title);
		// text() returns the same string however it is drawn, so the format has to be checked as
		// well: under QLabel's default AutoText the tags would be rendered.
		QCOMPARE(title->textFormat(), Qt::PlainText);
		QCOMPARE(label(&dialog, "signerCity")->text(), QStringLiteral("<i>%1</i>").arg(QString::fromUtf8(corvania::city)));
		QCOMPARE(label(&dialog, "signerCity")->textFormat(), Qt::PlainText);
		QCOMPARE(label(&dialog, "signerState")->text(), QString::fromUtf8(corvania::county));
		QCOMPARE(label(&dialog, "signerCountry")->text(), QStringLiteral("XQ"));
		QCOMPARE(label(&dialog, "signerRoles")->text(), QStringLiteral("Chief & <u>officer</u>, , Board"));
		QCOMPARE(label(&dialog, "signerRoles")->textFormat(), Qt::PlainText);
		// Empty values take no focus, nor do their captions.
		QCOMPARE(label(&dialog, "signerZip")->focusPolicy(), Qt::NoFocus);
		QCOMPARE(label(&dialog, "labelZip")->focusPolicy(), Qt::NoFocus);
		QCOMPARE(label(&dialog, "signerCity")->focusPolicy(), Qt::TabFocus);
		QCOMPARE(label(&dialog, "labelCity")->focusPolicy(), Qt::TabFocus);
	}
}

// Compares the whole table as a list of strings, so a missing, extra or misplaced row fails as
// well as a wrong value. A signature with nearly everything set comes first, then a bare one.
void SignatureDialogTest::table()
{
	// The time-stamp and OCSP certificates have the same issuer as the signer's, so their common
	// names are what shows that each row uses the right certificate.
	const QSslCertificate tsa = pki->issue([] {
		CardPki::Leaf l = cardcerts::leaf(cardcerts::Foreign, false);
		l.subject = CertEntries{{"C", "XQ"}, {"O", "TSA"}, {"CN", "Test TSA"}};
		return l;
	}());
	const QSslCertificate ocsp = pki->issue([] {
		CardPki::Leaf l = cardcerts::leaf(cardcerts::Foreign, false);
		l.subject = CertEntries{{"C", "XQ"}, {"CN", "Test OCSP"}};
		return l;
	}());
	const DocSignature signature = make([&](ScriptedSignature &s) {
		s.signing = libraryCert(person);
		s.method = "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256";
		s.policyId = "1.3.6.1.4.1.10015.1000.3.2.1";
		s.spUri = "https://www.sk.example/repository/bdoc-spec21.pdf";
		s.tsTime = "2024-03-01T10:00:05Z";
		s.ts = libraryCert(tsa);
		// Bytes below 0x10 are included to check that each is written with two digits: 0x01 as
		// "01" and 0x00 as "00".
		s.imprint = {0x01, 0xAB, 0x00, 0xFF};
		s.ocsp = libraryCert(ocsp);
		s.ocspTime = "2024-03-01T10:00:07Z";
		s.trusted = "2024-03-01T10:00:05Z";
		// Seven seconds before the trusted time, so the signing time row and the claimed time row
		// cannot be mixed up unnoticed.
		s.claimed = "2024-03-01T09:59:58Z";
		// The two entries differ in certificate and time, so a table that showed the first one
		// twice would fail.
		s.archives = {{libraryCert(tsa), "2025-01-02T03:04:05Z"}, {libraryCert(ocsp), "2026-06-07T08:09:10Z"}};
	}, doc.get());
	SignatureDialog dialog(signature, &window);
	dialog.setAttribute(Qt::WA_DeleteOnClose, false);
	auto *view = dialog.findChild<QTreeWidget *>(QStringLiteral("signatureView"));
	QCOMPARE(view->headerItem()->text(0), QStringLiteral("Attribute"));
	QCOMPARE(view->headerItem()->text(1), QStringLiteral("Value"));
	QCOMPARE(view->header()->sectionSize(0), 244);
	const QString format = QStringLiteral("dd.MM.yyyy hh:mm:ss");
	// Expected times go through the same parser and formatter that the test includes, to keep the
	// table independent of the zone. The two checks on fixed results, just below and after the
	// table, keep these helpers honest.
	auto local = [&](const char *utc) { return formatWithZone(parseLibraryTime(utc).toLocalTime(), format); };
	auto utc = [&](const char *time) { return formatWithZone(parseLibraryTime(time), format); };
	// The process has to run in a zone three hours ahead of UTC on this date. In UTC itself the
	// local and UTC rows would read the same, and a swap between them would pass.
	QVERIFY(local("2024-03-01T10:00:05Z").endsWith(QLatin1String(" +03:00")));
	QCOMPARE(rows(view), QStringList({
		QStringLiteral("Signer's Certificate: [%1,%2,%3]").arg(QString::fromUtf8(corvania::holder.given),
			QString::fromUtf8(corvania::holder.surname), QString::fromUtf8(corvania::holder.code)),
		QStringLiteral("Signer's Certificate issuer: Test ID-card CA"),
		QStringLiteral("Signature method: [http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256]"),
		QStringLiteral("Container format: application/vnd.etsi.asic-e+zip"),
		QStringLiteral("Signature format: BES"),
		QStringLiteral("Signature policy: 2.1.0"),
		QStringLiteral("Signed file count: 0"),
		QStringLiteral("SPUri: [https://www.sk.example/repository/bdoc-spec21.pdf]"),
		QStringLiteral("Signature Timestamp: ") + local("2024-03-01T10:00:05Z"),
		QStringLiteral("Signature Timestamp (UTC): ") + utc("2024-03-01T10:00:05Z"),
		QStringLiteral("TS Certificate: [Test TSA]"),
		QStringLiteral("TS Certificate issuer: Test ID-card CA"),
		QStringLiteral("Hash value of signature: 01 AB 00 FF"),
		QStringLiteral("OCSP Certificate: [Test OCSP]"),
		QStringLiteral("OCSP Certificate issuer: Test ID-card CA"),
		QStringLiteral("OCSP time: ") + local("2024-03-01T10:00:07Z"),
		QStringLiteral("OCSP time (UTC): ") + utc("2024-03-01T10:00:07Z"),
		QStringLiteral("Signing time (UTC): ") + utc("2024-03-01T10:00:05Z"),
		QStringLiteral("Claimed signing time (UTC): ") + utc("2024-03-01T09:59:58Z"),
		QStringLiteral("Archive Timestamp: ") + local("2025-01-02T03:04:05Z"),
		QStringLiteral("Archive Timestamp (UTC): ") + utc("2025-01-02T03:04:05Z"),
		QStringLiteral("Archive TS Certificate: [Test TSA]"),
		QStringLiteral("Archive TS Certificate issuer: Test ID-card CA"),
		QStringLiteral("Archive Timestamp: ") + local("2026-06-07T08:09:10Z"),
		QStringLiteral("Archive Timestamp (UTC): ") + utc("2026-06-07T08:09:10Z"),
		QStringLiteral("Archive TS Certificate: [Test OCSP]"),
		QStringLiteral("Archive TS Certificate issuer: Test ID-card CA"),
	}));
	// Pins the format with a literal value, since the rows above are compared with the output of
	// the same functions.
	QCOMPARE(utc("2024-03-01T10:00:05Z"), QStringLiteral("01.03.2024 10:00:05 +00:00"));

	// A bare signature: only what it has, and the file count.
	SignatureDialog bare(make({}), &window);
	bare.setAttribute(Qt::WA_DeleteOnClose, false);
	QCOMPARE(rows(bare.findChild<QTreeWidget *>(QStringLiteral("signatureView"))),
		QStringList({QStringLiteral("Signature format: BES"), QStringLiteral("Signed file count: 0")}));
}

// An identifier is shown as a version made of its last three parts, each lowered by one. If that
// cannot be done, it is shown unchanged.
void SignatureDialogTest::policy_data()
{
	QTest::addColumn<QString>("policy");
	QTest::addColumn<QString>("shown");
	// The last parts 3, 2 and 1 become 2, 1 and 0.
	QTest::newRow("three last parts") << "1.3.6.1.4.1.10015.1000.3.2.1" << "2.1.0";
	QTest::newRow("exactly three") << "1.2.3" << "0.1.2";
	QTest::newRow("two parts") << "1.2" << "1.2";
	QTest::newRow("one part") << "7" << "7";
	// The last three parts are 1, 0 and 2. The zero would become -1, so the whole identifier is
	// left as it is.
	QTest::newRow("a zero") << "1.3.6.1.0.2" << "1.3.6.1.0.2";
	QTest::newRow("not a number") << "1.3.6.x.2.3" << "1.3.6.x.2.3";
	QTest::newRow("negative") << "1.3.-1.2" << "1.3.-1.2";
	QTest::newRow("empty part") << "1.3..2" << "1.3..2";
	QTest::newRow("empty") << "" << "";
}

// policyText() is static, so the rule is tested without a dialog.
void SignatureDialogTest::policy()
{
	QFETCH(QString, policy);
	QFETCH(QString, shown);
	QCOMPARE(SignatureDialog::policyText(policy), shown);
}

// A value becomes a button only if its scheme is http or https and it names a host. Anything else
// stays plain text that cannot be opened.
void SignatureDialogTest::links_data()
{
	QTest::addColumn<QString>("url");
	QTest::addColumn<bool>("button");
	QTest::newRow("http") << "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256" << true;
	QTest::newRow("https") << "https://www.example.org/policy.pdf" << true;
	QTest::newRow("javascript") << "javascript:alert(1)" << false;
	QTest::newRow("file") << "file:///etc/passwd" << false;
	QTest::newRow("urn") << "urn:oid:1.2.3" << false;
	// The scheme is accepted, but there is no host after it, so the scheme alone must not be
	// enough.
	QTest::newRow("no host") << "http:relative" << false;
}

// Puts one address into both the signature method and the SPUri, as the two rows must follow the
// same rule.
void SignatureDialogTest::links()
{
	QFETCH(QString, url);
	QFETCH(bool, button);
	const DocSignature signature = make([url](ScriptedSignature &s) {
		s.method = url.toStdString();
		s.spUri = url.toStdString();
	});
	SignatureDialog dialog(signature, &window);
	dialog.setAttribute(Qt::WA_DeleteOnClose, false);
	auto *view = dialog.findChild<QTreeWidget *>(QStringLiteral("signatureView"));
	// Counts the rows that were really checked. Without it, a table that lacked both rows would
	// pass, as the loop would compare nothing.
	int links = 0;
	for(int i = 0; i < view->topLevelItemCount(); ++i)
	{
		QWidget *value = view->itemWidget(view->topLevelItem(i), 1);
		const QString caption = static_cast<QLabel *>(view->itemWidget(view->topLevelItem(i), 0))->text();
		if(caption != QLatin1String("Signature method") && caption != QLatin1String("SPUri"))
			continue;
		++links;
		QCOMPARE(bool(qobject_cast<QPushButton *>(value)), button);
		if(auto *text = qobject_cast<QLabel *>(value))
		{
			QCOMPARE(text->text(), url);
			QCOMPARE(text->textFormat(), Qt::PlainText);
		}
	}
	QCOMPARE(links, 2);
}

// Walks the focus chain from the heading through the caption and value of each row to the close
// button. The expected order is taken from the table itself, so it follows the rows shown.
void SignatureDialogTest::tabOrder()
{
	const DocSignature signature = make([&](ScriptedSignature &s) {
		s.signing = libraryCert(person);
		s.method = "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256";
		s.claimed = "2024-03-01T09:59:58Z";
	});
	SignatureDialog dialog(signature, &window);
	dialog.setAttribute(Qt::WA_DeleteOnClose, false);
	dialog.show();
	auto *view = dialog.findChild<QTreeWidget *>(QStringLiteral("signatureView"));
	QList<QWidget *> expected{label(&dialog, "lblSignatureHeader")};
	for(int i = 0; i < view->topLevelItemCount(); ++i)
	{
		expected.append(view->itemWidget(view->topLevelItem(i), 0));
		expected.append(view->itemWidget(view->topLevelItem(i), 1));
	}
	expected.append(dialog.findChild<QPushButton *>(QStringLiteral("close")));
	// The heading and the close button make 2, and six rows with two widgets each make 12: the
	// signer's certificate, its issuer, the method, the format, the file count and the claimed
	// time.
	QCOMPARE(expected.size(), 2 + 2 * 6);
	// nextInFocusChain() also returns widgets that take no focus, so the expected widgets must be
	// direct neighbours, with nothing at all between them.
	for(qsizetype i = 0; i + 1 < expected.size(); ++i)
		QCOMPARE(expected.at(i)->nextInFocusChain(), expected.at(i + 1));
}

// Clicks the signer's certificate in the table and checks that the viewer which opens shows the
// holder's name.
void SignatureDialogTest::certificateViewer()
{
	SignatureDialog dialog(make([&](ScriptedSignature &s) { s.signing = libraryCert(person); }), &window);
	dialog.setAttribute(Qt::WA_DeleteOnClose, false);
	dialog.show();
	auto *view = dialog.findChild<QTreeWidget *>(QStringLiteral("signatureView"));
	// Row 0 is the signer's certificate whenever one is set.
	auto *button = qobject_cast<QPushButton *>(view->itemWidget(view->topLevelItem(0), 1));
	QVERIFY(button);
	QString shownSubject;
	// The driver has to be set up and started before the click: done() is read straight afterwards
	// with no wait, so the viewer must be handled and closed while click() is still running.
	DialogDriver driver;
	driver.then<CertificateDetails>([&](CertificateDetails *details) {
		shownSubject = details->findChild<QTextEdit *>(QStringLiteral("lblCertInfo"))->toPlainText();
		details->findChild<QPushButton *>(QStringLiteral("close"))->click();
	});
	driver.start();
	button->click();
	QVERIFY(driver.done());
	QVERIFY2(shownSubject.contains(QString::fromStdString(corvania::holder.cn())), qPrintable(shownSubject));
}

// Checks which clicks and keys on a signature row open the details dialog, with exactly one dialog
// for each.
void SignatureDialogTest::rowOpensDialog()
{
	QWidget list;
	// Owned by the list widget, which deletes it at the end of the test.
	auto *row = new SignatureItem(make([&](ScriptedSignature &s) { s.signing = libraryCert(person); }), &list);
	list.resize(500, 100);
	list.show();
	auto dialogs = [row] {
		QList<SignatureDialog *> shown;
		for(SignatureDialog *dialog: row->findChildren<SignatureDialog *>())
			if(dialog->isVisible())
				shown.append(dialog);
		return shown;
	};
	// Closes the dialogs and carries out their deferred deletion at once, so that the next step
	// starts from none. The QVERIFY only leaves this lambda when it fails; the test function goes
	// on, with the failure recorded.
	auto closeAll = [&] {
		for(SignatureDialog *dialog: dialogs())
			dialog->close();
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		QVERIFY(row->findChildren<SignatureDialog *>().isEmpty());
	};
	QWidget *name = row->findChild<QWidget *>(QStringLiteral("name"));
	QTest::mouseClick(name, Qt::LeftButton);
	QCOMPARE(dialogs().size(), 1);
	QCOMPARE(label(dialogs().first(), "title")->text(), QString::fromStdString(corvania::holder.name() + ' ' + corvania::holder.code));
	closeAll();
	QTest::mouseClick(row->findChild<QWidget *>(QStringLiteral("icon")), Qt::LeftButton);
	QCOMPARE(dialogs().size(), 1);
	closeAll();
	// Space and the keypad's Enter open it; Return does not.
	QTest::keyClick(name, Qt::Key_Space);
	QCOMPARE(dialogs().size(), 1);
	closeAll();
	QTest::keyClick(name, Qt::Key_Enter, Qt::KeypadModifier);
	QCOMPARE(dialogs().size(), 1);
	closeAll();
	QTest::keyClick(name, Qt::Key_Return);
	QCOMPARE(dialogs().size(), 0);
	// A disabled row takes no keys.
	row->setEnabled(false);
	// The key goes to the name label, which is disabled through its parent row.
	QTest::keyClick(name, Qt::Key_Space);
	QCOMPARE(dialogs().size(), 0);
}

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included here, after
// the class; otherwise the test slots have no meta-object code.
QSCRIVO_TEST_MAIN(SignatureDialogTest)
#include "tst_signaturedialog.moc"
