// The container page showing real signature containers made at test time: its lists and
// warnings, when it lets the user sign, the already-signed question, removing files and
// signatures, moving, saving, copying, extending and the print preview.
#include "../../core/base/ApplicationTestMain.h"
#include "Corvania.h"
#include "ScrivoLibrary.h"
#include "TestCa.h"
#include "WarningCapture.h"
#include "../../core/dialogs/DialogDriver.h"

#include "ContainerPage.h"
#include "CredentialStore.h"
#include "DocSignature.h"
#include "DocumentModel.h"
#include "FileItem.h"
#include "ItemList.h"
#include "MainAction.h"
#include "MemoryCredentialStore.h"
#include "Scrivo.h"
#include "Settings.h"
#include "SignatureItem.h"
#include "SslCertificate.h"
#include "TokenData.h"

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace torvik::qscrivo4;
using signedcontainers::File;

namespace {

const testpki::Pki &pki() { return testpki::Pki::instance(); }
// The test helpers take std::string paths, so the name is converted with the encoding the file
// system uses.
std::string path8(const QString &path) { return QFile::encodeName(path).toStdString(); }

// Carries a library certificate over to the client's type by way of its DER bytes, as
// cardChanged() needs it.
SslCertificate qcert(const scrivo::X509Cert &cert)
{
	const std::vector<unsigned char> der = cert.der();
	return SslCertificate(QSslCertificate(QByteArray(reinterpret_cast<const char *>(der.data()), qsizetype(der.size())), QSsl::Der));
}

const std::vector<File> TwoFiles{{"first.txt", "first file\n"}, {"second.txt", "second file\n"}};

// A signer whose CA no trusted list knows.
const testpki::Issued &stranger()
{
	// Made at first use and kept, so later calls return the same key and certificate. The root is
	// local to the lambda and is not handed out.
	static const testpki::Issued issued = [] {
		testpki::Issued root;
		root.key = testpki::makeKey(testpki::KeyType::Ec);
		testpki::CertTemplate ca;
		ca.subject = {{"CN", "Unlisted Root"}};
		ca.ca = true;
		// No issuer is passed, in contrast to the leaf below, which is signed with this root.
		root.cert = testpki::makeCert(ca, root.key);
		testpki::CertTemplate leaf;
		// A different person from corvania::holder, which the last part of alreadySigned() depends
		// on.
		const corvania::Person &holder = corvania::elderHolder;
		leaf.subject = {{"C", "XQ"}, {"GN", holder.given}, {"SN", holder.surname}, {"CN", holder.serialCn()},
			{"serialNumber", holder.serialNumber()}};
		leaf.keyUsage = "critical,nonRepudiation";
		testpki::Issued result;
		result.key = testpki::makeKey(testpki::KeyType::Ec);
		result.cert = testpki::makeCert(leaf, result.key, &root);
		return result;
	}();
	return issued;
}

} // namespace

// Each test gets a new window and page from init(), while the library and the directory serve the
// whole run. Tests usually create a document, hand it to transition() and then act through the
// page's buttons, reading the results from the rows, the collected warnings and the files on disk.
class SignaturePageTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void init();
	void cleanup();
	void signedContainer();
	void warningCounts();
	void emptyFile();
	void asicsContainer();
	void containerWarning_data();
	void containerWarning();
	void signingButton_data();
	void signingButton();
	void alreadySigned_data();
	void alreadySigned();
	void removeLastFile_data();
	void removeLastFile();
	void removeSignatureThenSave();
	void moveDraft();
	void moveSaved_data();
	void moveSaved();
	void moveOntoItself();
	void saveDraft();
	void saveCopy();
	void extendCancelled();
	void printPreview();
	void documentGone();

private:
	// The directory is not emptied between tests, so containers need names of their own in each
	// test and, where it matters, in each data row.
	QString file(const QString &name) const { return dir.filePath(name); }
	// Writes a container and returns its path. The signatures follow the order of the signers, and
	// an empty list makes an unsigned container.
	QString make(const QString &name, const std::vector<File> &files, const std::vector<const testpki::Issued *> &signers)
	{
		return QString::fromStdString(signedcontainers::make(path8(file(name)), files, signers));
	}
	// The caller owns the result, which is null if the container could not be opened.
	Scrivo *open(const QString &path);
	// Makes a new document holding the given files, which it also writes into the directory. The
	// container itself stays off the disk until it is saved. The caller owns the result.
	Scrivo *draft(const QString &name, const QStringList &files);
	QList<SignatureItem*> signatureRows() const;
	ItemList *rightPane() const { return page->findChild<ItemList*>(QStringLiteral("rightPane")); }
	QList<FileItem*> fileRows() const;
	QPushButton *button(const char *name) const { return page->findChild<QPushButton*>(QLatin1String(name)); }
	// The button sits inside the MainAction widget, which is what gets shown or hidden; the button
	// itself is enabled or disabled.
	QPushButton *mainButton() const { return page->findChild<MainAction*>()->findChild<QPushButton*>(QStringLiteral("mainAction")); }

	QTemporaryDir dir;
	std::unique_ptr<QWidget> window;
	// Owned by the window, so it is valid from init() until cleanup() destroys that window.
	ContainerPage *page = nullptr;
	std::unique_ptr<Scrivo> doc;
	// What the page's warning signal delivered, in order of arrival; init() empties it.
	QList<WarningText> warnings;
};

