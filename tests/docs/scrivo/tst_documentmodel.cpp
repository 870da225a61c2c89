// The shared behaviour of every file-list model: temporary copies, opening a row, copying
// the rows of another model and the checks before a file is added.

#include "ApplicationTestMain.h"
#include "ConfigFixture.h"
#include "DesktopOpens.h"
#include "WarningCapture.h"

#include "DocumentModel.h"

#include <QtCore/QDirIterator>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

namespace {

// A model over rows held in memory; save writes the row's bytes (reusing its own copy).
class MemoryModel : public DocumentModel
{
public:
	// The name may contain folders, as in "x/a.txt", just like an entry in a container.
	struct Row
	{
		QString name;
		QByteArray content;
	};
	explicit MemoryModel(QList<Row> rows = {}, QString container = QStringLiteral("/nowhere/box.asice"))
		: rows(std::move(rows)), container(std::move(container))
	{}

	// The checks come first, so a refused or unreadable file leaves the rows untouched. Only the
	// bare file name is kept, and added is emitted after the row exists so that a receiver can
	// already read it.
	bool addFile(const QString &file, const QString &mime) override
	{
		if(!verifyFile(container, QFileInfo(file)))
			return false;
		QFile f(file);
		if(!f.open(QFile::ReadOnly))
			return false;
		rows.append({QFileInfo(file).fileName(), f.readAll()});
		mimes.append(mime);
		Q_EMIT added(rows.last().name);
		return true;
	}
	QString data(int row) const override { return rows.value(row).name; }
	// value() gives an empty Row for a number out of range, so this returns 0 instead of failing.
	quint64 fileSize(int row) const override { return quint64(rows.value(row).content.size()); }
	QString mime(int row) const override { return QStringLiteral("application/octet-stream"); }
	bool removeItem(int row) override
	{
		// Must come before removeAt(): afterwards the same number would mean the next row, and the
		// wrong copy would be removed.
		removeTempCopy(row);
		rows.removeAt(row);
		return true;
	}
	int rowCount() const override { return int(rows.size()); }
	// Returns the path written, or an empty string on failure. An existing file is reused only if
	// the model knows it as this row's copy; mere existence is not enough, since anything could
	// lie at that path.
	QString save(int row, const QString &path) const override
	{
		++saves;
		if(QFile::exists(path) && isTempCopy(path, row))
			return path;
		// Removed first because a file already there may be read-only, as copies are once opened,
		// and could not simply be written over.
		QFile::remove(path);
		return TestFiles::writeFile(path, rows.value(row).content) ? path : QString();
	}
	QString containerFileName() const override { return container; }

	QList<Row> rows;
	QStringList mimes;
	QString container;
	mutable int saves = 0;
};

// Works out the sub-folder expected for a row's folder: the first 8 bytes of its SHA-256 as 16 hex
// digits. The folder's own name thus never appears in the path and cannot lead out of it.
QString sub(const QString &folder)
{
	return QString::fromLatin1(QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).left(8).toHex());
}

// Finds the model's temporary folder from one of its copies. depth is 0 for a row without a folder
// and 1 for a row with one, however deep that folder is, because all of it becomes a single
// sub-folder.
QString tempBase(const QString &copy, int depth)
{
	QDir dir = QFileInfo(copy).dir();
	for(int i = 0; i < depth; ++i)
		dir.cdUp();
	return dir.absolutePath();
}

// Carries only the markers of a signature, no real one. That is enough for the model to treat the
// PDF as signed.
const QByteArray SignedPdf = "%PDF-1.7\n1 0 obj << /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached >> endobj\n";

} // namespace

class DocumentModelTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void tempPaths();
	void hostileNames_data();
	void hostileNames();
	void collidingNames();
	void removeCopies();
	void open_data();
	void open();
	void signedPdf_data();
	void signedPdf();
	void signedPdfInNewWindow();
	void addTempFiles_data();
	void addTempFiles();
	void verifyFile();

private:
	QTemporaryDir dir;
	// Numbers the installed configurations. It goes up after each use, so every data row gets a
	// folder and a document number of its own.
	int serial = 1;
};

void DocumentModelTest::initTestCase()
{
	QVERIFY(dir.isValid());
}

