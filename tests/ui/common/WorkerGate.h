#pragma once

// Holds the workers of waitFor where they start, so that a test can act while an operation
// waits for its worker in a nested event loop, and then lets them go on. Only the workers
// started after arm() wait, as many as it was given; the others pass.

#include "WaitFor.h"

#include <condition_variable>
#include <mutex>

class WorkerGate
{
public:
	WorkerGate() { WaitFor::setWorkerHook(&WorkerGate::enter); }
	~WorkerGate()
	{
		release();
		State &s = state();
		std::unique_lock<std::mutex> lock(s.mutex);
		s.changed.wait(lock, [&s] { return s.held == 0; });
		WaitFor::setWorkerHook(nullptr);
	}
	WorkerGate(const WorkerGate &) = delete;
	WorkerGate &operator=(const WorkerGate &) = delete;

	// The next count workers wait at the gate until release().
	void arm(int count = 1)
	{
		State &s = state();
		std::lock_guard<std::mutex> lock(s.mutex);
		s.armed = count;
		s.passed = 0;
		s.open = false;
	}
	// Workers waiting at the gate now.
	int held() const
	{
		State &s = state();
		std::lock_guard<std::mutex> lock(s.mutex);
		return s.held;
	}
	// Workers that came to the gate since it was armed.
	int passed() const
	{
		State &s = state();
		std::lock_guard<std::mutex> lock(s.mutex);
		return s.passed;
	}
	void release()
	{
		State &s = state();
		std::lock_guard<std::mutex> lock(s.mutex);
		s.armed = 0;
		s.open = true;
		s.changed.notify_all();
	}

private:
	struct State
	{
		std::mutex mutex;
		std::condition_variable changed;
		int armed = 0, held = 0, passed = 0;
		bool open = true;
	};
	// Never freed: a worker may look at it after the gate is gone.
	static State &state()
	{
		static State *s = new State;
		return *s;
	}
	static void enter()
	{
		State &s = state();
		std::unique_lock<std::mutex> lock(s.mutex);
		if(s.armed == 0)
			return;
		--s.armed;
		++s.held;
		++s.passed;
		s.changed.wait(lock, [&s] { return s.open; });
		--s.held;
		s.changed.notify_all();
	}
};
