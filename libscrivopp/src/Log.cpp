/*
 * Filters messages by level and writes each as one line to the configured file or to standard
 * error. The logging macros ask enabled first, so write does not test the level again.
 */
#include "Log.h"

#include <scrivo/Conf.h>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace scrivo {
namespace log {

namespace {
std::mutex g_logMutex;
}

bool enabled(Level level)
{
    Conf *conf = Conf::instance();
    // Without a configuration the threshold 2 lets errors and warnings through.
    int threshold = conf ? conf->logLevel() : 2;
    return int(level) <= threshold;
}

void write(Level level, const char *file, int line, const std::string &msg)
{
    // Indexed by Level, whose values start at 1, hence the empty first entry.
    static const char *const names[] = {"", "E", "W", "I", "D"};
    Conf *conf = Conf::instance();
    std::string path = conf ? conf->logFile() : std::string();
    std::time_t now = std::time(nullptr);
    struct tm tm {};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%SZ", &tm);
    std::string base = file;
    size_t slash = base.find_last_of('/');
    if(slash != std::string::npos)
        base.erase(0, slash + 1);
    std::string text = std::string(stamp) + " " + names[level] + " " + base + ":" + std::to_string(line) + " " + msg + "\n";
    std::lock_guard<std::mutex> lock(g_logMutex);
    // A symbolic link as the last part of the path makes open fail, and the line then goes to
    // standard error.
    int fd = path.empty() ? -1 : ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if(fd < 0)
    {
        std::fputs(text.c_str(), stderr);
        return;
    }
    ssize_t ignored = ::write(fd, text.data(), text.size());
    (void)ignored;
    ::close(fd);
}

} // namespace log
} // namespace scrivo
