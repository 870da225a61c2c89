#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <atomic>
#include <cstdio>
#include <thread>

// Process starts in the thread-sanitizer build, where the programs start their children with
// a copy of their memory: a failed start is still reported as one, the program's own stdio
// buffers are not written twice, and threads still start afterwards.
class TsanProcess: public QObject
{
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void start_data();
	void start();
	void buffersWrittenOnce();

private:
	// A second thread runs during every start, as in the application.
	std::atomic<bool> stop{false};
	std::thread running;
	QTemporaryDir dir;
};

void TsanProcess::initTestCase()
{
	QVERIFY(dir.isValid());
	running = std::thread([this] {
		while(!stop)
			std::this_thread::yield();
	});
}

void TsanProcess::cleanupTestCase()
{
	stop = true;
	running.join();
}

void TsanProcess::start_data()
{
	QTest::addColumn<QString>("program");
	QTest::addColumn<bool>("started");
	QTest::addColumn<QString>("reason");
	QFile data(dir.filePath(QStringLiteral("data")));
	QVERIFY(data.open(QIODevice::WriteOnly));
	QTest::newRow("missing") << dir.filePath(QStringLiteral("missing")) << false << QStringLiteral("No such file");
	QTest::newRow("not executable") << data.fileName() << false << QStringLiteral("Permission denied");
	QTest::newRow("runs") << QStringLiteral("/bin/true") << true << QString();
}

void TsanProcess::start()
{
	QFETCH(QString, program);
	QFETCH(bool, started);
	QFETCH(QString, reason);
	QProcess process;
	process.start(program, {});
	QCOMPARE(process.waitForStarted(30000), started);
	if(started)
	{
		QVERIFY(process.waitForFinished(30000));
		QCOMPARE(process.exitStatus(), QProcess::NormalExit);
		QCOMPARE(process.exitCode(), 0);
	}
	else
	{
		QCOMPARE(process.error(), QProcess::FailedToStart);
		QVERIFY2(process.errorString().contains(reason), qPrintable(process.errorString()));
	}
	// The sanitizer's state is this program's own still: a thread starts.
	std::atomic<bool> ran{false};
	std::thread([&ran] { ran = true; }).join();
	QVERIFY(ran);
}

void TsanProcess::buffersWrittenOnce()
{
	const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("buffered")));
	FILE *file = std::fopen(path.constData(), "w");
	QVERIFY(file);
	std::fputs("once\n", file);
	QProcess process;
	process.start(dir.filePath(QStringLiteral("missing")), {});
	QVERIFY(!process.waitForStarted(30000));
	QCOMPARE(process.error(), QProcess::FailedToStart);
	std::fclose(file);
	QFile written(QFile::decodeName(path));
	QVERIFY(written.open(QIODevice::ReadOnly));
	QCOMPARE(written.readAll(), QByteArray("once\n"));
}

QTEST_GUILESS_MAIN(TsanProcess)
#include "tst_tsan_process.moc"