void DocumentModelTest::tempPaths()
{
	// Three rows share the file name a.txt and differ only in their folder, so flattened names
	// would overwrite each other. Rows 1 and 3 share x and must land in the same sub-folder.
	MemoryModel model({{"a.txt", "root"}, {"x/a.txt", "in x"}, {"y/a.txt", "in y"}, {"x/b.txt", "b in x"}});
	const QString a = model.saveToTemp(0), xa = model.saveToTemp(1), ya = model.saveToTemp(2), xb = model.saveToTemp(3);
	// Row 0 has no folder, so its copy lies directly in the temporary folder.
	const QString base = QFileInfo(a).absolutePath();
	QVERIFY(QFileInfo(base).fileName().startsWith(QLatin1String("qscrivo4_")));
	QCOMPARE(QFileInfo(base).absolutePath(), QDir::tempPath());
	QCOMPARE(xa, base + QLatin1Char('/') + sub(QStringLiteral("x")) + QStringLiteral("/a.txt"));
	QCOMPARE(ya, base + QLatin1Char('/') + sub(QStringLiteral("y")) + QStringLiteral("/a.txt"));
	QCOMPARE(xb, base + QLatin1Char('/') + sub(QStringLiteral("x")) + QStringLiteral("/b.txt"));
	QCOMPARE(TestFiles::readFile(xa), QByteArray("in x"));
	QCOMPARE(TestFiles::readFile(ya), QByteArray("in y"));
	// The folder is private to the user.
	QCOMPARE(QFileInfo(base).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), QFile::Permissions());
	// A row written again reuses its own copy.
	QCOMPARE(model.saveToTemp(1), xa);
	model.removeTempDir();
	QVERIFY(!QFileInfo::exists(base));
	// After removal the model must still work: the next copy makes a new folder with another name
	// instead of using the old path again.
	const QString again = model.saveToTemp(0);
	QVERIFY(!again.isEmpty());
	QVERIFY(QFileInfo(again).absolutePath() != base);
}

void DocumentModelTest::hostileNames_data()
{
	// The name is a row's name as a container might give it, the file is the expected name of its
	// copy. Only the part after the last slash counts; unsuitable characters become underscores.
	QTest::addColumn<QString>("name");
	QTest::addColumn<QString>("file");
	QTest::newRow("empty") << "" << "_";
	// An empty part or a single dot gives "_", and ".." gives "__", so the copy can never name a
	// folder itself or its parent.
	QTest::newRow("dot") << "." << "_";
	QTest::newRow("dot dot") << ".." << "__";
	QTest::newRow("folder dot dot") << "x/.." << "__";
	// The part before the last slash, "../../../etc", only feeds the hash of the sub-folder, so
	// nothing climbs and "passwd" remains as the file name.
	QTest::newRow("climbing") << "../../../etc/passwd" << "passwd";
	QTest::newRow("absolute") << "/etc/cron.d/job" << "job";
	// A backslash is not taken as a separator here. Each one becomes an underscore, so the whole
	// text stays one file name.
	QTest::newRow("backslashes") << "..\\..\\evil.txt" << ".._.._evil.txt";
	QTest::newRow("trailing slash") << "dir/" << "_";
	QTest::newRow("control") << QStringLiteral("a\nb.txt") << "a_b.txt";
}

void DocumentModelTest::hostileNames()
{
	QFETCH(QString, name);
	QFETCH(QString, file);
	MemoryModel model({{"plain.txt", "x"}, {name, "hostile"}});
	// The harmless first row shows where the folder is without relying on the name under test.
	const QString base = QFileInfo(model.saveToTemp(0)).absolutePath();
	const QString copy = model.saveToTemp(1);
	QVERIFY(!copy.isEmpty());
	QCOMPARE(QFileInfo(copy).fileName(), file);
	// cleanPath() resolves any ".." first, which a plain prefix check would let through. The added
	// slash keeps out a neighbouring folder whose name merely starts the same.
	QVERIFY2(QDir::cleanPath(copy).startsWith(base + QLatin1Char('/')), qPrintable(copy));
	QCOMPARE(TestFiles::readFile(copy), QByteArray("hostile"));
	// Nothing else was written anywhere below the folder's parent.
	model.removeTempCopy(1);
	QVERIFY(!QFile::exists(copy));
}

