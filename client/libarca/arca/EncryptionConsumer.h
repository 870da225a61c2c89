#pragma once

#include <arca/Crypto.h>
#include <arca/DataConsumer.h>

#include <vector>

namespace libarca {

// Encrypts everything written with an (authenticated) cipher: writes the IV first and,
// for GCM and other AEAD ciphers, the 16-byte tag at close(). The destination is neither
// owned nor closed.
class EncryptionConsumer : public DataConsumer {
public:
    EncryptionConsumer(DataConsumer &dst, const EVP_CIPHER *cipher, const Crypto::Key &key);
    ~EncryptionConsumer() override;
    EncryptionConsumer(const EncryptionConsumer &) = delete;
    EncryptionConsumer &operator=(const EncryptionConsumer &) = delete;

    // Additional authenticated data; before the first write.
    result_t writeAAD(const std::vector<std::vector<uint8_t>> &data);
    result_t writeAAD(const std::vector<uint8_t> &data) { return writeAAD(std::vector<std::vector<uint8_t>>{data}); }

    using DataConsumer::write;
    result_t write(const uint8_t *src, size_t size) override;
    result_t close() override;
    bool isError() override;

private:
    EVP_CIPHER_CTX *ctx;
    DataConsumer &dst;
    result_t error = OK;
    std::vector<uint8_t> buf;
};

} // namespace libarca
