// A long-term XAdES signature (B-LT, B-LTA) with its embedded time-stamps, certificate values
// and OCSP responses, in a fixed ASiC-E container with two data files.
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
    fuzz::exerciseSignatureDocument(data, size);
    return 0;
}
