#pragma once

#include <arca/KeyTypes.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace libarca {

// One party or secret to encrypt for.
struct Recipient {
    enum Type : uint8_t {
        NONE = 0,
        // A symmetric key or a password (kdf_iter > 0).
        SYMMETRIC_KEY = 1,
        // A public key, possibly escrowed at a key server.
        PUBLIC_KEY = 2,
    };

    // At most six average calendar months for key-server capsules.
    static constexpr uint64_t MAX_SERVER_VALIDITY = 15778476;

    Type type = NONE;
    PKType pk_type = PKType::ECC;
    EcCurve ec_type = SECP_384_R1;
    // 0 for a symmetric key, the PBKDF2 iteration count for a password.
    int32_t kdf_iter = 0;
    // When not empty, the machine-readable label written as it stands.
    std::string label;
    // Crypto::publicKeyDer form of the recipient's key.
    std::vector<uint8_t> rcpt_key;
    // DER certificate, empty when none.
    std::vector<uint8_t> cert;
    // Key-server identifier; not empty makes a key-server recipient.
    std::string server_id;
    // Seconds since 1970 (UTC), 0 when none.
    uint64_t expiry_ts = 0;
    // Label properties.
    std::map<std::string, std::string> props;

    // A public-key recipient from a certificate; type NONE when the certificate or its key is unusable.
    static Recipient makeCertificate(std::string label, const std::vector<uint8_t> &cert);
    static Recipient fromCertificate(const std::vector<uint8_t> &cert) { return makeCertificate({}, cert); }
    // As makeCertificate, escrowed at the key server; expiry at most MAX_SERVER_VALIDITY ahead.
    static Recipient makeServer(std::string label, const std::vector<uint8_t> &cert, const std::string &server_id);
    // A password (kdf_iter > 0) or symmetric-key recipient with the person's own label.
    static Recipient makeSymmetric(std::string label, int32_t kdf_iter);

    bool isEmpty() const { return type == NONE; }
    bool isPKI() const { return type == PUBLIC_KEY; }
    bool isSymmetric() const { return type == SYMMETRIC_KEY; }
    bool isKeyServer() const { return type == PUBLIC_KEY && !server_id.empty(); }
    bool isComplete() const;

    // The machine-readable label: the label field when set, else "data:,v=1" and the properties,
    // with extra entries replacing or adding to them.
    std::string buildLabel(std::map<std::string, std::string> extra = {}) const;
};

} // namespace libarca
