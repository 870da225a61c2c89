/*
 * Wraps an OpenSSL X509 in a value class that is read-only after construction. Input enters
 * through a counted X509 reference, DER or PEM bytes, or a file whose format is sniffed, and is
 * held in a shared pointer that copies share. Accessors decode from that handle on each call and
 * keep no cache. An empty object is legal and answers with empty strings, empty lists, false or 0,
 * whereas failed parsing throws. Helpers in the unnamed namespace turn ASN.1 objects, strings,
 * names, times and extensions into standard types and release what OpenSSL allocated for them.
 */
#include <scrivo/X509Cert.h>

#include <scrivo/Exception.h>

#include <openssl/asn1t.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <fstream>
#include <iterator>

using namespace scrivo;

// Dotted numeric text, the form oidText produces, so that entries of qcStatements() can be
// compared with these constants as plain strings.
const std::string X509Cert::QC_COMPLIANT = "0.4.0.1862.1.1";
const std::string X509Cert::QC_LIMITVALUE = "0.4.0.1862.1.2";
const std::string X509Cert::QC_RETENTIONPERIOD = "0.4.0.1862.1.3";
const std::string X509Cert::QC_SSCD = "0.4.0.1862.1.4";
const std::string X509Cert::QC_PDS = "0.4.0.1862.1.5";
const std::string X509Cert::QC_TYPE = "0.4.0.1862.1.6";
const std::string X509Cert::QCT_ESIGN = "0.4.0.1862.1.6.1";
const std::string X509Cert::QCT_ESEAL = "0.4.0.1862.1.6.2";
const std::string X509Cert::QCT_WEB = "0.4.0.1862.1.6.3";
const std::string X509Cert::QC_SYNTAX1 = "1.3.6.1.5.5.7.11.1";
const std::string X509Cert::QC_SYNTAX2 = "1.3.6.1.5.5.7.11.2";
const std::string X509Cert::QCS_NATURAL = "0.4.0.194121.1.1";
const std::string X509Cert::QCS_LEGAL = "0.4.0.194121.1.2";

namespace {

std::string oidText(const ASN1_OBJECT *obj)
{
    char buf[128];
    // The last argument forces dotted numbers even for OIDs OpenSSL has a name for. The return
    // value is the full length needed, so 128 or more means the text was cut off, and nothing is
    // returned rather than a truncated OID that could match something else.
    int len = OBJ_obj2txt(buf, sizeof(buf), obj, 1);
    if(len <= 0 || size_t(len) >= sizeof(buf))
        return {};
    return std::string(buf, size_t(len));
}

std::string asn1Utf8(const ASN1_STRING *value)
{
    unsigned char *out = nullptr;
    int len = ASN1_STRING_to_UTF8(&out, value);
    if(len < 0)
        return {};
    // Built with the explicit length, because the ASN.1 value may itself contain zero bytes.
    // OpenSSL allocates the buffer, hence OPENSSL_free after copying.
    std::string result(reinterpret_cast<const char *>(out), size_t(len));
    OPENSSL_free(out);
    return result;
}

// Gives the whole name when attr is empty, otherwise the values of that one attribute; a missing
// name or an unknown attribute gives an empty string.
std::string nameText(const X509_NAME *name, const std::string &attr)
{
    if(!name)
        return {};
    if(attr.empty())
    {
        BIO *bio = BIO_new(BIO_s_mem());
        if(!bio)
            return {};
        // Clearing ESC_MSB leaves non-ASCII letters as readable UTF-8 instead of backslash-escaped
        // bytes, while the other RFC 2253 escaping stays.
        X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
        char *data = nullptr;
        long len = BIO_get_mem_data(bio, &data);
        // The memory belongs to the BIO, so the text has to be copied before BIO_free.
        std::string result(data, size_t(len > 0 ? len : 0));
        BIO_free(bio);
        return result;
    }
    // The 0 lets attr be a short name such as CN, a long name or a dotted OID.
    ASN1_OBJECT *obj = OBJ_txt2obj(attr.c_str(), 0);
    if(!obj)
        return {};
    std::string result;
    // Each search resumes after the previous hit, so a repeated attribute is collected in full:
    // two OU entries "A" and "B" give "A B".
    for(int pos = X509_NAME_get_index_by_OBJ(name, obj, -1); pos >= 0;
        pos = X509_NAME_get_index_by_OBJ(name, obj, pos))
    {
        X509_NAME_ENTRY *entry = X509_NAME_get_entry(name, pos);
        if(!result.empty())
            result += ' ';
        result += asn1Utf8(X509_NAME_ENTRY_get_data(entry));
    }
    ASN1_OBJECT_free(obj);
    return result;
}

std::time_t asn1Time(const ASN1_TIME *t)
{
    struct tm tm {};
    // The null test matters because ASN1_TIME_to_tm fills in the current time for a null pointer.
    // Here 0 stands for no usable time.
    if(!t || ASN1_TIME_to_tm(t, &tm) != 1)
        return 0;
    // ASN.1 certificate times are in UTC; mktime would shift the result by the local time zone.
    return timegm(&tm);
}

/// A decoded extension of the certificate, null when absent or undecodable.
template<typename T>
std::unique_ptr<T, void (*)(T *)> extension(X509 *cert, int nid, void (*release)(T *))
{
    // OpenSSL also returns null when the extension occurs more than once, so callers see a
    // duplicated extension as if it were absent. The decoded object is a separate allocation,
    // released by the function passed in.
    void *ext = cert ? X509_get_ext_d2i(cert, nid, nullptr, nullptr) : nullptr;
    return std::unique_ptr<T, void (*)(T *)>(static_cast<T *>(ext), release);
}

using SequenceAny = std::unique_ptr<ASN1_SEQUENCE_ANY, void (*)(ASN1_SEQUENCE_ANY *)>;

SequenceAny parseSequence(const unsigned char *data, long len)
{
    // d2i moves the pointer it is given, so it works on a copy. The result is null when the bytes
    // are no SEQUENCE, and its deleter frees the elements along with the stack.
    const unsigned char *p = data;
    ASN1_SEQUENCE_ANY *seq = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, len);
    return SequenceAny(seq, [](ASN1_SEQUENCE_ANY *s) { sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free); });
}

} // namespace

