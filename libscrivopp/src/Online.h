#pragma once
// Validation by the online validation service, and the containers it judges (internal);
// the protocol is in <scrivo/OnlineValidation.h>.

#include <scrivo/Container.h>

#include <memory>
#include <string>
#include <vector>

namespace scrivo {
namespace online {

/// One signature as the service judged it.
class OnlineSignature final : public Signature
{
public:
    struct Fields {
        std::string id, indication, subIndication, format, signedBy, method;
        std::string claimedTime, bestTime, timeStampTime, ocspTime;
        X509Cert cert, timeStampCert, ocspCert;
        bool qualified = false;
        std::vector<std::string> errors, warnings;
    };
    explicit OnlineSignature(Fields fields) : m(std::move(fields)) {}

    std::string id() const override { return m.id; }
    std::string claimedSigningTime() const override { return m.claimedTime; }
    std::string trustedSigningTime() const override { return m.bestTime.empty() ? m.claimedTime : m.bestTime; }
    std::string OCSPProducedAt() const override { return m.ocspTime; }
    std::string TimeStampTime() const override { return m.timeStampTime; }
    X509Cert signingCertificate() const override { return m.cert; }
    X509Cert OCSPCertificate() const override { return m.ocspCert; }
    X509Cert TimeStampCertificate() const override { return m.timeStampCert; }
    std::string signatureMethod() const override { return m.method; }
    std::string profile() const override { return m.format; }
    std::string signedBy() const override { return m.signedBy.empty() ? m.cert.subjectName("CN") : m.signedBy; }
    void validate(const std::string &policy) const override;

private:
    Fields m;
};

/// Sends the file at path to the service (the caller asked for consent) and reads its reply.
std::vector<std::unique_ptr<OnlineSignature>> validate(const std::string &path, const std::string &mediaType);

/// Opens a PDF or SCRV file (media type as named): asks cb for consent, then the service.
std::unique_ptr<Container> openDocument(const std::string &path, const std::string &mediaType, ContainerOpenCB *cb);

/// Throws "Online validation disabled" unless cb consents.
void askConsent(ContainerOpenCB *cb);

} // namespace online
} // namespace scrivo
