// The signature-container document on real containers made at test time: open, create,
// add, save, remove signatures, sign and extend, with every message it shows.

#include "ApplicationTestMain.h"
#include "Corvania.h"
#include "DialogDriver.h"
#include "ScrivoLibrary.h"
#include "TestServer.h"
#include "WarningCapture.h"

#include "CredentialStore.h"
#include "DocSignature.h"
#include "DocumentModel.h"
#include "MemoryCredentialStore.h"
#include "Scrivo.h"
#include "ScrivoConf.h"
#include "ServiceConfirmation.h"
#include "Settings.h"

#include <scrivo/Container.h>
#include <scrivo/Library.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QProgressDialog>
#include <QtTest/QtTest>

#include <future>

using namespace torvik::qscrivo4;
using signedcontainers::File;

namespace {

// One shared instance, so the addresses of its certificates can be passed around as signers and
// compared between calls.
const testpki::Pki &pki() { return testpki::Pki::instance(); }

// The container helpers take the file name as bytes, in the encoding Qt uses for the file system.
std::string path8(const QString &path) { return QFile::encodeName(path).toStdString(); }

using scrivolibrary::sha256;

QStringList rows(DocumentModel *model)
{
	QStringList result;
	for(int i = 0; i < model->rowCount(); ++i)
		result.append(model->data(i));
	return result;
}

// The length is given because the content begins with a zero byte: 3 control bytes and the 7 of "
// second" make 10. Without it the string would end before its first byte.
const std::vector<File> TwoFiles{{"first.txt", "first file\n"}, {"second.bin", std::string("\0\1\2 second", 10)}};

} // namespace

class ScrivoTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void init();
	// Has to stay the first test. Qt Test runs the slots in the order of declaration, and this one
	// reports the lists as loaded; a container opened before that would wait under the progress
	// dialog.
	void openWaitsForTrustedLists();
	void open_data();
	void open();
	void openDamaged_data();
	void openDamaged();
	void openTimeStampedScrvFile();
	void openPdf_data();
	void openPdf();
	void serviceConfirmation_data();
	void serviceConfirmation();
	void createAddSaveReopen();
	void addRefused();
	void removeFile();
	void saveReadOnly_data();
	void saveReadOnly();
	void saveAsFailureKeepsTarget();
	void removeSignature();
	void signConfiguresSigner_data();
	void signConfiguresSigner();
	void signRefused();
	void extendNotAvailable();
	void documentOutlivesSignatures();

private:
	QString file(const QString &name) const { return dir.filePath(name); }
	// Writes a container into the test's folder and returns its path. An empty signer list gives
	// an unsigned one; the same name used again means the same path.
	QString make(const QString &name, const std::vector<File> &files, const std::vector<const testpki::Issued *> &signers)
	{
		return QString::fromStdString(signedcontainers::make(path8(file(name)), files, signers));
	}

	// Holds the configuration folders, containers and input files of all tests; it is deleted
	// together with this object.
	QTemporaryDir dir;
};

void ScrivoTest::initTestCase()
{
	QVERIFY(dir.isValid());
	// Set before the library starts, so that the credentials used from then on are those held in
	// memory by the test.
	CredentialStore::setInstance(std::make_unique<MemoryCredentialStore>());
	// The application does not know yet that the lists are loaded (the first test tells it).
	QVERIFY(scrivolibrary::start(file(QStringLiteral("conf")), false));
}

void ScrivoTest::cleanupTestCase()
{
	scrivolibrary::stop();
}

// Qt Test calls this before each test and each data row, so the value assigned in
// signConfiguresSigner() does not reach the next one.
void ScrivoTest::init()
{
	Settings::DEFAULT_LTA.clear();
}

void ScrivoTest::openWaitsForTrustedLists()
{
	// The library has not told yet that its lists are loaded: opening waits under a
	// progress dialog until it does.
	const QString path = make(QStringLiteral("early.asice"), TwoFiles, {&pki().qualified});
	QString label;
	// open() does not return until the lists are reported, so the report has to come from a timer
	// that fires while open() serves events.
	QTimer poll;
	connect(&poll, &QTimer::timeout, this, [&label] {
		for(QWidget *w : QApplication::topLevelWidgets())
		{
			// The empty label doubles as a flag: once the text has been read, later ticks do not
			// report the lists a second time.
			if(auto *progress = qobject_cast<QProgressDialog *>(w); progress && progress->isVisible() && label.isEmpty())
			{
				// Read before the report, since the report lets open() go on and the dialog may
				// then be gone.
				label = progress->labelText();
				onLibraryInitialized(nullptr);
			}
		}
	});
	poll.start(10);
	Scrivo doc;
	QVERIFY(doc.open(path, nullptr));
	QCOMPARE(label, QStringLiteral("Loading TSL lists"));
	QCOMPARE(doc.signatures().size(), 1);
}

