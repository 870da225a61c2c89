#pragma once
// Digest and signature algorithms by their XML URIs (internal).

#include <scrivo/X509Cert.h>

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

namespace scrivo {
namespace crypto {

using Bytes = std::vector<unsigned char>;

/// An OpenSSL object freed with its own function.
template<typename T, void (*F)(T *)>
struct Freer { void operator()(T *p) const { F(p); } };
template<typename T, void (*F)(T *)>
using Owned = std::unique_ptr<T, Freer<T, F>>;

namespace uri {
extern const char SHA1[], SHA224[], SHA256[], SHA384[], SHA512[];
}

/// The digest of a digest-method URI, null when unknown.
const EVP_MD *digestByUri(const std::string &uri);
bool isWeakDigest(const std::string &uri);
/// Digest URI for a digest (SHA-256 when unknown).
std::string digestUriFor(const EVP_MD *md);
Bytes digest(const EVP_MD *md, const unsigned char *data, size_t size);
inline Bytes digest(const EVP_MD *md, const Bytes &data) { return digest(md, data.data(), data.size()); }
Bytes digest(const std::string &uri, const Bytes &data);

/// A digest over data given in blocks.
class Hasher
{
public:
    explicit Hasher(const EVP_MD *md);
    ~Hasher();
    Hasher(const Hasher &) = delete;
    Hasher &operator=(const Hasher &) = delete;
    void update(const unsigned char *data, size_t size);
    Bytes final();

private:
    EVP_MD_CTX *m_ctx;
};

enum class KeyKind { Rsa, RsaPss, Ecdsa };
struct SignatureMethod {
    KeyKind kind;
    const EVP_MD *md;
    bool weak;
};
/// False for an unknown signature-method URI.
bool signatureMethodByUri(const std::string &uri, SignatureMethod &out);
/// The signature method for a key and a digest URI (RSA PKCS#1 v1.5 or ECDSA).
std::string defaultSignatureMethod(EVP_PKEY *key, const std::string &digestUri);
/// Verifies value over digest; ECDSA values are r||s.
bool verify(EVP_PKEY *key, const SignatureMethod &method, const Bytes &digest, const Bytes &value);
/// r||s of the right length from an ECDSA value that may be DER.
Bytes normalizeEcdsa(EVP_PKEY *key, const Bytes &value);

} // namespace crypto
} // namespace scrivo
