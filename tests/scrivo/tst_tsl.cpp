/*
 * Tests how the library loads signed trusted lists from a cache directory and how the loaded lists
 * decide whether a signature is trusted. A typical test writes a list of lists and a territory
 * list into the fixture's directory, starts initialize() with a callback and waits for it through
 * Completion, then validates the signature made in SetUp and compares the codes found. That
 * directory is also the cache, so the lists must be in place before loading. A test that has
 * loaded lists calls terminate() before it loads different ones.
 */
#include "SoftSigner.h"
#include "TestPki.h"
#include "TestTsl.h"

#include <scrivo/Conf.h>
#include <scrivo/Container.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <set>
#include <stdexcept>
#include <sys/stat.h>

using namespace scrivo;
using testpki::Pki;
using testtsl::Service;

namespace {

using testtsl::causeCodes;
using testtsl::validationCodes;

/// Waits for the completion callback of initialize.
struct Completion {
    // Guards the fields below: the callback writes them on the loading thread while the test's
    // thread waits.
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool failed = false;
    std::string message;
    std::set<int> causes;
    std::thread::id thread;

    // The returned function keeps a pointer to this object, so a Completion must outlive the
    // loading; the tests see to that by calling wait() before it goes out of scope.
    InitializeCallback callback()
    {
        return [this](const Exception *e) {
            std::lock_guard<std::mutex> lock(mutex);
            failed = e != nullptr;
            if(e)
            {
                message = e->msg();
                causes = causeCodes(*e);
                for(const Exception &c: e->causes())
                    message += " | " + c.msg();
            }
            thread = std::this_thread::get_id();
            done = true;
            // Notified with the lock still held, so the waiting test cannot return and destroy cv
            // before this call is over.
            cv.notify_all();
        };
    }
    bool wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition covers a callback that ran before wait() was called as well as a wake-up
        // without cause. A load that hangs fails the test after 60 seconds.
        return cv.wait_for(lock, std::chrono::seconds(60), [this] { return done; });
    }
};

// Fixture holding one container that is signed before the lists are loaded, so each test can judge
// the same kind of signature against its own lists. The container stays in memory unless a test
// saves it.
class TslTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = testpki::tempDir("tsl");
        conf = new testtsl::TestConf(dir);
        Conf::init(conf);
        std::string data = dir + "/doc.txt";
        testpki::writeFile(data, std::string("document\n"));
        // A container signed with the qualified test key, validated against each list.
        container = Container::createPtr(dir + "/c.asice");
        container->addDataFile(data, "text/plain");
        SoftSigner signer(Pki::instance().qualified);
        container->sign(&signer);
    }
    void TearDown() override
    {
        terminate();
        container.reset();
        Conf::init(nullptr);
    }

    /// Loads the cache with a callback and returns the validation codes of the signature.
    std::set<int> loadAndValidate(Completion &completion, const std::string &policy = Signature::POLv2)
    {
        load(completion);
        return validationCodes(container->signatures()[0], policy);
    }

    /// Loads the cache with a callback and waits for it.
    static void load(Completion &completion)
    {
        initialize("tsl-test", "tsl-test/1.0", completion.callback());
        // ASSERT_TRUE needs a function that returns void, which is why this is apart from
        // loadAndValidate(). On a timeout it leaves just this function; the calling test goes on.
        ASSERT_TRUE(completion.wait());
    }

    std::string dir;
    testtsl::TestConf *conf = nullptr;
    std::unique_ptr<Container> container;
};

// The fields not set here keep the defaults of Service; the tests below change status, since and
// history where time matters.
Service service(const char *type, const scrivo::X509Cert &cert)
{
    Service s;
    s.type = type;
    s.cert = cert;
    return s;
}

} // namespace

TEST_F(TslTest, LoadsOnItsOwnThreadAndTrustsTheGrantedCa)
{
    testtsl::writeStandardCache(dir);
    Completion completion;
    std::set<int> found = loadAndValidate(completion);
    EXPECT_FALSE(completion.failed) << completion.message;
    EXPECT_NE(completion.thread, std::this_thread::get_id());
    // CertificateUnknown is the good outcome here: the path leads to a listed CA and just the
    // certificate's status stays open. An unlisted CA would give CertificateIssuerMissing.
    EXPECT_EQ(found, std::set<int>{Exception::CertificateUnknown});
    EXPECT_EQ(userAgent(), "tsl-test/1.0");
    EXPECT_EQ(conf->expiredAsked, 0);
}

