#pragma once

#include <exception>
#include <string>
#include <vector>

namespace scrivo {

/// A failure of the library or of a caller's signer: where it was raised, what happened,
/// a code for callers that react to particular failures, and the failures that caused it.
///
/// Codes the library sets (a validation throws one exception whose causes carry them):
///
///  code  constant                       meaning
///   0    General                        any failure without a more precise code
///   1    PINIncorrect                   wrong PIN (set by signers)
///   2    PINCanceled                    PIN entry cancelled by the user (set by signers)
///   3    PINLocked                      PIN locked (set by signers)
///   4    PINFailed                      other login failure (set by signers)
///   5    CertificateRevoked             the signing certificate is revoked
///   6    CertificateUnknown             the revocation status of the certificate is unknown
///                                       (no status information could be established)
///   7    OCSPTimeSlot                   status information outside its time window (clock)
///   8    CertificateIssuerMissing       no trust anchor in the trusted lists for the chain
///   9    NotQualified                   POLv2 only: certificate or service not qualified
///  10    ValidationDataMissing          trusted lists not available or not loaded
///  11    ServiceAccessDenied            a service refused this client (IP-based access)
///  12    ReferenceDigestWeak            a reference or certificate digest is SHA-1
///  13    SignatureDigestWeak            the signature method rests on SHA-1
///  14    DataFileNameSpaceWarning       a reference URI names a data file without encoding
///  15    IssuerNameSpaceWarning         the issuer name of the signing certificate reference
///                                       differs from the certificate only in white space
///  16    ProducedATLateWarning          status information taken long after signing
///  17    MimeTypeWarning                a media type is declared irregularly: manifest and
///                                       signed media type differ, or (a container warning,
///                                       Container::warnings) the "mimetype" entry is missing,
///                                       is not the first entry, is compressed or has
///                                       an extra field
///  18    ServiceLimitReached            a service's request limit has been reached
///  19    TimestampAfterStatus           the timestamp was taken after the status information
///  20    NetworkError                   a service could not be reached
///  21    TSForbidden                    the time-stamping service refused access
///  50    DigestMismatch                 a reference digest does not match its data
///  51    SignatureValueInvalid          the signature value does not verify
///  52    SigningCertificateMismatch     the signed certificate digest or serial differs
///  53    ReferenceMismatch              a data file is not covered exactly once, or a
///                                       reference names something outside the container
///  54    SignatureFormatError           the signature is malformed or lacks a part
///  55    CertificateInvalid             the certificate chain or its validity period fails
///  56    ContainerFormatError           the container is damaged or unsafe
///  57    NotSupported                   a feature this library cannot provide yet
/// 101    ConnectionFailed               a connection failed (network settings)
/// 102    ServiceUrlInvalid              a service address is not valid
///
/// Codes 12 to 17 are warnings: a signature whose only causes are warnings is sound.
///
/// Network and service outcomes (time-stamping, OCSP, trusted lists, online validation):
///   connection refused, unreachable host or failed name lookup, time-out   20 NetworkError
///   TLS failure (also a server certificate outside the pinned ones), proxy
///   failure, HTTP 5xx                                                        101 ConnectionFailed
///   HTTP 404, another unexpected status, or a reply of the wrong content type 102 ServiceUrlInvalid
///   time-stamping service answers 401 or 403                                 21 TSForbidden
///   OCSP responder answers "unauthorized" (or HTTP 401 or 403), and the
///   online validation service answers 401 or 403                             11 ServiceAccessDenied
///   HTTP 429                                                                  18 ServiceLimitReached
///   the time of a reply differs from the local clock by more than 15 minutes 7 OCSPTimeSlot
/// A reply larger than its cap (1 MiB for time-stamps and OCSP, 64 MiB for trusted lists) is
/// refused with 102.
class Exception : public std::exception
{
public:
    enum ExceptionCode {
        General = 0,
        PINIncorrect = 1,
        PINCanceled = 2,
        PINLocked = 3,
        PINFailed = 4,
        CertificateRevoked = 5,
        CertificateUnknown = 6,
        OCSPTimeSlot = 7,
        CertificateIssuerMissing = 8,
        NotQualified = 9,
        ValidationDataMissing = 10,
        ServiceAccessDenied = 11,
        ReferenceDigestWeak = 12,
        SignatureDigestWeak = 13,
        DataFileNameSpaceWarning = 14,
        IssuerNameSpaceWarning = 15,
        ProducedATLateWarning = 16,
        MimeTypeWarning = 17,
        ServiceLimitReached = 18,
        TimestampAfterStatus = 19,
        NetworkError = 20,
        TSForbidden = 21,
        DigestMismatch = 50,
        SignatureValueInvalid = 51,
        SigningCertificateMismatch = 52,
        ReferenceMismatch = 53,
        SignatureFormatError = 54,
        CertificateInvalid = 55,
        ContainerFormatError = 56,
        NotSupported = 57,
        ConnectionFailed = 101,
        ServiceUrlInvalid = 102,
    };
    using Causes = std::vector<Exception>;

    Exception(const std::string &file, int line, const std::string &msg);
    Exception(const std::string &file, int line, const std::string &msg, const Exception &cause);
    Exception(const Exception &) = default;
    Exception(Exception &&) noexcept = default;
    Exception &operator=(const Exception &) = default;
    Exception &operator=(Exception &&) noexcept = default;
    ~Exception() override;

    const std::string &file() const { return m_file; }
    int line() const { return m_line; }
    ExceptionCode code() const { return m_code; }
    const std::string &msg() const { return m_msg; }
    const Causes &causes() const { return m_causes; }
    const char *what() const noexcept override { return m_msg.c_str(); }

    void setCode(ExceptionCode code) { m_code = code; }
    void addCause(const Exception &cause) { m_causes.push_back(cause); }
    void addCauses(const Causes &causes);
    /// True when this exception or any cause carries the code.
    bool hasCode(ExceptionCode code) const;
    /// True for the codes that only warn (12 to 17).
    static bool isWarning(ExceptionCode code) { return code >= ReferenceDigestWeak && code <= MimeTypeWarning; }

private:
    std::string m_file;
    int m_line = 0;
    std::string m_msg;
    ExceptionCode m_code = General;
    Causes m_causes;
};

} // namespace scrivo

#define THROW_SCRIVO(code, ...) \
    do { ::scrivo::Exception e_(__FILE__, __LINE__, (__VA_ARGS__)); e_.setCode(code); throw e_; } while(false)
