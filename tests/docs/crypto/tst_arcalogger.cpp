// The library's log file: line format, threshold, installation and lines from many threads.
#include "LogFolder.h"
#include "SVArcaLogger.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtTest/QtTest>

#include <atomic>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

// Tests the logger first as a plain formatter, then as the process-wide singleton that writes
// libarca.log. Qt Test runs the slots in declaration order, and the later ones share that
// singleton and its file, so their order matters. refusedFileInstallsNothing needs a logger that
// was never installed and a folder without the log. installAndThreshold then installs it, and
// linesFromManyThreads relies on that installation and on the existing file. formatLine depends on
// none of this, since it passes a fixed time to a static function.
class ArcaLoggerTest: public QObject
{
	Q_OBJECT
private slots:
	void formatLine_data();
	void formatLine();
	void refusedFileInstallsNothing();
	void installAndThreshold();
	void linesFromManyThreads();

private:
	// A file that cannot be opened reads as empty, so a missing log fails the callers' line
	// counts.
	static QByteArray logText()
	{
		QFile f(LogFolder::filePath(QStringLiteral("libarca.log")));
		return f.open(QFile::ReadOnly) ? f.readAll() : QByteArray();
	}
};

void ArcaLoggerTest::formatLine_data()
{
	QTest::addColumn<int>("level");
	QTest::addColumn<QByteArray>("file");
	QTest::addColumn<QByteArray>("message");
	QTest::addColumn<QByteArray>("expected");
	// Matches the fixed time in formatLine, as the 42 in each row matches its line number; change
	// them together.
	const QByteArray t = "[2024-02-29 13:05:09] ";
	QTest::newRow("fatal") << 0 << QByteArray("/src/arca/Arca2Reader.cpp") << QByteArray("m")
		<< t + "FATAL /Arca2Reader.cpp:42 m\n";
	// The shown name starts at the last separator and keeps it: a/b.cpp becomes /b.cpp.
	QTest::newRow("error") << 1 << QByteArray("a/b.cpp") << QByteArray("x") << t + "ERROR /b.cpp:42 x\n";
	QTest::newRow("warning") << 2 << QByteArray("b.cpp") << QByteArray("no separator")
		<< t + "WARNING b.cpp:42 no separator\n";
	QTest::newRow("info backslash") << 3 << QByteArray("C:\\src\\Lock.cpp") << QByteArray("i")
		<< t + "INFO \\Lock.cpp:42 i\n";
	QTest::newRow("debug last separator wins") << 4 << QByteArray("a\\b/c.cpp") << QByteArray("d")
		<< t + "DEBUG /c.cpp:42 d\n";
	QTest::newRow("trace") << 5 << QByteArray() << QByteArray() << t + "TRACE :42 \n";
	QTest::newRow("unknown") << 7 << QByteArray("f") << QByteArray("u") << t + "UNKNWON f:42 u\n";
	// The literal is split after \xa4 because a hex escape swallows following hex digits, and the
	// e of "ev" is one.
	QTest::newRow("utf-8 stays utf-8") << 2 << QByteArray("f") << QByteArray("P\xc3\xa4" "ev \xe2\x82\xac")
		<< t + "WARNING f:42 P\xc3\xa4" "ev \xe2\x82\xac\n";
	// Chained QString::arg calls would replace these markers with later arguments.
	QTest::newRow("placeholders are not expanded") << 2 << QByteArray("%1") << QByteArray("%2 %5")
		<< t + "WARNING %1:42 %2 %5\n";
	QTest::newRow("broken utf-8 is replaced") << 2 << QByteArray("f") << QByteArray("a\xff")
		<< t + "WARNING f:42 a\xef\xbf\xbd\n";
}

void ArcaLoggerTest::formatLine()
{
	QFETCH(int, level);
	QFETCH(QByteArray, file);
	QFETCH(QByteArray, message);
	QFETCH(QByteArray, expected);
	const QDateTime time(QDate(2024, 2, 29), QTime(13, 5, 9));
	QCOMPARE(SVArcaLogger::formatLine(time, libarca::LogLevel(level), std::string_view(file.constData(), size_t(file.size())),
		42, std::string_view(message.constData(), size_t(message.size()))), expected);
}

