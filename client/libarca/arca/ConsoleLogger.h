#pragma once

#include <arca/Logger.h>

namespace libarca {

// Writes INFO lines to standard output and every other level to standard error,
// prefixed with the source file's base name and the line.
class ConsoleLogger : public Logger {
public:
    void logMessage(LogLevel level, std::string_view file, int line, std::string_view message) override;
};

} // namespace libarca