TEST_F(TslTest, WithoutListsNothingIsTrusted)
{
    Completion completion;
    std::set<int> found = loadAndValidate(completion);
    EXPECT_TRUE(completion.failed);
    EXPECT_TRUE(found.count(Exception::ValidationDataMissing)) << ::testing::PrintToString(found);
}

TEST_F(TslTest, ListOfListsSignedByAnotherKeyIsRefused)
{
    const Pki &pki = Pki::instance();
    // The list of lists is signed by otherTsl, which the configuration does not name. XQ.xml is in
    // order, so the failure can come from the first list alone.
    testtsl::signList(testtsl::listOfLists({{"XQ", pki.tsl.cert}}, testtsl::isoTime(86400)), pki.otherTsl, dir + "/eu-lotl.xml");
    testtsl::signList(testtsl::territoryList("XQ", {service(testtsl::CA_QC, pki.ca.cert)}, testtsl::isoTime(86400)), pki.tsl, dir + "/XQ.xml");
    Completion completion;
    std::set<int> found = loadAndValidate(completion);
    EXPECT_TRUE(completion.failed);
    EXPECT_NE(completion.message.find("not signed by a configured certificate"), std::string::npos) << completion.message;
    EXPECT_TRUE(found.count(Exception::ValidationDataMissing));
}

TEST_F(TslTest, TerritoryListMustMatchItsPointer)
{
    const Pki &pki = Pki::instance();
    // The pointer names the other signer's certificate: XQ.xml does not verify.
    testtsl::signList(testtsl::listOfLists({{"XQ", pki.otherTsl.cert}}, testtsl::isoTime(86400)), pki.tsl, dir + "/eu-lotl.xml");
    testtsl::signList(testtsl::territoryList("XQ", {service(testtsl::CA_QC, pki.ca.cert)}, testtsl::isoTime(86400)), pki.tsl, dir + "/XQ.xml");
    Completion completion;
    loadAndValidate(completion);
    EXPECT_TRUE(completion.failed);
    EXPECT_NE(completion.message.find("XQ.xml"), std::string::npos) << completion.message;
}

TEST_F(TslTest, ChangedListIsRefused)
{
    testtsl::writeStandardCache(dir);
    std::string xml = testpki::readText(dir + "/XQ.xml");
    size_t pos = xml.find("Test Trust");
    ASSERT_NE(pos, std::string::npos);
    // Both texts have 10 characters, so the file keeps its length and structure and just the
    // signed content no longer fits its digest.
    xml.replace(pos, 10, "Evil Trust");
    testpki::writeFile(dir + "/XQ.xml", xml);
    Completion completion;
    loadAndValidate(completion);
    EXPECT_TRUE(completion.failed);
    EXPECT_NE(completion.message.find("changed after signing"), std::string::npos) << completion.message;
}

TEST_F(TslTest, ExpiredListsOnlyWhenAllowed)
{
    const Pki &pki = Pki::instance();
    // The next update of the list of lists was a day ago, that of XQ.xml is a day ahead, so
    // exactly one question is expected.
    testtsl::signList(testtsl::listOfLists({{"XQ", pki.tsl.cert}}, testtsl::isoTime(-86400)), pki.tsl, dir + "/eu-lotl.xml");
    testtsl::signList(testtsl::territoryList("XQ", {service(testtsl::CA_QC, pki.ca.cert)}, testtsl::isoTime(86400)), pki.tsl, dir + "/XQ.xml");
    {
        Completion completion;
        std::set<int> found = loadAndValidate(completion);
        EXPECT_TRUE(completion.failed);
        EXPECT_NE(completion.message.find("expired"), std::string::npos) << completion.message;
        EXPECT_TRUE(found.count(Exception::ValidationDataMissing));
        EXPECT_EQ(conf->expiredAsked, 1);
    }
    terminate();
    conf->allowExpired = true;
    // A used Completion keeps done set and its wait() would return at once, so the second load
    // needs a new one.
    Completion completion;
    std::set<int> found = loadAndValidate(completion);
    EXPECT_FALSE(completion.failed) << completion.message;
    EXPECT_EQ(found, std::set<int>{Exception::CertificateUnknown});
}

