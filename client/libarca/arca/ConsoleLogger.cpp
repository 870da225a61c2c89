/*
 * Picks the stream by level and cuts the path after its last slash, so "a/b.cpp" prints as
 * "b.cpp"; without a file name the message goes out bare.
 */
#include "ConsoleLogger.h"

#include <iostream>

namespace libarca {

void ConsoleLogger::logMessage(LogLevel level, std::string_view file, int line, std::string_view message)
{
    std::ostream &out = level == INFO ? std::cout : std::cerr;
    if (file.empty()) {
        out << message << '\n';
        return;
    }
    size_t slash = file.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? file : file.substr(slash + 1);
    out << name << ':' << line << ' ' << message << '\n';
}

} // namespace libarca
