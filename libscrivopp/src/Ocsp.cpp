/*
 * Reads OCSP responses, decides whether one answers for a certificate and comes from a signer
 * entitled to do so, and fetches fresh ones over HTTP. A Response keeps the DER bytes as its
 * source: the constructor decodes them for the production time, signer and certificates, while
 * covers and check decode them again on each call. request builds a query, sends it, constructs a
 * Response from the reply, then tests nonce, authority and dates in that order. check reports
 * failures as causes in the caller's Exception, and request throws them.
 */
#include "Ocsp.h"

#include "Causes.h"
#include "Crypto.h"
#include "Http.h"
#include "Log.h"
#include "TimeStamp.h"
#include "TrustStore.h"

#include <scrivo/Conf.h>
#include <scrivo/Signature.h>

#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <memory>

namespace scrivo {
namespace ocsp {

namespace {

using ResponsePtr = crypto::Owned<OCSP_RESPONSE, OCSP_RESPONSE_free>;
using BasicPtr = crypto::Owned<OCSP_BASICRESP, OCSP_BASICRESP_free>;
using RequestPtr = crypto::Owned<OCSP_REQUEST, OCSP_REQUEST_free>;
using CertIdPtr = crypto::Owned<OCSP_CERTID, OCSP_CERTID_free>;
using StorePtr = crypto::Owned<X509_STORE, X509_STORE_free>;

// The extended key usage id-kp-OCSPSigning in dotted form, the form in which hasOcspSigning
// compares it.
const char OCSP_SIGNING[] = "1.3.6.1.5.5.7.3.9";

// Gives null for empty, oversized or undecodable input. The size limit keeps the cast to long from
// overflowing where long has 32 bits.
ResponsePtr parse(const Bytes &der)
{
    const unsigned char *p = der.data();
    OCSP_RESPONSE *r = der.empty() || der.size() > 0x7FFFFFFF ? nullptr : d2i_OCSP_RESPONSE(nullptr, &p, long(der.size()));
    // d2i moves p past what it decoded, so p must end exactly at the end of the buffer: a
    // structure of 500 bytes in a buffer of 503 is refused.
    if(r && p != der.data() + der.size())
    {
        OCSP_RESPONSE_free(r);
        r = nullptr;
    }
    // A failed decode leaves entries in the thread's error queue; they are dropped here so that a
    // later reader of the queue does not report them.
    ERR_clear_error();
    return ResponsePtr(r);
}

// Null when the bytes do not parse or hold no basic response. The result has its own reference and
// stays valid after r is freed.
BasicPtr basic(const Bytes &der)
{
    ResponsePtr r = parse(der);
    BasicPtr b(r ? OCSP_response_get1_basic(r.get()) : nullptr);
    ERR_clear_error();
    return b;
}

// Reads the time as UTC. 0 stands for an absent or unreadable time, and callers test for it.
std::time_t asTime(const ASN1_GENERALIZEDTIME *t)
{
    struct tm tm {};
    return t && ASN1_TIME_to_tm(t, &tm) == 1 ? timegm(&tm) : 0;
}

/// The certificate id of cert (SHA-1, as responders expect).
CertIdPtr certId(const X509Cert &cert, const X509Cert &issuer)
{
    return CertIdPtr(cert && issuer ? OCSP_cert_to_id(EVP_sha1(), cert.handle(), issuer.handle()) : nullptr);
}

bool hasOcspSigning(const X509Cert &cert)
{
    std::vector<std::string> eku = cert.extendedKeyUsage();
    return std::find(eku.begin(), eku.end(), OCSP_SIGNING) != eku.end();
}

} // namespace

Response::Response(Bytes der) : m_der(std::move(der))
{
    ResponsePtr r = parse(m_der);
    if(!r)
        THROW_SCRIVO(Exception::SignatureFormatError, "The OCSP response cannot be read");
    // The status comes before the body, because a response with an error status carries no basic
    // response to read.
    switch(OCSP_response_status(r.get()))
    {
    case OCSP_RESPONSE_STATUS_SUCCESSFUL:
        break;
    case OCSP_RESPONSE_STATUS_UNAUTHORIZED:
    case OCSP_RESPONSE_STATUS_SIGREQUIRED:
        THROW_SCRIVO(Exception::ServiceAccessDenied, "The OCSP responder refused access (unauthorized)");
    // Both states can pass, so they are reported like a failed connection and not like a refusal.
    case OCSP_RESPONSE_STATUS_TRYLATER:
    case OCSP_RESPONSE_STATUS_INTERNALERROR:
        THROW_SCRIVO(Exception::ConnectionFailed, "The OCSP responder failed (" +
            std::string(OCSP_response_status_str(OCSP_response_status(r.get()))) + ")");
    default:
        THROW_SCRIVO(Exception::General, "The OCSP responder did not accept the request (" +
            std::string(OCSP_response_status_str(OCSP_response_status(r.get()))) + ")");
    }
    BasicPtr b(OCSP_response_get1_basic(r.get()));
    if(!b)
        THROW_SCRIVO(Exception::SignatureFormatError, "The OCSP response is not a basic response");
    m_producedAt = asTime(OCSP_resp_get0_produced_at(b.get()));
    const STACK_OF(X509) *certs = OCSP_resp_get0_certs(b.get());
    for(int i = 0; certs && i < sk_X509_num(certs); ++i)
        m_certs.emplace_back(sk_X509_value(certs, i));
    // Only certificates inside the response are searched here. If none matches, m_signer stays
    // null and check tries the issuer as well.
    X509 *signer = nullptr;
    if(OCSP_resp_get0_signer(b.get(), &signer, nullptr) == 1)
        m_signer = X509Cert(signer);
    ERR_clear_error();
    // The time is required because check judges the responder's certificate as of it; 0 would mean
    // 1970.
    if(!m_producedAt)
        THROW_SCRIVO(Exception::SignatureFormatError, "The OCSP response has no production time");
}

// Looks up the certificate id only. It says nothing about the signature or the signer's authority,
// which check establishes.
bool Response::covers(const X509Cert &cert, const X509Cert &issuer) const
{
    BasicPtr b = basic(m_der);
    CertIdPtr id = certId(cert, issuer);
    return b && id && OCSP_resp_find(b.get(), id.get(), -1) >= 0;
}

// Each early return adds at least one cause and leaves the answer at Unknown with zero times. A
// revoked or unknown status adds no cause, so callers must read answer.status too.
Response::Answer Response::check(const X509Cert &cert, const X509Cert &issuer, Exception &result) const
{
    Answer answer;
    BasicPtr b = basic(m_der);
    CertIdPtr id = certId(cert, issuer);
    int status = V_OCSP_CERTSTATUS_UNKNOWN, reason = 0;
    ASN1_GENERALIZEDTIME *revoked = nullptr, *thisUpdate = nullptr, *nextUpdate = nullptr;
    if(!b || !id || OCSP_resp_find_status(b.get(), id.get(), &status, &reason, &revoked, &thisUpdate, &nextUpdate) != 1)
    {
        result.addCause(SCRIVO_CAUSE(Exception::CertificateUnknown, "The OCSP response does not answer for " + cert.subjectName("CN")));
        return answer;
    }

    // Who signed it, and may they answer for this issuer?
    X509Cert signer = m_signer;
    // A response signed by the issuer itself may leave out the certificate, so the search is
    // repeated with the issuer added.
    if(!signer)
    {
        STACK_OF(X509) *extra = sk_X509_new_null();
        sk_X509_push(extra, issuer.handle());
        X509 *found = nullptr;
        if(OCSP_resp_get0_signer(b.get(), &found, extra) == 1)
            signer = X509Cert(found);
        // This frees the stack alone; the certificates pushed on it are borrowed.
        sk_X509_free(extra);
        ERR_clear_error();
    }
    if(!signer)
    {
        result.addCause(SCRIVO_CAUSE(Exception::CertificateUnknown, "The OCSP response names no known responder"));
        return answer;
    }
    STACK_OF(X509) *extra = sk_X509_new_null();
    sk_X509_push(extra, signer.handle());
    StorePtr store(X509_STORE_new());
    // The store is empty and the flags skip chain building, so 1 means only that the signature
    // matches the signer's key. Whether that signer may answer is decided below.
    int verified = OCSP_basic_verify(b.get(), extra, store.get(), OCSP_NOVERIFY | OCSP_NOCHECKS | OCSP_NOEXPLICIT);
    sk_X509_free(extra);
    ERR_clear_error();
    if(verified != 1)
    {
        result.addCause(SCRIVO_CAUSE(Exception::SignatureValueInvalid, "The OCSP response's signature does not verify"));
        return answer;
    }
    bool authorized = signer == issuer;
    bool delegatedBadly = false;
    // X509_check_issued compares names and key identifiers, which anyone can copy into a
    // certificate; X509_verify proves that the issuer's key signed it.
    if(!authorized && X509_check_issued(issuer.handle(), signer.handle()) == X509_V_OK &&
       X509_verify(signer.handle(), X509_get0_pubkey(issuer.handle())) == 1)
    {
        // A responder the issuing CA delegated, at the time it answered.
        std::time_t at = m_producedAt;
        authorized = hasOcspSigning(signer) && signer.isValid(&at);
        // A certificate from the issuer that lacks the usage or was not valid then is final:
        // delegatedBadly keeps it from being tried against the trusted lists.
        delegatedBadly = !authorized;
        if(delegatedBadly)
            result.addCause(SCRIVO_CAUSE(Exception::CertificateInvalid, "The OCSP responder " + signer.subjectName("CN") +
                " was not delegated for OCSP signing at " + tsl::formatTime(m_producedAt)));
    }
    ERR_clear_error();
    if(!authorized && !delegatedBadly)
    {
        // The last way to authority: the signer must pass checkCertificate for the OCSP purpose at
        // the production time, with the response's certificates to help build the chain.
        Exception::Causes trust = checkCertificate(signer, m_certs, m_producedAt, Signature::POLv1, CertPurpose::Ocsp);
        authorized = trust.empty();
        if(!authorized)
        {
            result.addCause(SCRIVO_CAUSE(Exception::CertificateIssuerMissing, "The OCSP responder " + signer.subjectName("CN") +
                " may not answer for " + issuer.subjectName("CN")));
            result.addCauses(trust);
        }
    }
    if(!authorized)
        return answer;
    // These pointers point into b, which is still alive here. An absent next update or revocation
    // time becomes 0.
    answer.thisUpdate = asTime(thisUpdate);
    answer.nextUpdate = asTime(nextUpdate);
    answer.revocationTime = asTime(revoked);
    answer.status = status == V_OCSP_CERTSTATUS_GOOD ? CertStatus::Good :
                    status == V_OCSP_CERTSTATUS_REVOKED ? CertStatus::Revoked : CertStatus::Unknown;
    return answer;
}

// A configured address wins over the certificate's own, and of several addresses in the
// certificate the first is taken.
std::string responderUrl(const X509Cert &cert, const X509Cert &issuer)
{
    if(const Conf *conf = Conf::instance())
    {
        std::string configured = conf->ocsp(issuer.subjectName("CN"));
        if(!configured.empty())
            return configured;
    }
    std::string url;
    STACK_OF(OPENSSL_STRING) *urls = cert ? X509_get1_ocsp(cert.handle()) : nullptr;
    if(urls && sk_OPENSSL_STRING_num(urls) > 0)
        url = sk_OPENSSL_STRING_value(urls, 0);
    // Frees the strings along with the stack, which is why url holds a copy by now.
    X509_email_free(urls);
    return url;
}

Response request(const X509Cert &cert, const X509Cert &issuer, const std::string &userAgent, Response::Answer &answer)
{
    std::string url = responderUrl(cert, issuer);
    if(url.empty())
        THROW_SCRIVO(Exception::CertificateUnknown, "No OCSP responder is known for " + cert.subjectName("CN"));
    RequestPtr req(OCSP_REQUEST_new());
    CertIdPtr id = certId(cert, issuer);
    if(!req || !id || !OCSP_request_add0_id(req.get(), id.get()))
        THROW_SCRIVO(Exception::General, "Failed to make an OCSP request");
    // Only a successful add0 takes ownership. Without the release the id would be freed twice;
    // after a failed add, id still frees it.
    id.release(); // the request owns it
    // With a null value OpenSSL fills in 32 random bytes itself.
    if(OCSP_request_add1_nonce(req.get(), nullptr, 32) != 1)
        THROW_SCRIVO(Exception::General, "Failed to make an OCSP request");
    http::Request http;
    http.service = http::Service::Ocsp;
    http.method = "POST";
    http.url = url;
    http.contentType = "application/ocsp-request";
    http.accept = {"application/ocsp-response"};
    http.userAgent = userAgent;
    // The first call only measures. The second writes and advances its pointer, so it gets the
    // copy p.
    int len = i2d_OCSP_REQUEST(req.get(), nullptr);
    http.body.resize(size_t(len > 0 ? len : 0));
    unsigned char *p = http.body.data();
    if(len <= 0 || i2d_OCSP_REQUEST(req.get(), &p) != len)
        THROW_SCRIVO(Exception::General, "Failed to make an OCSP request");

    http::Response reply = http::send(http);
    Response response(reply.body);
    BasicPtr b = basic(response.der());
    // The request always has a nonce here, so 1 means equal, 0 different and negative that the
    // response has none. An unreadable basic response counts as 0.
    int nonce = b ? OCSP_check_nonce(req.get(), b.get()) : 0;
    ERR_clear_error();
    const std::time_t now = std::time(nullptr);
    if(nonce == 0)
        THROW_SCRIVO(Exception::General, "The OCSP response from " + url + " does not answer this request (nonce)");
    // Without a nonce an old response could be replayed, so the production time has to lie within
    // CLOCK_SKEW of now on either side.
    if(nonce < 0 && (response.producedAt() > now + ts::CLOCK_SKEW || response.producedAt() < now - ts::CLOCK_SKEW))
        THROW_SCRIVO(Exception::OCSPTimeSlot, "The OCSP response from " + url + " has no nonce and was not produced now "
            "(produced " + tsl::formatTime(response.producedAt()) + "): check the computer's time");
    Exception problems(__FILE__, __LINE__, "The OCSP response from " + url + " cannot be used");
    // answer is assigned before the remaining tests, so it may have changed even when this
    // function throws.
    answer = response.check(cert, issuer, problems);
    if(!problems.causes().empty())
        throw problems;
    // A nextUpdate of 0 means the responder set no end, and only thisUpdate is tested then.
    if(answer.thisUpdate > now + ts::CLOCK_SKEW || (answer.nextUpdate && answer.nextUpdate < now - ts::CLOCK_SKEW))
        THROW_SCRIVO(Exception::OCSPTimeSlot, "The OCSP response from " + url + " is valid from " + tsl::formatTime(answer.thisUpdate) +
            (answer.nextUpdate ? " to " + tsl::formatTime(answer.nextUpdate) : std::string()) +
            ", not now: check the computer's time");
    return response;
}

} // namespace ocsp
} // namespace scrivo