void SignaturePageTest::initTestCase()
{
	QVERIFY(dir.isValid());
	// Set before the library starts, so code running from then on finds this store as the
	// instance.
	CredentialStore::setInstance(std::make_unique<MemoryCredentialStore>());
	QVERIFY(scrivolibrary::start(file(QStringLiteral("conf"))));
}

void SignaturePageTest::cleanupTestCase()
{
	scrivolibrary::stop();
}

void SignaturePageTest::init()
{
	window = std::make_unique<QWidget>();
	auto *layout = new QVBoxLayout(window.get());
	page = new ContainerPage(window.get());
	layout->addWidget(page);
	// Connected before the window is shown and before a document arrives, so no warning of a
	// transition is missed.
	connect(page, &ContainerPage::warning, this, [this](const WarningText &w) { warnings.append(w); });
	window->resize(1024, 600);
	window->show();
	// Many checks ask isVisible(), which needs the window to be up.
	QVERIFY(QTest::qWaitForWindowExposed(window.get()));
	// Last step, so whatever the page reports while it is being built is not counted in a test.
	warnings.clear();
}

void SignaturePageTest::cleanup()
{
	// The document goes first, while the page is still there to react to its end; documentGone()
	// tests that reaction. Resetting the window then deletes the page with it.
	doc.reset();
	window.reset();
	// printPreview() sets this. Clearing it here also covers a test that stopped at a failed
	// check.
	Settings::SHOW_PRINT_SUMMARY.clear();
}

Scrivo *SignaturePageTest::open(const QString &path)
{
	auto *d = new Scrivo;
	if(!d->open(path, window.get()))
	{
		// A document that could not open its file is of no use to the callers, who test for null.
		delete d;
		return nullptr;
	}
	return d;
}

Scrivo *SignaturePageTest::draft(const QString &name, const QStringList &files)
{
	Scrivo *d = Scrivo::create(file(name), nullptr);
	for(const QString &f : files)
	{
		// The file has to exist before the model can take it. Its content is its own name plus a
		// few words, so it is not empty, which the model would refuse.
		ConfigFixture::writeFile(file(f), f.toUtf8() + " content\n");
		d->documentModel()->addFile(file(f), QStringLiteral("application/octet-stream"));
	}
	return d;
}

QList<SignatureItem*> SignaturePageTest::signatureRows() const
{
	QList<SignatureItem*> rows;
	// The pane's list holds the general Item type; the cast keeps the signature rows and passes
	// over others.
	for(Item *item : rightPane()->items())
		if(auto *row = qobject_cast<SignatureItem*>(item))
			rows.append(row);
	return rows;
}

QList<FileItem*> SignaturePageTest::fileRows() const
{
	QList<FileItem*> rows;
	for(Item *item : page->findChild<ItemList*>(QStringLiteral("leftPane"))->items())
		if(auto *row = qobject_cast<FileItem*>(item))
			rows.append(row);
	return rows;
}

void SignaturePageTest::signedContainer()
{
	const QString path = make(QStringLiteral("signed.asice"), TwoFiles, {&pki().qualified, &pki().seal});
	doc.reset(open(path));
	QVERIFY(doc);
	// The spy starts before the transition because the first action sent is part of what is
	// tested.
	QSignalSpy actions(page, &ContainerPage::action);
	page->transition(doc.get());
	// The page cleared first and told the window to drop the page's warnings.
	QCOMPARE(actions.first().first().toInt(), int(ClearSignatureWarnings));
	QCOMPARE(fileRows().size(), 2);
	QCOMPARE(fileRows().first()->fileName(), QStringLiteral("first.txt"));
	QCOMPARE(signatureRows().size(), 2);
	QVERIFY(!signatureRows().first()->isTimestamp());
	QCOMPARE(rightPane()->listHeader()->text(), QStringLiteral("Container signatures"));
	QVERIFY(!rightPane()->title());
	QCOMPARE(window->windowTitle(), QStringLiteral("signed.asice"));
	// Baseline signatures without revocation data have no verdict yet.
	QCOMPARE(warnings.size(), 1);
	QCOMPARE(warnings.first().type, UnknownSignatureWarning);
	// One bar stands for both signatures and carries their number.
	QCOMPARE(warnings.first().counter, 2);
	QVERIFY(button("extend")->isVisible());
	QVERIFY(!button("changeLocation")->isVisible());
	// Signed rows cannot be removed; the file list counts and saves.
	QVERIFY(!fileRows().first()->findChild<QWidget*>(QStringLiteral("remove"))->isVisible());
	QCOMPARE(page->findChild<QLabel*>(QStringLiteral("count"))->text(), QStringLiteral("2"));
	// A second transition rebuilds the same lists, once.
	page->transition(doc.get());
	// Still two rows, not four: the lists are cleared before they are filled again.
	QCOMPARE(signatureRows().size(), 2);
	QCOMPARE(fileRows().size(), 2);
}

