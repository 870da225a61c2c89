/*
 * Wraps OpenSSL for key generation, key wrapping, RSA encryption, key agreement, key derivation,
 * hashing and Base64. Functions that return bytes or keys signal failure with an empty or null
 * result, so callers must test it before use; queued OpenSSL errors are mostly drained into the
 * log on the way. Buffers holding secrets are wiped on several failure paths, and Key wipes
 * itself. Separately, a mutex-guarded table counts decryption failures per scope:
 * throttleDecryptFailure() delays longer as they add up, until resetDecryptFailures() clears the
 * scope.
 */
#include "Crypto.h"

#include "Logger.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

namespace libarca {
namespace Crypto {

namespace {

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

struct PKeyCtxDeleter {
    void operator()(EVP_PKEY_CTX *ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, PKeyCtxDeleter>;

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

// Common failure exit: drains the OpenSSL errors under func, wipes a partly filled buffer if one
// is given, and returns the empty vector that callers read as failure.
std::vector<uint8_t> failed(std::string_view func, std::vector<uint8_t> *wipeMe = nullptr)
{
    logOpenSslErrors(func);
    if (wipeMe)
        wipe(*wipeMe);
    return {};
}

} // namespace

Key::Key(std::vector<uint8_t> key, std::vector<uint8_t> iv)
    : key(std::move(key))
    , iv(std::move(iv))
{
}

Key::Key(Key &&other) noexcept
    : key(std::move(other.key))
    , iv(std::move(other.iv))
{
    // Leaves the source empty, whatever state the vector moves left it in.
    other.clear();
}

Key &Key::operator=(const Key &other)
{
    // Without the self-assignment check, clear() would destroy the very bytes about to be copied.
    // The old contents are wiped first because plain vector assignment could free their memory
    // unwiped.
    if (this != &other) {
        clear();
        key = other.key;
        iv = other.iv;
    }
    return *this;
}

Key &Key::operator=(Key &&other) noexcept
{
    if (this != &other) {
        clear();
        key = std::move(other.key);
        iv = std::move(other.iv);
        other.clear();
    }
    return *this;
}

Key::~Key()
{
    clear();
}

void Key::clear()
{
    wipe(key);
    wipe(iv);
}

// Overwrites the bytes before dropping them. OPENSSL_cleanse is used because a compiler may remove
// a plain memset on data that is not read again. Only the current size is covered, so wipe before
// shrinking a buffer.
void wipe(std::vector<uint8_t> &data)
{
    if (!data.empty())
        OPENSSL_cleanse(data.data(), data.size());
    data.clear();
}

void wipe(std::string &data)
{
    if (!data.empty())
        OPENSSL_cleanse(data.data(), data.size());
    data.clear();
}

// The flag test catches AEAD ciphers whose mode is not GCM, such as ChaCha20-Poly1305. A null
// cipher gives false.
bool isAead(const EVP_CIPHER *cipher)
{
    return cipher && (EVP_CIPHER_get_mode(cipher) == EVP_CIPH_GCM_MODE ||
                      (EVP_CIPHER_get_flags(cipher) & EVP_CIPH_FLAG_AEAD_CIPHER) != 0);
}

// Maps a method URI to its cipher by exact match; null means unsupported, and generateKey() relies
// on that to refuse a method.
const EVP_CIPHER *cipherForUri(std::string_view uri)
{
    if (uri == AES128CBC_MTH)
        return EVP_aes_128_cbc();
    if (uri == AES192CBC_MTH)
        return EVP_aes_192_cbc();
    if (uri == AES256CBC_MTH)
        return EVP_aes_256_cbc();
    if (uri == AES128GCM_MTH)
        return EVP_aes_128_gcm();
    if (uri == AES192GCM_MTH)
        return EVP_aes_192_gcm();
    if (uri == AES256GCM_MTH)
        return EVP_aes_256_gcm();
    return nullptr;
}

// Sizes both parts from the cipher: AES-256-GCM gets a 32-byte key and a 12-byte IV, while the CBC
// methods get a 16-byte IV. An unknown method or a random generator failure yields an empty Key.
Key generateKey(std::string_view method)
{
    const EVP_CIPHER *cipher = cipherForUri(method);
    if (!cipher) {
        ARCA_ERROR("generateKey: unsupported cipher method {}", method);
        return {};
    }
    if (RAND_status() != 1) {
        ARCA_ERROR("generateKey: OpenSSL PRNG not seeded");
        return {};
    }
    std::vector<uint8_t> key(size_t(EVP_CIPHER_get_key_length(cipher)));
    std::vector<uint8_t> iv(size_t(EVP_CIPHER_get_iv_length(cipher)));
    if (RAND_bytes(key.data(), int(key.size())) != 1 || (!iv.empty() && RAND_bytes(iv.data(), int(iv.size())) != 1)) {
        logOpenSslErrors("RAND_bytes");
        wipe(key);
        wipe(iv);
        return {};
    }
    return Key(std::move(key), std::move(iv));
}

// The sizes are compared before out is touched, so a mismatch leaves it unchanged. out may be the
// same vector as left or right, since each byte is read before it is written.
result_t xor_data(std::vector<uint8_t> &out, const std::vector<uint8_t> &left, const std::vector<uint8_t> &right)
{
    if (left.size() != right.size()) {
        ARCA_ERROR("xor_data: left-side and right-side vector's length differ. Left-side length: {}, right-side length: {}",
                   left.size(), right.size());
        return CRYPTO_ERROR;
    }
    out.resize(left.size());
    for (size_t i = 0; i < left.size(); ++i)
        out[i] = left[i] ^ right[i];
    return OK;
}

// AES key wrap in either direction, with the variant chosen by the kek length of 16, 24 or 32
// bytes. Wrapping adds 8 bytes, so a 32-byte key becomes 40, and unwrapping removes them.
// Unwrapping also checks the built-in integrity value, so a wrong kek gives an empty result
// instead of garbage.
std::vector<uint8_t> aesKeyWrap(const std::vector<uint8_t> &kek, const std::vector<uint8_t> &data, bool wrap)
{
    const EVP_CIPHER *cipher = nullptr;
    switch (kek.size()) {
    case 16: cipher = EVP_aes_128_wrap(); break;
    case 24: cipher = EVP_aes_192_wrap(); break;
    case 32: cipher = EVP_aes_256_wrap(); break;
    default: break;
    }
    const char *setup = wrap ? "AES_set_encrypt_key" : "AES_set_decrypt_key";
    if (!cipher) {
        ARCA_ERROR("{} failed: invalid key length {}", setup, kek.size());
        return {};
    }
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return failed(setup);
    // The EVP interface expects this flag to be set before a wrap cipher is initialised.
    EVP_CIPHER_CTX_set_flags(ctx.get(), EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, kek.data(), nullptr, wrap ? 1 : 0) != 1)
        return failed(setup);
    // Key wrap works on whole 8-byte blocks and needs at least two. The upper bound keeps the size
    // within the int that EVP_CipherUpdate takes, even after the 8 added bytes.
    if (data.size() < 16 || data.size() % 8 != 0 || data.size() > size_t(INT32_MAX) - 16)
        return failed(wrap ? "AES_wrap_key" : "AES_unwrap_key");
    std::vector<uint8_t> out(data.size() + 16);
    int len = 0;
    int fin = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &len, data.data(), int(data.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + len, &fin) != 1 || len <= 0)
        return failed(wrap ? "AES_wrap_key" : "AES_unwrap_key", &out);
    out.resize(size_t(len + fin));
    return out;
}

// Encrypts with the public key under the given padding. The data must fit into one RSA block less
// the padding overhead; longer input makes OpenSSL fail and the result empty.
std::vector<uint8_t> encryptRSA(EVP_PKEY *pub, int padding, const std::vector<uint8_t> &data)
{
    if (!pub)
        return {};
    PKeyCtx ctx(EVP_PKEY_CTX_new(pub, nullptr));
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) != 1)
        return failed("EVP_PKEY_encrypt_init");
    // OAEP uses SHA-256 both for the label digest and for the mask generation; the decrypting side
    // must use the same pair.
    if (padding == RSA_PKCS1_OAEP_PADDING &&
        (EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) != 1 ||
         EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) != 1))
        return failed("EVP_PKEY_CTX_set_rsa_oaep_md");
    // The first call, with no output buffer, only reports the largest possible size. The second
    // encrypts and sets the real length, to which the buffer is then cut.
    size_t len = 0;
    if (EVP_PKEY_encrypt(ctx.get(), nullptr, &len, data.data(), data.size()) != 1)
        return failed("EVP_PKEY_encrypt");
    std::vector<uint8_t> out(len);
    if (EVP_PKEY_encrypt(ctx.get(), out.data(), &len, data.data(), data.size()) != 1)
        return failed("EVP_PKEY_encrypt");
    out.resize(len);
    return out;
}