void DocumentModelTest::collidingNames()
{
	// Both names come out as "a_b.txt" in the same sub-folder.
	MemoryModel model({{"x/a\\b.txt", "first"}, {"x/a_b.txt", "second"}});
	// The first row takes the plain name, so the second must get a different one rather than
	// overwrite it.
	const QString first = model.saveToTemp(0);
	const QString second = model.saveToTemp(1);
	QVERIFY(!first.isEmpty() && !second.isEmpty());
	QVERIFY(first != second);
	QCOMPARE(TestFiles::readFile(first), QByteArray("first"));
	QCOMPARE(TestFiles::readFile(second), QByteArray("second"));
	// Each row finds its own copy again.
	QCOMPARE(model.saveToTemp(1), second);
	QCOMPARE(model.saveToTemp(0), first);
	// Asking for the other row in between must not have rewritten this row's copy with the wrong
	// content.
	QCOMPARE(TestFiles::readFile(model.saveToTemp(1)), QByteArray("second"));

	// A file at a row's place that is no copy of that row is written anew.
	MemoryModel other(QList<MemoryModel::Row>{{"c.txt", "mine"}});
	const QString c = other.saveToTemp(0);
	// Once removed, the copy is forgotten. The file then put at the same path is not the model's,
	// so saving keeps the path but replaces the content.
	other.removeTempCopy(0);
	QVERIFY(TestFiles::writeFile(c, "left by someone"));
	QCOMPARE(other.saveToTemp(0), c);
	QCOMPARE(TestFiles::readFile(c), QByteArray("mine"));
}

void DocumentModelTest::removeCopies()
{
	MemoryModel model({{"a.txt", "a"}, {"sub/b.txt", "b"}});
	// Nothing to remove before a folder exists.
	model.removeTempCopy(0);
	// Both calls must do nothing here, since no copy has been made yet.
	model.removeTempDir();
	const QString a = model.saveToTemp(0), b = model.saveToTemp(1);
	// Read-only is the state in which open() leaves a copy, so removal has to cope with it.
	QVERIFY(QFile::setPermissions(a, QFile::ReadOwner));
	QVERIFY(QFile::setPermissions(b, QFile::ReadOwner));
	model.removeTempCopy(0);
	QVERIFY(!QFile::exists(a));
	QVERIFY(QFile::exists(b));
	const QString base = tempBase(b, 1);
	// Read-only copies in sub-folders go with the folder.
	model.removeTempDir();
	QVERIFY(!QFileInfo::exists(base));
}

void DocumentModelTest::open_data()
{
	QTest::addColumn<QByteArray>("allowed"); // the central "ALLOWED-EXTENSIONS"; empty: absent
	QTest::addColumn<QString>("name");
	QTest::addColumn<bool>("opens");
	QTest::newRow("built-in txt") << QByteArray() << "notes.txt" << true;
	// The extension is compared without regard to case.
	QTest::newRow("built-in upper-case PDF") << QByteArray() << "scan.PDF" << true;
	QTest::newRow("built-in exe") << QByteArray() << "setup.exe" << false;
	QTest::newRow("no dot") << QByteArray() << "README" << false;
	// Only the file name is searched for a dot. The folder "v1.txt" must not lend its extension to
	// README.
	QTest::newRow("dot in folder only") << QByteArray() << "v1.txt/README" << false;
	QTest::newRow("central allows") << QByteArray("[\"exe\"]") << "setup.exe" << true;
	// A central list replaces the built-in one instead of adding to it, so txt is no longer
	// allowed.
	QTest::newRow("central refuses built-in") << QByteArray("[\"exe\"]") << "notes.txt" << false;
	// An empty array is still a list and allows nothing, unlike an absent entry, which leaves the
	// built-in list in force.
	QTest::newRow("central empty refuses all") << QByteArray("[]") << "notes.txt" << false;
	// A value that is not an array is no list: with the string notes.txt still opens, and with the
	// object below setup.exe still does not, both as under the built-in list.
	QTest::newRow("central string") << QByteArray("\"exe\"") << "notes.txt" << true;
	QTest::newRow("central object") << QByteArray("{\"exe\": 1}") << "setup.exe" << false;
}

