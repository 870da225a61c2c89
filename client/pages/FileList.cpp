/*
 * Shows the files of a document model as rows and lets the user open, save, add, remove and drag
 * them out. setModel fills the list and follows the model's added signal; clear drops the model.
 * An item's position in the list doubles as its row in the model, so both must change together.
 * Dialogs and drags run nested event loops in which the model may go, hence the repeated checks of
 * it. Saving one file and saving all meet in saveRow, which writes to a side file before it
 * replaces the target.
 */
#include "FileList.h"

#include "DocumentModel.h"
#include "FileDialog.h"
#include "FileItem.h"
#include "LabelItem.h"
#include "MainWindow.h"
#include "Settings.h"
#include "WarningDialog.h"

#include <scrivo/Exception.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>

using namespace torvik::qscrivo4;

FileList::FileList(QWidget *parent)
	: ItemList(parent)
{
	// Each waits in dialogs: under the window's busy guard, like every action of the page.
	connect(this, &ItemList::add, this, MainWindow::userAction(this, [this] { selectFiles(); }));
	connect(ui->download, &QPushButton::clicked, this, MainWindow::userAction(this, [this] { saveAll(); }));
}

FileList::~FileList() = default;

QString FileList::containerPath() const
{
	return m_containerPath;
}

void FileList::setContainerPath(const QString &path)
{
	m_containerPath = path;
}

void FileList::setModel(DocumentModel *documentModel)
{
	model = documentModel;
	if(!model)
		return;
	// Cuts every receiver of this signal, so setting the same model twice doesn't add each new
	// file twice. Rows already in the list stay, so a filled list needs clear() first.
	disconnect(model, &DocumentModel::added, nullptr, nullptr);
	connect(model, &DocumentModel::added, this, &FileList::addFile);
	for(int row = 0; row < model->rowCount(); ++row)
		addFile(model->data(row));
}

void FileList::addFile(const QString &file)
{
	auto *item = new FileItem(file, ui->items);
	// A row made after the last state change has to be told the current state, or its buttons
	// would not match the other rows.
	item->stateChange(state());
	item->installEventFilter(this);
	addWidget(item);
	connect(item, &FileItem::open, this, MainWindow::userAction(this, [this](FileItem *row) { open(row); }));
	connect(item, &FileItem::download, this, MainWindow::userAction(this, [this](FileItem *row) { saveFile(row); }));
	updateDownload();
}

void FileList::updateDownload()
{
	int files = 0;
	bool hint = false;
	for(Item *item : items())
	{
		// Only file rows count. A label found here means the hint is already shown, so repeated
		// calls don't add a second one.
		if(qobject_cast<FileItem*>(item))
			++files;
		else if(qobject_cast<LabelItem*>(item))
			hint = true;
	}
	const bool visible = files > 0 && (state() & (SigUnsigned | SigSigned | CryptoPlain));
	ui->download->setVisible(visible);
	ui->count->setVisible(visible);
	ui->count->setText(QString::number(files));
	if(files == 0 && state() == CryptoEncrypted && !hint)
		addWidget(new LabelItem(QT_TRANSLATE_NOOP("LabelItem",
			"The container must be decrypted in order to see the contents of an encrypted container."), ui->items));
}

void FileList::clear()
{
	ItemList::clear();
	model = nullptr;
}

void FileList::removeItem(int row)
{
	// The model decides first: if it refuses, the row stays, and positions in the list still match
	// the model's rows.
	if(!model || !model->removeItem(row))
		return;
	ItemList::removeItem(row);
	updateDownload();
}

void FileList::stateChange(ContainerState state)
{
	// The base class goes first, because updateDownload decides by state().
	ItemList::stateChange(state);
	updateDownload();
}

int FileList::rowOf(FileItem *item) const
{
	// Gives -1 for an item no longer in the list. The result is used as a model row, so file rows
	// must keep the model's order with nothing ahead of them.
	return int(items().indexOf(item));
}

void FileList::open(FileItem *item)
{
	if(const int row = rowOf(item); row >= 0 && model)
		model->open(row);
}

// The caller must have checked model and row. An exception from the model and an empty path both
// end as Failed, so callers handle only the result.
FileList::SaveResult FileList::saveRow(int row, const QString &target)
{
	// Checked before anything is written: the container is the source of the file being saved.
	if(FileDialog::samePath(target, model->containerFileName()))
		return OntoContainer;
	const QString part = FileDialog::partName(target);
	QString written;
	try {
		written = model->save(row, part);
	} catch(const scrivo::Exception &) {
		written.clear();
	}
	// The save counts only if the model wrote exactly to the side file and that file then took the
	// target's place; otherwise the side file is removed.
	if(!written.isEmpty() && written == part && FileDialog::replaceFile(part, target))
		return Saved;
	QFile::remove(part);
	return Failed;
}

