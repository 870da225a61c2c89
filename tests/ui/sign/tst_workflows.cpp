// The main window's document workflows on real files: what opening, dropping and adding
// files makes of them on each side, the questions before a document is replaced or the
// window closed, the reachability check and role question before a signing, and the
// conversions between the two kinds of container.
#include "../../core/base/ApplicationTestMain.h"
#include "../../core/dialogs/DialogDriver.h"
#include "Corvania.h"
#include "ScrivoLibrary.h"
#include "TestCa.h"
#include "TestServer.h"
#include "WarningCapture.h"
#include "WindowNotices.h"

#include "CDocumentModel.h"
#include "ContainerPage.h"
#include "CredentialStore.h"
#include "CryptoDoc.h"
#include "DocSignature.h"
#include "DocumentModel.h"
#include "FadeInNotification.h"
#include "FileItem.h"
#include "MainWindow.h"
#include "MainWindowForm.h"
#include "MemoryCredentialStore.h"
#include "Overlay.h"
#include "RoleAddressDialog.h"
#include "Scrivo.h"
#include "Settings.h"
#include "WaitDialog.h"
#include "WarningItem.h"
#include "WarningList.h"

#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSslConfiguration>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace torvik::qscrivo4;

namespace {

// The signed container of makeFiles is signed with the qualified credential of this shared set.
const testpki::Pki &pki() { return testpki::Pki::instance(); }
std::string path8(const QString &path) { return QFile::encodeName(path).toStdString(); }

// Keeps the model's order, so the expected strings in the data tables check the order of the files
// as well as their names.
QStringList rows(DocumentModel *model)
{
	QStringList result;
	for(int i = 0; i < model->rowCount(); ++i)
		result.append(model->data(i));
	return result;
}

// "name[rows]" of the window's signature document, "-" without one.
QString signature(MainWindow &w)
{
	// Searches the window's children, so it sees a document only while the window owns one. When
	// there are several it reports the first one found, which is why wrapWithoutFile also counts
	// them.
	auto *doc = w.findChild<Scrivo*>();
	return doc ? QFileInfo(doc->fileName()).fileName() + QLatin1Char('[') + rows(doc->documentModel()).join(QLatin1Char(',')) + QLatin1Char(']')
		: QStringLiteral("-");
}

// "name[rows]" of the crypto document, "*" after the name when it is encrypted.
QString crypto(MainWindow &w)
{
	// An encrypted container that was just opened lists no files, so box.arca2 reads as
	// "box.arca2*[]", while a new one with a.txt reads as "a.arca[a.txt]".
	auto *doc = w.findChild<CryptoDoc*>();
	return doc ? QFileInfo(doc->fileName()).fileName() + (doc->isEncrypted() ? QStringLiteral("*") : QString())
		+ QLatin1Char('[') + rows(doc->documentModel()).join(QLatin1Char(',')) + QLatin1Char(']') : QStringLiteral("-");
}

// Index of the page the start screen shows. Tests that fetch a column named page hide this helper
// with their local variable and have to call it as ::page.
int page(MainWindow &w) { return w.form()->startScreen->currentIndex(); }

} // namespace

// Drives a real MainWindow through its public calls and buttons, then compares the documents it
// owns, the page it shows and the files on disk. Qt Test runs init and cleanup around every data
// row, so each row has fresh files in its own folder, while the server, the certificate authority
// and the library's configuration last for the whole run. Tests that change a setting or the
// configuration therefore have to put it back.
class WorkflowsTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void init();
	void cleanup();
	void openFiles_data();
	void openFiles();
	void questionWhileBusy();
	void resetQuestions_data();
	void resetQuestions();
	void closeQuestion_data();
	void closeQuestion();
	void unreachable();
	void roleQuestionCancelled();
	void convertToCrypto_data();
	void convertToCrypto();
	void convertToSignature();
	void dropsFollowSignatures();
	void dragFromOwnList();
	void wrapWithoutFile();
	void containerWarningBar();

private:
	// The files of one case in a folder of their own.
	QString file(const QString &name) const { return caseDir->filePath(name); }
	void makeFiles();
	void prepare(MainWindow &w, const QString &start);

	// Root of the run's files: the certificates, the configuration folders, the prepared box.arca2
	// and the case folders.
	QTemporaryDir dir;
	// Lies inside dir and is declared after it, so it is also destroyed before it.
	std::unique_ptr<QTemporaryDir> caseDir;
	// Started in initTestCase and kept until the test object goes, because roleQuestionCancelled
	// needs it to answer the reachability probe.
	std::unique_ptr<TestServer> server;
	// Issues the server's certificate and is itself added to the process's trusted authorities.
	testca::Ca ca;
	QString certs;
};

