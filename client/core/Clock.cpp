/*
 * Answers the real time, or a fixed one while set, under a mutex.
 */
#include "Clock.h"

#include <QtCore/QMutex>

namespace {
QMutex mutex;
QDateTime fixedNow;
}

QDateTime Clock::now()
{
	QMutexLocker locker(&mutex);
	return fixedNow.isValid() ? fixedNow : QDateTime::currentDateTime();
}

void Clock::setNow(const QDateTime &fixed)
{
	QMutexLocker locker(&mutex);
	fixedNow = fixed;
}
