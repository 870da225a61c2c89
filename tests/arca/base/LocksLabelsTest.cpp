/*
 * Checks how recipients are built from certificates, key servers and passwords, how their labels
 * are written and parsed back, and how locks store parameters and compare keys. Keys and
 * certificates are generated during the run and passed to the Recipient factories; expected values
 * come from a second route where possible, such as the openssl command line or the Certificate
 * class. A label made by buildLabel is fed to Lock::parseLabel to prove that the two agree. Tests
 * that look at log output create a CaptureLogger first and then make the calls whose messages they
 * count.
 */
#include <arca/Certificate.h>
#include <arca/Crypto.h>
#include <arca/Label.h>
#include <arca/Lock.h>
#include <arca/PolicyArcs.h>
#include <arca/Recipient.h>
#include <arca/Utils.h>

#include "CaptureLogger.h"
#include "Corvania.h"
#include "TestCerts.h"

#include <gtest/gtest.h>

#include <openssl/rand.h>

#include <chrono>
#include <random>

using namespace libarca;
using arcatest::CaptureLogger;
using Props = std::map<std::string, std::string>;

namespace {

// Gives whole seconds since the epoch on the system clock, the scale used by expiry_ts, so both
// can be compared without conversion.
uint64_t nowSeconds()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count());
}

// The tail must bring its own leading dot, since nothing is put between the two parts.
std::string arc(std::string_view base, const char *tail)
{
    return std::string(base) + tail;
}

} // namespace

// One row of the key table. The kind is handed to makeKey and also names the test; the curve is
// compared only for ECC rows, so the RSA row carries a value that is not checked.
struct KeyCase {
    const char *kind;
    PKType pk;
    EcCurve curve;
};

class RecipientKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(RecipientKeys, FromCertificate)
{
    const KeyCase &c = GetParam();
    PKey key = arcatest::makeKey(c.kind);
    arcatest::CertOptions options;
    options.cn = "Some Server";
    options.validSeconds = 86400;
    auto der = arcatest::makeCertificate(key.get(), options);
    Recipient r = Recipient::fromCertificate(der);
    EXPECT_EQ(r.type, Recipient::PUBLIC_KEY);
    EXPECT_EQ(r.pk_type, c.pk);
    if (c.pk == PKType::ECC) {
        EXPECT_EQ(r.ec_type, c.curve);
    }
    // The recipient key has to be the DER form of the same public key that the generated key pair
    // yields, not the whole certificate.
    EXPECT_EQ(r.rcpt_key, Crypto::publicKeyDer(key.get()));
    EXPECT_EQ(r.cert, der);
    EXPECT_EQ(r.expiry_ts, Certificate(der).getNotAfter());
    // The tolerance of 5 seconds covers the time between creating the certificate and reading the
    // clock here; the line before demands an exact match with the certificate itself.
    EXPECT_NEAR(double(r.expiry_ts), double(nowSeconds() + 86400), 5);
    // A recipient made from a certificate is complete without a label, because buildLabel can
    // generate one from the properties.
    EXPECT_TRUE(r.label.empty());
    EXPECT_TRUE(r.server_id.empty());
    EXPECT_TRUE(r.isComplete());
    EXPECT_EQ(r.props.at("type"), "cert");
    EXPECT_EQ(r.props.at("cn"), "Some Server");
    // cert_sha1 is the certificate's SHA-1 fingerprint.
    std::string path = arcatest::writeTempFile("rcpt.der", der);
    // The tool prints the digest after an equals sign, as hex pairs with colons between them.
    // Keeping just the hex digits after that sign gives the form stored in the property, and the
    // comparison is case-sensitive.
    std::string fp = arcatest::runCommand("openssl x509 -inform DER -in " + path + " -noout -fingerprint -sha1");
    std::string hexOnly;
    for (char ch : fp.substr(fp.find('=') + 1))
        if (isxdigit(uint8_t(ch)))
            hexOnly.push_back(ch);
    EXPECT_EQ(r.props.at("cert_sha1"), hexOnly);
    EXPECT_EQ(r.props.size(), 3u);

    // A label given by the caller is kept and returned unchanged, even though the certificate has
    // a different common name.
    Recipient labelled = Recipient::makeCertificate("data:,v=1&cn=given", der);
    EXPECT_EQ(labelled.label, "data:,v=1&cn=given");
    EXPECT_EQ(labelled.buildLabel(), "data:,v=1&cn=given");
}

