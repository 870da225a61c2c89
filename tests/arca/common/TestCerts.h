#pragma once

#include <arca/Crypto.h>

#include <string>
#include <vector>

namespace arcatest {

// A fresh key: "rsa2048", "rsa3072", "P-256", "P-384", "P-521", "secp224r1", "ed25519".
libarca::PKey makeKey(const std::string &kind);

struct CertOptions {
    std::string cn = "Test Person";
    std::string serialNumber;
    std::string surname;
    std::string givenName;
    // Certificate-policy OIDs in dotted form; none adds no policy extension.
    std::vector<std::string> policies;
    // Validity end, seconds from now.
    long validSeconds = 365L * 24 * 3600;
};

// A self-signed certificate over the key, DER.
std::vector<uint8_t> makeCertificate(EVP_PKEY *key, const CertOptions &options = {});

// Writes bytes to a file under TMPDIR and returns its path.
std::string writeTempFile(const std::string &name, const std::vector<uint8_t> &data);
std::vector<uint8_t> readFile(const std::string &path);
// Runs a shell command; returns its standard output and sets status to the exit code.
std::string runCommand(const std::string &command, int *status = nullptr);
std::string tempDir();
// n bytes from OpenSSL's random generator; throws when it fails.
std::vector<uint8_t> randomBytes(size_t n);

} // namespace arcatest
