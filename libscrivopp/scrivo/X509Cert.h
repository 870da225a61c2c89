#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

typedef struct x509_st X509;

namespace scrivo {

/// An X.509 certificate (shared, immutable once made).
class X509Cert
{
public:
    enum Format { Der, Pem };
    enum KeyUsage {
        DigitalSignature = 0,
        NonRepudiation,
        KeyEncipherment,
        DataEncipherment,
        KeyAgreement,
        KeyCertificateSign,
        CRLSign,
        EncipherOnly,
        DecipherOnly,
    };

    // QC statement identifiers (ETSI EN 319 412-5 and RFC 3739); qcStatements lists them.
    static const std::string QC_COMPLIANT;        // id-etsi-qcs-QcCompliance
    static const std::string QC_LIMITVALUE;       // id-etsi-qcs-QcLimitValue
    static const std::string QC_RETENTIONPERIOD;  // id-etsi-qcs-QcRetentionPeriod
    static const std::string QC_SSCD;             // id-etsi-qcs-QcSSCD
    static const std::string QC_PDS;              // id-etsi-qcs-QcPDS
    static const std::string QC_TYPE;             // id-etsi-qcs-QcType
    static const std::string QCT_ESIGN;           // QcType: electronic signature
    static const std::string QCT_ESEAL;           // QcType: electronic seal
    static const std::string QCT_WEB;             // QcType: website authentication
    static const std::string QC_SYNTAX1;          // id-qcs-pkixQCSyntax-v1
    static const std::string QC_SYNTAX2;          // id-qcs-pkixQCSyntax-v2
    static const std::string QCS_NATURAL;         // semantics identifier: natural person
    static const std::string QCS_LEGAL;           // semantics identifier: legal person

    X509Cert();
    /// Takes its own reference; a null pointer makes an empty certificate.
    explicit X509Cert(X509 *cert);
    /// Throws Exception on bytes that are not one certificate of the format.
    X509Cert(const unsigned char *bytes, size_t size, Format format = Der);
    explicit X509Cert(const std::vector<unsigned char> &bytes, Format format = Der);
    /// Reads a certificate file (DER or PEM); throws when it cannot.
    static X509Cert fromFile(const std::string &path);
    X509Cert(const X509Cert &other);
    X509Cert(X509Cert &&other) noexcept;
    X509Cert &operator=(const X509Cert &other);
    X509Cert &operator=(X509Cert &&other) noexcept;
    ~X509Cert();

    explicit operator bool() const { return bool(m_cert); }
    bool isNull() const { return !m_cert; }
    X509 *handle() const { return m_cert.get(); }
    operator std::vector<unsigned char>() const { return der(); }
    std::vector<unsigned char> der() const;
    bool operator==(const X509Cert &other) const;
    bool operator!=(const X509Cert &other) const { return !(*this == other); }

    /// Serial number in decimal.
    std::string serial() const;
    /// The whole name in RFC 2253 form, or all values of one attribute (short name such
    /// as "CN", "GN", "SN", "serialNumber", "C", "O" or a dotted OID) joined by one space.
    std::string subjectName(const std::string &attr = {}) const;
    std::string issuerName(const std::string &attr = {}) const;
    std::vector<KeyUsage> keyUsage() const;
    /// Extended key usages as dotted OIDs; empty when the extension is absent.
    std::vector<std::string> extendedKeyUsage() const;
    /// Certificate-policy identifiers as dotted OIDs, in the extension's order.
    std::vector<std::string> certificatePolicies() const;
    /// Every QC statement identifier, followed after QC_TYPE by the type identifiers it
    /// lists and after QC_SYNTAX2 by its semantics identifier.
    std::vector<std::string> qcStatements() const;
    bool isCA() const;
    /// Within its validity period at the time (now when null).
    bool isValid(std::time_t *t = nullptr) const;
    std::time_t notBefore() const;
    std::time_t notAfter() const;
    /// SHA-256 of the DER form, as raw bytes.
    std::vector<unsigned char> sha256() const;

private:
    std::shared_ptr<X509> m_cert;
};

} // namespace scrivo
