#pragma once

#include <arca/Crypto.h>

#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace arcatest {

struct X509Free {
    void operator()(X509 *x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// A key with its certificate.
struct Issued {
    libarca::PKey key;
    X509Ptr cert;
    std::vector<uint8_t> der() const;
    std::string pem() const;
};

// A certificate authority made at test time that issues server and client certificates.
class TestCa {
public:
    explicit TestCa(const std::string &name);
    // Server certificate for 127.0.0.1 (subjectAltName IP) on a P-256 key.
    Issued issueServer();
    // Client certificate on a key of the kind ("P-256", "rsa2048", ...).
    Issued issueClient(const std::string &kind, const std::string &cn);

    const Issued &root() const { return ca; }

private:
    Issued issue(libarca::PKey key, const std::string &cn, bool server);
    Issued ca;
    long serial = 1;
};

} // namespace arcatest
