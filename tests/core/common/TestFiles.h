#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QString>

// Whole-file helpers of the core tests.
namespace TestFiles {

// Writes data as the whole file; true when every byte was written.
inline bool writeFile(const QString &path, const QByteArray &data)
{
	QFile f(path);
	return f.open(QFile::WriteOnly|QFile::Truncate) && f.write(data) == data.size();
}

// The whole file, or nothing when it cannot be read.
inline QByteArray readFile(const QString &path)
{
	QFile f(path);
	return f.open(QFile::ReadOnly) ? f.readAll() : QByteArray();
}

}
