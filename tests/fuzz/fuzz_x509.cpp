// An X.509 certificate (DER, then PEM) with every getter.
#include <scrivo/Exception.h>
#include <scrivo/X509Cert.h>

#include <cstddef>
#include <cstdint>

namespace {
// Calls the getters of a certificate and drops their results; the last call builds a second object
// from the handle and compares the two. The entry point does this for the input read as DER and
// then as PEM.
void exercise(const scrivo::X509Cert &c)
{
    (void)c.der();
    (void)c.serial();
    for(const char *attr: {"", "CN", "GN", "SN", "serialNumber", "C", "O", "2.5.4.97"})
    {
        (void)c.subjectName(attr);
        (void)c.issuerName(attr);
    }
    (void)c.keyUsage();
    (void)c.extendedKeyUsage();
    (void)c.certificatePolicies();
    (void)c.qcStatements();
    (void)c.isCA();
    (void)c.isValid();
    (void)c.notBefore();
    (void)c.notAfter();
    (void)c.sha256();
    (void)(c == scrivo::X509Cert(c.handle()));
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for(auto format: {scrivo::X509Cert::Der, scrivo::X509Cert::Pem})
    {
        // Inside the loop, so a failure as DER still leads to the PEM attempt.
        try {
            exercise(scrivo::X509Cert(data, size, format));
        } catch(const scrivo::Exception &) {
        }
    }
    return 0;
}