void SignaturePageTest::warningCounts()
{
	// Three signers; the signature values of the first two are damaged: two invalid, one
	// without verdict.
	QString path = make(QStringLiteral("counted.asice"), TwoFiles, {&pki().qualified, &pki().qualifiedEc, &pki().seal});
	// Each pass damages one signature and writes a new container, which the next pass reads. After
	// two passes the path names counted1.asice, which holds both changes.
	for(int i = 0; i < 2; ++i)
	{
		const std::string entry = "META-INF/signatures" + std::to_string(i) + ".xml";
		std::string xml = testpki::readEntry(path8(path), entry);
		// Finds the first SignatureValue tag, then the bracket that closes it; one past that is
		// the first character of the value.
		const size_t value = xml.find('>', xml.find("SignatureValue")) + 1;
		// If either search fails, find() returns npos, and npos + 1 wraps to 0. The first
		// condition catches that, the second keeps the index used below inside the text.
		QVERIFY(value > 0 && value + 10 < xml.size());
		// Swaps one character for another valid Base64 one: A becomes B, anything else becomes A.
		// The value therefore changes while its length and the XML stay intact.
		xml[value + 5] = xml[value + 5] == 'A' ? 'B' : 'A';
		const QString next = file(QStringLiteral("counted%1.asice").arg(i));
		// The changed entry goes through a file beside the new container, from which the zip tool
		// puts it in place of the old entry.
		testpki::writeFile(path8(next) + ".entry", xml);
		QCOMPARE(testpki::run("python3 " QSCRIVO_SOURCE_DIR "/tests/scrivo/ziptool.py " + path8(path) + " " + path8(next)
			+ " put " + entry + " " + path8(next) + ".entry"), 0);
		path = next;
	}
	doc.reset(open(path));
	QVERIFY(doc);
	page->transition(doc.get());
	// Three rows with problems, but two bars, since rows of one kind share theirs.
	QCOMPARE(warnings.size(), 2);
	// Ascending by kind, one per kind, with the count of its rows.
	QCOMPARE(warnings.at(0).type, InvalidSignatureError);
	QCOMPARE(warnings.at(0).counter, 2);
	QCOMPARE(warnings.at(1).type, UnknownSignatureWarning);
	QCOMPARE(warnings.at(1).counter, 1);
	QVERIFY(!warnings.at(0).callback);
}

void SignaturePageTest::emptyFile()
{
	// The model refuses empty files; a container made elsewhere can hold them: one warning.
	const QString path = make(QStringLiteral("holds-empty.asice"), {{"a.txt", "a"}, {"e1.txt", ""}, {"e2.txt", ""}}, {});
	doc.reset(open(path));
	QVERIFY(doc);
	page->transition(doc.get());
	QCOMPARE(warnings.size(), 1);
	QCOMPARE(warnings.first().type, EmptyFileWarning);
	// It is the container that rules out signing here: a new one with an ordinary file does get
	// the button without a card, as the "no card" row of signingButton_data() shows.
	QVERIFY(!page->findChild<MainAction*>()->isVisible());
}

void SignaturePageTest::asicsContainer()
{
	const QString path = make(QStringLiteral("single.asics"), {{"only.txt", "only"}}, {&pki().qualified});
	doc.reset(open(path));
	QVERIFY(doc);
	// The card is announced first, so the absent signing button below comes from the container and
	// not from a lack of a certificate.
	page->cardChanged(qcert(pki().qualified.cert), false);
	page->transition(doc.get());
	QCOMPARE(doc->mediaType(), QStringLiteral("application/vnd.etsi.asic-s+zip"));
	// The signature may raise a bar of its own, so the test looks for this kind among them instead
	// of comparing the whole list.
	QList<int> kinds;
	for(const WarningText &w : warnings)
		kinds.append(w.type);
	QVERIFY(kinds.contains(AsicsXadesWarning));
	// Not a container that takes signatures: no signing, no remove buttons.
	QVERIFY(!page->findChild<MainAction*>()->isVisible());
	QVERIFY(!signatureRows().first()->findChild<QWidget*>(QStringLiteral("remove"))->isVisible());
}

