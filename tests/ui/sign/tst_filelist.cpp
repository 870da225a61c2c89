// The list of a container's files over a model: counter and download button, the hint row,
// removing rows, saving one file and all files (never deleting before the new file is
// complete, never onto the container itself), adding files, dragging a file out, opening.
#include "../../core/base/ApplicationTestMain.h"
#include "../../core/dialogs/DialogDriver.h"
#include "../common/RowModel.h"
#include "WarningCapture.h"

#include "FileItem.h"
#include "FileList.h"
#include "LabelItem.h"
#include "Settings.h"

#include <QDir>
#include <QDrag>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace torvik::qscrivo4;

namespace {

// Ends drags at once with a chosen drop action (offscreen drags always end ignored).
class DragList : public FileList
{
public:
	// Handed back by execDrag() as the outcome of the drag, so a test sets it before it sends the
	// mouse events.
	Qt::DropAction answer = Qt::IgnoreAction;
	QString text;
	QList<QUrl> urls;
	// Permissions of the dragged file while the drag is still running. They are kept apart because
	// the list changes them once execDrag() has returned.
	QFile::Permissions during;
	int drags = 0;

protected:
	Qt::DropAction execDrag(QDrag *drag) override
	{
		++drags;
		text = drag->mimeData()->text();
		urls = drag->mimeData()->urls();
		// value(0) gives an empty URL when the drag carries none, where first() would need a
		// non-empty list.
		during = QFileInfo(urls.value(0).toLocalFile()).permissions();
		return answer;
	}
};

// The marker text keeps an absent file apart from an empty one, so a comparison with empty
// contents cannot pass by accident.
QByteArray read(const QString &path)
{
	QFile f(path);
	return f.open(QFile::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A failed QVERIFY returns from this helper alone: the test is marked as failed, but its body goes
// on after the call.
void write(const QString &path, const QByteArray &data)
{
	QFile f(path);
	QVERIFY(f.open(QFile::WriteOnly | QFile::Truncate));
	f.write(data);
}

// Keeps the order of items() and leaves out rows of other kinds, so an index into the result
// matches the list's own index only while no hint row stands before it.
QList<FileItem*> rows(FileList &list)
{
	QList<FileItem*> result;
	for(Item *item : list.items())
		if(auto *row = qobject_cast<FileItem*>(item))
			result.append(row);
	return result;
}

// Counts the LabelItem rows, which rows() leaves out.
int hints(FileList &list)
{
	int n = 0;
	for(Item *item : list.items())
		n += qobject_cast<LabelItem*>(item) ? 1 : 0;
	return n;
}

// findChild() searches the whole subtree and prefers the match closest to w. That matters for
// names such as "download", which the list and its file rows both use. The result is null when
// nothing matches.
QWidget *child(QWidget *w, const char *name) { return w->findChild<QWidget*>(QLatin1String(name)); }

// Chooses path in the next file dialog and confirms Qt's own overwrite question.
void chooseInFileDialog(DialogDriver &driver, const QString &path)
{
	driver.then<QFileDialog>([path](QFileDialog *d) {
		chooseFile(d, path);
		// QFileDialog makes accept() protected while QDialog has it public. The call is virtual,
		// so the file dialog's own checks, its overwrite question among them, still run.
		static_cast<QDialog*>(d)->accept();
	});
	// Decided when the steps are queued, not when the dialog opens: a target that is meant to
	// exist must be written before this helper is called.
	if(QFileInfo::exists(path))
		driver.then<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
}

// Finds leftovers of unfinished saves. Hidden files are included, so a leading dot in the name
// does not keep one out of the result.
QStringList partFiles(const QString &folder)
{
	return QDir(folder).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden);
}

} // namespace

// Each test gets a fresh folder and window from init(). The lists are children of the window and
// live until cleanup(), while the models sit on the stack of the test function. A list therefore
// outlives its model here, and must bear being destroyed after it.
class FileListTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void init();
	void cleanup();
	void counterAndDownload_data();
	void counterAndDownload();
	void hintRow();
	void removeRows();
	void followsModel();
	void openRow();
	void saveFile_data();
	void saveFile();
	void saveFileRefused_data();
	void saveFileRefused();
	void saveAll_data();
	void saveAll();
	void saveAllSafeNames();
	void saveAllUnwritableFolder();
	void selectFiles();
	void dragOut_data();
	void dragOut();
	void dragWithoutCopy();

private:
	QString path(const QString &name) const { return dir->filePath(name); }
	std::unique_ptr<QTemporaryDir> dir;
	std::unique_ptr<QWidget> window;
};

