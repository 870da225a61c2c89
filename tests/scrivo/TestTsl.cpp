/*
 * Builds trusted lists as XML text, has the xmlsec1 command sign them, and reduces scrivo
 * exceptions to sets of codes that tests can compare. A territory list and a list of lists share
 * the same opening, certificate block and unfilled signature; signList then turns the finished
 * text into a signed file. writeStandardCache chains these steps to leave a matching pair of lists
 * in a folder. Values are pasted into the XML as they are, so callers must pass text that needs no
 * escaping.
 */
#include "TestTsl.h"

#include <scrivo/Exception.h>

#include <stdexcept>

namespace testtsl {

const char GRANTED[] = "http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/granted";
const char WITHDRAWN[] = "http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/withdrawn";
const char CA_QC[] = "http://uri.etsi.org/TrstSvc/Svctype/CA/QC";
const char CA_PKC[] = "http://uri.etsi.org/TrstSvc/Svctype/CA/PKC";

namespace {

// The empty elements are slots that xmlsec1 fills when it signs: DigestValue, SignatureValue and
// X509Data. Reference URI="" covers the whole document, and the enveloped-signature transform
// leaves the signature itself out of the digest, which could not otherwise match once the slots
// are filled.
const char SIGNATURE_TEMPLATE[] =
    "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"tsl-signature\">"
    "<ds:SignedInfo><ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>"
    "<ds:SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
    "<ds:Reference URI=\"\"><ds:Transforms>"
    "<ds:Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
    "<ds:Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/></ds:Transforms>"
    "<ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><ds:DigestValue/></ds:Reference>"
    "</ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo><ds:X509Data/></ds:KeyInfo></ds:Signature>";

// Leaves the root element open: the caller must append the rest of the list, the signature and the
// closing tag. The pointers text is placed between the territory and the issue time, and is empty
// for a territory list. The issue time lies an hour back, so the list never looks issued in the
// future.
std::string head(const std::string &territory, const std::string &nextUpdate, const std::string &pointers, unsigned sequence)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<tsl:TrustServiceStatusList xmlns:tsl=\"http://uri.etsi.org/02231/v2#\" "
           "xmlns:tslx=\"http://uri.etsi.org/02231/v2/additionaltypes#\" Id=\"TSL\" TSLTag=\"http://uri.etsi.org/19612/TSLTag\">"
           "<tsl:SchemeInformation><tsl:TSLVersionIdentifier>5</tsl:TSLVersionIdentifier>"
           "<tsl:TSLSequenceNumber>" + std::to_string(sequence) + "</tsl:TSLSequenceNumber>"
           "<tsl:TSLType>http://uri.etsi.org/TrstSvc/TrustedList/TSLType/EUgeneric</tsl:TSLType>"
           "<tsl:SchemeOperatorName><tsl:Name xml:lang=\"en\">Test operator</tsl:Name></tsl:SchemeOperatorName>"
           "<tsl:SchemeTerritory>" + territory + "</tsl:SchemeTerritory>" +
           pointers +
           "<tsl:ListIssueDateTime>" + isoTime(-3600) + "</tsl:ListIssueDateTime>"
           "<tsl:NextUpdate><tsl:dateTime>" + nextUpdate + "</tsl:dateTime></tsl:NextUpdate>"
           "</tsl:SchemeInformation>";
}

std::string identity(const scrivo::X509Cert &cert)
{
    return "<tsl:ServiceDigitalIdentity><tsl:DigitalId><tsl:X509Certificate>" + testpki::base64(cert.der()) +
           "</tsl:X509Certificate></tsl:DigitalId></tsl:ServiceDigitalIdentity>";
}

} // namespace

