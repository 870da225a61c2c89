// The key details dialog and the recipient row over certificates and locks made at test
// time: rows per lock type, names, personal codes, "(Yourself)", expiry texts, buttons.

#include "AddressItem.h"
#include "ApplicationTestMain.h"
#include "CertificateDetails.h"
#include "ContextTranslator.h"
#include "Corvania.h"
#include "DialogDriver.h"
#include "KeyDialog.h"
#include "Label.h"
#include "SslCertificate.h"
#include "TestCa.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QTranslator>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QLabel>
#include <QtNetwork/QSslKey>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

using namespace torvik::qscrivo4;
using Rows = QList<QPair<QString, QString>>;

// Registers the key type with Qt's meta-type system, so that the data tables can hold a key in a
// column and QFETCH can read it back.
Q_DECLARE_METATYPE(CryptoDoc::Key)

namespace {

// Rebuilds the data element by element, because QByteArray holds char and the lock parameters take
// uint8_t. Empty input gives an empty vector.
std::vector<uint8_t> bytes(const QByteArray &data)
{
	return std::vector<uint8_t>(data.cbegin(), data.cend());
}

// The lock gets a type, a label and, by default, 32 equal bytes as its encrypted file key; any
// other parameter is set by the caller. Passing fmk as false leaves encrypted_fmk empty, which
// unsupportedLock() uses to turn a normal PUBLIC_KEY lock into one the row must refuse.
libarca::Lock lock(libarca::Lock::Type type, const std::string &label = {}, bool fmk = true)
{
	libarca::Lock l;
	l.type = type;
	l.label = label;
	if(fmk)
		l.encrypted_fmk = std::vector<uint8_t>(32, 0x5a);
	return l;
}

// Reads columns 0 and 1 of the top-level items in display order, so comparing the result checks
// the order and number of rows as well as their texts. The dialog must have a tree named "view",
// since the pointer is used unchecked.
Rows rowsOf(KeyDialog *dlg)
{
	auto *view = dlg->findChild<QTreeWidget *>(QStringLiteral("view"));
	Rows rows;
	for(int i = 0; i < view->topLevelItemCount(); ++i)
		rows.append({view->topLevelItem(i)->text(0), view->topLevelItem(i)->text(1)});
	return rows;
}

// Returns the label's source text with its markup, not what is drawn. The tests can therefore see
// both the escaping and the span around the code.
QString nameOf(AddressItem &row)
{
	return row.findChild<QLabel *>(QStringLiteral("name"))->text();
}

// Looks a child up as a plain QWidget, so one helper serves labels and buttons alike. A name that
// matches nothing gives null, and the callers use the result directly.
QWidget *part(AddressItem &row, const char *name)
{
	return row.findChild<QWidget *>(QLatin1String(name));
}

QString textOf(AddressItem &row, const char *name)
{
	return row.findChild<QLabel *>(QLatin1String(name))->text();
}

// Formats in local time, so the expected text follows the time zone of the machine running the
// test. The dialog shows the time of day too, while the recipient row shows just the date.
QString expiryText(const QDateTime &when)
{
	return when.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

}

// Qt Test calls initTestCase() first, then runs the other slots in turn, calling each one once per
// row of its _data() partner where there is one. The certificates are issued once and then shared,
// so a test should not change them.
class KeyRowsTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void keyDialogRows_data();
	void keyDialogRows();
	void keyDialogShowsCertificate();
	void names_data();
	void names();
	void yourself_data();
	void yourself();
	void serverExpiry_data();
	void serverExpiry();
	void certificateKinds_data();
	void certificateKinds();
	void buttons();
	void unsupportedLock();
	void labelTexts();
	void opensKeyDialog();

private:
	// The CN given here is the issuer name that keyDialogRows_data() expects in the "Issuer" row;
	// the two strings must stay equal.
	testca::Ca ca {{{"CN", "TEST of XQ-ID 2025"}, {"O", "Test"}}};
	// Empty until initTestCase() fills them, so they can't be used in the constructor or in a
	// member initialiser.
	testca::Issued person, organisation, expired;
};

