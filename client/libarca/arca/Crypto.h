#pragma once

#include <arca/ResultCode.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/evp.h>

namespace libarca {

struct PKeyDeleter {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using PKey = std::unique_ptr<EVP_PKEY, PKeyDeleter>;

// Primitives over OpenSSL. Each returns an empty result (or null) on failure after
// logging the queued OpenSSL errors.
namespace Crypto {

// XML Encryption identifiers understood by the primitives.
constexpr std::string_view AES128CBC_MTH = "http://www.w3.org/2001/04/xmlenc#aes128-cbc";
constexpr std::string_view AES192CBC_MTH = "http://www.w3.org/2001/04/xmlenc#aes192-cbc";
constexpr std::string_view AES256CBC_MTH = "http://www.w3.org/2001/04/xmlenc#aes256-cbc";
constexpr std::string_view AES128GCM_MTH = "http://www.w3.org/2009/xmlenc11#aes128-gcm";
constexpr std::string_view AES192GCM_MTH = "http://www.w3.org/2009/xmlenc11#aes192-gcm";
constexpr std::string_view AES256GCM_MTH = "http://www.w3.org/2009/xmlenc11#aes256-gcm";
constexpr std::string_view SHA256_MTH = "http://www.w3.org/2001/04/xmlenc#sha256";
constexpr std::string_view SHA384_MTH = "http://www.w3.org/2001/04/xmlenc#sha384";
constexpr std::string_view SHA512_MTH = "http://www.w3.org/2001/04/xmlenc#sha512";

// Key and IV of a content cipher; both are wiped when the value is destroyed.
struct Key {
    std::vector<uint8_t> key;
    std::vector<uint8_t> iv;

    Key() = default;
    Key(std::vector<uint8_t> key, std::vector<uint8_t> iv);
    Key(const Key &other) = default;
    Key(Key &&other) noexcept;
    Key &operator=(const Key &other);
    Key &operator=(Key &&other) noexcept;
    ~Key();

    bool empty() const { return key.empty(); }
    void clear();
};

// Overwrites the bytes with zeros (OPENSSL_cleanse) and empties the container.
void wipe(std::vector<uint8_t> &data);
void wipe(std::string &data);

// Wipes the listed buffers when the scope ends.
class Wiper {
public:
    template <typename... T>
    explicit Wiper(T &...buffers) : list{&buffers...} {}
    ~Wiper()
    {
        for (std::vector<uint8_t> *b : list)
            wipe(*b);
    }
    Wiper(const Wiper &) = delete;
    Wiper &operator=(const Wiper &) = delete;

private:
    std::vector<std::vector<uint8_t> *> list;
};

// Whether the cipher authenticates its data with a tag (GCM or another AEAD mode).
bool isAead(const EVP_CIPHER *cipher);

// AES-CBC (xmlenc 1.0) or AES-GCM (xmlenc 1.1) for a method URI; null for any other.
const EVP_CIPHER *cipherForUri(std::string_view uri);
// Random key and IV of the method's cipher; empty on failure.
Key generateKey(std::string_view method);
// out = left XOR right; CRYPTO_ERROR when the lengths differ.
result_t xor_data(std::vector<uint8_t> &out, const std::vector<uint8_t> &left, const std::vector<uint8_t> &right);

// AES key wrap (wrap = true) or unwrap with the default initial value; key size from the KEK.
std::vector<uint8_t> aesKeyWrap(const std::vector<uint8_t> &kek, const std::vector<uint8_t> &data, bool wrap);
// RSA encryption; padding RSA_PKCS1_PADDING or RSA_PKCS1_OAEP_PADDING (SHA-256 and MGF1-SHA-256).
std::vector<uint8_t> encryptRSA(EVP_PKEY *pub, int padding, const std::vector<uint8_t> &data);
// Raw ECDH shared secret.
std::vector<uint8_t> deriveSharedSecret(EVP_PKEY *priv, EVP_PKEY *peer);

enum HkdfMode { HKDF_EXTRACT_AND_EXPAND = 0, HKDF_EXTRACT_ONLY = 1, HKDF_EXPAND_ONLY = 2 };
// HKDF-SHA-256. An empty salt or info is not set. Extract yields 32 bytes.
std::vector<uint8_t> hkdf(const std::vector<uint8_t> &key, const std::vector<uint8_t> &salt,
                          const std::vector<uint8_t> &info, size_t length = 32, int mode = HKDF_EXTRACT_AND_EXPAND);
std::vector<uint8_t> expand(const std::vector<uint8_t> &key, const std::vector<uint8_t> &info, size_t length = 32);
std::vector<uint8_t> extract(const std::vector<uint8_t> &key, const std::vector<uint8_t> &salt);
std::vector<uint8_t> hmacSha256(const std::vector<uint8_t> &key, const std::vector<uint8_t> &data);
std::vector<uint8_t> sha1(const std::vector<uint8_t> &data);

// A fresh key pair of the template's kind and parameters (for EC: the same curve).
PKey generateKeyPair(EVP_PKEY *tmpl);
// EC: the uncompressed point; RSA: the PKCS#1 RSAPublicKey structure.
std::vector<uint8_t> publicKeyDer(EVP_PKEY *key);
// PKCS#1 RSAPublicKey, or else SubjectPublicKeyInfo.
PKey fromRSAPublicKeyDer(const std::vector<uint8_t> &der);
// Encoded point on the named curve (OpenSSL NID).
PKey fromECPublicKeyDer(const std::vector<uint8_t> &der, int curveNid);

// NIST SP 800-56A concatenation KDF; digest by xmlenc URI (sha256, sha384, sha512).
std::vector<uint8_t> concatKDF(std::string_view digestUri, size_t length, const std::vector<uint8_t> &z,
                               const std::vector<uint8_t> &algorithmID, const std::vector<uint8_t> &partyUInfo,
                               const std::vector<uint8_t> &partyVInfo);
// PBKDF2-HMAC-SHA-256, 32 bytes.
std::vector<uint8_t> pbkdf2Sha256(const std::vector<uint8_t> &password, const std::vector<uint8_t> &salt,
                                  uint32_t iterations);

// Standard Base64 with "=" padding; text whose length is not a multiple of 4 or that holds
// characters outside the alphabet decodes to nothing.
std::vector<uint8_t> decodeBase64(const char *text);
std::vector<uint8_t> decodeBase64(std::string_view text);
std::string toBase64(const std::vector<uint8_t> &data);

// Logs every queued OpenSSL error as "<func> failed: <text>" and empties the queue.
void logOpenSslErrors(std::string_view func);

// Decryption-failure throttle, process-wide: each consecutive failure of a scope sleeps
// 50 ms doubled per earlier failure, capped at 5000 ms.
void throttleDecryptFailure(const std::string &scope);
void resetDecryptFailures(const std::string &scope);
// Replaces the throttle's sleep (tests); null restores the real sleep.
using SleepFunction = std::function<void(std::chrono::milliseconds)>;
void setThrottleSleep(SleepFunction sleep);

} // namespace Crypto
} // namespace libarca
