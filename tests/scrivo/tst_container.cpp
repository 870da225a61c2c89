/*
 * Signs, saves, reopens and validates containers through the Container API, then damages saved
 * ones and checks which complaint comes back. Many tests start from signedContainer, which leaves
 * a signed file on disk, and hand it to tampered or withSignatureFile to get a changed copy.
 * Validation results are compared as sets of exception codes, where CertificateUnknown alone
 * stands for a signature that is otherwise in order. Command line tools such as zipinfo, unzip,
 * xmlsec1, openssl and python3 judge or build files independently of the library, so they must be
 * installed.
 */
#include "AsicFixture.h"
#include "Corvania.h"
#include "SoftSigner.h"
#include "TestPki.h"
#include "TestTsl.h"

#include <scrivo/Conf.h>
#include <scrivo/Container.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sys/stat.h>

using namespace scrivo;
using testpki::Pki;

namespace {
using testtsl::validationCodes;
// What an undamaged signature yields here, since these signatures carry no OCSP answer. Comparing
// for equality with this set also proves that no other code was raised.
const std::set<int> STATUS_UNKNOWN_ONLY{Exception::CertificateUnknown};
using ContainerTest = AsicFixture;
} // namespace

TEST_F(ContainerTest, SignSaveOpenAndRead)
{
    std::string path = signedContainer("signed.asice", Pki::instance().qualified);
    auto c = Container::openPtr(path);
    EXPECT_EQ(c->mediaType(), Container::MIMETYPE_ASIC_E);
    ASSERT_EQ(c->dataFiles().size(), 2u);
    EXPECT_EQ(c->dataFiles()[0]->fileName(), "first.txt");
    EXPECT_EQ(c->dataFiles()[0]->mediaType(), "text/plain");
    EXPECT_EQ(c->dataFiles()[1]->fileSize(), 10u);
    ASSERT_EQ(c->signatures().size(), 1u);
    const Signature *s = c->signatures()[0];
    EXPECT_EQ(s->city(), corvania::city);
    EXPECT_EQ(s->stateOrProvince(), corvania::county);
    EXPECT_EQ(s->postalCode(), corvania::postalCode);
    EXPECT_EQ(s->countryName(), "XQ");
    EXPECT_EQ(s->signerRoles(), (std::vector<std::string>{"Director", "Member"}));
    EXPECT_EQ(s->signingCertificate(), Pki::instance().qualified.cert);
    EXPECT_EQ(s->signatureMethod(), "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256");
    EXPECT_EQ(s->profile(), "BES");
    EXPECT_EQ(s->signedBy(), corvania::holder.serialCn());
    // Ten characters of date, the T, eight of time and the Z make 20, so fractions of a second or
    // a numeric zone would fail here.
    EXPECT_EQ(s->claimedSigningTime().size(), 20u);
    EXPECT_EQ(s->claimedSigningTime().back(), 'Z');
    // With neither a time-stamp nor an OCSP answer in the signature, the claimed time is the only
    // one there is, so both getters agree.
    EXPECT_EQ(s->trustedSigningTime(), s->claimedSigningTime());
    EXPECT_TRUE(s->OCSPProducedAt().empty());
    EXPECT_FALSE(s->policy().empty());
    EXPECT_FALSE(s->SPUri().empty());
    // Everything checks out except the revocation status, which needs OCSP.
    EXPECT_EQ(validationCodes(s, Signature::POLv2), STATUS_UNKNOWN_ONLY);
    EXPECT_EQ(validationCodes(s, Signature::POLv1), STATUS_UNKNOWN_ONLY);

    std::string out = s_dir + "/first.out";
    c->dataFiles()[0]->saveAs(out);
    EXPECT_EQ(testpki::readText(out), "first file\n");
}

