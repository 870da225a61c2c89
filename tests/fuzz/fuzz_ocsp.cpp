// An OCSP response as the validator reads it: parsed, its getters, and checked for the fixed
// signer and its issuing CA (the answer for the certificate, the signature, the responder's
// authorization by the CA or the trusted lists).
#include "FuzzScrivo.h"

#include "Ocsp.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::startLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const testpki::Pki &pki = testpki::Pki::instance();
    try {
        scrivo::ocsp::Response response(std::vector<unsigned char>(data, data + size));
        (void)response.producedAt();
        (void)response.signer().subjectName();
        (void)response.certs().size();
        for(const testpki::Issued *who: {&pki.qualified, &pki.qualifiedEc})
        {
            (void)response.covers(who->cert, pki.ca.cert);
            scrivo::Exception result(__FILE__, __LINE__, "fuzz");
            (void)response.check(who->cert, pki.ca.cert, result);
        }
    } catch(const scrivo::Exception &) {
    }
    return 0;
}
