// The library's services over HTTP on 127.0.0.1: trusted lists downloaded into the cache,
// the proxy, TLS pinning, the online validation service and a pinned time-stamping unit.
#include "Corvania.h"
#include "SoftSigner.h"
#include "TestPki.h"
#include "TestTsl.h"
#include "TrustServices.h"

#include <scrivo/Conf.h>
#include <scrivo/Container.h>
#include <scrivo/OnlineValidation.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

using namespace scrivo;
using testpki::Pki;
using testtsl::validationCodes;

namespace {

// Takes the text between the opening tag, 23 characters long, and the next '<'. A file without the
// tag gives an empty string, which equals none of the expected numbers.
std::string sequenceOf(const std::string &path)
{
    std::string xml = testpki::readText(path);
    size_t a = xml.find("<tsl:TSLSequenceNumber>");
    return a == std::string::npos ? std::string() : xml.substr(a + 23, xml.find('<', a + 23) - a - 23);
}

/// Code of the exception's first cause with a code (or its own).
int codeOf(const Exception &e)
{
    // General counts as having no code, so the search goes on into the causes; a more exact code
    // at this level wins over whatever lies below it.
    if(e.code() != Exception::General)
        return e.code();
    // Depth first: the causes of one cause are searched before its next sibling. A branch with
    // nothing but General yields 0, and the loop moves on.
    for(const Exception &c: e.causes())
        if(int code = codeOf(c))
            return code;
    return 0;
}

// Fixture in which the library talks to one TrustServices object shared by the whole suite, while
// directory, cache and configuration are new for each test. SetUp puts back the lists, the list
// request counts and the proxy credentials. The validation reply and the proxy and validation
// counters are not put back there, so a test sets its own reply and compares counters with an
// earlier value.
class ServicesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_services = new testservices::TrustServices; }
    static void TearDownTestSuite()
    {
        delete s_services;
        s_services = nullptr;
    }
    void SetUp() override
    {
        ::unsetenv("SSL_CERT_FILE");
        s_services->publishLists(7);
        s_services->resetTslRequests();
        s_services->requireProxyCredentials({});
        dir = testpki::tempDir("services");
        cache = dir + "/tsl";
        // Conf works with this object from init() on. The plain pointer is kept so that a test can
        // change settings while the library runs; the fixture does not delete it.
        conf = new testtsl::TestConf(cache);
        conf->tslUrl = s_services->tslUrl();
        conf->tsUrl = s_services->tsaUrl();
        conf->validationUrl = s_services->validationUrl();
        Conf::init(conf);
    }
    void TearDown() override
    {
        ::unsetenv("SSL_CERT_FILE");
        terminate();
        Conf::init(nullptr);
    }

    /// Loads the lists (downloading as needed); the failure text, empty on success.
    std::string load()
    {
        // Ends what an earlier call started, so each load() takes initialize() through the cache
        // again.
        terminate();
        try {
            initialize("services-test");
        } catch(const Exception &e) {
            // Direct causes are joined on with " | ", because the text a test looks for may be in
            // a cause and not in the outer message. Causes of causes are left out.
            std::string text = e.msg();
            for(const Exception &c: e.causes())
                text += " | " + c.msg();
            return text;
        }
        return {};
    }

    // Moves the file's modification time back two days. A list checked within the last day is not
    // asked for again, so without this a second load() would send no request.
    void ageCache(const std::string &name)
    {
        testpki::run("touch -d '2 days ago' " + cache + "/" + name);
    }

    /// Codes of validating a new signature of the qualified signer (B-B, asked online).
    std::set<int> signedCodes()
    {
        auto c = Container::createPtr(dir + "/c.asice");
        c->addDataFile("doc.txt", {'d', 'o', 'c'}, "text/plain");
        SoftSigner signer(s_services->qualified());
        return validationCodes(c->sign(&signer));
    }

    // A header, a comment and an end marker are enough, since the verdict comes from the reply a
    // test has set, not from the file. Each call writes the same bytes to the same path.
    std::string pdf()
    {
        std::string path = dir + "/doc.pdf";
        testpki::writeFile(path, std::string("%PDF-1.7\n% signed document\n%%EOF\n"));
        return path;
    }

    static testservices::TrustServices *s_services;
    std::string dir, cache;
    testtsl::TestConf *conf = nullptr;
};
testservices::TrustServices *ServicesTest::s_services = nullptr;

