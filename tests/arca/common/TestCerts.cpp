/*
 * Makes the throwaway keys, certificates and files that tests need, and runs shell commands for
 * them. makeCertificate() takes a key such as makeKey() returns, builds a self-signed certificate
 * in an OpenSSL structure and returns it as DER bytes. Key, certificate and random-byte failures
 * throw, while the command runner reports failure through its status.
 */
#include "TestCerts.h"

#include <openssl/ec.h>
#include <openssl/objects.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>

using namespace libarca;

namespace arcatest {

std::vector<uint8_t> randomBytes(size_t n)
{
    std::vector<uint8_t> v(n);
    if (n && RAND_bytes(v.data(), int(n)) != 1)
        throw std::runtime_error("RAND_bytes");
    return v;
}

PKey makeKey(const std::string &kind)
{
    EVP_PKEY *key = nullptr;
    // The size is passed through variable arguments, where OpenSSL reads a size_t; a plain int
    // could be read wrongly.
    if (kind == "rsa2048")
        key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048));
    else if (kind == "rsa3072")
        key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(3072));
    else if (kind == "P-256")
        key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "prime256v1");
    else if (kind == "P-384")
        key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "secp384r1");
    else if (kind == "P-521")
        key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "secp521r1");
    else if (kind == "secp224r1")
        key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "secp224r1");
    else if (kind == "ed25519")
        key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    // Catches both a failed generation and an unknown kind, which leaves the pointer null.
    if (!key)
        throw std::runtime_error("cannot make key " + kind);
    return PKey(key);
}

namespace {
void addEntry(X509_NAME *name, int nid, const std::string &value)
{
    // An empty value leaves the attribute out of the name. The length of -1 makes OpenSSL measure
    // the string itself.
    if (!value.empty())
        X509_NAME_add_entry_by_NID(name, nid, MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(value.c_str()),
                                   -1, -1, 0);
}
} // namespace

std::vector<uint8_t> makeCertificate(EVP_PKEY *key, const CertOptions &options)
{
    X509 *x = X509_new();
    // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 4242);
    // Starts an hour in the past, so a clock slightly behind still accepts the certificate.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), options.validSeconds);
    X509_NAME *name = X509_get_subject_name(x);
    addEntry(name, NID_countryName, "XX");
    addEntry(name, NID_commonName, options.cn);
    addEntry(name, NID_surname, options.surname);
    addEntry(name, NID_givenName, options.givenName);
    addEntry(name, NID_serialNumber, options.serialNumber);
    // Copies the subject as issuer, so it must come after the entries are added.
    X509_set_issuer_name(x, name);
    X509_set_pubkey(x, key);
    if (!options.policies.empty()) {
        CERTIFICATEPOLICIES *pols = sk_POLICYINFO_new_null();
        for (const std::string &p : options.policies) {
            POLICYINFO *info = POLICYINFO_new();
            // Releases the placeholder object before the parsed OID takes its place. After the
            // push the list owns info, and freeing the list frees it.
            ASN1_OBJECT_free(info->policyid);
            info->policyid = OBJ_txt2obj(p.c_str(), 1);
            sk_POLICYINFO_push(pols, info);
        }
        X509_add1_ext_i2d(x, NID_certificate_policies, pols, 0, X509V3_ADD_DEFAULT);
        CERTIFICATEPOLICIES_free(pols);
    }
    // Ed25519 hashes internally and OpenSSL refuses a separate digest for it, so none is passed.
    const EVP_MD *md = EVP_PKEY_get_base_id(key) == EVP_PKEY_ED25519 ? nullptr : EVP_sha256();
    if (X509_sign(x, key, md) <= 0) {
        X509_free(x);
        throw std::runtime_error("cannot sign certificate");
    }
    // The first call measures and the second writes. The second advances the pointer it is given,
    // hence the separate p.
    int len = i2d_X509(x, nullptr);
    std::vector<uint8_t> der(static_cast<size_t>(len));
    unsigned char *p = der.data();
    i2d_X509(x, &p);
    X509_free(x);
    return der;
}

std::string tempDir()
{
    const char *dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// Replaces an existing file of the same name, so tests running at once need distinct names.
std::string writeTempFile(const std::string &name, const std::vector<uint8_t> &data)
{
    std::string path = tempDir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    return path;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string runCommand(const std::string &command, int *status)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p) {
        if (status)
            *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    // Reads to the end before pclose(), so the child can finish writing.
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    int rc = pclose(p);
    // A command that exits with 3 gives 3; one ended by a signal has no exit code and gives -1.
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

} // namespace arcatest
