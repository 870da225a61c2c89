/*
 * Checks that readerNames() returns an empty list while no PC/SC service is running, and skips
 * itself if one is.
 */
#include "SystemInfo.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QTest>

class ReaderNamesTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void withoutService();
};

void ReaderNamesTest::withoutService()
{
	const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
	for(const QString &pid : pids)
	{
		QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
		// A process may end after the listing; its file then fails to open and is passed over.
		if(comm.open(QFile::ReadOnly) && comm.readAll().trimmed() == "pcscd")
			QSKIP("a PC/SC service runs on this machine");
	}
	QCOMPARE(readerNames(), QStringList());
}

QTEST_GUILESS_MAIN(ReaderNamesTest)
#include "tst_readernames.moc"
