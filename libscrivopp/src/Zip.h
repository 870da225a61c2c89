#pragma once
// ZIP reading with entry checks and inflation caps, and ZIP writing (internal).

#include <string>
#include <vector>

namespace scrivo {
namespace zip {

using Bytes = std::vector<unsigned char>;

struct Entry {
    std::string name;
    Bytes data;
    bool stored = false;    // no compression
    bool hasExtra = false;  // local or central extra field present
};

struct Limits {
    size_t maxEntries = 10000;
    unsigned long long maxTotal = 1ULL << 30;   // all inflated data
    unsigned long long ratioFloor = 1ULL << 20; // the ratio applies above this size
    unsigned long long maxRatio = 1000;         // inflated / compressed
};

/// Whether an entry name is safe to hold: relative, no ".." segment, no backslash, no
/// control character (NUL included), not empty.
bool isSafeName(const std::string &name);

/// Reads every entry in archive order. Throws Exception (ContainerFormatError) on a
/// damaged archive, an unsafe or repeated name, or inflation past the caps.
std::vector<Entry> readAll(const std::string &path, const Limits &limits = {});

/// Writes the entries in order to path (created or truncated); entries with stored set
/// are written without compression, others deflated.
void writeAll(const std::string &path, const std::vector<const Entry *> &entries);

} // namespace zip
} // namespace scrivo
