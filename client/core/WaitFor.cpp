/*
 * Keeps the worker hook in an atomic, because worker threads read it.
 */
#include "WaitFor.h"

#include <atomic>

namespace {

std::atomic<WaitFor::WorkerHook> hook {nullptr};

}

void WaitFor::setWorkerHook(WorkerHook h)
{
	hook.store(h);
}

WaitFor::WorkerHook WaitFor::workerHook()
{
	return hook.load();
}
