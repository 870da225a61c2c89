// Long-term signatures against real services on 127.0.0.1: time-stamps (OpenSSL's TS
// responder), OCSP (Debian's openssl ocsp), B-LT and B-LTA, extension, and the codes of every
// service failure. Checked independently with openssl ts -verify, openssl ocsp -respin and
// xmlsec1 --verify.
#include "Corvania.h"
#include "SoftSigner.h"
#include "TestPki.h"
#include "TestTsl.h"
#include "TrustServices.h"

#include <scrivo/Conf.h>
#include <scrivo/Container.h>

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>

using namespace scrivo;
using testpki::Pki;
using testtsl::validationCodes;

namespace {

// Shared fixture for tests that sign, reopen and validate containers against one running set of
// local services. The services live for the whole suite, so settings changed by one test are
// visible to the next until SetUp puts them back; certificate statuses set with setRevoked are not
// among those, so a test that changes a shared signer restores it itself.
class LongTermTest : public ::testing::Test
{
protected:
    // Starts the services once and writes the two data files that sign puts into its containers.
    static void SetUpTestSuite()
    {
        s_services = new testservices::TrustServices;
        s_dir = testpki::tempDir("longterm");
        testpki::writeFile(s_dir + "/first.txt", std::string("first file\n"));
        // The length is given because the content starts with a zero byte, which would otherwise
        // end the string at once: three control bytes, a space and the six letters make 10.
        testpki::writeFile(s_dir + "/second.bin", std::string("\x00\x01\x02 second", 10));
    }
    static void TearDownTestSuite()
    {
        delete s_services;
        s_services = nullptr;
    }
    // Runs before each test and brings every service switch used here back to normal, then builds
    // the library's state from nothing. The order counts: the cache is written before the
    // configuration that reads it, and the configuration is in place before initialize.
    void SetUp() override
    {
        s_services->tsaHttpStatus = 200;
        s_services->tsaWrongContentType = false;
        s_services->tsaWrongNonce = false;
        s_services->tsaClockOffset = 0;
        s_services->ocspMode = testservices::TrustServices::OcspMode::Normal;
        s_services->ocspHttpStatus = 200;
        s_services->ocspClockOffset = 0;
        cache = testpki::tempDir("longterm-tsl");
        s_services->writeCache(cache);
        conf = new testtsl::TestConf(cache);
        // Set before initialize, though tests also change this field later and the next signing
        // follows the new address.
        conf->tsUrl = s_services->tsaUrl();
        Conf::init(conf);
        initialize("longterm-test");
    }
    // Undoes SetUp in reverse: the library is shut down while its configuration is still
    // installed, and only then is that taken away.
    void TearDown() override
    {
        terminate();
        Conf::init(nullptr);
    }

    /// A container with two files signed by who with the profile, saved.
    std::string sign(const std::string &name, const testpki::Issued &who, const std::string &profile)
    {
        std::string path = s_dir + "/" + name;
        auto c = Container::createPtr(path);
        // Both files go in before signing, since the signature covers the data files present at
        // that moment.
        c->addDataFile(s_dir + "/first.txt", "text/plain");
        c->addDataFile(s_dir + "/second.bin", "application/octet-stream");
        SoftSigner signer(who);
        signer.setProfile(profile);
        signer.setUserAgent("longterm-test/1.0");
        c->sign(&signer);
        c->save();
        return path;
    }

    /// The code of signing with the profile, 0 when it succeeded.
    int signingCode(const testpki::Issued &who, const std::string &profile, std::string *message = nullptr)
    {
        try {
            // The same file name is used for each call, so successive calls write over each other
            // and nothing should rely on this container afterwards.
            sign("code.asice", who, profile);
        } catch(const Exception &e) {
            if(message)
                *message = e.msg();
            // The outer exception often says only General, so the loop looks through its direct
            // causes and takes the first more specific code. For General with causes General and
            // NetworkError the result is NetworkError; an outer code other than General is kept as
            // it is.
            int code = e.code();
            for(const Exception &c: e.causes())
                if(code == Exception::General)
                    code = c.code();
            return code;
        }
        return 0;
    }

