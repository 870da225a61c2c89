// The recipient picker against a real slapd (two person directories and one company
// directory on one server, under their own bases), the SoftHSM token behind QSigner for
// the card's certificate, and certificate files.

#include "AddRecipients.h"
#include "AddressItem.h"
#include "ApplicationTestMain.h"
#include "CardToken.h"
#include "CertificateHistory.h"
#include "ConfigFixture.h"
#include "Corvania.h"
#include "DialogDriver.h"
#include "PickerFixture.h"
#include "HistoryList.h"
#include "IKValidator.h"
#include "ItemList.h"
#include "QSigner.h"
#include "Settings.h"
#include "Slapd.h"
#include "WarningCapture.h"

#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include <memory>

namespace {

// Drives the picker the way a user does and checks what it lists, what it chooses, what it warns
// about and what it asks the directories. initTestCase() issues the certificates and loads them
// into one slapd that all tests share, and the tests compare against those same certificates.
// init() gives each test a fresh configuration, an empty history, a new warning recorder and the
// current search count, since slapd's count keeps growing. A test then opens a picker, feeds it
// through search() or pickFile(), reads the left list (candidates) and the right list (chosen),
// and closes it.
const QString codeA = QString::fromUtf8(corvania::accented.code);   // in the first person directory
const QString codeB = QString::fromUtf8(corvania::recipient.code);   // in the second one
// Ends in 9 after the ten digits that the acceptance entries share in the person directory. A
// tenth row in the acceptance table would get this very code, and noCertificateOnce() would then
// no longer search for a missing person.
const QString nobody = QStringLiteral("90001010009");  // in none

// One certificate profile and where it should be listed. The position in the table is the link
// between the parts: initTestCase() builds the directory numbers from it, and acceptanceRules()
// searches for those numbers and looks up the certificate by it.
struct Acceptance
{
	const char *name;
	QByteArray keyUsage;     // empty: no extension
	QByteArray eku;          // empty: no extension
	QByteArray policy;
	bool company;            // listed from the company directory
	bool person;             // listed from a personal-code search
};

// Positions must stay single digits: "2000000" plus one digit gives the 8 digits of a company
// search, "9000101000" plus one digit the 11 of a personal code. A longer number would be searched
// as a name.
const Acceptance acceptance[] = {
	{"key agreement", "keyAgreement", {}, {}, true, true},
	{"key encipherment", "keyEncipherment", {}, {}, true, true},
	{"signature only", "digitalSignature", {}, {}, false, false},
	{"no key usage", {}, {}, {}, false, false},
	{"server authentication", "keyAgreement", "serverAuth", {}, false, false},
	{"client authentication", "keyAgreement", "clientAuth", {}, false, true},
	{"mobile-ID", "keyAgreement", {}, testca::mobileIdPolicy, false, false},
	{"e-mail protection", "keyAgreement", "emailProtection", {}, true, true},
};

}

// init() and cleanup() run around each test function and around each row of its data, so rows
// cannot see each other's history or warnings.
class AddRecipientsTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void init();
	void cleanup();
	void cleanupTestCase();
	void escaping_data();
	void escaping();
	void routing_data();
	void routing();
	void literalName();
	void acceptanceRules_data();
	void acceptanceRules();
	void tooMany_data();
	void tooMany();
	void noCertificateOnce();
	void directoryError();
	void withoutLdapCerts();
	void chooseFromSearchAndFile();
	void fileFormats_data();
	void fileFormats();
	void expiry_data();
	void expiry();
	void trust_data();
	void trust();
	void fromCard();
	void history();
	void unstorableName();
	void historyNotWritable();
	void prefilled();

private:
	AddRecipients *picker();
	ItemList *left(AddRecipients *p) { return p->findChild<ItemList *>(QStringLiteral("leftPane")); }
	ItemList *right(AddRecipients *p) { return p->findChild<ItemList *>(QStringLiteral("rightPane")); }
	QPushButton *button(AddRecipients *p, const char *name) { return p->findChild<QPushButton *>(QLatin1String(name)); }
	// Types the term and presses "Search"; waits until every directory asked has answered.
	void search(AddRecipients *p, const QString &term);
	QList<AddressItem *> rows(ItemList *list);
	bool pickFile(AddRecipients *p, const QString &file);
	void installConfig(bool ldapCerts = true);
	QString writeTemp(const QString &name, const QByteArray &data);

	// Declared first and so destroyed last, as slapd and the token work in folders below it.
	QTemporaryDir dir;
	testca::Ca ca {{{"CN", "TEST of XQ directories"}, {"O", "Test"}}};
	// Not in the configured bundle, which makes its certificates the untrusted ones of trust().
	testca::Ca otherCa {{{"CN", "Unknown CA"}}};
	std::unique_ptr<Slapd> slapd;
	std::unique_ptr<CardToken> card;
	testca::Issued personA, personB, company, literal, decoy, manyCert;
	// In the order of the acceptance table.
	QList<testca::Issued> accepted;
	// Lives from init() to cleanup(), null in between. Answers to questions are set in it before
	// the question comes up.
	WarningCapture *warnings = nullptr;
	// The number of searches slapd had logged before the current test; routing() also uses it to
	// skip the older log lines.
	int searchesBefore = 0;
};