void SignaturePageTest::containerWarning_data()
{
	// The operation is appended to the zip tool's command line, where its spaces separate the
	// arguments. The finding is a part of the message the library is expected to give.
	QTest::addColumn<QString>("ops");
	QTest::addColumn<QString>("finding");
	QTest::newRow("not first") << "move mimetype 1" << "is not the first entry";
	QTest::newRow("compressed") << "deflate mimetype" << "is compressed";
	QTest::newRow("extra field") << "extra mimetype local" << "has an extra field";
	QTest::newRow("missing") << "del mimetype" << "has no mimetype entry";
}

// What the library finds wrong with the container itself raises its own bar and shows in
// every signature's status.
void SignaturePageTest::containerWarning()
{
	QFETCH(QString, ops);
	QFETCH(QString, finding);
	// The tag becomes part of a file name in a command line, so its spaces are replaced: "not
	// first" gives not-first-changed.asice.
	const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
	const QString sound = make(tag + QStringLiteral(".asice"), TwoFiles, {&pki().qualified});
	const QString changed = file(tag + QStringLiteral("-changed.asice"));
	std::string log;
	// The tool's output is collected and shown as the failure message.
	QVERIFY2(testpki::run("python3 " QSCRIVO_SOURCE_DIR "/tests/scrivo/ziptool.py " + path8(sound) + " " + path8(changed) + " " + ops.toStdString(), &log) == 0, log.c_str());
	doc.reset(open(changed));
	QVERIFY(doc);
	page->transition(doc.get());
	QList<int> kinds;
	for(const WarningText &w : warnings)
		kinds.append(w.type);
	// Both the order and the number count: the signature's bar comes first, the container's
	// second.
	QCOMPARE(kinds, (QList<int>{UnknownSignatureWarning, ContainerWarning}));
	QCOMPARE(doc->containerWarnings().size(), 1);
	QVERIFY2(doc->containerWarnings().first().contains(finding), qPrintable(doc->containerWarnings().first()));
	QCOMPARE(signatureRows().size(), 1);
	// The same finding must also reach the signature, so that its details explain it.
	QVERIFY2(doc->signatures().first().lastError().contains(finding), qPrintable(doc->signatures().first().lastError()));
	// The sound container raises no such bar.
	warnings.clear();
	// The new document is opened before reset() destroys the one on show, and the page lets go of
	// that one by itself before the next transition.
	doc.reset(open(sound));
	QVERIFY(doc);
	page->transition(doc.get());
	QCOMPARE(warnings.size(), 1);
	QCOMPARE(warnings.first().type, UnknownSignatureWarning);
	QVERIFY(doc->containerWarnings().isEmpty());
}

void SignaturePageTest::signingButton_data()
{
	QTest::addColumn<QString>("cert");      // qualified, seal, expired, none
	QTest::addColumn<bool>("tokenBlocked");
	QTest::addColumn<bool>("dataBlocked");
	QTest::addColumn<bool>("otherTokenAfter"); // a token of another card follows the card data
	QTest::addColumn<bool>("shown");
	QTest::addColumn<bool>("enabled");
	QTest::addColumn<QString>("label");
	const QString card = QStringLiteral("Sign with\nID-Card"), seal = QStringLiteral("Sign with\nE-Seal");
	// The rows show that either source can block: the button is disabled if the token or the card
	// data says so. Blocked or expired cards keep the button visible.
	QTest::newRow("card") << "qualified" << false << false << false << true << true << card;
	QTest::newRow("e-seal") << "seal" << false << false << false << true << true << seal;
	QTest::newRow("token says blocked") << "qualified" << true << false << false << true << false << card;
	QTest::newRow("card data say blocked") << "qualified" << false << true << false << true << false << card;
	QTest::newRow("both") << "qualified" << true << true << false << true << false << card;
	QTest::newRow("another card clears the card data's value") << "qualified" << false << true << true << true << true << card;
	QTest::newRow("expired certificate") << "expired" << false << false << false << true << false << card;
	// Without a card the remote methods are left.
	QTest::newRow("no card") << "none" << false << false << false << true << true << QStringLiteral("Sign with\nMobile-ID");
}

