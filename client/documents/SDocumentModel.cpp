/*
 * Serves a document's file list straight from the container that doc->shown() returns, asking for
 * it anew in the calls that need it and caching nothing. The reading methods give an empty value
 * when there is no container or no such row, while addFile and removeItem change the container
 * first and mark the document modified after that. Rows are positions in the container's data file
 * vector, so a removal shifts the later ones.
 */
#include "SDocumentModel.h"

#include "FileDialog.h"
#include "Scrivo.h"
#include "WarningDialog.h"

#include <scrivo/Container.h>
#include <scrivo/Exception.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>

namespace {

std::string toUtf8(const QString &text)
{
	return text.toUtf8().toStdString();
}

} // namespace

SDocumentModel::SDocumentModel(Scrivo *doc)
	: doc(doc)
{}

SDocumentModel::~SDocumentModel() = default;

// Runs its checks before the library sees the file: verifyFile, the reserved name, then the
// signatures. The added signal comes last, so a listener that reads the list again finds the new
// row.
bool SDocumentModel::addFile(const QString &file, const QString &mime)
{
	const QFileInfo info(file);
	if(!verifyFile(doc->fileName(), info))
		return false;
	// Compares the last part of the path, with case: "/tmp/mimetype" is refused, "mimetype.txt"
	// passes.
	if(info.fileName() == QLatin1String("mimetype"))
	{
		WarningDialog::create(doc->parentWidget())
			->withTitle(QCoreApplication::translate("DocumentModel", "Failed to add file"))
			->withText(QCoreApplication::translate("DocumentModel", "Cannot add file with name 'mimetype' to the envelope."))
			->open();
		return false;
	}
	// The local shared pointer keeps the container alive until the call ends, even if the document
	// lets go of it meanwhile.
	const std::shared_ptr<scrivo::Container> container = doc->shown();
	if(doc->isError(container && !container->signatures().empty(), QCoreApplication::translate("DocumentModel", "Failed to add file"),
			QCoreApplication::translate("Scrivo", "Cannot add files to signed container")))
		return false;
	try
	{
		container->addDataFile(toUtf8(file), toUtf8(mime));
	}
	catch(const scrivo::Exception &e)
	{
		Scrivo::showLibraryError(QCoreApplication::translate("Scrivo", "Failed add file to container"), e);
		return false;
	}
	doc->setModified();
	// Listeners get the normalized bare name, not the path the file was added from.
	Q_EMIT added(FileDialog::normalized(info.fileName()));
	return true;
}

QString SDocumentModel::data(int row) const
{
	const std::shared_ptr<scrivo::Container> container = doc->shown();
	if(!container || row < 0)
		return {};
	const std::vector<scrivo::DataFile *> files = container->dataFiles();
	// With three files, row 2 gives the last name and row 3 an empty text.
	return size_t(row) < files.size() ? fromStdString(files[size_t(row)]->fileName()) : QString();
}

// A missing row gives 0, which is also the size of an empty file, so check the row against
// rowCount() where the difference matters.
quint64 SDocumentModel::fileSize(int row) const
{
	const std::shared_ptr<scrivo::Container> container = doc->shown();
	if(!container || row < 0)
		return 0;
	const std::vector<scrivo::DataFile *> files = container->dataFiles();
	return size_t(row) < files.size() ? quint64(files[size_t(row)]->fileSize()) : 0;
}

QString SDocumentModel::mime(int row) const
{
	const std::shared_ptr<scrivo::Container> container = doc->shown();
	if(!container || row < 0)
		return {};
	const std::vector<scrivo::DataFile *> files = container->dataFiles();
	return size_t(row) < files.size() ? fromStdString(files[size_t(row)]->mediaType()) : QString();
}

bool SDocumentModel::removeItem(int row)
{
	const std::shared_ptr<scrivo::Container> container = doc->shown();
	if(!container || row < 0)
		return false;
	// Must run while the row still means this file: once row 1 of three is removed, the old row 2
	// becomes row 1. If the removal then fails, just the temporary copy is lost, and save can
	// write it again.
	removeTempCopy(row);
	try
	{
		// A negative row was refused above, because the cast would turn -1 into a huge index. The
		// upper bound is not tested here.
		container->removeDataFile(unsigned(row));
	}
	catch(const scrivo::Exception &e)
	{
		Scrivo::showLibraryError(QCoreApplication::translate("DocumentModel", "Failed remove document from container"), e);
		return false;
	}
	doc->setModified();
	return true;
}

int SDocumentModel::rowCount() const
{
	const std::shared_ptr<scrivo::Container> container = doc->shown();
	return container ? int(container->dataFiles().size()) : 0;
}

QString SDocumentModel::save(int row, const QString &path) const
{
	const std::shared_ptr<scrivo::Container> container = doc->shown();
	if(!container || row < 0)
		return {};
	const std::vector<scrivo::DataFile *> files = container->dataFiles();
	if(size_t(row) >= files.size())
		return {};
	// A copy made earlier for this very row is used again; anything else is replaced.
	if(QFileInfo::exists(path) && isTempCopy(path, row))
		return path;
	files[size_t(row)]->saveAs(toUtf8(path));
	// Success is judged by the file being there afterwards; an empty text tells the caller there
	// is nothing to open.
	return QFileInfo::exists(path) ? path : QString();
}

QString SDocumentModel::containerFileName() const
{
	return doc->fileName();
}
