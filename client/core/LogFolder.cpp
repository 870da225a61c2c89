/*
 * Maps bare log file names to paths in a private cache folder and tests, opens or deletes the
 * files there. exists(), open() and remove() go through filePath(), which vets the name and calls
 * path(), so the folder is created and checked anew on each call. An empty string carries a
 * failure up.
 */
#include "LogFolder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder that exists, is no link, belongs to this user and is reachable by nobody else.
bool isPrivateFolder(const QByteArray &path)
{
	struct stat st {};
	if(lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
		return false;
	// A folder with mode 0755 has 055 left under the mask and is tightened to 0700 rather than
	// refused.
	if((st.st_mode & 077) != 0 && chmod(path.constData(), 0700) != 0)
		return false;
	return true;
}

bool validName(const QString &name)
{
	// A name must stay one path component; a null character would cut the C string short.
	return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
		&& !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

}

QString LogFolder::path()
{
	QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
	if(base.isEmpty())
		base = QDir::homePath() + QLatin1String("/.cache");
	const QString parent = base + QLatin1String("/qscrivo4");
	const QString folder = parent + QLatin1String("/log");
	QDir().mkpath(parent);
	const QByteArray native = QFile::encodeName(folder);
	// mkdir rather than mkpath, so that the last folder has mode 0700 from the start. One that
	// exists already goes on to the check below.
	if(mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
		return {};
	return isPrivateFolder(native) ? folder : QString();
}

QString LogFolder::filePath(const QString &name)
{
	if(!validName(name))
		return {};
	const QString folder = path();
	return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

bool LogFolder::exists(const QString &name)
{
	const QString p = filePath(name);
	struct stat st {};
	return !p.isEmpty() && lstat(QFile::encodeName(p).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool LogFolder::open(QFile &file, const QString &name, QIODevice::OpenMode mode)
{
	const QString p = filePath(name);
	if(p.isEmpty())
		return false;
	int flags = O_NOFOLLOW | O_CLOEXEC;
	const bool write = mode & (QIODevice::WriteOnly | QIODevice::Append);
	if(write && (mode & QIODevice::ReadOnly))
		flags |= O_RDWR | O_CREAT;
	else if(write)
		flags |= O_WRONLY | O_CREAT;
	else
		flags |= O_RDONLY;
	// Append wins over Truncate, so existing text is kept when both are given.
	if(mode & QIODevice::Append)
		flags |= O_APPEND;
	else if(mode & QIODevice::Truncate)
		flags |= O_TRUNC;
	const int fd = ::open(QFile::encodeName(p).constData(), flags, 0600);
	if(fd < 0)
		return false;
	struct stat st {};
	// Checked on the open descriptor, not the path, so the file examined is the one that will be
	// used.
	if(fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid())
	{
		::close(fd);
		return false;
	}
	file.setFileName(p);
	// On success the QFile owns the descriptor and closes it; until then each failure path closes
	// it here.
	if(!file.open(fd, mode, QFileDevice::AutoCloseHandle))
	{
		::close(fd);
		return false;
	}
	return true;
}

bool LogFolder::remove(const QString &name)
{
	const QString p = filePath(name);
	if(p.isEmpty())
		return false;
	const QByteArray native = QFile::encodeName(p);
	return unlink(native.constData()) == 0 || errno == ENOENT;
}