void KeyRowsTest::initTestCase()
{
	// The key usage and policy make this an ID card certificate. Its accented name checks that
	// UTF-8 survives the way from certificate to widget.
	person = ca.issue({{"CN", corvania::accented.cn().c_str()}, {"GN", corvania::accented.given}, {"SN", corvania::accented.surname},
		{"serialNumber", corvania::accented.serialNumber().c_str()}}, {{"keyUsage", "critical,keyAgreement"},
		{"certificatePolicies", testca::idCardPolicy}});
	// The CN holds <, > and & so that names() can prove the row escapes them before putting them
	// into rich text. The last argument asks for an RSA key instead of an EC one, which is why the
	// usage is keyEncipherment.
	organisation = ca.issue({{"CN", "Torvik <Corp> & Co"}, {"serialNumber", "12345678"}},
		{{"keyUsage", "critical,keyEncipherment"}}, false);
	// The last pair is the validity as offsets in seconds from now: -3600 * 48 = -172800 starts it
	// two days ago and -3600 ends it an hour ago, so it has already expired when the tests run.
	expired = ca.issue({{"CN", QByteArray("OLD,ONE,") + corvania::holder.code}, {"GN", "ONE"}, {"SN", "OLD"}}, {{"keyUsage", "keyAgreement"}},
		true, {-3600L * 48, -3600});
}

// Each entry pairs a key with the exact rows expected, in order, and says whether the certificate
// button is offered. A row whose value is missing from the lock is left out, not shown empty.
void KeyRowsTest::keyDialogRows_data()
{
	QTest::addColumn<CryptoDoc::Key>("key");
	QTest::addColumn<Rows>("rows");
	QTest::addColumn<bool>("certificate");
	const QString issuer = QStringLiteral("TEST of XQ-ID 2025");

	// A key made straight from a certificate has no label, so the list starts with "Lock type" and
	// has no "Recipient" row.
	QTest::newRow("directory recipient") << CryptoDoc::Key(person.cert) << Rows{
		{"Lock type", "PUBLIC_KEY"}, {"Expiry date", expiryText(person.cert.expiryDate())}, {"Issuer", issuer}} << true;

	// The dialog shows the label as stored, with the data: prefix and its fields, whereas the
	// recipient row takes it apart. With no certificate in the lock there is no expiry or issuer
	// row and the button is hidden.
	libarca::Lock server = lock(libarca::Lock::SERVER, std::string("data:v=1&type=ID-CARD&cn=") + corvania::accented.given);
	server.setParam(libarca::Lock::KeyServerId, std::string("00000000-0000-0000-0000-000000000000"));
	server.setParam(libarca::Lock::TransactionId, std::string("KC0123456789abcdef"));
	QTest::newRow("key server") << CryptoDoc::Key(server) << Rows{
		{"Recipient", QStringLiteral("data:v=1&type=ID-CARD&cn=") + QString::fromUtf8(corvania::accented.given)}, {"Lock type", "SERVER"},
		{"Key server ID", "00000000-0000-0000-0000-000000000000"}, {"Transaction ID", "KC0123456789abcdef"}} << false;

	libarca::Lock v1 = lock(libarca::Lock::ARCA1, corvania::accented.cn());
	// The lock carries the certificate as DER; the expiry and issuer rows and the certificate
	// button all come from this parameter.
	v1.setParam(libarca::Lock::Cert, bytes(person.der));
	v1.setParam(libarca::Lock::ConcatDigest, std::string("http://www.w3.org/2001/04/xmlenc#sha384"));
	QTest::newRow("version 1") << CryptoDoc::Key(v1) << Rows{
		{"Recipient", QString::fromStdString(corvania::accented.cn())}, {"Lock type", "ARCA1"},
		{"ConcatKDF digest method", "http://www.w3.org/2001/04/xmlenc#sha384"},
		{"Expiry date", expiryText(person.cert.expiryDate())}, {"Issuer", issuer}} << true;

	// The same lock type without its certificate and digest parameters must lose the three rows
	// built from them, and the button too.
	libarca::Lock v1bare = lock(libarca::Lock::ARCA1, "x");
	QTest::newRow("version 1 without certificate") << CryptoDoc::Key(v1bare) << Rows{
		{"Recipient", "x"}, {"Lock type", "ARCA1"}} << false;

	QTest::newRow("password") << CryptoDoc::Key(lock(libarca::Lock::PASSWORD, "data:type=pw&label=Mine"))
		<< Rows{{"Recipient", "data:type=pw&label=Mine"}, {"Lock type", "PASSWORD"}} << false;
	QTest::newRow("symmetric key") << CryptoDoc::Key(lock(libarca::Lock::SYMMETRIC_KEY))
		<< Rows{{"Lock type", "SYMMETRIC_KEY"}} << false;
	// A type without a name of its own must still produce a row reading "UNKNOWN". The entry after
	// this one casts a bare number to the enum to check the same for a value that has no handling.
	QTest::newRow("type 0") << CryptoDoc::Key(lock(libarca::Lock::INVALID)) << Rows{{"Lock type", "UNKNOWN"}} << false;
	QTest::newRow("type 6") << CryptoDoc::Key(lock(libarca::Lock::Type(6))) << Rows{{"Lock type", "UNKNOWN"}} << false;
}