    // The raw text of the first signature's document, for cutting out values and for swapping
    // them.
    static std::string xmlOf(const std::string &container)
    {
        return testpki::readEntry(container, "META-INF/signatures0.xml");
    }

    /// xmlsec1 --verify of a signature document of the container over the named data files.
    static int xmlsecVerify(const std::string &container, const testpki::Issued &signer, const std::vector<std::string> &files,
                            std::string *log, const std::string &entry = "META-INF/signatures0.xml")
    {
        // A fresh directory for each call, so unzip never meets files of an earlier container and
        // has nothing to ask about overwriting.
        std::string work = testpki::tempDir("xmlsec");
        testpki::writeFile(work + "/signer.pem", testpki::toPem(signer.cert));
        if(int rc = testpki::run("cd " + work + " && unzip -q " + container + " -d x", log))
            return rc;
        std::string maps;
        // The references in the signature name the data files as relative addresses; each is
        // mapped to the unpacked file of the same name, which works because the command runs
        // inside the unpacked directory.
        for(const std::string &f: files)
            maps += " --url-map:" + f + " " + f;
        // xmlsec1 has no schema telling it that Id is an identifier, so the attribute is declared
        // for SignedProperties; without it the reference to that element could not be resolved.
        // The result is the exit status, 0 for a valid signature.
        return testpki::run("cd " + work + "/x && xmlsec1 --verify --pubkey-cert-pem ../signer.pem"
            " --id-attr:Id http://uri.etsi.org/01903/v1.3.2#:SignedProperties" + maps + " " + entry, log);
    }

    // The text between the first start marker and the first end marker after it, or an empty
    // string when either is missing. For "<a>xy</a>" with "<a>" and "</a>", a is 0 and b is 5, so
    // 5 - 0 - 3 = 2 characters from position 3 give "xy". Callers must check for empty before
    // using the result in a search.
    static std::string between(const std::string &xml, const std::string &start, const std::string &end)
    {
        size_t a = xml.find(start);
        size_t b = xml.find(end, a == std::string::npos ? 0 : a + start.size());
        return a == std::string::npos || b == std::string::npos ? std::string() : xml.substr(a + start.size(), b - a - start.size());
    }

    // Static so that it outlives single tests, and so that the capture-free lambdas in the failure
    // table can reach it.
    static testservices::TrustServices *s_services;
    static std::string s_dir;
    std::string cache;
    // Kept after Conf::init so that a test can change addresses in the middle of its run.
    testtsl::TestConf *conf = nullptr;
};
testservices::TrustServices *LongTermTest::s_services = nullptr;
std::string LongTermTest::s_dir;

} // namespace

