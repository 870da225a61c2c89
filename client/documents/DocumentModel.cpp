/*
 * Writes rows of a file list into a temporary folder on demand, so that they can be shown to the
 * user or passed on to another model. Each copy is recorded under the key of its row; later calls
 * use that record to find, reuse or delete the copy. The folder is created by the first copy and
 * goes with the model, unless addTempFiles hands it to another one. The file also holds the checks
 * made before a file is added.
 */
#include "DocumentModel.h"

#include "ApplicationServices.h"
#include "FileDialog.h"
#include "WarningDialog.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QLoggingCategory>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

Q_LOGGING_CATEGORY(documentLog, "qscrivo4.DocumentModel")

namespace {

// The fallback for open when the central configuration gives no array. Entries must be lower case,
// because open lowers the suffix before looking it up.
const QJsonArray &builtInExtensions()
{
	static const QJsonArray list {
		"scrv", "vsig", "edoc", "adoc", "asice", "arca", "asics", "txt", "doc", "docx", "odt", "ods", "tex",
		"wks", "wps", "wpd", "rtf", "xlr", "xls", "xlsx", "pdf", "key", "odp", "pps", "ppt", "pptx", "png",
		"jpg", "jpeg", "bmp", "ai", "gif", "ico", "ps", "psd", "tif", "tiff", "csv",
	};
	return list;
}

// Undoes the read-only state that open gives a copy; on Windows a read-only file cannot be
// deleted.
void makeWritable(const QString &path)
{
	QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

void openInNewWindow(const QString &file)
{
	ApplicationServices::openInWindow({file}, false, false, true);
}

// One opener shared by all models, created on first use. It is never empty, because
// setWindowOpener puts the default back when given an empty function.
DocumentModel::WindowOpener &windowOpener()
{
	static DocumentModel::WindowOpener opener = openInNewWindow;
	return opener;
}

} // namespace

class DocumentModel::Private
{
public:
	std::unique_ptr<QTemporaryDir> dir;
	// Which row (by its copy key) each copy in the folder was written for.
	QHash<QString, QString> copies;
	// Copies taken over from another model, which rows of this one may still read: never
	// written over.
	QSet<QString> taken;

	// Searches by value, since the hash is keyed by path. A null string means that the row has no
	// copy yet.
	QString copyOf(const QString &key) const
	{
		for(auto i = copies.cbegin(); i != copies.cend(); ++i)
			if(i.value() == key)
				return i.key();
		return {};
	}

	// The copy's place for a row: its own copy when it has one; else the folder part of the
	// name chooses a sub-folder (the first 8 bytes of its SHA-256 in hexadecimal), the file
	// name is the safe last component, and a place that holds another copy is not used.
	QString tempPath(const QString &key, const QString &name) const
	{
		// Reusing the row's own place keeps its path stable and leaves one copy per key.
		if(QString own = copyOf(key); !own.isEmpty())
			return own;
		const QString base = dir->path();
		const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
		// A name without a folder part gets "." and lands directly in the base folder;
		// "docs/a.txt" goes into a sub-folder named with 16 hexadecimal digits.
		const QString folder = slash < 0 ? QStringLiteral(".") : name.left(slash);
		QString sub = base;
		if(folder != QLatin1String("."))
			sub += QLatin1Char('/') + QString::fromLatin1(
				QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).left(8).toHex());
		const QString file = FileDialog::safeName(name);
		QString path = sub + QLatin1Char('/') + file;
		// With "a.txt" already held for another key, the next place tried is "1/a.txt", then
		// "2/a.txt"; the file name itself never changes.
		for(int n = 1; copies.contains(path) || taken.contains(path); ++n)
			path = sub + QStringLiteral("/%1/").arg(n) + file;
		// Never outside the folder, whatever the name.
		if(!QDir::cleanPath(path).startsWith(base + QLatin1Char('/')) || QFileInfo(path).fileName() != file)
			return {};
		return path;
	}
};

DocumentModel::DocumentModel(QObject *parent)
	: QObject(parent)
	, d(std::make_unique<Private>())
{}

DocumentModel::~DocumentModel() = default;

void DocumentModel::setWindowOpener(WindowOpener opener)
{
	windowOpener() = opener ? std::move(opener) : openInNewWindow;
}

QString DocumentModel::copyKey(int row) const
{
	return data(row);
}

bool DocumentModel::isTempCopy(const QString &path, int row) const
{
	// Copies in taken are not found here, so a file handed over by another model never counts as a
	// row's own copy.
	const auto i = d->copies.constFind(path);
	return i != d->copies.cend() && i.value() == copyKey(row);
}

QString DocumentModel::saveToTemp(int row)
{
	// The lambda accepts only the exact path as success; an empty or different result from save
	// counts as failure.
	return saveToTemp(copyKey(row), data(row), [this, row](const QString &path) { return save(row, path) == path; });
}

QString DocumentModel::saveToTemp(const QString &name, const std::function<bool(const QString &path)> &write)
{
	return saveToTemp(name, name, write);
}

QString DocumentModel::saveToTemp(const QString &key, const QString &name,
	const std::function<bool(const QString &path)> &write)
{
	if(!d->dir)
		d->dir = std::make_unique<QTemporaryDir>(
			QDir::tempPath() + QLatin1Char('/') + QCoreApplication::applicationName() + QStringLiteral("_XXXXXX"));
	if(!d->dir->isValid())
		return {};
	const QString path = d->tempPath(key, name);
	if(path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()) || !write(path))
		return {};
	// Recorded only after the write succeeded, so a failed first attempt does not occupy the path.
	d->copies.insert(path, key);
	return path;
}