void KeyRowsTest::keyDialogRows()
{
	QFETCH(CryptoDoc::Key, key);
	QFETCH(Rows, rows);
	QFETCH(bool, certificate);
	QWidget parent;
	// Allocated on the heap because the dialog deletes itself on close; on the stack it would be
	// destroyed twice.
	auto *dlg = new KeyDialog(key, &parent);
	QCOMPARE(dlg->windowTitle(), QStringLiteral("Encrypt for"));
	QCOMPARE(rowsOf(dlg), rows);
	// Tests isHidden() and not isVisible(), because the dialog is not open yet and every child
	// would count as not visible.
	QCOMPARE(!dlg->findChild<QPushButton *>(QStringLiteral("showCert"))->isHidden(), certificate);
	QVERIFY(dlg->testAttribute(Qt::WA_DeleteOnClose));
	QCOMPARE(dlg->windowModality(), Qt::WindowModal);
	// QPointer turns null when the dialog is destroyed. The deletion happens later, from the event
	// loop, so the final check has to wait for it instead of testing at once.
	QPointer<KeyDialog> alive(dlg);
	dlg->open();
	dlg->findChild<QPushButton *>(QStringLiteral("close"))->click();
	QTRY_VERIFY(!alive);
}

void KeyRowsTest::keyDialogShowsCertificate()
{
	libarca::Lock v1 = lock(libarca::Lock::ARCA1, corvania::accented.given);
	v1.setParam(libarca::Lock::Cert, bytes(person.der));
	auto *dlg = new KeyDialog(CryptoDoc::Key(v1));
	dlg->open();
	QString shown;
	DialogDriver driver;
	// The callback reads the serial number cell and then closes the details window. It captures
	// shown by reference, so shown must outlive the driver's work.
	driver.then<CertificateDetails>([&](CertificateDetails *details) {
		shown = details->findChild<QTableWidget *>(QStringLiteral("tblDetails"))->item(1, 1)->text();
		details->close();
	});
	// The driver has to be running before the click, because the window it must find and close is
	// opened by that click.
	driver.start();
	dlg->findChild<QPushButton *>(QStringLiteral("showCert"))->click();
	QVERIFY(driver.done());
	QCOMPARE(shown, QString::fromLatin1(person.cert.serialNumber()));
	// The dialog has no parent to delete it here, so closing it is what frees it.
	dlg->close();
}

