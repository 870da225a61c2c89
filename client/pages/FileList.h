#pragma once

#include "ItemList.h"

#include <QPointer>

class DocumentModel;
class FileItem;
class QDrag;

// The list of a container's files: one row per file of a DocumentModel. Rows open, save,
// drag out and remove their file; the header saves all files and counts them.
class FileList : public ItemList
{
	Q_OBJECT
public:
	explicit FileList(QWidget *parent = nullptr);
	~FileList() override;

	QString containerPath() const;
	void setContainerPath(const QString &path);
	// Shows the rows of model and follows its additions. The caller empties the list first.
	void setModel(DocumentModel *model);
	void addFile(const QString &file);
	void updateDownload();

	void clear() override;
	void removeItem(int row) override;
	void stateChange(torvik::qscrivo4::ContainerState state) override;

	void saveFile(FileItem *item);
	void saveAll();
	void selectFiles();

Q_SIGNALS:
	void addFiles(const QStringList &files);

protected:
	bool eventFilter(QObject *object, QEvent *event) override;
	// Runs the drag of a file's temporary copy and returns how the drop ended.
	virtual Qt::DropAction execDrag(QDrag *drag);

private:
	enum SaveResult : quint8 { Saved, Failed, OntoContainer };

	int rowOf(FileItem *item) const;
	void open(FileItem *item);
	// Writes row to target through a fresh file beside it, which replaces target only
	// once it is complete.
	SaveResult saveRow(int row, const QString &target);
	void reportSaveFailure(const QString &target, SaveResult result);
	// Drags a temporary copy of the item's file; false when none could be made.
	bool dragFile(FileItem *item);

	QString m_containerPath;
	QPointer<DocumentModel> model;
};
