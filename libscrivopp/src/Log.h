/*
 * Defines the log levels and the macros that build a message only when its level is enabled.
 */
#pragma once
// The library's log: to Conf::logFile (or standard error) up to Conf::logLevel (internal).

#include <sstream>
#include <string>

namespace scrivo {
namespace log {
// Lower values are more severe, so a threshold of 2 passes Error and Warning.
enum Level { Error = 1, Warning = 2, Info = 3, Debug = 4 };
bool enabled(Level level);
void write(Level level, const char *file, int line, const std::string &msg);
}
}

// expr is evaluated only after the level test, so it must not have side effects the program relies
// on.
#define SCRIVO_LOG(level, expr) \
    do { if(::scrivo::log::enabled(level)) { std::ostringstream s_; s_ << expr; \
        ::scrivo::log::write(level, __FILE__, __LINE__, s_.str()); } } while(false)
#define LOG_ERROR(expr) SCRIVO_LOG(::scrivo::log::Error, expr)
#define LOG_WARN(expr) SCRIVO_LOG(::scrivo::log::Warning, expr)
#define LOG_INFO(expr) SCRIVO_LOG(::scrivo::log::Info, expr)
#define LOG_DEBUG(expr) SCRIVO_LOG(::scrivo::log::Debug, expr)