// The expected text is the name followed by a normal-weight span for the personal or registry
// code. The span is there even when no code is known, and is then empty.
void KeyRowsTest::names_data()
{
	QTest::addColumn<CryptoDoc::Key>("key");
	QTest::addColumn<QString>("name");
	QTest::newRow("person") << CryptoDoc::Key(person.cert)
		<< QString::fromStdString(corvania::accented.name() + " <span style=\"font-weight:normal;\">" + corvania::accented.code + "</span>");
	QTest::newRow("organisation") << CryptoDoc::Key(organisation.cert)
		<< "Torvik &lt;Corp&gt; &amp; Co <span style=\"font-weight:normal;\">12345678</span>";
	// The cn field is percent-decoded as UTF-8: %C3%84 becomes the single letter Ä, so
	// Z%C3%84LDOVAR must equal the accented surname.
	QTest::newRow("label cn") << CryptoDoc::Key(lock(libarca::Lock::PUBLIC_KEY, "data:v=1&type=ID-CARD&cn=Z%C3%84LDOVAR"))
		<< QString::fromUtf8(corvania::accented.surname) + QStringLiteral(" <span style=\"font-weight:normal;\"></span>");
	// Without a cn field the name comes from the label field, where %20 decodes to a space.
	QTest::newRow("label label") << CryptoDoc::Key(lock(libarca::Lock::PASSWORD, "data:type=pw&label=My%20key"))
		<< "My key <span style=\"font-weight:normal;\"></span>";
	// A label without the data: prefix is used whole as the name. It is escaped like a certificate
	// name, so its tags show as text.
	QTest::newRow("plain label") << CryptoDoc::Key(lock(libarca::Lock::PUBLIC_KEY, "<b>Plain</b>"))
		<< "&lt;b&gt;Plain&lt;/b&gt; <span style=\"font-weight:normal;\"></span>";
}

void KeyRowsTest::names()
{
	QFETCH(CryptoDoc::Key, key);
	QFETCH(QString, name);
	AddressItem row(key, AddressItem::ContainerRecipient);
	QCOMPARE(nameOf(row), name);
}

void KeyRowsTest::yourself_data()
{
	QTest::addColumn<bool>("ec");
	QTest::newRow("EC") << true;
	QTest::newRow("RSA") << false;
}

