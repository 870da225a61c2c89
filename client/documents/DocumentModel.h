#pragma once

#include <QtCore/QObject>

#include <functional>
#include <memory>

class QFileInfo;

// The file list of an open container, row by row, as every page sees it. Rows are written
// out into a private temporary folder for viewing and dragging; the folder goes with the
// model.
class DocumentModel : public QObject
{
	Q_OBJECT
public:
	~DocumentModel() override;

	virtual bool addFile(const QString &file, const QString &mime) = 0;
	// Adds every file of other to this model; the copies stay readable as long as this
	// model lives.
	virtual void addTempFiles(DocumentModel *other);
	virtual QString data(int row) const = 0;
	virtual quint64 fileSize(int row) const = 0;
	virtual QString mime(int row) const = 0;
	// Shows the row to the user: with the desktop's application, or a signed PDF in a new
	// window of the program; files of other kinds than the allowed ones are refused.
	virtual void open(int row);
	virtual bool removeItem(int row) = 0;
	virtual int rowCount() const = 0;
	// Writes the row to path; the path written, or empty on failure.
	virtual QString save(int row, const QString &path) const = 0;
	virtual QString containerFileName() const = 0;

	// The row written into the temporary folder; empty on failure.
	QString saveToTemp(int row);
	// Deletes the temporary copy written for the row, if any; copies of other rows stay, also
	// those of rows with the same name.
	void removeTempCopy(int row);
	// Deletes the temporary folder with all copies; the next copy makes a new one.
	void removeTempDir();
	// The checks before a file is added; false (the user told why) refuses it.
	bool verifyFile(const QString &containerPath, const QFileInfo &file);

	// Where a signed PDF found in a container is opened as a document of its own: by
	// default a new main window of the program.
	using WindowOpener = std::function<void(const QString &file)>;
	static void setWindowOpener(WindowOpener opener);

Q_SIGNALS:
	// A file was added; its name normalised.
	void added(const QString &file);

protected:
	explicit DocumentModel(QObject *parent = nullptr);
	// What tells the row's copy from those of other rows: by default its name. Models whose
	// rows may share a name give each row a key of its own.
	virtual QString copyKey(int row) const;
	// True when path holds the copy that saveToTemp wrote for the row.
	bool isTempCopy(const QString &path, int row) const;
	// A copy for the row called name (which is also its key), in the temporary folder,
	// written by write (which answers whether it wrote the file at the path); empty on failure.
	QString saveToTemp(const QString &name, const std::function<bool(const QString &path)> &write);

private:
	QString saveToTemp(const QString &key, const QString &name, const std::function<bool(const QString &path)> &write);

	class Private;
	std::unique_ptr<Private> d;
};
