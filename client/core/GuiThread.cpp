#include "GuiThread.h"

#include "ThreadSanitizer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

std::atomic<bool> quitting{false};

// Watches the application for its end once per application object.
void watchQuit(QCoreApplication *app)
{
	static std::mutex mutex;
	static QPointer<QCoreApplication> watched;
	std::lock_guard<std::mutex> lock(mutex);
	if(watched == app)
		return;
	watched = app;
	quitting = false;
	QObject::connect(app, &QCoreApplication::aboutToQuit, [] { quitting = true; });
}

struct Step
{
	std::mutex mutex;
	std::condition_variable changed;
	bool started = false;
	bool finished = false;
	bool abandoned = false;
};

} // namespace

void GuiThread::endHandOvers()
{
	if(QCoreApplication *app = QCoreApplication::instance())
		watchQuit(app);
	quitting = true;
}

bool GuiThread::isCurrent()
{
	QCoreApplication *app = QCoreApplication::instance();
	return app && QThread::currentThread() == app->thread();
}

bool GuiThread::run(const std::function<void()> &step)
{
	QCoreApplication *app = QCoreApplication::instance();
	if(!app)
		return false;
	if(QThread::currentThread() == app->thread())
	{
		step();
		return true;
	}
	watchQuit(app);
	if(quitting || QCoreApplication::closingDown())
		return false;
	auto state = std::make_shared<Step>();
	// The queued call carries the step over inside Qt, out of the thread sanitizer's sight.
	ThreadSanitizer::handOver(state.get());
	QMetaObject::invokeMethod(app, [state, &step] {
		ThreadSanitizer::takeOver(state.get());
		{
			std::lock_guard<std::mutex> lock(state->mutex);
			if(state->abandoned)
				return;
			state->started = true;
		}
		step();
		std::lock_guard<std::mutex> lock(state->mutex);
		state->finished = true;
		state->changed.notify_all();
	}, Qt::QueuedConnection);
	std::unique_lock<std::mutex> lock(state->mutex);
	while(!state->finished)
	{
		// A step that has begun is waited for to its end: it uses the caller's data.
		if(!state->started && (quitting || QCoreApplication::closingDown()))
		{
			state->abandoned = true;
			return false;
		}
		state->changed.wait_for(lock, std::chrono::milliseconds(50));
	}
	return true;
}