void ScrivoTest::open_data()
{
	QTest::addColumn<QString>("name");
	// Also the number of signers taken from the front of the list in open(): 1 means the first
	// only, 2 means both.
	QTest::addColumn<int>("signers");
	QTest::addColumn<int>("state");
	QTest::addColumn<QString>("mediaType");
	QTest::newRow("ASiC-E signed twice") << "two.asice" << 2 << int(SigSigned) << "application/vnd.etsi.asic-e+zip";
	QTest::newRow("ASiC-E unsigned") << "none.asice" << 0 << int(SigUnsigned) << "application/vnd.etsi.asic-e+zip";
	// The simple form of the container holds a single data file, so open() gives this row only the
	// first of the two files.
	QTest::newRow("ASiC-S signed") << "one.asics" << 1 << int(SigSigned) << "application/vnd.etsi.asic-s+zip";
	QTest::newRow("national suffix") << "one.sce" << 1 << int(SigSigned) << "application/vnd.etsi.asic-e+zip";
}

void ScrivoTest::open()
{
	QFETCH(QString, name);
	QFETCH(int, signers);
	QFETCH(int, state);
	QFETCH(QString, mediaType);
	const bool asics = name.endsWith(QLatin1String(".asics"));
	const std::vector<File> files = asics ? std::vector<File>{TwoFiles.front()} : TwoFiles;
	std::vector<const testpki::Issued *> who{&pki().qualified, &pki().qualifiedEc};
	// Shortens the list of two to the wanted count; with 0 the container is made unsigned.
	who.resize(size_t(signers));
	const QString path = make(name, files, who);
	WarningCapture capture;
	Scrivo doc;
	QCOMPARE(doc.state(), SigDraft);
	QVERIFY(doc.open(path, nullptr));
	QVERIFY(capture.seen.isEmpty());
	QCOMPARE(int(doc.state()), state);
	QCOMPARE(doc.fileName(), path);
	QVERIFY(!doc.isModified());
	QCOMPARE(doc.mediaType(), mediaType);
	// The simple form opens without a message and shows its content, yet counts as not supported.
	QCOMPARE(doc.isSupported(), !asics);
	QVERIFY(!doc.isPDF() && !doc.isCades());
	QCOMPARE(doc.signatures().size(), signers);
	QVERIFY(doc.timestamps().isEmpty());
	// Sound baseline signatures without revocation data: no verdict yet.
	for(const DocSignature &s : doc.signatures())
	{
		// Compared as int, so that a mismatch prints the numbers.
		QCOMPARE(int(s.status()), int(DocSignature::Unknown));
		QCOMPARE(s.parent(), &doc);
		QVERIFY(s.isBES());
		QVERIFY(!s.lastError().isEmpty());
	}
	DocumentModel *model = doc.documentModel();
	QCOMPARE(model->rowCount(), int(files.size()));
	QCOMPARE(model->data(0), QStringLiteral("first.txt"));
	// "first file" and its line feed are 11 bytes.
	QCOMPARE(model->fileSize(0), quint64(11));
	QCOMPARE(model->mime(0), QStringLiteral("application/octet-stream"));
	// Rows outside the model are answered with an empty name or a size of 0, past the end as well
	// as below zero.
	QCOMPARE(model->data(5), QString());
	QCOMPARE(model->fileSize(-1), quint64(0));
	QCOMPARE(model->containerFileName(), path);
	// A row written out is the file's content.
	const QString copy = model->saveToTemp(0);
	QCOMPARE(ConfigFixture::readFile(copy), QByteArray("first file\n"));
}

void ScrivoTest::openDamaged_data()
{
	QTest::addColumn<QByteArray>("content"); // empty: the first half of a signed container
	QTest::newRow("not a container") << QByteArray("just some text\n");
	// Two letters, two control bytes and "garbage" are 11 bytes: the signature of a zip entry with
	// no valid entry behind it.
	QTest::newRow("zip header only") << QByteArray("PK\x03\x04garbage", 11);
	QTest::newRow("cut in half") << QByteArray();
}

