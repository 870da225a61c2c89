#pragma once

#include "DocumentModel.h"

class CryptoDoc;
class QIODevice;

// Copies from the source's position to its end: the bytes copied, the source's negative
// read result, or -1 when the destination takes less than offered.
qint64 copyIODevice(QIODevice *source, QIODevice *destination);

// The file list of an encrypted-container document. Rows are the document's files; every
// change is refused while the document is encrypted or has no file name.
class CDocumentModel final : public DocumentModel
{
	Q_OBJECT
public:
	// Files larger than this cannot go into a version-1 (".arca") container.
	static constexpr qint64 Arca1Limit = 125829120;

	explicit CDocumentModel(CryptoDoc *doc);

	bool addFile(const QString &file, const QString &mime = QStringLiteral("application/octet-stream")) final;
	QString data(int row) const final;
	quint64 fileSize(int row) const final;
	QString mime(int row) const final;
	void open(int row) final;
	bool removeItem(int row) final;
	int rowCount() const final;
	QString save(int row, const QString &path) const final;
	QString containerFileName() const final;

protected:
	// Decrypted files may share a name: each record has its own copy.
	QString copyKey(int row) const final;

private:
	CryptoDoc *doc;
};
