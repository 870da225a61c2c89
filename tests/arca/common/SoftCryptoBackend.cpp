/*
 * Answers key agreement, key decryption and secret requests from keys and secrets held in memory.
 * The setters fill a per-index map or a default, and each operation looks up its index, falls back
 * to the default and returns NOT_IMPLEMENTED when neither fits. The operations also count their
 * calls and note the index, so a test can see what was asked for.
 */
#include "SoftCryptoBackend.h"

#include <openssl/core_names.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>

using namespace libarca;

namespace arcatest {

void SoftCryptoBackend::setKey(unsigned int idx, PKey key)
{
    keys[idx] = std::move(key);
}

void SoftCryptoBackend::setDefaultKey(PKey key)
{
    defaultKey = std::move(key);
}

void SoftCryptoBackend::setSecret(unsigned int idx, std::vector<uint8_t> secret)
{
    secrets[idx] = std::move(secret);
}

void SoftCryptoBackend::setDefaultSecret(std::vector<uint8_t> secret)
{
    defaultSecret = std::move(secret);
    // The flag tells an empty default secret from none at all, which the vector alone could not.
    hasDefaultSecret = true;
}

void SoftCryptoBackend::setSecret(unsigned int idx, const std::string &secret)
{
    setSecret(idx, std::vector<uint8_t>(secret.begin(), secret.end()));
}

void SoftCryptoBackend::setDefaultSecret(const std::string &secret)
{
    setDefaultSecret(std::vector<uint8_t>(secret.begin(), secret.end()));
}

// The result is borrowed from the stored PKey and is null when neither a key for the index nor a
// default is set. Replacing that key ends its use.
EVP_PKEY *SoftCryptoBackend::keyFor(unsigned int idx)
{
    auto it = keys.find(idx);
    return it != keys.end() ? it->second.get() : defaultKey.get();
}

const std::vector<uint8_t> *SoftCryptoBackend::secretFor(unsigned int idx)
{
    auto it = secrets.find(idx);
    if (it != secrets.end())
        return &it->second;
    return hasDefaultSecret ? &defaultSecret : nullptr;
}

result_t SoftCryptoBackend::deriveECDH(std::vector<uint8_t> &dst, const std::vector<uint8_t> &public_key,
                                       unsigned int idx)
{
    // Counted before the lookup, so refused and failed calls show up too.
    ++ecdhCalls;
    lastIndex = idx;
    EVP_PKEY *key = keyFor(idx);
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_EC)
        return NOT_IMPLEMENTED;
    char group[64] = {};
    size_t len = 0;
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof(group), &len) != 1)
        return OPENSSL_ERROR;
    // The peer's point must lie on the same curve as the private key, so the curve is taken from
    // the key's own group name.
    PKey peer = Crypto::fromECPublicKeyDer(public_key, OBJ_txt2nid(group));
    if (!peer)
        return OPENSSL_ERROR;
    dst = Crypto::deriveSharedSecret(key, peer.get());
    return dst.empty() ? OPENSSL_ERROR : OK;
}

result_t SoftCryptoBackend::decryptKey(std::vector<uint8_t> &dst, const std::vector<uint8_t> &data, bool oaep,
                                       unsigned int idx)
{
    ++decryptCalls;
    lastIndex = idx;
    EVP_PKEY *key = keyFor(idx);
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
        return NOT_IMPLEMENTED;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key, nullptr);
    size_t len = 0;
    // The chain stops at the first failing step. OAEP uses SHA-256 for both the label digest and
    // MGF1, and the sender must have used the same pair. The last call, with a null output, just
    // asks for the buffer size.
    bool ok = ctx && EVP_PKEY_decrypt_init(ctx) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, oaep ? RSA_PKCS1_OAEP_PADDING : RSA_PKCS1_PADDING) == 1 &&
              (!oaep || (EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) == 1 &&
                         EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) == 1)) &&
              EVP_PKEY_decrypt(ctx, nullptr, &len, data.data(), data.size()) == 1;
    if (ok) {
        dst.resize(len);
        ok = EVP_PKEY_decrypt(ctx, dst.data(), &len, data.data(), data.size()) == 1;
        // The first length is an upper bound: an RSA-2048 key reports 256, while a wrapped 32-byte
        // key comes out as 32, so the buffer is cut to the real length, or emptied on failure.
        dst.resize(ok ? len : 0);
    }
    EVP_PKEY_CTX_free(ctx);
    if (!ok) {
        Crypto::logOpenSslErrors("EVP_PKEY_decrypt");
        return OPENSSL_ERROR;
    }
    return OK;
}

result_t SoftCryptoBackend::secret(std::vector<uint8_t> &dst, unsigned int idx)
{
    ++secretCalls;
    lastIndex = idx;
    const std::vector<uint8_t> *s = secretFor(idx);
    if (!s)
        return NOT_IMPLEMENTED;
    dst = *s;
    return OK;
}

} // namespace arcatest