// The order matters: the credential store, the trusted authority and the running server are in
// place before the library starts, and the library runs before a CryptoDoc is used.
void WorkflowsTest::initTestCase()
{
	QVERIFY(dir.isValid());
	// Replaces the process-wide store with one in memory, so the tests neither read nor change
	// credentials stored on the machine.
	CredentialStore::setInstance(std::make_unique<MemoryCredentialStore>());
	// The configuration's address is a local HTTPS server this process trusts.
	certs = dir.filePath(QStringLiteral("certs"));
	QVERIFY(QDir().mkpath(certs));
	const testca::Issued tls = ca.server();
	QVERIFY(ConfigFixture::writeFile(certs + QStringLiteral("/server.pem"), tls.pem()));
	QVERIFY(ConfigFixture::writeFile(certs + QStringLiteral("/server.key"), tls.privateKeyPem()));
	// Qt applies a changed default configuration to new connections only, so the authority is
	// added before the library or a window can connect. The existing defaults are copied first and
	// stay in force.
	QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
	ssl.addCaCertificate(ca.cert);
	QSslConfiguration::setDefaultConfiguration(ssl);
	server = std::make_unique<TestServer>();
	QVERIFY(server->setTls(certs + QStringLiteral("/server.pem"), certs + QStringLiteral("/server.key")));
	// An empty JSON object is enough: roleQuestionCancelled looks at the request that arrives, not
	// at the content of the answer.
	server->setResponse("/config.json", QByteArray("{}"));
	QVERIFY(server->start());
	QVERIFY(scrivolibrary::start(dir.filePath(QStringLiteral("conf"))));
	// One encrypted container (a password's key derivation takes its time), copied per case.
	QVERIFY(ConfigFixture::writeFile(dir.filePath(QStringLiteral("inner.txt")), "inner\n"));
	// This local document serves only to produce box.arca2 on disk. makeFiles copies that file
	// into each case folder, so the original stays unchanged.
	CryptoDoc box;
	box.clear(dir.filePath(QStringLiteral("box.arca2")), 2);
	QVERIFY(box.documentModel()->addFile(dir.filePath(QStringLiteral("inner.txt"))));
	QVERIFY(box.encrypt({}, QStringLiteral("box"), "a password of some length"));
}

void WorkflowsTest::cleanupTestCase()
{
	// Runs while dir still exists, so the library stops before its configuration folder is
	// removed.
	scrivolibrary::stop();
}

void WorkflowsTest::init()
{
	// Qt replaces the XXXXXX with a unique string. A new folder per row matters because names
	// depend on what is already there: a container saved by one row would change the name proposed
	// in the next and break the checks that nothing was written.
	caseDir = std::make_unique<QTemporaryDir>(dir.filePath(QStringLiteral("case-XXXXXX")));
	QVERIFY(caseDir->isValid());
	makeFiles();
}

void WorkflowsTest::cleanup()
{
	// unreachable and roleQuestionCancelled switch the role question on. Clearing it here rather
	// than at their end also covers a test that returned early on a failed check.
	Settings::ROLE_ADDRESS_INFO.clear();
	// Destroying the QTemporaryDir deletes the folder with whatever the case saved in it.
	caseDir.reset();
}

void WorkflowsTest::makeFiles()
{
	// Exactly one signature, which dropsFollowSignatures relies on: after removeSignature(0) the
	// container has none left.
	signedcontainers::make(path8(file(QStringLiteral("signed.asice"))), {{"first.txt", "first\n"}, {"second.txt", "second\n"}}, {&pki().qualified});
	QVERIFY(ConfigFixture::writeFile(file(QStringLiteral("a.txt")), "a\n"));
	QVERIFY(ConfigFixture::writeFile(file(QStringLiteral("b.txt")), "b\n"));
	// Has the header of a PDF but no signature, so the window should treat it like an ordinary
	// file and wrap it.
	QVERIFY(ConfigFixture::writeFile(file(QStringLiteral("doc.pdf")), "%PDF-1.4 nothing signed here\n"));
	// The document model refuses files without content. Two of them let openFiles check that each
	// refusal is reported, and wrapWithoutFile uses the first.
	QVERIFY(ConfigFixture::writeFile(file(QStringLiteral("empty1.txt")), {}));
	QVERIFY(ConfigFixture::writeFile(file(QStringLiteral("empty2.txt")), {}));
	QVERIFY(QFile::copy(dir.filePath(QStringLiteral("box.arca2")), file(QStringLiteral("box.arca2"))));
}

// A document the window shows before the case: none, a new signature container with a.txt,
// the signed container, a new crypto container with a.txt, or the encrypted one.
void WorkflowsTest::prepare(MainWindow &w, const QString &start)
{
	// Uses the same openFiles call as the tests themselves. The start "none" matches no branch and
	// leaves the window as it was created.
	if(start == QLatin1String("sigDraft"))
		w.openFiles({file(QStringLiteral("a.txt"))});
	else if(start == QLatin1String("sigSigned"))
		w.openFiles({file(QStringLiteral("signed.asice"))});
	else if(start == QLatin1String("cryptoPlain") || start == QLatin1String("cryptoEnc"))
	{
		// The page decides which side takes the files: a.txt opened here becomes a.arca, whereas
		// on the first page it becomes a.asice.
		w.selectPage(MainWindow::CryptoIntro);
		w.openFiles({file(start == QLatin1String("cryptoEnc") ? QStringLiteral("box.arca2") : QStringLiteral("a.txt"))});
	}
}