// Runs key agreement between the private key and the peer's public key, which must be of the same
// type and parameters. The result is the raw secret, without any derivation applied. A null key
// gives an empty result without a log.
std::vector<uint8_t> deriveSharedSecret(EVP_PKEY *priv, EVP_PKEY *peer)
{
    if (!priv || !peer)
        return {};
    PKeyCtx ctx(EVP_PKEY_CTX_new(priv, nullptr));
    size_t len = 0;
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer) != 1 ||
        EVP_PKEY_derive(ctx.get(), nullptr, &len) != 1)
        return failed("EVP_PKEY_derive");
    std::vector<uint8_t> out(len);
    if (EVP_PKEY_derive(ctx.get(), out.data(), &len) != 1)
        return failed("EVP_PKEY_derive", &out);
    out.resize(len);
    return out;
}

// Shared worker for both HKDF steps, fixed to SHA-256. Empty salt and info are left unset, which
// HKDF treats as absent.
std::vector<uint8_t> hkdf(const std::vector<uint8_t> &key, const std::vector<uint8_t> &salt,
                          const std::vector<uint8_t> &info, size_t length, int mode)
{
    PKeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_hkdf_mode(ctx.get(), mode) != 1 ||
        EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), key.data(), int(key.size())) != 1 ||
        (!salt.empty() && EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), salt.data(), int(salt.size())) != 1) ||
        (!info.empty() && EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), info.data(), int(info.size())) != 1))
        return failed("EVP_PKEY_CTX_set_hkdf");
    // Extraction yields exactly one digest, 32 bytes, so the requested length counts only in the
    // modes that expand.
    size_t len = mode == HKDF_EXTRACT_ONLY ? size_t(EVP_MD_get_size(EVP_sha256())) : length;
    std::vector<uint8_t> out(len);
    if (EVP_PKEY_derive(ctx.get(), out.data(), &len) != 1)
        return failed("EVP_PKEY_derive", &out);
    out.resize(len);
    return out;
}

