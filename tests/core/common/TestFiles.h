#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QStringList>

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

// A stand-in command at path: it appends its arguments, one a line, and a line "---" to
// log, then runs body (shell).
inline bool writeTool(const QString &path, const QString &log, const QString &body = {})
{
	const QString script = QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '%1'\n"
		"echo --- >> '%1'\n%2\n").arg(log, body);
	return writeFile(path, script.toUtf8()) && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The calls a stand-in recorded in log, each its arguments joined by line feeds (with a
// trailing one).
inline QStringList toolCalls(const QString &log)
{
	return QString::fromUtf8(readFile(log)).split(QStringLiteral("---\n"), Qt::SkipEmptyParts);
}

}