X509Cert::X509Cert() = default;

X509Cert::X509Cert(X509 *cert)
{
    // Takes a reference of its own, so the caller still has to free the pointer it passed. A null
    // pointer gives an empty object.
    if(cert && X509_up_ref(cert) == 1)
        m_cert.reset(cert, X509_free);
}

X509Cert::X509Cert(const unsigned char *bytes, size_t size, Format format)
{
    // The 1 MiB ceiling also keeps the later casts of size to long and int in range.
    if(!bytes || size == 0 || size > 1024 * 1024)
        THROW_SCRIVO(Exception::General, "Failed to parse X509 certificate: no data");
    X509 *cert = nullptr;
    if(format == Der)
    {
        const unsigned char *p = bytes;
        cert = d2i_X509(nullptr, &p, long(size));
        // d2i stops at the end of the certificate, so p shows how much was consumed. Extra bytes
        // are refused, and the certificate is freed by hand because m_cert does not own it yet.
        if(cert && p != bytes + size)
        {
            X509_free(cert);
            THROW_SCRIVO(Exception::General, "Failed to parse X509 certificate: trailing data");
        }
    }
    else
    {
        BIO *bio = BIO_new_mem_buf(bytes, int(size));
        // Reads the first certificate block of the text; whatever follows it is not looked at.
        if(bio)
            cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
    }
    if(!cert)
        THROW_SCRIVO(Exception::General, "Failed to parse X509 certificate");
    m_cert.reset(cert, X509_free);
}

X509Cert::X509Cert(const std::vector<unsigned char> &bytes, Format format)
    : X509Cert(bytes.data(), bytes.size(), format)
{}

X509Cert X509Cert::fromFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if(!in)
        THROW_SCRIVO(Exception::General, "Failed to open certificate file " + path);
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static const char pem[] = "-----BEGIN";
    // sizeof(pem) is 11 with the terminating zero, so 10 characters are compared. The header has
    // to be at the very start: a file with text before it is taken as DER.
    bool isPem = data.size() > sizeof(pem) && std::memcmp(data.data(), pem, sizeof(pem) - 1) == 0;
    return X509Cert(data, isPem ? Pem : Der);
}

