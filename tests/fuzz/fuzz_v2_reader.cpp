// A whole version-2 file: locks opened with fixed keys, then the payload both ways.
#include <arca/Arca2Reader.h>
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
    libarca::VectorSource src(input);
    libarca::Arca2Reader reader(&src, false);
    if (!reader.last_error.empty())
        return 0;
    exerciseReader(reader);
    return 0;
}