void WorkflowsTest::openFiles_data()
{
	QTest::addColumn<QString>("start");
	// An index of the start screen. The rows begin on 0 for signing, 2 for encryption and 4 for my
	// eID; a signature container is then shown on 1 and a crypto container on 3.
	QTest::addColumn<int>("onPage");       // -1: the page the start left
	QTest::addColumn<QStringList>("files");
	QTest::addColumn<bool>("addToShown");
	QTest::addColumn<bool>("forceCreate");
	// The values are button codes handed to WarningCapture. In these rows 0x400 answers Continue,
	// 0x800000 Remove and 0 Cancel. The length of the list is also the exact number of warnings
	// expected.
	QTest::addColumn<QList<int>>("answers"); // to the questions, in order
	QTest::addColumn<bool>("nameDialog");   // the new container's name is asked (accepted as proposed)
	QTest::addColumn<int>("page");
	QTest::addColumn<QString>("sig");
	QTest::addColumn<QString>("cry");
	using L = QStringList;
	using A = QList<int>;
	const QString signedRows = QStringLiteral("signed.asice[first.txt,second.txt]");
	QTest::newRow("sign: a signature container opens") << "none" << 0 << L{"signed.asice"} << false << false << A{} << false << 1 << signedRows << "-";
	// signed.asice already exists in the case folder, so the proposed name gets a number, and this
	// is the one row where the name dialog appears. The rows that make box.asice or a.asice meet
	// no such clash.
	QTest::newRow("sign: forced, it goes into a new one") << "none" << 0 << L{"signed.asice"} << false << true << A{} << true << 1 << "signed (1).asice[signed.asice]" << "-";
	QTest::newRow("sign: an encrypted container goes into a new one") << "none" << 0 << L{"box.arca2"} << false << false << A{} << false << 1 << "box.asice[box.arca2]" << "-";
	QTest::newRow("sign: another file") << "none" << 0 << L{"a.txt"} << false << false << A{} << false << 1 << "a.asice[a.txt]" << "-";
	QTest::newRow("sign: an unsigned PDF") << "none" << 0 << L{"doc.pdf"} << false << false << A{} << false << 1 << "doc.asice[doc.pdf]" << "-";
	QTest::newRow("sign: several files, named after the first") << "none" << 0 << L{"b.txt", "a.txt"} << true << false << A{} << false << 1 << "b.asice[b.txt,a.txt]" << "-";
	// Both files are refused and each raises its own warning, hence two answers. The container
	// begun for them is dropped and the window stays on page 0.
	QTest::newRow("sign: no file taken, nothing kept") << "none" << 0 << L{"empty1.txt", "empty2.txt"} << true << false << A{0, 0} << false << 0 << "-" << "-";
	QTest::newRow("crypto: an encrypted container opens") << "none" << 2 << L{"box.arca2"} << false << false << A{} << false << 3 << "-" << "box.arca2*[]";
	QTest::newRow("crypto: forced, it goes into a new one") << "none" << 2 << L{"box.arca2"} << false << true << A{} << false << 3 << "-" << "box.arca[box.arca2]";
	QTest::newRow("crypto: a signature container goes into a new one") << "none" << 2 << L{"signed.asice"} << false << false << A{} << false << 3 << "-" << "signed.arca[signed.asice]";
	QTest::newRow("crypto: several files") << "none" << 2 << L{"a.txt", "b.txt"} << true << false << A{} << false << 3 << "-" << "a.arca[a.txt,b.txt]";
	QTest::newRow("my eID: a signature container opens") << "none" << 4 << L{"signed.asice"} << false << false << A{} << false << 1 << signedRows << "-";
	QTest::newRow("my eID: an encrypted container opens") << "none" << 4 << L{"box.arca2"} << false << false << A{} << false << 3 << "-" << "box.arca2*[]";
	// From this page the kind of file picks the side: containers open on their own side and other
	// files go to signing.
	QTest::newRow("my eID: another file goes into a signature container") << "none" << 4 << L{"a.txt"} << false << false << A{} << false << 1 << "a.asice[a.txt]" << "-";
	QTest::newRow("my eID: forced encrypted container") << "none" << 4 << L{"box.arca2"} << false << true << A{} << false << 3 << "-" << "box.arca[box.arca2]";
	QTest::newRow("sign, new container: files added") << "sigDraft" << -1 << L{"b.txt"} << true << false << A{} << false << 1 << "a.asice[a.txt,b.txt]" << "-";
	// The shown container first; the name from the first file added, never "signed (1).asice".
	QTest::newRow("sign, signed container: Continue") << "sigSigned" << -1 << L{"a.txt"} << true << false << A{0x400} << false << 1 << "a.asice[signed.asice,a.txt]" << "-";
	QTest::newRow("sign, signed container: Cancel") << "sigSigned" << -1 << L{"a.txt"} << true << false << A{0} << false << 1 << signedRows << "-";
	QTest::newRow("crypto, new container: files added") << "cryptoPlain" << -1 << L{"b.txt"} << true << false << A{} << false << 3 << "-" << "a.arca[a.txt,b.txt]";
	// The encrypted container goes in whole as the first file, yet the new name comes from a.txt,
	// the first file added: a.arca, not box.arca.
	QTest::newRow("crypto, encrypted container: Continue") << "cryptoEnc" << -1 << L{"a.txt"} << true << false << A{0x400} << false << 3 << "-" << "a.arca[box.arca2,a.txt]";
	QTest::newRow("crypto, encrypted container: Cancel") << "cryptoEnc" << -1 << L{"a.txt"} << true << false << A{0} << false << 3 << "-" << "box.arca2*[]";
	// Unencrypted files are not dropped without asking.
	QTest::newRow("replacing unencrypted files: Cancel keeps them") << "cryptoPlain" << 4 << L{"box.arca2"} << false << false << A{0} << false << 4 << "-" << "a.arca[a.txt]";
	// Differs from the row before only in the answer: there the draft and page 4 stay, here the
	// draft goes and box.arca2 opens on page 3.
	QTest::newRow("replacing unencrypted files: Remove") << "cryptoPlain" << 4 << L{"box.arca2"} << false << false << A{0x800000} << false << 3 << "-" << "box.arca2*[]";
}

