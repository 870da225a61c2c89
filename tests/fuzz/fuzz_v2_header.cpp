// A version-2 head around the input as header: verification and the locks built from it.
#include <arca/Arca2Reader.h>
#include <arca/Lock.h>
#include <arca/VectorSource.h>

#include "FuzzBackend.h"
#include "FuzzSetup.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Puts the input behind a valid start of file, so that the reader takes it as the header, and
// tries the first 16 locks at most with fixed keys.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The header size is big-endian: 300 bytes give 0, 0, 1, 44.
    std::vector<uint8_t> file{'A', 'R', 'C', 'A', 2, uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8),
                              uint8_t(size)};
    file.insert(file.end(), data, data + size);
    // Sixty zero bytes follow, so the file does not end with the header.
    file.resize(file.size() + 32 + 12 + 16, 0);
    libarca::VectorSource src(file);
    libarca::Arca2Reader reader(&src, false);
    FixedBackend backend;
    reader.crypto = &backend;
    const std::vector<libarca::Lock> &locks = reader.getLocks();
    for (unsigned i = 0; i < locks.size() && i < 16; ++i) {
        libarca::Lock::parseLabel(locks[i].label);
        locks[i].intParam(libarca::Lock::KdfIterations);
        std::vector<uint8_t> fmk;
        reader.getFMK(fmk, i);
    }
    return 0;
}