INSTANTIATE_TEST_SUITE_P(Keys, RecipientKeys,
                         testing::Values(KeyCase{"rsa2048", PKType::RSA, SECP_384_R1},
                                         KeyCase{"P-256", PKType::ECC, SECP_256_R1},
                                         KeyCase{"P-384", PKType::ECC, SECP_384_R1},
                                         KeyCase{"P-521", PKType::ECC, SECP_521_R1}),
                         [](const testing::TestParamInfo<KeyCase> &info) {
                             // Names of parameterized tests may hold only letters, digits and
                             // underscores, so "P-256" becomes "P256".
                             std::string n = info.param.kind;
                             n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                             return n;
                         });

// Covers two kinds of failure: a well-formed certificate whose key type is not supported, and
// bytes that are no certificate. Both give a recipient of type NONE instead of an exception, so
// callers must check the type or isComplete.
TEST(Recipients, UnusableCertificates)
{
    for (const char *kind : {"secp224r1", "ed25519"}) {
        PKey key = arcatest::makeKey(kind);
        Recipient r = Recipient::fromCertificate(arcatest::makeCertificate(key.get()));
        EXPECT_EQ(r.type, Recipient::NONE) << kind;
        EXPECT_FALSE(r.isComplete());
        EXPECT_EQ(r.buildLabel(), "");
    }
    CaptureLogger capture(TRACE);
    Recipient garbage = Recipient::fromCertificate({1, 2, 3});
    EXPECT_EQ(garbage.type, Recipient::NONE);
    EXPECT_EQ(Recipient::fromCertificate({}).type, Recipient::NONE);
    // The server id was passed in but is not kept when the certificate is rejected, so no
    // half-filled server recipient comes back.
    EXPECT_EQ(Recipient::makeServer("", {1, 2, 3}, "srv").type, Recipient::NONE);
    EXPECT_TRUE(Recipient::makeServer("", {1, 2, 3}, "srv").server_id.empty());
}