void FileListTest::init()
{
	dir = std::make_unique<QTemporaryDir>();
	QVERIFY(dir->isValid());
	window = std::make_unique<QWidget>();
	window->resize(700, 600);
	// isVisible() is true only when all ancestors are shown too, so the visibility checks depend
	// on this window being shown.
	window->show();
}

void FileListTest::cleanup()
{
	// The window goes first and takes the lists with it, so no list is left when the folder is
	// deleted.
	window.reset();
	dir.reset();
}

void FileListTest::counterAndDownload_data()
{
	QTest::addColumn<int>("state");
	QTest::addColumn<int>("files");
	QTest::addColumn<bool>("visible");
	for(int s : {SigDraft, SigUnsigned, SigSigned, CryptoPlain, CryptoEncrypted})
	{
		// The mask picks the states in which a list with files offers the download. Without files
		// the same states expect it hidden, as the next row says.
		QTest::addRow("state %d, 2 files", s) << s << 2 << bool(s & 0x1c);
		QTest::addRow("state %d, no file", s) << s << 0 << false;
	}
}

void FileListTest::counterAndDownload()
{
	QFETCH(int, state);
	QFETCH(int, files);
	QFETCH(bool, visible);
	RowModel model;
	for(int i = 0; i < files; ++i)
		model.rows.append({QStringLiteral("file%1.txt").arg(i), "data"});
	auto *list = new FileList(window.get());
	list->init(ItemFile, "Container files");
	// The state is set while the list is still empty. The loop at the end thus also shows that
	// rows created later by setModel() get a state announced before them.
	list->stateChange(ContainerState(state));
	list->setModel(&model);
	list->show();
	QCOMPARE(rows(*list).size(), files);
	QCOMPARE(child(list, "download")->isVisible(), visible);
	QCOMPARE(child(list, "count")->isVisible(), visible);
	if(visible)
		QCOMPARE(list->findChild<QLabel*>(QStringLiteral("count"))->text(), QString::number(files));
	// The rows follow the state too.
	for(FileItem *row : rows(*list))
		QCOMPARE(child(row, "remove")->isVisible(), !(state & (SigSigned | CryptoEncrypted)));
}

void FileListTest::hintRow()
{
	RowModel model;
	auto *list = new FileList(window.get());
	list->init(ItemFile, "Encrypted files");
	list->stateChange(CryptoEncrypted);
	// An empty model in the encrypted state is what brings up the hint.
	list->setModel(&model);
	QCOMPARE(hints(*list), 1);
	// More state changes and updates never add a second hint.
	list->stateChange(CryptoEncrypted);
	list->updateDownload();
	QCOMPARE(hints(*list), 1);
	auto *hint = qobject_cast<LabelItem*>(list->items().first());
	QCOMPARE(hint->findChild<QLabel*>()->text(),
		QStringLiteral("The container must be decrypted in order to see the contents of an encrypted container."));
	// clear() empties items() at once, but the row itself may be deleted later. The QPointer turns
	// null when that happens, and QTRY_VERIFY runs the event loop until then.
	QPointer<Item> gone = hint;
	list->clear();
	QVERIFY(list->items().isEmpty());
	QTRY_VERIFY(!gone);
	// Once the encrypted file lists files, there is no hint.
	model.rows.append({QStringLiteral("a.txt"), "a"});
	list->setModel(&model);
	list->stateChange(CryptoEncrypted);
	QCOMPARE(hints(*list), 0);
}

