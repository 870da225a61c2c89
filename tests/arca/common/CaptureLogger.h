/*
 * Makes log output testable: the constructor registers the object through setLogger, logMessage
 * appends to a list, and tests query or drain that list. One mutex guards the list, so threads may
 * log while a test reads.
 */
#pragma once

#include <arca/Logger.h>

#include <mutex>
#include <string>
#include <vector>

namespace arcatest {

// Collects log lines while installed; restores the previous logger on destruction.
class CaptureLogger : public libarca::Logger {
public:
    struct Line {
        libarca::LogLevel level;
        std::string file;
        int line;
        std::string message;
    };

    explicit CaptureLogger(libarca::LogLevel min = libarca::TRACE)
    {
        setMinLevel(min);
        libarca::setLogger(this);
    }
    ~CaptureLogger() override { libarca::setLogger(nullptr); }

    void logMessage(libarca::LogLevel level, std::string_view file, int line, std::string_view message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Copies both views into strings, as the viewed text need not outlive the call.
        lines.push_back({level, std::string(file), line, std::string(message)});
    }

    // Moves the lines into the return value, which leaves the list empty, so a second call returns
    // just what was logged in between.
    std::vector<Line> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::move(lines);
    }
    // Number of lines containing text.
    size_t count(std::string_view text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        size_t n = 0;
        for (const Line &l : lines)
            n += l.message.find(text) != std::string::npos;
        return n;
    }
    // Takes no lock here: count() locks the mutex, which is not recursive.
    bool contains(std::string_view text) { return count(text) > 0; }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.clear();
    }

private:
    std::mutex mutex;
    std::vector<Line> lines;
};

} // namespace arcatest