// Formats now plus offset seconds in UTC; at 12:00:00 an offset of -3600 gives a text ending in
// T11:00:00Z. The 20 characters and the terminating NUL fit the buffer.
std::string isoTime(long offset)
{
    std::time_t t = std::time(nullptr) + offset;
    struct tm tm {};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof(buf), "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Puts all services under a single provider, in the order given. The signature must stay inside
// the root element, because the enveloped transform removes it from there before hashing.
std::string territoryList(const std::string &territory, const std::vector<Service> &services, const std::string &nextUpdate,
                          unsigned sequence)
{
    std::string xml = head(territory, nextUpdate, "", sequence) +
        "<tsl:TrustServiceProviderList><tsl:TrustServiceProvider><tsl:TSPInformation><tsl:TSPName>"
        "<tsl:Name xml:lang=\"en\">Test Trust</tsl:Name></tsl:TSPName></tsl:TSPInformation><tsl:TSPServices>";
    for(const Service &s: services)
    {
        xml += "<tsl:TSPService><tsl:ServiceInformation><tsl:ServiceTypeIdentifier>" + s.type + "</tsl:ServiceTypeIdentifier>"
               "<tsl:ServiceName><tsl:Name xml:lang=\"en\">" + s.cert.subjectName("CN") + "</tsl:Name></tsl:ServiceName>" +
               identity(s.cert) + "<tsl:ServiceStatus>" + s.status + "</tsl:ServiceStatus>"
               "<tsl:StatusStartingTime>" + s.since + "</tsl:StatusStartingTime></tsl:ServiceInformation>";
        // The history element is left out altogether when there are no past states, rather than
        // written empty.
        if(!s.history.empty())
        {
            xml += "<tsl:ServiceHistory>";
            // A past state repeats the type and certificate of the current service; only its
            // status and start time differ. A granted service with one withdrawn entry thus reads
            // as the same service, withdrawn earlier and granted since s.since.
            for(const auto &[since, status]: s.history)
                xml += "<tsl:ServiceHistoryInstance><tsl:ServiceTypeIdentifier>" + s.type + "</tsl:ServiceTypeIdentifier>"
                       "<tsl:ServiceName><tsl:Name xml:lang=\"en\">old</tsl:Name></tsl:ServiceName>" + identity(s.cert) +
                       "<tsl:ServiceStatus>" + status + "</tsl:ServiceStatus><tsl:StatusStartingTime>" + since +
                       "</tsl:StatusStartingTime></tsl:ServiceHistoryInstance>";
            xml += "</tsl:ServiceHistory>";
        }
        xml += "</tsl:TSPService>";
    }
    return xml + "</tsl:TSPServices></tsl:TrustServiceProvider></tsl:TrustServiceProviderList>" + SIGNATURE_TEMPLATE +
           "</tsl:TrustServiceStatusList>\n";
}

std::string listOfLists(const std::vector<std::pair<std::string, scrivo::X509Cert>> &pointers, const std::string &nextUpdate,
                        const std::string &location, unsigned sequence)
{
    std::string p = "<tsl:PointersToOtherTSL>";
    for(const auto &[territory, cert]: pointers)
        p += "<tsl:OtherTSLPointer><tsl:ServiceDigitalIdentities>" + identity(cert) + "</tsl:ServiceDigitalIdentities>"
             "<tsl:TSLLocation>" + location + territory + ".xml</tsl:TSLLocation><tsl:AdditionalInformation>"
             "<tsl:OtherInformation><tsl:SchemeTerritory>" + territory + "</tsl:SchemeTerritory></tsl:OtherInformation>"
             "<tsl:OtherInformation><tslx:MimeType>application/vnd.etsi.tsl+xml</tslx:MimeType></tsl:OtherInformation>"
             "</tsl:AdditionalInformation></tsl:OtherTSLPointer>";
    p += "</tsl:PointersToOtherTSL>";
    return head("EU", nextUpdate, p, sequence) + SIGNATURE_TEMPLATE + "</tsl:TrustServiceStatusList>\n";
}

void signList(const std::string &xml, const testpki::Issued &signer, const std::string &path)
{
    std::string dir = testpki::tempDir("tslsign");
    testpki::writeFile(dir + "/in.xml", xml);
    testpki::writeFile(dir + "/key.pem", testpki::keyToPem(signer.key));
    testpki::writeFile(dir + "/cert.pem", testpki::toPem(signer.cert));
    std::string out;
    // Naming the certificate after the key, separated by a comma, makes xmlsec1 load both and
    // write the certificate into X509Data. A non-zero exit status becomes an exception carrying
    // the command's output.
    if(testpki::run("xmlsec1 --sign --privkey-pem " + dir + "/key.pem," + dir + "/cert.pem --output " + path + " " + dir + "/in.xml", &out) != 0)
        throw std::runtime_error("xmlsec1 --sign failed: " + out);
    testpki::run("rm -rf " + dir);
}

// Walks the tree of causes depth first. If e has a cause with code 10, which itself has a cause
// with code 12, the result is {10, 12}; repeated codes merge, so the set tells neither depth nor
// count.
std::set<int> causeCodes(const scrivo::Exception &e)
{
    std::set<int> out;
    for(const scrivo::Exception &c: e.causes())
    {
        out.insert(c.code());
        std::set<int> inner = causeCodes(c);
        out.insert(inner.begin(), inner.end());
    }
    return out;
}

std::set<int> validationCodes(const scrivo::Signature *sig, const std::string &policy)
{
    try {
        sig->validate(policy);
    } catch(const scrivo::Exception &e) {
        std::set<int> c = causeCodes(e);
        // The -1 keeps a failure without causes apart from success, which returns the empty set
        // below. Exceptions of other types pass through to the caller.
        return c.empty() ? std::set<int>{-1} : c;
    }
    return {};
}

void writeStandardCache(const std::string &dir, const std::vector<Service> &services)
{
    const testpki::Pki &pki = testpki::Pki::instance();
    std::vector<Service> list = services;
    if(list.empty())
    {
        Service ca;
        ca.type = CA_QC;
        ca.cert = pki.ca.cert;
        list.push_back(ca);
    }
    // The pointer names pki.tsl and the XQ list below is signed with pki.tsl too; the two must
    // agree for the chain from one list to the other to hold. Both expire 30 * 86400 = 2592000
    // seconds from now.
    signList(listOfLists({{"XQ", pki.tsl.cert}}, isoTime(30 * 86400)), pki.tsl, dir + "/eu-lotl.xml");
    signList(territoryList("XQ", list, isoTime(30 * 86400)), pki.tsl, dir + "/XQ.xml");
}

} // namespace testtsl
