/*
 * Wraps OpenSSL for XML signatures: it maps algorithm URIs to digests and signature methods,
 * hashes data in one call or piecewise, and verifies RSA, RSA-PSS and ECDSA values. A caller
 * resolves a method URI with signatureMethodByUri, computes the digest, and passes both to verify.
 * ECDSA values travel as the raw pair r and s, so a DER value goes through normalizeEcdsa first,
 * and verify converts back to the DER form that OpenSSL expects. Hashing failures throw, while
 * lookups and verification report failure through their return value.
 */
#include "Crypto.h"

#include <scrivo/Exception.h>

#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/rsa.h>

#include <cstring>

namespace scrivo {
namespace crypto {

namespace uri {
const char SHA1[] = "http://www.w3.org/2000/09/xmldsig#sha1";
const char SHA224[] = "http://www.w3.org/2001/04/xmldsig-more#sha224";
const char SHA256[] = "http://www.w3.org/2001/04/xmlenc#sha256";
const char SHA384[] = "http://www.w3.org/2001/04/xmldsig-more#sha384";
const char SHA512[] = "http://www.w3.org/2001/04/xmlenc#sha512";
}

// Matches the URI exactly, including case. Null means unsupported, and callers have to test for it
// before using the result.
const EVP_MD *digestByUri(const std::string &u)
{
    if(u == uri::SHA1) return EVP_sha1();
    if(u == uri::SHA224) return EVP_sha224();
    if(u == uri::SHA256) return EVP_sha256();
    if(u == uri::SHA384) return EVP_sha384();
    if(u == uri::SHA512) return EVP_sha512();
    return nullptr;
}

bool isWeakDigest(const std::string &u)
{
    return u == uri::SHA1;
}

std::string digestUriFor(const EVP_MD *md)
{
    // A null digest takes the SHA-256 branch, so EVP_MD_get_type is not called on null.
    switch(md ? EVP_MD_get_type(md) : NID_sha256)
    {
    case NID_sha1: return uri::SHA1;
    case NID_sha224: return uri::SHA224;
    case NID_sha384: return uri::SHA384;
    case NID_sha512: return uri::SHA512;
    default: return uri::SHA256;
    }
}

Bytes digest(const EVP_MD *md, const unsigned char *data, size_t size)
{
    Bytes out(size_t(EVP_MD_get_size(md)), 0);
    unsigned int len = 0;
    if(EVP_Digest(data, size, out.data(), &len, md, nullptr) != 1)
        THROW_SCRIVO(Exception::General, "Failed to calculate digest");
    out.resize(len);
    return out;
}

// Rejects an unknown URI as a format error, because the URI names the method and no other digest
// could stand in for it.
Bytes digest(const std::string &u, const Bytes &data)
{
    const EVP_MD *md = digestByUri(u);
    if(!md)
        THROW_SCRIVO(Exception::SignatureFormatError, "Unsupported digest method " + u);
    return digest(md, data);
}

Hasher::Hasher(const EVP_MD *md) : m_ctx(EVP_MD_CTX_new())
{
    if(!m_ctx || EVP_DigestInit_ex(m_ctx, md, nullptr) != 1)
    {
        // The destructor does not run when a constructor throws, so the context must be freed
        // here. Freeing null is allowed, which covers a failed allocation.
        EVP_MD_CTX_free(m_ctx);
        THROW_SCRIVO(Exception::General, "Failed to calculate digest");
    }
}

Hasher::~Hasher()
{
    EVP_MD_CTX_free(m_ctx);
}

void Hasher::update(const unsigned char *data, size_t size)
{
    if(EVP_DigestUpdate(m_ctx, data, size) != 1)
        THROW_SCRIVO(Exception::General, "Failed to calculate digest");
}

// Ends the calculation: OpenSSL allows no further update or final on the context without a new
// init, and this class offers none. The buffer starts at the largest digest size and is cut to the
// real length.
Bytes Hasher::final()
{
    Bytes out(size_t(EVP_MAX_MD_SIZE), 0);
    unsigned int len = 0;
    if(EVP_DigestFinal_ex(m_ctx, out.data(), &len) != 1)
        THROW_SCRIVO(Exception::General, "Failed to calculate digest");
    out.resize(len);
    return out;
}

// Returns false for an unknown URI and leaves out untouched, so the caller must check the result
// before using it.
bool signatureMethodByUri(const std::string &u, SignatureMethod &out)
{
    // The table holds the EVP functions themselves; only the one in the matching row is called.
    static const struct { const char *uri; KeyKind kind; const EVP_MD *(*md)(); } table[] = {
        {"http://www.w3.org/2000/09/xmldsig#rsa-sha1", KeyKind::Rsa, EVP_sha1},
        {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha224", KeyKind::Rsa, EVP_sha224},
        {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256", KeyKind::Rsa, EVP_sha256},
        {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha384", KeyKind::Rsa, EVP_sha384},
        {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha512", KeyKind::Rsa, EVP_sha512},
        {"http://www.w3.org/2007/05/xmldsig-more#sha1-rsa-MGF1", KeyKind::RsaPss, EVP_sha1},
        {"http://www.w3.org/2007/05/xmldsig-more#sha224-rsa-MGF1", KeyKind::RsaPss, EVP_sha224},
        {"http://www.w3.org/2007/05/xmldsig-more#sha256-rsa-MGF1", KeyKind::RsaPss, EVP_sha256},
        {"http://www.w3.org/2007/05/xmldsig-more#sha384-rsa-MGF1", KeyKind::RsaPss, EVP_sha384},
        {"http://www.w3.org/2007/05/xmldsig-more#sha512-rsa-MGF1", KeyKind::RsaPss, EVP_sha512},
        {"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha1", KeyKind::Ecdsa, EVP_sha1},
        {"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha224", KeyKind::Ecdsa, EVP_sha224},
        {"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256", KeyKind::Ecdsa, EVP_sha256},
        {"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha384", KeyKind::Ecdsa, EVP_sha384},
        {"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha512", KeyKind::Ecdsa, EVP_sha512},
    };
    for(const auto &row: table)
    {
        if(u == row.uri)
        {
            out.kind = row.kind;
            out.md = row.md();
            out.weak = EVP_MD_get_type(out.md) == NID_sha1;
            return true;
        }
    }
    return false;
}

// Chooses the signature URI from the key type and the wanted digest. An unknown digest or SHA-1 is
// replaced by SHA-256, and a null key gets the plain RSA form.
std::string defaultSignatureMethod(EVP_PKEY *key, const std::string &digestUri)
{
    const EVP_MD *md = digestByUri(digestUri);
    if(!md || EVP_MD_get_type(md) == NID_sha1)
        md = EVP_sha256();
    // The digest size in bits is the number used in the URI: SHA-384 has 48 bytes, and 48 * 8
    // gives "384".
    std::string bits = std::to_string(EVP_MD_get_size(md) * 8);
    if(key && EVP_PKEY_get_base_id(key) == EVP_PKEY_EC)
        return "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha" + bits;
    if(key && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA_PSS)
        return "http://www.w3.org/2007/05/xmldsig-more#sha" + bits + "-rsa-MGF1";
    return "http://www.w3.org/2001/04/xmldsig-more#rsa-sha" + bits;
}

namespace {

size_t ecFieldBytes(EVP_PKEY *key)
{
    // Rounds up to whole bytes: a 256-bit key gives 32, and a 521-bit key gives (521 + 7) / 8 =
    // 66.
    return size_t((EVP_PKEY_get_bits(key) + 7) / 8);
}

// Turns r and s, each padded to the key's byte length, into a DER sequence. A wrong length or an
// OpenSSL failure gives an empty result, which verify treats as a bad signature.
Bytes rawToDer(EVP_PKEY *key, const Bytes &raw)
{
    size_t half = ecFieldBytes(key);
    if(raw.size() != 2 * half)
        return {};
    ECDSA_SIG *sig = ECDSA_SIG_new();
    BIGNUM *r = BN_bin2bn(raw.data(), int(half), nullptr);
    BIGNUM *s = BN_bin2bn(raw.data() + half, int(half), nullptr);
    // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds, so they are freed
    // separately on this path and through sig on the other.
    if(!sig || !r || !s || ECDSA_SIG_set0(sig, r, s) != 1)
    {
        BN_free(r);
        BN_free(s);
        ECDSA_SIG_free(sig);
        return {};
    }
    int len = i2d_ECDSA_SIG(sig, nullptr);
    Bytes der(size_t(len > 0 ? len : 0), 0);
    // i2d_ECDSA_SIG advances the pointer it is given, so it gets a copy. The earlier call with
    // null only measures the length.
    unsigned char *p = der.data();
    if(len > 0)
        i2d_ECDSA_SIG(sig, &p);
    ECDSA_SIG_free(sig);
    return der;
}

} // namespace

// Converts a DER value to the raw form and returns anything it cannot convert unchanged, leaving
// the rejection to verify.
Bytes normalizeEcdsa(EVP_PKEY *key, const Bytes &value)
{
    size_t half = ecFieldBytes(key);
    // The length decides first, because a raw value may also begin with 0x30, the DER sequence
    // tag. For a 256-bit key, any 64-byte value is taken as raw.
    if(value.size() == 2 * half || value.empty() || value[0] != 0x30)
        return value;
    const unsigned char *p = value.data();
    ECDSA_SIG *sig = d2i_ECDSA_SIG(nullptr, &p, long(value.size()));
    if(!sig)
        return value;
    // Bytes left over after the sequence mean the value is not a clean DER signature.
    if(p != value.data() + value.size())
    {
        ECDSA_SIG_free(sig);
        return value;
    }
    Bytes raw(2 * half, 0);
    const BIGNUM *r = nullptr, *s = nullptr;
    ECDSA_SIG_get0(sig, &r, &s);
    // Pads each number with leading zeros to its full half. The call fails when a number needs
    // more than half bytes, as with a signature made for a larger key.
    bool ok = BN_bn2binpad(r, raw.data(), int(half)) > 0 && BN_bn2binpad(s, raw.data() + half, int(half)) > 0;
    ECDSA_SIG_free(sig);
    return ok ? raw : value;
}

// Expects a digest that is already computed and, for ECDSA, the raw value. Errors and mismatches
// both give false.
bool verify(EVP_PKEY *key, const SignatureMethod &method, const Bytes &digest, const Bytes &value)
{
    if(!key || value.empty())
        return false;
    int base = EVP_PKEY_get_base_id(key);
    Bytes sig = value;
    if(method.kind == KeyKind::Ecdsa)
    {
        if(base != EVP_PKEY_EC)
            return false;
        sig = rawToDer(key, value);
        if(sig.empty())
            return false;
    }
    else if(base != EVP_PKEY_RSA && base != EVP_PKEY_RSA_PSS)
        return false;
    // The digest must have the length of the method's hash, for example 32 bytes for SHA-256.
    if(size_t(EVP_MD_get_size(method.md)) != digest.size())
        return false;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key, nullptr);
    bool ok = ctx && EVP_PKEY_verify_init(ctx) == 1 && EVP_PKEY_CTX_set_signature_md(ctx, method.md) == 1;
    // The padding mode comes first, since OpenSSL accepts the PSS salt length only once PSS is
    // selected. The salt must be as long as the digest, and MGF1 uses the same hash.
    if(ok && method.kind == KeyKind::RsaPss)
        ok = EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING) == 1 &&
             EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, method.md) == 1 &&
             EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, RSA_PSS_SALTLEN_DIGEST) == 1;
    else if(ok && method.kind == KeyKind::Rsa && base == EVP_PKEY_RSA)
        ok = EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1;
    // EVP_PKEY_verify returns 0 for a mismatch and a negative number for an error, so only a
    // comparison with 1 is correct.
    ok = ok && EVP_PKEY_verify(ctx, sig.data(), sig.size(), digest.data(), digest.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

} // namespace crypto
} // namespace scrivo
