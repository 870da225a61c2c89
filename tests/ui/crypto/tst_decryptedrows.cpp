// The decrypted files of an encrypted container in the page's file list when two of them have
// the same name ("a/x.txt" and "b/x.txt" both become rows named "x.txt"): each row is dragged,
// saved on its own and saved with all the others as its own bytes (checked with cmp).
#include "ApplicationTestMain.h"
#include "DialogDriver.h"
#include "KeyContainer.h"
#include "WarningCapture.h"

#include "CDocumentModel.h"
#include "CryptoDoc.h"
#include "FileItem.h"
#include "FileList.h"

#include "MemoryFiles.h"

#include <QtCore/QMimeData>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QDrag>
#include <QtTest/QtTest>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QPushButton>

using namespace torvik::qscrivo4;

namespace {

// Ends drags at once with a chosen drop action and keeps what was dragged.
class DragList : public FileList
{
public:
	// Stands for what the drop target would report. With MoveAction the list is expected to remove
	// the dragged copy.
	Qt::DropAction answer = Qt::CopyAction;
	// Grows with every drag and is never cleared, so a test finds the n-th drag at index n - 1.
	QList<QUrl> urls;

protected:
	// Replaces the real drag, which would wait for a drop from the user, and returns at once with
	// the chosen action.
	Qt::DropAction execDrag(QDrag *drag) override
	{
		urls += drag->mimeData()->urls();
		return answer;
	}
};

// False if the file can't be opened or not all bytes are taken.
bool writeFile(const QString &path, const QByteArray &data)
{
	QFile f(path);
	return f.open(QFile::WriteOnly | QFile::Truncate) && f.write(data) == data.size();
}

// Whether cmp finds the file equal to data.
bool sameBytes(const QString &file, const QByteArray &data)
{
	const QString expected = file + QStringLiteral(".expected");
	// cmp returns 0 only for identical files. Differing bytes, a missing file and a cmp that can't
	// be started all give another value, so each of them counts as not equal.
	const bool same = writeFile(expected, data) && QProcess::execute(QStringLiteral("cmp"), { file, expected }) == 0;
	QFile::remove(expected);
	return same;
}

// Items of other types are skipped. The tests use the index as the row of the model, so row 0
// belongs to contents[0].
QList<FileItem *> fileRows(FileList &list)
{
	QList<FileItem *> result;
	for(Item *item : list.items())
		if(auto *row = qobject_cast<FileItem *>(item))
			result.append(row);
	return result;
}

// The pointer travels from (5,5) to (60,20), which is 55 + 15 = 70 pixels and well above Qt's
// usual drag threshold of 10. The move event is built by hand so that it reports the left button
// as held.
void drag(FileItem *row)
{
	QTest::mousePress(row, Qt::LeftButton, {}, QPoint(5, 5));
	QMouseEvent move(QEvent::MouseMove, QPointF(60, 20), row->mapToGlobal(QPointF(60, 20)), Qt::NoButton, Qt::LeftButton, {});
	QCoreApplication::sendEvent(row, &move);
	QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(60, 20));
}

} // namespace

// One container with two files of the same name is written once, then opened and decrypted anew
// for each test. The tests drag or save the rows of a real list over the document's model, and
// compare the resulting files with contents.
class DecryptedRowsTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void init();
	void cleanup();
	void dragEach();
	void saveEach();
	void saveAll();

private:
	QString path(const QString &name) const { return dir.filePath(name); }

	QTemporaryDir dir;
	std::unique_ptr<QWidget> window;
	std::unique_ptr<CryptoDoc> doc;
	// Belongs to window as a child widget, so it is only borrowed here.
	DragList *list = nullptr;
	// Indexed by row. The texts differ in length as well as in wording, 13 and 21 bytes, so
	// mixed-up rows can't pass as equal.
	const QList<QByteArray> contents { "x in folder a", "x in folder b, longer" };
};

void DecryptedRowsTest::initTestCase()
{
	QVERIFY(dir.isValid());
	arcatest::MemorySource source({ { "a/x.txt", { contents[0].cbegin(), contents[0].cend() } },
		{ "b/x.txt", { contents[1].cbegin(), contents[1].cend() } } });
	QVERIFY(KeyContainer::write(path(QStringLiteral("folders.arca2")), source));
}