// Issues all certificates, writes the LDIF, then starts slapd and the card. New directory entries
// belong before slapd->start(), and their names must not disturb the counts that tooMany() relies
// on.
void AddRecipientsTest::initTestCase()
{
	// The picker does not search for an invalid code, so a bad constant is better caught here than
	// as a missing result in a later test.
	QVERIFY(IKValidator::isValid(codeA));
	QVERIFY(IKValidator::isValid(codeB));
	QVERIFY(IKValidator::isValid(nobody));
	const testcert::Entries enc {{"keyUsage", "critical,keyAgreement"}, {"certificatePolicies", testca::idCardPolicy}};
	personA = ca.issue(testcert::subjectOf(corvania::accented), enc);
	personB = ca.issue(testcert::subjectOf(corvania::recipient), enc, false);
	company = ca.issue({{"CN", "Torvik Corp"}, {"serialNumber", "12345678"}}, {{"keyUsage", "keyEncipherment"}}, false);
	// Holds each printable character that a filter value has to escape. The decoy has the same
	// letters and parentheses but other characters in place of the asterisk and the backslash, so
	// it shows up if the asterisk works as a wildcard and the backslash is lost.
	literal = ca.issue({{"CN", "a*(b)\\"}}, {{"keyUsage", "keyAgreement"}});
	decoy = ca.issue({{"CN", "a-(b)-x"}}, {{"keyUsage", "keyAgreement"}});
	manyCert = ca.issue({{"CN", "Many B"}}, {{"keyUsage", "keyAgreement"}});

	// Parents come before their children, as LDIF is added entry by entry.
	QByteArray ldif = Slapd::organization("o=Persons,c=XQ", "Persons") +
		Slapd::organization("o=Persons2,c=XQ", "Persons2") + Slapd::organization("o=Companies,c=XQ", "Companies");
	ldif += Slapd::person("uid=a,o=Persons,c=XQ", personA.cert.subjectInfo(QSslCertificate::CommonName).value(0),
		"PNOXQ-" + codeA.toLatin1(), {personA.der});
	ldif += Slapd::person("uid=b,o=Persons2,c=XQ", personB.cert.subjectInfo(QSslCertificate::CommonName).value(0),
		"PNOXQ-" + codeB.toLatin1(), {personB.der});
	ldif += Slapd::person("uid=c,o=Companies,c=XQ", QStringLiteral("Torvik Corp"), "12345678", {company.der});
	ldif += Slapd::person("uid=l,o=Companies,c=XQ", QStringLiteral("a*(b)\\"), "87654321", {literal.der});
	ldif += Slapd::person("uid=d,o=Companies,c=XQ", QStringLiteral("a-(b)-x"), "87654322", {decoy.der});
	// These 49 have no certificate. "Many B" below makes 50 and has the only certificate among
	// them.
	for(int i = 0; i < 49; ++i)
		ldif += Slapd::person("uid=m" + QByteArray::number(i) + ",o=Companies,c=XQ", QStringLiteral("Many A %1").arg(i), {}, {});
	ldif += Slapd::person("uid=mb,o=Companies,c=XQ", QStringLiteral("Many B"), {}, {manyCert.der});
	int n = 0;
	for(const Acceptance &a : acceptance)
	{
		testcert::Entries ext;
		if(!a.keyUsage.isEmpty())
			ext.append({"keyUsage", a.keyUsage});
		if(!a.eku.isEmpty())
			ext.append({"extendedKeyUsage", a.eku});
		if(!a.policy.isEmpty())
			ext.append({"certificatePolicies", a.policy});
		accepted.append(ca.issue({{"CN", QByteArray("Rule ") + a.name}}, ext));
		// The same certificate goes into both directories under the same digit: position 4 becomes
		// 20000004 among the companies and PNOXQ-90001010004 among the persons.
		const QByteArray id = QByteArray::number(n);
		ldif += Slapd::person("uid=ac" + id + ",o=Companies,c=XQ", QStringLiteral("Rule %1").arg(QLatin1String(a.name)),
			"2000000" + id, {accepted.last().der});
		ldif += Slapd::person("uid=ap" + id + ",o=Persons,c=XQ", QStringLiteral("Rule %1").arg(QLatin1String(a.name)),
			"PNOXQ-9000101000" + id, {accepted.last().der});
		++n;
	}
	slapd = std::make_unique<Slapd>(dir.filePath(QStringLiteral("slapd")), ca);
	QVERIFY(slapd->start(ldif));

	card = std::make_unique<CardToken>(dir.filePath(QStringLiteral("token")));
	QVERIFY(card->start());
	card->use(CardToken::EC);
	// QSigner learns of the card some time after use(), so this waits for it; fromCard() expects
	// the button to be enabled right away.
	QTRY_VERIFY(!QSigner::instance()->authToken().cert().isNull());
}

