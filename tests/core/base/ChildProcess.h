#pragma once

// Pieces of the tests that run a scenario in a child process of their own program: the
// child's private folders, its checks, and a mark file a started-again child writes for the test.

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QSaveFile>
#include <QtCore/QThread>

#include <cstdio>

namespace ChildProcess {

// Failed checks of the child so far; the child's exit code is 1 when there were any.
inline int failures = 0;

inline void check(bool ok, const char *what, int line)
{
	if(ok)
		return;
	++failures;
	std::fprintf(stderr, "FAIL line %d: %s\n", line, what);
}

// The environment of a child with HOME, XDG folders and TMPDIR of its own under home (made
// here, the runtime folder 0700), offscreen. Empty when a folder cannot be made.
inline QProcessEnvironment environment(const QString &home)
{
	QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
	const std::pair<const char *, const char *> folders[] = { {"HOME", "home"}, {"XDG_RUNTIME_DIR", "runtime"},
		{"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"}, {"TMPDIR", "tmp"} };
	for(const auto &[variable, folder] : folders)
	{
		const QString path = home + QLatin1Char('/') + QLatin1String(folder);
		if(!QDir().mkpath(path))
			return {};
		env.insert(QLatin1String(variable), path);
	}
	QFile::setPermissions(home + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
	env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
	return env;
}

// Writes lines, whole under the final name, to path.
inline bool writeMark(const QString &path, const QStringList &lines)
{
	QSaveFile file(path);
	if(!file.open(QFile::WriteOnly))
		return false;
	file.write(lines.join(QLatin1Char('\n')).toUtf8());
	return file.commit();
}

// The lines of the mark at path once it exists; empty when it did not come within ms.
inline QStringList waitForMark(const QString &path, int ms)
{
	QElapsedTimer clock;
	clock.start();
	while(!QFile::exists(path) && clock.elapsed() < ms)
		QThread::msleep(20);
	QFile file(path);
	if(!file.open(QFile::ReadOnly))
		return {};
	return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

} // namespace ChildProcess

// A check in the child: reported on standard error with its line, counted in failures.
#define CHECK(condition) ChildProcess::check(bool(condition), #condition, __LINE__)
