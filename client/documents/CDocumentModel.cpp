/*
 * Presents the file records owned by CryptoDoc as rows that can be added, read, saved and removed.
 * No list is kept here: a row is an index into doc->files() and shifts when an earlier record
 * goes. Adding stores a name, type, size and path, and the content is read later, when the
 * container is encrypted. Saving streams a record's content to disk through copyIODevice. Adding
 * and removing first ask the document, which shows its own warning when it refuses.
 */
#include "CDocumentModel.h"

#include "CryptoDoc.h"
#include "FileDialog.h"
#include "WarningDialog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>

#include <array>

qint64 copyIODevice(QIODevice *source, QIODevice *destination)
{
	std::array<char, 16384> buffer {};
	qint64 total = 0;
	while(true)
	{
		// A file of 40000 bytes typically gives reads of 16384, 16384 and 7232, then 0, which ends
		// the copy with a total of 40000.
		const qint64 n = source->read(buffer.data(), qint64(buffer.size()));
		if(n <= 0)
			return n < 0 ? n : total;
		if(destination->write(buffer.data(), n) != n)
			return -1;
		total += n;
	}
}

CDocumentModel::CDocumentModel(CryptoDoc *doc)
	: DocumentModel(doc)
	, doc(doc)
{}

bool CDocumentModel::addFile(const QString &file, const QString &mime)
{
	if(doc->isEncryptedWarning(DocumentModel::tr("Failed to add file")))
		return false;
	const QFileInfo info(file);
	if(!verifyFile(doc->fileName(), info))
		return false;
	// The name's ending decides here, not the document's version. A file of exactly 125829120
	// bytes (120 × 1024 × 1024) still passes; one byte more is refused.
	if(doc->fileName().endsWith(QLatin1String("arca"), Qt::CaseInsensitive) && info.size() > Arca1Limit)
	{
		WarningDialog::create()->withTitle(DocumentModel::tr("Failed to add file"))
			->withText(tr("Added file(s) exceeds the maximum size limit of the container (∼120MB).") +
				QStringLiteral(" <a href=\"%1\">%2</a>").arg(
					tr("https://www.id.torvik.example/en/article/encrypting-large-files"), tr("Read more about it")))
			->open();
		return false;
	}
	// The file is read only when the container is written; no descriptor is held meanwhile.
	QFile f(file);
	if(!f.open(QFile::ReadOnly))
		return false;
	CryptoDoc::File record;
	record.name = info.fileName().toStdString();
	record.mime = mime.toStdString();
	// CryptoDoc::File::openForReading compares this size with the file on disk and refuses one
	// whose length has changed since.
	record.size = f.size();
	record.path = info.absoluteFilePath();
	doc->files().push_back(std::move(record));
	Q_EMIT added(FileDialog::normalized(info.fileName()));
	return true;
}

QString CDocumentModel::data(int row) const
{
	// at() throws for a row outside the list; a negative row becomes a huge size_t and throws too.
	return FileDialog::normalized(QString::fromStdString(doc->files().at(size_t(row)).name));
}

quint64 CDocumentModel::fileSize(int row) const
{
	return quint64(doc->files().at(size_t(row)).size);
}

QString CDocumentModel::mime(int row) const
{
	return FileDialog::normalized(QString::fromStdString(doc->files().at(size_t(row)).mime));
}

void CDocumentModel::open(int row)
{
	if(!doc->isEncrypted())
		DocumentModel::open(row);
}

bool CDocumentModel::removeItem(int row)
{
	const QString title = DocumentModel::tr("Failed remove document from container");
	if(doc->isEncryptedWarning(title))
		return false;
	std::vector<CryptoDoc::File> &files = doc->files();
	if(row < 0 || size_t(row) >= files.size())
	{
		WarningDialog::create()->withTitle(title)->withText(DocumentModel::tr("Internal error"))->open();
		return false;
	}
	// Must come before the erase: afterwards the same row number would name the next record, or
	// none.
	removeTempCopy(row);
	files.erase(files.begin() + row);
	return true;
}

int CDocumentModel::rowCount() const
{
	return int(doc->files().size());
}

QString CDocumentModel::save(int row, const QString &path) const
{
	if(doc->isEncrypted())
		return {};
	const CryptoDoc::File &file = doc->files().at(size_t(row));
	// The copy written for this row earlier is used again.
	if(QFileInfo::exists(path) && isTempCopy(path, row))
		return path;
	// Owns a file opened just for this copy, so it has to outlive source, which may point to it.
	std::unique_ptr<QIODevice> opened;
	QIODevice *source = file.openForReading(opened);
	// Written beside the destination and moved into place only when complete.
	QSaveFile destination(path);
	// The count must match the recorded size before commit(), so a short or failed copy leaves an
	// earlier file at path as it was.
	if(source && destination.open(QFile::WriteOnly) && copyIODevice(source, &destination) == file.size &&
		destination.commit())
		return path;
	destination.cancelWriting();
	WarningDialog::create()->withTitle(QCoreApplication::translate("FileDialog", "Failed to save file"))
		->withText(path.toHtmlEscaped())->open();
	return {};
}

QString CDocumentModel::copyKey(int row) const
{
	// A leading zero character: no name can look like it.
	return QLatin1Char('\0') + QString::number(doc->files().at(size_t(row)).id);
}

QString CDocumentModel::containerFileName() const
{
	return doc->fileName();
}
