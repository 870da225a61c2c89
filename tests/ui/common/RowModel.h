#pragma once

// A file-list model over rows held in memory for the page tests: its answers can be
// scripted (refused removals, failing saves) and it records what the pages asked of it.

#include "DocumentModel.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

class RowModel : public DocumentModel
{
public:
	struct Row
	{
		QString name;
		QByteArray content;
	};
	explicit RowModel(QList<Row> rows = {}, QString container = {}, QObject *parent = nullptr)
		: DocumentModel(parent), rows(std::move(rows)), container(std::move(container))
	{}

	bool addFile(const QString &file, const QString &) override
	{
		QFile f(file);
		if(!f.open(QFile::ReadOnly))
			return false;
		rows.append({QFileInfo(file).fileName(), f.readAll()});
		Q_EMIT added(rows.last().name);
		return true;
	}
	QString data(int row) const override { return rows.value(row).name; }
	quint64 fileSize(int row) const override { return quint64(rows.value(row).content.size()); }
	QString mime(int) const override { return QStringLiteral("application/octet-stream"); }
	void open(int row) override { opened.append(row); }
	bool removeItem(int row) override
	{
		if(refuseRemove || row < 0 || row >= rows.size())
			return false;
		rows.removeAt(row);
		return true;
	}
	int rowCount() const override { return int(rows.size()); }
	// Like the signature model: an existing file is left alone and its path returned.
	QString save(int row, const QString &path) const override
	{
		saved.append(path);
		if(failSave)
		{
			// A broken write leaves a partial file behind.
			QFile f(path);
			if(f.open(QFile::WriteOnly))
				f.write("partial");
			return {};
		}
		if(QFile::exists(path))
			return path;
		QFile f(path);
		if(!f.open(QFile::WriteOnly) || f.write(rows.value(row).content) != rows.value(row).content.size())
			return {};
		return path;
	}
	QString containerFileName() const override { return container; }

	QList<Row> rows;
	QString container;
	bool refuseRemove = false;
	bool failSave = false;
	QList<int> opened;
	mutable QStringList saved;
};