TEST_F(TslTest, NextUpdateWithAShortZoneOffsetIsNoTime)
{
    const Pki &pki = Pki::instance();
    testtsl::signList(testtsl::listOfLists({{"XQ", pki.tsl.cert}}, testtsl::isoTime(30 * 86400)), pki.tsl, dir + "/eu-lotl.xml");
    std::string next = testtsl::isoTime(30 * 86400);
    // Replaces the final Z, so that 10:00:00Z, for example, becomes 10:00:00+1:2. The date is 30
    // days ahead, so the list can count as expired just because its time is not accepted.
    next.replace(next.size() - 1, 1, "+1:2");
    testtsl::signList(testtsl::territoryList("XQ", {service(testtsl::CA_QC, pki.ca.cert)}, next), pki.tsl, dir + "/XQ.xml");
    Completion completion;
    std::set<int> found = loadAndValidate(completion);
    EXPECT_TRUE(completion.failed);
    EXPECT_NE(completion.message.find("XQ.xml has expired"), std::string::npos) << completion.message;
    EXPECT_TRUE(found.count(Exception::CertificateIssuerMissing) || found.count(Exception::ValidationDataMissing))
        << ::testing::PrintToString(found);
}

TEST_F(TslTest, BuiltInListsVerifyWithTheBuiltInConfiguration)
{
    // The program's lists (client/resources/tsl) load with the signer that its built-in
    // central configuration names in TSL-CERTS, and point to each other.
    const std::string resources = std::string(QSCRIVO_SOURCE_DIR) + "/client/resources";
    std::string config = testpki::readText(resources + "/config.json");
    size_t at = config.find("\"TSL-CERTS\": [\"");
    ASSERT_NE(at, std::string::npos);
    // 15 is the length of the text searched for, so at now points to the first Base64 character;
    // the next quote ends the first certificate.
    at += 15;
    std::string b64 = config.substr(at, config.find('"', at) - at);
    testpki::writeFile(dir + "/cert.b64", b64);
    ASSERT_EQ(testpki::run("base64 -d " + dir + "/cert.b64 > " + dir + "/cert.der"), 0);
    conf->certs = {X509Cert(testpki::readBytes(dir + "/cert.der"))};
    ASSERT_EQ(testpki::run("cp " + resources + "/tsl/eu-lotl.xml " + resources + "/tsl/XQ.xml " + dir + "/"), 0);
    Completion completion;
    load(completion);
    // allowExpired is left off, so success also means that the next update of both lists lies
    // ahead.
    EXPECT_FALSE(completion.failed) << completion.message;
    EXPECT_NE(testpki::readText(dir + "/eu-lotl.xml").find("<tsl:SchemeTerritory>XQ</tsl:SchemeTerritory>"), std::string::npos);
    // Lists by another signer are not taken for them.
    terminate();
    conf->certs = {Pki::instance().tsl.cert};
    Completion other;
    load(other);
    EXPECT_TRUE(other.failed);
}