// The certificate policies select the "type" property, and that type decides which other
// properties are stored. Each row is put into a real certificate, so the policy extension is read
// back from DER as well.
TEST(Recipients, DocumentTypeByPolicy)
{
    // Rows starting with "2.999." place the known arc inside a longer identifier, which still
    // matches. The longer suffixes are the more specific ones: ".1.2.3" under the first arc gives
    // "Lumo-ID", while ".1.2" alone gives "ID-card".
    struct Case {
        std::vector<std::string> policies;
        const char *type;
    } cases[] = {
        {{arc("2.999." + std::string(tspPolicyArc), ".1.1.3")}, "Lumo-ID"},
        {{arc(tspPolicyArc, ".1.2.3")}, "Lumo-ID"},
        {{arc(tspPolicyArc, ".1.1.4")}, "Lumo-ID E-KORVEN"},
        {{arc(tspPolicyArc, ".1.2.4")}, "Lumo-ID E-KORVEN"},
        {{arc(tspPolicyArc, ".2.1.6")}, "Lumo-ID E-KORVEN"},
        {{arc(tspPolicyArc, ".1.1.7")}, "ID-card"},
        {{arc(tspPolicyArc, ".1.2")}, "ID-card"},
        {{arc(tspPolicyArc, ".2.1")}, "ID-card"},
        {{arc(idCardPolicyArc, ".1.1")}, "ID-card"},
        {{arc(idCardPolicyArc, ".1.2.9")}, "ID-card"},
        {{arc("2.999." + std::string(idCardPolicyArc), ".2.1")}, "ID-card"},
        // The textual test: a longer number under the same digits matches too.
        {{arc(tspPolicyArc, ".1.10")}, "ID-card"},
        // The first matching policy decides; others are passed over.
        {{"1.2.3.4.5.6", arc(tspPolicyArc, ".1.1.3"), arc(idCardPolicyArc, ".1.1")}, "Lumo-ID"},
        {{arc(idCardPolicyArc, ".1.1"), arc(tspPolicyArc, ".1.1.3")}, "ID-card"},
        {{"1.2.3", arc(tspPolicyArc, ".2.1.6")}, "Lumo-ID E-KORVEN"},
        {{arc(tspPolicyArc, ".3.1")}, "cert"},
        {{arc(tspLegacyPolicyArc, ".1.1")}, "cert"},
        {{arc(idCardPolicyArc, ".3.1")}, "cert"},
        {{"1.2.3.4.5.6.7"}, "cert"},
        {{}, "cert"},
    };
    // One key serves all rows, as only the policies differ between them.
    PKey key = arcatest::makeKey("P-384");
    for (const Case &c : cases) {
        arcatest::CertOptions options;
        options.cn = corvania::accented.cn();
        options.serialNumber = std::string("PNOXX-") + corvania::accented.code;
        options.surname = corvania::accented.surname;
        options.givenName = corvania::accented.given;
        options.policies = c.policies;
        auto der = arcatest::makeCertificate(key.get(), options);
        Recipient r = Recipient::fromCertificate(der);
        ASSERT_EQ(r.type, Recipient::PUBLIC_KEY);
        // Used only in failure messages; the check for an empty list avoids reading element 0 of
        // the last row.
        std::string first = c.policies.empty() ? "" : c.policies[0];
        EXPECT_EQ(r.props.at("type"), c.type) << first;
        EXPECT_EQ(r.props.at("cn"), options.cn);
        // The conversion to a string makes this compare text; two char pointers would compare
        // addresses.
        if (std::string(c.type) == "cert") {
            EXPECT_EQ(r.props.count("cert_sha1"), 1u);
            EXPECT_EQ(r.props.count("serial_number"), 0u);
            // The three entries are type, cn and cert_sha1. A plain certificate does not get the
            // serial number or the separate name fields.
            EXPECT_EQ(r.props.size(), 3u);
        } else {
            EXPECT_EQ(r.props.at("serial_number"), options.serialNumber);
            EXPECT_EQ(r.props.at("last_name"), options.surname);
            EXPECT_EQ(r.props.at("first_name"), options.givenName);
            EXPECT_EQ(r.props.count("cert_sha1"), 0u);
            // The five entries are type, cn, serial_number, last_name and first_name; here the
            // fingerprint is left out.
            EXPECT_EQ(r.props.size(), 5u);
        }
    }
    // Empty subject fields are kept as empty values.
    arcatest::CertOptions bare;
    bare.cn = "";
    bare.policies = {arc(tspPolicyArc, ".1.1.3")};
    Recipient r = Recipient::fromCertificate(arcatest::makeCertificate(key.get(), bare));
    EXPECT_EQ(r.props, (Props{{"type", "Lumo-ID"}, {"cn", ""}, {"serial_number", ""}, {"last_name", ""}, {"first_name", ""}}));
}

// The expiry of a server recipient is the earlier of the certificate's end and the current time
// plus MAX_SERVER_VALIDITY. Both sides of that choice are tested.
TEST(Recipients, ServerExpiryIsCapped)
{
    PKey key = arcatest::makeKey("P-256");
    arcatest::CertOptions longLived;
    longLived.validSeconds = 10L * 365 * 86400;
    // Reading the clock before and after the call brackets the moment that makeServer used, so the
    // limits can be exact and need no tolerance.
    uint64_t before = nowSeconds();
    Recipient r = Recipient::makeServer("", arcatest::makeCertificate(key.get(), longLived), "srv-1");
    uint64_t after = nowSeconds();
    EXPECT_EQ(r.server_id, "srv-1");
    EXPECT_TRUE(r.isKeyServer());
    EXPECT_GE(r.expiry_ts, before + Recipient::MAX_SERVER_VALIDITY);
    EXPECT_LE(r.expiry_ts, after + Recipient::MAX_SERVER_VALIDITY);
    arcatest::CertOptions shortLived;
    shortLived.validSeconds = 86400;
    auto der = arcatest::makeCertificate(key.get(), shortLived);
    r = Recipient::makeServer("", der, "srv-1");
    // One day lies below the cap, so the certificate's own end date is taken over unchanged.
    EXPECT_EQ(r.expiry_ts, Certificate(der).getNotAfter());
}