// Two person directories and one company directory on the same server, told apart by their bases.
// Without ldapCerts an empty list is passed on, and PickerFixture::members() then leaves
// "LDAP-CERTS" out altogether.
void AddRecipientsTest::installConfig(bool ldapCerts)
{
	const QByteArray members = PickerFixture::members({slapd->url(true, QStringLiteral("o=Persons,c=XQ")),
			slapd->url(false, QStringLiteral("o=Persons2,c=XQ"))}, slapd->url(true, QStringLiteral("o=Companies,c=XQ")),
		ldapCerts ? QList<QSslCertificate>{ca.cert} : QList<QSslCertificate>{},
		{ca.cert, QSslCertificate(card->hsm().caCertPem())});
	QVERIFY(ConfigFixture::installBuiltIn(dir.filePath(QStringLiteral("conf")), ConfigFixture::document(1, members)));
}

void AddRecipientsTest::init()
{
	// Installed anew each time because withoutLdapCerts() leaves another configuration behind.
	installConfig();
	QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/certhistory.xml"));
	Settings::ARCA2_DEFAULT.clear();
	Settings::ARCA2_USE_KEYSERVER.clear();
	warnings = new WarningCapture;
	searchesBefore = slapd->searches();
}

void AddRecipientsTest::cleanup()
{
	delete warnings;
	warnings = nullptr;
	// Pickers delete themselves on close, but only through a posted event. Running it here ends
	// them before the next test starts.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	// No wait cursor is left behind.
	QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void AddRecipientsTest::cleanupTestCase()
{
	card.reset();
	slapd.reset();
}

// The picker belongs to itself: the test closes it as its last step and cleanup() completes the
// deletion. No pointer to it may be kept beyond the test.
AddRecipients *AddRecipientsTest::picker()
{
	auto *p = new AddRecipients(nullptr);
	p->setAttribute(Qt::WA_DeleteOnClose);
	p->show();
	return p;
}

// Returns at once when no search was started, as for an invalid code. A timeout leaves only this
// helper: the test is marked as failed but its next lines still run.
void AddRecipientsTest::search(AddRecipients *p, const QString &term)
{
	PickerFixture::startSearch(p, term);
	// Every directory asked has answered when the wait cursors are gone.
	QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::overrideCursor() == nullptr, 15000);
}

// Keeps the order of the list and drops items of other types, so at(0) is the first address shown.
QList<AddressItem *> AddRecipientsTest::rows(ItemList *list)
{
	QList<AddressItem *> result;
	for(Item *item : list->items())
		if(auto *a = qobject_cast<AddressItem *>(item))
			result.append(a);
	return result;
}

// The driver is started before the click because the file dialog runs its own event loop inside
// click(); by the time click() returns the dialog has been dealt with. The result tells whether
// the driver's step was carried out.
bool AddRecipientsTest::pickFile(AddRecipients *p, const QString &file)
{
	DialogDriver driver;
	driver.then<QFileDialog>([&](QFileDialog *d) {
		chooseFile(d, file);
		// accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
		// file dialog's own version still runs.
		static_cast<QDialog *>(d)->accept();
	});
	driver.start();
	button(p, "fromFile")->click();
	return driver.done();
}

// The file is closed when f goes out of scope, so its content is complete before the picker opens
// it. Names may be used again, as old content is cut off; a failed open gives an empty path.
QString AddRecipientsTest::writeTemp(const QString &name, const QByteArray &data)
{
	const QString path = dir.filePath(name);
	QFile f(path);
	if(!f.open(QFile::WriteOnly | QFile::Truncate))
		return {};
	f.write(data);
	return path;
}

void AddRecipientsTest::escaping_data()
{
	QTest::addColumn<QString>("term");
	QTest::addColumn<QString>("value");
	QTest::newRow("plain") << "Torvik Corp" << "Torvik Corp";
	QTest::newRow("asterisk") << "a*b" << "a\\2ab";
	QTest::newRow("parentheses") << "(x)" << "\\28x\\29";
	// Shows the order of replacement: the backslash has to be escaped first. Done last, it would
	// also hit the backslashes just inserted and turn a*b into a\5c2ab.
	QTest::newRow("backslash first") << "\\2a" << "\\5c2a";
	// Built from a QChar because a plain C string would end at the NUL.
	QTest::newRow("NUL") << QString(QChar(0)) + "x" << "\\00x";
	QTest::newRow("all") << "a*(b)\\" << "a\\2a\\28b\\29\\5c";
	QTest::newRow("non-ASCII") << "Zäl" << "Zäl";
}

void AddRecipientsTest::escaping()
{
	QFETCH(QString, term);
	QFETCH(QString, value);
	QCOMPARE(AddRecipients::escapeFilterValue(term), value);
}