void FileList::reportSaveFailure(const QString &target, SaveResult result)
{
	// The warning text is read as HTML, so a name with "<" or "&" must be escaped to show as it
	// is.
	const QString name = FileDialog::normalized(QDir::toNativeSeparators(target)).toHtmlEscaped();
	WarningDialog::create(this)
		->withTitle(FileDialog::tr("Failed to save file"))
		->withText(result == OntoContainer
			? tr("%1 is the container itself: a file of the container cannot replace it.").arg(name)
			: tr("%1 could not be saved. A file that was there before is left unchanged.").arg(name))
		->open();
}

void FileList::saveFile(FileItem *item)
{
	const int row = rowOf(item);
	if(row < 0 || !model)
		return;
	// The name comes from the document, so it passes through safeName before it becomes part of a
	// path.
	const QString name = FileDialog::safeName(model->data(row));
	const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
	// For "report.pdf" the suffix is "pdf" and the filter "Pdf (*pdf)"; a name without a dot, or
	// ending in one, gets no filter and no added suffix.
	const QString suffix = dot < 0 ? QString() : name.mid(dot + 1);
	QString filter;
	if(!suffix.isEmpty())
		filter = QStringLiteral("%1 (*%2)").arg(suffix.at(0).toUpper() + suffix.mid(1), suffix);
	const QString proposal = QFileInfo(m_containerPath).absolutePath() + QLatin1Char('/') + name;
	QString path = FileDialog::getSaveFileName(this, FileDialog::tr("Save file"), proposal, filter);
	// The document may have gone while the dialog was open.
	if(path.isEmpty() || !model)
		return;
	// With suffix "pdf", a typed "copy" becomes "copy.pdf".
	if(!suffix.isEmpty() && !path.endsWith(QLatin1Char('.') + suffix))
	{
		path += QLatin1Char('.') + suffix;
		// The dialog asked about the name as typed; this is another file.
		if(QFileInfo::exists(path) && WarningDialog::create(this)
				->withTitle(FileDialog::tr("Save file"))
				->withText(tr("%1 already exists.<br />Do you want replace it?")
					.arg(FileDialog::normalized(QFileInfo(path).fileName()).toHtmlEscaped()))
				->setCancelText(WarningDialog::Cancel)
				->addButton(WarningDialog::Yes, QDialogButtonBox::Yes)
				->exec() != QDialogButtonBox::Yes)
			return;
		// The question above ran an event loop as well, so the model is checked a second time.
		if(!model)
			return;
	}
	if(const SaveResult result = saveRow(row, path); result != Saved)
		reportSaveFailure(path, result);
}

void FileList::saveAll()
{
	if(!model)
		return;
	QFileDialog dialog(this, tr("Select folder where files will be stored"), Settings::LAST_PATH.value());
	dialog.setFileMode(QFileDialog::Directory);
	dialog.setOption(QFileDialog::ShowDirsOnly);
	dialog.setLabelText(QFileDialog::Accept, FileDialog::tr("Choose"));
	QString folder;
	// Stays empty when the dialog is cancelled or the model went meanwhile; both leave by the
	// common exit below.
	if(dialog.exec() == QDialog::Accepted && model)
		folder = dialog.selectedFiles().value(0);
	if(!folder.isEmpty())
	{
		const QFileInfo info(folder);
		if(!info.isDir() || !info.isWritable())
		{
			WarningDialog::create(this)
				->withTitle(FileDialog::tr("Failed to save files"))
				->withText(FileDialog::tr("You don't have sufficient privileges to write this file into folder %1")
					.arg(QDir::toNativeSeparators(folder).toHtmlEscaped()))
				->open();
			// Emptied so that the common exit below ends the save after the warning.
			folder.clear();
		}
		else
			FileDialog::setLastPath(folder + QLatin1Char('/'));
	}
	folder = QDir::toNativeSeparators(folder);
	if(folder.isEmpty())
		return;

	QStringList failed;
	// Kept outside the loop so that "Replace all" holds for the remaining files; after any other
	// answer, the next existing file is asked about again.
	int answer = QDialogButtonBox::No;
	// The document is looked at again after every question: it may have gone meanwhile.
	for(int row = 0; model && row < model->rowCount(); ++row)
	{
		const QString name = FileDialog::safeName(model->data(row));
		QString target = folder + QLatin1Char('/') + name;
		if(QFileInfo::exists(target) && answer != QDialogButtonBox::YesToAll)
		{
			answer = WarningDialog::create(this)
				->withTitle(FileDialog::tr("Failed to save files"))
				->withText(tr("%1 already exists.<br />Do you want replace it?")
					.arg(FileDialog::normalized(name).toHtmlEscaped()))
				->setCancelText(WarningDialog::Cancel)
				->addButton(WarningDialog::Yes, QDialogButtonBox::Yes)
				->addButton(WarningDialog::No, QDialogButtonBox::No)
				->addButton(tr("Save with other name"), QDialogButtonBox::Save)
				->addButton(tr("Replace all"), QDialogButtonBox::YesToAll)
				->exec();
			// Cancelling this dialog empties target, which skips just this file. Cancelling the
			// question itself ends the loop, but files saved so far stay and failures are still
			// reported.
			if(answer == QDialogButtonBox::Save)
				target = FileDialog::getSaveFileName(this, FileDialog::tr("Save file"), target);
			else if(answer == QDialogButtonBox::No)
				continue;
			else if(answer != QDialogButtonBox::Yes && answer != QDialogButtonBox::YesToAll)
				break;
			if(target.isEmpty() || !model)
				continue;
		}
		// Failures are gathered into one message at the end, so one bad file doesn't stop the
		// rest.
		if(const SaveResult result = saveRow(row, target); result != Saved)
			failed.append(FileDialog::normalized(QDir::toNativeSeparators(target)).toHtmlEscaped()
				+ (result == OntoContainer ? tr(" (the container itself)") : QString()));
	}
	if(!failed.isEmpty())
		WarningDialog::create(this)
			->withTitle(FileDialog::tr("Failed to save files"))
			->withText(tr("These files could not be saved:<br />%1").arg(failed.join(QLatin1String("<br />"))))
			->open();
}