void FileListTest::removeRows()
{
	RowModel model({{QStringLiteral("a.txt"), "a"}, {QStringLiteral("b.txt"), "b"}});
	auto *list = new FileList(window.get());
	list->init(ItemFile, "Container files");
	list->stateChange(SigUnsigned);
	list->setModel(&model);
	// The model refuses: the row stays.
	model.refuseRemove = true;
	// removeItem() puts the question to the model first, and the row goes only if the model
	// agrees.
	list->removeItem(0);
	QCOMPARE(rows(*list).size(), 2);
	model.refuseRemove = false;
	// With a.txt gone, b.txt moves up to index 0, which is why the next removal uses 0 again.
	list->removeItem(0);
	QCOMPARE(rows(*list).size(), 1);
	QCOMPARE(rows(*list).first()->fileName(), QStringLiteral("b.txt"));
	QCOMPARE(list->findChild<QLabel*>(QStringLiteral("count"))->text(), QStringLiteral("1"));
	list->removeItem(0);
	QVERIFY(rows(*list).isEmpty());
	QVERIFY(!child(list, "count")->isVisible());
	QVERIFY(!child(list, "download")->isVisible());
	// Out of range: nothing.
	list->removeItem(5);
}

void FileListTest::followsModel()
{
	RowModel model({{QStringLiteral("a.txt"), "a"}});
	FileList other;
	// Connected by hand before the list takes the model, so setModel() has an earlier receiver to
	// disconnect.
	QObject::connect(&model, &DocumentModel::added, &other, &FileList::addFile);
	auto *list = new FileList(window.get());
	list->init(ItemFile, "Container files");
	list->stateChange(SigDraft);
	list->setModel(&model);
	write(path(QStringLiteral("new.txt")), "new");
	QVERIFY(model.addFile(path(QStringLiteral("new.txt")), {}));
	QCOMPARE(rows(*list).size(), 2);
	QCOMPARE(rows(*list).last()->fileName(), QStringLiteral("new.txt"));
	// Earlier receivers of the model's additions were dropped.
	QVERIFY(other.items().isEmpty());
}

void FileListTest::openRow()
{
	RowModel model({{QStringLiteral("a.txt"), "a"}, {QStringLiteral("b.txt"), "b"}});
	auto *list = new FileList(window.get());
	list->init(ItemFile, "Container files");
	list->setModel(&model);
	// The second row is clicked because index 0 would also come out of a list that ignores which
	// row sent the signal.
	qobject_cast<QPushButton*>(child(rows(*list).at(1), "fileName"))->click();
	QCOMPARE(model.opened, QList<int>{1});
}

// "typed" is the name entered in the file dialog and "stored" the file expected afterwards, empty
// when nothing may be saved. "questions" counts the questions of the list itself; the overwrite
// question of the file dialog is answered by the driver and does not count.
void FileListTest::saveFile_data()
{
	QTest::addColumn<QString>("row");
	QTest::addColumn<QString>("typed");
	QTest::addColumn<QStringList>("existing");
	QTest::addColumn<int>("answer");
	QTest::addColumn<QString>("stored");
	QTest::addColumn<int>("questions");
	QTest::newRow("suffix appended") << "a.pdf" << "b" << QStringList() << 0 << "b.pdf" << 0;
	// ".PDF" does not match ".pdf", so the row's suffix is added once more and the result is
	// b.PDF.pdf.
	QTest::newRow("suffix compared by case") << "a.pdf" << "b.PDF" << QStringList() << 0 << "b.PDF.pdf" << 0;
	QTest::newRow("as typed with suffix") << "a.pdf" << "c.pdf" << QStringList() << 0 << "c.pdf" << 0;
	// README has no suffix to append, so the typed name stays whole even though its own suffix
	// differs from the row's.
	QTest::newRow("no suffix: as typed") << "README" << "notes.txt" << QStringList() << 0 << "notes.txt" << 0;
	QTest::newRow("other suffix") << "notes.txt" << "b" << QStringList() << 0 << "b.txt" << 0;
	// The dialog asked about "b"; b.pdf is asked about before it is replaced.
	QTest::newRow("appended name exists, replace") << "a.pdf" << "b" << QStringList{"b.pdf"} << 0x4000 << "b.pdf" << 1;
	// The answer 0 counts as a refusal: b.pdf keeps its old contents and the model is not asked to
	// save.
	QTest::newRow("appended name exists, cancel") << "a.pdf" << "b" << QStringList{"b.pdf"} << 0 << QString() << 1;
	// Here the file dialog has already asked about this very name, so the list must not ask a
	// second time.
	QTest::newRow("typed name exists") << "a.pdf" << "c.pdf" << QStringList{"c.pdf"} << 0 << "c.pdf" << 0;
}

