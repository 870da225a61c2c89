#pragma once
// Trusted services from ETSI TS 119 612 trusted lists (internal).

#include <scrivo/Conf.h>
#include <scrivo/Exception.h>
#include <scrivo/X509Cert.h>

#include "XmlUtil.h"

#include <libxml/tree.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace scrivo {

namespace svc {
extern const char CA_QC[], CA_PKC[], TSA[], TSA_QTST[], TSA_TSS_QC[], OCSP[], OCSP_QC[];
}

struct TrustService {
    std::string type;          // service type identifier URI
    std::string name;
    std::string territory;
    std::vector<X509Cert> certs;
    /// (status starting time, status URI), newest first.
    std::vector<std::pair<std::time_t, std::string>> history;
    /// Granted (or an equivalent status) at the time; type then holds the type at that time.
    bool grantedAt(std::time_t t, std::string *typeAt = nullptr) const;
};

class TrustStore
{
public:
    enum class State { Empty, Loading, Loaded, Failed };
    static TrustStore &instance();

    /// Brings the cache up to date when the configuration allows (TSLAutoUpdate), then reads
    /// its lists; throws when the list of lists fails.
    void load(const Conf &conf);
    /// Downloads the lists whose cached copies are missing, past their next update or not
    /// checked for a day (the list of lists from TSLUrl, then each territory's list it points
    /// to). Failures keep the cached copies.
    static void update(const Conf &conf);
    void setLoading();
    void reset();
    /// Waits while loading, then gives the services (empty when none are loaded).
    std::vector<TrustService> services(State *state = nullptr) const;

    struct Private;
private:
    TrustStore();
    std::unique_ptr<Private> d;
};

enum class CertPurpose { Signing, TimeStamping, Ocsp };

/// Checks a certificate against the trusted services at the time: its chain to a granted
/// service of the purpose (CA, time-stamping or OCSP), its validity, and for signing under
/// POLv2 its qualification. Gives the failures as causes; chain (when given) receives the
/// chain that was built, the certificate first.
Exception::Causes checkCertificate(const X509Cert &cert, const std::vector<X509Cert> &untrusted,
    std::time_t at, const std::string &policy, CertPurpose purpose, std::vector<X509Cert> *chain = nullptr);

/// DER of the IssuerSerial (RFC 5035) of a certificate.
std::vector<unsigned char> issuerSerialDer(const X509Cert &cert);

namespace tsl {
struct Pointer {
    std::string territory, location;
    std::vector<X509Cert> certs;   // that may sign the territory's list
};
/// A parsed trusted list (its signature not checked).
struct List {
    xml::DocPtr doc;
    std::string territory;
    unsigned sequenceNumber = 0;
    std::time_t nextUpdate = 0;
    bool closed = false;           // no next update: the scheme is closed
    std::vector<Pointer> pointers; // to the territories' lists (of a list of lists)
};
/// Throws Exception (ValidationDataMissing or SignatureFormatError) when data is no trusted list.
List parseList(const std::vector<unsigned char> &data, const std::string &name);
/// Appends the services of the list that the library uses.
void readServices(const List &list, std::vector<TrustService> &out);
/// Verifies the enveloped XML signature of a document against any of the certificates;
/// throws Exception when no certificate verifies it or the signature does not cover the
/// whole document.
void verifyEnveloped(xmlDocPtr doc, const std::vector<X509Cert> &certs, const std::string &name);
std::time_t parseTime(const std::string &text, bool *ok = nullptr);
std::string formatTime(std::time_t t);
}

} // namespace scrivo