void SignaturePageTest::signingButton()
{
	QFETCH(QString, cert);
	QFETCH(bool, tokenBlocked);
	QFETCH(bool, dataBlocked);
	QFETCH(bool, otherTokenAfter);
	QFETCH(bool, shown);
	QFETCH(bool, enabled);
	QFETCH(QString, label);
	// Stays a null certificate for "none", which the page takes as no card.
	SslCertificate c;
	if(cert == QLatin1String("qualified"))
		c = qcert(pki().qualified.cert);
	else if(cert == QLatin1String("seal"))
		c = testcert::make({{"CN", "Seal"}, {"serialNumber", "12345678"}, {"O", "Torvik"}},
			{{"certificatePolicies", "1.3.6.1.4.1.51361.7.1"}});
	else if(cert == QLatin1String("expired"))
	{
		testpki::CertTemplate t;
		t.subject = {{"GN", corvania::holder.given}, {"SN", corvania::holder.surname},
			{"serialNumber", corvania::holder.serialNumber()}};
		// The offsets are seconds from now: valid from 172800 seconds ago, two days, until 86400
		// seconds ago, one day. The certificate has thus been expired for a day.
		t.notBeforeOffset = -2 * 86400;
		t.notAfterOffset = -86400;
		c = qcert(testpki::makeCert(t, testpki::makeKey(testpki::KeyType::Ec), &pki().ca));
	}
	doc.reset(draft(QStringLiteral("sign.asice"), {QStringLiteral("a.txt")}));
	page->transition(doc.get());
	TokenData token;
	token.setCard(QStringLiteral("AB0012345"));
	token.setCert(c);
	token.setData(QStringLiteral("blocked"), tokenBlocked);
	// The token comes first and the card data second, each with its own idea of being blocked.
	// Keep this order: the data must belong to the token already on the page.
	page->cardChanged(token);
	page->cardChanged(c, dataBlocked);
	if(otherTokenAfter)
	{
		// Another card number and certificate, with no blocked value set. The earlier card's
		// blocked state must not carry over, so the button is enabled again.
		TokenData other;
		other.setCard(QStringLiteral("XY0099999"));
		other.setCert(qcert(pki().qualifiedEc.cert));
		page->cardChanged(other);
	}
	auto *action = page->findChild<MainAction*>();
	QCOMPARE(action->isVisible(), shown);
	if(shown)
	{
		QCOMPARE(mainButton()->isEnabled(), enabled);
		QCOMPARE(mainButton()->text(), label);
	}
}

void SignaturePageTest::alreadySigned_data()
{
	QTest::addColumn<int>("answer");
	QTest::addColumn<bool>("sent");
	// 0x400 is the answer that stands for "Continue signing"; 0 means the question was closed
	// without it.
	QTest::newRow("continue") << 0x400 << true;
	QTest::newRow("closed") << 0 << false;
}

void SignaturePageTest::alreadySigned()
{
	QFETCH(int, answer);
	QFETCH(bool, sent);
	// Signed by the holder of the card in the reader; the library can add a second signature.
	const QString path = make(QStringLiteral("mine.asice"), TwoFiles, {&pki().qualified});
	doc.reset(open(path));
	// The container was signed with the certificate called qualified, the card holds qualifiedEc.
	// The question appears all the same, so the page compares the signers and not their
	// certificates.
	page->cardChanged(qcert(pki().qualifiedEc.cert), false);
	page->transition(doc.get());
	QVERIFY(mainButton()->isEnabled());
	// Starts after the transition, whose ClearSignatureWarnings would otherwise be counted below.
	QSignalSpy actions(page, &ContainerPage::action);
	WarningCapture capture;
	capture.answers = {answer};
	mainButton()->click();
	// Checked without waiting: the question is answered before click() returns.
	QCOMPARE(capture.titles(), QStringList{QStringLiteral("The document has already been signed by you")});
	QCOMPARE(capture.seen.first().buttons.contains(QStringLiteral("Continue signing")), true);
	QCOMPARE(actions.size(), sent ? 1 : 0);
	if(sent)
	{
		QCOMPARE(actions.first().at(0).toInt(), int(SignWithCard));
		// The action carries the personal code of the card's holder along with the signing method.
		QCOMPARE(actions.first().at(1).toString(), QString::fromUtf8(corvania::holder.code));
	}
	// Another signer's card is not asked.
	capture.clear();
	actions.clear();
	page->cardChanged(qcert(stranger().cert), false);
	mainButton()->click();
	QVERIFY(capture.seen.isEmpty());
	// With no question in between, the click sends the signing action directly, whatever the first
	// part answered.
	QCOMPARE(actions.size(), 1);
}

void SignaturePageTest::removeLastFile_data()
{
	QTest::addColumn<int>("answer");
	QTest::addColumn<bool>("saved");   // the container was written before
	QTest::addColumn<bool>("renamed"); // a new container named onto another container with "Change"
	QTest::addColumn<bool>("removed"); // the file at the container's name is gone
	QTest::newRow("saved: remove") << 0x400 << true << false << true;
	QTest::newRow("saved: cancel") << 0 << true << false << false;
	// The other container was never this document's file: it stays.
	QTest::newRow("new, named onto another container: remove") << 0x400 << false << true << false;
}