TEST_F(ContainerTest, ZipLayoutCheckedByZipinfo)
{
    std::string path = signedContainer("layout.asice", Pki::instance().qualified);
    std::string listing;
    ASSERT_EQ(testpki::run("zipinfo -v " + path, &listing), 0) << listing;
    std::string names;
    ASSERT_EQ(testpki::run("zipinfo -1 " + path, &names), 0);
    // The word has eight letters and the newline is the ninth character, so this holds only if the
    // entry comes first and has exactly this name.
    EXPECT_EQ(names.substr(0, 9), "mimetype\n") << names;
    EXPECT_NE(names.find("META-INF/manifest.xml"), std::string::npos);
    EXPECT_NE(names.find("META-INF/signatures0.xml"), std::string::npos);
    // The first entry: stored, no extra field.
    size_t first = listing.find("mimetype");
    // zipinfo -v describes the entries in turn. Cutting at the heading of the second one keeps a
    // later entry from satisfying the checks on the first; without a second heading, substr simply
    // runs to the end.
    size_t next = listing.find("Central directory entry #2");
    ASSERT_NE(first, std::string::npos);
    std::string mimetypeEntry = listing.substr(first, next - first);
    EXPECT_NE(mimetypeEntry.find("compression method:                             none (stored)"), std::string::npos) << mimetypeEntry;
    EXPECT_NE(mimetypeEntry.find("length of extra field:                          0 bytes"), std::string::npos) << mimetypeEntry;
    std::string content;
    // unzip -p prints the bare bytes, so the equality also rules out a trailing newline in the
    // stored type.
    testpki::run("unzip -p " + path + " mimetype", &content);
    EXPECT_EQ(content, "application/vnd.etsi.asic-e+zip");
}

TEST_F(ContainerTest, XmlsecAcceptsTheSignature)
{
    std::string path = signedContainer("xmlsec.asice", Pki::instance().qualifiedEc);
    std::string dir = testpki::tempDir("extract");
    std::string log;
    ASSERT_EQ(testpki::run("unzip -q " + path + " -d " + dir, &log), 0) << log;
    testpki::writeFile(dir + "/signer.pem", testpki::toPem(Pki::instance().qualifiedEc.cert));
    // Without a DTD xmlsec1 cannot know which attribute is an ID, so --id-attr names it for
    // SignedProperties. The --url-map options lead the relative URIs of the references to the
    // extracted files.
    std::string cmd = "xmlsec1 --verify --pubkey-cert-pem " + dir + "/signer.pem"
        " --id-attr:Id http://uri.etsi.org/01903/v1.3.2#:SignedProperties"
        " --url-map:first.txt " + dir + "/first.txt --url-map:second.bin " + dir + "/second.bin " +
        dir + "/META-INF/signatures0.xml";
    EXPECT_EQ(testpki::run(cmd, &log), 0) << log;
    // A changed file is refused by xmlsec1 too.
    testpki::writeFile(dir + "/first.txt", std::string("first filE\n"));
    // One letter changed its case and the length stayed the same, so it is the digest that gives
    // the change away. The command is reused as it was, which ties the refusal to the file.
    EXPECT_NE(testpki::run(cmd, &log), 0) << log;
}

