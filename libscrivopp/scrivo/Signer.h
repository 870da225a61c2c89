#pragma once

#include <scrivo/X509Cert.h>

#include <memory>
#include <string>
#include <vector>

namespace scrivo {

/// The party that signs: gives its certificate and signs a digest. A container's sign
/// asks for cert(), then for one sign(), on the calling thread. Both throw Exception on
/// failure; the code of the exception passes to the caller unchanged.
class Signer
{
public:
    virtual ~Signer();
    Signer(const Signer &) = delete;
    Signer &operator=(const Signer &) = delete;

    virtual X509Cert cert() const = 0;
    /// Signs digest (the hash of the canonical SignedInfo) for the signature-method URI.
    /// RSA: the PKCS#1 v1.5 or PSS signature value; ECDSA: r||s (a DER signature is
    /// accepted too and converted).
    virtual std::vector<unsigned char> sign(const std::string &method, const std::vector<unsigned char> &digest) const = 0;
    /// The signature-method URI; empty lets the library choose from the key and the
    /// configured signature digest.
    virtual std::string method() const;
    void setMethod(const std::string &method);

    void setSignatureProductionPlace(const std::string &city, const std::string &stateOrProvince,
                                     const std::string &postalCode, const std::string &countryName);
    std::string city() const;
    std::string stateOrProvince() const;
    std::string postalCode() const;
    std::string countryName() const;

    void setSignerRoles(const std::vector<std::string> &signerRoles);
    std::vector<std::string> signerRoles() const;

    /// "BES", "B-B" or empty give XAdES baseline B-B; "time-stamp" gives B-LT (a signature
    /// time-stamp, then the certificate values and the OCSP response fetched after it) and
    /// "time-stamp-archive" B-LTA (an archive time-stamp on top); both need Conf::TSUrl and
    /// an OCSP responder for the signing certificate. The signature is asked for before the
    /// services; when a service fails the signing fails and the container is left as it was.
    void setProfile(const std::string &profile);
    std::string profile() const;

    void setUserAgent(const std::string &userAgent);
    std::string userAgent() const;

protected:
    Signer();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace scrivo
