#include <pdeflate/ThreadPool.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace pdeflate {

struct ThreadPool::Private
{
    std::mutex resizing;                // one resize at a time
    mutable std::mutex mutex;           // guards everything below
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    std::vector<std::thread> threads;
    unsigned size = 1;
    bool stopping = false;

    void work()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for(;;)
        {
            wake.wait(lock, [this] { return stopping || !jobs.empty(); });
            if(jobs.empty())
                return; // stopping, and nothing left to do
            std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
        }
    }

    // Called with mutex held.
    void start()
    {
        while(threads.size() < size)
            threads.emplace_back([this] { work(); });
    }

    // Lets the threads finish what is queued and joins them; later jobs get size threads.
    void stop(unsigned newSize)
    {
        std::vector<std::thread> old;
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            old.swap(threads);
        }
        wake.notify_all();
        for(std::thread &t: old)
            t.join();
        std::lock_guard<std::mutex> lock(mutex);
        size = newSize;
        stopping = false;
        // Jobs queued while the old threads ended are not left behind.
        if(!jobs.empty())
        {
            try {
                start();
            } catch(...) {
                // Run tries again with the next job.
            }
        }
    }
};

unsigned ThreadPool::defaultSize()
{
    unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, maxThreads);
}

ThreadPool::ThreadPool(unsigned threads)
    : d(std::make_unique<Private>())
{
    d->size = threads ? std::min(threads, maxThreads) : defaultSize();
}

ThreadPool::~ThreadPool()
{
    d->stop(0);
}

unsigned ThreadPool::size() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->size;
}

void ThreadPool::resize(unsigned threads)
{
    threads = threads ? std::min(threads, maxThreads) : defaultSize();
    std::lock_guard<std::mutex> serial(d->resizing);
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if(threads == d->size)
            return;
    }
    d->stop(threads);
}

void ThreadPool::run(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->jobs.push_back(std::move(job));
        if(!d->stopping && d->threads.size() < d->size)
        {
            try {
                d->start();
            } catch(...) {
                if(d->threads.empty())
                {
                    d->jobs.pop_back();
                    throw;
                }
                // Fewer threads than asked for still run every job.
            }
        }
    }
    d->wake.notify_one();
}

} // namespace pdeflate
