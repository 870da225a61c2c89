// Checks written version-1 documents with independent tools: xmllint and python3-cryptography.
#include <arca/Arca1Writer.h>
#include <arca/OStreamConsumer.h>
#include <arca/Recipient.h>

#include "TestCerts.h"
#include "MemoryFiles.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/rand.h>

#include <filesystem>
#include <fstream>

using namespace libarca;
using namespace arcatest;

namespace {

// Both prefixes end in the hash sign, so a full algorithm identifier is made by appending the
// short name, as in DENC + "kw-aes256".
const std::string DENC = "http://www.w3.org/2001/04/xmlenc#";
const std::string XENC11 = "http://www.w3.org/2009/xmlenc11#";

// Returns what xmllint prints, less trailing newlines and spaces. The shell command wraps expr in
// single quotes, so strings inside an expression need double quotes. Error output is merged in,
// and a failed run is only a non-fatal EXPECT, so the caller goes on to compare the tool's message
// with its expected value.
std::string xpath(const std::string &file, const std::string &expr)
{
    int status = -1;
    std::string out = runCommand("xmllint --xpath '" + expr + "' '" + file + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << expr << "\n" << out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// Matches by local name alone, which needs no prefix registration in xmllint. A wrong namespace
// goes unnoticed unless a test asks for namespace-uri(), as the NamedCurve check does.
std::string el(const std::string &name)
{
    return "*[local-name()=\"" + name + "\"]";
}

struct Written {
    std::string dir;
    std::string doc;
    std::string keyPem;
    std::string certDer;
    std::vector<MemFile> files;
};

// Encrypts fileCount random files for a new key and leaves the document, key and certificate on
// disk for the outside tools. File i has 1000 * i + 17 bytes, so three files have 17, 1017 and
// 2017. The plain contents are returned for comparison.
Written writeFor(const std::string &kind, int fileCount)
{
    // Keeps the directories of repeated calls with the same kind apart within one run.
    static int serial = 0;
    Written w;
    w.dir = tempDir() + "/v1-" + kind + "-" + std::to_string(++serial);
    std::filesystem::create_directories(w.dir);
    PKey key = makeKey(kind);
    CertOptions o;
    o.cn = "Tool Check " + kind;
    std::vector<uint8_t> cert = makeCertificate(key.get(), o);
    w.certDer = w.dir + "/cert.der";
    std::ofstream(w.certDer, std::ios::binary).write(reinterpret_cast<const char *>(cert.data()), long(cert.size()));
    w.keyPem = w.dir + "/key.pem";
    FILE *f = fopen(w.keyPem.c_str(), "w");
    // Neither cipher nor passphrase is given, so the key is stored unencrypted and the script can
    // load it without a password.
    PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    fclose(f);

    for (int i = 0; i < fileCount; ++i) {
        std::vector<uint8_t> data(size_t(1000 * i + 17));
        RAND_bytes(data.data(), int(data.size()));
        w.files.push_back({"f" + std::to_string(i) + ".bin", data});
    }
    w.doc = w.dir + "/doc.arca";
    OStreamConsumer out(w.doc);
    Arca1Writer writer(&out, false);
    Recipient r;
    r.type = Recipient::PUBLIC_KEY;
    r.cert = cert;
    MemorySource src(w.files);
    // ASSERT macros need a void function, so a failed encryption is only recorded here and w is
    // still returned.
    EXPECT_EQ(writer.encrypt(src, {r}), OK) << writer.last_error;
    out.close();
    return w;
}

// The script names its outputs by index, not by file name, so the names are checked in its printed
// lines instead. A failed ASSERT leaves only this helper, not the calling test.
void checkWithPython(const Written &w)
{
    int status = -1;
    std::string out = runCommand("python3 '" QSCRIVO_TEST_DIR "/decrypt_v1.py' '" + w.doc + "' '" + w.keyPem + "' '" +
                                     w.certDer + "' '" + w.dir + "/out' 2>&1",
                                 &status);
    ASSERT_EQ(status, 0) << out;
    for (size_t i = 0; i < w.files.size(); ++i) {
        EXPECT_EQ(readFile(w.dir + "/out/" + std::to_string(i)), w.files[i].data) << out;
        EXPECT_NE(out.find(std::to_string(i) + " " + w.files[i].name + " "), std::string::npos) << out;
    }
}

} // namespace

struct CurveCase {
    const char *kind;
    const char *digest;
    const char *oid;
    // Bytes of an uncompressed point: one lead byte and two coordinates. P-256 gives 1 + 2 * 32 =
    // 65, P-521 gives 1 + 2 * 66 = 133.
    int pointLength;
};

class Arca1Tools : public ::testing::TestWithParam<CurveCase> {};

TEST_P(Arca1Tools, EcDocumentIsValidAndDecryptsIndependently)
{
    const CurveCase &c = GetParam();
    Written w = writeFor(c.kind, 1);
    int status = -1;
    std::string out = runCommand("xmllint --noout '" + w.doc + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << out;

    const std::string key = "/" + el("EncryptedData") + "/" + el("KeyInfo") + "/" + el("EncryptedKey");
    EXPECT_EQ(xpath(w.doc, "string(/" + el("EncryptedData") + "/" + el("EncryptionMethod") + "/@Algorithm)"),
              XENC11 + "aes256-gcm");
    EXPECT_EQ(xpath(w.doc, "string(/" + el("EncryptedData") + "/@MimeType)"), "application/octet-stream");
    EXPECT_EQ(xpath(w.doc, "string(" + key + "/" + el("EncryptionMethod") + "/@Algorithm)"), DENC + "kw-aes256");
    EXPECT_EQ(xpath(w.doc, "string(" + key + "/@Recipient)"), std::string("Tool Check ") + c.kind);
    const std::string am = key + "/" + el("KeyInfo") + "/" + el("AgreementMethod");
    EXPECT_EQ(xpath(w.doc, "string(" + am + "/@Algorithm)"), XENC11 + "ECDH-ES");
    EXPECT_EQ(xpath(w.doc, "string(" + am + "/" + el("KeyDerivationMethod") + "/@Algorithm)"), XENC11 + "ConcatKDF");
    EXPECT_EQ(xpath(w.doc, "string(" + am + "//" + el("DigestMethod") + "/@Algorithm)"), DENC + c.digest);
    EXPECT_EQ(xpath(w.doc, "string(" + am + "//" + el("NamedCurve") + "/@URI)"), std::string("urn:oid:") + c.oid);
    EXPECT_EQ(xpath(w.doc, "namespace-uri(" + am + "//" + el("NamedCurve") + ")"),
              "http://www.w3.org/2009/xmldsig11#");
    EXPECT_EQ(xpath(w.doc, "string(" + am + "//" + el("ConcatKDFParams") + "/@AlgorithmID)"),
              "00454E415243412D584D4C7C312E31");
    // The attribute is hexadecimal, two characters a byte, and holds one byte more than the point:
    // for P-256 that is 2 + 2 * 65 = 132 characters.
    std::string party = xpath(w.doc, "string-length(" + am + "//" + el("ConcatKDFParams") + "/@PartyUInfo)");
    EXPECT_EQ(party, std::to_string(2 + 2 * c.pointLength));
    EXPECT_EQ(xpath(w.doc, "string(/" + el("EncryptedData") + "//" + el("EncryptionProperty") +
                               "[@Name=\"orig_file\"])"),
              "f0.bin|17|application/octet-stream|D0");
    EXPECT_EQ(xpath(w.doc, "string(//" + el("EncryptionProperty") + "[@Name=\"DocumentFormat\"])"), "ENARCA-XML|1.1");
    checkWithPython(w);
}

INSTANTIATE_TEST_SUITE_P(Arca1, Arca1Tools,
                         ::testing::Values(CurveCase{"P-256", "sha256", "1.2.840.10045.3.1.7", 65},
                                           CurveCase{"P-384", "sha384", "1.3.132.0.34", 97},
                                           CurveCase{"P-521", "sha512", "1.3.132.0.35", 133}),
                         [](const ::testing::TestParamInfo<CurveCase> &info) {
                             // Test names may not contain a hyphen, so P-256 becomes P256.
                             std::string k = info.param.kind;
                             k.erase(std::remove(k.begin(), k.end(), '-'), k.end());
                             return k;
                         });

TEST(Arca1Tools, RsaDocumentWithSeveralFiles)
{
    Written w = writeFor("rsa2048", 3);
    int status = -1;
    std::string out = runCommand("xmllint --noout '" + w.doc + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    const std::string key = "/" + el("EncryptedData") + "/" + el("KeyInfo") + "/" + el("EncryptedKey");
    EXPECT_EQ(xpath(w.doc, "string(" + key + "/" + el("EncryptionMethod") + "/@Algorithm)"), DENC + "rsa-1_5");
    // An RSA key is transported directly, so there must be no key agreement element.
    EXPECT_EQ(xpath(w.doc, "count(" + key + "//" + el("AgreementMethod") + ")"), "0");
    EXPECT_EQ(xpath(w.doc, "string(//" + el("EncryptionProperty") + "[@Name=\"Filename\"])"), "tmp.scrv");
    EXPECT_EQ(xpath(w.doc, "count(//" + el("EncryptionProperty") + "[@Name=\"orig_file\"])"), "3");
    // XPath positions start at 1, so [3] picks the file with index 2 and 2017 bytes. The last
    // field is D0 here too, as for a single file.
    EXPECT_EQ(xpath(w.doc, "string(//" + el("EncryptionProperty") + "[@Name=\"orig_file\"][3])"),
              "f2.bin|2017|application/octet-stream|D0");
    checkWithPython(w);
}