TEST_F(TslTest, TrustFollowsTheServiceAndItsStatusAtSigningTime)
{
    const Pki &pki = Pki::instance();
    struct Row { const char *name; Service svc; std::set<int> v2; std::set<int> v1; };
    Service withdrawn = service(testtsl::CA_QC, pki.ca.cert);
    withdrawn.status = testtsl::WITHDRAWN;
    // Withdrawn an hour ago, while SetUp signed the container moments ago, so the signing falls
    // into the withdrawn period.
    withdrawn.since = testtsl::isoTime(-3600);
    Service future = service(testtsl::CA_QC, pki.ca.cert);
    future.since = testtsl::isoTime(3600); // granted only after the signing
    // history holds the earlier status, since the start of the current one. The signing lies after
    // 2016 and before the coming grant, so the withdrawn entry counts and the CA is not trusted.
    future.history = {{"2016-06-30T22:00:00Z", testtsl::WITHDRAWN}};
    Service wasGranted = service(testtsl::CA_QC, pki.ca.cert);
    wasGranted.status = testtsl::WITHDRAWN;
    wasGranted.since = testtsl::isoTime(3600); // withdrawn after the signing
    // The other way round: the signing falls into the period granted from 2016, so the coming
    // withdrawal does not matter and the path is accepted.
    wasGranted.history = {{"2016-06-30T22:00:00Z", testtsl::GRANTED}};
    // v2 and v1 are the codes expected under each policy. They differ for the non-qualified CA
    // alone, which is refused for POLv2 but completes the path for POLv1.
    const Row rows[] = {
        // The signature carries no intermediate certificate, so the listed CA must be its issuer.
        {"only the root listed", service(testtsl::CA_QC, pki.root.cert), {Exception::CertificateIssuerMissing}, {Exception::CertificateIssuerMissing}},
        // Not asked for its status where it already fails the policy.
        {"non-qualified CA", service(testtsl::CA_PKC, pki.ca.cert), {Exception::NotQualified}, {Exception::CertificateUnknown}},
        {"unrelated CA", service(testtsl::CA_QC, pki.otherTsl.cert), {Exception::CertificateIssuerMissing}, {Exception::CertificateIssuerMissing}},
        {"withdrawn", withdrawn, {Exception::CertificateIssuerMissing}, {Exception::CertificateIssuerMissing}},
        {"granted later", future, {Exception::CertificateIssuerMissing}, {Exception::CertificateIssuerMissing}},
        {"withdrawn later", wasGranted, {Exception::CertificateUnknown}, {Exception::CertificateUnknown}},
    };
    for(const Row &row: rows)
    {
        SCOPED_TRACE(row.name);
        terminate();
        testtsl::writeStandardCache(dir, {row.svc});
        Completion completion;
        std::set<int> v2 = loadAndValidate(completion, Signature::POLv2);
        EXPECT_FALSE(completion.failed) << completion.message;
        EXPECT_EQ(v2, row.v2);
        EXPECT_EQ(validationCodes(container->signatures()[0], Signature::POLv1), row.v1);
    }
}

TEST_F(TslTest, SynchronousInitializeThrows)
{
    // Without a callback the error comes to the caller as an exception. A failed call leaves the
    // library able to start once the lists are there.
    EXPECT_THROW(initialize("sync"), Exception);
    testtsl::writeStandardCache(dir);
    EXPECT_NO_THROW(initialize("sync"));
}