// Checks the time-stamp profile twice: through the library's own validation and accessors, then
// with outside tools on values cut straight from the XML, so that an error made alike in signing
// and validating would still show.
TEST_F(LongTermTest, TimeStampProfileIsAValidLongTermSignature)
{
    std::string path = sign("lt.asice", s_services->qualified(), "time-stamp");
    auto c = Container::openPtr(path);
    ASSERT_EQ(c->signatures().size(), 1u);
    const Signature *s = c->signatures()[0];
    EXPECT_EQ(s->profile(), "BES/time-stamp");
    EXPECT_EQ(validationCodes(s, Signature::POLv2), std::set<int>{});
    EXPECT_EQ(validationCodes(s, Signature::POLv1), std::set<int>{});
    // Twenty characters is the length of a UTC time such as 2030-01-02T03:04:05Z.
    EXPECT_EQ(s->TimeStampTime().size(), 20u);
    EXPECT_EQ(s->trustedSigningTime(), s->TimeStampTime());
    EXPECT_EQ(s->TimeStampCertificate(), Pki::instance().tsa.cert);
    EXPECT_FALSE(s->OCSPProducedAt().empty());
    // These are strings; comparing them as text gives the order in time because the fields run
    // from year to second with fixed widths.
    EXPECT_GE(s->OCSPProducedAt(), s->TimeStampTime());
    EXPECT_EQ(s->OCSPCertificate(), s_services->ocspResponder().cert);
    // 32 bytes is the size of a SHA-256 digest.
    EXPECT_EQ(s->messageImprint().size(), 32u);
    EXPECT_TRUE(s->ArchiveTimeStamps().empty());

    // Independent checks: the time-stamp over the canonical SignatureValue, the embedded OCSP
    // reply, and the signature itself.
    std::string work = testpki::tempDir("lt-check");
    std::string xml = xmlOf(path);
    std::string value = between(xml, "<ds:SignatureValue Id=\"S0-SIG\">", "</ds:SignatureValue>");
    ASSERT_FALSE(value.empty()) << xml;
    // The time-stamp covers the canonical form of the SignatureValue element, and inclusive
    // canonicalization writes out namespaces inherited from its ancestors. Cut out of its document
    // the element would lose them, so all three are declared here again; a missing prefix or a
    // different Id changes the digest and the token no longer matches.
    testpki::writeFile(work + "/value.xml", "<ds:SignatureValue xmlns:asic=\"http://uri.etsi.org/02918/v1.2.1#\" "
        "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" xmlns:xades=\"http://uri.etsi.org/01903/v1.3.2#\" Id=\"S0-SIG\">" +
        value + "</ds:SignatureValue>");
    std::string token = between(xml, "<xades:EncapsulatedTimeStamp Id=\"S0-T0-TS\">", "</xades:EncapsulatedTimeStamp>");
    std::string ocsp = between(xml, "<xades:EncapsulatedOCSPValue Id=\"S0-RV-0\">", "</xades:EncapsulatedOCSPValue>");
    ASSERT_FALSE(token.empty());
    ASSERT_FALSE(ocsp.empty());
    testpki::writeFile(work + "/token.b64", token);
    testpki::writeFile(work + "/ocsp.b64", ocsp);
    // Issuing CA and root together, so that openssl can build the chain up to a self-signed
    // certificate.
    testpki::writeFile(work + "/ca.pem", testpki::toPem(Pki::instance().ca.cert) + testpki::toPem(Pki::instance().root.cert));
    testpki::writeFile(work + "/signer.pem", testpki::toPem(s_services->qualified().cert));
    testpki::writeFile(work + "/issuer.pem", testpki::toPem(Pki::instance().ca.cert));
    std::string log;
    // The file is canonicalized first because openssl hashes its bytes as they stand. The option
    // -token_in is needed since the signature holds the bare token, not a full time-stamp
    // response.
    EXPECT_EQ(testpki::run("cd " + work + " && xmllint --c14n11 value.xml > value.c14n && base64 -d token.b64 > token.der"
        " && openssl ts -verify -data value.c14n -in token.der -token_in -CAfile ca.pem", &log), 0) << log;
    // The embedded reply is read from the file instead of asking the responder. A request made
    // here would carry a new nonce that the stored reply cannot match, hence -no_nonce.
    EXPECT_EQ(testpki::run("cd " + work + " && base64 -d ocsp.b64 > ocsp.der && openssl ocsp -respin ocsp.der -issuer issuer.pem"
        " -cert signer.pem -CAfile ca.pem -no_nonce", &log), 0) << log;
    // The exit status alone does not tell a good certificate from a revoked one, so the printed
    // status is checked as well.
    EXPECT_NE(log.find(": good"), std::string::npos) << log;
    EXPECT_NE(log.find("Response verify OK"), std::string::npos) << log;
    EXPECT_EQ(xmlsecVerify(path, s_services->qualified(), {"first.txt", "second.bin"}, &log), 0) << log;
}

