#pragma once

#include "Item.h"

class QPushButton;

// A row of the file list: the file's name (a button that opens it), and buttons that
// save and remove the file, shown by the document state.
class FileItem : public Item
{
	Q_OBJECT
public:
	explicit FileItem(const QString &file, QWidget *parent = nullptr);
	~FileItem() override;

	QString fileName() const;
	void stateChange(torvik::qscrivo4::ContainerState state) override;
	void initTabOrder(QWidget *previous) override;
	QWidget *lastTabWidget() override;
	void setUnderline(bool enable);

Q_SIGNALS:
	void open(FileItem *item);
	void download(FileItem *item);

protected:
	bool event(QEvent *event) override;
	void changeEvent(QEvent *event) override;

private:
	void elideName();

	class Private;
	Private *d;
};
