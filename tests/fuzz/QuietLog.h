#pragma once

#include <arca/Logger.h>

// Keeps the library's log out of the fuzzer's output.
struct QuietLogger : libarca::Logger {
    QuietLogger() { setMinLevel(libarca::FATAL); }
    void logMessage(libarca::LogLevel, std::string_view, int, std::string_view) override {}
};

inline void quietLog()
{
    static QuietLogger logger;
    libarca::setLogger(&logger);
}