// The kind of search follows from the term: 8 digits are a company number, a valid personal code
// goes to both person directories, and the rest is a name searched among the companies. The 9 and
// 12 digit rows show that other lengths count as names.
void AddRecipientsTest::routing_data()
{
	QTest::addColumn<QString>("term");
	QTest::addColumn<QStringList>("bases");
	QTest::addColumn<QString>("filter");
	QTest::addColumn<QStringList>("found");
	const QString companies = QStringLiteral("o=Companies,c=XQ");
	// Must be in sorted order, as routing() sorts the bases it saw before comparing. The comma
	// sorts before the 2, so Persons comes ahead of Persons2.
	const QStringList persons {QStringLiteral("o=Persons,c=XQ"), QStringLiteral("o=Persons2,c=XQ")};
	QTest::newRow("8 digits") << "12345678" << QStringList{companies} << "(serialNumber=12345678)" << QStringList{"Torvik Corp"};
	QTest::newRow("9 digits") << "123456789" << QStringList{companies} << "(cn=*123456789*)" << QStringList();
	QTest::newRow("12 digits") << "123456789012" << QStringList{companies} << "(cn=*123456789012*)" << QStringList();
	// Both directories get the same filter although only one of them has the person.
	QTest::newRow("personal code A") << codeA << persons << "(serialNumber=PNOXQ-" + codeA + ")"
		<< QStringList{QString::fromStdString(corvania::accented.name())};
	QTest::newRow("personal code B") << codeB << persons << "(serialNumber=PNOXQ-" + codeB + ")"
		<< QStringList{QString::fromStdString(corvania::recipient.name())};
	// Blanks at the ends are dropped and inner runs shrink to one before the filter is made.
	QTest::newRow("name with blanks") << "  Torvik    Corp " << QStringList{companies} << "(cn=*Torvik Corp*)"
		<< QStringList{"Torvik Corp"};
}

void AddRecipientsTest::routing()
{
	QFETCH(QString, term);
	QFETCH(QStringList, bases);
	QFETCH(QString, filter);
	QFETCH(QStringList, found);
	AddRecipients *p = picker();
	search(p, term);
	// Waits for the log to catch up, as the lines read below may arrive after the picker has its
	// answer.
	QTRY_COMPARE_WITH_TIMEOUT(slapd->searches(), searchesBefore + bases.size(), 15000);
	// One line for each search. Those of earlier tests are skipped, and just as many are taken as
	// there are bases expected.
	const QList<QByteArray> lines = slapd->searchBases().split('\n').mid(searchesBefore, bases.size());
	QStringList seenBases;
	for(const QByteArray &line : lines)
	{
		// slapd logs the filter in its normalised (lower-case) form.
		QVERIFY2(line.toLower().contains("filter=\"" + filter.toLower().toUtf8() + "\""), line.constData());
		// Cuts the base out of a line that starts with base=" (6 characters) and goes on with "
		// scope. For o=Persons,c=XQ the closing quote is at 20, and 20 - 6 gives its 14
		// characters.
		seenBases.append(QString::fromUtf8(line.mid(6, line.indexOf("\" scope") - 6)));
	}
	// The two person directories may be asked in either order.
	seenBases.sort();
	QCOMPARE(seenBases, bases);
	auto names = [&] {
		QStringList result;
		// The label carries markup after the name; only the text before the span is compared.
		for(AddressItem *row : rows(left(p)))
			result.append(row->findChild<QLabel *>(QStringLiteral("name"))->text().section(QStringLiteral(" <span"), 0, 0));
		return result;
	};
	// A personal-code search ends with the second directory's answer.
	QTRY_COMPARE(names(), found);
	if(found.isEmpty())
		QTRY_COMPARE(warnings->titles(), QStringList{"Person or company does not own a valid certificate"});
	else
		QVERIFY(warnings->seen.isEmpty());
	p->close();
}

// Searches for a name made of filter characters and expects that one entry alone, without the
// decoy. This covers the way through a real server, where escaping() checks only the text.
void AddRecipientsTest::literalName()
{
	AddRecipients *p = picker();
	search(p, QStringLiteral("a*(b)\\"));
	QCOMPARE(rows(left(p)).size(), 1);
	QCOMPARE(rows(left(p)).at(0)->key().cert, literal.cert);

	// An invalid 11-digit code searches nothing.
	const int before = slapd->searches();
	search(p, QStringLiteral("38001086139"));
	QCOMPARE(warnings->titles(), QStringList{"Personal code is not valid!"});
	// Gives a search that should not happen the time to reach the log; without the wait the
	// comparison could pass too early.
	QTest::qWait(200);
	QCOMPARE(slapd->searches(), before);
	p->close();
}

// Two rows for each profile, as the directories differ: client authentication alone is listed for
// a person but not for a company.
void AddRecipientsTest::acceptanceRules_data()
{
	QTest::addColumn<int>("index");
	QTest::addColumn<bool>("person");
	QTest::addColumn<bool>("listed");
	int i = 0;
	for(const Acceptance &a : acceptance)
	{
		QTest::addRow("%s, company directory", a.name) << i << false << a.company;
		QTest::addRow("%s, personal code", a.name) << i << true << a.person;
		++i;
	}
}

void AddRecipientsTest::acceptanceRules()
{
	QFETCH(int, index);
	QFETCH(bool, person);
	QFETCH(bool, listed);
	AddRecipients *p = picker();
	// Rebuilds the number given out in initTestCase(): position 5 is 90001010005 as a person and
	// 20000005 as a company.
	search(p, person ? QStringLiteral("9000101000%1").arg(index) : QStringLiteral("2000000%1").arg(index));
	QCOMPARE(rows(left(p)).size(), listed ? 1 : 0);
	if(listed)
		QCOMPARE(rows(left(p)).at(0)->key().cert, accepted.at(index).cert);
	p->close();
}

