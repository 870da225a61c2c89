/*
 * Encrypts data on its way to another consumer, in the layout IV, ciphertext, tag. The constructor
 * sets up the cipher and sends the IV, write() encrypts into a reusable buffer and forwards it,
 * and close() sends the last block and the tag. writeAAD() has to come before the first write().
 * Since a constructor returns no result, a setup failure is kept in error, where isError() and the
 * later calls report it.
 */
#include "EncryptionConsumer.h"

#include "Crypto.h"
#include "Logger.h"
#include "Utils.h"

#include <algorithm>
#include <new>

namespace libarca {

namespace {
bool hasTag(const EVP_CIPHER_CTX *ctx)
{
    return Crypto::isAead(EVP_CIPHER_CTX_get0_cipher(ctx));
}
} // namespace

EncryptionConsumer::EncryptionConsumer(DataConsumer &dst, const EVP_CIPHER *cipher, const Crypto::Key &key)
    : ctx(EVP_CIPHER_CTX_new())
    , dst(dst)
{
    bool ok = ctx && cipher;
    if (ok) {
        EVP_CIPHER_CTX_set_flags(ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
        // The cipher is chosen before the key and IV are given, so that their lengths can be
        // checked against it first.
        ok = EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, 1) == 1 &&
             size_t(EVP_CIPHER_CTX_get_key_length(ctx)) == key.key.size();
        // An AEAD cipher is adjusted to the length of the given IV; for other ciphers a different
        // length is an error.
        if (ok && hasTag(ctx) && size_t(EVP_CIPHER_CTX_get_iv_length(ctx)) != key.iv.size())
            ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_IVLEN, int(key.iv.size()), nullptr) == 1;
        else if (ok && size_t(EVP_CIPHER_CTX_get_iv_length(ctx)) != key.iv.size())
            ok = false;
        ok = ok && EVP_CipherInit_ex(ctx, nullptr, nullptr, key.key.data(), key.iv.data(), 1) == 1;
    }
    if (!ok) {
        Crypto::logOpenSslErrors("EVP_CipherInit_ex");
        error = CRYPTO_ERROR;
    }
    // The IV has to lead the output, as DecryptionSource reads it from there before anything else.
    result_t rv = dst.write(key.iv.data(), key.iv.size());
    if (rv != result_t(key.iv.size()))
        error = rv < 0 ? rv : OUTPUT_ERROR;
}

EncryptionConsumer::~EncryptionConsumer()
{
    Crypto::wipe(buf);
    EVP_CIPHER_CTX_free(ctx);
}

result_t EncryptionConsumer::writeAAD(const std::vector<std::vector<uint8_t>> &data)
{
    if (error != OK)
        return error;
    for (const std::vector<uint8_t> &aad : data) {
        int len = 0;
        if (EVP_CipherUpdate(ctx, nullptr, &len, aad.data(), int(aad.size())) != 1) {
            Crypto::logOpenSslErrors("EVP_CipherUpdate");
            return CRYPTO_ERROR;
        }
    }
    return OK;
}

result_t EncryptionConsumer::write(const uint8_t *src, size_t size)
{
    if (!src || size == 0)
        return 0;
    if (error != OK)
        return error;
    // Keeps the input, and the output with an extra block, within the int lengths of EVP.
    if (size > size_t(INT32_MAX) - EVP_MAX_BLOCK_LENGTH)
        return WRONG_ARGUMENTS;
    try {
        // A block cipher can also release bytes kept from earlier calls: with 16-byte blocks, 15
        // pending and 17 new bytes give 32, which is 17 + 16 - 1. The buffer only grows and is
        // reused.
        size_t need = size + size_t(EVP_CIPHER_CTX_get_block_size(ctx)) - 1;
        if (buf.size() < need)
            buf.resize(need);
    } catch (const std::bad_alloc &) {
        return OUTPUT_STREAM_ERROR;
    }
    int len = 0;
    if (EVP_CipherUpdate(ctx, buf.data(), &len, src, int(size)) != 1) {
        Crypto::logOpenSslErrors("EVP_CipherUpdate");
        return CRYPTO_ERROR;
    }
    // The result counts bytes passed to the destination, which for a block cipher can differ from
    // size.
    return dst.write(buf.data(), size_t(len));
}

result_t EncryptionConsumer::close()
{
    if (error != OK)
        return error;
    try {
        size_t block = size_t(EVP_CIPHER_CTX_get_block_size(ctx));
        if (buf.size() < block)
            buf.resize(block);
        int len = 0;
        // For a padded mode such as CBC this yields the last block; for GCM it yields no bytes but
        // completes the tag.
        if (EVP_CipherFinal_ex(ctx, buf.data(), &len) != 1) {
            Crypto::logOpenSslErrors("EVP_CipherFinal");
            return CRYPTO_ERROR;
        }
        if (len > 0) {
            result_t rv = dst.write(buf.data(), size_t(len));
            if (rv < 0)
                return rv;
        }
        // The tag can be fetched only after the final call, and it goes behind all the ciphertext.
        if (hasTag(ctx)) {
            std::vector<uint8_t> tag(16);
            if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, int(tag.size()), tag.data()) != 1) {
                Crypto::logOpenSslErrors("EVP_CIPHER_CTX_ctrl");
                return CRYPTO_ERROR;
            }
            ARCA_DEBUG("tag: {}", toHex(tag));
            if (dst.write(tag.data(), tag.size()) != result_t(tag.size()))
                return IO_ERROR;
        }
    } catch (...) {
        return OUTPUT_STREAM_ERROR;
    }
    return OK;
}

bool EncryptionConsumer::isError()
{
    return error != OK || dst.isError();
}

} // namespace libarca
