#pragma once

#include <scrivo/X509Cert.h>

#include <string>
#include <vector>

namespace scrivo {

/// One signature (or time-stamp token) of a container. The container owns it; its address
/// stays valid for the container's life, also after it is removed from the container.
/// Every value shown is read from the element that validation checks.
/// Times are "yyyy-MM-dd'T'hh:mm:ss'Z'" in UTC, empty when absent.
class Signature
{
public:
    /// Validation policies. POLv2 requires a qualified certificate (QC compliance statement
    /// and non-repudiation key usage) issued under a qualified CA service of a trusted
    /// list; POLv1 accepts any granted CA service.
    static const std::string POLv1;
    static const std::string POLv2;

    struct TSAInfo {
        X509Cert cert;
        std::string time;
    };

    virtual ~Signature();

    virtual std::string id() const = 0;
    virtual std::string claimedSigningTime() const = 0;
    /// The time-stamp time when the signature has one, else the claimed signing time.
    virtual std::string trustedSigningTime() const = 0;
    /// Of the OCSP response the signature carries (the first one).
    virtual std::string OCSPProducedAt() const;
    /// Of the signature time-stamp (the first one).
    virtual std::string TimeStampTime() const;
    virtual X509Cert signingCertificate() const = 0;
    virtual X509Cert OCSPCertificate() const;
    virtual X509Cert TimeStampCertificate() const;
    virtual std::string signatureMethod() const = 0;
    virtual std::string policy() const;
    virtual std::string SPUri() const;
    /// "BES" for XAdES baseline B-B, "BES/time-stamp" with a signature time-stamp (B-T, and
    /// B-LT with its certificate and revocation values), "BES/time-stamp-archive" with an
    /// archive time-stamp (B-LTA), "TimeStampToken" for a time-stamp token, "CAdES" for a CAdES
    /// signature, the online validation service's format name for what it judged.
    virtual std::string profile() const = 0;
    virtual std::string city() const;
    virtual std::string stateOrProvince() const;
    virtual std::string postalCode() const;
    virtual std::string countryName() const;
    virtual std::vector<std::string> signerRoles() const;
    /// A text naming the signer (the certificate's common name).
    virtual std::string signedBy() const;
    /// The digest the (signature) time-stamp covers; empty without one.
    virtual std::vector<unsigned char> messageImprint() const;
    /// The archive time-stamps, in the signature's order.
    virtual std::vector<TSAInfo> ArchiveTimeStamps() const;

    /// Validates under POLv2.
    void validate() const;
    /// Returns when the signature is valid under the policy; otherwise throws an Exception
    /// whose causes carry the codes listed in Exception.h (warnings only: codes 12-17).
    /// Time-stamps and embedded OCSP responses are checked; the signing certificate's trust is
    /// judged at the time-stamp's time; a signature without revocation data is asked for at
    /// its certificate's OCSP responder (the responder not answering gives code 6).
    virtual void validate(const std::string &policy) const = 0;

protected:
    Signature();
};

} // namespace scrivo
