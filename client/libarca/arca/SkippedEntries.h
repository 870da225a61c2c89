#pragma once

#include <cstdint>

namespace libarca {

// Entries of a file archive that a reader passed over because they hold no file of their own.
// Folders and the archive's own records are not counted: the files of a folder come with
// their paths.
struct SkippedEntries {
    // Further names of a file of the archive; the file itself is read under its first name.
    uint64_t hardLinks = 0;
    uint64_t symbolicLinks = 0;
    // Devices, pipes, sparse files and entry kinds the reader does not know.
    uint64_t other = 0;

    uint64_t total() const { return hardLinks + symbolicLinks + other; }
};

} // namespace libarca