void DocumentModelTest::open()
{
	QFETCH(QByteArray, allowed);
	QFETCH(QString, name);
	QFETCH(bool, opens);
	// The configuration must be in place before the model opens anything. An empty column adds no
	// entry at all, which differs from an empty list.
	QVERIFY(ConfigFixture::installBuiltIn(dir.filePath(QStringLiteral("conf%1").arg(serial)), ConfigFixture::document(serial,
		allowed.isEmpty() ? QByteArray() : "\"ALLOWED-EXTENSIONS\": " + allowed)));
	++serial;
	WarningCapture capture;
	DesktopOpens desktop;
	int windows = 0;
	DocumentModel::setWindowOpener([&windows](const QString &) { ++windows; });
	MemoryModel model({{"first.txt", "x"}, {name, "content"}});
	// The model has rows 0 and 1, so 2 and -1 lie just outside on either side. Both are ignored
	// without opening or warning about anything.
	model.open(2);
	model.open(-1);
	QVERIFY(desktop.urls.isEmpty() && capture.seen.isEmpty());
	model.open(1);
	QCOMPARE(windows, 0);
	if(opens)
	{
		QCOMPARE(desktop.urls.size(), 1);
		const QString copy = desktop.urls.first().toLocalFile();
		QCOMPARE(TestFiles::readFile(copy), QByteArray("content"));
		// permissions() also reports the rights of the current user, so the comparison is limited
		// to the owner, group and other bits.
		const QFile::Permissions modeBits = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
			QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
		// Owner-read only.
		QCOMPARE(QFileInfo(copy).permissions() & modeBits, QFile::ReadOwner);
		QVERIFY(capture.seen.isEmpty());
		// Opened twice: the same copy.
		model.open(1);
		// The second opening finds the read-only copy and reuses it instead of failing to write it
		// again.
		QCOMPARE(desktop.urls.value(1), desktop.urls.first());
	}
	else
	{
		QVERIFY(desktop.urls.isEmpty());
		QCOMPARE(capture.titles(), QStringList{"Failed to open file"});
		QCOMPARE(capture.seen.first().text,
			QStringLiteral("A file with this extension cannot be opened in the Scrivo4 Client. Download the file to view it."));
		QCOMPARE(capture.seen.first().buttons, QStringList{"OK"});
	}
	// The opener is shared by all models and refers to this function's local counter, so it must
	// be cleared before the function ends.
	DocumentModel::setWindowOpener({});
}

void DocumentModelTest::signedPdf_data()
{
	QTest::addColumn<QString>("container");
	QTest::addColumn<QByteArray>("content");
	QTest::addColumn<bool>("window");
	QTest::newRow("signed PDF in ASiC") << "/x/box.asice" << SignedPdf << true;
	// When the container is itself a PDF, its signed file goes to the desktop's viewer instead of
	// a new window. The next row shows that the container's extension is matched in any case.
	QTest::newRow("signed PDF from a PDF") << "/x/box.pdf" << SignedPdf << false;
	QTest::newRow("signed PDF from a PDF, upper case") << "/x/BOX.PDF" << SignedPdf << false;
	QTest::newRow("plain PDF") << "/x/box.asice" << QByteArray("%PDF-1.7\nnothing signed\n") << false;
}

void DocumentModelTest::signedPdf()
{
	QFETCH(QString, container);
	QFETCH(QByteArray, content);
	QFETCH(bool, window);
	QVERIFY(ConfigFixture::installBuiltIn(dir.filePath(QStringLiteral("conf%1").arg(serial)), ConfigFixture::document(serial)));
	++serial;
	DesktopOpens desktop;
	QStringList windows;
	DocumentModel::setWindowOpener([&windows](const QString &file) { windows.append(file); });
	MemoryModel model(QList<MemoryModel::Row>{{"contract.pdf", content}}, container);
	model.open(0);
	// Exactly one of the two ways is taken, never both and never neither.
	QCOMPARE(windows.size(), window ? 1 : 0);
	QCOMPARE(desktop.urls.size(), window ? 0 : 1);
	const QString copy = window ? windows.first() : desktop.urls.first().toLocalFile();
	QCOMPARE(TestFiles::readFile(copy), content);
	DocumentModel::setWindowOpener({});
}

