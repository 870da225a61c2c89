/*
 * Maps the supported curves between container code, OpenSSL NID and names through one table. Each
 * lookup scans the rows and falls back to 0 or an empty name, so a new curve needs a row here
 * besides its enum value.
 */
#include "KeyTypes.h"

#include <openssl/obj_mac.h>

namespace libarca {

namespace {
// Neither name can be derived from the other: prime256v1 pairs with ecc_secp256r1.
struct CurveEntry {
    EcCurve code;
    int nid;
    std::string_view opensslName;
    std::string_view serverName;
};

constexpr CurveEntry curves[] = {
    {SECP_384_R1, NID_secp384r1, "secp384r1", "ecc_secp384r1"},
    {SECP_256_R1, NID_X9_62_prime256v1, "prime256v1", "ecc_secp256r1"},
    {SECP_521_R1, NID_secp521r1, "secp521r1", "ecc_secp521r1"},
};
} // namespace

int curveNid(EcCurve curve)
{
    for (const CurveEntry &e : curves) {
        if (e.code == curve)
            return e.nid;
    }
    return 0;
}

std::string_view curveServerName(EcCurve curve)
{
    for (const CurveEntry &e : curves) {
        if (e.code == curve)
            return e.serverName;
    }
    return {};
}

uint8_t curveFromName(std::string_view opensslName)
{
    for (const CurveEntry &e : curves) {
        if (e.opensslName == opensslName)
            return e.code;
    }
    return 0;
}

} // namespace libarca