void ArcaLoggerTest::refusedFileInstallsNothing()
{
	SVArcaLogger *logger = SVArcaLogger::instance();
	QCOMPARE(logger, SVArcaLogger::instance());
	// The threshold before anyone sets it.
	QCOMPARE(logger->minLevel(), libarca::WARNING);
	// Not yet installed and without a file: nothing is written anywhere.
	logger->logMessage(libarca::ERROR, "f", 1, "before");
	QVERIFY(!QFile::exists(LogFolder::filePath(QStringLiteral("libarca.log"))));

	// A link in place of the log file is never followed.
	const QString target = QDir::tempPath() + QStringLiteral("/elsewhere.log");
	const QString link = LogFolder::filePath(QStringLiteral("libarca.log"));
	// The target does not exist, so a log opened through the link would create it, which the check
	// below would notice.
	QVERIFY(QFile::link(target, link));
	QVERIFY(!logger->install());
	QVERIFY(libarca::logger() != logger);
	logger->logMessage(libarca::ERROR, "f", 1, "after");
	QVERIFY(!QFile::exists(target));
	// The next test needs this path free for a real log file.
	QVERIFY(QFile::remove(link));
}

void ArcaLoggerTest::installAndThreshold()
{
	SVArcaLogger *logger = SVArcaLogger::instance();
	// Moved off the default first, so that finding WARNING after install proves that installing
	// resets the threshold.
	logger->setMinLevel(libarca::TRACE);
	QVERIFY(logger->install());
	QCOMPARE(libarca::logger(), logger);
	QCOMPARE(logger->minLevel(), libarca::WARNING);
	struct stat st {};
	// lstat reports on the path itself, where stat would follow a link.
	QCOMPARE(lstat(QFile::encodeName(LogFolder::filePath(QStringLiteral("libarca.log"))).constData(), &st), 0);
	QCOMPARE(st.st_mode & 0777, mode_t(0600));

	ARCA_INFO("hidden {}", 1);
	ARCA_WARN("shown {}", 2);
	logger->setMinLevel(libarca::DEBUG);
	ARCA_DEBUG("debug {}", 3);
	ARCA_TRACE("hidden {}", 4);
	logger->setMinLevel(libarca::WARNING);
	// Two lines that each end in a newline split into three pieces, the last one empty.
	const QList<QByteArray> lines = logText().split('\n');
	QCOMPARE(lines.size(), 3);
	QVERIFY(lines[0].contains(" WARNING /tst_arcalogger.cpp:"));
	QVERIFY(lines[0].endsWith(" shown 2"));
	QVERIFY(lines[1].contains(" DEBUG /tst_arcalogger.cpp:"));
	QVERIFY(lines[1].endsWith(" debug 3"));
	QVERIFY(lines[2].isEmpty());

	// A second installation appends to the same file.
	QVERIFY(logger->install());
	ARCA_ERROR("again");
	QCOMPARE(logText().count('\n'), 3);
}

void ArcaLoggerTest::linesFromManyThreads()
{
	SVArcaLogger *logger = SVArcaLogger::instance();
	QVERIFY(QFile::resize(LogFolder::filePath(QStringLiteral("libarca.log")), 0));
	constexpr int threads = 8, perThread = 400;
	// Long enough that a line broken up by another thread fails the x{300} in the pattern.
	const std::string longText(300, 'x');
	std::atomic<bool> stop { false };
	// The level changes on this thread while the others log.
	std::thread toggler([&] {
		while(!stop)
			logger->setMinLevel(logger->minLevel() == libarca::WARNING ? libarca::DEBUG : libarca::WARNING);
	});
	std::vector<std::thread> workers;
	for(int t = 0; t < threads; ++t)
		workers.emplace_back([&, t] {
			for(int i = 0; i < perThread; ++i)
			{
				ARCA_ERROR("t{} i{} {}", t, i, longText);
				ARCA_DEBUG("debug t{} i{}", t, i);
			}
		});
	for(std::thread &w: workers)
		w.join();
	// Set only after the workers are joined, so the level keeps changing for as long as they log.
	stop = true;
	toggler.join();
	logger->setMinLevel(libarca::WARNING);

	const QList<QByteArray> lines = logText().split('\n');
	// A single digit is enough for t, which runs from 0 to 7; ten or more threads would pass that
	// limit.
	const QRegularExpression pattern(QStringLiteral(
		R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] (ERROR /tst_arcalogger\.cpp:\d+ t\d i\d+ x{300}|DEBUG /tst_arcalogger\.cpp:\d+ debug t\d i\d+)$)"));
	int errors = 0;
	for(int i = 0; i < lines.size() - 1; ++i)
	{
		QVERIFY2(pattern.match(QString::fromUtf8(lines[i])).hasMatch(), lines[i].constData());
		errors += lines[i].contains(" ERROR ");
	}
	QVERIFY(lines.last().isEmpty());
	// ERROR passes both thresholds, so all 8 * 400 = 3200 lines must arrive; the number of DEBUG
	// lines depends on timing and is not checked.
	QCOMPARE(errors, threads * perThread);
}

QTEST_GUILESS_MAIN(ArcaLoggerTest)
#include "tst_arcalogger.moc"