// The name given to makeSymmetric lands in the "label" property, while the label field stays empty
// until a finished label is set there.
TEST(Labels, PasswordRecipient)
{
    Recipient r = Recipient::makeSymmetric("My key", 600000);
    EXPECT_EQ(r.type, Recipient::SYMMETRIC_KEY);
    EXPECT_EQ(r.kdf_iter, 600000);
    EXPECT_TRUE(r.label.empty());
    EXPECT_TRUE(r.isComplete());
    EXPECT_EQ(r.buildLabel(), "data:,v=1&label=My+key&type=pw");
    // Completeness depends on the "label" property being present, not on its text: an empty one is
    // enough. Once it is erased, only a finished label in the label field makes the recipient
    // complete again.
    Recipient sym = Recipient::makeSymmetric("", 0);
    EXPECT_TRUE(sym.isComplete());
    sym.props.erase("label");
    EXPECT_FALSE(sym.isComplete());
    sym.label = "data:,v=1&label=x";
    EXPECT_TRUE(sym.isComplete());
}

// The output starts with the fixed "v=1", continues with the properties in key order, and ends
// with extra entries that are not properties already. A "v" from either source is ignored.
TEST(Labels, BuilderRules)
{
    Recipient r = Recipient::makeSymmetric("a", 0);
    r.props["v"] = "2";
    EXPECT_EQ(r.buildLabel(), "data:,v=1&label=a&type=pw");
    // Extra entries replace properties, add new keys, and empty extras add nothing.
    EXPECT_EQ(r.buildLabel({{"label", "b"}, {"server_exp", "1750000000"}, {"zz", ""}}),
              "data:,v=1&label=b&type=pw&server_exp=1750000000");
    // An empty extra does replace an existing property, unlike the empty "zz" above, which would
    // have been a new key.
    EXPECT_EQ(r.buildLabel({{"label", ""}}), "data:,v=1&label=&type=pw");
    EXPECT_EQ(r.buildLabel({{"v", "9"}}), "data:,v=1&label=a&type=pw");
    // Percent-encoding: unreserved characters stay, blank is "+", every other byte %XX.
    r.props["label"] = "Ä & b=c+d/~-._%";
    // The two bytes of the UTF-8 letter become %C3%84. A literal plus must become %2B, because a
    // bare plus is read back as a blank, and a literal percent sign becomes %25 for the same
    // reason.
    EXPECT_EQ(r.buildLabel(), "data:,v=1&label=%C3%84+%26+b%3Dc%2Bd%2F~-._%25&type=pw");
    // With the label field set, neither the properties nor the extras have an effect.
    r.label = "kept as is";
    EXPECT_EQ(r.buildLabel({{"x", "y"}}), "kept as is");
    Recipient none;
    CaptureLogger capture(TRACE);
    EXPECT_EQ(none.buildLabel(), "");
    EXPECT_TRUE(capture.contains("The recipient is not initialized"));
    Recipient odd;
    // A type value that the builder does not handle gives an empty label, even with properties
    // present.
    odd.type = Recipient::Type(7);
    odd.props["type"] = "x";
    EXPECT_EQ(odd.buildLabel(), "");
}

TEST(Labels, RoundTripAndNoPersonalDataInLog)
{
    PKey key = arcatest::makeKey("P-384");
    arcatest::CertOptions options;
    options.cn = corvania::accented.cn();
    options.serialNumber = std::string("PNOXX-") + corvania::accented.code;
    options.surname = corvania::accented.surname;
    options.givenName = corvania::accented.given;
    options.policies = {arc(idCardPolicyArc, ".1.1")};
    Recipient r = Recipient::fromCertificate(arcatest::makeCertificate(key.get(), options));
    // Capturing starts after the recipient is built, so the counts below cover the messages of
    // buildLabel and the first parseLabel call.
    CaptureLogger capture(TRACE);
    std::string label = r.buildLabel({{"server_exp", "1750000000"}});
    Props expected = r.props;
    expected["v"] = "1";
    expected["server_exp"] = "1750000000";
    EXPECT_EQ(Lock::parseLabel(label), expected);
    // Values are masked with an asterisk in the log, and only the keys stay readable; the personal
    // code and given name must not appear at all.
    EXPECT_TRUE(capture.contains("Generated label: data:,v=*&"));
    EXPECT_EQ(capture.count(corvania::accented.code), 0u);
    EXPECT_EQ(capture.count(corvania::accented.given), 0u);
    // The offset of 6 skips "data:,", so only the key and value pairs are encoded behind the new
    // Base64 header.
    std::string b64 = "data:;base64," + Crypto::toBase64(std::vector<uint8_t>(label.begin() + 6, label.end()));
    EXPECT_EQ(Lock::parseLabel(b64), expected);
}