void WorkflowsTest::openFiles()
{
	QFETCH(QString, start);
	QFETCH(int, onPage);
	QFETCH(QStringList, files);
	QFETCH(bool, addToShown);
	QFETCH(bool, forceCreate);
	QFETCH(QList<int>, answers);
	QFETCH(bool, nameDialog);
	QFETCH(int, page);
	QFETCH(QString, sig);
	QFETCH(QString, cry);
	MainWindow w;
	// The window deletes itself when closed, which closeQuestion relies on. This one is on the
	// stack, so close() at the end must not delete it.
	w.setAttribute(Qt::WA_DeleteOnClose, false);
	w.show();
	prepare(w, start);
	if(onPage >= 0)
		w.selectPage(MainWindow::Pages(onPage));
	QStringList paths;
	for(const QString &f : files)
		paths.append(file(f));
	// Created after prepare, so only warnings raised by the call under test are counted.
	WarningCapture warnings;
	warnings.answers = answers;
	DialogDriver driver;
	// QFileDialog declares accept() protected while QDialog has it public. The cast makes the call
	// compile, and as accept() is virtual the file dialog's own version still runs.
	if(nameDialog)
		driver.then<QFileDialog>([](QFileDialog *d) { static_cast<QDialog*>(d)->accept(); });
	// Has to start before openFiles, since the name dialog opens inside that call and blocks until
	// it is accepted.
	driver.start();
	w.openFiles(paths, addToShown, forceCreate);
	// The driver must have finished only in the row that queued a dialog for it.
	QVERIFY(driver.done() || !nameDialog);
	// Waits because a warning may appear after openFiles has returned. Comparing the exact count
	// also fails a row in which a question is missing.
	QTRY_COMPARE(int(warnings.seen.size()), int(answers.size()));
	QCOMPARE(::page(w), page);
	QCOMPARE(signature(w), sig);
	QCOMPARE(crypto(w), cry);
	QVERIFY(!w.isBusy());
	// Nothing is written until the user saves.
	for(const QString &made : {QStringLiteral("a.asice"), QStringLiteral("b.asice"), QStringLiteral("box.asice"), QStringLiteral("a.arca")})
		QVERIFY2(!QFileInfo::exists(file(made)), qPrintable(made));
	// The title names the kind of container that cannot take files, so it is chosen by the side
	// the case started on.
	if(answers.contains(0x400))
		QCOMPARE(warnings.seen.first().title, start.startsWith(QLatin1String("crypto"))
			? QStringLiteral("Files can not be added to the cryptocontainer") : QStringLiteral("Files can not be added to the signed container"));
	// Quiet close: the new documents are not kept.
	warnings.answers = {0x800000};
	w.close();
}

void WorkflowsTest::questionWhileBusy()
{
	MainWindow w;
	w.setAttribute(Qt::WA_DeleteOnClose, false);
	w.show();
	prepare(w, QStringLiteral("sigSigned"));
	WarningCapture warnings;
	bool busy = false;
	// Samples the state while the question is on screen. busy starts as false, so the test also
	// fails if the question is never shown.
	warnings.onShow = [&](WarningDialog *) { busy = w.isBusy(); };
	w.openFiles({file(QStringLiteral("a.txt"))}, true);
	QCOMPARE(warnings.seen.size(), 1);
	QVERIFY(busy);
	QVERIFY(!w.isBusy());
	QCOMPARE(warnings.seen.first().text,
		QStringLiteral("The system will create a new container which shall contain the signed document and the files you wish to add."));
}