// The expansion step alone: key must already be a pseudorandom key, such as the output of
// extract(). SHA-256 limits length to 255 * 32 = 8160 bytes; a larger request fails.
std::vector<uint8_t> expand(const std::vector<uint8_t> &key, const std::vector<uint8_t> &info, size_t length)
{
    return hkdf(key, {}, info, length, HKDF_EXPAND_ONLY);
}

std::vector<uint8_t> extract(const std::vector<uint8_t> &key, const std::vector<uint8_t> &salt)
{
    return hkdf(key, salt, {}, 32, HKDF_EXTRACT_ONLY);
}

std::vector<uint8_t> hmacSha256(const std::vector<uint8_t> &key, const std::vector<uint8_t> &data)
{
    std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    // data() of an empty vector may be null, so an empty key or message is passed as a valid
    // address with length 0.
    static const uint8_t none = 0;
    if (!HMAC(EVP_sha256(), key.empty() ? &none : key.data(), int(key.size()), data.empty() ? &none : data.data(),
              data.size(), out.data(), &len))
        return failed("HMAC");
    out.resize(len);
    return out;
}

std::vector<uint8_t> sha1(const std::vector<uint8_t> &data)
{
    std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha1(), nullptr) != 1)
        return failed("EVP_Digest");
    out.resize(len);
    return out;
}

