#pragma once

#include <QtCore/QIODevice>
#include <QtCore/QString>

class QFile;

// The per-user folder of the program's log files ("qscrivo4.log", "libarca.log",
// "libscrivopp.log"): under the user's cache folder, mode 0700, owned by the user, never a
// link. It survives a restart. Files in it are opened without following links and created
// with mode 0600.
class LogFolder
{
public:
	// The folder, created when missing; empty when it cannot be made private to the user.
	static QString path();
	// path() + "/" + name, or empty when the folder is unusable.
	static QString filePath(const QString &name);
	// True when name exists in the folder as a regular file (not a link).
	static bool exists(const QString &name);
	// Opens name in the folder. WriteOnly or Append creates the file (0600) when missing;
	// a link, a file of another user or anything but a regular file is refused.
	static bool open(QFile &file, const QString &name, QIODevice::OpenMode mode);
	// Removes name from the folder; true when it is gone afterwards.
	static bool remove(const QString &name);
};
