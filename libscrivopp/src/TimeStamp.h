#pragma once
// RFC 3161 time-stamp tokens: reading and checking them, and asking a time-stamping
// service for one (internal).

#include <scrivo/Exception.h>
#include <scrivo/X509Cert.h>

#include <openssl/evp.h>

#include <ctime>
#include <string>
#include <vector>

namespace scrivo {
namespace ts {

using Bytes = std::vector<unsigned char>;

/// A time-stamp token (CMS SignedData holding a TSTInfo).
class Token
{
public:
    /// Throws Exception (SignatureFormatError) on bytes that are no time-stamp token.
    explicit Token(Bytes der);

    const Bytes &der() const { return m_der; }
    std::time_t time() const { return m_time; }
    /// "yyyy-MM-dd'T'hh:mm:ss'Z'".
    std::string timeText() const;
    /// The digest of the message imprint; null when this library does not know it.
    const EVP_MD *digest() const { return m_md; }
    const Bytes &imprint() const { return m_imprint; }
    const X509Cert &signer() const { return m_signer; }
    const std::vector<X509Cert> &certs() const { return m_certs; }

    /// Adds to result the findings about the token over data whose digest (with digest())
    /// is dataDigest: the imprint, the signature with its signing-certificate attribute, a
    /// signer meant for time-stamping, and its trust at the token's time (a granted
    /// time-stamping service of the trusted lists, or a certificate pinned in the
    /// configuration's timeStampCerts).
    void check(const Bytes &dataDigest, const std::string &policy, Exception &result) const;

private:
    Bytes m_der, m_imprint;
    std::time_t m_time = 0;
    const EVP_MD *m_md = nullptr;
    X509Cert m_signer;
    std::vector<X509Cert> m_certs;
};

/// Asks the time-stamping service at url for a token over digest (made with md), with a
/// nonce and the signer's certificate requested. The reply is checked for its status, the
/// nonce, the imprint, the time against the local clock (15 minutes either way, else code 7)
/// and the token itself (Token::check); failures throw with the codes of Exception.h.
Bytes request(const std::string &url, const EVP_MD *md, const Bytes &digest, const std::string &userAgent);

/// The largest difference between a service's clock and the local one that is accepted.
constexpr long CLOCK_SKEW = 15 * 60;

} // namespace ts
} // namespace scrivo