void DocumentModel::removeTempCopy(int row)
{
	if(!d->dir)
		return;
	// The key is read from the row, so this must be called while the row still exists.
	const QString path = d->copyOf(copyKey(row));
	if(path.isEmpty())
		return;
	makeWritable(path);
	QFile::remove(path);
	// Forgetting the path frees it for other rows.
	d->copies.remove(path);
}

void DocumentModel::removeTempDir()
{
	if(!d->dir)
		return;
	// Every file is made writable first, hidden ones and those in sub-folders included, because
	// resetting dir deletes the whole tree.
	QDirIterator it(d->dir->path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
	while(it.hasNext())
		makeWritable(it.next());
	d->dir.reset();
	d->copies.clear();
	d->taken.clear();
}

void DocumentModel::open(int row)
{
	if(row < 0 || row >= rowCount())
		return;
	const QJsonValue central = ApplicationServices::centralConfigValue("ALLOWED-EXTENSIONS");
	const QJsonArray allowed = central.isArray() ? central.toArray() : builtInExtensions();
	const QString name = FileDialog::safeName(data(row));
	const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
	// Only the part after the last dot counts: "report.tar.GZ" gives "gz". A name without a dot
	// gives an empty suffix, which the built-in list does not contain.
	const QString suffix = dot < 0 ? QString() : name.mid(dot + 1).toLower();
	if(!allowed.contains(QJsonValue(suffix)))
	{
		WarningDialog::create()
			->withTitle(tr("Failed to open file"))
			->withText(tr("A file with this extension cannot be opened in the Scrivo4 Client. Download the file to view it."))
			->setCancelText(WarningDialog::OK)
			->open();
		return;
	}
	const QString path = saveToTemp(row);
	if(path.isEmpty())
		return;
	QFile::setPermissions(path, QFile::ReadOwner);
	// Rows of a container that is itself a .pdf go to the desktop application, signed or not.
	if(!containerFileName().endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) && FileDialog::isSignedPDF(path))
		windowOpener()(path);
	else
		QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void DocumentModel::addTempFiles(DocumentModel *other)
{
	if(!other)
		return;
	// All rows are written out before the folder changes hands, since saveToTemp on the other
	// model needs its folder and records.
	QStringList paths;
	for(int row = 0; row < other->rowCount(); ++row)
	{
		if(const QString path = other->saveToTemp(row); !path.isEmpty())
			paths.append(path);
	}
	if(!d->dir)
	{
		// The other model's folder stays on disk as long as this model lives. Its copies
		// belong to no row of this model, whatever their keys.
		d->dir = std::move(other->d->dir);
		d->taken = std::move(other->d->taken);
		for(auto i = other->d->copies.cbegin(); i != other->d->copies.cend(); ++i)
			d->taken.insert(i.key());
		// The files now belong to this model's folder, so the other model must not find, overwrite
		// or delete them through its old records.
		other->d->copies.clear();
		other->d->taken.clear();
	}
	else if(!paths.isEmpty())
	{
		// This model keeps its own folder: the copies move into it, so that they outlive
		// the other model.
		QTemporaryDir moved(d->dir->path() + QStringLiteral("/added_XXXXXX"));
		// The local object would otherwise delete its folder at the end of this block. The folder
		// lies inside this model's own and is removed with it.
		moved.setAutoRemove(false);
		for(QString &path : paths)
		{
			const QString target = moved.filePath(QFileInfo(path).fileName());
			if(moved.isValid() && QFile::rename(path, target))
			{
				// The file has left the other model's folder, so its record there would point at
				// nothing.
				other->d->copies.remove(path);
				path = target;
			}
			else
				qCWarning(documentLog) << "Cannot keep a copy of" << path;
		}
	}
	for(const QString &path : std::as_const(paths))
		addFile(path, QStringLiteral("application/octet-stream"));
}

bool DocumentModel::verifyFile(const QString &containerPath, const QFileInfo &file)
{
	// Always returns false, so each check can show its message and refuse in one statement.
	// Escaping makes a name such as "a<b>.txt" appear literally instead of as markup.
	const auto refuse = [](const QString &title, const QString &text, bool cancel = false) {
		WarningDialog *dlg = WarningDialog::create()->withTitle(title)->withText(text.toHtmlEscaped());
		if(cancel)
			dlg->setCancelText(WarningDialog::Cancel);
		dlg->open();
		return false;
	};
	if(QFileInfo(containerPath) == file)
		return refuse(tr("Cannot add container to same container"), FileDialog::normalized(containerPath), true);
	// QFileInfo also reports size 0 for a file that does not exist, so a missing file is refused
	// here as well.
	if(file.size() == 0)
		return refuse(tr("Cannot add empty file to the container"), FileDialog::normalized(file.absoluteFilePath()));
	for(int row = 0; row < rowCount(); ++row)
	{
		// An exact, case-sensitive comparison with the whole row name: "a.txt" does not clash with
		// a row called "docs/a.txt".
		if(data(row) == file.fileName())
			return refuse(tr("File is already in container"), FileDialog::normalized(file.fileName()));
	}
	return true;
}
