#pragma once

#include <arca/KeyTypes.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace libarca {

// One way to open an encrypted container, as stored in it.
struct Lock {
    enum Type : uint8_t {
        INVALID = 0,
        SYMMETRIC_KEY = 1,
        PASSWORD = 2,
        PUBLIC_KEY = 3,
        ARCA1 = 4,
        SERVER = 5,
    };

    enum Params : uint32_t {
        Salt = 0,
        PasswordSalt = 1,
        KdfIterations = 2,
        RecipientKey = 3,
        Cert = 4,
        KeyMaterial = 5,
        KeyServerId = 6,
        TransactionId = 7,
        ConcatDigest = 9,
        MethodUri = 10,
        AlgorithmID = 11,
        PartyUInfo = 12,
        PartyVInfo = 13,
    };

    Type type = INVALID;
    PKType pk_type = PKType::ECC;
    EcCurve ec_type = SECP_384_R1;
    // Machine-readable label as stored.
    std::string label;
    // The file master key encrypted for this lock.
    std::vector<uint8_t> encrypted_fmk;
    std::map<uint32_t, std::vector<uint8_t>> params;

    void setParam(Params key, std::vector<uint8_t> value);
    void setParam(Params key, const uint8_t *data, size_t size);
    void setParam(Params key, const std::string &value);
    // The stored value; empty when absent (callers check the lock's type first).
    const std::vector<uint8_t> &bytesParam(Params key) const;
    std::string stringParam(Params key) const;
    // First four bytes big-endian; 0 when absent or empty.
    int32_t intParam(Params key) const;
    bool hasParam(Params key) const { return params.count(key) != 0; }

    bool isValid() const { return type != INVALID; }
    // PUBLIC_KEY, ARCA1 or SERVER.
    bool isPKI() const;
    bool isSymmetric() const { return type == SYMMETRIC_KEY || type == PASSWORD; }
    bool isPassword() const { return type == PASSWORD; }
    bool isRSA() const { return pk_type == PKType::RSA; }
    // Both public-key locks with byte-equal recipient keys.
    bool hasSameKey(const Lock &other) const;

    // Key/value properties of a "data:" label; never throws, malformed parts are skipped.
    static std::map<std::string, std::string> parseLabel(const std::string &label);
};

} // namespace libarca
