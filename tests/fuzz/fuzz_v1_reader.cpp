// Opens a version-1 document, matches and opens every lock with a backend that answers with
// fixed keys, and decrypts the payload both ways.
#include <arca/Arca1Reader.h>
#include <arca/VectorSource.h>

#include "FuzzBackend.h"
#include "FuzzSetup.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> input(data, data + size);
    {
        libarca::VectorSource probe(input);
        libarca::Arca1Reader::isArca1File(&probe);
    }
    libarca::VectorSource src(input);
    libarca::Arca1Reader reader(&src, false);
    exerciseReader(reader);
    return 0;
}
