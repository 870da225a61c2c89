/*
 * Holds one process-wide logger pointer and falls back to a console logger created on first use.
 * The pointer is not owned, so an installed logger must stay alive while any thread may still log
 * through it.
 */
#include "Logger.h"

#include "ConsoleLogger.h"

#include <atomic>

namespace libarca {

namespace {
std::atomic<Logger *> installedLogger{nullptr};

Logger &defaultLogger()
{
    static ConsoleLogger console;
    return console;
}
} // namespace

void setLogger(Logger *logger)
{
    installedLogger.store(logger, std::memory_order_release);
}

Logger *logger()
{
    Logger *l = installedLogger.load(std::memory_order_acquire);
    return l ? l : &defaultLogger();
}

bool isLogged(LogLevel level)
{
    return level <= logger()->minLevel();
}

void log(LogLevel level, std::string_view file, int line, std::string_view message)
{
    // Loaded once, so the level check and the call use the same logger even if setLogger runs in
    // between.
    Logger *l = logger();
    if (level <= l->minLevel())
        l->logMessage(level, file, line, message);
}

} // namespace libarca
