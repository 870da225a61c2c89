/*
 * Tests LogFolder on the real file system: the permission bits of the folder and its files, append
 * and read round trips, and the refusal of links and of names that are empty or point outside the
 * folder. Before each test init() removes the cache folder, so LogFolder::path() starts from
 * nothing. Results are checked from outside through lstat and QFile as well as through LogFolder's
 * own calls.
 */
#include "LogFolder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QtTest>

#include <sys/stat.h>
#include <unistd.h>

class LogFolderTest : public QObject
{
	Q_OBJECT
private:
	static mode_t modeOf(const QString &path)
	{
		// lstat looks at a link itself, not its target. If it fails, the zeroed struct gives mode
		// 0, which equals neither 0700 nor 0600.
		struct stat st {};
		lstat(QFile::encodeName(path).constData(), &st);
		return st.st_mode & 07777;
	}
	static QString cacheRoot() { return qEnvironmentVariable("XDG_CACHE_HOME") + QLatin1String("/qscrivo4"); }

private slots:
	void init()
	{
		QDir(cacheRoot()).removeRecursively();
	}

	void folderIsPrivate()
	{
		const QString folder = LogFolder::path();
		QVERIFY(!folder.isEmpty());
		QVERIFY(folder.startsWith(cacheRoot()));
		QCOMPARE(modeOf(folder), mode_t(0700));
		// A folder someone widened is narrowed again.
		QVERIFY(chmod(QFile::encodeName(folder).constData(), 0755) == 0);
		QCOMPARE(LogFolder::path(), folder);
		QCOMPARE(modeOf(folder), mode_t(0700));
	}

	void createsFilesPrivately()
	{
		QFile f;
		QVERIFY(!LogFolder::exists(QStringLiteral("qscrivo4.log")));
		QVERIFY(LogFolder::open(f, QStringLiteral("qscrivo4.log"), QIODevice::Append | QIODevice::Text));
		QVERIFY(f.write("one\n") == 4);
		f.close();
		// Opening again with Append must keep the first line: the read below expects both writes
		// in order.
		QVERIFY(LogFolder::open(f, QStringLiteral("qscrivo4.log"), QIODevice::Append));
		f.write("two\n");
		f.close();
		QCOMPARE(modeOf(LogFolder::filePath(QStringLiteral("qscrivo4.log"))), mode_t(0600));
		QVERIFY(LogFolder::exists(QStringLiteral("qscrivo4.log")));
		QVERIFY(LogFolder::open(f, QStringLiteral("qscrivo4.log"), QIODevice::ReadOnly));
		QCOMPARE(f.readAll(), QByteArray("one\ntwo\n"));
		f.close();
		QVERIFY(LogFolder::remove(QStringLiteral("qscrivo4.log")));
		QVERIFY(!LogFolder::exists(QStringLiteral("qscrivo4.log")));
		// Removing a file that is already gone counts as success.
		QVERIFY(LogFolder::remove(QStringLiteral("qscrivo4.log")));
		// Reading never creates.
		QVERIFY(!LogFolder::open(f, QStringLiteral("libarca.log"), QIODevice::ReadOnly));
		QVERIFY(!LogFolder::exists(QStringLiteral("libarca.log")));
	}

	void refusesLinksAndBadNames()
	{
		const QString folder = LogFolder::path();
		const QString target = qEnvironmentVariable("TMPDIR") + QLatin1String("/victim");
		QFile::remove(target);
		// The target was just removed, so the link dangles. An append that followed it would
		// create the target, which the check after the open would notice.
		QVERIFY(QFile::link(target, folder + QLatin1String("/libarca.log")));
		QFile f;
		QVERIFY(!LogFolder::open(f, QStringLiteral("libarca.log"), QIODevice::Append));
		QVERIFY(!QFile::exists(target));
		QVERIFY(!LogFolder::exists(QStringLiteral("libarca.log")));
		for(const char *name : {"", ".", "..", "../x.log", "a/b.log"})
			QVERIFY2(!LogFolder::open(f, QString::fromLatin1(name), QIODevice::Append), name);

		// A linked folder is never used.
		QDir(folder).removeRecursively();
		QDir().mkpath(qEnvironmentVariable("TMPDIR") + QLatin1String("/elsewhere"));
		QVERIFY(QFile::link(qEnvironmentVariable("TMPDIR") + QLatin1String("/elsewhere"), folder));
		QVERIFY(LogFolder::path().isEmpty());
		QVERIFY(!LogFolder::open(f, QStringLiteral("qscrivo4.log"), QIODevice::Append));
		// Deletes the link, not the folder it points to.
		QFile::remove(folder);
	}
};

QTEST_GUILESS_MAIN(LogFolderTest)
#include "tst_logfolder.moc"