void FileList::selectFiles()
{
	if(!model)
		return;
	const QFileInfo container(m_containerPath);
	// Without a container file on disk there is no folder to start from, so an empty one is
	// passed.
	const QString folder = container.isFile() ? container.absolutePath() : QString();
	const QStringList files = FileDialog::getOpenFileNames(this, tr("Add files"), folder);
	// No row is added here: rows appear when the model emits added, which keeps list and model in
	// step.
	if(!files.isEmpty())
		Q_EMIT addFiles(files);
}

Qt::DropAction FileList::execDrag(QDrag *drag)
{
	return drag->exec(Qt::CopyAction | Qt::MoveAction);
}

bool FileList::dragFile(FileItem *item)
{
	const int row = rowOf(item);
	if(row < 0)
		return false;
	QString path;
	try {
		// The drop target needs a real file, so the row is first written to a temporary copy. The
		// caller has checked model.
		path = model->saveToTemp(row);
	} catch(const scrivo::Exception &) {
		path.clear();
	}
	if(path.isEmpty())
		return false;
	// The owner can write during the drag, so that the target may move the copy.
	QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
	auto *mime = new QMimeData;
	mime->setText(QFileInfo(path).fileName());
	mime->setUrls({QUrl::fromLocalFile(path)});
	// Qt may delete the drag object itself once the drag ends; the guarded pointer then turns null
	// and deleteLater is skipped.
	QPointer<QDrag> drag = new QDrag(this);
	drag->setMimeData(mime);
	const Qt::DropAction action = execDrag(drag);
	if(drag)
		drag->deleteLater();
	// A move took the copy away; a copy stays, read-only, until the folder is removed.
	if(action == Qt::MoveAction)
		QFile::remove(path);
	else
		QFile::setPermissions(path, QFile::ReadOwner);
	// True even when the drop was refused: a drag took place, and the mouse move is used up.
	return true;
}

bool FileList::eventFilter(QObject *object, QEvent *event)
{
	auto *item = qobject_cast<FileItem*>(object);
	if(item && model)
	{
		switch(event->type())
		{
		case QEvent::MouseButtonPress:
		{
			auto *e = static_cast<QMouseEvent*>(event);
			// Kept as a property of the row, so each row remembers its own press position.
			if(e->button() == Qt::LeftButton)
				item->setProperty("dragStartPosition", e->position().toPoint());
			break;
		}
		case QEvent::MouseMove:
		{
			auto *e = static_cast<QMouseEvent*>(event);
			if(!(e->buttons() & Qt::LeftButton))
				break;
			const QPoint start = item->property("dragStartPosition").toPoint();
			// Small movements still belong to a click. With a start distance of 10, a move from
			// (20,20) to (25,23) measures 5 + 3 = 8 and starts nothing.
			if((e->position().toPoint() - start).manhattanLength() < QApplication::startDragDistance())
				break;
			// A drag waits in its own loop: not while the window is busy, and it holds it.
			bool dragged = false;
			// If the window is busy, dragged stays false and the move goes on to the base class
			// like any other event.
			MainWindow::whenIdle(this, [&] { dragged = dragFile(item); });
			if(dragged)
				return true;
			break;
		}
		default:
			break;
		}
	}
	return ItemList::eventFilter(object, event);
}
