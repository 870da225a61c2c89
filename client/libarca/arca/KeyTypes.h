#pragma once

#include <cstdint>
#include <string_view>

namespace libarca {

// Kind of a public key.
enum class PKType : uint8_t {
    ECC = 1,
    RSA = 2,
};

// Supported EC curves by their code in containers.
enum EcCurve : uint8_t {
    SECP_384_R1 = 1,
    SECP_256_R1 = 2,
    SECP_521_R1 = 3,
};

// OpenSSL NID of the curve; 0 for an unsupported code.
int curveNid(EcCurve curve);
// The curve's name in key-server requests ("ecc_secp384r1"); empty for an unsupported code.
std::string_view curveServerName(EcCurve curve);
// The code of an OpenSSL curve name (secp384r1, prime256v1, secp521r1); 0 when unsupported.
uint8_t curveFromName(std::string_view opensslName);

} // namespace libarca
