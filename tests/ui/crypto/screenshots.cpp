// Shows the encryption dialogs and the encrypted-container page on a virtual X display
// (Xvfb) and saves a PNG of each into <build>/screenshots for a person to look at: the
// certificate viewer, the key dialog, the password dialog with an error, the picker with
// results from a real slapd, the history dialog, and the page before encryption,
// encrypted and decrypted.

#include "AddRecipients.h"
#include "AddressItem.h"
#include "Application.h"
#include "CardToken.h"
#include "CDocumentModel.h"
#include "CertificateDetails.h"
#include "CertificateHistory.h"
#include "ConfigFixture.h"
#include "ContainerPage.h"
#include "Corvania.h"
#include "CryptoDoc.h"
#include "PickerFixture.h"
#include "HistoryList.h"
#include "ItemList.h"
#include "KeyDialog.h"
#include "LineEdit.h"
#include "PasswordDialog.h"
#include "PinFiller.h"
#include "QSigner.h"
#include "Screenshots.h"
#include "Settings.h"
#include "Slapd.h"
#include "SslCertificate.h"

#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <memory>

using namespace Screenshots;

namespace {

// Builds one set of test data, then lets four functions in turn show a dialog or the page, wait
// for it to be painted and save its picture. main() starts the Fixture first, because the picker
// reads the configuration installed there and the page needs its card. Each function makes its own
// host window and deletes it before it returns, so no window is left over the next picture.
// Problems are added up in the shared failures counter, which main() turns into the exit status.
QWidget *window()
{
	auto *w = new QWidget;
	w->setObjectName(QStringLiteral("window"));
	w->setStyleSheet(QStringLiteral("#window { background-color: #F3F5F7; }"));
	w->resize(1100, 700);
	w->move(20, 20);
	return w;
}

// Closing only posts the deletion of a widget that deletes itself on close, so the posted
// deletions are run here by hand. Callers must not use the pointer afterwards.
void dismiss(QWidget *w)
{
	w->close();
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Members are destroyed in reverse order: the card and slapd go first and dir last, since both
// keep their files below it.
struct Fixture
{
	QTemporaryDir dir;
	testca::Ca ca {{{"CN", "TEST of XQ-ID 2025"}, {"O", "Test"}}};
	testca::Issued person, corp;
	std::unique_ptr<Slapd> slapd;
	std::unique_ptr<CardToken> card;

	// The order matters: slapd needs the finished LDIF, and the configuration needs the URLs of
	// slapd and the CA of the card. The first step that fails returns false and leaves the later
	// ones undone.
	bool start()
	{
		person = ca.issue({{"CN", corvania::accented.cn().c_str()}, {"GN", corvania::accented.given}, {"SN", corvania::accented.surname},
			{"OU", "authentication"}, {"OU", "encryption"}, {"serialNumber", corvania::accented.serialNumber().c_str()}},
			{{"keyUsage", "critical,keyAgreement"}, {"extendedKeyUsage", "clientAuth,emailProtection"},
			{"certificatePolicies", testca::idCardPolicy}, {"subjectKeyIdentifier", "hash"},
			{"authorityKeyIdentifier", "keyid"}});
		corp = ca.issue({{"CN", "Torvik Corp"}, {"O", "Torvik Corp"}, {"serialNumber", "12345678"}},
			{{"keyUsage", "keyEncipherment"}, {"certificatePolicies", testca::esealPolicy}}, false);
		QByteArray ldif = Slapd::organization("o=Companies,c=XQ", "Companies");
		ldif += Slapd::person("uid=c,o=Companies,c=XQ", QStringLiteral("Torvik Corp"), "12345678", {corp.der});
		// Gives uid=b1 to b3 with the numbers 12345671 to 12345673. Together with "Torvik Corp"
		// four entries match the search "Torvik", the number pickerAndHistory() waits for.
		for(int i = 1; i <= 3; ++i)
		{
			const testca::Issued branch = ca.issue({{"CN", QByteArray("Torvik Branch ") + QByteArray::number(i)}},
				{{"keyUsage", "keyAgreement"}});
			ldif += Slapd::person("uid=b" + QByteArray::number(i) + ",o=Companies,c=XQ",
				QStringLiteral("Torvik Branch %1").arg(i), "1234567" + QByteArray::number(i), {branch.der});
		}
		slapd = std::make_unique<Slapd>(dir.filePath(QStringLiteral("slapd")), ca);
		if(!slapd->start(ldif))
			return false;
		card = std::make_unique<CardToken>(dir.filePath(QStringLiteral("token")));
		if(!card->start())
			return false;
		// The test CA is listed twice: as "LDAP-CERTS" for the connection to the directory, and in
		// the bundle, next to the CA of the card, for judging recipients.
		const QByteArray members = PickerFixture::members({slapd->url(true, QStringLiteral("o=Persons,c=XQ"))},
			slapd->url(true, QStringLiteral("o=Companies,c=XQ")), {ca.cert},
			{ca.cert, QSslCertificate(card->hsm().caCertPem())});
		if(!ConfigFixture::installBuiltIn(dir.filePath(QStringLiteral("conf")), ConfigFixture::document(1, members)))
			return false;
		Settings::ARCA2_USE_KEYSERVER.assign(false);
		card->use(CardToken::EC);
		return true;
	}
};

void certificateViewer(const Fixture &f)
{
	QWidget *host = window();
	host->show();
	settle(host);
	auto *viewer = new CertificateDetails(f.person.cert, host);
	viewer->show();
	settle(viewer);
	// Rows count from 0, so this is the seventh one; the short wait lets the selection be painted
	// before the picture is taken.
	viewer->findChild<QTableWidget *>(QStringLiteral("tblDetails"))->selectRow(6);
	QTest::qWait(100);
	save(viewer, QStringLiteral("CertificateDetails"));
	// The viewer is a child of host. Deleted first, it leaves the host's child list, so deleting
	// host does not reach it again.
	delete viewer;
	delete host;
}

void keyAndPasswordDialogs(const Fixture &f)
{
	QWidget *host = window();
	host->show();
	settle(host);
	// A lock put together by hand, without a container: the certificate goes in as DER bytes and
	// the digest as its URI, which gives the key dialog values to show.
	libarca::Lock v1;
	v1.type = libarca::Lock::ARCA1;
	v1.label = corvania::accented.cn();
	const QByteArray der = f.person.der;
	v1.setParam(libarca::Lock::Cert, std::vector<uint8_t>(der.cbegin(), der.cend()));
	v1.setParam(libarca::Lock::ConcatDigest, std::string("http://www.w3.org/2001/04/xmlenc#sha384"));
	auto *key = new KeyDialog(CryptoDoc::Key(v1), host);
	key->open();
	settle(key);
	save(key, QStringLiteral("KeyDialog"));
	dismiss(key);

	auto *password = new PasswordDialog(PasswordDialog::Encrypt, host);
	// Both fields hold the same seven characters, so the error in the picture is not about a
	// mismatch.
	password->findChild<QLineEdit *>(QStringLiteral("labelLine"))->setText(QStringLiteral("Board minutes 2026"));
	password->findChild<LineEdit *>(QStringLiteral("passwordLine"))->setText(QStringLiteral("short1A"));
	password->findChild<LineEdit *>(QStringLiteral("password2Line"))->setText(QStringLiteral("short1A"));
	// Shown with show(), not exec(): the click on "ok" returns here with the dialog still open and
	// its error can be saved.
	password->show();
	settle(password);
	password->findChild<QPushButton *>(QStringLiteral("ok"))->click();
	QTest::qWait(100);
	save(password, QStringLiteral("PasswordDialog-error"));
	delete password;
	delete host;
}

void pickerAndHistory(const Fixture &f)
{
	QWidget *host = window();
	host->show();
	settle(host);
	auto *picker = new AddRecipients(nullptr, host);
	picker->show();
	settle(picker);
	auto *left = picker->findChild<ItemList *>(QStringLiteral("leftPane"));
	PickerFixture::startSearch(picker, QStringLiteral("Torvik"));
	// First the wait cursor has to go, then the four rows have to be there. The results of both
	// waits are ignored, so after a timeout the picture shows whatever has been listed.
	QTest::qWaitFor([] { return QGuiApplication::overrideCursor() == nullptr; }, 15000);
	QTest::qWaitFor([left] { return left->items().size() >= 4; }, 15000);
	// One chosen from the search, one from the card.
	for(Item *item : left->items())
		if(auto *row = qobject_cast<AddressItem *>(item); row && row->key().cert == f.corp.cert)
			row->findChild<QToolButton *>(QStringLiteral("add"))->click();
	picker->findChild<QPushButton *>(QStringLiteral("fromCard"))->click();
	QTest::qWait(150);
	save(picker, QStringLiteral("AddRecipients-results"));

	// Must come after the recipients were chosen: choosing them is what fills the history, and
	// topLevelItem(0) below needs at least one entry.
	picker->findChild<QPushButton *>(QStringLiteral("fromHistory"))->click();
	CertificateHistory *history = nullptr;
	// The lambda stores the dialog in history while it polls. If none turns up within five
	// seconds, history stays null and the run counts a failure.
	QTest::qWaitFor([&] { return (history = picker->findChild<CertificateHistory *>()) && history->isVisible(); }, 5000);
	if(history)
	{
		settle(history);
		history->findChild<QTreeWidget *>(QStringLiteral("view"))->topLevelItem(0)->setSelected(true);
		QTest::qWait(100);
		save(history, QStringLiteral("CertificateHistory"));
		dismiss(history);
	}
	else
		++failures;
	dismiss(picker);
	delete host;
}

void page(Fixture &f)
{
	auto *host = new QWidget;
	host->resize(1000, 620);
	host->move(20, 20);
	auto *layout = new QVBoxLayout(host);
	layout->setContentsMargins(0, 0, 0, 0);
	auto *page = new ContainerPage(host);
	layout->addWidget(page);
	host->show();
	settle(host);
	// The page is told of the card before it gets the document.
	page->cardChanged(f.card->token(CardToken::EC));

	const QString folder = f.dir.filePath(QStringLiteral("page"));
	QDir().mkpath(folder);
	CryptoDoc doc;
	doc.clear(folder + QStringLiteral("/Board minutes.arca2"), 2);
	for(const char *name : {"minutes.pdf", "budget.xlsx", "attendance.txt"})
	{
		QFile file(folder + QLatin1Char('/') + QLatin1String(name));
		if(file.open(QFile::WriteOnly))
			file.write(QByteArray(name).repeated(200));
		// Closed before addFile() so that the whole content is on disk. The sizes differ with the
		// name: "minutes.pdf" has 11 characters and gives 2200 bytes, "attendance.txt" has 14 and
		// gives 2800.
		file.close();
		doc.documentModel()->addFile(file.fileName());
	}
	doc.addKey(CryptoDoc::Key(f.corp.cert));
	// The card has to be among the recipients, as the decryption below is done with it.
	doc.addKey(CryptoDoc::Key(f.card->cert(CardToken::EC)));
	page->transition(&doc, f.card->cert(CardToken::EC));
	QTest::qWait(150);
	save(host, QStringLiteral("CryptoPage-before-encryption"));

	page->encrypt(&doc, false);
	QTest::qWait(150);
	save(host, QStringLiteral("CryptoPage-encrypted"));

	// Has to exist before decrypt(), which does not return until the PIN has been entered.
	PinFiller pins({QString::fromLatin1(CardToken::pin)});
	page->decrypt(&doc, nullptr, {});
	QTest::qWait(150);
	save(host, QStringLiteral("CryptoPage-decrypted"));
	// Deleted by hand while doc still lives, because the page was given a pointer to it.
	delete host;
}

}

int main(int argc, char *argv[])
{
	Application app(argc, argv);
	app.setAttribute(Qt::AA_Use96Dpi, true);
	// Comes before the fixture and the picker, so that the history and other files go to Qt's test
	// locations and not to the user's own.
	QStandardPaths::setTestModeEnabled(true);
	app.applyAppearance();
	Fixture f;
	if(!f.start())
	{
		std::fprintf(stderr, "fixture did not start\n");
		return 1;
	}
	certificateViewer(f);
	keyAndPasswordDialogs(f);
	pickerAndHistory(f);
	page(f);
	// Lets go of the card while the application and the fixture's directory still exist.
	f.card.reset();
	return failures == 0 ? 0 : 1;
}