// The edge lies between 49 and 50 results: "Many" matches the 49 "Many A" entries and "Many B",
// "Many A" just the 49.
void AddRecipientsTest::tooMany_data()
{
	QTest::addColumn<QString>("term");
	QTest::addColumn<bool>("tooMany");
	QTest::newRow("50") << "Many" << true;
	QTest::newRow("49") << "Many A" << false;
}

// With 50 results the warning comes on top of the list, which still shows the one certificate of
// "Many B". With 49 there is none to list, so the only warning is the one about a missing
// certificate.
void AddRecipientsTest::tooMany()
{
	QFETCH(QString, term);
	QFETCH(bool, tooMany);
	AddRecipients *p = picker();
	search(p, term);
	QStringList texts;
	for(const WarningCapture::Seen &s : warnings->seen)
		texts.append(s.text);
	if(tooMany)
	{
		QCOMPARE(texts, QStringList{"The name you were looking for gave too many results, please refine your search."});
		QCOMPARE(rows(left(p)).size(), 1); // the accepted results are listed
	}
	else
		QCOMPARE(warnings->titles(), QStringList{"Person or company does not own a valid certificate"});
	p->close();
}

// Two directories answer that they know nobody, yet the user is told once, after both.
void AddRecipientsTest::noCertificateOnce()
{
	AddRecipients *p = picker();
	search(p, nobody);
	QTRY_COMPARE_WITH_TIMEOUT(slapd->searches(), searchesBefore + 2, 15000);
	QTRY_COMPARE(warnings->seen.size(), 1);
	// Leaves time for a second message, so the comparison below would notice one for each
	// directory.
	QTest::qWait(200);
	QCOMPARE(warnings->titles(), QStringList{"Person or company does not own a valid certificate"});
	QVERIFY2(warnings->seen.at(0).text.startsWith(QStringLiteral("It is necessary to have a valid certificate for encryption.<br /><a href=")),
		qPrintable(warnings->seen.at(0).text));
	QVERIFY(warnings->seen.at(0).text.endsWith(QStringLiteral(">Read more about it</a>.")));
	QCOMPARE(warnings->seen.at(0).parent.data(), p);
	p->close();
}

void AddRecipientsTest::directoryError()
{
	slapd->stop();
	AddRecipients *p = picker();
	search(p, QStringLiteral("Torvik"));
	// Started again before the first comparison, because a failing one leaves the function and the
	// following tests need the server. No LDIF is given: they rely on the entries loaded at the
	// beginning.
	QVERIFY(slapd->start());
	QCOMPARE(warnings->titles(), QStringList{"Failed to init ldap"});
	QCOMPARE(warnings->seen.at(0).details, QStringLiteral("Check your internet connection!\nLDAP server is unavailable."));
	p->close();
}

void AddRecipientsTest::withoutLdapCerts()
{
	// Without "LDAP-CERTS" the directories trust no test CA: the TLS connection fails.
	installConfig(false);
	// A name goes to the company directory, so only one connection fails and there is one warning.
	// init() restores the certificates for the next test.
	AddRecipients *p = picker();
	search(p, QStringLiteral("Torvik"));
	QCOMPARE(warnings->titles(), QStringList{"Failed to init ldap"});
	p->close();
}

