#pragma once

#include <arca/Crypto.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <openssl/x509.h>

namespace libarca {

// A parsed X.509 certificate, or none.
class Certificate {
public:
    Certificate() = default;
    // Empty input gives no certificate without a log; a parse failure logs "d2i_X509".
    explicit Certificate(const std::vector<uint8_t> &der);

    bool isNull() const { return !cert; }
    explicit operator bool() const { return bool(cert); }
    X509 *get() const { return cert.get(); }

    // UTF-8 text of the first subject entry with the NID; empty when absent.
    std::string subjectField(int nid) const;
    // A new reference to the public key, or null.
    PKey getPublicKey() const;
    // notAfter in seconds since 1970 (UTC); 0 when it cannot be converted.
    uint64_t getNotAfter() const;
    // Certificate-policy OIDs in dotted form, in the extension's order.
    std::vector<std::string> policies() const;

private:
    struct Deleter {
        void operator()(X509 *x) const { X509_free(x); }
    };
    std::shared_ptr<X509> cert;
};

} // namespace libarca