void ScrivoTest::openDamaged()
{
	QFETCH(QByteArray, content);
	const QString path = file(QStringLiteral("damaged.asice"));
	if(content.isEmpty())
	{
		const QByteArray whole = ConfigFixture::readFile(make(QStringLiteral("whole.asice"), TwoFiles, {&pki().qualified}));
		// A zip file keeps its directory at the end, so the first half has entries but no
		// directory to find them by.
		content = whole.left(whole.size() / 2);
	}
	// All rows write to the same path, so each one replaces the damaged file of the row before.
	QVERIFY(ConfigFixture::writeFile(path, content));
	WarningCapture capture;
	auto *doc = new Scrivo;
	QVERIFY(!doc->open(path, nullptr));
	QCOMPARE(capture.titles(), QStringList{"An error occurred while opening the document"});
	QVERIFY(!capture.seen.first().details.isEmpty());
	// The details begin with a line of the parsed exception chain: the file name without its
	// folder, the line number, then the message.
	QVERIFY(capture.seen.first().details.contains(QRegularExpression(QStringLiteral("^\\w+\\.cpp:\\d+ "))));
	QCOMPARE(doc->state(), SigDraft);
	// A failed open leaves the file on disk byte for byte as it was.
	QCOMPARE(ConfigFixture::readFile(path), content);
	delete doc;
}

void ScrivoTest::openTimeStampedScrvFile()
{
	// An SCRV file wrapped in a time-stamped ASiC-S: this library cannot read SCRV files,
	// so the wrapper is shown as it is, without a message.
	const QString path = QString::fromStdString(signedcontainers::timeStamped(path8(file(QStringLiteral("old.asics"))),
		{"contract.scrv", "<SignedDoc/>\n"}));
	WarningCapture capture;
	Scrivo doc;
	QVERIFY(doc.open(path, nullptr));
	QVERIFY(capture.seen.isEmpty());
	// The wrapped file is listed as an ordinary row; its content is not opened as a container of
	// its own.
	QCOMPARE(rows(doc.documentModel()), QStringList{"contract.scrv"});
	QCOMPARE(doc.signatures().size(), 1);
	// The time-stamp of this kind of container is reported among the signatures, where
	// isTimeStamp() tells it apart, and not in timestamps().
	QVERIFY(doc.timestamps().isEmpty());
	const DocSignature ts = doc.signatures().first();
	QVERIFY(ts.isTimeStamp());
	QVERIFY(!ts.archivedBeforeCutoff());
	QCOMPARE(int(ts.status()), int(DocSignature::Valid));
	QVERIFY(ts.signingTime().isValid());
	QCOMPARE(doc.state(), SigSigned);
}

void ScrivoTest::openPdf_data()
{
	QTest::addColumn<bool>("reachable");
	QTest::addColumn<int>("answer");
	QTest::addColumn<QStringList>("titles");
	// Agreed: the validation service (a closed port here) cannot be reached.
	QTest::newRow("agreed") << true << 0x4000 << QStringList{"Send document to Kalvo", "Connecting to Kalvo server failed!"};
	// Refused: nothing more is said.
	QTest::newRow("refused") << true << 0 << QStringList{"Send document to Kalvo"};
	// The answer of this row is not used, because the failure notice comes in place of the
	// question.
	QTest::newRow("unreachable") << false << 0 << QStringList{"Connecting to Kalvo server failed!"};
}

void ScrivoTest::openPdf()
{
	QFETCH(bool, reachable);
	QFETCH(int, answer);
	QFETCH(QStringList, titles);
	TestServer server;
	server.setResponse("/config.json", QByteArray());
	QVERIFY(server.start());
	// Each row gets a configuration folder of its own, named after the row. The address in it
	// decides whether the connection check succeeds: the local test server, or port 1 of this
	// machine.
	QVERIFY(ConfigFixture::installBuiltIn(file(QStringLiteral("confpdf%1").arg(QTest::currentDataTag())),
		ConfigFixture::document(2, scrivolibrary::trustMembers()),
		reachable ? QUrl(server.base() + QStringLiteral("/config.json")) : QUrl(QStringLiteral("http://127.0.0.1:1/config.json"))));
	const QString path = file(QStringLiteral("signed.pdf"));
	// Only a header, the name of a signature format and an end mark. No row gets as far as a
	// validated document, so open() fails in all three.
	QVERIFY(ConfigFixture::writeFile(path, "%PDF-1.7\n/SubFilter /ETSI.CAdES.detached\n%%EOF\n"));
	WarningCapture capture;
	capture.answers = {answer};
	Scrivo doc;
	QVERIFY(!doc.open(path, nullptr));
	// The list is compared in order: when the user agrees, the question comes first and the failed
	// connection after it.
	QCOMPARE(capture.titles(), titles);
	if(reachable)
	{
		QVERIFY(capture.seen.first().modal);
		QStringList buttons = capture.seen.first().buttons;
		// Sorted because the order of the buttons in a message box depends on the platform.
		buttons.sort();
		QCOMPARE(buttons, (QStringList{"Cancel", "Yes"}));
		QVERIFY(capture.seen.first().text.contains(QLatin1String("Do you want to continue?")));
	}
	else
		QCOMPARE(capture.seen.first().text, QStringLiteral("Please check your internet connection and network settings."));
}