// Follows one certificate through choosing, choosing again, the history file and removal, and ends
// with adding all candidates at once. The steps build on each other: the right list must be empty
// again before the last one.
void AddRecipientsTest::chooseFromSearchAndFile()
{
	AddRecipients *p = picker();
	QVERIFY(!p->isUpdated());
	// Rows have a button called "add" too, so only direct children are searched, which finds the
	// one belonging to the list.
	auto *addAll = left(p)->widget()->findChild<QWidget *>(QStringLiteral("add"), Qt::FindDirectChildrenOnly);
	QVERIFY(addAll->isHidden());
	search(p, QStringLiteral("12345678"));
	QCOMPARE(rows(left(p)).size(), 1);
	QVERIFY(!addAll->isHidden());
	AddressItem *candidate = rows(left(p)).at(0);
	candidate->findChild<QToolButton *>(QStringLiteral("add"))->click();
	QVERIFY(warnings->seen.isEmpty()); // valid and trusted: no question
	QCOMPARE(rows(right(p)).size(), 1);
	// A chosen candidate stays in the left list but is disabled, so it cannot be added twice from
	// there.
	QVERIFY(!candidate->isEnabled());
	QVERIFY(p->isUpdated());
	QVERIFY(button(p, "confirm")->isEnabled());

	// The same certificate from a file: still one chosen row.
	QVERIFY(pickFile(p, writeTemp(QStringLiteral("company.pem"), company.cert.toPem())));
	QCOMPARE(rows(right(p)).size(), 1);
	QCOMPARE(p->keys().size(), 1);
	QCOMPARE(p->keys().at(0).cert, company.cert);

	// The history holds it as written.
	HistoryList history;
	// Read from disk with a list of its own while the picker is still open, which shows that the
	// entry is written on choosing and not on closing.
	history.load(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/certhistory.xml"));
	QCOMPARE(history.size(), 1);
	QCOMPARE(history.at(0), (HistoryCertData{QStringLiteral("Torvik Corp"), QStringLiteral("3"),
		QStringLiteral("TEST of XQ directories"), company.cert.expiryDate().toLocalTime().toString(QStringLiteral("dd.MM.yyyy"))}));

	// Removing it enables the candidate again and disables confirm.
	rows(right(p)).at(0)->findChild<QPushButton *>(QStringLiteral("remove"))->click();
	// The row may go only after the click has returned, hence the wait.
	QTRY_COMPARE(rows(right(p)).size(), 0);
	QVERIFY(candidate->isEnabled());
	QVERIFY(!p->isUpdated());
	QVERIFY(p->keys().isEmpty());

	// "Add all" chooses every candidate.
	search(p, QStringLiteral("a"));
	// The number is read from the list, not fixed, as many names contain an "a". Only a minimum is
	// asked for, and then as many chosen rows as there were candidates.
	const int candidates = int(rows(left(p)).size());
	QVERIFY(candidates >= 3);
	Q_EMIT left(p)->add();
	QCOMPARE(rows(right(p)).size(), candidates);
	p->close();
}

void AddRecipientsTest::fileFormats_data()
{
	QTest::addColumn<QByteArray>("content");
	QTest::addColumn<QString>("chosen");
	QTest::addColumn<QString>("warning");
	// Only the first certificate of the file is taken: the recipient's, not the company's behind
	// it.
	QTest::newRow("PEM with several") << personB.cert.toPem() + company.cert.toPem() << QString::fromStdString(corvania::recipient.name()) << QString();
	QTest::newRow("DER") << company.der << "Torvik Corp" << QString();
	QTest::newRow("not a certificate") << QByteArray("hello") << QString() << "Failed to read certificate";
	const testca::Issued signing = ca.issue({{"CN", "Signer"}}, {{"keyUsage", "digitalSignature,nonRepudiation"}});
	QTest::newRow("signing only") << signing.cert.toPem() << QString() << "This certificate cannot be used for encryption";
	// A file is treated more freely than a directory: searches leave out certificates for server
	// authentication, but this one can be chosen.
	const testca::Issued server = ca.server();
	QTest::newRow("server certificate") << server.cert.toPem() << "127.0.0.1" << QString();
}

void AddRecipientsTest::fileFormats()
{
	QFETCH(QByteArray, content);
	QFETCH(QString, chosen);
	QFETCH(QString, warning);
	AddRecipients *p = picker();
	QVERIFY(pickFile(p, writeTemp(QStringLiteral("file.crt"), content)));
	QCOMPARE(warnings->titles(), warning.isEmpty() ? QStringList() : QStringList{warning});
	QCOMPARE(rows(right(p)).size(), chosen.isEmpty() ? 0 : 1);
	// The label has more text after the name, so only its start is compared.
	if(!chosen.isEmpty())
		QVERIFY(rows(right(p)).at(0)->findChild<QLabel *>(QStringLiteral("name"))->text().startsWith(chosen));
	p->close();
}

// Both ways of handling an expired certificate: with the key server it is refused outright,
// without it the user decides. The %1 stays open here and expiry() fills in the date of the
// certificate it issues.
void AddRecipientsTest::expiry_data()
{
	QTest::addColumn<bool>("keyServer");
	QTest::addColumn<int>("answer");
	QTest::addColumn<QStringList>("asked");
	QTest::addColumn<bool>("chosen");
	const QString question = QStringLiteral("Are you sure that you want use certificate for encrypting, which expired on %1?<br />"
		"When decrypter has updated certificates then decrypting is impossible.");
	QTest::newRow("key server: refused") << true << 0 << QStringList{"Failed to add certificate"} << false;
	QTest::newRow("No") << false << 0 << QStringList{question} << false;
	QTest::newRow("Yes") << false << 0x4000 << QStringList{question} << true;
}

void AddRecipientsTest::expiry()
{
	QFETCH(bool, keyServer);
	QFETCH(int, answer);
	QFETCH(QStringList, asked);
	QFETCH(bool, chosen);
	// The validity is given in seconds from now: it began 48 hours ago and ended one hour ago, so
	// the certificate has expired whenever the test runs.
	const testca::Issued old = ca.issue({{"CN", QByteArray("OLD,ONE,") + corvania::holder.code}}, {{"keyUsage", "keyAgreement"}}, true,
		{-3600L * 48, -3600});
	Settings::ARCA2_DEFAULT.assign(keyServer);
	Settings::ARCA2_USE_KEYSERVER.assign(keyServer);
	// Set before the file is picked, because the question is asked and answered while it is being
	// added.
	warnings->answers = {answer};
	AddRecipients *p = picker();
	QVERIFY(pickFile(p, writeTemp(QStringLiteral("old.pem"), old.cert.toPem())));
	QTRY_COMPARE(warnings->seen.size(), 1);
	const WarningCapture::Seen s = warnings->seen.at(0);
	if(keyServer)
	{
		QCOMPARE(s.title, asked.at(0));
		QCOMPARE(s.text, QStringLiteral("An expired certificate cannot be used for encryption."));
	}
	else
	{
		// The date in the question is in UTC, unlike the one in the history, which is local.
		QCOMPARE(s.text, asked.at(0).arg(old.cert.expiryDate().toUTC().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))));
		QCOMPARE(s.buttons.size(), 2);
	}
	// Its expiry alone raises no trust question.
	QCOMPARE(warnings->seen.size(), 1);
	QCOMPARE(rows(right(p)).size(), chosen ? 1 : 0);
	p->close();
}

