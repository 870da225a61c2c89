#pragma once

#include <functional>
#include <memory>

namespace pdeflate {

/// Worker threads for compression jobs. The threads start with the first job and take the
/// jobs in the order they were queued; a job must not wait for another job.
class ThreadPool
{
public:
    /// Never more threads than this, whatever is asked: each holds a deflate state.
    static constexpr unsigned maxThreads = 32;

    /// threads 0: defaultSize().
    explicit ThreadPool(unsigned threads = 0);
    /// Runs what is queued, then ends the threads.
    ~ThreadPool();
    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    /// The number of threads, started or to be started.
    unsigned size() const;
    /// Sets the number of threads (0: defaultSize()); jobs already queued still run.
    void resize(unsigned threads);
    /// Queues job. Throws std::system_error when no thread can be started.
    void run(std::function<void()> job);

    /// One thread per core (std::thread::hardware_concurrency), at most maxThreads.
    static unsigned defaultSize();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace pdeflate
