#pragma once

#include "DocumentModel.h"

class Scrivo;

// The file list of a signature container: the data files of the container its document
// shows (the inner one of a wrapped file).
class SDocumentModel final : public DocumentModel
{
	Q_OBJECT
public:
	explicit SDocumentModel(Scrivo *doc);
	~SDocumentModel() final;

	bool addFile(const QString &file, const QString &mime) final;
	QString data(int row) const final;
	quint64 fileSize(int row) const final;
	QString mime(int row) const final;
	bool removeItem(int row) final;
	int rowCount() const final;
	// A row's temporary copy that already exists is used again.
	QString save(int row, const QString &path) const final;
	QString containerFileName() const final;

private:
	Scrivo *doc;
	friend class Scrivo;
};