// Checks that the row marks the user's own lock by comparing the lock's recipient key with the key
// of the current card certificate. Runs for EC and RSA, as the two keys have different raw forms.
void KeyRowsTest::yourself()
{
	QFETCH(bool, ec);
	const testca::Issued card = ca.issue({{"CN", QByteArray("CARD,OWNER,") + corvania::holder.code},
		{"serialNumber", corvania::holder.serialNumber().c_str()}},
		{{"keyUsage", ec ? "keyAgreement" : "keyEncipherment"}}, ec);
	// A lock read from a container carries the recipient key as the key's raw form.
	libarca::Lock fromFile = lock(libarca::Lock::PUBLIC_KEY, "data:v=1&type=ID-CARD&cn=CARD");
	// Building a key from the certificate yields its raw recipient key. Copying that into a bare
	// lock gives one that matches the card without holding its certificate.
	fromFile.setParam(libarca::Lock::RecipientKey, CryptoDoc::Key(card.cert).lock.bytesParam(libarca::Lock::RecipientKey));
	QVERIFY(!fromFile.bytesParam(libarca::Lock::RecipientKey).empty());
	// Not the SubjectPublicKeyInfo: the raw key is shorter.
	QVERIFY(fromFile.bytesParam(libarca::Lock::RecipientKey).size() < size_t(card.cert.publicKey().toDer().size()));
	AddressItem row(CryptoDoc::Key(fromFile), AddressItem::ContainerRecipient);
	row.idChanged(card.cert);
	QVERIFY2(nameOf(row).endsWith(QStringLiteral("(Yourself)</span>")), qPrintable(nameOf(row)));
	// A different card, and then no card at all, must take the mark away again, so the name has to
	// be rebuilt on each change and not just added to.
	row.idChanged(person.cert);
	QVERIFY(!nameOf(row).contains(QStringLiteral("Yourself")));
	row.idChanged(SslCertificate());
	QVERIFY(!nameOf(row).contains(QStringLiteral("Yourself")));

	AddressItem certRow(CryptoDoc::Key(card.cert), AddressItem::ChosenRecipient);
	// This key comes from a certificate, so the span already holds the personal code and the mark
	// must follow it inside the same span.
	certRow.idChanged(card.cert);
	QVERIFY(nameOf(certRow).endsWith(QString::fromUtf8(corvania::holder.code) + QStringLiteral(" (Yourself)</span>")));

	// A lock without recipient key is never the user's.
	AddressItem bare(CryptoDoc::Key(lock(libarca::Lock::PUBLIC_KEY, "data:cn=CARD")), AddressItem::ContainerRecipient);
	bare.idChanged(card.cert);
	QVERIFY(!nameOf(bare).contains(QStringLiteral("Yourself")));
	// Nor a password lock.
	libarca::Lock pw = lock(libarca::Lock::PASSWORD, "data:type=pw&label=x");
	// Uses the very key that matched above, so the lock type alone decides that the mark stays
	// away.
	pw.setParam(libarca::Lock::RecipientKey, fromFile.bytesParam(libarca::Lock::RecipientKey));
	AddressItem pwRow(CryptoDoc::Key(pw), AddressItem::ContainerRecipient);
	pwRow.idChanged(card.cert);
	QVERIFY(!nameOf(pwRow).contains(QStringLiteral("Yourself")));
}

// An empty text means that the expiry label must be hidden. The label column is the style name the
// widget is expected to carry.
void KeyRowsTest::serverExpiry_data()
{
	QTest::addColumn<QString>("serverExp");
	QTest::addColumn<QString>("label");
	QTest::addColumn<QString>("text");
	// Taken once and used for both the input and the expected date, so the two agree even if
	// midnight passes during the run.
	const QDateTime future = QDateTime::currentDateTimeUtc().addDays(30);
	QTest::newRow("future") << QString::number(future.toSecsSinceEpoch()) << "good"
		<< "Decryption is possible until: " + future.toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
	QTest::newRow("past") << QString::number(QDateTime::currentDateTimeUtc().addDays(-1).toSecsSinceEpoch())
		<< "error" << "Decryption has expired";
	QTest::newRow("not a number") << "soon" << "" << "";
	// The whole value must be a number. If parsing stopped at the x, 1700000000 would be a moment
	// in November 2023 and the row would wrongly read "Decryption has expired".
	QTest::newRow("digits and more") << "1700000000x" << "" << "";
	QTest::newRow("empty") << "" << "" << "";
}

void KeyRowsTest::serverExpiry()
{
	QFETCH(QString, serverExp);
	QFETCH(QString, label);
	QFETCH(QString, text);
	const std::string l = std::string("data:v=1&type=ID-CARD&cn=") + corvania::accented.given + "&server_exp=" + serverExp.toStdString();
	AddressItem row(CryptoDoc::Key(lock(libarca::Lock::SERVER, l)), AddressItem::ContainerRecipient);
	auto *expire = row.findChild<Label *>(QStringLiteral("expire"));
	QCOMPARE(expire->isHidden(), text.isEmpty());
	if(!text.isEmpty())
	{
		QCOMPARE(expire->text(), text);
		QCOMPARE(expire->label(), label);
	}
	// The type field of the label is shown whatever the expiry value is, so a malformed server_exp
	// must not spoil the rest of the row.
	QCOMPARE(textOf(row, "idType"), QStringLiteral("ID-CARD"));
}