// Separates three questions: whether the signer is qualified, which policy is applied, and what
// the responder says. The first only affects validation, while the last already stops signing with
// this profile.
TEST_F(LongTermTest, StatusFollowsQualificationAndTheResponder)
{
    // Not qualified: POLv2 fails only on that, POLv1 passes (the restricted result).
    auto plain = Container::openPtr(sign("plain.asice", s_services->plain(), "time-stamp"));
    EXPECT_EQ(validationCodes(plain->signatures()[0], Signature::POLv2), std::set<int>{Exception::NotQualified});
    EXPECT_EQ(validationCodes(plain->signatures()[0], Signature::POLv1), std::set<int>{});
    // The responder says revoked, or does not know the certificate: no signature is made.
    EXPECT_EQ(signingCode(s_services->revoked(), "time-stamp"), Exception::CertificateRevoked);
    EXPECT_EQ(signingCode(s_services->unknown(), "time-stamp"), Exception::CertificateUnknown);
    // A signature without revocation data by the revoked signer: invalid when asked online.
    auto c = Container::createPtr(s_dir + "/revoked-b.asice");
    c->addDataFile(s_dir + "/first.txt", "text/plain");
    SoftSigner signer(s_services->revoked());
    // No profile is set on this signer, so signing does not ask for a status and succeeds even
    // though the certificate is revoked; the revocation comes out only in the validation below.
    c->sign(&signer);
    c->save();
    EXPECT_EQ(validationCodes(Container::openPtr(s_dir + "/revoked-b.asice")->signatures()[0]),
              std::set<int>{Exception::CertificateRevoked});
}

