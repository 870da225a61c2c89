#pragma once
// ZIP reading with layout checks and inflation caps, streamed entries, and ZIP writing (internal).

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace scrivo {
namespace zip {

using Bytes = std::vector<unsigned char>;
/// Receives one block of an entry's content.
using Sink = std::function<void(const unsigned char *data, size_t size)>;

struct Limits {
    size_t maxEntries = 10000;
    unsigned long long maxTotal = 1ULL << 40;       // all inflated data
    unsigned long long ratioFloor = 1ULL << 20;     // the ratio applies above this size
    unsigned long long maxRatio = 1100;             // inflated / compressed, above what deflate reaches
    unsigned long long maxDirectory = 32ULL << 20;  // central directory bytes
};

struct EntryInfo {
    std::string name;
    unsigned long long size = 0;      // inflated, as declared
    unsigned long long compSize = 0;
    unsigned long long offset = 0;    // of the local header
    bool stored = false;              // no compression
    bool hasExtra = false;            // local or central extra field present
};

/// Whether data that starts with sample (its first 64 KiB are looked at) is worth deflating.
bool worthDeflating(const unsigned char *sample, size_t size);

/// Whether an entry name is safe to hold: relative, no ".." segment, no backslash, no
/// control character (NUL included), not empty.
bool isSafeName(const std::string &name);

struct Source;
class Archive;
/// Writes the entries in order to path (created or truncated). Auto compression stores data
/// that deflate does not shrink (a sample of it is tried).
void write(const std::string &path, const std::vector<Source> &entries);

/// An archive opened for reading. Before libzip sees it, its layout is checked to be the
/// one every reader agrees on: one end record whose comment holds no other, a central
/// directory that ends where the end records begin, and local entries that follow each other
/// from the start of the file up to the directory, each under its directory name. Archives
/// that readers could take apart differently are refused (ContainerFormatError).
/// Entry content is read in blocks; nothing is inflated before it is asked for.
class Archive
{
public:
    /// Throws Exception (ContainerFormatError) on a damaged or ambiguous archive, an unsafe
    /// or repeated name, or declared sizes past the caps.
    static std::shared_ptr<Archive> open(const std::string &path, const Limits &limits = {});
    ~Archive();
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    const std::string &path() const;
    /// Every entry, folders included, in file order.
    const std::vector<EntryInfo> &entries() const;
    /// Streams entry index to sink; throws (ContainerFormatError) when the data is damaged,
    /// fails its CRC or differs from the declared size.
    void read(size_t index, const Sink &sink) const;
    /// The whole entry; throws when it is larger than maxSize.
    Bytes readAll(size_t index, size_t maxSize) const;

    struct Private;
private:
    Archive();
    std::unique_ptr<Private> d;
    friend void write(const std::string &, const std::vector<Source> &);
};

/// One entry to write.
struct Source {
    enum Kind { Memory, File, Entry };
    enum Compression { Auto, Store, Deflate };
    std::string name;
    Kind kind = Memory;
    Compression compression = Auto;    // Entry sources keep their compressed data as read
    int deflateHint = -1;               // Auto: worthDeflating of the start when known, else -1
    Bytes data;                         // Memory
    std::string path;                   // File
    unsigned long long size = 0;        // File: as added
    std::function<void()> checkFile;    // File: throws when the file is no longer as added
    std::shared_ptr<const Archive> archive;  // Entry
    size_t index = 0;                        // Entry
};

} // namespace zip
} // namespace scrivo