// tmpl supplies only the key type and its parameters, such as the curve. The new pair is random
// and shares no secret with it, and the returned PKey owns it.
PKey generateKeyPair(EVP_PKEY *tmpl)
{
    if (!tmpl)
        return {};
    PKeyCtx ctx(EVP_PKEY_CTX_new(tmpl, nullptr));
    EVP_PKEY *key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &key) != 1) {
        logOpenSslErrors("EVP_PKEY_keygen");
        return {};
    }
    return PKey(key);
}

// The encoding depends on the key type: an EC key gives the bare curve point, other types give
// what i2d_PublicKey writes, which for RSA is the PKCS#1 structure.
std::vector<uint8_t> publicKeyDer(EVP_PKEY *key)
{
    if (!key)
        return {};
    if (EVP_PKEY_get_base_id(key) == EVP_PKEY_EC) {
        // Always the uncompressed point, whatever form the key was read in.
        char group[64] = {};
        size_t len = 0;
        // The second query overwrites len with the size of the point; the group name is kept for
        // the conversion further down.
        if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof(group), &len) != 1 ||
            EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0, &len) != 1)
            return failed("EVP_PKEY_get_octet_string_param");
        std::vector<uint8_t> point(len);
        if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &len) != 1)
            return failed("EVP_PKEY_get_octet_string_param");
        point.resize(len);
        // The first byte tells the form: 4 means uncompressed. A compressed P-256 point has 33
        // bytes starting with 2 or 3, and is rebuilt below into 65 bytes starting with 4.
        if (!point.empty() && point[0] == POINT_CONVERSION_UNCOMPRESSED)
            return point;
        EC_GROUP *g = EC_GROUP_new_by_curve_name(OBJ_sn2nid(group));
        EC_POINT *p = g ? EC_POINT_new(g) : nullptr;
        std::vector<uint8_t> out;
        if (p && EC_POINT_oct2point(g, p, point.data(), point.size(), nullptr) == 1) {
            size_t n = EC_POINT_point2oct(g, p, POINT_CONVERSION_UNCOMPRESSED, nullptr, 0, nullptr);
            out.resize(n);
            if (n == 0 || EC_POINT_point2oct(g, p, POINT_CONVERSION_UNCOMPRESSED, out.data(), n, nullptr) != n)
                out.clear();
        }
        // Both free functions accept null, so this cleanup serves every way through the
        // conversion.
        EC_POINT_free(p);
        EC_GROUP_free(g);
        if (out.empty())
            logOpenSslErrors("EC_POINT_point2oct");
        return out;
    }
    int len = i2d_PublicKey(key, nullptr);
    if (len <= 0)
        return failed("i2d_PublicKey");
    std::vector<uint8_t> out(static_cast<size_t>(len));
    // i2d_PublicKey advances the pointer it is given, so it gets a copy.
    unsigned char *p = out.data();
    if (i2d_PublicKey(key, &p) != len)
        return failed("i2d_PublicKey");
    return out;
}

// Accepts two encodings: the bare PKCS#1 key first, then the SubjectPublicKeyInfo wrapper that
// also names the algorithm.
PKey fromRSAPublicKeyDer(const std::vector<uint8_t> &der)
{
    if (der.empty())
        return {};
    const unsigned char *p = der.data();
    EVP_PKEY *key = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, long(der.size()));
    if (!key) {
        // Failing the first form is expected, so its errors are dropped; otherwise a later failure
        // would log them as its own. The pointer is set back so that the second parser starts at
        // the first byte.
        ERR_clear_error();
        p = der.data();
        key = d2i_PUBKEY(nullptr, &p, long(der.size()));
    }
    if (!key) {
        logOpenSslErrors("d2i_PUBKEY");
        return {};
    }
    return PKey(key);
}

