#pragma once
// The trust services of the test PKI, started on 127.0.0.1 for tests of any area:
//   - a time-stamping service (OpenSSL's TS responder, TS_RESP_CTX) signed by the PKI's TSA;
//   - a real OCSP responder (Debian's `openssl ocsp -index`, one run per request behind an HTTP
//     front on 127.0.0.1), signed by a responder the issuing CA delegated;
//   - an HTTP server of trusted lists (the list of lists and the home list "XQ", with their
//     ".sha2" digests), signed at start: the issuing CA is a granted qualified CA service,
//     the TSA a granted qualified time-stamping service;
//   - a mock online validation service over HTTPS speaking <scrivo/OnlineValidation.h>;
//   - a small HTTP proxy (CONNECT, and absolute-form requests for http).
// Signers issued at start carry the responder's address in their Authority Information
// Access, so that any configuration finds it. Every knob may be changed while a test runs.
//
// Use (scripts: the program scrivo_trust_services of tests/scrivo/tools starts them and prints
// their addresses):
//   testservices::TrustServices services;          // a private folder under TMPDIR
//   services.writeCache(conf.TSLCache());           // lists a configuration can load at once
//   conf.tsUrl = services.tsaUrl(); conf.tslUrl = services.tslUrl(); ...
//   SoftSigner signer(services.qualified());        // good; revoked(), plain() (not qualified)
//   auto mine = services.issueSigner("MOBILE", myKey); // a good signer for a key of your own

#include "TestPki.h"

#include <scrivo/X509Cert.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testservices {

class TrustServices
{
public:
    /// Starts every service; files go to a new private folder.
    TrustServices();
    ~TrustServices();
    TrustServices(const TrustServices &) = delete;
    TrustServices &operator=(const TrustServices &) = delete;

    const std::string &dir() const;

    // Addresses.
    std::string tsaUrl() const;
    std::string ocspUrl() const;
    /// The list of lists; the home list is tslBase() + "XQ.xml".
    std::string tslUrl() const;
    std::string tslBase() const;
    std::string validationUrl() const;
    int proxyPort() const;

    // Signers of the issuing CA (a granted qualified CA service), known to the responder.
    const testpki::Issued &qualified() const;    // qualified, RSA
    const testpki::Issued &qualifiedEc() const;  // qualified, EC
    const testpki::Issued &plain() const;        // not qualified: valid under POLv1 only
    const testpki::Issued &revoked() const;      // qualified, revoked an hour ago
    const testpki::Issued &unknown() const;      // qualified, not in the responder's index
    const testpki::Issued &ocspResponder() const;
    /// A new signer of the issuing CA for key (a new RSA key when null), known to the responder
    /// as good and naming it in its Authority Information Access: for keys that live elsewhere
    /// (a mock signing service, a token). Subject: C=XQ, GN=TEST, SN=surname,
    /// CN="surname,TEST,personalCode", serialNumber=personalCode (corvania::holder's serial
    /// number when empty); certificate policies as given (a card's own policy, say).
    testpki::Issued issueSigner(const std::string &surname, testpki::KeyPtr key = {}, bool qualified = true,
                                const std::string &personalCode = {}, const std::vector<std::string> &policies = {});
    /// The HTTPS server certificate of the validation service (IP 127.0.0.1), and its issuer
    /// (a CA file for SSL_CERT_FILE at tlsCaFile()).
    const testpki::Issued &tlsServer() const;
    std::string tlsCaFile() const;

    /// The trusted lists, as served, copied into a cache folder (created).
    void writeCache(const std::string &cacheDir) const;
    /// Signs and publishes new lists: the home list with these services (the standard ones
    /// when empty), sequence number and next update; signer: the PKI's list signer unless given.
    void publishLists(unsigned sequence, long nextUpdateOffset = 30L * 86400,
                      const testpki::Issued *homeSigner = nullptr, bool qualifiedCa = true, bool tsaService = true);

    // Time-stamping service.
    std::atomic<int> tsaHttpStatus{200};       // anything else is answered without a reply
    std::atomic<bool> tsaWrongContentType{false};
    std::atomic<bool> tsaWrongNonce{false};
    std::atomic<long> tsaClockOffset{0};       // seconds added to the time it puts in tokens
    std::atomic<int> tsaRequests{0};
    /// A time-stamp token of the service over data (SHA-256) with the given time, made
    /// without a request (for containers time-stamped in the past).
    std::string timeStampToken(const std::string &data, std::time_t at) const;

    // OCSP responder.
    enum class OcspMode { Normal, NoNonce, WrongNonce, Unauthorized };
    std::atomic<OcspMode> ocspMode{OcspMode::Normal};
    std::atomic<int> ocspHttpStatus{200};
    std::atomic<long> ocspClockOffset{0};      // seconds the responder's clock is off (faketime)
    std::atomic<int> ocspRequests{0};
    /// The responder answers "revoked" for who, revoked revokedOffset seconds from now (or
    /// "good" again with good set).
    void setRevoked(const testpki::Issued &who, long revokedOffset, bool good = false);

    // Trusted-list server: requests per path ("/eu-lotl.xml", "/XQ.sha2", ...).
    int tslRequests(const std::string &path) const;
    void resetTslRequests();

    // Validation service: the reply's status and body; the last request's JSON body.
    void setValidationReply(int status, const std::string &json);
    std::string lastValidationRequest() const;
    std::atomic<int> validationRequests{0};

    // Proxy: requests it carried, and whether it asks for Basic credentials (user:pass).
    std::atomic<int> proxyRequests{0};
    void requireProxyCredentials(const std::string &userColonPass);

    struct Private;
private:
    std::unique_ptr<Private> d;
};

} // namespace testservices