// A certificate issued during the test must work from end to end: the responder answers for it,
// the signature validates, and a later revocation takes effect at the next signing.
TEST_F(LongTermTest, SignersIssuedForOtherKeysAreKnownToTheResponder)
{
    // A key of the caller's own (a P-384 key as a remote signing service holds it).
    testpki::KeyPtr p384(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384"), EVP_PKEY_free);
    ASSERT_TRUE(p384);
    const testpki::Issued mine = s_services->issueSigner("MOBILE", p384, true, corvania::youngHolder.serialNumber());
    EXPECT_EQ(mine.key, p384);
    EXPECT_EQ(mine.cert.subjectName("serialNumber"), corvania::youngHolder.serialNumber());
    EXPECT_EQ(mine.cert.subjectName("CN"), "MOBILE,TEST," + corvania::youngHolder.serialNumber());
    auto c = Container::openPtr(sign("issued.asice", mine, "time-stamp"));
    EXPECT_EQ(validationCodes(c->signatures()[0], Signature::POLv2), std::set<int>{});
    EXPECT_EQ(c->signatures()[0]->signingCertificate(), mine.cert);
    // Not qualified: the restricted result; revoked afterwards: a new signature is refused.
    const testpki::Issued plain = s_services->issueSigner("PLAINER", {}, false);
    EXPECT_EQ(plain.cert.subjectName("serialNumber"), corvania::holder.serialNumber());
    EXPECT_EQ(validationCodes(Container::openPtr(sign("issued-plain.asice", plain, "time-stamp"))->signatures()[0],
                              Signature::POLv2), std::set<int>{Exception::NotQualified});
    // Revoked a minute ago, so the status is already in force when the next signature is
    // attempted.
    s_services->setRevoked(mine, -60);
    EXPECT_EQ(signingCode(mine, "time-stamp"), Exception::CertificateRevoked);
}

TEST_F(LongTermTest, ConfiguredResponderComesBeforeTheCertificates)
{
    // The standard test signer names no responder: none is known until the configuration names one.
    const testpki::Issued &bare = Pki::instance().qualified;
    std::string message;
    EXPECT_EQ(signingCode(bare, "time-stamp", &message), Exception::CertificateUnknown) << message;
    const std::string issuer = Pki::instance().ca.cert.subjectName("CN");
    // Gives this certificate a good status at the responder. The same call is used elsewhere to
    // bring a revoked signer back to good.
    s_services->setRevoked(bare, 0, true);
    conf->responders[issuer] = s_services->ocspUrl();
    // Taken just before signing, so the check after it shows that making and opening the signature
    // costs exactly one status request.
    const int before = s_services->ocspRequests;
    auto c = Container::openPtr(sign("configured.asice", bare, "time-stamp"));
    EXPECT_EQ(s_services->ocspRequests, before + 1);
    EXPECT_EQ(validationCodes(c->signatures()[0]), std::set<int>{});
    // It also wins over the responder a certificate names.
    conf->responders[issuer] = "http://127.0.0.1:1/";
    // The qualified signer works with the responder its certificate names in other tests. Failing
    // here with NetworkError proves that the configured address, where nothing listens, was used
    // instead and that there was no fallback.
    EXPECT_EQ(signingCode(s_services->qualified(), "time-stamp", &message), Exception::NetworkError) << message;
}

// A revocation counts only if it came before the time-stamp. The test makes one signature and
// swaps its embedded OCSP reply for others, so everything but the revocation time stays equal.
TEST_F(LongTermTest, EmbeddedAnswerDecidesAgainstTheTimeStamp)
{
    // Time-stamped ten minutes ago (within the skew), good then.
    s_services->tsaClockOffset = -600;
    std::string path = sign("embedded.asice", s_services->qualifiedEc(), "time-stamp");
    // Put back at once, since only the time-stamp is to lie in the past; the OCSP replies keep the
    // current time.
    s_services->tsaClockOffset = 0;
    std::string xml = xmlOf(path);
    std::string good = between(xml, "<xades:EncapsulatedOCSPValue Id=\"S0-RV-0\">", "</xades:EncapsulatedOCSPValue>");
    // Needed before the replacement below: searching for an empty string succeeds at position 0
    // and would put the new reply in front of the document.
    ASSERT_FALSE(good.empty());
    std::string work = testpki::tempDir("embedded");
    testpki::writeFile(work + "/issuer.pem", testpki::toPem(Pki::instance().ca.cert));
    testpki::writeFile(work + "/signer.pem", testpki::toPem(s_services->qualifiedEc().cert));
    struct Row { const char *name; long revoked; std::set<int> codes; };
    // Offsets are in seconds from now, with the time-stamp at about -600. A revocation at -3600 is
    // earlier than that, so the signature fails; one at 0 is later, so it stays valid although the
    // embedded reply says revoked.
    const Row rows[] = {
        {"revoked before the time-stamp", -3600, {Exception::CertificateRevoked}},
        {"revoked after the time-stamp", 0, {}},
    };
    for(const Row &row: rows)
    {
        SCOPED_TRACE(row.name);
        s_services->setRevoked(s_services->qualifiedEc(), row.revoked);
        // The responder's answer fetched by openssl's own client, in place of the good one.
        std::string log;
        // This only fetches the reply, so -noverify leaves judging it to the library. The option
        // -w0 keeps the base64 on one line.
        ASSERT_EQ(testpki::run("cd " + work + " && openssl ocsp -issuer issuer.pem -cert signer.pem -url " + s_services->ocspUrl() +
            " -no_nonce -noverify -respout answer.der && base64 -w0 answer.der > answer.b64", &log), 0) << log;
        std::string changed = xml;
        // The OCSP value is an unsigned property, so replacing it leaves the signature's own
        // digests intact, and a code that appears comes from the new reply.
        changed.replace(changed.find(good), good.size(), testpki::readText(work + "/answer.b64"));
        std::string out = s_dir + "/embedded-swapped.asice";
        ASSERT_EQ(testpki::replaceEntry(path, out, "META-INF/signatures0.xml", changed, &log), 0) << log;
        EXPECT_EQ(validationCodes(Container::openPtr(out)->signatures()[0]), row.codes);
    }
    // The services are shared by the suite, so the signer must be good again for the tests after
    // this one. The untouched container is then validated once more.
    s_services->setRevoked(s_services->qualifiedEc(), 0, true);
    EXPECT_EQ(validationCodes(Container::openPtr(path)->signatures()[0]), std::set<int>{});
}

// A plain signature embeds no status, so validation has to ask the responder, and the outcome
// follows what the responder says at that moment.
TEST_F(LongTermTest, SignaturesWithoutRevocationDataAreAskedOnline)
{
    std::string path = sign("bb.asice", s_services->qualified(), "BES");
    // Counted after signing, so that a request made while signing could not satisfy the check
    // below.
    int before = s_services->ocspRequests;
    auto c = Container::openPtr(path);
    EXPECT_EQ(c->signatures()[0]->profile(), "BES");
    EXPECT_EQ(validationCodes(c->signatures()[0]), std::set<int>{});
    EXPECT_GT(s_services->ocspRequests, before);
    // The responder down: unknown, never invalid.
    s_services->ocspHttpStatus = 503;
    // The same opened signature gave no codes a moment ago; the new result shows that the earlier
    // good answer is not reused.
    EXPECT_EQ(validationCodes(c->signatures()[0]), std::set<int>{Exception::CertificateUnknown});
    // The HTTP status goes back to 200 first, so that the next result comes from the OCSP answer
    // itself and not from the transport.
    s_services->ocspHttpStatus = 200;
    s_services->ocspMode = testservices::TrustServices::OcspMode::Unauthorized;
    EXPECT_EQ(validationCodes(c->signatures()[0]), std::set<int>{Exception::CertificateUnknown});
}

// Each row breaks one thing in the time-stamp or OCSP service and names the code a caller of sign
// gets, so that callers can tell refused access, a limit, a bad address, a dead connection and a
// clock problem apart.
TEST_F(LongTermTest, ServiceFailuresHaveTheirCodes)
{
    using Mode = testservices::TrustServices::OcspMode;
    struct Row {
        const char *name;
        std::function<void()> set;
        int code;
    };
    // General is expected only where no direct cause carries a more specific code, because
    // signingCode looks through the causes first. The clock rows use offsets in seconds: 3600 is
    // an hour ahead and -1800 half an hour back.
    const Row rows[] = {
        {"TSA forbids", [] { s_services->tsaHttpStatus = 403; }, Exception::TSForbidden},
        {"TSA wants a login", [] { s_services->tsaHttpStatus = 401; }, Exception::TSForbidden},
        {"TSA too many requests", [] { s_services->tsaHttpStatus = 429; }, Exception::ServiceLimitReached},
        {"TSA fails", [] { s_services->tsaHttpStatus = 500; }, Exception::ConnectionFailed},
        {"TSA wrong content type", [] { s_services->tsaWrongContentType = true; }, Exception::ServiceUrlInvalid},
        {"TSA clock an hour ahead", [] { s_services->tsaClockOffset = 3600; }, Exception::OCSPTimeSlot},
        {"TSA answers another nonce", [] { s_services->tsaWrongNonce = true; }, Exception::General},
        {"OCSP unauthorized", [] { s_services->ocspMode = Mode::Unauthorized; }, Exception::ServiceAccessDenied},
        {"OCSP answers another nonce", [] { s_services->ocspMode = Mode::WrongNonce; }, Exception::General},
        {"OCSP fails", [] { s_services->ocspHttpStatus = 502; }, Exception::ConnectionFailed},
        {"OCSP too many requests", [] { s_services->ocspHttpStatus = 429; }, Exception::ServiceLimitReached},
        // Without a nonce a reply counts only when it was produced now.
        {"OCSP without nonce, half an hour old", [] { s_services->ocspMode = Mode::NoNonce; s_services->ocspClockOffset = -1800; },
         Exception::OCSPTimeSlot},
        {"OCSP valid only from an hour ahead", [] { s_services->ocspClockOffset = 3600; }, Exception::OCSPTimeSlot},
    };
    for(const Row &row: rows)
    {
        SCOPED_TRACE(row.name);
        // SetUp puts all switches back to normal, so it must come before row.set(); the other way
        // round it would wipe out the fault, and without it the faults of earlier rows would add
        // up.
        SetUp();
        row.set();
        std::string message;
        EXPECT_EQ(signingCode(s_services->qualified(), "time-stamp", &message), row.code) << message;
        TearDown();
    }
    // Starts again from normal services after the last row, and gives the cases below a live
    // configuration to change.
    SetUp();
    // A wrong service path, and nothing listening.
    conf->tsUrl = s_services->tsaUrl() + "no-such-service";
    EXPECT_EQ(signingCode(s_services->qualified(), "time-stamp"), Exception::ServiceUrlInvalid);
    conf->tsUrl = "http://127.0.0.1:1/";
    EXPECT_EQ(signingCode(s_services->qualified(), "time-stamp"), Exception::NetworkError);
    // A reply without a nonce is taken when it was produced now.
    conf->tsUrl = s_services->tsaUrl();
    // The counterpart of the half-hour-old row: the nonce is missing here too, but the responder's
    // clock is right, so signing succeeds.
    s_services->ocspMode = Mode::NoNonce;
    EXPECT_EQ(signingCode(s_services->qualified(), "time-stamp"), 0);
}

// Signing tolerates a small clock difference, but validation still reports the wrong order of the
// two times.
TEST_F(LongTermTest, StatusProducedBeforeTheTimeStampIsCode19)
{
    // The time-stamp's clock runs five minutes ahead (within the skew): the OCSP reply
    // fetched after it was produced before the time-stamp's time.
    s_services->tsaClockOffset = 300;
    auto c = Container::openPtr(sign("early-ocsp.asice", s_services->qualified(), "time-stamp"));
    EXPECT_EQ(validationCodes(c->signatures()[0]), std::set<int>{Exception::TimestampAfterStatus});
}

// Checks that the archive profile adds one more time-stamp after the first, and that this one
// protects the unsigned values which the signature itself does not cover.
TEST_F(LongTermTest, ArchiveProfileAndItsTimeStamp)
{
    std::string path = sign("lta.asice", s_services->qualifiedEc(), "time-stamp-archive");
    auto c = Container::openPtr(path);
    const Signature *s = c->signatures()[0];
    EXPECT_EQ(s->profile(), "BES/time-stamp-archive");
    ASSERT_EQ(s->ArchiveTimeStamps().size(), 1u);
    EXPECT_EQ(s->ArchiveTimeStamps()[0].cert, Pki::instance().tsa.cert);
    EXPECT_GE(s->ArchiveTimeStamps()[0].time, s->TimeStampTime());
    EXPECT_EQ(validationCodes(s), std::set<int>{});
    std::string log;
    EXPECT_EQ(xmlsecVerify(path, s_services->qualifiedEc(), {"first.txt", "second.bin"}, &log), 0) << log;
    // The archive time-stamp covers the unsigned values before it: a changed one breaks it.
    std::string xml = xmlOf(path);
    std::string cv = between(xml, "<xades:EncapsulatedX509Certificate Id=\"S0-CV-0\">", "</xades:EncapsulatedX509Certificate>");
    ASSERT_FALSE(cv.empty());
    std::string changed = xml;
    // The replacement is another real certificate in valid base64, so the document still parses
    // and the value still decodes. What no longer fits is the digest in the archive time-stamp.
    changed.replace(changed.find(cv), cv.size(), testpki::base64(Pki::instance().root.cert.der()));
    std::string out = s_dir + "/lta-changed.asice";
    ASSERT_EQ(testpki::replaceEntry(path, out, "META-INF/signatures0.xml", changed, &log), 0) << log;
    EXPECT_EQ(validationCodes(Container::openPtr(out)->signatures()[0]), std::set<int>{Exception::DigestMismatch});
}

// One container holds a signature that can be extended and one that cannot. Only the first gains
// an archive time-stamp, and the second must come through extension, saving and reopening
// unchanged.
TEST_F(LongTermTest, ExtensionInPlace)
{
    std::string path = s_dir + "/extend.asice";
    {
        auto c = Container::createPtr(path);
        c->addDataFile(s_dir + "/first.txt", "text/plain");
        SoftSigner one(s_services->qualified()), two(s_services->qualifiedEc());
        one.setProfile("time-stamp");
        c->sign(&one);
        c->sign(&two); // B-B: not extended
        c->save();
    }
    auto c = Container::openPtr(path);
    // Taken before the extension and compared afterwards, so that pointers a caller already holds
    // are shown to stay usable.
    Signature *first = c->signatures()[0];
    SoftSigner signer(s_services->qualified());
    // A value that cannot be the right answer, so the check below proves that the call wrote the
    // count.
    unsigned count = 99;
    // A null result means that the work was done inside the given container and there is no
    // wrapper to save; the caller saves the container itself.
    EXPECT_EQ(Container::extendContainerValidity(*c, &signer, count), nullptr);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(c->signatures()[0], first) << "the same object";
    EXPECT_EQ(first->ArchiveTimeStamps().size(), 1u);
    EXPECT_EQ(validationCodes(first), std::set<int>{});
    c->save();
    auto again = Container::openPtr(path);
    ASSERT_EQ(again->signatures().size(), 2u);
    EXPECT_EQ(again->signatures()[0]->profile(), "BES/time-stamp-archive");
    EXPECT_EQ(again->signatures()[1]->profile(), "BES");
    EXPECT_EQ(validationCodes(again->signatures()[0]), std::set<int>{});
    // This signature still has no embedded status, so its validation asks the responder.
    EXPECT_EQ(validationCodes(again->signatures()[1]), std::set<int>{});
    // The archive time-stamp added in place leaves the signature sound for xmlsec1 too.
    std::string log;
    // Only first.txt is passed because this container, unlike those made by sign, holds a single
    // data file.
    EXPECT_EQ(xmlsecVerify(path, s_services->qualified(), {"first.txt"}, &log), 0) << log;
}

// With no signature that can take an archive time-stamp, the whole container becomes the data file
// of a new ASiC-S container protected by one time-stamp token.
TEST_F(LongTermTest, ExtensionWrapsWhatCannotBeExtendedInPlace)
{
    std::string path = sign("wrap.asice", s_services->qualified(), "BES");
    auto c = Container::openPtr(path);
    SoftSigner signer(s_services->qualified());
    unsigned count = 99;
    std::unique_ptr<Container> wrapper = Container::extendContainerValidity(*c, &signer, count);
    ASSERT_NE(wrapper, nullptr);
    // No signature was extended in place, so the count is 0 although the call succeeded; callers
    // must look at the returned container as well.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(wrapper->mediaType(), Container::MIMETYPE_ASIC_S);
    std::string out = s_dir + "/wrap.asics";
    wrapper->save(out);
    std::string names;
    testpki::run("zipinfo -1 " + out, &names);
    // The exact text fixes both the entries and their order. The mimetype entry has to come first
    // in an ASiC file so that its type can be recognized from the leading bytes.
    EXPECT_EQ(names, "mimetype\nwrap.asice\nMETA-INF/timestamp.tst\n");
    auto opened = Container::openPtr(out);
    ASSERT_EQ(opened->signatures().size(), 1u);
    EXPECT_EQ(opened->signatures()[0]->profile(), "TimeStampToken");
    EXPECT_EQ(validationCodes(opened->signatures()[0]), std::set<int>{});
    EXPECT_EQ(opened->dataFiles()[0]->fileName(), "wrap.asice");
    std::string log;
    testpki::writeFile(s_dir + "/ca.pem", testpki::toPem(Pki::instance().ca.cert) + testpki::toPem(Pki::instance().root.cert));
    // This token covers the bytes of the inner file directly, so no canonicalization is needed.
    // Checking it against the original wrap.asice on disk also shows that the file was wrapped
    // byte for byte.
    EXPECT_EQ(testpki::run("cd " + s_dir + " && unzip -p wrap.asics META-INF/timestamp.tst > wrap.tst && "
        "openssl ts -verify -data wrap.asice -in wrap.tst -token_in -CAfile ca.pem", &log), 0) << log;
}

// An extension that fails must leave no trace in the file, in the object in memory or in what is
// saved from it later.
TEST_F(LongTermTest, FailedExtensionChangesNothing)
{
    std::string path = sign("keep.asice", s_services->qualified(), "time-stamp");
    // The whole file as bytes, to compare with after the failure.
    std::string before = testpki::readText(path);
    auto c = Container::openPtr(path);
    s_services->tsaHttpStatus = 403;
    SoftSigner signer(s_services->qualified());
    unsigned count = 0;
    // The refusal by the time-stamp service reaches the caller as an exception, not as a null
    // result, which would mean success in place.
    EXPECT_THROW(Container::extendContainerValidity(*c, &signer, count), Exception);
    EXPECT_EQ(testpki::readText(path), before);
    EXPECT_TRUE(c->signatures()[0]->ArchiveTimeStamps().empty());
    EXPECT_EQ(c->signatures()[0]->profile(), "BES/time-stamp");
    s_services->tsaHttpStatus = 200;
    EXPECT_EQ(validationCodes(c->signatures()[0]), std::set<int>{});
    c->save(s_dir + "/keep-copy.asice");
    // Compares the signature document alone, so the check does not depend on how the archive
    // around it is written.
    EXPECT_EQ(testpki::readEntry(s_dir + "/keep-copy.asice", "META-INF/signatures0.xml"), testpki::readEntry(path, "META-INF/signatures0.xml"));
}
