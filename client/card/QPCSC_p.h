#pragma once

#include "QPCSC.h"

#include <QtCore/QMutex>
#include <QtCore/QWaitCondition>

#include <winscard.h>

#include <atomic>

// Private data of QPCSC, shared with QPCSCReader, which uses the instance's context.
class QPCSC::Private
{
public:
	SCARDCONTEXT context = 0;
	std::atomic<SCARDCONTEXT> monitorContext{0};
	QMutex mutex;
	QWaitCondition condition;
	// Guards changes of context between the threads that use the instance.
	QMutex contextMutex;
};
