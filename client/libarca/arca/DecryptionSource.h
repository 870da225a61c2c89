#pragma once

#include <arca/DataSource.h>

#include <openssl/evp.h>

#include <vector>

namespace libarca {

// Decrypts a stream of IV, ciphertext and 16-byte tag. The tag is held back and never
// delivered; close() verifies it (HASH_MISMATCH on a wrong tag). The source is not owned.
class DecryptionSource : public DataSource {
public:
    static constexpr size_t TAG_LEN = 16;

    // iv_len 0 takes the cipher's IV length; IVs up to 16 bytes.
    DecryptionSource(DataSource &src, const EVP_CIPHER *cipher, const std::vector<uint8_t> &key, size_t iv_len = 0);
    ~DecryptionSource() override;
    DecryptionSource(const DecryptionSource &) = delete;
    DecryptionSource &operator=(const DecryptionSource &) = delete;

    // Additional authenticated data; before the first read.
    result_t updateAAD(const std::vector<std::vector<uint8_t>> &data);
    result_t updateAAD(const std::vector<uint8_t> &data) { return updateAAD(std::vector<std::vector<uint8_t>>{data}); }

    result_t read(uint8_t *dst, size_t size) override;
    bool isError() override;
    bool isEof() override;
    // Verifies the tag; once, after the last read.
    result_t close();

private:
    EVP_CIPHER_CTX *ctx;
    DataSource &src;
    result_t error = OK;
    uint8_t tag[TAG_LEN] = {};
};

} // namespace libarca