void SignaturePageTest::removeLastFile()
{
	QFETCH(int, answer);
	QFETCH(bool, saved);
	QFETCH(bool, renamed);
	QFETCH(bool, removed);
	// The row's tag has spaces and punctuation unsuited to a file name, so its hash serves as a
	// distinct prefix.
	const QString tag = QString::number(qHash(QString::fromLatin1(QTest::currentDataTag())));
	doc.reset(draft(tag + QStringLiteral("-two.asice"), {QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
	if(saved)
		QVERIFY(doc->save());
	page->transition(doc.get());
	QString other;
	QByteArray otherContent;
	if(renamed)
	{
		// A real signed container takes the place of an unrelated file; its bytes are kept for
		// comparison at the end.
		other = make(tag + QStringLiteral("-other.asice"), TwoFiles, {&pki().qualified});
		otherContent = ConfigFixture::readFile(other);
		DialogDriver driver;
		driver.then<QFileDialog>([&other](QFileDialog *d) {
			chooseFile(d, other);
			// QFileDialog declares its own accept() protected, but the one in QDialog is public
			// and virtual, so the call through the base reaches it.
			static_cast<QDialog*>(d)->accept();
		}).then<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
		driver.start();
		button("changeLocation")->click();
		QVERIFY(driver.done());
		QCOMPARE(doc->fileName(), other);
	}
	// Read after the possible renaming, since it is the file under this name that may or may not
	// be deleted.
	const QString name = doc->fileName();
	QSignalSpy actions(page, &ContainerPage::action);
	WarningCapture capture;
	capture.answers = {answer};
	// Not the last one: removed without a question.
	fileRows().first()->findChild<QPushButton*>(QStringLiteral("remove"))->click();
	QVERIFY(capture.seen.isEmpty());
	QCOMPARE(doc->documentModel()->rowCount(), 1);
	QCOMPARE(fileRows().size(), 1);
	// The rows are fetched again because the first removal changed the list.
	fileRows().first()->findChild<QPushButton*>(QStringLiteral("remove"))->click();
	QCOMPARE(capture.titles(), QStringList{QStringLiteral("You are about to delete the last file in the container")});
	QCOMPARE(capture.seen.first().text, QStringLiteral("It is removed along with the container."));
	// "saved: remove" expects no file. "saved: cancel" expects one because it was saved and kept,
	// and the renamed case expects one because the other container must survive.
	QCOMPARE(QFileInfo::exists(name), !removed && (saved || renamed));
	if(renamed)
		QCOMPARE(ConfigFixture::readFile(other), otherContent);
	// Cancel sends nothing and leaves the last row; a confirmed removal sends one action, to close
	// the container.
	QCOMPARE(actions.size(), answer ? 1 : 0);
	if(answer)
	{
		QCOMPARE(actions.first().first().toInt(), int(CloseContainer));
		QVERIFY(window->windowFilePath().isEmpty());
		QCOMPARE(window->windowTitle(), QStringLiteral("Scrivo4 Client"));
	}
	else
		QCOMPARE(fileRows().size(), 1);
}

void SignaturePageTest::removeSignatureThenSave()
{
	const QString path = make(QStringLiteral("two-signers.asice"), TwoFiles, {&pki().qualified, &pki().seal});
	doc.reset(open(path));
	page->transition(doc.get());
	QCOMPARE(signatureRows().size(), 2);
	WarningCapture capture;
	capture.answers = {0x400};
	signatureRows().first()->findChild<QPushButton*>(QStringLiteral("remove"))->click();
	// The removal question does not block, so the signature disappears some time after the click;
	// the row follows separately.
	QTRY_COMPARE(doc->signatures().size(), 1);
	QTRY_COMPARE(signatureRows().size(), 1);
	// Removing a signature saves the container at once, so no change is left pending.
	QVERIFY(!doc->isModified());
	// Saved: a fresh open sees one signature, the seal's.
	std::unique_ptr<Scrivo> again(open(path));
	QCOMPARE(again->signatures().size(), 1);
	QCOMPARE(SslCertificate(again->signatures().first().cert()).toString(QStringLiteral("CN")), QStringLiteral("Seal Org e-seal"));
	// An empty string from checkSaved() counts as success. Comparing it, instead of testing for
	// emptiness, prints the reason on failure.
	QCOMPARE(QString::fromStdString(signedcontainers::checkSaved(path8(path), {pki().seal.cert})), QString());
	QCOMPARE(signatureRows().first()->signerCode(), QStringLiteral("12345678"));
}

// Moving a container that was not saved yet changes its name and the window title; no file appears
// under either name.
void SignaturePageTest::moveDraft()
{
	doc.reset(draft(QStringLiteral("new.asice"), {QStringLiteral("a.txt")}));
	page->transition(doc.get());
	DialogDriver driver;
	driver.then<QFileDialog>([this](QFileDialog *d) {
		chooseFile(d, file(QStringLiteral("renamed.asice")));
		static_cast<QDialog*>(d)->accept();
	});
	driver.start();
	button("changeLocation")->click();
	QVERIFY(driver.done());
	QCOMPARE(doc->fileName(), file(QStringLiteral("renamed.asice")));
	QCOMPARE(window->windowTitle(), QStringLiteral("renamed.asice"));
	QVERIFY(!QFileInfo::exists(file(QStringLiteral("renamed.asice"))));
	QVERIFY(!QFileInfo::exists(file(QStringLiteral("new.asice"))));
}

void SignaturePageTest::moveSaved_data()
{
	QTest::addColumn<bool>("modified");
	QTest::addColumn<bool>("targetExists");
	QTest::newRow("unmodified: moved on disk") << false << false;
	QTest::newRow("unmodified, replacing a file") << false << true;
	QTest::newRow("modified: saved there, old one removed") << true << false;
}

void SignaturePageTest::moveSaved()
{
	QFETCH(bool, modified);
	QFETCH(bool, targetExists);
	// Names of their own for each row.
	const QString tag = QString::number(qHash(QString::fromLatin1(QTest::currentDataTag())));
	doc.reset(draft(tag + QStringLiteral("-saved.asice"), {QStringLiteral("a.txt")}));
	QVERIFY(doc->save());
	if(modified)
	{
		// Added after the save, so the document has a pending change and holds two files while the
		// one on disk holds one.
		ConfigFixture::writeFile(file(QStringLiteral("b.txt")), "b");
		QVERIFY(doc->documentModel()->addFile(file(QStringLiteral("b.txt")), QStringLiteral("application/octet-stream")));
	}
	const QString target = file(tag + QStringLiteral("-moved.asice"));
	// Not a container, so opening the target at the end can succeed only if this content was
	// replaced.
	if(targetExists)
		ConfigFixture::writeFile(target, "old");
	page->transition(doc.get());
	WarningCapture capture;
	DialogDriver driver;
	driver.then<QFileDialog>([&](QFileDialog *d) {
		chooseFile(d, target);
		static_cast<QDialog*>(d)->accept();
	});
	// The file dialog asks about overwriting when the chosen file exists. The step is queued just
	// for that case, because done() expects the queued steps to have run.
	if(targetExists)
		driver.then<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
	driver.start();
	button("changeLocation")->click();
	QVERIFY(driver.done());
	QVERIFY(!QFileInfo::exists(file(tag + QStringLiteral("-saved.asice"))));
	QCOMPARE(doc->fileName(), target);
	QCOMPARE(window->windowTitle(), tag + QStringLiteral("-moved.asice"));
	std::unique_ptr<Scrivo> again(open(target));
	QVERIFY(again);
	// Two files in the modified case show that the pending change was written to the new place and
	// not merely the old file moved.
	QCOMPARE(again->documentModel()->rowCount(), modified ? 2 : 1);
}

// Choosing the container's own file as the target must fail for both buttons without touching the
// file. A move that removed the target first would destroy the only copy.
void SignaturePageTest::moveOntoItself()
{
	doc.reset(draft(QStringLiteral("self.asice"), {QStringLiteral("a.txt")}));
	QVERIFY(doc->save());
	ConfigFixture::writeFile(file(QStringLiteral("b.txt")), "b");
	QVERIFY(doc->documentModel()->addFile(file(QStringLiteral("b.txt")), QStringLiteral("application/octet-stream")));
	page->transition(doc.get());
	WarningCapture capture;
	for(const char *which : {"changeLocation", "saveAs"})
	{
		DialogDriver driver;
		driver.then<QFileDialog>([this](QFileDialog *d) {
			chooseFile(d, file(QStringLiteral("self.asice")));
			static_cast<QDialog*>(d)->accept();
		}).then<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
		driver.start();
		// Puts the buttons into the state of a saved, unsigned container, in which saveAs is
		// offered, before each of the two clicks.
		page->updatePanes(SigUnsigned);
		button(which)->click();
		QVERIFY(driver.done());
	}
	// One failure message from each button.
	QTRY_COMPARE(capture.seen.size(), 2);
	QCOMPARE(capture.titles(), QStringList(2, QStringLiteral("Failed to save file")));
	// Still there, still the saved content, the change still pending.
	QVERIFY(QFileInfo::exists(file(QStringLiteral("self.asice"))));
	QVERIFY(doc->isModified());
	std::unique_ptr<Scrivo> again(open(file(QStringLiteral("self.asice"))));
	// One file, not two: the pending b.txt was not written by either attempt.
	QCOMPARE(again->documentModel()->rowCount(), 1);
}

void SignaturePageTest::saveDraft()
{
	doc.reset(draft(QStringLiteral("draft.asice"), {QStringLiteral("a.txt")}));
	page->transition(doc.get());
	QVERIFY(button("save")->isVisible());
	button("save")->click();
	QVERIFY(QFileInfo::exists(file(QStringLiteral("draft.asice"))));
	// Saving moves a new document to the unsigned state, and with it the page replaces the save
	// button with saveAs.
	QCOMPARE(doc->state(), SigUnsigned);
	QVERIFY(!button("save")->isVisible());
	QVERIFY(button("saveAs")->isVisible());
	QCOMPARE(rightPane()->listHeader()->text(), QStringLiteral("Container is not signed"));
}

void SignaturePageTest::saveCopy()
{
	const QString path = make(QStringLiteral("original.asice"), TwoFiles, {&pki().qualified});
	doc.reset(open(path));
	page->transition(doc.get());
	DialogDriver driver;
	driver.then<QFileDialog>([this](QFileDialog *d) {
		chooseFile(d, file(QStringLiteral("copy.asice")));
		static_cast<QDialog*>(d)->accept();
	});
	driver.start();
	button("saveAs")->click();
	QVERIFY(driver.done());
	// Unlike changeLocation, saving a copy leaves the document and the window title with the
	// original file.
	QCOMPARE(doc->fileName(), path);
	QCOMPARE(window->windowTitle(), QStringLiteral("original.asice"));
	QCOMPARE(QString::fromStdString(signedcontainers::checkSaved(path8(file(QStringLiteral("copy.asice"))), {pki().qualified.cert})), QString());
}

void SignaturePageTest::extendCancelled()
{
	const QString path = make(QStringLiteral("extend.asice"), TwoFiles, {&pki().qualified});
	// The bytes are read before opening, so a change by opening, showing or the cancelled question
	// would all be noticed.
	const QByteArray before = ConfigFixture::readFile(path);
	doc.reset(open(path));
	page->transition(doc.get());
	// No answer is set, and the checks below expect that to act as a refusal.
	WarningCapture capture;
	button("extend")->click();
	QCOMPARE(capture.titles(), QStringList{QStringLiteral("Extend signatures")});
	QCOMPARE(capture.seen.first().text, QStringLiteral("All signatures in the container will be extended to LTA format."));
	QVERIFY(capture.seen.first().buttons.contains(QStringLiteral("Extend")));
	QCOMPARE(ConfigFixture::readFile(path), before);
	QCOMPARE(signatureRows().size(), 1);
}

void SignaturePageTest::printPreview()
{
	// Set before the transition, so the page sees the value when it shows the document.
	Settings::SHOW_PRINT_SUMMARY.assign(true);
	const QString path = make(QStringLiteral("print.asice"), TwoFiles, {&pki().qualified});
	doc.reset(open(path));
	page->transition(doc.get());
	QVERIFY(button("summary")->isVisible());
	button("summary")->click();
	QPrintPreviewDialog *preview = nullptr;
	// The assignment is part of the condition, so the search is repeated until the dialog exists
	// and is visible. The pointer is then ready for the checks below.
	QTRY_VERIFY((preview = page->findChild<QPrintPreviewDialog*>()) && preview->isVisible());
	QCOMPARE(preview->windowModality(), Qt::WindowModal);
	QCOMPARE(preview->minimumHeight(), 700);
	QCOMPARE(preview->printer()->pageLayout().pageSize().id(), QPageSize::A4);
	QCOMPARE(preview->printer()->pageLayout().orientation(), QPageLayout::Portrait);
	// The pages are laid out after the dialog appears, hence the repeated check.
	QTRY_VERIFY(preview->findChild<QPrintPreviewWidget*>()->pageCount() >= 1);
	// Becomes null when the dialog is deleted. Closing must delete it; otherwise it would stay
	// with the page, its parent, and pile up with further previews.
	QPointer<QPrintPreviewDialog> gone = preview;
	preview->close();
	QTRY_VERIFY(!gone);
}

void SignaturePageTest::documentGone()
{
	doc.reset(open(make(QStringLiteral("gone.asice"), TwoFiles, {&pki().qualified})));
	page->transition(doc.get());
	// Starts after the transition, so the single action counted below comes from the document's
	// end.
	QSignalSpy actions(page, &ContainerPage::action);
	doc.reset();
	QCOMPARE(actions.size(), 1);
	QCOMPARE(actions.first().first().toInt(), int(ClearSignatureWarnings));
	// The rows may be deleted a little later than the document, so the check waits for both lists
	// to be empty.
	QTRY_VERIFY(signatureRows().isEmpty() && fileRows().isEmpty());
	// Its handlers went with it.
	button("extend")->click();
}

QSCRIVO_TEST_MAIN(SignaturePageTest)
#include "tst_signaturepage.moc"
