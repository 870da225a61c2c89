/*
 * Parses a DER certificate once and answers questions about it through OpenSSL. Copies of a
 * Certificate share one X509 through the shared pointer, whose deleter frees it with the last
 * copy. A null certificate is a valid state: the getters check for it and return an empty or zero
 * value.
 */
#include "Certificate.h"

#include "Logger.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

namespace libarca {

Certificate::Certificate(const std::vector<uint8_t> &der)
{
    if (der.empty())
        return;
    const unsigned char *p = der.data();
    X509 *x = d2i_X509(nullptr, &p, long(der.size()));
    if (!x) {
        Crypto::logOpenSslErrors("d2i_X509");
        return;
    }
    cert.reset(x, Deleter());
}

std::string Certificate::subjectField(int nid) const
{
    if (!cert)
        return {};
    X509_NAME *name = X509_get_subject_name(cert.get());
    int pos = name ? X509_NAME_get_index_by_NID(name, nid, -1) : -1;
    if (pos < 0)
        return {};
    ASN1_STRING *data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, pos));
    unsigned char *utf8 = nullptr;
    // OpenSSL allocates the converted text, so it is copied and then released with OPENSSL_free.
    int len = data ? ASN1_STRING_to_UTF8(&utf8, data) : -1;
    if (len < 0)
        return {};
    std::string out(reinterpret_cast<const char *>(utf8), size_t(len));
    OPENSSL_free(utf8);
    return out;
}

PKey Certificate::getPublicKey() const
{
    if (!cert)
        return {};
    return PKey(X509_get_pubkey(cert.get()));
}

uint64_t Certificate::getNotAfter() const
{
    if (!cert)
        return 0;
    const ASN1_TIME *t = X509_get0_notAfter(cert.get());
    struct tm tm = {};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1)
        return 0;
    // The broken-down time is UTC, hence timegm; mktime would shift it by the local zone. Dates
    // before 1970 become 0.
    time_t secs = timegm(&tm);
    return secs < 0 ? 0 : uint64_t(secs);
}

std::vector<std::string> Certificate::policies() const
{
    std::vector<std::string> out;
    if (!cert)
        return out;
    auto *pols = static_cast<CERTIFICATEPOLICIES *>(X509_get_ext_d2i(cert.get(), NID_certificate_policies, nullptr, nullptr));
    if (!pols)
        return out;
    for (int i = 0; i < sk_POLICYINFO_num(pols); ++i) {
        POLICYINFO *info = sk_POLICYINFO_value(pols, i);
        char buf[128];
        // The last argument asks for digits instead of a name. The return value is the full length
        // needed, so an OID over 127 characters is skipped rather than stored truncated.
        int len = OBJ_obj2txt(buf, sizeof(buf), info->policyid, 1);
        if (len > 0 && size_t(len) < sizeof(buf))
            out.emplace_back(buf, size_t(len));
    }
    CERTIFICATEPOLICIES_free(pols);
    return out;
}

} // namespace libarca