void FileListTest::saveFile()
{
	QFETCH(QString, row);
	QFETCH(QString, typed);
	QFETCH(QStringList, existing);
	QFETCH(int, answer);
	QFETCH(QString, stored);
	QFETCH(int, questions);
	for(const QString &name : existing)
		write(path(name), "old");
	// The contents carry the row's name, for example "content of a.pdf", which tells a new file
	// from the "old" ones written above.
	RowModel model({{row, "content of " + row.toUtf8()}}, path(QStringLiteral("box.asice")));
	auto *list = new FileList(window.get());
	list->init(ItemFile, "Container files");
	list->stateChange(SigUnsigned);
	list->setContainerPath(path(QStringLiteral("box.asice")));
	list->setModel(&model);

	WarningCapture warnings;
	// Set for each row of the table, also where no question is expected; the count below shows
	// whether one was asked.
	warnings.answers = {answer};
	DialogDriver driver;
	QString proposed;
	QStringList filters;
	// The step runs later, inside click(), and writes to the locals by reference, so they have to
	// outlive that call.
	driver.then<QFileDialog>([&](QFileDialog *d) {
		proposed = d->selectedFiles().value(0);
		filters = d->nameFilters();
		chooseFile(d, path(typed));
		static_cast<QDialog*>(d)->accept();
	});
	// Qt asks only when the typed name itself exists. With "b" typed and b.pdf on disk it stays
	// silent, and the question comes from the list.
	if(existing.contains(typed))
		driver.then<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
	// Must come before the click: the dialog is handled inside click(), which returns only once
	// the dialog is closed.
	driver.start();
	qobject_cast<QPushButton*>(child(rows(*list).first(), "download"))->click();
	QVERIFY(driver.done());
	// The proposal is the row's own name in the folder that also holds the container path.
	QCOMPARE(proposed, path(row));
	// The dialog shows container kinds (PDF among them) as documents.
	if(row.endsWith(QLatin1String(".pdf")))
		QCOMPARE(filters, QStringList{QStringLiteral("Documents (*.pdf)")});
	else if(row.endsWith(QLatin1String(".txt")))
		QCOMPARE(filters, QStringList{QStringLiteral("Txt (*txt)")});
	QCOMPARE(int(warnings.seen.size()), questions);
	if(questions)
		QCOMPARE(warnings.seen.first().text, QStringLiteral("b.pdf already exists.<br />Do you want replace it?"));
	if(stored.isEmpty())
	{
		// Checked through both the disk and the model: the old file is intact, and no save was
		// even tried.
		QCOMPARE(read(path(QStringLiteral("b.pdf"))), QByteArray("old"));
		QVERIFY(model.saved.isEmpty());
	}
	else
		QCOMPARE(read(path(stored)), "content of " + row.toUtf8());
	// Holds for refused saves as well as for finished ones.
	QVERIFY(partFiles(dir->path()).isEmpty());
}

// Both targets exist beforehand, one refused for what it is, the other lost to a save that fails.
// The message is matched by a fragment.
void FileListTest::saveFileRefused_data()
{
	QTest::addColumn<QString>("target");
	QTest::addColumn<bool>("failSave");
	QTest::addColumn<QString>("message");
	QTest::newRow("onto the container") << "box.pdf" << false << "is the container itself";
	QTest::newRow("failing save") << "old.pdf" << true << "could not be saved";
}