void WorkflowsTest::resetQuestions_data()
{
	QTest::addColumn<bool>("saved");    // the document was saved before it was changed
	QTest::addColumn<int>("answer");    // -1: the Escape key
	QTest::addColumn<int>("page");
	// Tells what reached the disk apart from what the window holds. Example: a.asice is saved with
	// a.txt, then b.txt is added in memory only. Save gives 2 rows on disk; Do not save and Escape
	// leave the 1 row of the first save.
	QTest::addColumn<int>("fileRows");  // rows of the file on disk, -1 none written
	QTest::addColumn<bool>("kept");
	QTest::newRow("new: Keep") << false << 0x800 << 0 << 1 << false;
	QTest::newRow("new: Remove") << false << 0x800000 << 0 << -1 << false;
	QTest::newRow("new: Cancel") << false << 0 << 1 << -1 << true;
	QTest::newRow("new: Escape") << false << -1 << 1 << -1 << true;
	QTest::newRow("changed: Save") << true << 0x800 << 0 << 2 << false;
	QTest::newRow("changed: Do not save") << true << 0x800000 << 0 << 1 << false;
	QTest::newRow("changed: Escape") << true << -1 << 1 << 1 << true;
}

void WorkflowsTest::resetQuestions()
{
	QFETCH(bool, saved);
	QFETCH(int, answer);
	QFETCH(int, page);
	QFETCH(int, fileRows);
	QFETCH(bool, kept);
	MainWindow w;
	w.setAttribute(Qt::WA_DeleteOnClose, false);
	w.show();
	w.openFiles({file(QStringLiteral("a.txt"))});
	auto *doc = w.findChild<Scrivo*>();
	QVERIFY(doc);
	if(saved)
	{
		// Saving first and then adding b.txt straight to the model leaves a modified document
		// whose file on disk still has one row.
		QVERIFY(doc->save());
		QVERIFY(doc->documentModel()->addFile(file(QStringLiteral("b.txt")), QStringLiteral("application/octet-stream")));
	}
	WarningCapture warnings;
	if(answer < 0)
	{
		// Here the dialog must close through its own key handling, not through a prepared answer.
		// The zero timer sends Escape once the event loop runs again, and with the dialog as its
		// context it is dropped if the dialog goes first.
		warnings.keepOpen = true;
		warnings.onShow = [](WarningDialog *d) {
			QTimer::singleShot(0, d, [d] { QTest::keyClick(d, Qt::Key_Escape); });
		};
	}
	else
		warnings.answers = {answer};
	// The page's own cancel button is the way in, so its connection to the question is tested too.
	w.form()->signContainerPage->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
	QTRY_COMPARE(warnings.seen.size(), 1);
	const QString text = saved
		? QStringLiteral("You've changed the open container but have not saved any changes. Save the changes or close without saving?")
		: QStringLiteral("You've added file(s) to container, but these are not signed yet. Keep the unsigned container or remove it?");
	QCOMPARE(warnings.seen.first().text, text);
	QStringList buttons = warnings.seen.first().buttons;
	// Sorted so that the check covers which buttons there are and not the order in which the
	// dialog lists them.
	buttons.sort();
	QCOMPARE(buttons, saved ? (QStringList{"Cancel", "Do not save", "Save"}) : (QStringList{"Cancel", "Keep", "Remove"}));
	QTRY_COMPARE(::page(w), page);
	QCOMPARE(bool(w.findChild<Scrivo*>()), kept);
	if(kept)
	{
		// A cancelled question must leave the document unsaved; had its modified state been lost,
		// a later close would no longer ask.
		QVERIFY(w.findChild<Scrivo*>()->isModified());
		// The header shows the container again.
		QCOMPARE(w.windowTitle(), QStringLiteral("a.asice"));
	}
	if(fileRows < 0)
		QVERIFY(!QFileInfo::exists(file(QStringLiteral("a.asice"))));
	else
	{
		// A second document reads the file back, so the count comes from the disk and not from the
		// window's memory.
		Scrivo again;
		QVERIFY(again.open(file(QStringLiteral("a.asice")), nullptr));
		QCOMPARE(again.documentModel()->rowCount(), fileRows);
	}
}

void WorkflowsTest::closeQuestion_data()
{
	QTest::addColumn<int>("answer");
	QTest::addColumn<bool>("unwritable");
	QTest::addColumn<bool>("closed");
	QTest::newRow("Remove") << 0x800000 << false << true;
	QTest::newRow("Cancel") << 0 << false << false;
	// Keep, but the save fails: the window stays with the document.
	QTest::newRow("Keep, not saved") << 0x800 << true << false;
}