TEST_F(ContainerTest, SignerVariants)
{
    const Pki &pki = Pki::instance();
    // An empty method leaves the choice to the library, so the method is compared after reopening
    // only for rows that name one. The der flag is handed to SoftSigner, and both of its values
    // must end in a signature that validates.
    struct Row { const char *name; const testpki::Issued *who; std::string method; bool der; };
    const Row rows[] = {
        {"ec-raw.asice", &pki.qualifiedEc, "", false},
        {"ec-der.asice", &pki.qualifiedEc, "", true},
        {"ec-384.asice", &pki.seal, "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha384", false},
        {"pss.asice", &pki.qualified, "http://www.w3.org/2007/05/xmldsig-more#sha256-rsa-MGF1", false},
        {"rsa512.asice", &pki.qualified, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512", false},
    };
    for(const Row &row: rows)
    {
        SCOPED_TRACE(row.name);
        std::string path = s_dir + "/" + row.name;
        auto c = Container::createPtr(path);
        c->addDataFile(s_dir + "/first.txt", "text/plain");
        SoftSigner signer(*row.who, row.der);
        signer.setMethod(row.method);
        c->sign(&signer);
        // One sign call must ask the signer for exactly one signature value, with no trial call
        // and no repeat.
        EXPECT_EQ(signer.calls, 1);
        c->save();
        auto again = Container::openPtr(path);
        ASSERT_EQ(again->signatures().size(), 1u);
        if(!row.method.empty())
        {
            EXPECT_EQ(again->signatures()[0]->signatureMethod(), row.method);
        }
        EXPECT_EQ(validationCodes(again->signatures()[0]), STATUS_UNKNOWN_ONLY);
    }
}

TEST_F(ContainerTest, TamperingIsFoundWithItsCode)
{
    std::string path = signedContainer("tamper.asice", Pki::instance().qualified);
    // The ops string is passed to tampered, which makes a changed copy under the row's name; the
    // signed original is used again for each row. The expected code must be among those found, and
    // others may accompany it.
    struct Row { const char *name; std::string ops; int expected; };
    // Each row breaks one link of the chain: file bytes, a signed property, the URI of a
    // reference, the signature value, or an element the certificate digest needs. In the third row
    // both references end up naming first.txt, so second.bin is no longer covered. In the fourth,
    // AAAA is well-formed base64 for three extra bytes, so the value still decodes but is wrong.
    const Row rows[] = {
        {"flipped.asice", "flip first.txt 3", Exception::DigestMismatch},
        {"property.asice", std::string("sub META-INF/signatures0.xml ") + corvania::city + ' ' + corvania::otherCity, Exception::DigestMismatch},
        {"reference.asice", "sub META-INF/signatures0.xml 'URI=\"second.bin\"' 'URI=\"first.txt\"'", Exception::ReferenceMismatch},
        {"value.asice", "sub META-INF/signatures0.xml '<ds:SignatureValue Id=\"S0-SIG\">' '<ds:SignatureValue Id=\"S0-SIG\">AAAA'", Exception::SignatureValueInvalid},
        {"certdigest.asice", "sub META-INF/signatures0.xml '<xades:CertDigest><ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>' '<xades:CertDigest>'", Exception::SignatureFormatError},
    };
    for(const Row &row: rows)
    {
        SCOPED_TRACE(row.name);
        auto c = Container::openPtr(tampered(path, row.name, row.ops));
        ASSERT_EQ(c->signatures().size(), 1u);
        std::set<int> found = validationCodes(c->signatures()[0]);
        EXPECT_TRUE(found.count(row.expected)) << "codes: " << ::testing::PrintToString(found);
        // Fails for just one outcome: a set holding CertificateUnknown and nothing else, which is
        // what the untouched signature gives.
        EXPECT_TRUE(found.size() > 1 || !found.count(Exception::CertificateUnknown));
    }
}

TEST_F(ContainerTest, RemovedReferenceLeavesAFileUnsigned)
{
    std::string path = signedContainer("removed.asice", Pki::instance().qualified);
    // Drop the reference to second.bin from SignedInfo.
    std::string xml = testpki::readEntry(path, "META-INF/signatures0.xml");
    // References are numbered from zero, so S0-RefId1 is the one for the second data file.
    size_t start = xml.find("<ds:Reference Id=\"S0-RefId1\"");
    size_t end = xml.find("</ds:Reference>", start);
    ASSERT_NE(start, std::string::npos);
    // The closing tag is 15 characters long; adding that to its position removes the whole element
    // and leaves the XML well formed.
    xml.erase(start, end + 15 - start);
    auto c = Container::openPtr(withSignatureFile(path, "removed-ref.asice", xml));
    std::set<int> found = validationCodes(c->signatures()[0]);
    // One edit has two effects: second.bin lost its reference, and SignedInfo, over which the
    // signature value was made, is different. Both must be reported, so validation may not stop at
    // the first finding.
    EXPECT_TRUE(found.count(Exception::ReferenceMismatch)) << ::testing::PrintToString(found);
    EXPECT_TRUE(found.count(Exception::SignatureValueInvalid)) << ::testing::PrintToString(found);
}

TEST_F(ContainerTest, PoliciesAndQualification)
{
    const Pki &pki = Pki::instance();
    auto plain = Container::openPtr(signedContainer("plain.asice", pki.plain));
    // The policies differ on qualification: for this certificate POLv2 reports NotQualified, while
    // POLv1 finds nothing beyond the unknown status.
    std::set<int> v2 = validationCodes(plain->signatures()[0], Signature::POLv2);
    EXPECT_TRUE(v2.count(Exception::NotQualified)) << ::testing::PrintToString(v2);
    EXPECT_EQ(validationCodes(plain->signatures()[0], Signature::POLv1), STATUS_UNKNOWN_ONLY);

    // The second certificate splits the policies in the same way, while the seal below meets the
    // stricter policy too.
    auto noNR = Container::openPtr(signedContainer("nonr.asice", pki.noNonRepudiation));
    EXPECT_TRUE(validationCodes(noNR->signatures()[0], Signature::POLv2).count(Exception::NotQualified));
    EXPECT_EQ(validationCodes(noNR->signatures()[0], Signature::POLv1), STATUS_UNKNOWN_ONLY);

    auto seal = Container::openPtr(signedContainer("seal.asice", pki.seal));
    EXPECT_EQ(validationCodes(seal->signatures()[0], Signature::POLv2), STATUS_UNKNOWN_ONLY);
}

TEST_F(ContainerTest, SigningTimeIsReadStrictly)
{
    std::string path = signedContainer("times.asice", Pki::instance().qualified);
    std::string xml = testpki::readEntry(path, "META-INF/signatures0.xml");
    // The opening tag is 19 characters long, so start lands on the first character of the time and
    // only the text between the tags is replaced.
    size_t start = xml.find("<xades:SigningTime>") + 19;
    size_t end = xml.find("</xades:SigningTime>");
    ASSERT_LT(start, end);
    // claimed is the time converted to UTC, or empty where the text must be refused. For example
    // 02:00 at +01:00 becomes 01:00Z, and 00:00 at -02:30 becomes 02:30Z. A fraction is dropped,
    // and a time without a zone is taken as UTC. Incomplete offsets, a point without digits, a
    // month of one digit, a month 13 and a trailing space all give the empty string.
    struct Row { const char *text; const char *claimed; };
    const Row rows[] = {
        {"2024-01-01T02:00:00+01:00", "2024-01-01T01:00:00Z"},
        {"2024-01-01T00:00:00.125Z", "2024-01-01T00:00:00Z"},
        {"2024-01-01T00:00:00-02:30", "2024-01-01T02:30:00Z"},
        {"2024-01-01T00:00:00", "2024-01-01T00:00:00Z"},
        {"2024-01-01T00:00:00+1:2", ""},   // a short zone offset: once read past the text
        {"2024-01-01T00:00:00+01", ""},
        {"2024-01-01T00:00:00+", ""},
        {"2024-01-01T00:00:00.Z", ""},
        {"2024-1-01T00:00:00Z", ""},
        {"2024-01-01T00:00:00Z ", ""},
        {"2024-13-01T00:00:00Z", ""},
    };
    for(const Row &row: rows)
    {
        SCOPED_TRACE(row.text);
        std::string changed = xml;
        changed.replace(start, end - start, row.text);
        auto c = Container::openPtr(withSignatureFile(path, "time.asice", changed));
        EXPECT_EQ(c->signatures()[0]->claimedSigningTime(), row.claimed);
        std::set<int> codes = validationCodes(c->signatures()[0]);
        // The first character of claimed tells the two kinds of row apart: an empty string expects
        // the format error once, a readable time expects none.
        EXPECT_EQ(codes.count(Exception::SignatureFormatError), *row.claimed ? 0u : 1u) << ::testing::PrintToString(codes);
        EXPECT_TRUE(codes.count(Exception::DigestMismatch)) << "the signed properties changed";
    }
}

TEST_F(ContainerTest, WeakSignatureDigestWarns)
{
    auto c = Container::openPtr(signedContainer("sha1.asice", Pki::instance().qualified,
        "http://www.w3.org/2000/09/xmldsig#rsa-sha1"));
    std::set<int> found = validationCodes(c->signatures()[0]);
    // Equality matters here: the SHA-1 signature still verifies, so the weak digest is the only
    // addition to the unknown status and no SignatureValueInvalid appears.
    EXPECT_EQ(found, (std::set<int>{Exception::SignatureDigestWeak, Exception::CertificateUnknown}));
}

TEST_F(ContainerTest, HostileContainersAreRefused)
{
    std::string path = signedContainer("base.asice", Pki::instance().qualified);
    // why is a piece of the message the refusal must contain, so a container turned down for some
    // unrelated reason still fails its row.
    struct Row { const char *name; std::string ops; const char *why; };
    // The first rows use names that could lead outside the folder a container is unpacked to. The
    // rawname rows swap a placeholder for a name with a NUL inside, which C string code would read
    // as just evil. The unlisted and manifest-only rows are a pair: an entry the manifest does not
    // know, and a manifest line whose entry is gone.
    const Row rows[] = {
        {"evil.asice", "add ../evil x", "unsafe entry name"},
        {"nested-evil.asice", "add 'a/../../evil' x", "unsafe entry name"},
        {"absolute.asice", "add /etc/evil x", "unsafe entry name"},
        {"backslash.asice", "add 'a\\\\evil' x", "unsafe entry name"},
        {"duplicate.asice", "dup first.txt", "more than once"},
        {"nul.asice", "add evilXname.txt x rawname evilXname evil%00name", "NUL"},
        {"nul64.asice", "add evilXname.txt x rawname evilXname evil%00name zip64", "NUL"},
        {"comment-end.asice", "add evilXname.txt x rawname evilXname evil%00name comment", "comment"},
        {"unlisted.asice", "add extra.txt x", "not listed in the manifest"},
        {"manifest-only.asice", "del second.bin", "does not hold"},
        {"doctype.asice", "sub META-INF/signatures0.xml '<asic:XAdESSignatures' "
                          "'<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><asic:XAdESSignatures'", "document type"},
    };
    for(const Row &row: rows)
    {
        SCOPED_TRACE(row.name);
        std::string bad = tampered(path, row.name, row.ops);
        // The message has to be inspected, so EXPECT_THROW would not do. Reaching ADD_FAILURE
        // means that the container was opened.
        try {
            Container::openPtr(bad);
            ADD_FAILURE() << "opened";
        } catch(const Exception &e) {
            EXPECT_NE(e.msg().find(row.why), std::string::npos) << e.msg();
        }
    }
    try {
        // That such a file is refused is already covered by the first row; this looks at the code
        // and checks that the message quotes the offending name.
        Container::openPtr(tampered(path, "evil2.asice", "add ../evil x"));
    } catch(const Exception &e) {
        EXPECT_EQ(e.code(), Exception::ContainerFormatError);
        EXPECT_NE(e.msg().find("../evil"), std::string::npos) << e.msg();
    }
    testpki::writeFile(s_dir + "/garbage.asice", std::string("not a container"));
    // Bytes that are no ZIP and a path that does not exist must both end in the library's own
    // exception type.
    EXPECT_THROW(Container::openPtr(s_dir + "/garbage.asice"), Exception);
    EXPECT_THROW(Container::openPtr(s_dir + "/missing.asice"), Exception);
}

TEST_F(ContainerTest, InflationIsCapped)
{
    // Beyond what deflate can reach: one bzip2 entry, and many entries each small enough to pass alone.
    std::string bomb = s_dir + "/bomb.asice", many = s_dir + "/many.asice";
    std::string log;
    // 64 << 20 is 64 MiB of zeros in a single entry. The second archive holds 40 entries of 1 MiB,
    // 40 MiB in all, so it takes a limit on the sum of the entries to stop it.
    ASSERT_EQ(testpki::run("python3 -c \"import zipfile; z=zipfile.ZipFile('" + bomb + "','w');"
        "z.writestr('mimetype','application/vnd.etsi.asic-s+zip');"
        "z.writestr('zeros.bin', bytes(64 << 20), compress_type=zipfile.ZIP_BZIP2); z.close()\"", &log), 0) << log;
    ASSERT_EQ(testpki::run("python3 -c \"import zipfile; z=zipfile.ZipFile('" + many + "','w');"
        "z.writestr('mimetype','application/vnd.etsi.asic-s+zip');"
        "[z.writestr('f%d.bin' % i, bytes(1 << 20), compress_type=zipfile.ZIP_BZIP2) for i in range(40)]; z.close()\"", &log), 0) << log;
    for(const std::string &path: {bomb, many})
    {
        SCOPED_TRACE(path);
        try {
            Container::openPtr(path);
            ADD_FAILURE() << "opened";
        } catch(const Exception &e) {
            EXPECT_EQ(e.code(), Exception::ContainerFormatError);
            EXPECT_NE(e.msg().find("ratio"), std::string::npos) << e.msg();
        }
    }
    // Zeros deflated as far as deflate goes are a sound container, also when this library wrote it.
    std::string zeros = s_dir + "/zeros.bin";
    // Deflate tops out near 1032 to 1, so these 64 MiB still take about 65 kB. A ratio limit set
    // below that would refuse honest files.
    testpki::writeFile(zeros, std::string(64 << 20, '\0'));
    auto c = Container::createPtr(s_dir + "/zeros.asice");
    c->addDataFile(zeros, "application/octet-stream");
    c->save();
    std::string info;
    testpki::run("zipinfo " + s_dir + "/zeros.asice zeros.bin", &info);
    // Makes sure that the entry really was deflated; a stored one has a ratio of 1 and would pass
    // the limit without testing it.
    EXPECT_NE(info.find("def"), std::string::npos) << info;
    EXPECT_EQ(Container::openPtr(s_dir + "/zeros.asice")->dataFiles().at(0)->fileSize(), 64u << 20);
    // The same content once more from another writer, so acceptance does not depend on how this
    // library lays out its archives.
    testpki::writeZip(s_dir + "/zeros-python.asice", {{"mimetype", Container::MIMETYPE_ASIC_S}, {"zeros.bin", std::string(64 << 20, '\0')}});
    EXPECT_NO_THROW(Container::openPtr(s_dir + "/zeros-python.asice"));
}

TEST_F(ContainerTest, OnlineValidationConsent)
{
    // Answers no when asked whether the file may be validated online. It is a local object and has
    // to outlive the openPtr call that gets its address.
    struct Refuse : ContainerOpenCB { bool validateOnline() const override { return false; } } refuse;
    testpki::writeFile(s_dir + "/doc.pdf", std::string("%PDF-1.7\n..."));
    try {
        // The refusal must surface as an exception that gives the reason, not as a container that
        // merely shows no signatures.
        Container::openPtr(s_dir + "/doc.pdf", &refuse);
        ADD_FAILURE() << "opened";
    } catch(const Exception &e) {
        EXPECT_NE(e.msg().find("Online validation disabled"), std::string::npos);
    }
}

TEST_F(ContainerTest, RulesOnFilesAndProfiles)
{
    // The order of the steps matters: rules on names and profiles are tried while the container is
    // unsigned, because after the first signature adding a file fails for that reason alone.
    auto c = Container::createPtr(s_dir + "/rules.asice");
    SoftSigner signer(Pki::instance().qualified);
    EXPECT_THROW(c->sign(&signer), Exception) << "empty container";
    // The type entry and the META-INF folder belong to the container format itself, so data files
    // may not take those names, nor one that climbs out of the container.
    EXPECT_THROW(c->addDataFile("mimetype", {'x'}, "text/plain"), Exception);
    EXPECT_THROW(c->addDataFile("META-INF/x", {'x'}, "text/plain"), Exception);
    EXPECT_THROW(c->addDataFile("../x", {'x'}, "text/plain"), Exception);
    c->addDataFile(s_dir + "/first.txt", "text/plain");
    // The entry is named by the file name without its folder, as the names read back in the first
    // test show, so adding the same path again collides.
    EXPECT_THROW(c->addDataFile(s_dir + "/first.txt", "text/plain"), Exception) << "same name twice";
    signer.setProfile("time-stamp");
    try {
        // Depends on no time-stamp address being configured in the process, which is the default
        // state.
        c->sign(&signer);
        ADD_FAILURE() << "signed without a time-stamping service";
    } catch(const Exception &e) {
        EXPECT_EQ(e.code(), Exception::ServiceUrlInvalid);
        EXPECT_NE(e.msg().find("time-stamping service"), std::string::npos);
    }
    signer.setProfile("no-such-profile");
    try {
        c->sign(&signer);
        ADD_FAILURE() << "signed";
    } catch(const Exception &e) {
        EXPECT_EQ(e.code(), Exception::NotSupported);
    }
    // Three sign calls have failed by now: no files, no service and an unknown profile. None of
    // them may have reached the signer, so the checks come before the key is used.
    EXPECT_EQ(signer.calls, 0);
    signer.setProfile("");
    c->sign(&signer);
    // The signature covers the set of files, so from here on nothing may be added or removed.
    EXPECT_THROW(c->addDataFile(s_dir + "/second.bin", "text/plain"), Exception) << "signed container";
    EXPECT_THROW(c->removeDataFile(0), Exception);
    unsigned count = 7;
    EXPECT_THROW(Container::extendContainerValidity(*c, &signer, count), Exception);
}

TEST_F(ContainerTest, StableSignatureAddressesAndRemoval)
{
    std::string path = s_dir + "/two.asice";
    auto c = Container::createPtr(path);
    c->addDataFile(s_dir + "/first.txt", "text/plain");
    SoftSigner one(Pki::instance().qualified), two(Pki::instance().seal);
    // The returned pointer is kept across the second sign call and compared with the list
    // afterwards, so adding a signature must not move the ones already there.
    Signature *first = c->sign(&one);
    Signature *second = c->sign(&two);
    EXPECT_NE(first->id(), second->id());
    ASSERT_EQ(c->signatures().size(), 2u);
    EXPECT_EQ(c->signatures()[0], first);
    c->save();
    auto again = Container::openPtr(path);
    ASSERT_EQ(again->signatures().size(), 2u);
    Signature *kept = again->signatures()[1];
    Signature *removed = again->signatures()[0];
    // Removing the first entry shifts the second to index 0, but the object stays where it was:
    // kept is still the same pointer.
    again->removeSignature(0);
    ASSERT_EQ(again->signatures().size(), 1u);
    EXPECT_EQ(again->signatures()[0], kept);
    // The removed signature is read through the old pointer, so the container must keep the object
    // alive after taking it out of the list.
    EXPECT_EQ(removed->id(), "S0");
    EXPECT_EQ(validationCodes(kept), STATUS_UNKNOWN_ONLY);
    again->save();
    auto third = Container::openPtr(path);
    ASSERT_EQ(third->signatures().size(), 1u);
    EXPECT_EQ(third->signatures()[0]->signingCertificate(), Pki::instance().seal.cert);
    // One signature is left, so index 1 equals the size and is the first one out of range.
    EXPECT_THROW(third->removeSignature(1), Exception);
}

TEST_F(ContainerTest, FailedSaveLeavesTheOldFile)
{
    std::string path = signedContainer("keep.asice", Pki::instance().qualified);
    std::string before = testpki::readText(path);
    auto c = Container::openPtr(path);
    ::mkdir((s_dir + "/adir").c_str(), 0700);
    // Two ways to fail: a folder stands where the file should go, and the parent folder does not
    // exist. Neither may touch the container that c was opened from.
    EXPECT_THROW(c->save(s_dir + "/adir"), Exception);
    EXPECT_THROW(c->save(s_dir + "/no/such/folder/x.asice"), Exception);
    EXPECT_EQ(testpki::readText(path), before);
    std::string files;
    // grep -c prints 0 but exits with 1 when nothing matches, hence the || true. The pattern looks
    // for leftovers named after the target with a suffix.
    testpki::run("ls " + s_dir + " | grep -c 'adir\\.' || true", &files);
    EXPECT_EQ(files, "0\n") << "temporary file left behind";
    // The object must remain usable after both failures; without an argument save goes back to the
    // path it was opened from.
    c->save();
    auto again = Container::openPtr(path);
    EXPECT_EQ(again->signatures().size(), 1u);
}

TEST_F(ContainerTest, AsicS)
{
    std::string path = s_dir + "/single.asics";
    auto c = Container::createPtr(path);
    // createPtr was given nothing but the path, so the container type follows from the .asics
    // extension.
    EXPECT_EQ(c->mediaType(), Container::MIMETYPE_ASIC_S);
    c->addDataFile(s_dir + "/first.txt", "text/plain");
    // This type holds a single data file, so a second one is refused even though the container is
    // not signed yet.
    EXPECT_THROW(c->addDataFile(s_dir + "/second.bin", "text/plain"), Exception);
    SoftSigner signer(Pki::instance().qualifiedEc);
    c->sign(&signer);
    c->save();
    std::string names;
    testpki::run("zipinfo -1 " + path, &names);
    // The exact listing also shows what is absent: there is no manifest, and the signature file
    // has no number in its name.
    EXPECT_EQ(names, "mimetype\nfirst.txt\nMETA-INF/signatures.xml\n");
    auto again = Container::openPtr(path);
    EXPECT_EQ(again->mediaType(), Container::MIMETYPE_ASIC_S);
    // No manifest records the media type here, yet it must come back the same after reopening.
    EXPECT_EQ(again->dataFiles()[0]->mediaType(), "text/plain");
    ASSERT_EQ(again->signatures().size(), 1u);
    EXPECT_EQ(validationCodes(again->signatures()[0]), STATUS_UNKNOWN_ONLY);
}

TEST_F(ContainerTest, WeakReferenceDigestAndWrapping)
{
    std::string path = signedContainer("weak.asice", Pki::instance().qualified);
    auto c = Container::openPtr(path);
    // The digest is computed from the real file, so the replaced reference is weak but correct,
    // and the two findings can be told apart.
    std::vector<unsigned char> sha1 = c->dataFiles()[0]->calcDigest("http://www.w3.org/2000/09/xmldsig#sha1");
    std::string sha256 = testpki::base64(c->dataFiles()[0]->calcDigest("http://www.w3.org/2001/04/xmlenc#sha256"));
    // Stops right after the digest text, without its closing tag, so that replacing this stretch
    // leaves the rest of the element as it was.
    std::string refStart = "<ds:Reference Id=\"S0-RefId0\" URI=\"first.txt\"><ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><ds:DigestValue>" + sha256;
    std::string weakRef = "<ds:Reference Id=\"S0-RefId0\" URI=\"first.txt\"><ds:DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><ds:DigestValue>" + testpki::base64(sha1);
    std::string sig = testpki::readEntry(path, "META-INF/signatures0.xml");
    size_t pos = sig.find(refStart);
    ASSERT_NE(pos, std::string::npos) << sig;
    std::string weak = sig;
    weak.replace(pos, refStart.size(), weakRef);
    auto w = Container::openPtr(withSignatureFile(path, "weak2.asice", weak));
    // The edit also changes SignedInfo, so further codes may appear; that is why single codes are
    // looked up instead of comparing the whole set.
    std::set<int> found = validationCodes(w->signatures()[0]);
    EXPECT_TRUE(found.count(Exception::ReferenceDigestWeak)) << ::testing::PrintToString(found);
    EXPECT_FALSE(found.count(Exception::DigestMismatch)) << "the SHA-1 digest itself is right";

    // A second element carrying the SignedProperties Id: the reference no longer names exactly one.
    std::string wrapped = sig;
    // rfind gives the last closing tag, so the additional Object becomes the last child of the
    // signature and the real SignedProperties still comes first.
    size_t end = wrapped.rfind("</ds:Signature>");
    wrapped.insert(end, "<ds:Object><xades:SignedProperties Id=\"S0-SignedProperties\"/></ds:Object>");
    auto x = Container::openPtr(withSignatureFile(path, "wrapped.asice", wrapped));
    found = validationCodes(x->signatures()[0]);
    EXPECT_TRUE(found.count(Exception::ReferenceMismatch)) << ::testing::PrintToString(found);

    // A second SignedInfo is refused rather than one of the two being picked.
    std::string twice = sig;
    // The empty element goes in front of the real one, so a reader that takes the first match
    // would find no references at all to check.
    twice.insert(twice.find("<ds:SignedInfo>"), "<ds:SignedInfo></ds:SignedInfo>");
    auto t = Container::openPtr(withSignatureFile(path, "twice.asice", twice));
    found = validationCodes(t->signatures()[0]);
    EXPECT_TRUE(found.count(Exception::SignatureFormatError)) << ::testing::PrintToString(found);
}

TEST_F(ContainerTest, CadesSignaturesAreShownButLeftToOnlineValidation)
{
    const Pki &pki = Pki::instance();
    std::string dir = testpki::tempDir("cades");
    testpki::writeFile(dir + "/data.txt", std::string("cades data\n"));
    testpki::writeFile(dir + "/key.pem", testpki::keyToPem(pki.qualified.key));
    testpki::writeFile(dir + "/cert.pem", testpki::toPem(pki.qualified.cert));
    std::string log;
    // Without -nodetach the signature is detached: sig.p7s does not contain the data, which
    // travels as its own entry. -binary keeps openssl from translating line ends, so the signed
    // bytes are those of the file.
    ASSERT_EQ(testpki::run("cd " + dir + " && openssl cms -sign -binary -in data.txt -signer cert.pem -inkey key.pem"
        " -outform DER -out sig.p7s", &log), 0) << log;
    // The container is put together by hand, with the type entry first. The manifest names the
    // data file only, and the signature file is found without being listed.
    testpki::writeZip(dir + "/c.asice", {{"mimetype", Container::MIMETYPE_ASIC_E},
        {"META-INF/manifest.xml", "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
            "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.etsi.asic-e+zip\"/>"
            "<manifest:file-entry manifest:full-path=\"data.txt\" manifest:media-type=\"text/plain\"/></manifest:manifest>"},
        {"data.txt", testpki::readText(dir + "/data.txt")}, {"META-INF/signature001.p7s", testpki::readText(dir + "/sig.p7s")}});
    auto c = Container::openPtr(dir + "/c.asice");
    ASSERT_EQ(c->signatures().size(), 1u);
    EXPECT_EQ(c->signatures()[0]->profile(), "CAdES");
    EXPECT_EQ(c->signatures()[0]->signingCertificate(), pki.qualified.cert);
    // The one code says that this signature was not judged locally: the certificate is shown, but
    // there is no verdict on the value or the digest.
    EXPECT_EQ(validationCodes(c->signatures()[0]), std::set<int>{Exception::ValidationDataMissing});
    // Removing it must drop the p7s entry from what is saved. The result goes to a new path, so
    // the opened file stays as it was.
    c->removeSignature(0);
    c->save(dir + "/removed.asice");
    std::string names;
    testpki::run("zipinfo -1 " + dir + "/removed.asice", &names);
    EXPECT_EQ(names.find("p7s"), std::string::npos) << names;
}
