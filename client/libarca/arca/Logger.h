#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include <fmt/format.h>

namespace libarca {

enum LogLevel : uint8_t {
    FATAL = 0,
    ERROR = 1,
    WARNING = 2,
    INFO = 3,
    DEBUG = 4,
    TRACE = 5,
};

// A log sink. A message passes when its level is at or below (numerically) the minimum level.
// Implementations must accept calls from several threads. The level may be changed on one
// thread while others log.
class Logger {
public:
    Logger() = default;
    virtual ~Logger() = default;
    Logger(const Logger &) = delete;
    Logger &operator=(const Logger &) = delete;

    virtual void logMessage(LogLevel level, std::string_view file, int line, std::string_view message) = 0;

    void setMinLevel(LogLevel level) { min_level.store(level, std::memory_order_relaxed); }
    LogLevel minLevel() const { return min_level.load(std::memory_order_relaxed); }

protected:
    std::atomic<LogLevel> min_level{WARNING};
};

// Installs the program-wide logger; null restores the default console logger.
void setLogger(Logger *logger);
// The installed logger, or the default console logger.
Logger *logger();
// Passes the message to the current logger when its level is enabled there.
void log(LogLevel level, std::string_view file, int line, std::string_view message);
// Whether a message of this level would reach the current logger.
bool isLogged(LogLevel level);

// Formats with "{}" replacement fields; when the format does not fit the arguments the
// format text itself is logged.
template <typename... Args>
void logFormat(LogLevel level, std::string_view file, int line, std::string_view format, Args &&...args)
{
    if (!isLogged(level))
        return;
    std::string message;
    try {
        message = fmt::format(fmt::runtime(format), std::forward<Args>(args)...);
    } catch (...) {
        log(level, file, line, format);
        return;
    }
    log(level, file, line, message);
}

} // namespace libarca

// Log with the calling file and line: ARCA_WARN("x {}", y).
#define LIBARCA_LOG(level, ...) ::libarca::logFormat(::libarca::LogLevel::level, __FILE__, __LINE__, __VA_ARGS__)
#define ARCA_ERROR(...) LIBARCA_LOG(ERROR, __VA_ARGS__)
#define ARCA_WARN(...) LIBARCA_LOG(WARNING, __VA_ARGS__)
#define ARCA_INFO(...) LIBARCA_LOG(INFO, __VA_ARGS__)
#define ARCA_DEBUG(...) LIBARCA_LOG(DEBUG, __VA_ARGS__)
#define ARCA_TRACE(...) LIBARCA_LOG(TRACE, __VA_ARGS__)
