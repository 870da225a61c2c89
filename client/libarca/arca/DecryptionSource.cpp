/*
 * Decrypts a stream whose last 16 bytes are a tag, without knowing its length in advance. The
 * constructor consumes the IV and the next 16 bytes, and from then on the tag buffer holds the
 * newest 16 bytes taken from the source. Each successful read() delivers as many bytes as it
 * consumes, pushing older bytes out of that buffer, so at the end of the source it holds exactly
 * the tag. The order is constructor, updateAAD(), read() until the end, then close(). The first
 * setup failure is kept in error and returned by the later calls.
 */
#include "DecryptionSource.h"

#include "Crypto.h"
#include "Logger.h"
#include "Utils.h"

#include <cstring>

namespace libarca {

namespace {
bool hasTag(const EVP_CIPHER_CTX *ctx)
{
    return Crypto::isAead(EVP_CIPHER_CTX_get0_cipher(ctx));
}
} // namespace

DecryptionSource::DecryptionSource(DataSource &src, const EVP_CIPHER *cipher, const std::vector<uint8_t> &key,
                                   size_t iv_len)
    : ctx(EVP_CIPHER_CTX_new())
    , src(src)
{
    if (!ctx || !cipher) {
        Crypto::logOpenSslErrors("EVP_CipherInit_ex");
        error = CRYPTO_ERROR;
        return;
    }
    // OpenSSL refuses key-wrap ciphers in a context that lacks this flag.
    EVP_CIPHER_CTX_set_flags(ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    if (iv_len == 0)
        iv_len = size_t(EVP_CIPHER_get_iv_length(cipher));
    uint8_t iv[16] = {};
    if (iv_len > sizeof(iv)) {
        error = WRONG_ARGUMENTS;
        return;
    }
    result_t n = src.readFully(iv, iv_len);
    if (n != result_t(iv_len)) {
        error = n < 0 ? n : IO_ERROR;
        return;
    }
    // The cipher is set without key or IV first, because the key length can be compared and the IV
    // length changed only once the cipher is known.
    bool ok = EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, 0) == 1 &&
              size_t(EVP_CIPHER_CTX_get_key_length(ctx)) == key.size();
    if (ok && size_t(EVP_CIPHER_CTX_get_iv_length(ctx)) != iv_len)
        ok = hasTag(ctx) && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_IVLEN, int(iv_len), nullptr) == 1;
    ok = ok && EVP_CipherInit_ex(ctx, nullptr, nullptr, key.data(), iv, 0) == 1;
    if (!ok) {
        Crypto::logOpenSslErrors("EVP_CipherInit_ex");
        error = CRYPTO_ERROR;
        return;
    }
    // Primes the hold-back buffer; a stream shorter than the IV plus 16 bytes fails here with
    // IO_ERROR.
    n = src.readFully(tag, TAG_LEN);
    if (n != result_t(TAG_LEN))
        error = n < 0 ? n : IO_ERROR;
}

DecryptionSource::~DecryptionSource()
{
    OPENSSL_cleanse(tag, sizeof(tag));
    EVP_CIPHER_CTX_free(ctx);
}

result_t DecryptionSource::updateAAD(const std::vector<std::vector<uint8_t>> &data)
{
    for (const std::vector<uint8_t> &aad : data) {
        if (error != OK)
            return error;
        int len = 0;
        // A null output pointer makes OpenSSL treat the input as additional authenticated data.
        if (EVP_CipherUpdate(ctx, nullptr, &len, aad.data(), int(aad.size())) != 1) {
            Crypto::logOpenSslErrors("EVP_CipherUpdate");
            return CRYPTO_ERROR;
        }
    }
    return error;
}

result_t DecryptionSource::read(uint8_t *dst, size_t size)
{
    if (error != OK)
        return error;
    if (!dst || size == 0)
        return 0;
    // EVP_CipherUpdate takes its length as an int.
    if (size > size_t(INT32_MAX))
        size = size_t(INT32_MAX);
    size_t len = 0;
    if (size > TAG_LEN) {
        // Reading 16 bytes into dst leaves room to put the held bytes in front without a second
        // buffer.
        result_t n = src.read(dst + TAG_LEN, size - TAG_LEN);
        if (n <= 0)
            return n;
        std::memcpy(dst, tag, TAG_LEN);
        if (size_t(n) < size - TAG_LEN) {
            std::memcpy(tag, dst + n, TAG_LEN);
            len = size_t(n);
        } else {
            // dst is full, so up to 16 more bytes are fetched to refill the hold-back. With size
            // 100 and 4 more bytes, keep is 12: the tag becomes dst[88..100) plus those 4, and 88
            // bytes are delivered.
            uint8_t more[TAG_LEN];
            result_t k = src.read(more, TAG_LEN);
            if (k < 0)
                return k;
            if (size_t(k) < TAG_LEN) {
                // The last 16 bytes of dst[0..size) followed by the k new bytes.
                size_t keep = TAG_LEN - size_t(k);
                std::memcpy(tag, dst + size - keep, keep);
                std::memcpy(tag + keep, more, size_t(k));
                len = size - keep;
            } else {
                std::memcpy(tag, more, TAG_LEN);
                len = size;
            }
            OPENSSL_cleanse(more, sizeof(more));
        }
    } else {
        uint8_t more[TAG_LEN];
        result_t n = src.read(more, size);
        if (n <= 0)
            return n;
        // For a size of 10, the 10 oldest held bytes go out, the other 6 move to the front and the
        // 10 new ones follow them.
        std::memcpy(dst, tag, size_t(n));
        std::memmove(tag, tag + n, TAG_LEN - size_t(n));
        std::memcpy(tag + TAG_LEN - size_t(n), more, size_t(n));
        len = size_t(n);
    }
    int out = 0;
    if (EVP_CipherUpdate(ctx, dst, &out, dst, int(len)) != 1) {
        Crypto::logOpenSslErrors("EVP_CipherUpdate");
        error = CRYPTO_ERROR;
        return error;
    }
    // Input and output counts must match, so a cipher that holds back a partial block ends in
    // CRYPTO_ERROR.
    if (size_t(out) != len) {
        error = CRYPTO_ERROR;
        return error;
    }
    return result_t(len);
}

bool DecryptionSource::isError()
{
    return error != OK || src.isError();
}

bool DecryptionSource::isEof()
{
    return src.isEof();
}

result_t DecryptionSource::close()
{
    if (error != OK)
        return error;
    // The expected tag is known only after the last read and must be set before the final call,
    // which does the comparison. For a tagged cipher, plaintext already delivered counts as
    // authenticated only once this returns OK.
    if (hasTag(ctx)) {
        ARCA_DEBUG("tag: {}", toHex(tag, TAG_LEN));
        if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, int(TAG_LEN), tag) != 1) {
            Crypto::logOpenSslErrors("EVP_CIPHER_CTX_ctrl");
            error = CRYPTO_ERROR;
            return error;
        }
    }
    uint8_t rest[EVP_MAX_BLOCK_LENGTH];
    int len = 0;
    if (EVP_CipherFinal_ex(ctx, rest, &len) != 1) {
        Crypto::logOpenSslErrors("EVP_CipherFinal_ex");
        error = HASH_MISMATCH;
        return error;
    }
    OPENSSL_cleanse(rest, sizeof(rest));
    return OK;
}

} // namespace libarca
