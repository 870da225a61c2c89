// An RFC 3161 time-stamp token as the validator reads it: parsed, its getters, and checked
// over fixed data (imprint, signature with its signing-certificate attribute, signer meant for
// time-stamping, trust in the fixed store).
#include "FuzzScrivo.h"

#include "Crypto.h"
#include "TimeStamp.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::startLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        scrivo::ts::Token token(std::vector<unsigned char>(data, data + size));
        (void)token.timeText();
        (void)token.signer().subjectName();
        (void)token.certs().size();
        scrivo::Exception result(__FILE__, __LINE__, "fuzz");
        const std::vector<unsigned char> fixed{'f', 'i', 'r', 's', 't', ' ', 'f', 'i', 'l', 'e', '\n'};
        token.check(token.digest() ? scrivo::crypto::digest(token.digest(), fixed) : std::vector<unsigned char>{},
                    scrivo::Signature::POLv2, result);
    } catch(const scrivo::Exception &) {
    }
    return 0;
}
