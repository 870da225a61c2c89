// Parses a machine-readable label.
#include <arca/Lock.h>

#include "FuzzSetup.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Parses the input as it stands and, unless it already starts with "data:", once more behind that
// prefix.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string label(reinterpret_cast<const char *>(data), size);
    libarca::Lock::parseLabel(label);
    if (label.rfind("data:", 0) != 0)
        libarca::Lock::parseLabel("data:" + label);
    return 0;
}
