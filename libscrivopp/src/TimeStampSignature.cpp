#include "Asic.h"

#include "Causes.h"
#include "Crypto.h"
#include "TrustStore.h"

#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

namespace scrivo {

namespace {
using Pkcs7Ptr = std::unique_ptr<PKCS7, void (*)(PKCS7 *)>;

Pkcs7Ptr parseToken(const std::vector<unsigned char> &token)
{
    const unsigned char *p = token.data();
    PKCS7 *p7 = token.empty() ? nullptr : d2i_PKCS7(nullptr, &p, long(token.size()));
    return Pkcs7Ptr(p7, PKCS7_free);
}
} // namespace

TimeStampSignature::TimeStampSignature(std::vector<unsigned char> token, const SignatureContext *context)
    : m_token(std::move(token)), m_context(context)
{
    Pkcs7Ptr p7 = parseToken(m_token);
    TS_TST_INFO *info = p7 ? PKCS7_to_TS_TST_INFO(p7.get()) : nullptr;
    if(!info)
    {
        m_error = "The time-stamp token cannot be read";
        return;
    }
    const ASN1_GENERALIZEDTIME *t = TS_TST_INFO_get_time(info);
    struct tm tm {};
    if(t && ASN1_TIME_to_tm(t, &tm) == 1)
        m_time = tsl::formatTime(timegm(&tm));
    TS_MSG_IMPRINT *imprint = TS_TST_INFO_get_msg_imprint(info);
    ASN1_OCTET_STRING *msg = TS_MSG_IMPRINT_get_msg(imprint);
    m_imprint.assign(ASN1_STRING_get0_data(msg), ASN1_STRING_get0_data(msg) + ASN1_STRING_length(msg));
    const X509_ALGOR *alg = TS_MSG_IMPRINT_get_algo(imprint);
    const ASN1_OBJECT *obj = nullptr;
    X509_ALGOR_get0(&obj, nullptr, nullptr, alg);
    if(const EVP_MD *md = obj ? EVP_get_digestbyobj(obj) : nullptr)
        m_imprintAlgorithm = crypto::digestUriFor(md);
    STACK_OF(X509) *signers = PKCS7_get0_signers(p7.get(), nullptr, 0);
    if(signers && sk_X509_num(signers) == 1)
        m_cert = X509Cert(sk_X509_value(signers, 0));
    sk_X509_free(signers);
    TS_TST_INFO_free(info);
}

void TimeStampSignature::validate(const std::string &policy) const
{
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
        result.addCause(SCRIVO_CAUSE(Exception::ReferenceMismatch, "A time-stamped ASiC-S container must hold exactly one data file"));
    else if(m_imprintAlgorithm.empty())
        result.addCause(SCRIVO_CAUSE(Exception::SignatureFormatError, "The time-stamp uses an unsupported digest"));
    else
    {
        if(crypto::isWeakDigest(m_imprintAlgorithm))
            result.addCause(SCRIVO_CAUSE(Exception::ReferenceDigestWeak, "The time-stamp uses the weak SHA-1 digest"));
        if(files.front()->digest(crypto::digestByUri(m_imprintAlgorithm)) != m_imprint)
            result.addCause(SCRIVO_CAUSE(Exception::DigestMismatch, "Data file " + files.front()->fileName() + " has been changed after time-stamping"));
    }
    Pkcs7Ptr p7 = parseToken(m_token);
    std::vector<X509Cert> untrusted;
    if(p7 && PKCS7_type_is_signed(p7.get()))
    {
        STACK_OF(X509) *certs = p7->d.sign->cert;
        for(int i = 0; certs && i < sk_X509_num(certs); ++i)
            untrusted.emplace_back(sk_X509_value(certs, i));
    }
    BIO *out = BIO_new(BIO_s_null());
    bool signatureOk = p7 && m_cert && PKCS7_verify(p7.get(), nullptr, nullptr, nullptr, out, PKCS7_NOVERIFY) == 1;
    BIO_free(out);
    if(!signatureOk)
        result.addCause(SCRIVO_CAUSE(Exception::SignatureValueInvalid, "The time-stamp token's signature does not verify"));
    else
        result.addCauses(checkCertificate(m_cert, untrusted, tsl::parseTime(m_time), policy, CertPurpose::TimeStamping));
}

CAdESSignature::CAdESSignature(std::string entryName, const std::vector<unsigned char> &data)
    : m_entry(std::move(entryName))
{
    Pkcs7Ptr p7 = parseToken(data);
    if(!p7 || !PKCS7_type_is_signed(p7.get()))
        return;
    STACK_OF(X509) *signers = PKCS7_get0_signers(p7.get(), nullptr, 0);
    if(signers && sk_X509_num(signers) > 0)
        m_cert = X509Cert(sk_X509_value(signers, 0));
    sk_X509_free(signers);
}

void CAdESSignature::validate(const std::string &) const
{
    Exception result(__FILE__, __LINE__, "Signature " + m_entry + " cannot be validated here");
    result.addCause(SCRIVO_CAUSE(Exception::ValidationDataMissing,
        "CAdES signatures are validated by the online validation service, which this version of the library does not support yet"));
    throw result;
}

} // namespace scrivo