void KeyRowsTest::certificateKinds_data()
{
	QTest::addColumn<QByteArray>("policy");
	QTest::addColumn<QByteArray>("usage");
	QTest::addColumn<QByteArray>("eku");
	QTest::addColumn<QString>("idType");
	QTest::newRow("ID-card") << QByteArray(testca::idCardPolicy) << QByteArray("keyAgreement") << QByteArray() << "ID-card";
	QTest::newRow("Lumo-ID") << QByteArray(testca::lumoIdEKorvenPolicy) << QByteArray("keyAgreement") << QByteArray() << "lumo-ID";
	QTest::newRow("mobile-ID") << QByteArray(testca::mobileIdPolicy) << QByteArray("keyAgreement") << QByteArray() << "mobile-ID";
	// The policy alone does not settle the text for an e-seal. The same policy gives "e-Seal" with
	// nonRepudiation, "Authentication certificate" with clientAuth and "Certificate for
	// Encryption" with keyEncipherment.
	QTest::newRow("e-seal") << QByteArray(testca::esealPolicy) << QByteArray("nonRepudiation") << QByteArray() << "e-Seal";
	QTest::newRow("e-seal, client") << QByteArray(testca::esealPolicy) << QByteArray("keyAgreement")
		<< QByteArray("clientAuth") << "Authentication certificate";
	QTest::newRow("e-seal, encryption") << QByteArray(testca::esealPolicy) << QByteArray("keyEncipherment")
		<< QByteArray() << "Certificate for Encryption";
	QTest::newRow("other") << QByteArray() << QByteArray("keyAgreement") << QByteArray() << "";
}

void KeyRowsTest::certificateKinds()
{
	QFETCH(QByteArray, policy);
	QFETCH(QByteArray, usage);
	QFETCH(QByteArray, eku);
	QFETCH(QString, idType);
	// Policy and extended usage are added just when given, so an empty column means that the
	// extension is absent, not present with an empty value.
	testcert::Entries ext {{"keyUsage", usage}};
	if(!policy.isEmpty())
		ext.append({"certificatePolicies", policy});
	if(!eku.isEmpty())
		ext.append({"extendedKeyUsage", eku});
	const testca::Issued cert = ca.issue({{"CN", "X"}}, ext);
	AddressItem row(CryptoDoc::Key(cert.cert), AddressItem::Candidate);
	QCOMPARE(textOf(row, "idType"), idType);
	QCOMPARE(part(row, "idType")->isHidden(), idType.isEmpty());
	QCOMPARE(textOf(row, "expire"), "Expires on " + cert.cert.expiryDate().toLocalTime().toString(QStringLiteral("dd.MM.yyyy")));
	QCOMPARE(row.findChild<Label *>(QStringLiteral("expire"))->label(), QStringLiteral("default"));

	// Does not depend on the current data row; it checks the wording for a certificate whose
	// validity is over.
	AddressItem old(CryptoDoc::Key(expired.cert), AddressItem::Candidate);
	QCOMPARE(textOf(old, "expire"), "Expired on " + expired.cert.expiryDate().toLocalTime().toString(QStringLiteral("dd.MM.yyyy")));
}

