// The encrypted container's file list: adding with its size limit, removing, saving and
// opening rows by the document's state, and the device copy. Runs as an unprivileged user,
// so that file permissions count.
#include "ApplicationTestMain.h"
#include "ConfigFixture.h"
#include "DesktopOpens.h"
#include "TestCa.h"
#include "WarningCapture.h"

#include "CDocumentModel.h"
#include "CryptoDoc.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <unistd.h>

namespace {

using ConfigFixture::readFile;
using ConfigFixture::writeFile;

// Whether this process holds a descriptor for path.
bool isOpenHere(const QString &path)
{
	// The links under /proc/self/fd name resolved paths, so the path is resolved too. Comparing
	// the raw string would miss an open file reached through a symbolic link, such as a linked
	// temporary folder.
	const QString target = QFileInfo(path).canonicalFilePath();
	for(const QFileInfo &fd: QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
		if(fd.symLinkTarget() == target)
			return true;
	return false;
}

// Takes at most limit bytes, then refuses.
class ShortDevice: public QIODevice
{
public:
	// The device opens itself, so a test can hand it straight to copyIODevice(). A write to a
	// QIODevice that is not open fails before writeData() is reached.
	explicit ShortDevice(qint64 limit): left(limit) { open(WriteOnly); }
	qint64 readData(char *, qint64) override { return -1; }
	qint64 writeData(const char *, qint64 n) override
	{
		// With a limit of 20000, a first write of 16384 is taken whole and leaves 3616. The next
		// is taken up to those 3616 bytes, and after that each write returns 0.
		const qint64 taken = std::min(n, left);
		left -= taken;
		return taken;
	}

private:
	qint64 left;
};

// Fails every read.
class BrokenDevice: public QIODevice
{
public:
	// Opened for reading so that read() really reaches readData(). The -1 then comes from the
	// device and not from the closed-device check.
	BrokenDevice() { open(ReadOnly); }
	qint64 readData(char *, qint64) override { return -1; }
	qint64 writeData(const char *, qint64) override { return -1; }
};

}

// Qt Test runs init() and cleanup() around each test function and around each row of its data.
// Each run therefore starts with empty "in" and "out" folders and an empty list of warnings.
// Source files go to "in", saved ones mostly to "out".
class CDocumentModelTest: public QObject
{
	Q_OBJECT
private slots:
	void initTestCase();
	void init();
	void cleanup();
	void copyDevice();
	void sizeLimit_data();
	void sizeLimit();
	void addFile();
	void addRefused_data();
	void addRefused();
	void removeItem();
	void save();
	void failedSaveLeavesNothing_data();
	void failedSaveLeavesNothing();
	void byState();

private:
	QString path(const QString &name) const { return dir.filePath(name); }
	// Writes a source file into "in" and returns its path. A failed write gives an empty path, so
	// the addFile() that follows gets no usable file and the test stops there.
	QString file(const QString &name, const QByteArray &data)
	{
		const QString p = path(QStringLiteral("in/") + name);
		return writeFile(p, data) ? p : QString();
	}

