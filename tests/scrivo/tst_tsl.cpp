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
#include <sys/stat.h>

using namespace scrivo;
using testpki::Pki;
using testtsl::Service;

namespace {

std::set<int> codes(const Exception &e)
{
    std::set<int> out;
    for(const Exception &c: e.causes())
    {
        out.insert(c.code());
        std::set<int> inner = codes(c);
        out.insert(inner.begin(), inner.end());
    }
    return out;
}

/// Waits for the completion callback of initialize.
struct Completion {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool failed = false;
    std::string message;
    std::set<int> causes;
    std::thread::id thread;

    InitializeCallback callback()
    {
        return [this](const Exception *e) {
            std::lock_guard<std::mutex> lock(mutex);
            failed = e != nullptr;
            if(e)
            {
                message = e->msg();
                causes = codes(*e);
                for(const Exception &c: e->causes())
                    message += " | " + c.msg();
            }
            thread = std::this_thread::get_id();
            done = true;
            cv.notify_all();
        };
    }
    bool wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(60), [this] { return done; });
    }
};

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
        initialize("tsl-test", "tsl-test/1.0", completion.callback());
        EXPECT_TRUE(completion.wait());
        try {
            container->signatures()[0]->validate(policy);
        } catch(const Exception &e) {
            return codes(e);
        }
        return {};
    }

    std::string dir;
    testtsl::TestConf *conf = nullptr;
    std::unique_ptr<Container> container;
};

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
    Completion completion;
    std::set<int> found = loadAndValidate(completion);
    EXPECT_FALSE(completion.failed) << completion.message;
    EXPECT_EQ(found, std::set<int>{Exception::CertificateUnknown});
}

TEST_F(TslTest, TrustFollowsTheServiceAndItsStatusAtSigningTime)
{
    const Pki &pki = Pki::instance();
    struct Row { const char *name; Service svc; std::set<int> v2; std::set<int> v1; };
    Service withdrawn = service(testtsl::CA_QC, pki.ca.cert);
    withdrawn.status = testtsl::WITHDRAWN;
    withdrawn.since = testtsl::isoTime(-3600);
    Service future = service(testtsl::CA_QC, pki.ca.cert);
    future.since = testtsl::isoTime(3600); // granted only after the signing
    future.history = {{"2016-06-30T22:00:00Z", testtsl::WITHDRAWN}};
    Service wasGranted = service(testtsl::CA_QC, pki.ca.cert);
    wasGranted.status = testtsl::WITHDRAWN;
    wasGranted.since = testtsl::isoTime(3600); // withdrawn after the signing
    wasGranted.history = {{"2016-06-30T22:00:00Z", testtsl::GRANTED}};
    const Row rows[] = {
        // The signature carries no intermediate certificate, so the listed CA must be its issuer.
        {"only the root listed", service(testtsl::CA_QC, pki.root.cert), {Exception::CertificateIssuerMissing}, {Exception::CertificateIssuerMissing}},
        {"non-qualified CA", service(testtsl::CA_PKC, pki.ca.cert), {Exception::NotQualified, Exception::CertificateUnknown}, {Exception::CertificateUnknown}},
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
        std::set<int> v1;
        try {
            container->signatures()[0]->validate(Signature::POLv1);
        } catch(const Exception &e) {
            v1 = codes(e);
        }
        EXPECT_EQ(v1, row.v1);
    }
}

TEST_F(TslTest, SynchronousInitializeThrows)
{
    EXPECT_THROW(initialize("sync"), Exception);
    testtsl::writeStandardCache(dir);
    EXPECT_NO_THROW(initialize("sync"));
}