// Answers the question for consent with a fixed yes or no and counts how often it was put. The
// counter is mutable because validateOnline() is const.
struct Consent : ContainerOpenCB {
    explicit Consent(bool yes) : yes(yes) {}
    bool validateOnline() const override { ++asked; return yes; }
    bool yes;
    mutable int asked = 0;
};

// The validation service names the signer "SURNAME,GIVEN".
const std::string SIGNED_BY = std::string(corvania::holder.surname) + ',' + corvania::holder.given;

// The raw string is broken off around SIGNED_BY, which must stay defined above this line: such
// constants are initialised in the order they stand in the file.
const std::string PASSED_QUALIFIED =
    R"({"signatures": [{"id": "S-1", "indication": "TOTAL-PASSED", "qualified": true, "format": "PAdES_BASELINE_LT",
        "signedBy": ")" + SIGNED_BY + R"(", "claimedSigningTime": "2024-05-01T10:00:00Z", "bestSignatureTime": "2024-05-01T10:00:05+00:00",
        "ocspTime": "2024-05-01T10:00:06Z"}]})";

} // namespace

// Starts without a cache, so one request for each list is expected, and the cached copy must equal
// the served file byte for byte. The second load() counts the digest requests too: within a day
// even those are left out.
TEST_F(ServicesTest, EmptyCacheDownloadsAndVerifiesTheLists)
{
    EXPECT_EQ(load(), "");
    EXPECT_EQ(s_services->tslRequests("/eu-lotl.xml"), 1);
    EXPECT_EQ(s_services->tslRequests("/XQ.xml"), 1);
    EXPECT_EQ(testpki::readText(cache + "/XQ.xml"), testpki::readText(s_services->dir() + "/served/XQ.xml"));
    EXPECT_EQ(signedCodes(), std::set<int>{});
    // Checked within the day: nothing is asked again.
    s_services->resetTslRequests();
    EXPECT_EQ(load(), "");
    EXPECT_EQ(s_services->tslRequests("/eu-lotl.sha2") + s_services->tslRequests("/eu-lotl.xml"), 0);
}

// Once the files have aged, the digests are asked for first; because they still match the cached
// lists, neither list is downloaded.
TEST_F(ServicesTest, UnchangedListsAreNotFetchedAgain)
{
    ASSERT_EQ(load(), "");
    ageCache("eu-lotl.xml");
    ageCache("XQ.xml");
    s_services->resetTslRequests();
    EXPECT_EQ(load(), "");
    EXPECT_EQ(s_services->tslRequests("/eu-lotl.sha2"), 1);
    EXPECT_EQ(s_services->tslRequests("/XQ.sha2"), 1);
    EXPECT_EQ(s_services->tslRequests("/eu-lotl.xml") + s_services->tslRequests("/XQ.xml"), 0);
    // Without the online digest, the lists are fetched and compared whole.
    conf->setTSLOnlineDigest(false);
    ageCache("XQ.xml");
    s_services->resetTslRequests();
    EXPECT_EQ(load(), "");
    EXPECT_EQ(s_services->tslRequests("/XQ.sha2"), 0);
    EXPECT_EQ(s_services->tslRequests("/XQ.xml"), 1);
    conf->setTSLOnlineDigest(true);
}

TEST_F(ServicesTest, NewerListsReplaceTheCacheAndNothingBadDoes)
{
    ASSERT_EQ(load(), "");
    struct Row { const char *name; unsigned sequence; const testpki::Issued *signer; const char *expected; };
    // The rows build on each other. The cache starts at 7, the first row lifts it to 8, then 6 is
    // refused as lower and 9 as signed by the wrong key, so 8 stays expected.
    const Row rows[] = {
        {"newer", 8, nullptr, "8"},
        {"older", 6, nullptr, "8"},
        {"signed by a stranger", 9, &Pki::instance().otherTsl, "8"},
    };
    for(const Row &row: rows)
    {
        SCOPED_TRACE(row.name);
        // 30L * 86400 is 2,592,000 seconds, which puts the next update thirty days ahead; a null
        // signer keeps the usual one.
        s_services->publishLists(row.sequence, 30L * 86400, row.signer);
        ageCache("eu-lotl.xml");
        ageCache("XQ.xml");
        // A refused download is not a failed load: load() still returns an empty text, and the
        // cached list goes on being used.
        EXPECT_EQ(load(), "");
        EXPECT_EQ(sequenceOf(cache + "/XQ.xml"), row.expected);
        EXPECT_EQ(signedCodes(), std::set<int>{}) << "the cached list still serves";
    }
    // The server down: the cached lists stay and serve.
    conf->tslUrl = "http://127.0.0.1:1/eu-lotl.xml";
    ageCache("eu-lotl.xml");
    EXPECT_EQ(load(), "");
    EXPECT_EQ(signedCodes(), std::set<int>{});
}

