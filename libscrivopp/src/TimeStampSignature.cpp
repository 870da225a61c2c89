/*
 * Wraps two kinds of container signature behind common accessors: a bare RFC 3161 token over a
 * single data file, and a CAdES signature whose verdict comes from an online service. The token
 * kind is parsed once on construction for its time, imprint and signer, and again during
 * validation, when it is checked against the digest of the data file. The CAdES kind reads just
 * the signer's certificate itself. Its other details stay empty, and its validation fails, until
 * setOnlineResult has supplied a result to delegate to.
 */
#include "Asic.h"

#include "Causes.h"
#include "Crypto.h"
#include "Online.h"
#include "TimeStamp.h"
#include "TrustStore.h"

#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

namespace scrivo {

namespace {
using Pkcs7Ptr = std::unique_ptr<PKCS7, void (*)(PKCS7 *)>;

// Returns a null pointer for empty or undecodable input, so callers test the result before use.
// d2i_PKCS7 advances the pointer it is given, hence the separate p.
Pkcs7Ptr parseToken(const std::vector<unsigned char> &token)
{
    const unsigned char *p = token.data();
    PKCS7 *p7 = token.empty() ? nullptr : d2i_PKCS7(nullptr, &p, long(token.size()));
    return Pkcs7Ptr(p7, PKCS7_free);
}
} // namespace

// A token that cannot be parsed does not make construction fail: the message is kept in m_error
// and reported by check, so the container can still list the signature.
TimeStampSignature::TimeStampSignature(std::vector<unsigned char> token, const SignatureContext *context)
    : m_token(std::move(token)), m_context(context)
{
    try {
        ts::Token parsed(m_token);
        m_time = parsed.timeText();
        m_imprint = parsed.imprint();
        m_cert = parsed.signer();
    } catch(const Exception &e) {
        m_error = e.msg();
    }
}

void TimeStampSignature::validate(const std::string &policy) const
{
    // Findings are gathered as causes of one exception, which is thrown only if there is at least
    // one. An exception that escapes check becomes a further cause, so findings made before it are
    // kept.
    Exception result(__FILE__, __LINE__, "Time-stamp token is not valid");
    try {
        check(policy, result);
    } catch(const Exception &e) {
        result.addCause(e);
    } catch(const std::exception &e) {
        result.addCause(SCRIVO_CAUSE(Exception::General, std::string("Validation failed: ") + e.what()));
    }
    if(!result.causes().empty())
        throw result;
}

void TimeStampSignature::check(const std::string &policy, Exception &result) const
{
    if(!m_error.empty())
        return result.addCause(SCRIVO_CAUSE(Exception::SignatureFormatError, m_error));
    std::vector<const DataFileImpl *> files = m_context->files();
    if(files.size() != 1)
        return result.addCause(SCRIVO_CAUSE(Exception::ReferenceMismatch, "A time-stamped ASiC-S container must hold exactly one data file"));
    ts::Token token(m_token);
    // The file is hashed with the token's own imprint algorithm. If that is unknown there is
    // nothing to hash with, and an empty digest is passed on.
    token.check(token.digest() ? files.front()->digest(token.digest()) : std::vector<unsigned char>{}, policy, result);
}

CAdESSignature::CAdESSignature(std::string entryName, const std::vector<unsigned char> &data)
    : m_entry(std::move(entryName))
{
    Pkcs7Ptr p7 = parseToken(data);
    if(!p7 || !PKCS7_type_is_signed(p7.get()))
        return;
    // The returned stack is the caller's to free, but the certificates in it still belong to p7.
    // That is why sk_X509_free is used below and not a call that frees the elements too.
    STACK_OF(X509) *signers = PKCS7_get0_signers(p7.get(), nullptr, 0);
    if(signers && sk_X509_num(signers) > 0)
        m_cert = X509Cert(sk_X509_value(signers, 0));
    sk_X509_free(signers);
}

CAdESSignature::~CAdESSignature() = default;

void CAdESSignature::setOnlineResult(std::unique_ptr<online::OnlineSignature> result)
{
    m_online = std::move(result);
}

std::string CAdESSignature::id() const { return m_entry; }
std::string CAdESSignature::claimedSigningTime() const { return m_online ? m_online->claimedSigningTime() : std::string(); }
std::string CAdESSignature::trustedSigningTime() const { return m_online ? m_online->trustedSigningTime() : std::string(); }
std::string CAdESSignature::OCSPProducedAt() const { return m_online ? m_online->OCSPProducedAt() : std::string(); }
std::string CAdESSignature::TimeStampTime() const { return m_online ? m_online->TimeStampTime() : std::string(); }
X509Cert CAdESSignature::signingCertificate() const
{
    // The certificate found by the online service takes precedence; the one embedded in the
    // signature serves when there is no result or the result has none.
    return m_online && m_online->signingCertificate() ? m_online->signingCertificate() : m_cert;
}
X509Cert CAdESSignature::OCSPCertificate() const { return m_online ? m_online->OCSPCertificate() : X509Cert(); }
X509Cert CAdESSignature::TimeStampCertificate() const { return m_online ? m_online->TimeStampCertificate() : X509Cert(); }
std::string CAdESSignature::signatureMethod() const { return m_online ? m_online->signatureMethod() : std::string(); }
std::string CAdESSignature::signedBy() const { return signingCertificate().subjectName("CN"); }

void CAdESSignature::validate(const std::string &policy) const
{
    // With an online result its verdict is final. Without one this method always throws, adding
    // the reason from m_onlineError when there is one.
    if(m_online)
        return m_online->validate(policy);
    Exception result(__FILE__, __LINE__, "Signature " + m_entry + " cannot be validated here");
    result.addCause(SCRIVO_CAUSE(Exception::ValidationDataMissing, "CAdES signatures are validated by the online validation service" +
        (m_onlineError.empty() ? std::string() : ", which could not be asked: " + m_onlineError)));
    throw result;
}

} // namespace scrivo