void KeyRowsTest::buttons()
{
	AddressItem candidate(CryptoDoc::Key(person.cert), AddressItem::Candidate);
	QVERIFY(!part(candidate, "add")->isHidden());
	QVERIFY(part(candidate, "remove")->isHidden());
	QVERIFY(part(candidate, "decrypt")->isHidden());
	QVERIFY(part(candidate, "icon")->isHidden());
	auto *add = candidate.findChild<QToolButton *>(QStringLiteral("add"));
	QCOMPARE(add->text(), QStringLiteral("Add"));
	// Disabling a candidate row marks it as already added through the button text. It must be
	// enabled again before the click below, since a disabled button ignores clicks.
	candidate.setDisabled(true);
	QCOMPARE(add->text(), QStringLiteral("Added"));
	candidate.setDisabled(false);
	QCOMPARE(add->text(), QStringLiteral("Add"));
	QSignalSpy added(&candidate, &Item::add);
	add->click();
	QCOMPARE(added.size(), 1);
	// The signal carries the row itself, which is how a receiver can tell which item was meant.
	QCOMPARE(added.at(0).at(0).value<Item *>(), &candidate);

	AddressItem chosen(CryptoDoc::Key(person.cert), AddressItem::ChosenRecipient);
	QVERIFY(part(chosen, "add")->isHidden());
	QVERIFY(!part(chosen, "remove")->isHidden());
	QCOMPARE(part(chosen, "remove")->accessibleName(), QStringLiteral("Remove"));
	QSignalSpy removed(&chosen, &Item::remove);
	chosen.findChild<QPushButton *>(QStringLiteral("remove"))->click();
	QCOMPARE(removed.size(), 1);

	AddressItem recipient(CryptoDoc::Key(person.cert), AddressItem::ContainerRecipient);
	QVERIFY(!part(recipient, "icon")->isHidden());
	QVERIFY(part(recipient, "decrypt")->isHidden());
	// For a recipient in a container the remove button follows the container state: hidden while
	// encrypted, shown when plain.
	recipient.stateChange(CryptoEncrypted);
	QVERIFY(part(recipient, "remove")->isHidden());
	recipient.stateChange(CryptoPlain);
	QVERIFY(!part(recipient, "remove")->isHidden());

	const libarca::Lock pw = lock(libarca::Lock::PASSWORD, "data:type=pw&label=Mine");
	AddressItem password(CryptoDoc::Key(pw), AddressItem::ContainerRecipient);
	auto *decrypt = password.findChild<QToolButton *>(QStringLiteral("decrypt"));
	QVERIFY(!decrypt->isHidden());
	QCOMPARE(decrypt->text(), QStringLiteral("Decrypt"));
	QSignalSpy spy(&password, &AddressItem::decrypt);
	decrypt->click();
	QCOMPARE(spy.size(), 1);
	const auto *given = spy.at(0).at(0).value<const libarca::Lock *>();
	// The signal passes the address of the lock inside the row's key, not of a copy, so the
	// pointer is good just as long as the row lives.
	QVERIFY(given == &password.key().lock);
	QCOMPARE(given->label, pw.label);
	QCOMPARE(textOf(password, "idType"), QStringLiteral("pw"));

	// Tab order: the widget before, name, idType, expire, remove, add.
	QWidget window;
	auto *before = new QPushButton(&window);
	auto *row = new AddressItem(CryptoDoc::Key(person.cert), AddressItem::ChosenRecipient, &window);
	row->initTabOrder(before);
	// "add" ends the chain even though it is hidden on a chosen recipient.
	QCOMPARE(row->lastTabWidget(), part(*row, "add"));
	QWidget *w = before;
	QStringList order;
	for(int i = 0; i < 5; ++i)
	{
		w = w->nextInFocusChain();
		// Skips widgets that can't take focus, so the five steps visit real tab stops. The focus
		// chain is a ring, and the test against before ends the loop if it comes all the way
		// round.
		while(w->focusPolicy() == Qt::NoFocus && w != before)
			w = w->nextInFocusChain();
		order.append(w->objectName());
	}
	QCOMPARE(order, QStringList({"name", "idType", "expire", "remove", "add"}));
}

// Three ways to be unsupported: an invalid type, a symmetric key lock despite its encrypted file
// key, and a public key lock without one. The fixed message replaces the name from the label, and
// the expiry is hidden.
void KeyRowsTest::unsupportedLock()
{
	for(const libarca::Lock &l : {lock(libarca::Lock::INVALID, "data:cn=x"), lock(libarca::Lock::SYMMETRIC_KEY, "", true),
			lock(libarca::Lock::PUBLIC_KEY, "data:cn=x", false)})
	{
		AddressItem row(CryptoDoc::Key(l), AddressItem::ContainerRecipient);
		QCOMPARE(nameOf(row), QStringLiteral("Unsupported cryptographic algorithm or recipient type <span style=\"font-weight:normal;\"></span>"));
		QCOMPARE(textOf(row, "idType"), QStringLiteral("Unsupported"));
		QVERIFY(part(row, "expire")->isHidden());
	}
}