// Every test gets a freshly decrypted document and an empty out folder. Files left there by one
// test would otherwise raise replace questions in another.
void DecryptedRowsTest::init()
{
	QDir(path(QStringLiteral("out"))).removeRecursively();
	QVERIFY(QDir().mkpath(path(QStringLiteral("out"))));
	doc = std::make_unique<CryptoDoc>();
	QVERIFY(doc->open(path(QStringLiteral("folders.arca2"))));
	// Done before the list receives the model, so its rows are already the two decrypted files.
	QVERIFY(KeyContainer::decrypt(*doc));
	window = std::make_unique<QWidget>();
	window->resize(700, 600);
	list = new DragList;
	list->setParent(window.get());
	list->init(ItemFile, "Encrypted files");
	list->stateChange(CryptoPlain);
	list->setContainerPath(doc->fileName());
	list->setModel(doc->documentModel());
	window->show();
	QCOMPARE(fileRows(*list).size(), 2);
	// The folder part of the stored names is dropped, which makes the two rows equal by name.
	QCOMPARE(doc->documentModel()->data(0), QStringLiteral("x.txt"));
	QCOMPARE(doc->documentModel()->data(1), QStringLiteral("x.txt"));
}

void DecryptedRowsTest::cleanup()
{
	// The list goes first, together with its window, because it shows a model that belongs to the
	// document.
	window.reset();
	list = nullptr;
	doc.reset();
}

void DecryptedRowsTest::dragEach()
{
	// Dragged in reverse, so the bytes must follow the row and not the order of the drags. The
	// first URL therefore belongs to the second row.
	drag(fileRows(*list).at(1));
	drag(fileRows(*list).at(0));
	QCOMPARE(list->urls.size(), 2);
	const QString second = list->urls[0].toLocalFile(), first = list->urls[1].toLocalFile();
	// The file names are equal, so the copies must lie in different folders.
	QVERIFY(first != second);
	QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("x.txt"));
	QCOMPARE(QFileInfo(second).fileName(), QStringLiteral("x.txt"));
	QVERIFY(sameBytes(first, contents[0]));
	QVERIFY(sameBytes(second, contents[1]));

	// A move takes the dragged row's copy away, and only that one.
	list->answer = Qt::MoveAction;
	drag(fileRows(*list).at(0));
	QCOMPARE(list->urls.size(), 3);
	// Dragging a row again offers the same path as before.
	QCOMPARE(list->urls[2].toLocalFile(), first);
	QVERIFY(!QFile::exists(first));
	QVERIFY(sameBytes(second, contents[1]));
	drag(fileRows(*list).at(1));
	QCOMPARE(list->urls.size(), 4);
	QVERIFY(!QFile::exists(second));
	// Both can be dragged again afterwards, each with its own bytes.
	list->answer = Qt::CopyAction;
	drag(fileRows(*list).at(0));
	drag(fileRows(*list).at(1));
	QCOMPARE(list->urls.size(), 6);
	QVERIFY(sameBytes(list->urls[4].toLocalFile(), contents[0]));
	QVERIFY(sameBytes(list->urls[5].toLocalFile(), contents[1]));
}

void DecryptedRowsTest::saveEach()
{
	WarningCapture warnings;
	// The second row is saved first, so a search by name that always found the first "x.txt" would
	// show up.
	for(int row : { 1, 0 })
	{
		const QString target = path(QStringLiteral("out/row%1.txt").arg(row));
		DialogDriver driver;
		driver.then<QFileDialog>([&](QFileDialog *d) {
			chooseFile(d, target);
			static_cast<QDialog *>(d)->accept();
		});
		driver.start();
		qobject_cast<QPushButton *>(fileRows(*list).at(row)->findChild<QWidget *>(QStringLiteral("download")))->click();
		QVERIFY(driver.done());
		QVERIFY2(sameBytes(target, contents[row]), qPrintable(target));
	}
	QVERIFY(warnings.seen.isEmpty());
}

// Saves all rows through the list's own button: the first dialog takes the folder, the second a
// new name for the file that collides.
void DecryptedRowsTest::saveAll()
{
	const QString out = path(QStringLiteral("out"));
	const QString other = out + QStringLiteral("/x from b.txt");
	// The second "x.txt" finds the first in the folder: it is saved under another name.
	WarningCapture warnings;
	// The answer to the replace question that makes the second dialog appear.
	warnings.answers = { QDialogButtonBox::Save };
	DialogDriver driver;
	driver.then<QFileDialog>([&](QFileDialog *d) {
		chooseFile(d, out);
		static_cast<QDialog *>(d)->accept();
	});
	driver.then<QFileDialog>([&](QFileDialog *d) {
		chooseFile(d, other);
		static_cast<QDialog *>(d)->accept();
	});
	driver.start();
	qobject_cast<QPushButton *>(list->findChild<QWidget *>(QStringLiteral("download")))->click();
	QVERIFY(driver.done());
	// Only the second file collides, so the question comes once.
	QCOMPARE(warnings.seen.size(), 1);
	QCOMPARE(warnings.seen[0].text, QStringLiteral("x.txt already exists.<br />Do you want replace it?"));
	// The first file must keep its own bytes and not be overwritten by the second.
	QVERIFY(sameBytes(out + QStringLiteral("/x.txt"), contents[0]));
	QVERIFY(sameBytes(other, contents[1]));
}

QSCRIVO_TEST_MAIN(DecryptedRowsTest)
#include "tst_decryptedrows.moc"
