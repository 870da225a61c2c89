#pragma once
// File helpers (internal).

#include <functional>
#include <string>
#include <vector>

namespace scrivo {
namespace file {

/// Reads a whole regular file of at most maxSize bytes; false when it cannot.
bool readFile(const std::string &path, std::vector<unsigned char> &data, size_t maxSize);
/// Throws Exception when the file cannot be read.
std::vector<unsigned char> readFileOrThrow(const std::string &path, size_t maxSize);
std::string dirName(const std::string &path);
std::string baseName(const std::string &path);
bool fileExists(const std::string &path);
/// Creates the folder and its parents (new folders get mode).
void makePath(const std::string &path, unsigned mode);
/// A new empty file next to path, created exclusively with mode 0600; returns its name.
std::string createTempNextTo(const std::string &path);
/// Writes data to a temporary file in the same folder and renames it over path; on any
/// failure path is left as it was and Exception is thrown.
void writeFileAtomic(const std::string &path, const std::vector<unsigned char> &data, unsigned mode);
/// Block sink of writeStreamAtomic.
using Writer = std::function<void(const unsigned char *data, size_t size)>;
/// Like writeFileAtomic with the content given in blocks by produce.
void writeStreamAtomic(const std::string &path, unsigned mode, const std::function<void(const Writer &)> &produce);
/// Renames a finished temporary file over path (fsyncs first); removes it on failure.
void commitTemp(const std::string &temp, const std::string &path, unsigned mode);
std::vector<std::string> listDir(const std::string &path);
/// Seconds since the file was last modified; -1 when it does not exist.
long long ageSeconds(const std::string &path);
/// Sets the file's modification time to now.
void touch(const std::string &path);

} // namespace file
} // namespace scrivo