void WorkflowsTest::closeQuestion()
{
	QFETCH(int, answer);
	QFETCH(bool, unwritable);
	QFETCH(bool, closed);
	// On the heap and with its delete-on-close behaviour kept, because that is what is tested: the
	// QPointer turns null once the window has really gone.
	auto *w = new MainWindow;
	QPointer<MainWindow> window(w);
	w->show();
	if(unwritable)
	{
		// The folder of the new container is gone when it is saved; another place is refused.
		QVERIFY(QDir().mkpath(file(QStringLiteral("gone"))));
		QVERIFY(ConfigFixture::writeFile(file(QStringLiteral("gone/c.txt")), "c\n"));
		w->openFiles({file(QStringLiteral("gone/c.txt"))});
		QVERIFY(QDir(file(QStringLiteral("gone"))).removeRecursively());
	}
	else
		w->openFiles({file(QStringLiteral("a.txt"))});
	QVERIFY(w->findChild<Scrivo*>());
	WarningCapture warnings;
	// The first answer is for the question on closing. The 0 refuses the second message, which
	// appears only when saving fails.
	warnings.answers = {answer, 0};
	w->close();
	QTRY_VERIFY(warnings.seen.size() >= 1);
	if(closed)
		QTRY_VERIFY(!window);
	else
	{
		// Gives a wrongly accepted close time to delete the window, so that the next checks would
		// notice it.
		QTest::qWait(50);
		QVERIFY(window);
		QVERIFY(w->isVisible());
		QVERIFY(w->findChild<Scrivo*>());
		// value(1) gives an empty string when there was no second warning, so the comparison fails
		// instead of reading past the end of the list.
		if(unwritable)
			QCOMPARE(warnings.titles().value(1), QStringLiteral("Cannot alter container"));
		// Closes for good, this time with Remove, so the heap window is deleted before the next
		// case.
		warnings.answers = {0x800000};
		w->close();
		QTRY_VERIFY(!window);
	}
}

void WorkflowsTest::unreachable()
{
	// With the role question switched on, its absence proves that the reachability check came
	// first and ended the signing.
	Settings::ROLE_ADDRESS_INFO.assign(true);
	// Points the configuration at a local address where the check is expected to fail, without
	// depending on the machine's real connection.
	QVERIFY(ConfigFixture::installBuiltIn(dir.filePath(QStringLiteral("closed")), ConfigFixture::document(1, scrivolibrary::trustMembers()),
		QUrl(QStringLiteral("https://127.0.0.1:1/config.json"))));
	MainWindow w;
	w.setAttribute(Qt::WA_DeleteOnClose, false);
	w.show();
	w.openFiles({file(QStringLiteral("a.txt"))});
	bool roleAsked = false;
	// The dialog must not appear, so no DialogDriver step waits for it. If it did, it would block
	// onSignAction; the timer still fires in the dialog's event loop, notes it and rejects it, so
	// the test fails rather than hangs.
	QTimer watch;
	connect(&watch, &QTimer::timeout, &watch, [&roleAsked] {
		if(qobject_cast<RoleAddressDialog*>(QApplication::activeModalWidget()))
		{
			roleAsked = true;
			static_cast<QDialog*>(QApplication::activeModalWidget())->reject();
		}
	});
	watch.start(10);
	w.onSignAction(SignWithCard, QString::fromUtf8(corvania::holder.code), {});
	QVERIFY(!roleAsked);
	QCOMPARE(notices(w), QStringList{QStringLiteral("Check internet connection")});
	QVERIFY(w.findChild<Scrivo*>()->signatures().isEmpty());
	WarningCapture warnings;
	warnings.answers = {0x800000};
	w.close();
	// Installs the usual configuration again for the tests that follow.
	QVERIFY(ConfigFixture::installBuiltIn(dir.filePath(QStringLiteral("conf")), ConfigFixture::document(1, scrivolibrary::trustMembers())));
}

void WorkflowsTest::roleQuestionCancelled()
{
	Settings::ROLE_ADDRESS_INFO.assign(true);
	// The server speaks TLS, so an http: at the start of its base address is changed to https:.
	// The probe then reaches the server that this process trusts.
	QVERIFY(ConfigFixture::installBuiltIn(dir.filePath(QStringLiteral("reachable")), ConfigFixture::document(1, scrivolibrary::trustMembers()),
		QUrl(server->base().replace(QLatin1String("http:"), QLatin1String("https:")) + QStringLiteral("/config.json"))));
	MainWindow w;
	w.setAttribute(Qt::WA_DeleteOnClose, false);
	w.show();
	w.openFiles({file(QStringLiteral("a.txt"))});
	// The server outlives single tests and may have earlier requests on record, so only the
	// increase is compared.
	const qsizetype before = server->requests.size();
	DialogDriver driver;
	driver.then<RoleAddressDialog>([](RoleAddressDialog *d) { d->reject(); });
	driver.start();
	w.onSignAction(SignWithCard, QString::fromUtf8(corvania::holder.code), {});
	QVERIFY(driver.done());
	// The probe went to the configuration's address first.
	QCOMPARE(server->requests.size(), before + 1);
	QCOMPARE(server->requests.last().method, QByteArray("HEAD"));
	QCOMPARE(server->requests.last().path, QByteArray("/config.json"));
	QVERIFY(notices(w).isEmpty());
	// Cancelling the role question must leave no wait dialog behind, no notice and no signature.
	QVERIFY(!WaitDialog::shared());
	QVERIFY(w.findChild<Scrivo*>()->signatures().isEmpty());
	WarningCapture warnings;
	warnings.answers = {0x800000};
	w.close();
	QVERIFY(ConfigFixture::installBuiltIn(dir.filePath(QStringLiteral("conf")), ConfigFixture::document(1, scrivolibrary::trustMembers())));
}

