#pragma once
// OCSP (RFC 6960): responses as a signature keeps them, and asking a responder (internal).

#include <scrivo/Exception.h>
#include <scrivo/X509Cert.h>

#include <ctime>
#include <string>
#include <vector>

namespace scrivo {
namespace ocsp {

using Bytes = std::vector<unsigned char>;

enum class CertStatus { Good, Revoked, Unknown };

/// One OCSP response (the whole OCSPResponse structure).
class Response
{
public:
    /// Throws Exception (SignatureFormatError) on bytes that are no OCSP response; a response
    /// whose status is not "successful" throws with the code of Exception.h for it.
    explicit Response(Bytes der);

    const Bytes &der() const { return m_der; }
    std::time_t producedAt() const { return m_producedAt; }
    /// The responder's certificate, when the response carries or names a known one.
    const X509Cert &signer() const { return m_signer; }
    const std::vector<X509Cert> &certs() const { return m_certs; }
    /// Whether the response speaks of cert (issued by issuer).
    bool covers(const X509Cert &cert, const X509Cert &issuer) const;

    struct Answer {
        CertStatus status = CertStatus::Unknown;
        std::time_t revocationTime = 0, thisUpdate = 0, nextUpdate = 0;
    };
    /// Checks that the response answers for cert, that its signature verifies and that its
    /// signer may answer for the issuer: the issuer itself, a responder the issuer delegated
    /// (id-kp-OCSPSigning), or a granted OCSP service of the trusted lists. Findings go to
    /// result; the answer is returned (Unknown when it cannot be established).
    Answer check(const X509Cert &cert, const X509Cert &issuer, Exception &result) const;

private:
    Bytes m_der;
    std::time_t m_producedAt = 0;
    X509Cert m_signer;
    std::vector<X509Cert> m_certs;
};

/// The responder for cert: the configuration's for the issuer's common name, else the
/// certificate's Authority Information Access; empty when there is none.
std::string responderUrl(const X509Cert &cert, const X509Cert &issuer);

/// Asks the responder for the status of cert with a nonce and returns the response, checked
/// (Response::check) and fresh: its nonce equals the request's, or without a nonce it was
/// produced within the clock skew; this update and next update enclose the local time
/// within the skew (else code 7). Failures throw with the codes of Exception.h.
Response request(const X509Cert &cert, const X509Cert &issuer, const std::string &userAgent, Response::Answer &answer);

} // namespace ocsp
} // namespace scrivo