void DocumentModelTest::signedPdfInNewWindow()
{
	// No opener is installed in this test, so the model falls back to its own way of opening a
	// window. This relies on the earlier tests having cleared theirs.
	QVERIFY(ConfigFixture::installBuiltIn(dir.filePath(QStringLiteral("conf%1").arg(serial)), ConfigFixture::document(serial)));
	++serial;
	DesktopOpens desktop;
	MemoryModel model(QList<MemoryModel::Row>{{"contract.pdf", SignedPdf}});
	// Looks the windows up by class name through the meta-object, so the test needs no declaration
	// of that class.
	const auto windows = [] {
		QList<QWidget *> result;
		for(QWidget *w : QApplication::topLevelWidgets())
			if(w->inherits("MainWindow"))
				result.append(w);
		return result;
	};
	QVERIFY(windows().isEmpty());
	model.open(0);
	// The program's own window, not the desktop's viewer.
	QTRY_COMPARE(windows().size(), 1);
	QVERIFY(desktop.urls.isEmpty());
	for(QWidget *w : windows())
		w->close();
	// Carries out pending deleteLater() calls now, while the model and the desktop capture still
	// exist.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void DocumentModelTest::addTempFiles_data()
{
	QTest::addColumn<bool>("ownFolder");
	QTest::newRow("takes the other's folder") << false;
	QTest::newRow("keeps its own folder") << true;
}

void DocumentModelTest::addTempFiles()
{
	QFETCH(bool, ownFolder);
	WarningCapture capture;
	MemoryModel target(QList<MemoryModel::Row>{{"mine.txt", "mine"}});
	QString ownCopy;
	// Saving a row first gives the target a temporary folder of its own, which is the whole
	// difference between the two cases.
	if(ownFolder)
		ownCopy = target.saveToTemp(0);
	// Made on the heap so that it can be deleted halfway, before the target's copies are read.
	auto *source = new MemoryModel({{"one.txt", "1"}, {"docs/two.txt", "2"}});
	const QString sourceBase = tempBase(source->saveToTemp(1), 1);
	QSignalSpy added(&target, &DocumentModel::added);
	target.addTempFiles(source);
	// A null source is ignored: the counts below still show only the two rows of the first call.
	target.addTempFiles(nullptr);
	QCOMPARE(added.size(), 2);
	QCOMPARE(target.rowCount(), 3);
	QCOMPARE(target.mimes, (QStringList{"application/octet-stream", "application/octet-stream"}));
	QVERIFY(capture.seen.isEmpty());
	// The copies stay readable for the target's life, also after the source is gone.
	delete source;
	// Row 0 is the target's own file, so the added ones are rows 1 and 2.
	const QString one = target.saveToTemp(1), two = target.saveToTemp(2);
	QCOMPARE(TestFiles::readFile(one), QByteArray("1"));
	QCOMPARE(TestFiles::readFile(two), QByteArray("2"));
	// A target without a folder takes over the source's, which then outlives the source. Otherwise
	// the folder goes when the source is deleted.
	QCOMPARE(QFileInfo::exists(sourceBase), !ownFolder);
	// The target's own copies lie in its folder, the other model's one or its own.
	const QString base = ownFolder ? QFileInfo(ownCopy).absolutePath() : sourceBase;
	if(ownFolder)
		QCOMPARE(tempBase(one, 0), base);
	QVERIFY2(one.startsWith(base + QLatin1Char('/')) && two.startsWith(base + QLatin1Char('/')), qPrintable(one));
	int files = 0;
	for(QDirIterator it(base, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
		++files;
	QVERIFY(files >= 2);
}

void DocumentModelTest::verifyFile()
{
	WarningCapture capture;
	const QString container = dir.filePath(QStringLiteral("box.asice"));
	QVERIFY(TestFiles::writeFile(container, ""));
	// The angle brackets let the later checks see whether a file name is escaped before it is
	// shown.
	const QString empty = dir.filePath(QStringLiteral("a<b>.txt"));
	QVERIFY(TestFiles::writeFile(empty, ""));
	const QString full = dir.filePath(QStringLiteral("full.txt"));
	QVERIFY(TestFiles::writeFile(full, "data"));
	MemoryModel model({{"a<b>.txt", "x"}, {"FULL.txt", "y"}}, container);

	// The container itself is refused before the empty-file check.
	QVERIFY(!model.verifyFile(container, QFileInfo(container)));
	// An empty file already in the list gets the empty-file message.
	QVERIFY(!model.verifyFile(container, QFileInfo(empty)));
	// The same path now has content, so it passes the empty-file check and reaches the check for a
	// name already in the list.
	QVERIFY(TestFiles::writeFile(empty, "now full"));
	QVERIFY(!model.verifyFile(container, QFileInfo(empty)));
	// Names compare case-sensitively.
	QVERIFY(model.verifyFile(container, QFileInfo(full)));
	// Four calls but three warnings: the accepted file, full.txt beside the listed FULL.txt, must
	// not produce one.
	QCOMPARE(capture.titles(), (QStringList{"Cannot add container to same container",
		"Cannot add empty file to the container", "File is already in container"}));
	QCOMPARE(capture.seen[0].text, container);
	QCOMPARE(capture.seen[0].buttons, QStringList{"Cancel"});
	// Names from outside are shown as text, never as markup.
	QCOMPARE(capture.seen[1].text, empty.toHtmlEscaped());
	QCOMPARE(capture.seen[2].text, QStringLiteral("a&lt;b&gt;.txt"));
	QVERIFY(!capture.seen[2].modal);
}

QSCRIVO_TEST_MAIN(DocumentModelTest)
#include "tst_documentmodel.moc"