void AddRecipientsTest::trust_data()
{
	QTest::addColumn<int>("answer");
	QTest::newRow("No") << 0;
	QTest::newRow("Yes") << 0x4000;
}

// The certificate is in date and fit for encryption, so its unknown issuer is the only thing to
// ask about. Just the "Yes" answer adds the recipient.
void AddRecipientsTest::trust()
{
	QFETCH(int, answer);
	const testca::Issued stranger = otherCa.issue({{"CN", "Stranger"}}, {{"keyUsage", "keyAgreement"}});
	warnings->answers = {answer};
	AddRecipients *p = picker();
	QVERIFY(pickFile(p, writeTemp(QStringLiteral("stranger.pem"), stranger.cert.toPem())));
	QCOMPARE(warnings->seen.size(), 1);
	QCOMPARE(warnings->seen.at(0).text,
		QStringLiteral("Recipient’s certification chain contains certificates that are not trusted. Continue with encryption?"));
	QCOMPARE(rows(right(p)).size(), answer == 0x4000 ? 1 : 0);
	// The process-wide TLS trust is untouched.
	QVERIFY(!QSslConfiguration::defaultConfiguration().caCertificates().contains(ca.cert));
	p->close();
}

void AddRecipientsTest::fromCard()
{
	AddRecipients *p = picker();
	QPushButton *fromCard = button(p, "fromCard");
	QVERIFY(fromCard->isEnabled());
	fromCard->click();
	QCOMPARE(rows(right(p)).size(), 1);
	QCOMPARE(p->keys().at(0).cert, card->cert(CardToken::EC));
	// Sending the signal with empty data stands in for pulling the card; the button has to follow
	// while the picker is open. Sending the real token brings it back.
	Q_EMIT QSigner::instance()->authDataChanged(TokenData());
	QVERIFY(!fromCard->isEnabled());
	Q_EMIT QSigner::instance()->authDataChanged(card->token(CardToken::EC));
	QVERIFY(fromCard->isEnabled());
	p->close();
}

// The first picker fills the history with a person and a company, the second starts empty and has
// just the saved entries to go by. The two entries need different searches: one by personal code,
// one among the companies.
void AddRecipientsTest::history()
{
	AddRecipients *first = picker();
	search(first, codeA);
	rows(left(first)).at(0)->findChild<QToolButton *>(QStringLiteral("add"))->click();
	search(first, QStringLiteral("Torvik Corp"));
	// Takes the first row again, so it relies on the new search having replaced the person found
	// before.
	rows(left(first)).at(0)->findChild<QToolButton *>(QStringLiteral("add"))->click();
	first->close();

	// A new picker repeats the searches for the chosen history entries and chooses the
	// results of the entries' own types.
	AddRecipients *p = picker();
	button(p, "fromHistory")->click();
	CertificateHistory *history = nullptr;
	QTRY_VERIFY((history = p->findChild<CertificateHistory *>()) && history->isVisible());
	auto *view = history->findChild<QTreeWidget *>(QStringLiteral("view"));
	QCOMPARE(view->topLevelItemCount(), 2);
	view->selectAll();
	history->findChild<QPushButton *>(QStringLiteral("select"))->click();
	QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::overrideCursor() == nullptr, 15000);
	QTRY_COMPARE_WITH_TIMEOUT(rows(right(p)).size(), 2, 15000);
	// The searches may end in any order, so only the presence of both certificates is checked.
	QList<QSslCertificate> chosen;
	for(const CryptoDoc::Key &k : p->keys())
		chosen.append(k.cert);
	QVERIFY(chosen.contains(personA.cert));
	QVERIFY(chosen.contains(company.cert));
	QVERIFY(warnings->seen.isEmpty());
	p->close();
}

