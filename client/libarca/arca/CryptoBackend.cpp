/*
 * Supplies default ways to turn a secret or an ECDH agreement into a key. The derivations call the
 * virtual secret() or deriveECDH() for their input and pass it to the Crypto functions.
 * Secret-based keys run from secret() through keyMaterial() to deriveKEK(), ECDH-based ones from
 * deriveECDH() through a KDF. Intermediate secrets sit in local buffers that are wiped before
 * return, and an empty Crypto result is turned into OPENSSL_ERROR.
 */
#include "CryptoBackend.h"

#include "Crypto.h"
#include "Logger.h"

#include <openssl/rand.h>

namespace libarca {

// Codes that an implementation adds itself come out as "Internal error" unless it overrides this.
std::string CryptoBackend::errorText(result_t code)
{
    switch (code) {
    case OK:
        return {};
    case OPENSSL_ERROR:
        return "CryptoBackend: OpenSSL error";
    case INVALID_PARAMS:
        return "CryptoBackend: Invalid parameters";
    case NOT_IMPLEMENTED:
        return "CryptoBackend: Method not implemented";
    default:
        return "Internal error";
    }
}

result_t CryptoBackend::randomBytes(std::vector<uint8_t> &dst, unsigned int count)
{
    // A count of 0 leaves dst empty and returns OK without calling the generator.
    dst.resize(count);
    if (count > 0 && RAND_bytes(dst.data(), int(count)) != 1) {
        Crypto::logOpenSslErrors("RAND_bytes");
        Crypto::wipe(dst);
        return OPENSSL_ERROR;
    }
    return OK;
}

// Until this is overridden, deriveConcatKDF and deriveHMACExtract hand NOT_IMPLEMENTED on to their
// callers.
result_t CryptoBackend::deriveECDH(std::vector<uint8_t> &, const std::vector<uint8_t> &, unsigned int)
{
    return NOT_IMPLEMENTED;
}

result_t CryptoBackend::deriveConcatKDF(std::vector<uint8_t> &dst, const std::vector<uint8_t> &public_key,
                                        const std::string &digest, const std::vector<uint8_t> &algorithmID,
                                        const std::vector<uint8_t> &partyUInfo,
                                        const std::vector<uint8_t> &partyVInfo, unsigned int idx)
{
    std::vector<uint8_t> z;
    result_t rv = deriveECDH(z, public_key, idx);
    if (rv != OK) {
        Crypto::wipe(z);
        return rv;
    }
    dst = Crypto::concatKDF(digest, 32, z, algorithmID, partyUInfo, partyVInfo);
    Crypto::wipe(z);
    return dst.empty() ? OPENSSL_ERROR : OK;
}

result_t CryptoBackend::deriveHMACExtract(std::vector<uint8_t> &dst, const std::vector<uint8_t> &public_key,
                                          const std::vector<uint8_t> &salt, unsigned int idx)
{
    std::vector<uint8_t> z;
    result_t rv = deriveECDH(z, public_key, idx);
    if (rv != OK) {
        Crypto::wipe(z);
        return rv;
    }
    dst = Crypto::extract(z, salt);
    Crypto::wipe(z);
    return dst.empty() ? OPENSSL_ERROR : OK;
}

result_t CryptoBackend::keyMaterial(std::vector<uint8_t> &dst, const std::vector<uint8_t> &pw_salt, int32_t kdf_iter,
                                    unsigned int idx)
{
    // Without iterations the secret must already be a full key: 32 bytes pass, 16 bytes give
    // INVALID_PARAMS, and pw_salt is not looked at.
    if (kdf_iter <= 0) {
        result_t rv = secret(dst, idx);
        if (rv != OK)
            return rv;
        return dst.size() == 32 ? OK : INVALID_PARAMS;
    }
    if (pw_salt.empty())
        return INVALID_PARAMS;
    std::vector<uint8_t> pw;
    result_t rv = secret(pw, idx);
    if (rv != OK) {
        Crypto::wipe(pw);
        return rv;
    }
    dst = Crypto::pbkdf2Sha256(pw, pw_salt, uint32_t(kdf_iter));
    Crypto::wipe(pw);
    return dst.empty() ? OPENSSL_ERROR : OK;
}

result_t CryptoBackend::deriveKEK(std::vector<uint8_t> &dst, const std::vector<uint8_t> &salt,
                                  const std::vector<uint8_t> &pw_salt, int32_t kdf_iter, unsigned int idx)
{
    // Tested before keyMaterial, so an unusable salt fails without the secret being requested.
    if (salt.empty() || (kdf_iter > 0 && pw_salt.empty()))
        return INVALID_PARAMS;
    std::vector<uint8_t> material;
    result_t rv = keyMaterial(material, pw_salt, kdf_iter, idx);
    // keyMaterial can fail with the secret already in the buffer, as with a 16-byte key, so this
    // path wipes too.
    if (rv != OK) {
        Crypto::wipe(material);
        return rv;
    }
    dst = Crypto::extract(material, salt);
    Crypto::wipe(material);
    if (dst.empty())
        return OPENSSL_ERROR;
    if (dst.size() != 32) {
        ARCA_ERROR("KEK has incorrect size: {} (expected {})", dst.size(), 32);
        Crypto::wipe(dst);
        return INVALID_PARAMS;
    }
    return OK;
}

} // namespace libarca
