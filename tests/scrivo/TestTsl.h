#pragma once
// Trusted lists made and signed (with xmlsec1) at test time.

#include "TestPki.h"

#include <scrivo/Conf.h>
#include <scrivo/Exception.h>
#include <scrivo/Signature.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace testtsl {

extern const char GRANTED[], WITHDRAWN[], CA_QC[], CA_PKC[];

struct Service {
    std::string type;
    scrivo::X509Cert cert;
    std::string status = GRANTED;
    std::string since = "2016-06-30T22:00:00Z";
    std::vector<std::pair<std::string, std::string>> history; // since, status
};

std::string territoryList(const std::string &territory, const std::vector<Service> &services, const std::string &nextUpdate,
                          unsigned sequence = 7);
/// Each territory's list is located at location + territory + ".xml" (by default a closed port
/// of 127.0.0.1, so that nothing is downloaded).
std::string listOfLists(const std::vector<std::pair<std::string, scrivo::X509Cert>> &pointers, const std::string &nextUpdate,
                        const std::string &location = "http://127.0.0.1:1/", unsigned sequence = 7);
/// Signs the list with xmlsec1 into path; returns xmlsec1's output on failure.
void signList(const std::string &xml, const testpki::Issued &signer, const std::string &path);
std::string isoTime(long offsetSeconds);

/// The standard cache: the list of lists and XQ with the test issuing CA as CA/QC.
void writeStandardCache(const std::string &dir, const std::vector<Service> &services = {});

/// Every code carried by the causes of e, at any depth (not e's own).
std::set<int> causeCodes(const scrivo::Exception &e);
/// The cause codes of a validation: empty when it passes, {-1} when it throws without causes.
std::set<int> validationCodes(const scrivo::Signature *sig, const std::string &policy = scrivo::Signature::POLv2);

/// A configuration for tests: a private cache folder and the test list signer.
class TestConf : public scrivo::XmlConfV5
{
public:
    explicit TestConf(std::string cache) : cache(std::move(cache)) {}
    std::string TSLCache() const override { return cache; }
    std::vector<scrivo::X509Cert> TSLCerts() const override { return certs; }
    /// Nothing is downloaded and no time-stamp asked for unless a test serves them.
    std::string TSLUrl() const override { return tslUrl; }
    std::string TSUrl() const override { return tsUrl; }
    std::string verifyServiceUri() const override { return validationUrl; }
    std::vector<scrivo::X509Cert> timeStampCerts() const override { return tsCerts; }
    std::vector<scrivo::X509Cert> validationServiceCerts() const override { return validationCerts; }
    std::string proxyHost() const override { return proxy.host; }
    std::string proxyPort() const override { return proxy.port; }
    std::string proxyUser() const override { return proxy.user; }
    std::string proxyPass() const override { return proxy.pass; }
    /// The responder configured for an issuer (by common name); none by default.
    std::string ocsp(const std::string &issuer) const override
    {
        auto it = responders.find(issuer);
        return it == responders.end() ? std::string() : it->second;
    }
    std::map<std::string, std::string> responders;
    std::string tslUrl, tsUrl, validationUrl;
    std::vector<scrivo::X509Cert> tsCerts, validationCerts;
    struct { std::string host, port, user, pass; } proxy;
    bool allowExpiredTrustList() const override { ++expiredAsked; return allowExpired; }
    std::string cache;
    std::vector<scrivo::X509Cert> certs{testpki::Pki::instance().tsl.cert};
    bool allowExpired = false;
    mutable int expiredAsked = 0;
};

} // namespace testtsl