void WorkflowsTest::convertToCrypto_data()
{
	QTest::addColumn<QString>("start");
	QTest::addColumn<QString>("cry");
	// A signed container goes in as one file; a new one gives its files. No card: no recipient.
	QTest::newRow("signed") << "sigSigned" << "signed.arca[signed.asice]";
	// The draft is not packed as a file: the result is a.arca[a.txt], not a.arca[a.asice].
	QTest::newRow("new") << "sigDraft" << "a.arca[a.txt]";
}

void WorkflowsTest::convertToCrypto()
{
	QFETCH(QString, start);
	QFETCH(QString, cry);
	MainWindow w;
	w.setAttribute(Qt::WA_DeleteOnClose, false);
	w.show();
	prepare(w, start);
	WarningCapture warnings;
	w.form()->signContainerPage->findChild<QPushButton*>(QStringLiteral("convert"))->click();
	// Even the unsaved draft is converted without a question, since its files move on into the new
	// container.
	QVERIFY(warnings.seen.isEmpty());
	QCOMPARE(crypto(w), cry);
	QVERIFY(w.findChild<CryptoDoc*>()->keys().isEmpty());
	// The crypto container takes the place of the signature document; the window does not keep
	// both.
	QCOMPARE(signature(w), QStringLiteral("-"));
	QCOMPARE(::page(w), 3);
	QCOMPARE(notices(w), QStringList{QStringLiteral("Converted to crypto container!")});
}

void WorkflowsTest::convertToSignature()
{
	MainWindow w;
	w.setAttribute(Qt::WA_DeleteOnClose, false);
	w.show();
	prepare(w, QStringLiteral("cryptoPlain"));
	w.onCryptoAction(ConvertContainer);
	QCOMPARE(signature(w), QStringLiteral("a.asice[a.txt]"));
	QCOMPARE(crypto(w), QStringLiteral("-"));
	QCOMPARE(::page(w), 1);
	QCOMPARE(notices(w), QStringList{QStringLiteral("Converted to signed document!")});
	WarningCapture warnings;
	// The converted container has not been saved, so closing asks about it and the answer is
	// Remove.
	warnings.answers = {0x800000};
	w.close();
}

void WorkflowsTest::dropsFollowSignatures()
{
	MainWindow w;
	w.setAttribute(Qt::WA_DeleteOnClose, false);
	w.show();
	prepare(w, QStringLiteral("sigSigned"));
	// A signed container takes no more files, so the window refuses drops as a whole.
	QVERIFY(!w.acceptDrops());
	// The last signature goes: the container takes files again.
	Scrivo *doc = w.findChild<Scrivo*>();
	QVERIFY(doc->removeSignature(0));
	QVERIFY(doc->save());
	QVERIFY(w.acceptDrops());
}

void WorkflowsTest::dragFromOwnList()
{
	if(QGuiApplication::platformName() == QLatin1String("offscreen"))
		QSKIP("Offscreen drags end before they start: ui_sign_workflows_drag runs this on a virtual X display");
	MainWindow w;
	w.setAttribute(Qt::WA_DeleteOnClose, false);
	w.show();
	prepare(w, QStringLiteral("sigDraft"));
	// Shows that the window takes drops in general, so the refusals below can only come from the
	// drag being the list's own.
	QVERIFY(w.acceptDrops());
	FileItem *row = w.form()->signContainerPage->findChild<FileItem*>();
	QVERIFY(row);
	// While the list's own drag runs, its file comes over the window: no overlay, no drop.
	bool ran = false, enterAccepted = true, dropAccepted = true, overlay = true;
	// Queued before the drag begins, because the drag keeps the mouse move below in its own event
	// loop. This code runs inside that loop.
	QTimer::singleShot(0, &w, [&] {
		ran = true;
		QMimeData data;
		// b.txt is not in the container yet, so a wrongly accepted drop would show up as
		// a.asice[a.txt,b.txt].
		data.setUrls({QUrl::fromLocalFile(file(QStringLiteral("b.txt")))});
		QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
		QCoreApplication::sendEvent(&w, &enter);
		enterAccepted = enter.isAccepted();
		overlay = w.findChild<Overlay*>();
		QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
		QCoreApplication::sendEvent(&w, &drop);
		dropAccepted = drop.isAccepted();
		// Escape ends the drag, which lets the sendEvent below return.
		QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w, Qt::Key_Escape);
	});
	QTest::mousePress(row, Qt::LeftButton, {}, QPoint(5, 5));
	// From (5,5) to (60,20) is 55 + 15 = 70 pixels, well beyond Qt's default start distance of 10.
	// The event names no changed button but reports the left one as held, as a real move during a
	// drag does.
	QMouseEvent move(QEvent::MouseMove, QPointF(60, 20), row->mapToGlobal(QPointF(60, 20)), Qt::NoButton, Qt::LeftButton, {});
	QCoreApplication::sendEvent(row, &move);
	QTRY_VERIFY(ran);
	QVERIFY(!enterAccepted);
	QVERIFY(!overlay);
	QVERIFY(!dropAccepted);
	QCOMPARE(signature(w), QStringLiteral("a.asice[a.txt]"));
	WarningCapture warnings;
	warnings.answers = {0x800000};
	w.close();
}