// Builds a public key from an encoded curve point, not from a DER structure; the curve comes from
// curveNid because the point does not name it.
PKey fromECPublicKeyDer(const std::vector<uint8_t> &der, int curveNid)
{
    const char *group = OBJ_nid2sn(curveNid);
    if (der.empty() || !group)
        return {};
    OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM *params = nullptr;
    if (bld && OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, group, 0) == 1 &&
        OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, der.data(), der.size()) == 1)
        params = OSSL_PARAM_BLD_to_param(bld);
    // OSSL_PARAM_BLD_to_param copied the values, so the builder can go now, while params must live
    // until EVP_PKEY_fromdata has run.
    OSSL_PARAM_BLD_free(bld);
    EVP_PKEY *key = nullptr;
    PKeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    bool ok = params && ctx && EVP_PKEY_fromdata_init(ctx.get()) == 1 &&
              EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
    OSSL_PARAM_free(params);
    if (!ok) {
        logOpenSslErrors("EVP_PKEY_fromdata");
        EVP_PKEY_free(key);
        return {};
    }
    return PKey(key);
}

// Concatenation KDF: hashes a counter, the shared secret z and the party information as often as
// needed and joins the digests. The order of the inputs is part of the scheme, so both sides must
// keep it. An unknown digest gives an empty result, as does a length of 0.
std::vector<uint8_t> concatKDF(std::string_view digestUri, size_t length, const std::vector<uint8_t> &z,
                               const std::vector<uint8_t> &algorithmID, const std::vector<uint8_t> &partyUInfo,
                               const std::vector<uint8_t> &partyVInfo)
{
    const EVP_MD *md = nullptr;
    if (digestUri == SHA256_MTH)
        md = EVP_sha256();
    else if (digestUri == SHA384_MTH)
        md = EVP_sha384();
    else if (digestUri == SHA512_MTH)
        md = EVP_sha512();
    else {
        ARCA_WARN("Usnupported hash algo {}", digestUri);
        return {};
    }
    size_t hashLen = size_t(EVP_MD_get_size(md));
    // Rounds up: 40 bytes with SHA-256 take 40 / 32 = 1 round plus one for the remaining 8. The 64
    // bytes produced are cut to 40 at the end.
    size_t reps = length / hashLen + (length % hashLen ? 1 : 0);
    std::vector<uint8_t> out;
    out.reserve(reps * hashLen);
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx)
        return failed("EVP_MD_CTX_new");
    uint8_t digest[EVP_MAX_MD_SIZE];
    // The counter starts at 1 and is hashed as four big-endian bytes, so round 1 begins with 0, 0,
    // 0, 1.
    for (uint32_t i = 1; i <= reps; ++i) {
        const uint8_t counter[4] = {uint8_t(i >> 24), uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)};
        unsigned int len = 0;
        if (EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 || EVP_DigestUpdate(ctx.get(), counter, 4) != 1 ||
            EVP_DigestUpdate(ctx.get(), z.data(), z.size()) != 1 ||
            EVP_DigestUpdate(ctx.get(), algorithmID.data(), algorithmID.size()) != 1 ||
            EVP_DigestUpdate(ctx.get(), partyUInfo.data(), partyUInfo.size()) != 1 ||
            EVP_DigestUpdate(ctx.get(), partyVInfo.data(), partyVInfo.size()) != 1 ||
            EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1) {
            OPENSSL_cleanse(digest, sizeof(digest));
            return failed("EVP_Digest", &out);
        }
        out.insert(out.end(), digest, digest + len);
    }
    OPENSSL_cleanse(digest, sizeof(digest));
    if (out.size() > length) {
        // Wiped first, because resize() would leave the surplus key bytes in memory beyond the
        // vector's end.
        OPENSSL_cleanse(out.data() + length, out.size() - length);
        out.resize(length);
    }
    return out;
}

std::vector<uint8_t> pbkdf2Sha256(const std::vector<uint8_t> &password, const std::vector<uint8_t> &salt,
                                  uint32_t iterations)
{
    std::vector<uint8_t> out(32);
    // OpenSSL takes the count as an int, so values above INT32_MAX are refused before the cast,
    // and 0 is refused as well.
    if (iterations == 0 || iterations > uint32_t(INT32_MAX) ||
        PKCS5_PBKDF2_HMAC(reinterpret_cast<const char *>(password.data()), int(password.size()), salt.data(),
                          int(salt.size()), int(iterations), EVP_sha256(), int(out.size()), out.data()) != 1)
        return failed("PKCS5_PBKDF2_HMAC", &out);
    return out;
}