TEST_F(ServicesTest, ExpiredListsNeedConsentEachTime)
{
    // The next update lies a day in the past. The lists are written straight into the cache and
    // the download address leads nowhere, so they cannot be renewed during the test.
    s_services->publishLists(5, -86400);
    s_services->writeCache(cache);
    conf->tslUrl = "http://127.0.0.1:1/eu-lotl.xml";
    std::string failure = load();
    EXPECT_NE(failure.find("has expired"), std::string::npos) << failure;
    // The refusal for one list ends the load, so the other list is not asked about.
    EXPECT_EQ(conf->expiredAsked, 1);
    std::set<int> codes = signedCodes();
    EXPECT_TRUE(codes.count(Exception::ValidationDataMissing)) << ::testing::PrintToString(codes);
    conf->allowExpired = true;
    EXPECT_EQ(load(), "");
    EXPECT_EQ(signedCodes(), std::set<int>{});
    EXPECT_EQ(load(), "");
    // One question came from the refused load; the two allowed loads each asked for two lists: 1 +
    // 2 * 2 = 5. Signing and validating in between asked nothing.
    EXPECT_EQ(conf->expiredAsked, 5) << "asked for both lists at every load";
}

TEST_F(ServicesTest, RequestsGoThroughTheProxy)
{
    s_services->writeCache(cache);
    ASSERT_EQ(load(), "");
    conf->proxy.host = "127.0.0.1";
    conf->proxy.port = std::to_string(s_services->proxyPort());
    ::setenv("SSL_CERT_FILE", s_services->tlsCaFile().c_str(), 1);
    int before = s_services->proxyRequests;
    auto c = Container::createPtr(dir + "/proxied.asice");
    c->addDataFile("doc.txt", {'d', 'o', 'c'}, "text/plain");
    SoftSigner signer(s_services->qualified());
    signer.setProfile("time-stamp");
    c->sign(&signer);
    EXPECT_EQ(validationCodes(c->signatures()[0]), std::set<int>{});
    EXPECT_GE(s_services->proxyRequests - before, 2) << "time-stamp and OCSP";
    // HTTPS through a CONNECT tunnel, with the proxy's credentials.
    s_services->requireProxyCredentials("proxy-user:proxy-pass");
    conf->proxy.user = "proxy-user";
    conf->proxy.pass = "proxy-pass";
    s_services->setValidationReply(200, PASSED_QUALIFIED);
    Consent yes(true);
    EXPECT_EQ(Container::openPtr(pdf(), &yes)->signatures().size(), 1u);
    // The proxy refuses the tunnel, and this must reach the caller as a failed connection, not as
    // an error of the validation service.
    conf->proxy.pass = "wrong";
    try {
        Container::openPtr(pdf(), &yes);
        ADD_FAILURE() << "opened";
    } catch(const Exception &e) {
        EXPECT_EQ(codeOf(e), Exception::ConnectionFailed) << e.msg();
    }
    // With an unreachable proxy the request has to fail; falling back to a direct connection would
    // open the document and fail the test.
    conf->proxy.port = "1";
    try {
        Container::openPtr(pdf(), &yes);
        ADD_FAILURE() << "opened";
    } catch(const Exception &e) {
        EXPECT_EQ(codeOf(e), Exception::ConnectionFailed) << e.msg();
    }
}