void FileListTest::saveFileRefused()
{
	QFETCH(QString, target);
	QFETCH(bool, failSave);
	QFETCH(QString, message);
	// A signed PDF is its own container and its only file.
	write(path(QStringLiteral("box.pdf")), "the container");
	write(path(QStringLiteral("old.pdf")), "old");
	RowModel model({{QStringLiteral("box.pdf"), "inner"}}, path(QStringLiteral("box.pdf")));
	// Makes the model's save fail, so that old.pdf shows whether the list touches the target
	// before the new file is complete.
	model.failSave = failSave;
	auto *list = new FileList(window.get());
	list->init(ItemFile, "Container files");
	list->stateChange(SigSigned);
	list->setContainerPath(path(QStringLiteral("box.pdf")));
	list->setModel(&model);
	WarningCapture warnings;
	DialogDriver driver;
	// Both targets are on disk, so the helper also confirms Qt's overwrite question. The refusal
	// has to hold even after the user agreed to replace the file.
	chooseInFileDialog(driver, path(target));
	driver.start();
	list->saveFile(rows(*list).first());
	QVERIFY(driver.done());
	// Polls because the warning may come up after saveFile() has returned.
	QTRY_COMPARE(warnings.seen.size(), 1);
	QCOMPARE(warnings.seen.first().title, QStringLiteral("Failed to save file"));
	QVERIFY2(warnings.seen.first().text.contains(message), qPrintable(warnings.seen.first().text));
	// Both files are compared in both cases, so damage to the file that was not the target shows
	// as well.
	QCOMPARE(read(path(QStringLiteral("box.pdf"))), QByteArray("the container"));
	QCOMPARE(read(path(QStringLiteral("old.pdf"))), QByteArray("old"));
	QVERIFY(partFiles(dir->path()).isEmpty());
}

// "replaced" lists the files that hold new contents at the end, including those that did not exist
// before. "answers" are used up in the order of the questions, and "questions" is how many must be
// asked.
void FileListTest::saveAll_data()
{
	QTest::addColumn<QStringList>("existing");
	QTest::addColumn<QList<int>>("answers");
	QTest::addColumn<QString>("otherName"); // for "Save with other name"; empty cancels
	QTest::addColumn<QStringList>("replaced");
	QTest::addColumn<int>("questions");
	const QStringList two {"a.txt", "b.txt"};
	QTest::newRow("no conflict") << QStringList() << QList<int>() << QString() << QStringList{"a.txt", "b.txt", "c.txt"} << 0;
	// The answer given for a.txt also covers b.txt, so two conflicts lead to one question.
	QTest::newRow("replace all at the first") << two << QList<int>{0x8000} << QString() << QStringList{"a.txt", "b.txt", "c.txt"} << 1;
	// a.txt is replaced, b.txt keeps "old", and c.txt is written without a question because
	// nothing stands in its way.
	QTest::newRow("yes, then no") << two << QList<int>{0x4000, 0x10000} << QString() << QStringList{"a.txt", "c.txt"} << 2;
	// The first answer opens a second file dialog, which is cancelled. That gives up a.txt alone:
	// b.txt is still asked about and replaced.
	QTest::newRow("other name cancelled skips one") << two << QList<int>{0x800, 0x4000} << QString() << QStringList{"b.txt", "c.txt"} << 2;
	// The contents of a.txt go to other.txt while a.txt itself keeps "old"; b.txt is then
	// declined, and c.txt follows without a conflict.
	QTest::newRow("other name") << two << QList<int>{0x800, 0x10000} << "other.txt" << QStringList{"other.txt", "c.txt"} << 2;
	// Cancel (or Escape) stops the rest; files written before stay.
	QTest::newRow("cancel stops") << QStringList{"b.txt"} << QList<int>{0} << QString() << QStringList{"a.txt"} << 1;
}