std::vector<uint8_t> decodeBase64(const char *text)
{
    if (!text) {
        ARCA_ERROR("decodeBase64: null pointer was provided as input data");
        return {};
    }
    return decodeBase64(std::string_view(text));
}

// Strict decoding: the length must be a multiple of four, and line breaks, spaces or misplaced
// padding give an empty result. Empty input gives the same result, so callers cannot tell it from
// an error.
std::vector<uint8_t> decodeBase64(std::string_view text)
{
    auto inAlphabet = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    };
    if (text.empty() || text.size() % 4 != 0 || text.size() > size_t(INT32_MAX))
        return {};
    size_t pad = 0;
    while (pad < 2 && text[text.size() - 1 - pad] == '=')
        ++pad;
    // EVP_DecodeBlock tolerates surrounding white space, so the characters are checked here first.
    for (size_t i = 0; i < text.size() - pad; ++i) {
        if (!inAlphabet(text[i]))
            return {};
    }
    // EVP_DecodeBlock counts padding as zero bytes. "TWE=" decodes to 3 bytes, and removing the
    // one pad leaves the 2 real ones.
    std::vector<uint8_t> out(text.size() / 4 * 3);
    int len = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(text.data()), int(text.size()));
    if (len < 0 || size_t(len) != out.size()) {
        ERR_clear_error();
        return {};
    }
    out.resize(out.size() - pad);
    return out;
}

std::string toBase64(const std::vector<uint8_t> &data)
{
    if (data.empty())
        return {};
    // Four characters for each started group of three bytes, plus one for the terminating NUL that
    // EVP_EncodeBlock writes. Four bytes need 4 * 2 + 1 = 9, and the NUL is cut off again below.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    int len = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), data.data(), int(data.size()));
    out.resize(len > 0 ? size_t(len) : 0);
    return out;
}

// Empties this thread's OpenSSL error queue, oldest entry first, so that old errors are not blamed
// on a later call. An empty queue logs nothing.
void logOpenSslErrors(std::string_view func)
{
    char buf[256];
    while (unsigned long err = ERR_get_error()) {
        ERR_error_string_n(err, buf, sizeof(buf));
        ARCA_ERROR("{} failed: {}", func, buf);
    }
}

namespace {
std::mutex throttleMutex;
std::map<std::string, int32_t> throttleCounts;
SleepFunction throttleSleep;
} // namespace

// Replaces the real sleep for all scopes; an empty function brings it back.
void setThrottleSleep(SleepFunction sleep)
{
    std::lock_guard<std::mutex> lock(throttleMutex);
    throttleSleep = std::move(sleep);
}

// Blocks the caller after a failed decryption, for a time that depends on the earlier failures in
// the same scope. Scopes are counted independently.
void throttleDecryptFailure(const std::string &scope)
{
    int32_t n = 0;
    SleepFunction sleep;
    {
        // The count and the sleep function are copied under the lock and used after its release,
        // so one waiting thread does not hold up other scopes. The count stops at INT32_MAX
        // instead of overflowing.
        std::lock_guard<std::mutex> lock(throttleMutex);
        int32_t &count = throttleCounts[scope];
        n = count;
        if (count < INT32_MAX)
            ++count;
        sleep = throttleSleep;
    }
    // The first failure has n = 0 and waits 50 ms, the second 100, the seventh 3200. From the
    // eighth on, seven doublings give 6400, which is capped at 5000.
    int64_t delay = 50;
    for (int32_t i = 0; i < std::min(n, 7); ++i)
        delay *= 2;
    delay = std::min<int64_t>(delay, 5000);
    ARCA_WARN("RSA decrypt failure (scope={}, consecutive={}); throttling for {} ms", scope, int64_t(n) + 1, delay);
    std::chrono::milliseconds wait(delay);
    if (sleep)
        sleep(wait);
    else
        std::this_thread::sleep_for(wait);
}

// Call after a success: erasing the entry makes the next failure in the scope start at 50 ms again
// and keeps the table from holding it. An unknown scope is harmless.
void resetDecryptFailures(const std::string &scope)
{
    std::lock_guard<std::mutex> lock(throttleMutex);
    throttleCounts.erase(scope);
}

} // namespace Crypto
} // namespace libarca
