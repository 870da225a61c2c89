#pragma once

#include <QtCore/QDeadlineTimer>
#include <QtCore/QMutex>
#include <QtCore/QThreadPool>
#include <QtCore/QWaitCondition>

#if defined(__SANITIZE_THREAD__)
#define QSCRIVO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QSCRIVO_THREAD_SANITIZER 1
#endif
#endif

#ifdef QSCRIVO_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

// Synchronization done inside Qt, told to the thread sanitizer. Qt is built without the
// sanitizer, so it does not see what Qt orders with its own atomics and futex mutexes: the end
// of a thread that QThread::wait() waits for, a blocking queued call, a QWaitCondition letting
// go of its mutex and taking it again. Without the sanitizer these add nothing.
namespace ThreadSanitizer {

// What this thread did before handOver(token) comes before what a thread that then calls
// takeOver(token) does after it.
inline void handOver(const void *token)
{
#ifdef QSCRIVO_THREAD_SANITIZER
	__tsan_release(const_cast<void *>(token));
#else
	Q_UNUSED(token)
#endif
}

inline void takeOver(const void *token)
{
#ifdef QSCRIVO_THREAD_SANITIZER
	__tsan_acquire(const_cast<void *>(token));
#else
	Q_UNUSED(token)
#endif
}

// condition.wait(&mutex, deadline), the mutex released and taken again in the sanitizer's
// view as it is in fact. QMutex tells it of its own locking only from our code.
inline bool wait(QWaitCondition &condition, QMutex &mutex,
	QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever))
{
#ifdef QSCRIVO_THREAD_SANITIZER
	__tsan_mutex_pre_unlock(&mutex, 0);
	__tsan_mutex_post_unlock(&mutex, 0);
	const bool woken = condition.wait(&mutex, deadline);
	__tsan_mutex_pre_lock(&mutex, 0);
	__tsan_mutex_post_lock(&mutex, 0, 0);
	return woken;
#else
	return condition.wait(&mutex, deadline);
#endif
}

// Ends a task of the global thread pool: what it did comes before what follows waitForPool().
inline void endPoolTask()
{
	handOver(QThreadPool::globalInstance());
}

// QThreadPool::globalInstance()->waitForDone(), with the tasks' ends ordered before the return.
inline bool waitForPool(int msecs = -1)
{
	const bool done = QThreadPool::globalInstance()->waitForDone(msecs);
	if(done)
		takeOver(QThreadPool::globalInstance());
	return done;
}

} // namespace ThreadSanitizer