TEST_F(TslTest, TimeStampedAsicS)
{
    const Pki &pki = Pki::instance();
    std::string work = testpki::tempDir("tst");
    std::string asics = work + "/stamped.asics";
    testpki::writeFile(work + "/data.txt", std::string("time-stamped document\n"));
    // Also leaves token.tst in work, which the openssl command further down reads.
    testpki::writeTimeStampedAsicS(asics, work, "data.txt", testpki::readText(work + "/data.txt"));
    std::string log;

    Service tsa;
    tsa.type = "http://uri.etsi.org/TrstSvc/Svctype/TSA/QTST";
    tsa.cert = pki.tsa.cert;
    testtsl::writeStandardCache(dir, {service(testtsl::CA_QC, pki.ca.cert), tsa});
    Completion completion;
    load(completion);
    ASSERT_FALSE(completion.failed) << completion.message;

    auto c = Container::openPtr(asics);
    EXPECT_EQ(c->mediaType(), Container::MIMETYPE_ASIC_S);
    ASSERT_EQ(c->signatures().size(), 1u);
    const Signature *ts = c->signatures()[0];
    EXPECT_EQ(ts->profile(), "TimeStampToken");
    EXPECT_EQ(ts->TimeStampTime().size(), 20u);
    EXPECT_EQ(ts->trustedSigningTime(), ts->TimeStampTime());
    EXPECT_EQ(ts->TimeStampCertificate(), pki.tsa.cert);
    EXPECT_EQ(ts->messageImprint(), c->dataFiles()[0]->calcDigest("http://www.w3.org/2001/04/xmlenc#sha256"));
    EXPECT_NO_THROW(ts->validate(Signature::POLv2));

    std::string changed = work + "/changed.asics";
    ASSERT_EQ(testpki::rezip(asics, changed, "flip data.txt 0", &log), 0) << log;
    auto bad = Container::openPtr(changed);
    // The changed archive still opens; the difference appears when the imprint is compared with
    // the data.
    EXPECT_TRUE(validationCodes(bad->signatures()[0]).count(Exception::DigestMismatch));

    // The same token signed by a certificate not meant for time-stamping, under a CA that is
    // listed as a time-stamping service, is refused.
    terminate();
    Service tsaCa = tsa;
    tsaCa.cert = pki.ca.cert;
    testtsl::writeStandardCache(dir, {service(testtsl::CA_QC, pki.ca.cert), tsaCa});
    Completion again;
    load(again);
    ASSERT_FALSE(again.failed) << again.message;
    testpki::writeFile(work + "/q.pem", testpki::toPem(pki.qualified.cert));
    testpki::writeFile(work + "/qkey.pem", testpki::keyToPem(pki.qualified.key));
    // The first command takes the TSTInfo content out of the token, with -noverify leaving out the
    // check of the certificate chain. The second signs the same content with the qualified
    // signer's key, and -nodetach keeps it inside. The imprint therefore still fits data.txt, and
    // the signing certificate is the difference that matters.
    ASSERT_EQ(testpki::run("cd " + work + " && openssl cms -verify -noverify -inform DER -in token.tst -out tstinfo.der"
        " && openssl cms -sign -binary -nodetach -nosmimecap -in tstinfo.der -econtent_type id-smime-ct-TSTInfo"
        " -signer q.pem -inkey qkey.pem -outform DER -out other.tst", &log), 0) << log;
    std::string other = work + "/other.asics";
    testpki::writeZip(other, {{"mimetype", Container::MIMETYPE_ASIC_S}, {"data.txt", testpki::readText(work + "/data.txt")},
        {"META-INF/timestamp.tst", testpki::readText(work + "/other.tst")}});
    auto o = Container::openPtr(other);
    ASSERT_EQ(o->signatures().size(), 1u);
    EXPECT_EQ(o->signatures()[0]->TimeStampCertificate(), pki.qualified.cert);
    EXPECT_EQ(validationCodes(o->signatures()[0]), std::set<int>{Exception::CertificateInvalid});
}

TEST_F(TslTest, CarriedCertificatesOnlyHelpBuildThePath)
{
    const Pki &pki = Pki::instance();
    container->save();
    std::string work = testpki::tempDir("carried");
    std::string log;
    std::string xml = testpki::readEntry(container->path(), "META-INF/signatures0.xml");
    size_t end = xml.find("</xades:QualifyingProperties>");
    ASSERT_NE(end, std::string::npos);
    // Unsigned properties lie outside what the signature covers, so adding them does not break it.
    xml.insert(end, "<xades:UnsignedProperties><xades:UnsignedSignatureProperties><xades:CertificateValues>"
        "<xades:EncapsulatedX509Certificate>" + testpki::base64(pki.ca.cert.der()) + "</xades:EncapsulatedX509Certificate>"
        "</xades:CertificateValues></xades:UnsignedSignatureProperties></xades:UnsignedProperties>");
    std::string carried = work + "/carried.asice";
    ASSERT_EQ(testpki::replaceEntry(container->path(), carried, "META-INF/signatures0.xml", xml, &log), 0) << log;

    // Only the root is listed: the carried issuing CA completes the path.
    testtsl::writeStandardCache(dir, {service(testtsl::CA_QC, pki.root.cert)});
    Completion completion;
    load(completion);
    auto c = Container::openPtr(carried);
    // Without the carried certificate the same list gives CertificateIssuerMissing, as the row
    // "only the root listed" above shows.
    EXPECT_EQ(validationCodes(c->signatures()[0]), std::set<int>{Exception::CertificateUnknown});

    // A carried certificate is never an anchor: with an unrelated list the path still fails.
    terminate();
    testtsl::writeStandardCache(dir, {service(testtsl::CA_QC, pki.otherTsl.cert)});
    Completion again;
    load(again);
    // c was opened under the earlier lists; validation goes by the lists loaded now.
    EXPECT_EQ(validationCodes(c->signatures()[0]), std::set<int>{Exception::CertificateIssuerMissing});
}

