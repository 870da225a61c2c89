#pragma once

#include <arca/Crypto.h>
#include <arca/CryptoBackend.h>

#include <map>
#include <vector>

namespace arcatest {

// A software crypto backend over OpenSSL keys made at test time; stands in for a card.
// Keys and secrets are looked up by lock index, falling back to the default ones.
class SoftCryptoBackend : public libarca::CryptoBackend {
public:
    // Private key (RSA or EC) for one lock index, or for every index without its own.
    void setKey(unsigned int idx, libarca::PKey key);
    void setDefaultKey(libarca::PKey key);
    // Password or symmetric key for one lock index, or for every index without its own.
    void setSecret(unsigned int idx, std::vector<uint8_t> secret);
    void setDefaultSecret(std::vector<uint8_t> secret);
    void setSecret(unsigned int idx, const std::string &secret);
    void setDefaultSecret(const std::string &secret);

    libarca::result_t deriveECDH(std::vector<uint8_t> &dst, const std::vector<uint8_t> &public_key,
                                 unsigned int idx) override;
    libarca::result_t decryptKey(std::vector<uint8_t> &dst, const std::vector<uint8_t> &data, bool oaep,
                                 unsigned int idx) override;
    libarca::result_t secret(std::vector<uint8_t> &dst, unsigned int idx) override;

    int ecdhCalls = 0;
    int decryptCalls = 0;
    int secretCalls = 0;
    // Index of the last call of any of the three operations.
    unsigned int lastIndex = ~0u;

private:
    EVP_PKEY *keyFor(unsigned int idx);
    const std::vector<uint8_t> *secretFor(unsigned int idx);

    std::map<unsigned int, libarca::PKey> keys;
    libarca::PKey defaultKey;
    std::map<unsigned int, std::vector<uint8_t>> secrets;
    std::vector<uint8_t> defaultSecret;
    bool hasDefaultSecret = false;
};

} // namespace arcatest
