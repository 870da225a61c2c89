// The XAdES signature document alone, in a fixed ASiC-E container with two data files.
// fuzz_xades_lt runs this on long-term signatures (B-LT, B-LTA) with their embedded
// time-stamps, certificate values and OCSP responses.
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
