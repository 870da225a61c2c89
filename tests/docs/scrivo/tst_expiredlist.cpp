// Whether the library may use an expired trusted list: the user is told once per run, and
// only a notice that was shown lets it. Each case runs in a process of its own (the answer
// is kept for the run): the program is started with the case's name.

#include "ApplicationTestMain.h"
#include "WarningCapture.h"

#include "GuiThread.h"
#include "ScrivoConf.h"

#include <QtTest/QtTest>

#include <future>
#include <thread>

namespace {

const QString Title = QStringLiteral("The renewal of Trust Service status List has failed");

std::future<bool> askOnWorker(const ScrivoConf &conf)
{
	return std::async(std::launch::async, [&conf] { return conf.allowExpiredTrustList(); });
}

bool ready(std::future<bool> &f)
{
	return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

} // namespace

class ExpiredList : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void onGuiThread();
	void onWorkerThreads();
	void whenQuitting();
};

void ExpiredList::onGuiThread()
{
	WarningCapture capture;
	ScrivoConf conf;
	// Shown directly, without waiting for the user.
	QVERIFY(conf.allowExpiredTrustList());
	QCOMPARE(capture.titles(), QStringList{Title});
	QVERIFY(!capture.seen.first().modal);
	QVERIFY(capture.seen.first().text.startsWith(QLatin1String("Trust Service status List is used for digital signature validation.")));
	QVERIFY(capture.seen.first().text.contains(QLatin1String("An expired Trust Service List (TSL) will be used for signature validation.")));
	QVERIFY(capture.seen.first().text.endsWith(QLatin1String(">Additional information</a>")));
	// Once per run.
	QVERIFY(conf.allowExpiredTrustList());
	std::future<bool> later = askOnWorker(conf);
	QVERIFY(later.get());
	QTest::qWait(50);
	QCOMPARE(capture.seen.size(), 1);
}

void ExpiredList::onWorkerThreads()
{
	WarningCapture capture;
	ScrivoConf conf;
	std::future<bool> first = askOnWorker(conf), second = askOnWorker(conf);
	// Both wait for the one notice, which the GUI thread shows.
	QTRY_VERIFY(ready(first) && ready(second));
	QVERIFY(first.get());
	QVERIFY(second.get());
	QCOMPARE(capture.titles(), QStringList{Title});
}

void ExpiredList::whenQuitting()
{
	WarningCapture capture;
	ScrivoConf conf;
	// A step run once, so that the hand-over watches this application.
	std::future<bool> probe = std::async(std::launch::async, [] { return GuiThread::run([] {}); });
	QTRY_VERIFY(ready(probe));
	QVERIFY(probe.get());

	// The GUI thread serves no events: the application quits while the library waits.
	std::future<bool> asked = askOnWorker(conf);
	QTest::qSleep(100);
	QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
	QCOMPARE(asked.wait_for(std::chrono::seconds(20)), std::future_status::ready);
	// No notice was shown, so the expired list is not used - now or later.
	QVERIFY(!asked.get());
	QTest::qWait(50);
	QVERIFY(capture.seen.isEmpty());
	QVERIFY(!conf.allowExpiredTrustList());
}

QSCRIVO_TEST_MAIN(ExpiredList)
#include "tst_expiredlist.moc"
