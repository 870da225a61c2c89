// Reads every file of a tar stream.
#include <arca/TarSource.h>
#include <arca/VectorSource.h>

#include "FuzzSetup.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Walks a tar archive held in memory, reading each entry in pieces of at most 4096 bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> input(data, data + size);
    libarca::VectorSource src(input);
    libarca::TarSource tar(&src, false);
    std::string name;
    int64_t fileSize = 0;
    uint8_t buf[4096];
    // The cap bounds the work one input can cause.
    for (int files = 0; files < 10000; ++files) {
        if (tar.next(name, fileSize) != libarca::OK)
            break;
        while (!tar.isEof()) {
            int64_t n = tar.read(buf, sizeof(buf));
            // Zero ends the entry too, so a read without progress cannot loop for ever.
            if (n <= 0)
                break;
        }
    }
    return 0;
}
