#pragma once

#include <arca/ResultCode.h>

#include <cstdint>
#include <string>
#include <vector>

namespace libarca {

// Key operations per lock (reader) or recipient (writer), implemented by the application.
// idx is the position of the lock or recipient in the reader's or writer's list.
class CryptoBackend {
public:
    static constexpr result_t INVALID_PARAMS = -201;
    static constexpr result_t OPENSSL_ERROR = -202;

    virtual ~CryptoBackend() = default;

    virtual std::string errorText(result_t code);
    // count random bytes from OpenSSL's generator.
    virtual result_t randomBytes(std::vector<uint8_t> &dst, unsigned int count);
    // Raw ECDH shared secret between the lock's private key and the peer public key.
    virtual result_t deriveECDH(std::vector<uint8_t> &dst, const std::vector<uint8_t> &public_key, unsigned int idx);
    // RSA decryption with the lock's private key: OAEP with SHA-256, or PKCS#1 v1.5.
    virtual result_t decryptKey(std::vector<uint8_t> &dst, const std::vector<uint8_t> &data, bool oaep,
                                unsigned int idx) = 0;
    // deriveECDH, then the concatenation KDF to 32 bytes.
    virtual result_t deriveConcatKDF(std::vector<uint8_t> &dst, const std::vector<uint8_t> &public_key,
                                     const std::string &digest, const std::vector<uint8_t> &algorithmID,
                                     const std::vector<uint8_t> &partyUInfo, const std::vector<uint8_t> &partyVInfo,
                                     unsigned int idx);
    // deriveECDH, then HKDF-Extract with the salt (32 bytes).
    virtual result_t deriveHMACExtract(std::vector<uint8_t> &dst, const std::vector<uint8_t> &public_key,
                                       const std::vector<uint8_t> &salt, unsigned int idx);
    // The password or symmetric key given for the lock or recipient.
    virtual result_t secret(std::vector<uint8_t> &dst, unsigned int idx) = 0;
    // The secret itself (kdf_iter <= 0, must be 32 bytes) or PBKDF2-HMAC-SHA-256 of it.
    virtual result_t keyMaterial(std::vector<uint8_t> &dst, const std::vector<uint8_t> &pw_salt, int32_t kdf_iter,
                                 unsigned int idx);
    // HKDF-Extract over the key material with the salt: the 32-byte pre-master KEK.
    virtual result_t deriveKEK(std::vector<uint8_t> &dst, const std::vector<uint8_t> &salt,
                               const std::vector<uint8_t> &pw_salt, int32_t kdf_iter, unsigned int idx);
};

} // namespace libarca