TEST_F(ServicesTest, PinnedCertificatesAreExclusiveAndEmptyOnesPinNothing)
{
    s_services->writeCache(cache);
    ASSERT_EQ(load(), "");
    s_services->setValidationReply(200, PASSED_QUALIFIED);
    const X509Cert none;
    struct Row { const char *name; bool systemStore; std::vector<X509Cert> pins; bool connects; };
    // Once a real certificate is among the pins, the pins alone decide. With {none, otherTsl} the
    // empty entry is skipped and the other does not match the server, so the connection is refused
    // although the CA file would have accepted it. With {none} no pin is left and the system store
    // decides.
    const Row rows[] = {
        {"system store without the CA", false, {}, false},
        {"system store with the CA", true, {}, true},
        {"only an empty pin", true, {none}, true},
        {"pinned elsewhere: the system store is not asked", true, {none, Pki::instance().otherTsl.cert}, false},
        {"pinned to the server", false, {none, s_services->tlsServer().cert}, true},
        {"pinned to its CA", false, {Pki::instance().ca.cert, none}, true},
    };
    for(const Row &row: rows)
    {
        SCOPED_TRACE(row.name);
        if(row.systemStore)
            ::setenv("SSL_CERT_FILE", s_services->tlsCaFile().c_str(), 1);
        else
            ::unsetenv("SSL_CERT_FILE");
        conf->validationCerts = row.pins;
        Consent yes(true);
        try {
            Container::openPtr(pdf(), &yes);
            EXPECT_TRUE(row.connects) << "connected";
        } catch(const Exception &e) {
            EXPECT_FALSE(row.connects) << e.msg();
            EXPECT_EQ(codeOf(e), Exception::ConnectionFailed) << e.msg();
        }
    }
}

TEST_F(ServicesTest, PdfIsValidatedOnlineOnlyAfterConsent)
{
    s_services->writeCache(cache);
    ASSERT_EQ(load(), "");
    ::setenv("SSL_CERT_FILE", s_services->tlsCaFile().c_str(), 1);
    s_services->setValidationReply(200, PASSED_QUALIFIED);
    int before = s_services->validationRequests;
    Consent no(false);
    try {
        Container::openPtr(pdf(), &no);
        ADD_FAILURE() << "opened";
    } catch(const Exception &e) {
        EXPECT_NE(e.msg().find("Online validation disabled"), std::string::npos) << e.msg();
    }
    EXPECT_EQ(no.asked, 1);
    EXPECT_EQ(s_services->validationRequests, before) << "nothing was sent";

    Consent yes(true);
    auto c = Container::openPtr(pdf(), &yes);
    EXPECT_EQ(c->mediaType(), "application/pdf");
    ASSERT_EQ(c->dataFiles().size(), 1u);
    EXPECT_EQ(c->dataFiles()[0]->fileName(), "doc.pdf");
    std::string request = s_services->lastValidationRequest();
    EXPECT_NE(request.find("\"fileName\":\"doc.pdf\""), std::string::npos) << request;
    EXPECT_NE(request.find("\"document\":\"" + testpki::base64(testpki::readBytes(dir + "/doc.pdf")) + "\""), std::string::npos) << request;
    ASSERT_EQ(c->signatures().size(), 1u);
    const Signature *s = c->signatures()[0];
    EXPECT_EQ(s->profile(), "PAdES_BASELINE_LT");
    EXPECT_EQ(s->signedBy(), SIGNED_BY);
    EXPECT_EQ(s->claimedSigningTime(), "2024-05-01T10:00:00Z");
    // The reply gave this time as 10:00:05+00:00; the library returns the same moment in the Z
    // form.
    EXPECT_EQ(s->trustedSigningTime(), "2024-05-01T10:00:05Z");
    EXPECT_EQ(s->OCSPProducedAt(), "2024-05-01T10:00:06Z");
    EXPECT_EQ(validationCodes(s), std::set<int>{});
    EXPECT_THROW(c->addDataFile("x.txt", {'x'}, "text/plain"), Exception);
    c->save(dir + "/copy.pdf");
    EXPECT_EQ(testpki::readText(dir + "/copy.pdf"), testpki::readText(dir + "/doc.pdf"));

    struct Row { const char *name; std::string reply; std::set<int> v2, v1; };
    // Without "qualified" in the reply the signature fails POLv2 but passes POLv1, so that row has
    // two different sets. The other two verdicts fail both policies alike.
    const Row rows[] = {
        {"not qualified", R"({"signatures": [{"id": "a", "indication": "TOTAL-PASSED"}]})", {Exception::NotQualified}, {}},
        {"failed", R"({"signatures": [{"id": "a", "indication": "TOTAL-FAILED", "subIndication": "HASH_FAILURE"}]})",
         {Exception::SignatureValueInvalid}, {Exception::SignatureValueInvalid}},
        {"indeterminate", R"({"signatures": [{"id": "a", "indication": "INDETERMINATE"}]})",
         {Exception::CertificateUnknown}, {Exception::CertificateUnknown}},
    };
    for(const Row &row: rows)
    {
        SCOPED_TRACE(row.name);
        s_services->setValidationReply(200, row.reply);
        auto r = Container::openPtr(pdf(), &yes);
        EXPECT_EQ(validationCodes(r->signatures()[0], Signature::POLv2), row.v2);
        EXPECT_EQ(validationCodes(r->signatures()[0], Signature::POLv1), row.v1);
    }
    struct Failure { const char *name; int status; std::string reply; int code; };
    // Each of these replies makes opening fail as a whole, unlike the verdicts above, which open
    // and show up when validating. The padding is 17 << 20 = 17,825,792 bytes; two signatures with
    // the same id are refused like a reply that is not JSON.
    const Failure failures[] = {
        {"refused", 403, "{}", Exception::ServiceAccessDenied},
        {"no such path", 404, "{}", Exception::ServiceUrlInvalid},
        {"too many", 429, "{}", Exception::ServiceLimitReached},
        {"garbage", 200, "not json", Exception::ServiceUrlInvalid},
        {"beyond the size cap", 200, "{\"signatures\": [], \"padding\": \"" + std::string(17 << 20, 'x') + "\"}", Exception::ServiceUrlInvalid},
        {"repeated ids", 200, R"({"signatures": [{"id": "a", "indication": "TOTAL-PASSED"}, {"id": "a", "indication": "TOTAL-PASSED"}]})",
         Exception::ServiceUrlInvalid},
    };
    for(const Failure &f: failures)
    {
        SCOPED_TRACE(f.name);
        s_services->setValidationReply(f.status, f.reply);
        try {
            Container::openPtr(pdf(), &yes);
            ADD_FAILURE() << "opened";
        } catch(const Exception &e) {
            EXPECT_EQ(codeOf(e), f.code) << e.msg();
        }
    }
}