void FileListTest::saveAll()
{
	QFETCH(QStringList, existing);
	QFETCH(QList<int>, answers);
	QFETCH(QString, otherName);
	QFETCH(QStringList, replaced);
	QFETCH(int, questions);
	QDir(dir->path()).mkdir(QStringLiteral("out"));
	const QString out = path(QStringLiteral("out"));
	for(const QString &name : existing)
		write(out + QLatin1Char('/') + name, "old");
	RowModel model({{QStringLiteral("a.txt"), "A"}, {QStringLiteral("b.txt"), "B"}, {QStringLiteral("c.txt"), "C"}},
		path(QStringLiteral("box.asice")));
	auto *list = new FileList(window.get());
	list->init(ItemFile, "Container files");
	list->stateChange(SigSigned);
	list->setModel(&model);

	WarningCapture warnings;
	warnings.answers = answers;
	DialogDriver driver;
	QString caption;
	driver.then<QFileDialog>([&](QFileDialog *d) {
		caption = d->windowTitle();
		chooseFile(d, out);
		static_cast<QDialog*>(d)->accept();
	});
	// The dialog for another name appears only after this answer, and a step queued without its
	// dialog would leave the driver unfinished.
	if(answers.value(0) == 0x800)
		driver.then<QFileDialog>([&](QFileDialog *d) {
			if(otherName.isEmpty())
				d->reject();
			else
			{
				chooseFile(d, out + QLatin1Char('/') + otherName);
				static_cast<QDialog*>(d)->accept();
			}
		});
	driver.start();
	qobject_cast<QPushButton*>(child(list, "download"))->click();
	QVERIFY(driver.done());
	QCOMPARE(caption, QStringLiteral("Select folder where files will be stored"));
	QCOMPARE(int(warnings.seen.size()), questions);
	if(questions)
	{
		const auto &q = warnings.seen.first();
		QCOMPARE(q.title, QStringLiteral("Failed to save files"));
		QVERIFY(q.text.endsWith(QStringLiteral(" already exists.<br />Do you want replace it?")));
		// With QVERIFY2 on each name below, the exact count also rules out a sixth button.
		QCOMPARE(q.buttons.size(), 5);
		for(const QString &b : {QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Save with other name"),
				QStringLiteral("Replace all"), QStringLiteral("Cancel")})
			QVERIFY2(q.buttons.contains(b), qPrintable(b));
	}
	// other.txt maps to "A" because it is stored in place of a.txt.
	const QHash<QString, QByteArray> contents {{"a.txt", "A"}, {"b.txt", "B"}, {"c.txt", "C"}, {"other.txt", "A"}};
	// Each name ends in one of three ways: new contents, the old contents, or no file at all.
	// other.txt is checked in the rows that do not use it too, where it must be absent.
	for(const QString &name : {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt"), QStringLiteral("other.txt")})
	{
		const QString file = out + QLatin1Char('/') + name;
		if(replaced.contains(name))
			QCOMPARE(read(file), contents.value(name));
		else if(existing.contains(name))
			QCOMPARE(read(file), QByteArray("old"));
		else
			QVERIFY2(!QFileInfo::exists(file), qPrintable(name));
	}
	// The chosen folder is remembered even when the run was stopped by a cancelled question.
	QCOMPARE(Settings::LAST_PATH.value(), out);
	QVERIFY(partFiles(out).isEmpty());
}

void FileListTest::saveAllSafeNames()
{
	// Names from a container never leave the chosen folder; the container itself is no target,
	// and whatever could not be written is named once.
	QDir(dir->path()).mkdir(QStringLiteral("out"));
	const QString out = path(QStringLiteral("out"));
	write(out + QStringLiteral("/box.pdf"), "the container");
	// In order, the names become "_", "_", "__" and "up.txt", and box.pdf is the container's own
	// path. The first two collide, so saving "." finds the file that the empty name has just left
	// behind.
	RowModel model({{QString(), "empty name"}, {QStringLiteral("."), "dot"}, {QStringLiteral(".."), "dots"},
		{QStringLiteral("../up.txt"), "up"}, {QStringLiteral("box.pdf"), "inner"}}, out + QStringLiteral("/box.pdf"));
	auto *list = new FileList(window.get());
	list->init(ItemFile, "Container files");
	list->stateChange(SigSigned);
	list->setModel(&model);
	WarningCapture warnings;
	warnings.answers = {0x4000, 0x4000};
	DialogDriver driver;
	driver.then<QFileDialog>([&](QFileDialog *d) {
		chooseFile(d, out);
		static_cast<QDialog*>(d)->accept();
	});
	driver.start();
	list->saveAll();
	QVERIFY(driver.done());
	QCOMPARE(read(out + QStringLiteral("/__")), QByteArray("dots"));
	QCOMPARE(read(out + QStringLiteral("/up.txt")), QByteArray("up"));
	// This is one level above the chosen folder, where "../up.txt" would land if the name were
	// used as it is.
	QVERIFY(!QFileInfo::exists(path(QStringLiteral("up.txt"))));
	QCOMPARE(read(out + QStringLiteral("/box.pdf")), QByteArray("the container"));
	// "." became "_" like the empty name: asked, replaced.
	QCOMPARE(warnings.seen.first().text, QStringLiteral("_ already exists.<br />Do you want replace it?"));
	// Three warnings in all: the first asks about "_", and the last lists what could not be
	// written.
	QCOMPARE(warnings.titles(), QStringList(3, QStringLiteral("Failed to save files")));
	QVERIFY(warnings.seen.last().text.contains(QStringLiteral("box.pdf (the container itself)")));
	// "dot" has replaced "empty name", which shows that the two rows shared one target and that
	// the answer was followed.
	QCOMPARE(read(out + QStringLiteral("/_")), QByteArray("dot"));
}

void FileListTest::saveAllUnwritableFolder()
{
	// Root may write whatever the permission bits say, so the locked folder would not refuse
	// anything.
	if(getuid() == 0)
		QSKIP("runs as an unprivileged user (ui_sign_filelist_permissions)");
	QDir(dir->path()).mkdir(QStringLiteral("locked"));
	const QString locked = path(QStringLiteral("locked"));
	// The execute bit stays so that the folder can still be entered and listed; just the right to
	// write is missing.
	QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
	RowModel model({{QStringLiteral("a.txt"), "A"}});
	auto *list = new FileList(window.get());
	list->init(ItemFile, "Container files");
	list->setModel(&model);
	WarningCapture warnings;
	DialogDriver driver;
	driver.then<QFileDialog>([&](QFileDialog *d) {
		chooseFile(d, locked);
		static_cast<QDialog*>(d)->accept();
	});
	driver.start();
	list->saveAll();
	QVERIFY(driver.done());
	QTRY_COMPARE(warnings.seen.size(), 1);
	QCOMPARE(warnings.seen.first().title, QStringLiteral("Failed to save files"));
	QCOMPARE(warnings.seen.first().text, QStringLiteral("You don't have sufficient privileges to write this file into folder %1").arg(locked));
	// The folder is found to be unwritable before the model is asked for a single file.
	QVERIFY(model.saved.isEmpty());
	QVERIFY(QDir(locked).isEmpty());
	// Gives the folder its write bit back before cleanup() removes the whole tree.
	QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void FileListTest::selectFiles()
{
	write(path(QStringLiteral("box.asice")), "box");
	write(path(QStringLiteral("x.txt")), "x");
	write(path(QStringLiteral("y.txt")), "y");
	RowModel model;
	auto *list = new FileList(window.get());
	list->init(ItemFile, "Container files");
	list->stateChange(SigDraft);
	list->setContainerPath(path(QStringLiteral("box.asice")));
	// The list only announces the chosen paths, so the test watches the signal and does not look
	// for new rows.
	QSignalSpy added(list, &FileList::addFiles);
	// Without a model nothing is asked.
	qobject_cast<QAbstractButton*>(child(list, "add"))->click();
	QCOMPARE(added.size(), 0);
	list->setModel(&model);
	DialogDriver driver;
	QString start, caption;
	driver.then<QFileDialog>([&](QFileDialog *d) {
		start = d->directory().absolutePath();
		caption = d->windowTitle();
		// Several quoted names in one string are how the dialog's name field expresses a multiple
		// selection.
		chooseFile(d, path(QStringLiteral("\"x.txt\" \"y.txt\"")));
		static_cast<QDialog*>(d)->accept();
	});
	driver.start();
	qobject_cast<QAbstractButton*>(child(list, "add"))->click();
	QVERIFY(driver.done());
	// The dialog opens in the folder of the container path set above.
	QCOMPARE(start, dir->path());
	QCOMPARE(caption, QStringLiteral("Add files"));
	QCOMPARE(added.size(), 1);
	// The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
	QCOMPARE(added.first().first().toStringList(), (QStringList{path(QStringLiteral("x.txt")), path(QStringLiteral("y.txt"))}));
}

void FileListTest::dragOut_data()
{
	QTest::addColumn<int>("action");
	QTest::addColumn<bool>("kept");
	// Only after a move is the file gone once the drag ends; a copied or ignored one stays on
	// disk.
	QTest::newRow("move") << int(Qt::MoveAction) << false;
	QTest::newRow("copy") << int(Qt::CopyAction) << true;
	QTest::newRow("ignored") << int(Qt::IgnoreAction) << true;
}

void FileListTest::dragOut()
{
	QFETCH(int, action);
	QFETCH(bool, kept);
	// The folder part must not reach the drag: both the text and the local file are named
	// report.pdf.
	RowModel model({{QStringLiteral("folder/report.pdf"), "report"}});
	auto *list = new DragList;
	// DragList declares no constructor that takes a parent, so the window gets ownership here.
	list->setParent(window.get());
	list->answer = Qt::DropAction(action);
	list->init(ItemFile, "Container files");
	list->stateChange(SigSigned);
	list->setModel(&model);
	list->show();
	FileItem *row = rows(*list).first();
	// The press marks where distance is measured from. The move to (6, 6) covers 1 + 1 = 2 pixels
	// and stays below the drag distance, while (60, 20) covers 55 + 15 = 70.
	QTest::mousePress(row, Qt::LeftButton, {}, QPoint(5, 5));
	// A short move is no drag.
	QMouseEvent shortMove(QEvent::MouseMove, QPointF(6, 6), row->mapToGlobal(QPointF(6, 6)), Qt::NoButton, Qt::LeftButton, {});
	QCoreApplication::sendEvent(row, &shortMove);
	QCOMPARE(list->drags, 0);
	// Built by hand so that the held left button is stated: a move has no causing button, hence
	// NoButton first and LeftButton in the set of pressed ones.
	QMouseEvent move(QEvent::MouseMove, QPointF(60, 20), row->mapToGlobal(QPointF(60, 20)), Qt::NoButton, Qt::LeftButton, {});
	QCoreApplication::sendEvent(row, &move);
	QCOMPARE(list->drags, 1);
	QCOMPARE(list->text, QStringLiteral("report.pdf"));
	QCOMPARE(list->urls.size(), 1);
	const QString copy = list->urls.first().toLocalFile();
	QVERIFY(copy.endsWith(QStringLiteral("/report.pdf")));
	// Owner bits only (Qt reports them once more as the current user's).
	const QFile::Permissions notUser(0x7077);
	// The mask drops the 0x0700 bits of the current user: 0x6600 becomes 0x6000, which is owner
	// read and write. A bit for group or others would survive the mask and fail the comparison.
	QCOMPARE(list->during & notUser, QFile::ReadOwner | QFile::WriteOwner);
	QCOMPARE(QFileInfo::exists(copy), kept);
	if(kept)
	{
		QCOMPARE(read(copy), QByteArray("report"));
		// After the drag the write bit is gone, and a file that stays behind is read-only.
		QCOMPARE(QFileInfo(copy).permissions() & notUser, QFile::ReadOwner);
	}
}

void FileListTest::dragWithoutCopy()
{
	RowModel model({{QStringLiteral("report.pdf"), "report"}});
	// With no file to offer, the drag must not begin, so execDrag() is not reached although the
	// mouse moves far enough.
	model.failSave = true;
	auto *list = new DragList;
	list->setParent(window.get());
	list->init(ItemFile, "Container files");
	list->setModel(&model);
	list->show();
	FileItem *row = rows(*list).first();
	QTest::mousePress(row, Qt::LeftButton, {}, QPoint(5, 5));
	QMouseEvent move(QEvent::MouseMove, QPointF(60, 20), row->mapToGlobal(QPointF(60, 20)), Qt::NoButton, Qt::LeftButton, {});
	QCoreApplication::sendEvent(row, &move);
	QCOMPARE(list->drags, 0);
}

QSCRIVO_TEST_MAIN(FileListTest)
#include "tst_filelist.moc"