void AddRecipientsTest::unstorableName()
{
	// A name that XML cannot carry stays out of the file; it does not stop later saves.
	const testca::Issued odd = ca.issue({{"CN", "Nordvik\x01" "Freight"}}, {{"keyUsage", "keyAgreement"}});
	// Makes sure the control character survived issuing; without it the rest of the test would
	// prove nothing.
	QCOMPARE(odd.cert.subjectInfo(QSslCertificate::CommonName).value(0), QStringLiteral("Nordvik\x01" "Freight"));
	const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/certhistory.xml");
	// True only if xmllint could be run and found the file well-formed. A missing xmllint gives
	// false and so fails the test.
	const auto xmllint = [&path] {
		QProcess p;
		p.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
		return p.waitForFinished() && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
	};
	const auto namesOnDisk = [&path] {
		HistoryList h;
		h.load(path);
		QStringList names;
		for(const HistoryCertData &e : std::as_const(h))
			names.append(e.CN);
		return names;
	};
	AddRecipients *p = picker();
	// The odd name is chosen first, so the save for the second recipient happens with that entry
	// already in the list.
	QVERIFY(pickFile(p, writeTemp(QStringLiteral("odd.pem"), odd.cert.toPem())));
	QVERIFY(pickFile(p, writeTemp(QStringLiteral("company.pem"), company.cert.toPem())));
	QCOMPARE(rows(right(p)).size(), 2);
	QVERIFY(warnings->seen.isEmpty());
	QVERIFY(xmllint());
	QCOMPARE(namesOnDisk(), QStringList{"Torvik Corp"});

	// The history dialog shows both; removing the saved one empties the file.
	button(p, "fromHistory")->click();
	CertificateHistory *history = nullptr;
	QTRY_VERIFY((history = p->findChild<CertificateHistory *>()) && history->isVisible());
	auto *view = history->findChild<QTreeWidget *>(QStringLiteral("view"));
	QCOMPARE(view->topLevelItemCount(), 2);
	// Selects by name, not by position, so the order of the rows in the dialog does not matter.
	for(int i = 0; i < view->topLevelItemCount(); ++i)
		view->topLevelItem(i)->setSelected(view->topLevelItem(i)->text(0) == QLatin1String("Torvik Corp"));
	history->findChild<QPushButton *>(QStringLiteral("remove"))->click();
	QCOMPARE(view->topLevelItemCount(), 1);
	QVERIFY(warnings->seen.isEmpty());
	QVERIFY(xmllint());
	QCOMPARE(namesOnDisk(), QStringList());
	history->close();
	p->close();
}

void AddRecipientsTest::historyNotWritable()
{
	// A folder where the history file should be: every save fails until it is gone.
	const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/certhistory.xml");
	QVERIFY(QDir().mkpath(path));
	// Runs even if a check leaves the function early. init() removes only a file, so a folder left
	// here would break the history for the tests that follow.
	const auto removeFolder = qScopeGuard([&path] { QDir(path).removeRecursively(); });
	AddRecipients *p = picker();
	QVERIFY(pickFile(p, writeTemp(QStringLiteral("company.pem"), company.cert.toPem())));
	QCOMPARE(rows(right(p)).size(), 1);
	QTRY_COMPARE(warnings->titles(), QStringList{"Failed to save the used certificates"});
	QCOMPARE(warnings->seen.at(0).parent.data(), p);
	// A run of failures is told once.
	QVERIFY(pickFile(p, writeTemp(QStringLiteral("literal.pem"), literal.cert.toPem())));
	// A failed save does not keep the recipient from being chosen.
	QCOMPARE(rows(right(p)).size(), 2);
	QCOMPARE(warnings->seen.size(), 1);
	// Once the file can be written it holds every entry of this picker.
	QVERIFY(QDir(path).removeRecursively());
	QVERIFY(pickFile(p, writeTemp(QStringLiteral("manyb.pem"), manyCert.cert.toPem())));
	QCOMPARE(warnings->seen.size(), 1);
	HistoryList onDisk;
	onDisk.load(path);
	// Three entries: the two whose saves failed were kept in memory and are written along with the
	// third.
	QCOMPARE(onDisk.size(), 3);
	p->close();
}

void AddRecipientsTest::prefilled()
{
	// The list stands in for the recipients of a container. The new items have it as their parent,
	// so they go with it.
	ItemList container;
	container.init(ItemAddress, "Recipients");
	container.addWidget(new AddressItem(CryptoDoc::Key(personA.cert), AddressItem::ContainerRecipient, &container));
	container.addWidget(new AddressItem(CryptoDoc::Key(company.cert), AddressItem::ContainerRecipient, &container));
	// On the stack and not from picker(), as a widget that deletes itself on close must not be a
	// local variable.
	AddRecipients p(&container);
	QVERIFY(p.isUpdated());
	QCOMPARE(p.keys().size(), 2);
	QCOMPARE(p.keys().at(0).cert, personA.cert);
	QCOMPARE(p.keys().at(1).cert, company.cert);
	QVERIFY(warnings->seen.isEmpty());
	// Confirming without changes hands back the same keys.
	DialogDriver driver;
	driver.then<AddRecipients>([](AddRecipients *d) { d->findChild<QPushButton *>(QStringLiteral("confirm"))->click(); });
	// Started before exec(), which blocks until the driver has pressed "confirm".
	driver.start();
	QCOMPARE(p.exec(), int(QDialog::Accepted));
	QVERIFY(driver.done());
	QCOMPARE(p.keys().size(), 2);
}

QSCRIVO_TEST_MAIN(AddRecipientsTest)
#include "tst_addrecipients.moc"