TEST_F(TslTest, ExclusiveCanonicalizationWithInclusivePrefixes)
{
    const Pki &pki = Pki::instance();
    // Applied before signList(), so that the signature is made over the changed elements. Both
    // find() calls must hit: replace() throws std::out_of_range for npos, so a changed template
    // fails the test instead of passing unnoticed. The listed prefixes follow the inclusive rules,
    // which write their declarations out even where exclusive canonicalization would drop them.
    auto withPrefixes = [](std::string xml) {
        const std::string transform = "<ds:Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>";
        const std::string method = "<ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>";
        const std::string ec = " xmlns:ec=\"http://www.w3.org/2001/10/xml-exc-c14n#\"";
        xml.replace(xml.find(transform), transform.size(), "<ds:Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\">"
            "<ec:InclusiveNamespaces" + ec + " PrefixList=\"tslx\"/></ds:Transform>");
        xml.replace(xml.find(method), method.size(), "<ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\">"
            "<ec:InclusiveNamespaces" + ec + " PrefixList=\"tsl tslx\"/></ds:CanonicalizationMethod>");
        return xml;
    };
    testtsl::signList(withPrefixes(testtsl::listOfLists({{"XQ", pki.tsl.cert}}, testtsl::isoTime(86400))), pki.tsl, dir + "/eu-lotl.xml");
    testtsl::signList(withPrefixes(testtsl::territoryList("XQ", {service(testtsl::CA_QC, pki.ca.cert)}, testtsl::isoTime(86400))), pki.tsl, dir + "/XQ.xml");
    Completion completion;
    std::set<int> found = loadAndValidate(completion);
    EXPECT_FALSE(completion.failed) << completion.message;
    EXPECT_EQ(found, std::set<int>{Exception::CertificateUnknown});
}

TEST_F(TslTest, CallbackMayThrowOrStartTheLibraryAgain)
{
    testtsl::writeStandardCache(dir);
    // An exception from the callback does not end the process.
    Completion first;
    // The result is recorded before the throw, so wait() can still succeed; the library has to
    // catch what the callback throws on its loading thread.
    initialize("tsl-test", "tsl-test/1.0", [&first](const Exception *e) {
        first.callback()(e);
        throw std::runtime_error("callback failed");
    });
    ASSERT_TRUE(first.wait());
    EXPECT_FALSE(first.failed) << first.message;
    terminate();

    // Starting again from the callback itself neither deadlocks nor ends the process.
    Completion second;
    // The first load's result is ignored; second is completed by the inner initialize(), which is
    // called while the outer callback is still running.
    initialize("tsl-test", "tsl-test/1.0", [&second](const Exception *) {
        initialize("tsl-test", "tsl-test/1.0", second.callback());
    });
    ASSERT_TRUE(second.wait());
    EXPECT_FALSE(second.failed) << second.message;
    EXPECT_EQ(validationCodes(container->signatures()[0]), std::set<int>{Exception::CertificateUnknown});
}

TEST_F(TslTest, FailingConfigurationEndsTheLoading)
{
    // Fails with a std::runtime_error, not with the library's Exception, when the loading asks for
    // the certificates.
    struct ThrowingConf : testtsl::TestConf {
        using TestConf::TestConf;
        std::vector<X509Cert> TSLCerts() const override { throw std::runtime_error("certificates unavailable"); }
    };
    testtsl::writeStandardCache(dir);
    Conf::init(new ThrowingConf(dir));
    // init() has replaced the configuration this pointed to, so the old pointer must not be used
    // any more.
    conf = nullptr;
    Completion completion;
    load(completion);
    EXPECT_TRUE(completion.failed);
    // The callback takes an Exception pointer, so the foreign error has to arrive as text inside
    // one.
    EXPECT_NE(completion.message.find("certificates unavailable"), std::string::npos) << completion.message;
    // Validation does not wait for a loading that has ended.
    EXPECT_EQ(validationCodes(container->signatures()[0]), std::set<int>{Exception::ValidationDataMissing});
    // The synchronous call passes the original exception through with its type.
    EXPECT_THROW(initialize("sync"), std::runtime_error);
    EXPECT_EQ(validationCodes(container->signatures()[0]), std::set<int>{Exception::ValidationDataMissing});
}