// Keys are decoded and then lower-cased for ASCII letters only: "%41%4a%4" becomes "aj%4" with its
// cut-off escape kept, while the bytes C3 84 stay as they are. A value ends at a second equals
// sign, so "c=d=e" gives "d", and the last of two equal keys wins. Without a comma, ";base64" is
// no header but an ordinary key.
TEST(Labels, ParserCases)
{
    struct Case {
        std::string label;
        Props expected;
    } cases[] = {
        {"data:,v=1&type=pw&label=a%20b", {{"v", "1"}, {"type", "pw"}, {"label", "a b"}}},
        {"data:;base64," + Crypto::toBase64({'v', '=', '1', '&', 'c', 'n', '=', 'X'}), {{"v", "1"}, {"cn", "X"}}},
        {"data:application/x-www-form-urlencoded;base64,dj0xJmNuPVg=", {{"v", "1"}, {"cn", "X"}}},
        {"data:,V=1", {{"v", "1"}}},
        {"data:v=1&Cn=A+B", {{"v", "1"}, {"cn", "A B"}}},
        {"other:v=1", {}},
        {"", {}},
        {"data:", {}},
        {"data:,", {}},
        {"data:,novalue&k=", {{"novalue", ""}, {"k", ""}}},
        {"data:,a==b&c=d=e", {{"a", ""}, {"c", "d"}}},
        {"data:,a=1&a=2", {{"a", "2"}}},
        {"data:,%41%4a%4=%zz&b=%4z%", {{"aj%4", "%zz"}, {"b", std::string("\x04", 1) + "%"}}},
        {"data:,%C3%84=%c3%a4", {{"\xC3\x84", "\xC3\xA4"}}},
        // A broken Base64 part gives an empty result.
        {"data:;base64,dj0xJmNuPVg", {}},
        {"data:;base64,!!!!", {}},
        {"data:;base64,", {}},
        {"data:;base64", {{";base64", ""}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Lock::parseLabel(c.label), c.expected) << c.label;
}

TEST(Labels, EmptyPairsAreLoggedAndSkipped)
{
    CaptureLogger capture(TRACE);
    EXPECT_EQ(Lock::parseLabel("data:,a=1&&b=2"), (Props{{"a", "1"}, {"b", "2"}}));
    auto lines = capture.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, ERROR);
    // The rejected label is logged with its values masked too.
    EXPECT_EQ(lines[0].message, "The label 'data:,a=*&&b=*' is invalid");
    EXPECT_EQ(Lock::parseLabel("data:,a=1&"), (Props{{"a", "1"}}));
    // take() emptied the capture above, so this single message comes from the second label, whose
    // trailing ampersand leaves an empty last pair.
    EXPECT_EQ(capture.count("is invalid"), 1u);
}

// Feeds random labels to the parser, where any exception is a failure. The fixed seed repeats the
// same inputs on every run, so a failure can be reproduced.
TEST(Labels, ParserNeverThrows)
{
    CaptureLogger capture(FATAL);
    std::mt19937 rng(42);
    const std::string alphabet = "data:;base64,=&%+AZaz09/\xC3\x84\x00\xFF";
    for (int i = 0; i < 20000; ++i) {
        // The prefix depends on i modulo 3 and the character source on i modulo 2, so all six
        // combinations occur. Lengths run from 0 to 63 after the prefix.
        std::string label = i % 3 == 0 ? "data:" : (i % 3 == 1 ? "data:;base64," : "");
        size_t len = rng() % 64;
        for (size_t k = 0; k < len; ++k)
            label.push_back(i % 2 ? alphabet[rng() % alphabet.size()] : char(rng()));
        EXPECT_NO_THROW(Lock::parseLabel(label));
    }
    // Random bytes behind a valid Base64 wrapper.
    for (int i = 0; i < 2000; ++i) {
        // Random text is rarely valid Base64, so the data is encoded properly here to get past the
        // decoder and reach the pair parsing. Lengths run from 0 to 99.
        std::vector<uint8_t> data(rng() % 100);
        for (auto &b : data)
            b = uint8_t(rng());
        EXPECT_NO_THROW(Lock::parseLabel("data:;base64," + Crypto::toBase64(data)));
    }
}

TEST(Locks, Params)
{
    Lock lock;
    EXPECT_EQ(lock.type, Lock::INVALID);
    EXPECT_EQ(lock.pk_type, PKType::ECC);
    EXPECT_EQ(lock.ec_type, SECP_384_R1);
    EXPECT_TRUE(lock.label.empty() && lock.encrypted_fmk.empty() && lock.params.empty());
    // Integers are read with the high byte first: 00 09 27 C0 is 0x0927C0, or 600000. Shorter
    // values work as well, so 01 02 is 258.
    lock.setParam(Lock::KdfIterations, std::vector<uint8_t>{0x00, 0x09, 0x27, 0xC0});
    EXPECT_EQ(lock.intParam(Lock::KdfIterations), 600000);
    lock.setParam(Lock::KdfIterations, std::vector<uint8_t>{0x01, 0x02});
    EXPECT_EQ(lock.intParam(Lock::KdfIterations), 0x0102);
    lock.setParam(Lock::KdfIterations, std::vector<uint8_t>{});
    // An empty value and a parameter that was never set both read as 0, so intParam cannot tell
    // them apart.
    EXPECT_EQ(lock.intParam(Lock::KdfIterations), 0);
    EXPECT_EQ(lock.intParam(Lock::Salt), 0);
    // The array has no terminating zero, so the length passed along is what limits the copy.
    const uint8_t id[] = {'s', 'r', 'v'};
    lock.setParam(Lock::KeyServerId, id, sizeof(id));
    EXPECT_EQ(lock.stringParam(Lock::KeyServerId), "srv");
    EXPECT_EQ(lock.stringParam(Lock::TransactionId), "");
    lock.setParam(Lock::TransactionId, std::string("tx-1"));
    EXPECT_EQ(lock.bytesParam(Lock::TransactionId), (std::vector<uint8_t>{'t', 'x', '-', '1'}));
    EXPECT_TRUE(lock.bytesParam(Lock::Cert).empty());
    // Pins the numeric values of the parameter identifiers; reordering the enumeration would fail
    // here.
    EXPECT_EQ(int(Lock::PartyVInfo), 13);
    EXPECT_EQ(int(Lock::ConcatDigest), 9);
}

// Two locks share a key when both are public-key based and hold equal RecipientKey bytes; their
// types may differ, as with PUBLIC_KEY and ARCA1. A password lock does not match in either
// direction, even with the same bytes stored.
TEST(Locks, SameKey)
{
    std::vector<uint8_t> k1 = {1, 2, 3}, k2 = {1, 2, 4};
    Lock a, b, pw, server;
    a.type = Lock::PUBLIC_KEY;
    a.setParam(Lock::RecipientKey, k1);
    b.type = Lock::ARCA1;
    b.setParam(Lock::RecipientKey, k1);
    pw.type = Lock::PASSWORD;
    pw.setParam(Lock::RecipientKey, k1);
    server.type = Lock::SERVER;
    EXPECT_TRUE(a.isPKI() && b.isPKI() && server.isPKI());
    EXPECT_FALSE(pw.isPKI());
    EXPECT_TRUE(a.hasSameKey(b));
    EXPECT_FALSE(a.hasSameKey(pw));
    EXPECT_FALSE(pw.hasSameKey(a));
    // The server lock has no RecipientKey yet, so it does not match until the key is set below.
    EXPECT_FALSE(a.hasSameKey(server));
    server.setParam(Lock::RecipientKey, k1);
    EXPECT_TRUE(server.hasSameKey(a));
    b.setParam(Lock::RecipientKey, k2);
    EXPECT_FALSE(a.hasSameKey(b));
}

// The server names and the names accepted by curveFromName are separate sets: one curve is
// "ecc_secp256r1" in the first and "prime256v1" in the second. Unknown input gives an empty string
// or 0 instead of an error.
TEST(Curves, Table)
{
    EXPECT_EQ(curveServerName(SECP_384_R1), "ecc_secp384r1");
    EXPECT_EQ(curveServerName(SECP_256_R1), "ecc_secp256r1");
    EXPECT_EQ(curveServerName(SECP_521_R1), "ecc_secp521r1");
    EXPECT_EQ(curveServerName(EcCurve(4)), "");
    EXPECT_EQ(curveNid(SECP_256_R1), NID_X9_62_prime256v1);
    EXPECT_EQ(curveNid(EcCurve(0)), 0);
    EXPECT_EQ(curveFromName("prime256v1"), SECP_256_R1);
    EXPECT_EQ(curveFromName("secp224r1"), 0);
}