void ScrivoTest::serviceConfirmation_data()
{
	QTest::addColumn<bool>("worker");
	QTest::addColumn<bool>("reachable");
	QTest::addColumn<int>("answer");
	QTest::addColumn<bool>("result");
	QTest::addColumn<QString>("title");
	// Two threads with three outcomes each make six rows; the thread is part of the row's name to
	// keep the names distinct.
	for(bool worker : {false, true})
	{
		const char *where = worker ? "library thread" : "GUI thread";
		QTest::addRow("%s, yes", where) << worker << true << 0x4000 << true << "Send document to Kalvo";
		QTest::addRow("%s, cancel", where) << worker << true << 0 << false << "Send document to Kalvo";
		QTest::addRow("%s, unreachable", where) << worker << false << 0 << false << "Connecting to Kalvo server failed!";
	}
}

void ScrivoTest::serviceConfirmation()
{
	QFETCH(bool, worker);
	QFETCH(bool, reachable);
	QFETCH(int, answer);
	QFETCH(bool, result);
	QFETCH(QString, title);
	TestServer server;
	server.setResponse("/config.json", QByteArray());
	QVERIFY(server.start());
	// The row's name becomes part of a folder name, so its spaces are replaced: "GUI thread, yes"
	// gives "GUI-thread,-yes".
	const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
	QVERIFY(ConfigFixture::installBuiltIn(file(QStringLiteral("confsc-") + tag), ConfigFixture::document(3, scrivolibrary::trustMembers()),
		QUrl(reachable ? server.base() + QStringLiteral("/config.json") : QStringLiteral("http://127.0.0.1:1/config.json"))));
	// Declared before the confirmation that points to it, so it is destroyed after it.
	QWidget parent;
	WarningCapture capture;
	capture.answers = {answer};
	const ServiceConfirmation confirmation(&parent);
	if(worker)
	{
		std::future<bool> asked = std::async(std::launch::async, [&confirmation] { return confirmation.validateOnline(); });
		// The worker waits for a message that the GUI thread shows, so this thread has to keep
		// serving events. Calling get() straight away would block it, and neither side could go
		// on.
		QTRY_VERIFY(asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
		QCOMPARE(asked.get(), result);
	}
	else
		QCOMPARE(confirmation.validateOnline(), result);
	QCOMPARE(capture.titles(), QStringList{title});
	// The message belongs to the widget given to the confirmation, also when the question was
	// asked from another thread.
	QCOMPARE(capture.seen.first().parent, &parent);
	// The question waits for the answer; the failure notice does not.
	QCOMPARE(capture.seen.first().modal, reachable);
	if(reachable)
		QVERIFY(server.requests.size() >= 1 && server.requests.first().method == "HEAD");
}

void ScrivoTest::createAddSaveReopen()
{
	const QString path = file(QStringLiteral("new.asice"));
	const QString a = file(QStringLiteral("a.txt")), b = file(QStringLiteral("b \u00E9.txt"));
	QVERIFY(ConfigFixture::writeFile(a, "alpha"));
	QVERIFY(ConfigFixture::writeFile(b, "beta"));
	WarningCapture capture;
	// Created without a parent, so the test owns the document and the pointer deletes it.
	std::unique_ptr<Scrivo> doc(Scrivo::create(path, nullptr));
	QCOMPARE(doc->state(), SigDraft);
	QCOMPARE(doc->fileName(), path);
	QVERIFY(!doc->isModified());
	// Watched only from here on, so the counts below cover the adding and the saving, not the
	// creation.
	QSignalSpy states(doc.get(), &Scrivo::stateChanged);
	QSignalSpy added(doc->documentModel(), &DocumentModel::added);
	QVERIFY(doc->documentModel()->addFile(a, QStringLiteral("text/plain")));
	QVERIFY(doc->isModified());
	QVERIFY(doc->documentModel()->addFile(b, QStringLiteral("text/plain")));
	QCOMPARE(added.size(), 2);
	// The first argument of the second signal: the file name alone, without its folder.
	QCOMPARE(added.at(1).at(0).toString(), QStringLiteral("b \u00E9.txt"));
	QVERIFY(capture.seen.isEmpty());
	QCOMPARE(doc->state(), SigDraft);
	// Adding files marks the document as modified but leaves it a draft; only saving moves it to
	// another state.
	QVERIFY(states.isEmpty());

	QVERIFY(doc->save());
	QCOMPARE(doc->state(), SigUnsigned);
	QCOMPARE(states.size(), 1);
	QCOMPARE(states.first().first().value<ContainerState>(), SigUnsigned);
	QVERIFY(!doc->isModified());
	// Compared as text instead of tested for emptiness, so that a failure prints what checkSaved()
	// returned. The empty list stands for no expected signers.
	QCOMPARE(QString::fromStdString(signedcontainers::checkSaved(path8(path), {})), QString());
	const std::vector<std::string> names = signedcontainers::entries(path8(path));
	QVERIFY(std::count(names.begin(), names.end(), "a.txt") == 1);
	// The two bytes C3 A9 are the UTF-8 form of the accented letter, so this checks how the name
	// is stored in the zip file itself.
	QVERIFY(std::count(names.begin(), names.end(), "b \xC3\xA9.txt") == 1);

	Scrivo again;
	QVERIFY(again.open(path, nullptr));
	QCOMPARE(again.state(), SigUnsigned);
	QCOMPARE(rows(again.documentModel()), (QStringList{"a.txt", "b \u00E9.txt"}));
	// The media type given to addFile() comes back from the saved container, not from the file's
	// suffix or content.
	QCOMPARE(again.documentModel()->mime(0), QStringLiteral("text/plain"));
	QCOMPARE(again.documentModel()->fileSize(1), quint64(4));
	QVERIFY(capture.seen.isEmpty());
}

void ScrivoTest::addRefused()
{
	// Placed in a subfolder, which shows that the last part of the path is what gets refused.
	const QString mimetype = file(QStringLiteral("dir/mimetype"));
	QVERIFY(QDir().mkpath(file(QStringLiteral("dir"))));
	QVERIFY(ConfigFixture::writeFile(mimetype, "application/zip"));
	const QString other = file(QStringLiteral("other.txt"));
	QVERIFY(ConfigFixture::writeFile(other, "other"));
	const QString first = file(QStringLiteral("first.txt"));
	QVERIFY(ConfigFixture::writeFile(first, "another first"));
	WarningCapture capture;

	// Unsigned: a file called "mimetype" and a name already present.
	std::unique_ptr<Scrivo> draft(Scrivo::create(file(QStringLiteral("draft.asice")), nullptr));
	QVERIFY(draft->documentModel()->addFile(first, QStringLiteral("text/plain")));
	QVERIFY(!draft->documentModel()->addFile(mimetype, QStringLiteral("text/plain")));
	QVERIFY(!draft->documentModel()->addFile(first, QStringLiteral("text/plain")));
	// Two refusals with different titles, in the order of the calls: the reserved name first, then
	// the repeated one.
	QCOMPARE(capture.titles(), (QStringList{"Failed to add file", "File is already in container"}));
	QCOMPARE(capture.seen[0].text, QStringLiteral("Cannot add file with name 'mimetype' to the envelope."));
	// Neither refused file left a row behind; the one accepted before them is still there.
	QCOMPARE(draft->documentModel()->rowCount(), 1);

	// Signed: nothing can be added.
	capture.clear();
	Scrivo doc;
	QVERIFY(doc.open(make(QStringLiteral("signed.asice"), TwoFiles, {&pki().qualified}), nullptr));
	QVERIFY(!doc.documentModel()->addFile(other, QStringLiteral("text/plain")));
	QCOMPARE(capture.titles(), QStringList{"Failed to add file"});
	QCOMPARE(capture.seen[0].text, QStringLiteral("Cannot add files to signed container"));
	// A refused change must not mark the document as modified, or the user would be asked to save
	// nothing new.
	QVERIFY(!doc.isModified());
	QCOMPARE(doc.documentModel()->rowCount(), 2);

	// No container at all.
	capture.clear();
	Scrivo empty;
	QVERIFY(!empty.documentModel()->addFile(other, QStringLiteral("text/plain")));
	// value(0) gives an empty entry when no message was shown, so the comparison fails instead of
	// reading past the list.
	QCOMPARE(capture.seen.value(0).text, QStringLiteral("Container is not open"));
	QVERIFY(!empty.documentModel()->removeItem(0));
	QCOMPARE(empty.documentModel()->rowCount(), 0);
}

void ScrivoTest::removeFile()
{
	Scrivo doc;
	QVERIFY(doc.open(make(QStringLiteral("unsigned.asice"), TwoFiles, {}), nullptr));
	DocumentModel *model = doc.documentModel();
	// A copy written out for a row lives as long as the row does: removing the row has to delete
	// the copy as well.
	const QString copy = model->saveToTemp(0);
	QVERIFY(QFile::exists(copy));
	QVERIFY(model->removeItem(0));
	QVERIFY(!QFile::exists(copy));
	QVERIFY(doc.isModified());
	QCOMPARE(rows(model), QStringList{"second.bin"});
	QVERIFY(doc.save());
	Scrivo again;
	// Read back from disk, because the model of the first document would show the removal even if
	// save() had not written it.
	QVERIFY(again.open(doc.fileName(), nullptr));
	QCOMPARE(rows(again.documentModel()), QStringList{"second.bin"});
}

void ScrivoTest::saveReadOnly_data()
{
	QTest::addColumn<int>("answer");
	QTest::addColumn<bool>("choose");
	QTest::addColumn<bool>("saved");
	QTest::newRow("refused") << 0 << false << false;
	// The question is answered with yes to another place, but the file dialog is then closed
	// without a choice, which must count as not saved.
	QTest::newRow("other place cancelled") << 0x4000 << false << false;
	QTest::newRow("other place") << 0x4000 << true << true;
}

void ScrivoTest::saveReadOnly()
{
	QFETCH(int, answer);
	QFETCH(bool, choose);
	QFETCH(bool, saved);
	const QString a = file(QStringLiteral("ro.txt"));
	QVERIFY(ConfigFixture::writeFile(a, "read only"));
	// A folder that does not exist cannot take the file.
	const QString blocked = file(QStringLiteral("missing/blocked.asice"));
	// The row's name is part of the file name, with spaces replaced: "other place" gives
	// "chosen-other-place.asice". So a file saved by one row is not taken for that of another.
	const QString chosen = file(QStringLiteral("chosen-%1.asice").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
	std::unique_ptr<Scrivo> doc(Scrivo::create(blocked, nullptr));
	QVERIFY(doc->documentModel()->addFile(a, QStringLiteral("text/plain")));
	WarningCapture capture;
	capture.answers = {answer};
	DialogDriver driver;
	driver.then<QFileDialog>([choose, chosen](QFileDialog *d) {
		if(!choose)
			return d->reject();
		chooseFile(d, chosen);
		// accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
		// file dialog's own version still runs.
		static_cast<QDialog *>(d)->accept();
	});
	// Started before save(), which does not return while its dialogs are open.
	driver.start();
	QCOMPARE(doc->save(), saved);
	QCOMPARE(capture.titles().value(0), QStringLiteral("Cannot alter container"));
	QCOMPARE(capture.seen.first().text, QStringLiteral("Cannot alter container %1. Save different location?").arg(blocked));
	QVERIFY(capture.seen.first().modal);
	QCOMPARE(capture.seen.first().buttons.size(), 2);
	if(!saved)
	{
		// A save given up at either step leaves state, name and the unsaved mark as they were, so
		// the user can try again.
		QCOMPARE(doc->state(), SigDraft);
		QCOMPARE(doc->fileName(), blocked);
		QVERIFY(doc->isModified());
		QVERIFY(!QFile::exists(chosen));
		return;
	}
	// Checked only in the row that saves, where the file dialog must have come up.
	QVERIFY(driver.done());
	// The document moves to the new place: later saves go to the chosen file, not to the blocked
	// one.
	QCOMPARE(doc->fileName(), chosen);
	QCOMPARE(doc->state(), SigUnsigned);
	QCOMPARE(QString::fromStdString(signedcontainers::checkSaved(path8(chosen), {})), QString());
}

void ScrivoTest::saveAsFailureKeepsTarget()
{
	Scrivo doc;
	QVERIFY(doc.open(make(QStringLiteral("keep.asice"), TwoFiles, {&pki().qualified}), nullptr));
	// The target is a folder with a file the user keeps.
	const QString target = file(QStringLiteral("taken.asice"));
	// A folder under the target's name cannot be replaced by a file, so saving has to fail; what
	// the folder contains must survive the attempt.
	QVERIFY(QDir().mkpath(target));
	QVERIFY(ConfigFixture::writeFile(target + QStringLiteral("/precious.txt"), "precious"));
	WarningCapture capture;
	QVERIFY(!doc.saveAs(target));
	QCOMPARE(capture.titles(), QStringList{"Failed to save container"});
	QVERIFY(!capture.seen.first().details.isEmpty());
	QCOMPARE(ConfigFixture::readFile(target + QStringLiteral("/precious.txt")), QByteArray("precious"));
	// The name changes only with a successful save, so the document still belongs to the file it
	// was opened from.
	QCOMPARE(doc.fileName(), file(QStringLiteral("keep.asice")));

	// Over the document's own file: the file stays as it was.
	const QString own = doc.fileName();
	const QByteArray before = sha256(own);
	capture.clear();
	// This document has no container, and it is refused before the target is touched: the hash
	// taken above must still match.
	Scrivo broken;
	QVERIFY(!broken.saveAs(own));
	QCOMPARE(capture.seen.value(0).text, QStringLiteral("Container is not open"));
	QCOMPARE(sha256(own), before);
}

void ScrivoTest::removeSignature()
{
	const QString path = make(QStringLiteral("twice.asice"), TwoFiles, {&pki().qualified, &pki().qualifiedEc});
	WarningCapture capture;
	Scrivo doc;
	QVERIFY(doc.open(path, nullptr));
	QCOMPARE(doc.signatures().size(), 2);
	// Kept as a copy from before the removal, to be compared with what is left afterwards.
	const DocSignature second = doc.signatures().at(1);
	// One past the last: nothing is asked of the library.
	QVERIFY(!doc.removeSignature(2));
	QCOMPARE(capture.titles(), QStringList{"Failed remove signature from container"});
	QCOMPARE(capture.seen.first().text, QStringLiteral("Missing signature"));
	QVERIFY(!doc.isModified());

	QVERIFY(doc.removeSignature(0));
	QVERIFY(doc.isModified());
	QCOMPARE(doc.signatures().size(), 1);
	// Removing index 0 moves the second signature to the front, so the same certificate is now
	// found at index 0.
	QCOMPARE(doc.signatures().first().cert(), second.cert());
	QCOMPARE(doc.state(), SigSigned);
	QVERIFY(doc.save());
	// The saved file is checked for exactly the remaining signer, independently of the document
	// that wrote it.
	QCOMPARE(QString::fromStdString(signedcontainers::checkSaved(path8(path), {pki().qualifiedEc.cert})), QString());
	int signatureFiles = 0;
	for(const std::string &e : signedcontainers::entries(path8(path)))
		signatureFiles += e.rfind("META-INF/signatures", 0) == 0;
	QCOMPARE(signatureFiles, 1);

	// The last one too: the saved container has no signature left.
	QVERIFY(doc.removeSignature(0));
	// Saved a second time to the same path: the state turns to unsigned once no signature is left.
	QVERIFY(doc.save());
	QCOMPARE(doc.state(), SigUnsigned);
	Scrivo again;
	QVERIFY(again.open(path, nullptr));
	QCOMPARE(again.state(), SigUnsigned);
}

void ScrivoTest::signConfiguresSigner_data()
{
	QTest::addColumn<bool>("lta");
	QTest::addColumn<QString>("role");
	QTest::addColumn<std::string>("profile");
	QTest::newRow("time-stamp, a role") << false << "Director" << std::string("time-stamp");
	// An empty role must reach the signer as an empty list of roles, not as a list with one empty
	// string.
	QTest::newRow("archive, no role") << true << "" << std::string("time-stamp-archive");
}

void ScrivoTest::signConfiguresSigner()
{
	QFETCH(bool, lta);
	QFETCH(QString, role);
	QFETCH(std::string, profile);
	// The setting alone chooses the profile: false gives the plain time-stamp, true the archive
	// one.
	Settings::DEFAULT_LTA.assign(lta);
	const QString path = make(QStringLiteral("tosign.asice"), TwoFiles, {});
	const QByteArray before = sha256(path);
	// Held by a pointer so that it can be destroyed before the end of the test; see the last
	// comparison.
	std::unique_ptr<Scrivo> doc(new Scrivo);
	QVERIFY(doc->open(path, nullptr));
	SoftSigner signer(pki().qualified);
	WarningCapture capture;
	// A county with a letter beyond ASCII.
	QVERIFY(!doc->sign(QString::fromUtf8(corvania::city), QString::fromUtf8(corvania::otherCounty), QString::fromUtf8(corvania::postalCode),
		QStringLiteral("XQ"), role, &signer));
	QCOMPARE(signer.city(), std::string(corvania::city));
	QCOMPARE(signer.stateOrProvince(), std::string(corvania::otherCounty));
	QCOMPARE(signer.postalCode(), std::string(corvania::postalCode));
	QCOMPARE(signer.countryName(), std::string("XQ"));
	QCOMPARE(signer.signerRoles(), role.isEmpty() ? std::vector<std::string>() : std::vector<std::string>{role.toStdString()});
	QCOMPARE(signer.profile(), profile);
	// The device list at the end may be empty, as it depends on what is connected where the test
	// runs.
	QVERIFY2(QRegularExpression(QStringLiteral("^qscrivo4/4\\.11\\.0\\.0 \\(.+ \\(.+/.+\\)\\) Devices: .*$"))
		.match(QString::fromStdString(signer.userAgent())).hasMatch(), signer.userAgent().c_str());
	// The time-stamping service (a closed port here) is asked after the signer signed: the
	// network failure is shown with the chain, and nothing changed.
	QCOMPARE(capture.titles(), QStringList{"Failed to sign container"});
	QCOMPARE(capture.seen.first().text, QStringLiteral("Please check your internet connection."));
	QVERIFY(capture.seen.first().details.contains(QLatin1String("Time-stamping service")));
	// The signer has signed once, yet the document keeps no signature: one without its time-stamp
	// is dropped again.
	QCOMPARE(signer.calls, 1);
	QVERIFY(doc->signatures().isEmpty());
	QVERIFY(!doc->isModified());
	QCOMPARE(doc->state(), SigUnsigned);
	// The document is destroyed before the hash is taken, so anything written while closing it
	// would show up too.
	doc.reset();
	QCOMPARE(sha256(path), before);
}

void ScrivoTest::signRefused()
{
	SoftSigner signer(pki().qualified);
	WarningCapture capture;
	Scrivo none;
	QVERIFY(!none.sign({}, {}, {}, {}, {}, &signer));
	std::unique_ptr<Scrivo> empty(Scrivo::create(file(QStringLiteral("empty.asice")), nullptr));
	QVERIFY(!empty->sign({}, {}, {}, {}, {}, &signer));
	// Both refusals have the same title; only the texts below tell the missing container from the
	// empty one.
	QCOMPARE(capture.titles(), (QStringList{"Failed to sign container", "Failed to sign container"}));
	QCOMPARE(capture.seen[0].text, QStringLiteral("Container is not open"));
	QCOMPARE(capture.seen[1].text, QStringLiteral("Cannot add signature to empty container"));
	// Both refusals come before the signer is configured, so it still has no profile.
	QVERIFY(signer.profile().empty());

	// A failed signing leaves earlier changes marked unsaved.
	capture.clear();
	const QString a = file(QStringLiteral("unsaved.txt"));
	QVERIFY(ConfigFixture::writeFile(a, "unsaved"));
	// With a file in it the container is no longer refused as empty, and adding the file is the
	// unsaved change that has to survive.
	QVERIFY(empty->documentModel()->addFile(a, QStringLiteral("text/plain")));
	QVERIFY(!empty->sign({}, {}, {}, {}, {}, &signer));
	QVERIFY(empty->isModified());
}

void ScrivoTest::extendNotAvailable()
{
	const QString path = make(QStringLiteral("extend.asice"), TwoFiles, {&pki().qualified});
	const QByteArray before = sha256(path);
	WarningCapture capture;
	Scrivo doc;
	QVERIFY(doc.open(path, nullptr));
	// Without the application's signer the document says so and changes nothing.
	QVERIFY(!doc.extend());
	// The refusal is shown to the user; the checks after it confirm that signature count, file
	// name and file content are unchanged.
	QCOMPARE(capture.titles(), QStringList{"Failed to extend container validity"});
	QCOMPARE(doc.signatures().size(), 1);
	QCOMPARE(doc.fileName(), path);
	QCOMPARE(sha256(path), before);
	Scrivo none;
	capture.clear();
	QVERIFY(!none.extend());
	QCOMPARE(capture.seen.value(0).text, QStringLiteral("Container is not open"));
}

void ScrivoTest::documentOutlivesSignatures()
{
	// Declared outside the block, so that the signatures are still there when the document has
	// been destroyed.
	QList<DocSignature> kept;
	{
		Scrivo doc;
		QVERIFY(doc.open(make(QStringLiteral("kept.asice"), TwoFiles, {&pki().qualified}), nullptr));
		kept = doc.signatures();
		// Re-reading replaces the container; the old signatures stay readable.
		QVERIFY(doc.removeSignature(0));
	}
	QCOMPARE(kept.size(), 1);
	// The link to the document turns to null when the document goes, instead of pointing to a
	// destroyed object.
	QCOMPARE(kept.first().parent(), nullptr);
	QVERIFY(!kept.first().cert().isNull());
	// The name is still read from the certificate, although both the removal and the end of the
	// document lie behind it.
	QCOMPARE(kept.first().signerName(), QString::fromStdString(pki().qualified.cert.subjectName("CN")));
	QVERIFY(kept.first().signingTime().isValid());
}

QSCRIVO_TEST_MAIN(ScrivoTest)
#include "tst_scrivo.moc"
