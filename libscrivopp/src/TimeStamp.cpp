/*
 * Reads time-stamp tokens, checks them against the data they cover, and obtains new ones from a
 * time-stamping service. A Token decodes its DER bytes once for time, imprint, digest and
 * certificates, and check later parses them again to verify the signature. request sends a digest,
 * tests the reply's status, nonce, imprint and clock, and finally runs Token::check, so it returns
 * only tokens that pass the check a verifier would make under POLv1. Times are in UTC, with 0
 * standing for an unreadable one.
 */
#include "TimeStamp.h"

#include "Causes.h"
#include "Crypto.h"
#include "Http.h"
#include "Log.h"
#include "TrustStore.h"

#include <scrivo/Conf.h>
#include <scrivo/Signature.h>

#include <openssl/err.h>
#include <openssl/pkcs7.h>
#include <openssl/rand.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <memory>

namespace scrivo {
namespace ts {

namespace {

using Pkcs7Ptr = crypto::Owned<PKCS7, PKCS7_free>;
using TstInfoPtr = crypto::Owned<TS_TST_INFO, TS_TST_INFO_free>;
using TsReqPtr = crypto::Owned<TS_REQ, TS_REQ_free>;
using TsRespPtr = crypto::Owned<TS_RESP, TS_RESP_free>;
using TsVerifyPtr = crypto::Owned<TS_VERIFY_CTX, TS_VERIFY_CTX_free>;
using StorePtr = crypto::Owned<X509_STORE, X509_STORE_free>;
using StoreCtxPtr = crypto::Owned<X509_STORE_CTX, X509_STORE_CTX_free>;

// Null for empty, oversized, undecodable or overlong input: p ends where decoding stopped, so
// bytes after the structure make the token fail.
Pkcs7Ptr parse(const Bytes &der)
{
    const unsigned char *p = der.data();
    PKCS7 *p7 = der.empty() || der.size() > 0x7FFFFFFF ? nullptr : d2i_PKCS7(nullptr, &p, long(der.size()));
    if(p7 && p != der.data() + der.size())
    {
        PKCS7_free(p7);
        p7 = nullptr;
    }
    return Pkcs7Ptr(p7);
}

// Returns the oldest queued error, usually nearest to the cause, and drops the rest. The text is
// empty when nothing is queued, so call it before anything else clears the queue.
std::string openSslError()
{
    unsigned long e = ERR_get_error();
    ERR_clear_error();
    char buf[256] = {};
    if(e)
        ERR_error_string_n(e, buf, sizeof(buf));
    return buf;
}

std::time_t generalizedTime(const ASN1_GENERALIZEDTIME *t)
{
    struct tm tm {};
    return t && ASN1_TIME_to_tm(t, &tm) == 1 ? timegm(&tm) : 0;
}

/// Whether cert chains, at the time, to one of the pinned certificates.
bool chainsToPin(const X509Cert &cert, const std::vector<X509Cert> &untrusted, const std::vector<X509Cert> &pins, std::time_t at)
{
    // With no pins the answer is no, and check goes on to its ordinary trust check.
    if(pins.empty())
        return false;
    StorePtr store(X509_STORE_new());
    for(const X509Cert &p: pins)
        X509_STORE_add_cert(store.get(), p.handle());
    STACK_OF(X509) *chain = sk_X509_new_null();
    // The stack borrows these certificates, so sk_X509_free below releases the stack alone, and
    // only after verification has used it.
    for(const X509Cert &c: untrusted)
        sk_X509_push(chain, c.handle());
    StoreCtxPtr ctx(X509_STORE_CTX_new());
    bool ok = ctx && X509_STORE_CTX_init(ctx.get(), store.get(), cert.handle(), chain) == 1;
    if(ok)
    {
        X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx.get());
        // Lets the chain end at a pinned certificate that is not self-signed, such as an
        // intermediate CA or the time-stamping certificate itself.
        X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
        // Judged as of the given time, so a certificate that has expired since then still chains.
        X509_VERIFY_PARAM_set_time(param, at);
        ok = X509_verify_cert(ctx.get()) == 1;
    }
    sk_X509_free(chain);
    return ok;
}

} // namespace

// Throws when the token, its time or its imprint cannot be read. An unknown digest or a missing
// signer does not throw here; check reports those as causes.
Token::Token(Bytes der) : m_der(std::move(der))
{
    Pkcs7Ptr p7 = parse(m_der);
    TstInfoPtr info(p7 && PKCS7_type_is_signed(p7.get()) ? PKCS7_to_TS_TST_INFO(p7.get()) : nullptr);
    if(!info)
        THROW_SCRIVO(Exception::SignatureFormatError, "The time-stamp token cannot be read");
    m_time = generalizedTime(TS_TST_INFO_get_time(info.get()));
    TS_MSG_IMPRINT *imprint = TS_TST_INFO_get_msg_imprint(info.get());
    const ASN1_OCTET_STRING *msg = imprint ? TS_MSG_IMPRINT_get_msg(imprint) : nullptr;
    if(!m_time || !msg)
        THROW_SCRIVO(Exception::SignatureFormatError, "The time-stamp token has no time or no imprint");
    // Copied because msg points into info, which is freed when the constructor ends.
    m_imprint.assign(ASN1_STRING_get0_data(msg), ASN1_STRING_get0_data(msg) + ASN1_STRING_length(msg));
    const ASN1_OBJECT *obj = nullptr;
    X509_ALGOR_get0(&obj, nullptr, nullptr, TS_MSG_IMPRINT_get_algo(imprint));
    const EVP_MD *md = obj ? EVP_get_digestbyobj(obj) : nullptr;
    // Only digests this library names by URI count.
    const EVP_MD *known = md ? crypto::digestByUri(crypto::digestUriFor(md)) : nullptr;
    // The digest goes to its URI and back, and m_md is set only if the same type returns.
    if(known && EVP_MD_get_type(known) == EVP_MD_get_type(md))
        m_md = known;
    // Searches the token's own certificates. The signer is kept only when there is exactly one,
    // since time-stamp tokens have a single signer.
    STACK_OF(X509) *signers = PKCS7_get0_signers(p7.get(), nullptr, 0);
    if(signers && sk_X509_num(signers) == 1)
        m_signer = X509Cert(sk_X509_value(signers, 0));
    sk_X509_free(signers);
    ERR_clear_error();
    // Reaching into d.sign is valid only for signed data, which the type test at the top has
    // ensured.
    STACK_OF(X509) *certs = p7->d.sign->cert;
    for(int i = 0; certs && i < sk_X509_num(certs); ++i)
        m_certs.emplace_back(sk_X509_value(certs, i));
}

std::string Token::timeText() const
{
    return tsl::formatTime(m_time);
}

// dataDigest must have been computed with the token's own digest. A weak digest or a mismatch is
// noted and checking goes on, so several causes can be reported; the other failures end it, as
// later steps depend on them.
void Token::check(const Bytes &dataDigest, const std::string &policy, Exception &result) const
{
    if(!m_md)
        return result.addCause(SCRIVO_CAUSE(Exception::SignatureFormatError, "The time-stamp uses an unsupported digest"));
    if(crypto::isWeakDigest(crypto::digestUriFor(m_md)))
        result.addCause(SCRIVO_CAUSE(Exception::ReferenceDigestWeak, "The time-stamp uses the weak SHA-1 digest"));
    if(dataDigest != m_imprint)
        result.addCause(SCRIVO_CAUSE(Exception::DigestMismatch, "The time-stamped data has been changed after time-stamping"));
    if(!m_signer)
        return result.addCause(SCRIVO_CAUSE(Exception::SignatureFormatError, "The time-stamp token does not carry its signer's certificate"));

    // A time-stamping unit's certificate is reserved for that purpose (RFC 3161).
    std::vector<std::string> eku = m_signer.extendedKeyUsage();
    // Time-stamping must be the only extended key usage. A certificate that lists it beside a
    // second usage is refused.
    if(eku.size() != 1 || eku.front() != "1.3.6.1.5.5.7.3.8")
        return result.addCause(SCRIVO_CAUSE(Exception::CertificateInvalid, "Certificate " + m_signer.subjectName("CN") +
            " may not be used for time-stamping"));
    // The signature with its signing-certificate attribute: OpenSSL's check with the signer as
    // its own anchor (trust comes below).
    Pkcs7Ptr p7 = parse(m_der);
    TsVerifyPtr ctx(TS_VERIFY_CTX_new());
    StorePtr store(X509_STORE_new());
    bool ok = p7 && ctx && store && X509_STORE_add_cert(store.get(), m_signer.handle()) == 1;
    if(ok)
    {
        X509_VERIFY_PARAM *param = X509_VERIFY_PARAM_new();
        // Allows the signer's certificate to be the end of the chain although it is usually not
        // self-signed.
        X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
        X509_VERIFY_PARAM_set_time(param, m_time);
        // The store copies the parameters, so they are freed right after.
        X509_STORE_set1_param(store.get(), param);
        X509_VERIFY_PARAM_free(param);
        // Only signature and version are checked here. The imprint was compared above, and the
        // nonce is known only to request.
        TS_VERIFY_CTX_set_flags(ctx.get(), TS_VFY_SIGNATURE | TS_VFY_VERSION);
        // The context takes over the store, hence the release. It has to follow the last use of
        // store.get(), which gives null afterwards.
        TS_VERIFY_CTX_set_store(ctx.get(), store.release());
        ok = TS_RESP_verify_token(ctx.get(), p7.get()) == 1;
    }
    if(!ok)
        return result.addCause(SCRIVO_CAUSE(Exception::SignatureValueInvalid,
            "The time-stamp token's signature does not verify: " + openSslError()));

    // A signer that chains to a configured certificate is accepted without checkCertificate;
    // causes already noted remain in result.
    if(const ConfV5 *conf = ConfV5::instance())
        if(chainsToPin(m_signer, m_certs, http::pinned(conf->timeStampCerts()), m_time))
            return;
    result.addCauses(checkCertificate(m_signer, m_certs, m_time, policy, CertPurpose::TimeStamping));
}

// digest must be the output of md over the data. Returns the DER of the token alone, without the
// reply around it, and throws on any failure.
Bytes request(const std::string &url, const EVP_MD *md, const Bytes &digest, const std::string &userAgent)
{
    if(url.empty())
        THROW_SCRIVO(Exception::ServiceUrlInvalid, "No time-stamping service is configured");
    TsReqPtr req(TS_REQ_new());
    TS_MSG_IMPRINT *imprint = TS_MSG_IMPRINT_new();
    X509_ALGOR *algorithm = X509_ALGOR_new();
    ASN1_INTEGER *nonce = nullptr;
    unsigned char nonceBytes[8];
    bool ok = req && imprint && algorithm && RAND_bytes(nonceBytes, sizeof(nonceBytes)) == 1;
    if(ok)
    {
        // Turns a first byte of 0xF3 into 0x73, so the DER integer needs no extra leading zero
        // byte.
        nonceBytes[0] &= 0x7F; // positive
        BIGNUM *bn = BN_bin2bn(nonceBytes, sizeof(nonceBytes), nullptr);
        nonce = bn ? BN_to_ASN1_INTEGER(bn, nullptr) : nullptr;
        BN_free(bn);
        X509_ALGOR_set_md(algorithm, md);
        // The setters copy what they are given, so algorithm and imprint are freed below in either
        // case. The certificate request at the end matters because Token::check fails without the
        // signer's certificate.
        ok = nonce && TS_MSG_IMPRINT_set_algo(imprint, algorithm) == 1 &&
             TS_MSG_IMPRINT_set_msg(imprint, const_cast<unsigned char *>(digest.data()), int(digest.size())) == 1 &&
             TS_REQ_set_version(req.get(), 1) == 1 && TS_REQ_set_msg_imprint(req.get(), imprint) == 1 &&
             TS_REQ_set_nonce(req.get(), nonce) == 1 && TS_REQ_set_cert_req(req.get(), 1) == 1;
    }
    X509_ALGOR_free(algorithm);
    TS_MSG_IMPRINT_free(imprint);
    // A failure in any step above becomes -1 and shares one exit, where the nonce still has to be
    // freed by hand.
    int len = ok ? i2d_TS_REQ(req.get(), nullptr) : -1;
    if(len <= 0)
    {
        ASN1_INTEGER_free(nonce);
        THROW_SCRIVO(Exception::General, "Failed to make a time-stamp request: " + openSslError());
    }
    http::Request http;
    http.service = http::Service::TimeStamp;
    http.method = "POST";
    http.url = url;
    http.contentType = "application/timestamp-query";
    http.accept = {"application/timestamp-reply"};
    http.body.resize(size_t(len));
    unsigned char *p = http.body.data();
    i2d_TS_REQ(req.get(), &p);
    http.userAgent = userAgent;
    if(const ConfV5 *conf = ConfV5::instance())
        http.pins = conf->timeStampCerts();
    // From here on the nonce is freed automatically, whichever of the exceptions below is thrown.
    crypto::Owned<ASN1_INTEGER, ASN1_INTEGER_free> sentNonce(nonce);

    http::Response reply = http::send(http);
    const unsigned char *r = reply.body.data();
    TsRespPtr resp(reply.body.empty() ? nullptr : d2i_TS_RESP(nullptr, &r, long(reply.body.size())));
    if(!resp)
        THROW_SCRIVO(Exception::ServiceUrlInvalid, "The time-stamping service at " + url + " sent no time-stamp reply");
    TS_STATUS_INFO *status = TS_RESP_get_status_info(resp.get());
    long code = ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(status));
    if(code != TS_STATUS_GRANTED && code != TS_STATUS_GRANTED_WITH_MODS)
        THROW_SCRIVO(Exception::General, "The time-stamping service at " + url + " refused the request (status " + std::to_string(code) + ")");
    TS_TST_INFO *info = TS_RESP_get_tst_info(resp.get());
    PKCS7 *token = TS_RESP_get_token(resp.get());
    if(!info || !token)
        THROW_SCRIVO(Exception::ServiceUrlInvalid, "The time-stamping service at " + url + " sent no token");
    const ASN1_INTEGER *gotNonce = TS_TST_INFO_get_nonce(info);
    // A nonce is demanded in the token, because a missing one would let an earlier reply pass for
    // this one.
    if(!gotNonce || ASN1_INTEGER_cmp(gotNonce, sentNonce.get()) != 0)
        THROW_SCRIVO(Exception::General, "The time-stamp from " + url + " does not answer this request (nonce)");
    int tokenLen = i2d_PKCS7(token, nullptr);
    Bytes der(size_t(tokenLen > 0 ? tokenLen : 0), 0);
    unsigned char *t = der.data();
    if(tokenLen <= 0 || i2d_PKCS7(token, &t) != tokenLen)
        THROW_SCRIVO(Exception::General, "Failed to read the time-stamp token");
    Token parsed(der);
    // Digests are compared as pointers and Token takes its own from crypto::digestByUri, so md
    // should be the object that function returns.
    if(parsed.digest() != md || parsed.imprint() != digest)
        THROW_SCRIVO(Exception::General, "The time-stamp from " + url + " is not over the requested data");
    // Positive when the token is ahead of the local clock: a token from 12:00:10 read at 12:00:00
    // gives 10, the reverse -10, and the message shows 10 for both.
    long skew = long(parsed.time() - std::time(nullptr));
    if(skew > CLOCK_SKEW || skew < -CLOCK_SKEW)
        THROW_SCRIVO(Exception::OCSPTimeSlot, "The time-stamp from " + url + " is " + std::to_string(skew < 0 ? -skew : skew) +
            " seconds off the computer's clock: check the computer's time");
    Exception problems(__FILE__, __LINE__, "The time-stamp from " + url + " cannot be used");
    // Runs the full check now, while a new time-stamp can still be requested, so that an unusable
    // token is not stored in a signature.
    parsed.check(digest, Signature::POLv1, problems);
    if(!problems.causes().empty())
        throw problems;
    return der;
}

} // namespace ts
} // namespace scrivo