void WorkflowsTest::wrapWithoutFile()
{
	// The model refuses the empty file: no container is kept, the shown one stays.
	MainWindow w;
	w.setAttribute(Qt::WA_DeleteOnClose, false);
	w.show();
	prepare(w, QStringLiteral("sigDraft"));
	WarningCapture warnings;
	QVERIFY(!w.wrap(file(QStringLiteral("empty1.txt")), true));
	QCOMPARE(signature(w), QStringLiteral("a.asice[a.txt]"));
	// Counts the documents, because a half-made container left in the window could stay hidden
	// behind the first one that signature() finds.
	QCOMPARE(w.findChildren<Scrivo*>().size(), 1);
	QCOMPARE(::page(w), 1);
	QVERIFY(!QFileInfo::exists(file(QStringLiteral("empty1.asice"))));
	warnings.answers = {0x800000};
	w.close();
}

// A container whose mimetype entry is compressed: the signature page shows the container's
// bar; a sound container has none.
void WorkflowsTest::containerWarningBar()
{
	const QString changed = file(QStringLiteral("compressed.asice"));
	std::string log;
	// The tool writes a copy of the signed container with its mimetype entry deflated. Its output
	// is kept in log and shown if the run fails.
	QVERIFY2(testpki::run("python3 " QSCRIVO_SOURCE_DIR "/tests/scrivo/ziptool.py " + path8(file(QStringLiteral("signed.asice"))) + " " + path8(changed)
		+ " deflate mimetype", &log) == 0, log.c_str());
	MainWindow w;
	w.setAttribute(Qt::WA_DeleteOnClose, false);
	w.show();
	// Looks the bar up anew at each call instead of holding a pointer, and gives null when there
	// is none. The cast is needed because both returns of the lambda must have the same type.
	auto bar = [&w] {
		for(WarningItem *item : w.form()->warnings->findChildren<WarningItem*>())
			if(item->type() == ContainerWarning)
				return item;
		return static_cast<WarningItem*>(nullptr);
	};
	w.openFiles({changed});
	QCOMPARE(::page(w), 1);
	// Checked before the bar is used below, where a null pointer would crash the test.
	QVERIFY(bar());
	QTRY_VERIFY(bar()->isVisible());
	QCOMPARE(bar()->findChild<QLabel*>(QStringLiteral("warningText"))->text(),
		QStringLiteral("The container does not declare its type as the standard requires: its mimetype entry is missing, "
			"misplaced or altered. Other programs may fail to open it."));
	QCOMPARE(bar()->url(), QStringLiteral("https://www.torvik.example/en/scrivo4/container-formats-life-cycle"));
	QCOMPARE(bar()->page(), 1);
	QVERIFY(w.form()->signature->warning);
	// Not a card matter: the other pages do not show it.
	w.selectPage(MainWindow::CryptoIntro);
	// The bar is hidden on another page but not removed: the same lookup finds it and it shows
	// again on the signature page.
	QVERIFY(!bar()->isVisible());
	w.selectPage(MainWindow::SignDetails);
	QVERIFY(bar()->isVisible());
	w.close();

	// The sound container raises no such bar.
	MainWindow sound;
	sound.setAttribute(Qt::WA_DeleteOnClose, false);
	sound.show();
	sound.openFiles({file(QStringLiteral("signed.asice"))});
	QCOMPARE(signature(sound), QStringLiteral("signed.asice[first.txt,second.txt]"));
	// Makes sure there are items to look at; without them the loop would pass without checking a
	// thing.
	QVERIFY(sound.findChildren<WarningItem*>().size() > 0);
	for(WarningItem *item : sound.findChildren<WarningItem*>())
		QVERIFY(item->type() != ContainerWarning);
	sound.close();
}

QSCRIVO_TEST_MAIN(WorkflowsTest)
#include "tst_workflows.moc"