	QTemporaryDir dir;
	// Held by pointer so that init() can start a fresh capture and cleanup() can end it. Counts
	// such as seen.size() therefore cover one run only.
	std::unique_ptr<WarningCapture> warnings;
};

void CDocumentModelTest::initTestCase()
{
	QVERIFY(dir.isValid());
	// The tests compare warning texts word for word, so the language is fixed before the first of
	// them runs.
	static_cast<Application*>(qApp)->applyLanguage(QStringLiteral("en"));
}

void CDocumentModelTest::init()
{
	// Clears what the previous run left. Without it a file saved by one row of data could still be
	// there for the next and make its checks pass or fail wrongly.
	QDir(path(QStringLiteral("in"))).removeRecursively();
	QDir(path(QStringLiteral("out"))).removeRecursively();
	QVERIFY(QDir().mkpath(path(QStringLiteral("in"))));
	QVERIFY(QDir().mkpath(path(QStringLiteral("out"))));
	warnings = std::make_unique<WarningCapture>();
}

void CDocumentModelTest::cleanup()
{
	// Qt Test also calls cleanup() after a failed test, so the capture ends here whichever way the
	// test left.
	warnings.reset();
}

void CDocumentModelTest::copyDevice()
{
	QBuffer empty;
	empty.open(QIODevice::ReadOnly);
	QBuffer out;
	out.open(QIODevice::WriteOnly);
	// An empty source gives 0, which a caller can tell from the -1 of a failed copy.
	QCOMPARE(copyIODevice(&empty, &out), 0);

	// From the source's position on, in 16 KiB steps.
	QByteArray data(40000, 'd');
	// The last byte differs from the rest, so a copy that repeats or loses a piece near the end
	// does not compare equal.
	data[39999] = 'e';
	QBuffer source(&data);
	source.open(QIODevice::ReadOnly);
	source.seek(5);
	// The source stands at 5, so 40000 - 5 = 39995 bytes are copied. That takes two full steps of
	// 16384 and a last one of 7227.
	QCOMPARE(copyIODevice(&source, &out), 39995);
	QCOMPARE(out.data(), data.mid(5));

	source.seek(0);
	// Room for one full step and 3616 bytes of the second. The short write has to be reported as
	// -1, not as the number of bytes that did fit.
	ShortDevice tight(20000);
	QCOMPARE(copyIODevice(&source, &tight), -1);
	BrokenDevice broken;
	QCOMPARE(copyIODevice(&broken, &out), -1);
}

// The limit is 120 MiB, 120 * 1024 * 1024 = 125829120 bytes, and that size itself is still
// accepted. It holds for ".arca" in either letter case and not for ".arca2", which takes the
// 130,000,000 bytes the other refuses.
void CDocumentModelTest::sizeLimit_data()
{
	QTest::addColumn<QString>("container");
	QTest::addColumn<qint64>("size");
	QTest::addColumn<bool>("accepted");
	QTest::newRow("130,000,000 into .arca") << "c.arca" << qint64(130000000) << false;
	QTest::newRow("130,000,000 into .ARCA") << "c.ARCA" << qint64(130000000) << false;
	QTest::newRow("130,000,000 into .arca2") << "c.arca2" << qint64(130000000) << true;
	QTest::newRow("120 MiB into .arca") << "c.arca" << qint64(125829120) << true;
	QTest::newRow("120 MiB and a byte into .arca") << "c.arca" << qint64(125829121) << false;
}

void CDocumentModelTest::sizeLimit()
{
	QFETCH(QString, container);
	QFETCH(qint64, size);
	QFETCH(bool, accepted);
	const QString big = path(QStringLiteral("in/big.bin"));
	{
		// A sparse file: the size without the disk space.
		QFile f(big);
		QVERIFY(f.open(QFile::WriteOnly));
		QVERIFY(f.resize(size));
	}
	CryptoDoc doc;
	// The version follows the file name: "c.arca2" ends in 2 and gives version 2, while "c.arca"
	// and "c.ARCA" give version 1.
	doc.clear(path(container), container.endsWith(QLatin1String("2")) ? 2 : 1);
	QCOMPARE(doc.documentModel()->addFile(big), accepted);
	QCOMPARE(doc.documentModel()->rowCount(), accepted ? 1 : 0);
	// A refusal shows exactly one warning, and an accepted file shows none.
	QCOMPARE(warnings->seen.size(), accepted ? 0 : 1);
	if(!accepted)
	{
		QCOMPARE(warnings->seen[0].title, "Failed to add file");
		QVERIFY(warnings->seen[0].text.startsWith(
			QStringLiteral("Added file(s) exceeds the maximum size limit of the container (\u223c120MB). <a href=\"https://")));
		QVERIFY(warnings->seen[0].text.endsWith(QLatin1String("\">Read more about it</a>")));
	}
	else
		QCOMPARE(doc.documentModel()->fileSize(0), quint64(size));
}

void CDocumentModelTest::addFile()
{
	CryptoDoc doc;
	doc.clear(path(QStringLiteral("c.arca2")), 2);
	CDocumentModel *model = doc.documentModel();
	// The spy has to exist before the file is added, as it records only what is emitted after it
	// was made.
	QSignalSpy added(model, &DocumentModel::added);
	// A decomposed "ä" and a direction mark: shown normalised.
	const QString name = QStringLiteral("a\u0308\u200e.txt");
	// The name on disk keeps its decomposed letter and the mark. The checks below show that the
	// signal and the row carry the composed name, while the source is still found under the
	// original one.
	const QString p = file(name, "content");
	QVERIFY(model->addFile(p, QStringLiteral("text/plain")));
	QCOMPARE(added.size(), 1);
	QCOMPARE(added[0][0].toString(), QStringLiteral("\u00e4.txt"));
	QCOMPARE(model->rowCount(), 1);
	QCOMPARE(model->data(0), QStringLiteral("\u00e4.txt"));
	QCOMPARE(model->mime(0), "text/plain");
	QCOMPARE(model->fileSize(0), 7u);
	QCOMPARE(model->containerFileName(), path(QStringLiteral("c.arca2")));
	// Nothing is held open while the file waits for the encryption.
	QVERIFY(!isOpenHere(p));
	// Added without a media type, so the row falls back to "application/octet-stream".
	QVERIFY(model->addFile(file(QStringLiteral("b.bin"), "b")));
	QCOMPARE(model->mime(1), "application/octet-stream");
	QVERIFY(warnings->seen.isEmpty());
}

void CDocumentModelTest::addRefused_data()
{
	QTest::addColumn<QString>("kind");
	QTest::addColumn<QString>("title");
	// An empty title means that the refusal is silent: addFile() returns false and no warning is
	// expected.
	QTest::newRow("not readable") << "unreadable" << QString();
	QTest::newRow("the container itself") << "self" << "Cannot add container to same container";
	QTest::newRow("empty") << "empty" << "Cannot add empty file to the container";
	QTest::newRow("already listed") << "twice" << "File is already in container";
	QTest::newRow("no file name") << "unnamed" << "Failed to add file";
}

void CDocumentModelTest::addRefused()
{
	QFETCH(QString, kind);
	QFETCH(QString, title);
	// Root can read a file whatever its mode bits say, so the "not readable" row would be accepted
	// and the test would mean nothing.
	QVERIFY2(getuid() != 0, "runs as an unprivileged user");
	CryptoDoc doc;
	// The container is named inside "in", the folder file() writes to. The "self" case can then
	// create a file at exactly the container's own path.
	const QString container = path(QStringLiteral("in/c.arca2"));
	if(kind != QLatin1String("unnamed"))
		doc.clear(container, 2);
	QString p = file(QStringLiteral("f.txt"), "data");
	if(kind == QLatin1String("unreadable"))
		QVERIFY(QFile::setPermissions(p, QFile::WriteOwner));
	else if(kind == QLatin1String("self"))
		p = file(QStringLiteral("c.arca2"), "container");
	else if(kind == QLatin1String("empty"))
		p = file(QStringLiteral("e.txt"), {});
	else if(kind == QLatin1String("twice"))
		QVERIFY(doc.documentModel()->addFile(p));
	// Counted after the setup, because the "twice" case has already added one row. The refused
	// call must leave this number unchanged, be it 0 or 1.
	const int rows = doc.documentModel()->rowCount();
	QVERIFY(!doc.documentModel()->addFile(p));
	QCOMPARE(doc.documentModel()->rowCount(), rows);
	QCOMPARE(warnings->titles(), title.isEmpty() ? QStringList() : QStringList { title });
}

void CDocumentModelTest::removeItem()
{
	CryptoDoc doc;
	doc.clear(path(QStringLiteral("c.arca2")), 2);
	CDocumentModel *model = doc.documentModel();
	for(const char *name: { "one.txt", "two.txt", "three.txt" })
		QVERIFY(model->addFile(file(QLatin1String(name), name)));
	// Row 1 is "two.txt". Its temporary copy is made first, so that removing the row has something
	// to delete.
	const QString copy = model->saveToTemp(1);
	QVERIFY(QFile::exists(copy));
	QVERIFY(model->removeItem(1));
	QVERIFY(!QFile::exists(copy));
	QCOMPARE(model->rowCount(), 2);
	QCOMPARE(model->data(0), "one.txt");
	QCOMPARE(model->data(1), "three.txt");
	QVERIFY(warnings->seen.isEmpty());
	// Two rows are left, 0 and 1, so 2 is the first index past the end. Both it and -1 are refused
	// with a warning, and the list stays as it is.
	QVERIFY(!model->removeItem(2));
	QVERIFY(!model->removeItem(-1));
	QCOMPARE(warnings->titles(), QStringList({ "Failed remove document from container",
		"Failed remove document from container" }));
	QCOMPARE(warnings->seen[0].text, "Internal error");
	QCOMPARE(model->rowCount(), 2);
}

void CDocumentModelTest::save()
{
	CryptoDoc doc;
	doc.clear(path(QStringLiteral("c.arca2")), 2);
	CDocumentModel *model = doc.documentModel();
	QVERIFY(model->addFile(file(QStringLiteral("a.txt"), "first")));
	QVERIFY(model->addFile(file(QStringLiteral("b.txt"), "second")));
	const QString out = path(QStringLiteral("out/a.txt"));
	// A successful save returns the path it was given, and a failed one returns an empty string.
	QCOMPARE(model->save(0, out), out);
	QCOMPARE(readFile(out), QByteArray("first"));
	// A file the user chose to replace is replaced, not reported as saved.
	QVERIFY(writeFile(out, "old"));
	QCOMPARE(model->save(0, out), out);
	QCOMPARE(readFile(out), QByteArray("first"));
	// The folder holds the saved file and nothing beside it, so replacing the old one left no
	// helper file behind.
	QCOMPARE(QDir(path(QStringLiteral("out"))).entryList(QDir::Files), QStringList { QStringLiteral("a.txt") });

	// The temporary copy of a row is written once and used again for that row only.
	const QString copy = model->saveToTemp(0);
	QVERIFY(!copy.isEmpty());
	// Gives the owner write permission first, so that the next line can put a mark into the copy.
	QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
	QVERIFY(writeFile(copy, "marked"));
	// The mark survives the second call, which shows that the existing copy was handed out again
	// and not written anew.
	QCOMPARE(model->saveToTemp(0), copy);
	QCOMPARE(readFile(copy), QByteArray("marked"));
	// Saving row 1 over the copy of row 0 must bring the bytes of row 1. The file already at the
	// target is no reason to skip the write.
	QCOMPARE(model->save(1, copy), copy);
	QCOMPARE(readFile(copy), QByteArray("second"));
	QVERIFY(warnings->seen.isEmpty());
}

void CDocumentModelTest::failedSaveLeavesNothing_data()
{
	QTest::addColumn<QString>("failure");
	QTest::newRow("file changed since it was added") << "changed";
	QTest::newRow("file gone") << "gone";
	QTest::newRow("folder not writable") << "folder";
}

void CDocumentModelTest::failedSaveLeavesNothing()
{
	QFETCH(QString, failure);
	CryptoDoc doc;
	doc.clear(path(QStringLiteral("c.arca2")), 2);
	// The source has 10 bytes when it is added. The "changed" case then cuts it to 3, so it no
	// longer has the size the row was added with.
	const QString source = file(QStringLiteral("a.txt"), "first file");
	QVERIFY(doc.documentModel()->addFile(source));
	const QString folder = path(QStringLiteral("out/locked"));
	QVERIFY(QDir().mkpath(folder));
	if(failure == QLatin1String("changed"))
		QVERIFY(QFile::resize(source, 3));
	else if(failure == QLatin1String("gone"))
		QVERIFY(QFile::remove(source));
	else
		QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
	const QString out = folder + QStringLiteral("/a.txt");
	QCOMPARE(doc.documentModel()->save(0, out), QString());
	// Write permission comes back before the checks below, since a failing check returns at once.
	// Without it, a file left in the folder could not be deleted by init() or by the temporary
	// directory.
	QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
	QCOMPARE(warnings->seen.size(), 1);
	QCOMPARE(warnings->seen[0].title, "Failed to save file");
	QCOMPARE(warnings->seen[0].text, out);
	// Hidden entries are listed as well, so a partly written file under a dotted name would also
	// be found.
	QVERIFY(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

void CDocumentModelTest::byState()
{
	DesktopOpens opens;
	CryptoDoc doc;
	const QString container = path(QStringLiteral("out/c.arca2"));
	doc.clear(container, 2);
	CDocumentModel *model = doc.documentModel();
	QVERIFY(model->addFile(file(QStringLiteral("a.txt"), "shown")));
	// While the document is plain, opening a row hands the desktop a local file with the row's
	// bytes.
	model->open(0);
	QCOMPARE(opens.urls.size(), 1);
	QCOMPARE(readFile(opens.urls[0].toLocalFile()), QByteArray("shown"));

	QVERIFY(doc.encrypt({}, {}, "pw"));
	QVERIFY(doc.isEncrypted());
	// A version-2 container shows no rows once it is encrypted, in contrast to the version-1
	// container further down.
	QCOMPARE(model->rowCount(), 0);
	QVERIFY(!model->addFile(file(QStringLiteral("b.txt"), "b")));
	QCOMPARE(warnings->seen.size(), 1);
	QCOMPARE(warnings->seen[0].text, "Container is encrypted");

	// Listed but encrypted rows of a version-1 container: nothing is saved or opened.
	const testca::Issued recipient = testca::Ca().issue({ { "CN", "Recipient" } }, { { "keyUsage", "keyAgreement" } });
	CryptoDoc v1;
	v1.clear(path(QStringLiteral("out/c.arca")), 1);
	QVERIFY(v1.documentModel()->addFile(file(QStringLiteral("c.txt"), "listed")));
	v1.addKey(CryptoDoc::Key(recipient.cert));
	QVERIFY(v1.encrypt());
	QCOMPARE(v1.documentModel()->rowCount(), 1);
	QCOMPARE(v1.documentModel()->data(0), "c.txt");
	v1.documentModel()->open(0);
	// Still the one URL from the plain document above: opening the listed row reached the desktop
	// with nothing.
	QCOMPARE(opens.urls.size(), 1);
	QCOMPARE(v1.documentModel()->save(0, path(QStringLiteral("out/x"))), QString());
	QVERIFY(!QFile::exists(path(QStringLiteral("out/x"))));
	QVERIFY(!v1.documentModel()->removeItem(0));
	QCOMPARE(v1.documentModel()->rowCount(), 1);
}

QSCRIVO_TEST_MAIN(CDocumentModelTest)
#include "tst_cdocumentmodel.moc"
