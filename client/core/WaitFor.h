#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <tuple>
#include <type_traits>

namespace WaitFor {

// Test seam: a function every worker of waitFor calls before its operation, so that a test
// can hold an operation in its wait until it lets it go. The program sets none.
using WorkerHook = void (*)();
void setWorkerHook(WorkerHook hook);
WorkerHook workerHook();

} // namespace WaitFor

namespace {

// Runs function(args...) on a worker thread while the calling thread keeps
// serving its events; returns the result or rethrows the worker's exception. Lvalue
// arguments are passed on by reference, rvalues are moved into the worker.
template<typename F, typename... Args>
auto waitFor(F &&function, Args &&...args)
{
	using Result = std::invoke_result_t<F, Args...>;
	struct Completion
	{
		std::mutex mutex;
		std::condition_variable done;
		bool finished = false;
		QEventLoop *loop = nullptr;
	} completion;
	std::conditional_t<std::is_void_v<Result>, bool, std::remove_cv_t<std::remove_reference_t<Result>>> result{};
	std::exception_ptr error;

	QEventLoop loop;
	completion.loop = &loop;
	std::thread worker([&completion, &result, &error, f = std::forward<F>(function),
			params = std::tuple<Args...>(std::forward<Args>(args)...)]() mutable {
		if(const WaitFor::WorkerHook hook = WaitFor::workerHook())
			hook();
		try
		{
			if constexpr(std::is_void_v<Result>)
				std::apply([&f](auto &&...a) { std::invoke(f, std::forward<decltype(a)>(a)...); }, std::move(params));
			else
				result = std::apply([&f](auto &&...a) { return std::invoke(f, std::forward<decltype(a)>(a)...); }, std::move(params));
		}
		catch(...)
		{
			error = std::current_exception();
		}
		std::lock_guard<std::mutex> lock(completion.mutex);
		completion.finished = true;
		if(completion.loop)
			QMetaObject::invokeMethod(completion.loop, &QEventLoop::quit, Qt::QueuedConnection);
		completion.done.notify_all();
		// Nothing of the caller is touched after the lock is released.
	});

	std::unique_lock<std::mutex> lock(completion.mutex);
	while(!completion.finished)
	{
		lock.unlock();
		const int rc = loop.exec();
		lock.lock();
		if(completion.finished || rc != -1)
			continue;
		// The loop refused to run (the application is quitting): wait for the worker and
		// still serve queued calls it may be waiting for, so neither side blocks the other.
		completion.done.wait_for(lock, std::chrono::milliseconds(10));
		if(completion.finished)
			break;
		lock.unlock();
		QCoreApplication::processEvents(QEventLoop::AllEvents);
		QCoreApplication::sendPostedEvents();
		lock.lock();
	}
	completion.loop = nullptr;
	lock.unlock();
	// The worker has nothing left to do but end; joining it lets its per-thread state
	// (Qt's included) be released before the caller goes on, even at program exit.
	worker.join();
	if(error)
		std::rethrow_exception(error);
	if constexpr(!std::is_void_v<Result>)
		return result;
}

} // namespace