X509Cert::X509Cert(const X509Cert &other) = default;
X509Cert::X509Cert(X509Cert &&other) noexcept = default;
X509Cert &X509Cert::operator=(const X509Cert &other) = default;
X509Cert &X509Cert::operator=(X509Cert &&other) noexcept = default;
X509Cert::~X509Cert() = default;

std::vector<unsigned char> X509Cert::der() const
{
    if(!m_cert)
        return {};
    // First call measures, second writes. The second advances p past the output, which is why
    // result.data() is not passed directly.
    int len = i2d_X509(m_cert.get(), nullptr);
    if(len <= 0)
        return {};
    std::vector<unsigned char> result(size_t(len), 0);
    unsigned char *p = result.data();
    i2d_X509(m_cert.get(), &p);
    return result;
}

bool X509Cert::operator==(const X509Cert &other) const
{
    // Covers copies sharing one handle and also two empty objects, which count as equal.
    // Separately parsed certificates fall through to X509_cmp.
    if(m_cert == other.m_cert)
        return true;
    if(!m_cert || !other.m_cert)
        return false;
    return X509_cmp(m_cert.get(), other.m_cert.get()) == 0;
}

std::string X509Cert::serial() const
{
    if(!m_cert)
        return {};
    // Serial numbers may be far longer than 64 bits, so the decimal text is made through a BIGNUM.
    BIGNUM *bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(m_cert.get()), nullptr);
    if(!bn)
        return {};
    std::string result;
    if(char *text = BN_bn2dec(bn))
    {
        result = text;
        OPENSSL_free(text);
    }
    BN_free(bn);
    return result;
}

std::string X509Cert::subjectName(const std::string &attr) const
{
    return m_cert ? nameText(X509_get_subject_name(m_cert.get()), attr) : std::string();
}

std::string X509Cert::issuerName(const std::string &attr) const
{
    return m_cert ? nameText(X509_get_issuer_name(m_cert.get()), attr) : std::string();
}

std::vector<X509Cert::KeyUsage> X509Cert::keyUsage() const
{
    std::vector<KeyUsage> result;
    auto bits = extension<ASN1_BIT_STRING>(m_cert.get(), NID_key_usage, ASN1_BIT_STRING_free);
    // Uses the enumerators as bit numbers of the extension, so their values must keep matching the
    // bit order of keyUsage. Without the extension the list is empty.
    for(int n = DigitalSignature; bits && n <= DecipherOnly; ++n)
        if(ASN1_BIT_STRING_get_bit(bits.get(), n))
            result.push_back(KeyUsage(n));
    return result;
}

std::vector<std::string> X509Cert::extendedKeyUsage() const
{
    std::vector<std::string> result;
    auto usage = extension<EXTENDED_KEY_USAGE>(m_cert.get(), NID_ext_key_usage, EXTENDED_KEY_USAGE_free);
    for(int i = 0; usage && i < sk_ASN1_OBJECT_num(usage.get()); ++i)
        result.push_back(oidText(sk_ASN1_OBJECT_value(usage.get(), i)));
    return result;
}

std::vector<std::string> X509Cert::certificatePolicies() const
{
    std::vector<std::string> result;
    auto policies = extension<CERTIFICATEPOLICIES>(m_cert.get(), NID_certificate_policies, CERTIFICATEPOLICIES_free);
    for(int i = 0; policies && i < sk_POLICYINFO_num(policies.get()); ++i)
    {
        std::string oid = oidText(sk_POLICYINFO_value(policies.get(), i)->policyid);
        if(!oid.empty())
            result.push_back(std::move(oid));
    }
    return result;
}