TEST_F(ServicesTest, ScrvFilesAndCadesContainersAreJudgedOnline)
{
    s_services->writeCache(cache);
    ASSERT_EQ(load(), "");
    ::setenv("SSL_CERT_FILE", s_services->tlsCaFile().c_str(), 1);
    std::string scrv = dir + "/old.scrv";
    testpki::writeFile(scrv, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<scrv:ScrvFile xmlns:scrv=\"") +
        online::SCRV_NAMESPACE + "\" version=\"1\">"
        "<scrv:DataFile Id=\"D0\" Filename=\"report.txt\" MimeType=\"text/plain\">" + testpki::base64({'h', 'i', '\n'}) + "</scrv:DataFile>"
        "<scrv:DataFile Id=\"D1\" Filename=\"data.bin\">AAEC</scrv:DataFile>"
        "<scrv:Signature Id=\"S0\">opaque</scrv:Signature><scrv:Signature Id=\"S1\">opaque</scrv:Signature></scrv:ScrvFile>\n");
    // The ids match the Signature elements in the file. S0 passes and S1 fails, and signatures()
    // must give them in the file's order.
    s_services->setValidationReply(200, R"({"signatures": [{"id": "S0", "indication": "TOTAL-PASSED", "qualified": true},
        {"id": "S1", "indication": "TOTAL-FAILED"}]})");
    Consent yes(true);
    auto c = Container::openPtr(scrv, &yes);
    EXPECT_EQ(c->mediaType(), online::SCRV_MEDIA_TYPE);
    ASSERT_EQ(c->dataFiles().size(), 2u);
    EXPECT_EQ(c->dataFiles()[0]->fileName(), "report.txt");
    EXPECT_EQ(c->dataFiles()[0]->mediaType(), "text/plain");
    EXPECT_EQ(c->dataFiles()[1]->fileSize(), 3u);
    c->dataFiles()[0]->saveAs(dir + "/report.txt");
    EXPECT_EQ(testpki::readText(dir + "/report.txt"), "hi\n");
    ASSERT_EQ(c->signatures().size(), 2u);
    EXPECT_EQ(validationCodes(c->signatures()[0]), std::set<int>{});
    EXPECT_EQ(validationCodes(c->signatures()[1]), std::set<int>{Exception::SignatureValueInvalid});
    EXPECT_NE(s_services->lastValidationRequest().find("x-scrv\""), std::string::npos) << s_services->lastValidationRequest().substr(0, 200);
    // An SCRV file naming a path is refused before anything is sent.
    int sent = s_services->validationRequests;
    testpki::writeFile(dir + "/evil.scrv", std::string("<scrv:ScrvFile xmlns:scrv=\"") + online::SCRV_NAMESPACE +
        "\"><scrv:DataFile Filename=\"../evil\">AAEC</scrv:DataFile></scrv:ScrvFile>");
    EXPECT_THROW(Container::openPtr(dir + "/evil.scrv", &yes), Exception);
    EXPECT_EQ(s_services->validationRequests, sent);

    // CAdES in ASiC-E: the container's signatures as the service judged them.
    const Pki &pki = Pki::instance();
    testpki::writeFile(dir + "/key.pem", testpki::keyToPem(pki.qualified.key));
    testpki::writeFile(dir + "/cert.pem", testpki::toPem(pki.qualified.cert));
    testpki::writeFile(dir + "/data.txt", std::string("cades data\n"));
    std::string log;
    // The signature is detached, as -nodetach is not given, so the archive must hold data.txt with
    // the same bytes; -binary keeps openssl from converting the line ends.
    ASSERT_EQ(testpki::run("cd " + dir + " && openssl cms -sign -binary -in data.txt -signer cert.pem -inkey key.pem -outform DER -out sig.p7s", &log), 0) << log;
    testpki::writeZip(dir + "/c.asice", {{"mimetype", Container::MIMETYPE_ASIC_E},
        {"META-INF/manifest.xml", "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
            "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.etsi.asic-e+zip\"/>"
            "<manifest:file-entry manifest:full-path=\"data.txt\" manifest:media-type=\"text/plain\"/></manifest:manifest>"},
        {"data.txt", "cades data\n"}, {"META-INF/signature001.p7s", testpki::readText(dir + "/sig.p7s")}});
    s_services->setValidationReply(200, R"({"signatures": [{"id": "x", "indication": "TOTAL-PASSED", "qualified": true, "format": "CAdES_BASELINE_B"}]})");
    Consent no(false);
    // Refused consent stops the opening, whereas an unreachable service further down does not.
    EXPECT_THROW(Container::openPtr(dir + "/c.asice", &no), Exception);
    auto cades = Container::openPtr(dir + "/c.asice", &yes);
    ASSERT_EQ(cades->signatures().size(), 1u);
    // The profile is not taken from the reply, which says CAdES_BASELINE_B, and the certificate
    // must come from the .p7s file, as the reply names none.
    EXPECT_EQ(cades->signatures()[0]->profile(), "CAdES");
    EXPECT_EQ(cades->signatures()[0]->signingCertificate(), pki.qualified.cert);
    EXPECT_EQ(validationCodes(cades->signatures()[0]), std::set<int>{});
    // The service down: the container still opens, its signatures unknown.
    conf->validationUrl = "https://127.0.0.1:1/validate";
    auto offline = Container::openPtr(dir + "/c.asice", &yes);
    EXPECT_EQ(validationCodes(offline->signatures()[0]), std::set<int>{Exception::ValidationDataMissing});
}

TEST_F(ServicesTest, PinnedTimeStampingUnitIsTrustedWithoutTheLists)
{
    s_services->publishLists(7, 30L * 86400, nullptr, true, false);
    s_services->writeCache(cache);
    ASSERT_EQ(load(), "");
    auto sign = [this] {
        auto c = Container::createPtr(dir + "/pinned.asice");
        c->addDataFile("doc.txt", {'d', 'o', 'c'}, "text/plain");
        SoftSigner signer(s_services->qualified());
        signer.setProfile("time-stamp");
        return validationCodes(c->sign(&signer));
    };
    // The time-stamp is checked during signing: sign() itself throws and does not leave the
    // finding to a later validation.
    try {
        sign();
        ADD_FAILURE() << "signed with an unknown time-stamping unit";
    } catch(const Exception &e) {
        EXPECT_EQ(codeOf(e), Exception::CertificateIssuerMissing) << e.msg();
    }
    // The empty certificate pins nothing; the second is the unit's own. The change works without a
    // new load().
    conf->tsCerts = {X509Cert(), Pki::instance().tsa.cert};
    EXPECT_EQ(sign(), std::set<int>{});
}
