/*
 * Tests waitFor(), which runs a callable on a worker thread, keeps serving the events of the
 * calling thread and then hands back the result or rethrows the exception. The small callables
 * cover the ways to call it: free function, member function, reference and move-only argument.
 * Several tests hold a Watchdog on the stack, whose destructor stops its timer thread once the
 * test is through. The last test ends the application's event loop while a worker still needs the
 * calling thread.
 */
#include "ApplicationTestMain.h"

#include "WaitFor.h"

#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <scrivo/Exception.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <stdexcept>

namespace {

int add(int a, int b) { return a + b; }
void append(QString &out, const QString &text) { out += text; }
int take(std::unique_ptr<int> value) { return value ? *value : -1; }

struct Counter
{
	int base = 40;
	int plus(int v) const { return base + v; }
	std::thread::id where() const { return std::this_thread::get_id(); }
};

// Ends the process when a test blocks for longer than any sane run.
class Watchdog
{
public:
	explicit Watchdog(int seconds)
		: thread([this, seconds] {
			std::unique_lock<std::mutex> lock(mutex);
			// The predicate covers spurious wake-ups and a notify that came before this wait;
			// false means the time ran out with done still unset.
			if(!cv.wait_for(lock, std::chrono::seconds(seconds), [this] { return done; }))
			{
				fprintf(stderr, "watchdog: waitFor blocked\n");
				// Skips destructors and exit handlers: the blocked main thread cannot be joined or
				// unwound from here.
				std::_Exit(3);
			}
		})
	{}
	~Watchdog()
	{
		{
			// Set under the mutex, or the notify could fall between the thread's check of done and
			// its sleep, and the join would last the full timeout.
			std::lock_guard<std::mutex> lock(mutex);
			done = true;
		}
		cv.notify_all();
		thread.join();
	}

private:
	std::mutex mutex;
	std::condition_variable cv;
	bool done = false;
	// Declared last so that it starts after the mutex, the condition variable and done, which its
	// body uses, have been constructed.
	std::thread thread;
};

} // namespace

class WaitForTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void callables();
	void runsOnWorker();
	void exceptions();
	void queuedCallServedWhileWaiting();
	void eventsServedWhileWaiting();
	void nestedOnWorker();
	void quittingDoesNotDeadlock();
};

void WaitForTest::callables()
{
	Watchdog dog(60);
	QCOMPARE(waitFor([] { return 42; }), 42);
	QCOMPARE(waitFor(&add, 2, 3), 5);
	QCOMPARE(waitFor(add, 20, 22), 42);
	// Lvalue arguments are the caller's objects, rvalues are moved into the worker.
	QString out = QStringLiteral("a");
	waitFor(&append, out, QStringLiteral("b"));
	QCOMPARE(out, QStringLiteral("ab"));
	QCOMPARE(waitFor(&take, std::make_unique<int>(7)), 7);
	const Counter counter;
	QCOMPARE(waitFor(&Counter::plus, &counter, 2), 42);
	bool ran = false;
	waitFor([&ran] { ran = true; });
	QVERIFY(ran);
	QCOMPARE(waitFor([] { return QStringLiteral("text"); }), QStringLiteral("text"));
}

void WaitForTest::runsOnWorker()
{
	const Counter counter;
	const std::thread::id worker = waitFor(&Counter::where, &counter);
	QVERIFY(worker != std::this_thread::get_id());
}

void WaitForTest::exceptions()
{
	try
	{
		waitFor([]() -> int {
			scrivo::Exception e(__FILE__, __LINE__, "outer", scrivo::Exception(__FILE__, __LINE__, "cause"));
			e.setCode(scrivo::Exception::PINLocked);
			throw e;
		});
		QFAIL("no exception");
	}
	catch(const scrivo::Exception &e)
	{
		QCOMPARE(e.msg(), std::string("outer"));
		QCOMPARE(e.code(), scrivo::Exception::PINLocked);
		QCOMPARE(e.causes().size(), size_t(1));
	}
	QVERIFY_THROWS_EXCEPTION(std::runtime_error, waitFor([] { throw std::runtime_error("boom"); }));
	bool caught = false;
	try { waitFor([] { throw 17; }); }
	catch(int v) { caught = v == 17; }
	QVERIFY(caught);
}

void WaitForTest::queuedCallServedWhileWaiting()
{
	Watchdog dog(60);
	QThread *gui = QThread::currentThread();
	QThread *servedOn = nullptr;
	const int result = waitFor([&servedOn] {
		// As a PIN prompt would: a blocking call into the GUI thread.
		int answer = 0;
		// Blocks the worker until the main thread runs the lambda, so without event handling
		// inside waitFor both threads would wait for each other.
		QMetaObject::invokeMethod(qApp, [&servedOn, &answer] {
			servedOn = QThread::currentThread();
			answer = 1234;
		}, Qt::BlockingQueuedConnection);
		return answer;
	});
	QCOMPARE(result, 1234);
	QCOMPARE(servedOn, gui);
}

void WaitForTest::eventsServedWhileWaiting()
{
	Watchdog dog(60);
	std::atomic<bool> ticked{false};
	QTimer::singleShot(10, this, [&ticked] { ticked = true; });
	// The worker only finishes once a timer of the waiting thread has fired.
	waitFor([&ticked] {
		while(!ticked)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
	});
	QVERIFY(ticked);
}

void WaitForTest::nestedOnWorker()
{
	Watchdog dog(60);
	// A worker that waits for a worker of its own, as the signer does inside a signing.
	QCOMPARE(waitFor([] { return waitFor([] { return 5; }) + 1; }), 6);
}

void WaitForTest::quittingDoesNotDeadlock()
{
	Watchdog dog(60);
	std::atomic<bool> quitRequested{false};
	bool workerFinished = false;
	int result = 0;
	QThread *servedOn = nullptr;
	QTimer::singleShot(0, qApp, [&] {
		result = waitFor([&] {
			while(!quitRequested)
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
			// The GUI thread must still serve this although its loops are ending.
			QMetaObject::invokeMethod(qApp, [&servedOn] { servedOn = QThread::currentThread(); }, Qt::BlockingQueuedConnection);
			workerFinished = true;
			return 9;
		});
		QVERIFY(workerFinished);
	});
	// Fires inside waitFor's own event handling, as the first timer's handler has not returned
	// yet. The flag is set after quit(), so the worker's call arrives when quitting has already
	// begun.
	QTimer::singleShot(20, qApp, [&] {
		QCoreApplication::quit();
		quitRequested = true;
	});
	QCoreApplication::exec();
	QVERIFY(workerFinished);
	QCOMPARE(result, 9);
	QCOMPARE(servedOn, QThread::currentThread());
}

QSCRIVO_TEST_MAIN(WaitForTest)
#include "tst_waitfor.moc"
