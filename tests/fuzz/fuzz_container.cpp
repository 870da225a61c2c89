// A signature container from raw bytes: open, every getter, digests, validation under both
// policies against a fixed trust store.
#include "FuzzScrivo.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::startLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::exercise(fuzz::writeInput(data, size, "input.asice"));
    return 0;
}
