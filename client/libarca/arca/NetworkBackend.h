#pragma once

#include <arca/ResultCode.h>

#include <cstdint>
#include <string>
#include <vector>

namespace libarca {

// Key-server transfers and their TLS material. The application overrides errorText, sendKey
// and fetchKey with its own transport; the base classes' client uses the remaining operations.
class NetworkBackend {
public:
    static constexpr result_t NETWORK_ERROR = -300;

    // What the key server answered to a stored capsule.
    struct CapsuleInfo {
        std::string transaction_id;
        // Seconds since 1970 (UTC).
        uint64_t expiry_time = 0;
    };

    struct ProxyCredentials {
        std::string host;
        uint16_t port = 0;
        std::string username;
        std::string password;
    };

    // Digest codes of signTlsDigest.
    enum HashAlgorithm : int {
        SHA_224 = 0,
        SHA_256 = 1,
        SHA_384 = 2,
        SHA_512 = 3,
    };

    virtual ~NetworkBackend() = default;

    // The calling thread's last network error, else the texts of the result codes.
    virtual std::string errorText(result_t code);
    // Stores key material for the recipient key at the server; expiry 0 means none.
    virtual result_t sendKey(CapsuleInfo &dst, const std::string &url, const std::vector<uint8_t> &rcpt_key,
                             const std::vector<uint8_t> &key_material, const std::string &type, uint64_t expiry_ts);
    // Fetches the key material stored under the transaction id.
    virtual result_t fetchKey(std::vector<uint8_t> &dst, const std::string &url, const std::string &transaction_id);
    // DER certificate for TLS client authentication.
    virtual result_t clientTlsCertificate(std::vector<uint8_t> &dst);
    // DER certificates the server may present.
    virtual result_t peerTlsCertificates(std::vector<std::vector<uint8_t>> &dst);
    virtual result_t peerTlsCertificates(std::vector<std::vector<uint8_t>> &dst, const std::string &url);
    virtual result_t proxyCredentials(ProxyCredentials &cred);
    // Signature with the TLS client certificate's key over a digest.
    virtual result_t signTlsDigest(std::vector<uint8_t> &dst, HashAlgorithm algorithm, const std::vector<uint8_t> &digest);

    // Whether a transaction id may go into a request path: unreserved URL characters only,
    // neither empty nor "." or "..".
    static bool isValidTransactionId(const std::string &id);

    // The calling thread's last network error text (empty when the last request succeeded).
    static const std::string &lastError();
    static void setLastError(std::string text);
};

} // namespace libarca