void KeyRowsTest::labelTexts()
{
	// The container's label type is shown as plain text, through the row's context.
	AddressItem html(CryptoDoc::Key(lock(libarca::Lock::PUBLIC_KEY, "data:type=%3Cb%3Ebold%3C%2Fb%3E&cn=x")),
		AddressItem::ContainerRecipient);
	// The type field decodes from %3Cb%3Ebold%3C%2Fb%3E to <b>bold</b>. Unlike the name, it is not
	// escaped, so the label must stay in plain text format or the tags would take effect.
	QCOMPARE(textOf(html, "idType"), QStringLiteral("<b>bold</b>"));
	QCOMPARE(html.findChild<QLabel *>(QStringLiteral("idType"))->textFormat(), Qt::PlainText);

	// Both rows exist before a translator is installed, so they must change their texts on the
	// language change event. That event arrives through the event loop, hence the waiting
	// comparisons.
	AddressItem pw(CryptoDoc::Key(lock(libarca::Lock::PASSWORD, "data:type=pw&label=Mine")), AddressItem::ContainerRecipient);
	AddressItem card(CryptoDoc::Key(lock(libarca::Lock::PUBLIC_KEY, "data:type=ID-CARD&cn=x")), AddressItem::ContainerRecipient);
	{
		// The English catalogue names the password type.
		QTranslator english;
		QVERIFY(english.load(QStringLiteral(":/translations/en.qm")));
		QCoreApplication::installTranslator(&english);
		QTRY_COMPARE(textOf(pw, "idType"), QStringLiteral("Password"));
		// Removed before the next translator goes in, so that the marks checked below come from
		// that one alone.
		QCoreApplication::removeTranslator(&english);
	}
	ContextTranslator translator({QStringLiteral("AddressItem")});
	QCoreApplication::installTranslator(&translator);
	// The mark includes the context name, so this fails if the text is looked up under a context
	// other than AddressItem.
	QTRY_COMPARE(textOf(pw, "idType"), ContextTranslator::mark("AddressItem", QStringLiteral("pw")));
	QCOMPARE(textOf(card, "idType"), ContextTranslator::mark("AddressItem", QStringLiteral("ID-CARD")));
	QCOMPARE(pw.findChild<QToolButton *>(QStringLiteral("decrypt"))->text(),
		ContextTranslator::mark("AddressItem", QStringLiteral("Decrypt")));
}

void KeyRowsTest::opensKeyDialog()
{
	QWidget window;
	window.resize(700, 400);
	auto *row = new AddressItem(CryptoDoc::Key(person.cert), AddressItem::ChosenRecipient, &window);
	window.show();
	// The window must be on screen before a mouse click is sent to the row inside it.
	QVERIFY(QTest::qWaitForWindowExposed(&window));
	QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, 20));
	KeyDialog *dlg = nullptr;
	// Finding the dialog among the row's children also proves that the row is its parent. The
	// assignment inside the condition keeps the pointer from the attempt that succeeded.
	QTRY_VERIFY((dlg = row->findChild<KeyDialog *>()) && dlg->isVisible());
	// The key comes from a certificate and has no label, so the first row is the lock type.
	QCOMPARE(rowsOf(dlg).value(0).second, QStringLiteral("PUBLIC_KEY"));
	dlg->close();
}

// The moc output is included after this because the class with Q_OBJECT is declared in a source
// file and not in a header.
QSCRIVO_TEST_MAIN(KeyRowsTest)
#include "tst_keyrows.moc"
