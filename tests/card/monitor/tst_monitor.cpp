// The monitor thread over a scripted PC/SC service: readers and cards come and go as the
// test says, and a status wait ends only on a change, its time-out or a cancel.

#include "QPCSC.h"
#include "SCardApi.h"

#include <QtTest/QtTest>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

class ScriptedService: public SCardApi
{
public:
	LONG establishContext(DWORD, SCARDCONTEXT *context) override
	{
		std::lock_guard<std::mutex> lock(mutex);
		*context = ++contexts;
		return SCARD_S_SUCCESS;
	}
	LONG releaseContext(SCARDCONTEXT) override { return SCARD_S_SUCCESS; }
	LONG isValidContext(SCARDCONTEXT context) override { return context ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE; }
	LONG listReaders(SCARDCONTEXT, LPSTR buffer, LPDWORD size) override
	{
		std::lock_guard<std::mutex> lock(mutex);
		QByteArray list;
		for(const auto &[name, state]: readers)
			list += name + '\0';
		if(list.isEmpty())
			return SCARD_E_NO_READERS_AVAILABLE;
		list += '\0';
		if(buffer)
		{
			if(*size < DWORD(list.size()))
				return SCARD_E_INSUFFICIENT_BUFFER;
			std::memcpy(buffer, list.constData(), size_t(list.size()));
		}
		*size = DWORD(list.size());
		return SCARD_S_SUCCESS;
	}
	LONG getStatusChange(SCARDCONTEXT, DWORD timeout, SCARD_READERSTATE *states, DWORD count) override
	{
		std::unique_lock<std::mutex> lock(mutex);
		lastCount = count;
		auto ready = [&] {
			bool any = false;
			for(DWORD i = 0; i < count; ++i)
			{
				const auto it = readers.find(QByteArray(states[i].szReader));
				const DWORD actual = it == readers.end() ? (SCARD_STATE_UNKNOWN | SCARD_STATE_IGNORE) : it->second;
				if((states[i].dwCurrentState & 0xFFFF & ~DWORD(SCARD_STATE_CHANGED)) != actual)
				{
					states[i].dwEventState = actual | SCARD_STATE_CHANGED;
					any = true;
				}
				else
					states[i].dwEventState = actual;
			}
			return any || cancelled;
		};
		if(endOnlyByCancel)
			changed.wait(lock, ready);
		else if(!changed.wait_for(lock, std::chrono::milliseconds(timeout), ready))
			return SCARD_E_TIMEOUT;
		if(cancelled)
		{
			cancelled = false;
			++cancels;
			return SCARD_E_CANCELLED;
		}
		return SCARD_S_SUCCESS;
	}
	LONG cancel(SCARDCONTEXT) override
	{
		std::lock_guard<std::mutex> lock(mutex);
		cancelled = true;
		changed.notify_all();
		return SCARD_S_SUCCESS;
	}

	void set(const QByteArray &reader, DWORD state)
	{
		std::lock_guard<std::mutex> lock(mutex);
		if(state)
			readers[reader] = state;
		else
			readers.erase(reader);
		changed.notify_all();
	}
	DWORD records() { std::lock_guard<std::mutex> lock(mutex); return lastCount; }

	std::mutex mutex;
	std::condition_variable changed;
	std::map<QByteArray, DWORD> readers;
	SCARDCONTEXT contexts = 0;
	DWORD lastCount = 0;
	int cancels = 0;
	bool cancelled = false;
	bool endOnlyByCancel = false;
};

static ScriptedService *service = nullptr;

class Recorder: public QObject
{
	Q_OBJECT
public:
	QList<QPair<QString, QStringList>> status;
	int cards = 0;
public slots:
	void statusChanged(const QString &reader, const QStringList &state) { status.append({reader, state}); }
	void cardChanged() { ++cards; }
};

class MonitorTest: public QObject
{
	Q_OBJECT
private slots:
	void initTestCase()
	{
		service->set("Reader A", SCARD_STATE_PRESENT | SCARD_STATE_INUSE);
		service->set("Reader B", SCARD_STATE_EMPTY);
		connect(QPCSC::instance(), &QPCSC::statusChanged, &recorder, &Recorder::statusChanged, Qt::QueuedConnection);
		connect(QPCSC::instance(), &QPCSC::cardChanged, &recorder, &Recorder::cardChanged, Qt::QueuedConnection);
	}

	// Every reader once, the card once.
	void start()
	{
		QPCSC::instance()->start();
		QTRY_COMPARE_WITH_TIMEOUT(recorder.status.size(), 2, 10000);
		QTRY_COMPARE_WITH_TIMEOUT(recorder.cards, 1, 5000);
		QCOMPARE(recorder.status.at(0).first, QStringLiteral("Reader A"));
		QCOMPARE(recorder.status.at(0).second, (QStringList{"CHANGED", "PRESENT", "INUSE"}));
		QCOMPARE(recorder.status.at(1).first, QStringLiteral("Reader B"));
		QCOMPARE(recorder.status.at(1).second, (QStringList{"CHANGED", "EMPTY"}));
		QCOMPARE(QPCSC::instance()->readers(), (QStringList{"Reader A", "Reader B"}));
	}

	void cardInAndOut()
	{
		recorder.status.clear();
		recorder.cards = 0;
		service->set("Reader B", SCARD_STATE_PRESENT);
		QTRY_COMPARE_WITH_TIMEOUT(recorder.cards, 1, 10000);
		QTRY_COMPARE_WITH_TIMEOUT(recorder.status.size(), 1, 5000);
		QCOMPARE(recorder.status.at(0).first, QStringLiteral("Reader B"));
		QCOMPARE(recorder.status.at(0).second, (QStringList{"CHANGED", "PRESENT"}));
		// A change that leaves the card where it was is announced without cardChanged.
		service->set("Reader B", SCARD_STATE_PRESENT | SCARD_STATE_INUSE);
		QTRY_COMPARE_WITH_TIMEOUT(recorder.status.size(), 2, 10000);
		QCOMPARE(recorder.cards, 1);
		service->set("Reader B", SCARD_STATE_EMPTY);
		QTRY_COMPARE_WITH_TIMEOUT(recorder.cards, 2, 10000);
		QTRY_COMPARE_WITH_TIMEOUT(recorder.status.size(), 3, 10000);
	}

	// An unplugged reader is announced once with UNKNOWN and then no longer watched.
	void readerGone()
	{
		recorder.status.clear();
		service->set("Reader A", 0);
		QTRY_COMPARE_WITH_TIMEOUT(recorder.status.size(), 1, 10000);
		QCOMPARE(recorder.status.at(0).first, QStringLiteral("Reader A"));
		QVERIFY(recorder.status.at(0).second.contains(QStringLiteral("UNKNOWN")));
		// The next wait watches Reader B alone.
		QTRY_COMPARE_WITH_TIMEOUT(service->records(), DWORD(1), 10000);
		QCOMPARE(QPCSC::instance()->readers(), QStringList{"Reader B"});
	}

private:
	Recorder recorder;
};

int main(int argc, char **argv)
{
	QCoreApplication app(argc, argv);
	// Outlives the PC/SC instance, which is destroyed at exit.
	static ScriptedService scripted;
	service = &scripted;
	SCardApi::setInstance(&scripted);
	// A status wait ends only on a change or when it is cancelled: the instance's
	// destruction at exit must cancel it, or the program never ends.
	scripted.endOnlyByCancel = true;
	MonitorTest test;
	return QTest::qExec(&test, argc, argv);
}

#include "tst_monitor.moc"