// Flattens the extension into one list: each statement's OID, directly followed by the OIDs found
// inside it for the two kinds that are opened up. A QcType statement naming the e-signature type
// gives "0.4.0.1862.1.6", then "0.4.0.1862.1.6.1". Malformed statements are skipped without losing
// the others.
std::vector<std::string> X509Cert::qcStatements() const
{
    std::vector<std::string> result;
    if(!m_cert)
        return result;
    int pos = X509_get_ext_by_NID(m_cert.get(), NID_qcStatements, -1);
    if(pos < 0)
        return result;
    const ASN1_OCTET_STRING *data = X509_EXTENSION_get_data(X509_get_ext(m_cert.get(), pos));
    if(!data)
        return result;
    // QCStatements ::= SEQUENCE OF SEQUENCE { statementId OID, statementInfo ANY OPTIONAL }
    SequenceAny statements = parseSequence(ASN1_STRING_get0_data(data), ASN1_STRING_length(data));
    if(!statements)
        return result;
    for(int i = 0; i < sk_ASN1_TYPE_num(statements.get()); ++i)
    {
        const ASN1_TYPE *item = sk_ASN1_TYPE_value(statements.get(), i);
        if(item->type != V_ASN1_SEQUENCE)
            continue;
        // An element of type SEQUENCE keeps its complete encoding, tag and length included, so it
        // can be handed to parseSequence again.
        SequenceAny statement = parseSequence(item->value.sequence->data, item->value.sequence->length);
        if(!statement || sk_ASN1_TYPE_num(statement.get()) < 1)
            continue;
        const ASN1_TYPE *id = sk_ASN1_TYPE_value(statement.get(), 0);
        if(id->type != V_ASN1_OBJECT)
            continue;
        std::string oid = oidText(id->value.object);
        if(oid.empty())
            continue;
        result.push_back(oid);
        // statementInfo is optional; a statement without it contributes just its identifier.
        if(sk_ASN1_TYPE_num(statement.get()) < 2)
            continue;
        const ASN1_TYPE *info = sk_ASN1_TYPE_value(statement.get(), 1);
        if(oid == QC_TYPE && info->type == V_ASN1_SEQUENCE)
        {
            // QcType ::= SEQUENCE OF OBJECT IDENTIFIER
            SequenceAny types = parseSequence(info->value.sequence->data, info->value.sequence->length);
            for(int t = 0; types && t < sk_ASN1_TYPE_num(types.get()); ++t)
            {
                const ASN1_TYPE *type = sk_ASN1_TYPE_value(types.get(), t);
                if(type->type == V_ASN1_OBJECT)
                    result.push_back(oidText(type->value.object));
            }
        }
        else if(oid == QC_SYNTAX2 && info->type == V_ASN1_SEQUENCE)
        {
            // SemanticsInformation ::= SEQUENCE { semanticsIdentifier OID OPTIONAL, ... }
            SequenceAny semantics = parseSequence(info->value.sequence->data, info->value.sequence->length);
            if(semantics && sk_ASN1_TYPE_num(semantics.get()) > 0)
            {
                // The identifier is optional but comes first, so another type in this position
                // means it was left out.
                const ASN1_TYPE *first = sk_ASN1_TYPE_value(semantics.get(), 0);
                if(first->type == V_ASN1_OBJECT)
                    result.push_back(oidText(first->value.object));
            }
        }
    }
    return result;
}

bool X509Cert::isCA() const
{
    return m_cert && X509_check_ca(m_cert.get()) > 0;
}

bool X509Cert::isValid(std::time_t *t) const
{
    if(!m_cert)
        return false;
    std::time_t now = t ? *t : std::time(nullptr);
    // X509_cmp_time returns 0 for a time it cannot read, which fails both comparisons, so an
    // unreadable date makes the certificate invalid. A start equal to the tested time gives -1 and
    // counts as begun.
    return X509_cmp_time(X509_get0_notBefore(m_cert.get()), &now) < 0 &&
           X509_cmp_time(X509_get0_notAfter(m_cert.get()), &now) > 0;
}

std::time_t X509Cert::notBefore() const
{
    return m_cert ? asn1Time(X509_get0_notBefore(m_cert.get())) : 0;
}

std::time_t X509Cert::notAfter() const
{
    return m_cert ? asn1Time(X509_get0_notAfter(m_cert.get())) : 0;
}

std::vector<unsigned char> X509Cert::sha256() const
{
    std::vector<unsigned char> der = this->der();
    if(der.empty())
        return {};
    // 32 bytes is the size of a SHA-256 digest. The hash is taken over the full DER encoding,
    // signature included.
    std::vector<unsigned char> md(32, 0);
    unsigned int len = 0;
    EVP_Digest(der.data(), der.size(), md.data(), &len, EVP_sha256(), nullptr);
    return md;
}
