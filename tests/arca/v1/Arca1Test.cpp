/*
 * Tests writing and reading of Arca 1.0 containers, mostly by encrypting files in memory and
 * opening the result with a software key. A document is read in a fixed order: constructing the
 * reader parses the locks, getLockForCert picks one, getFMK unwraps the content key, and the
 * payload is then either pushed into a consumer by decrypt or pulled file by file after
 * beginDecryption. Error tests alter the XML text, the key, the crypto backend or the output, and
 * check the result code, last_error and whether throttling was logged.
 */
#include <arca/Arca1Names.h>
#include <arca/Arca1Reader.h>
#include <arca/Arca1Writer.h>
#include <arca/Crypto.h>
#include <arca/Recipient.h>
#include <arca/SCRVWriter.h>
#include <arca/VectorConsumer.h>
#include <arca/VectorSource.h>

#include "CaptureLogger.h"
#include "SoftCryptoBackend.h"
#include "TestCerts.h"
#include "MemoryFiles.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <zlib.h>

#include <chrono>
#include <fstream>

using namespace libarca;
using namespace arcatest;

namespace {

std::string text(const std::vector<uint8_t> &v)
{
    return std::string(v.begin(), v.end());
}

Recipient certRecipient(const std::vector<uint8_t> &der)
{
    Recipient r;
    r.type = Recipient::PUBLIC_KEY;
    r.cert = der;
    return r;
}

// A recipient's private key with a certificate for it; the certificate goes into the document, the
// key into the backend that opens it.
struct Party {
    PKey key;
    std::vector<uint8_t> cert;
};

Party makeParty(const std::string &kind, const std::string &cn = "Test Person")
{
    Party p;
    p.key = makeKey(kind);
    CertOptions o;
    o.cn = cn;
    p.cert = makeCertificate(p.key.get(), o);
    return p;
}

// A reader over doc whose crypto backend holds the party's key.
struct OpenedDocument {
    // src is declared before reader and so exists first, which matters because the Arca1Reader
    // constructor already parses the document through it.
    OpenedDocument(const std::vector<uint8_t> &doc, const Party &party) : src(doc), reader(&src, false)
    {
        // The backend gets a duplicate, so the party keeps its own key and can open further
        // documents.
        backend.setDefaultKey(PKey(EVP_PKEY_dup(party.key.get())));
        reader.crypto = &backend;
    }
    VectorSource src;
    Arca1Reader reader;
    SoftCryptoBackend backend;
};

// Encrypts the files into memory. Without a result pointer a failure fails the test; with one the
// code is handed to the caller, and the returned bytes are whatever had been written by then.
std::vector<uint8_t> writeDocument(const std::vector<Recipient> &recipients, std::vector<MemFile> files,
                                   result_t *result = nullptr, bool knownCount = true)
{
    std::vector<uint8_t> doc;
    VectorConsumer out(doc);
    Arca1Writer writer(&out, false);
    // knownCount decides whether the source tells the number of files beforehand, which affects
    // how a single file is stored.
    MemorySource src(std::move(files), knownCount);
    result_t r = writer.encrypt(src, recipients);
    if (result)
        *result = r;
    else
        EXPECT_EQ(r, OK) << writer.last_error;
    return doc;
}

// Opens doc with the party's key and returns the delivered files.
std::vector<MemFile> decryptDocument(const std::vector<uint8_t> &doc, const Party &party, result_t *result = nullptr)
{
    OpenedDocument opened(doc, party);
    Arca1Reader &reader = opened.reader;
    // A value of zero or more is the index of the lock, a negative one is an error code, so both
    // share one variable.
    result_t idx = reader.getLockForCert(party.cert);
    EXPECT_GE(idx, 0) << reader.last_error;
    std::vector<uint8_t> fmk;
    result_t r = idx < 0 ? idx : reader.getFMK(fmk, unsigned(idx));
    // Checked even when the caller passes a result pointer: a caller may expect decrypt to fail,
    // but not the unwrapping of the key.
    EXPECT_EQ(r, OK) << reader.last_error;
    CollectConsumer out;
    if (r == OK)
        r = reader.decrypt(fmk, &out);
    if (result)
        *result = r;
    else
        EXPECT_EQ(r, OK) << reader.last_error;
    return out.files;
}

class NoSleep : public ::testing::Environment {
public:
    void SetUp() override
    {
        // A failed key attempt makes the library wait. An empty function takes the place of that
        // wait, so the tests with wrong keys run without delay.
        Crypto::setThrottleSleep([](std::chrono::milliseconds) {});
    }
};
// Runs during static initialisation, so the environment is registered before the tests start;
// GoogleTest owns the object and deletes it.
const auto *noSleep = ::testing::AddGlobalTestEnvironment(new NoSleep);

} // namespace

struct RoundTripCase {
    const char *kind;
    int files;
};

class Arca1RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Reads the same document twice, once pushed into a consumer and once pulled with nextFile and
// readData, and expects identical names and bytes.
TEST_P(Arca1RoundTrip, EncryptAndDecrypt)
{
    Party party = makeParty(GetParam().kind);
    std::vector<MemFile> files;
    // With three files the sizes are 5, 70006 and 140007 bytes, so the larger ones do not fit into
    // one small buffer. The names hold a non-ASCII letter and the characters that XML has to
    // escape.
    for (int i = 0; i < GetParam().files; ++i)
        files.push_back({"file " + std::to_string(i) + " \xC3\xA4 &<>\"'.bin", randomBytes(size_t(i) * 70001 + 5)});
    std::vector<uint8_t> doc = writeDocument({certRecipient(party.cert)}, files);

    std::vector<MemFile> out = decryptDocument(doc, party);
    ASSERT_EQ(out.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(out[i].name, files[i].name);
        EXPECT_EQ(out[i].data, files[i].data);
    }

    // The in-memory walk gives the same files.
    OpenedDocument opened(doc, party);
    Arca1Reader &reader = opened.reader;
    ASSERT_EQ(reader.getLocks().size(), 1u);
    // The label comes from the common name in the certificate, here the default of makeParty.
    EXPECT_EQ(reader.getLocks()[0].label, "Test Person");
    EXPECT_EQ(reader.getLocks()[0].type, Lock::ARCA1);
    std::vector<uint8_t> fmk;
    ASSERT_EQ(reader.getFMK(fmk, 0), OK);
    EXPECT_EQ(fmk.size(), 32u);
    ASSERT_EQ(reader.beginDecryption(fmk), OK) << reader.last_error;
    std::string name;
    int64_t size = 0;
    for (const MemFile &f : files) {
        ASSERT_EQ(reader.nextFile(name, size), OK);
        EXPECT_EQ(name, f.name);
        ASSERT_EQ(size, int64_t(f.data.size()));
        // The buffer is 10 bytes larger than the file, so readData has to stop at the file's end:
        // for the first file it returns 5 of the 15 bytes asked for and nothing of the next one.
        std::vector<uint8_t> data(f.data.size() + 10);
        result_t n = reader.readData(data.data(), data.size());
        ASSERT_EQ(n, size);
        data.resize(size_t(n));
        EXPECT_EQ(data, f.data);
    }
    EXPECT_EQ(reader.nextFile(name, size), END_OF_STREAM);
    // Asking again after the end gives the same answer instead of an error.
    EXPECT_EQ(reader.nextFile(name, size), END_OF_STREAM);
    // The payload can be walked once per reader; a second pass needs a new reader, as this test
    // does after decryptDocument.
    EXPECT_EQ(reader.beginDecryption(fmk), WORKFLOW_ERROR);
    EXPECT_EQ(reader.last_error, "Container is already parsed");
    // The refused second start does not spoil the state of the finished first one.
    EXPECT_EQ(reader.finishDecryption(), OK);
}

INSTANTIATE_TEST_SUITE_P(Arca1, Arca1RoundTrip,
                         ::testing::Values(RoundTripCase{"rsa2048", 1}, RoundTripCase{"rsa2048", 3},
                                           RoundTripCase{"P-256", 1}, RoundTripCase{"P-256", 3},
                                           RoundTripCase{"P-384", 1}, RoundTripCase{"P-384", 3},
                                           RoundTripCase{"P-521", 1}, RoundTripCase{"P-521", 3}),
                         [](const ::testing::TestParamInfo<RoundTripCase> &info) {
                             // GoogleTest allows just letters, digits and underscores in these
                             // names, so the dash goes: "P-256" with 3 files becomes
                             // "P256_3files".
                             std::string k = info.param.kind;
                             k.erase(std::remove(k.begin(), k.end(), '-'), k.end());
                             return k + "_" + std::to_string(info.param.files) + "files";
                         });

TEST(Arca1, SeveralRecipientsShareTheContentKey)
{
    Party rsa = makeParty("rsa2048", "Rsa Person");
    Party ec = makeParty("P-384", "Ec Person");
    Party other = makeParty("P-256");
    std::vector<MemFile> files{{"a.txt", {'h', 'i'}}};
    std::vector<uint8_t> doc = writeDocument({certRecipient(rsa.cert), certRecipient(ec.cert)}, files);

    VectorSource src(doc);
    Arca1Reader reader(&src, false);
    // The locks keep the order in which the recipients were passed, and the indexes used below
    // rely on it.
    ASSERT_EQ(reader.getLocks().size(), 2u);
    EXPECT_EQ(reader.getLocks()[0].label, "Rsa Person");
    EXPECT_EQ(reader.getLocks()[0].pk_type, PKType::RSA);
    EXPECT_EQ(reader.getLocks()[1].label, "Ec Person");
    EXPECT_EQ(reader.getLocks()[1].pk_type, PKType::ECC);
    EXPECT_EQ(reader.getLockForCert(ec.cert), 1);
    EXPECT_EQ(reader.getLockForCert(other.cert), NOT_FOUND);
    EXPECT_EQ(reader.last_error, "No lock found with certificate key");

    // Another certificate for the same key is not the recipient's.
    CertOptions o;
    o.cn = "Same key";
    // Locks are matched by the whole certificate and not by its public key, so a renewed
    // certificate on the old key finds nothing.
    EXPECT_EQ(reader.getLockForCert(makeCertificate(ec.key.get(), o)), NOT_FOUND);

    SoftCryptoBackend backend;
    // One key per lock index, so a mix-up of the indexes inside getFMK would unwrap with the wrong
    // key type.
    backend.setKey(0, PKey(EVP_PKEY_dup(rsa.key.get())));
    backend.setKey(1, PKey(EVP_PKEY_dup(ec.key.get())));
    reader.crypto = &backend;
    std::vector<uint8_t> a, b;
    ASSERT_EQ(reader.getFMK(a, 0), OK);
    ASSERT_EQ(reader.getFMK(b, 1), OK);
    // The payload is encrypted once, so both locks must wrap the same key although RSA and EC get
    // there differently.
    EXPECT_EQ(a, b);
    // Two locks mean that the indexes 0 and 1 exist, and 2 is the first one out of range.
    EXPECT_EQ(reader.getFMK(a, 2), WRONG_ARGUMENTS);
}

TEST(Arca1, BackendFailuresArePassedOn)
{
    // A card back end that reports its own failure, as a cancelled PIN entry.
    struct Cancelling : SoftCryptoBackend {
        // The reader comes here for an RSA lock and to deriveECDH for an EC lock, so both are
        // overridden to cover the two kinds in the loop.
        libarca::result_t decryptKey(std::vector<uint8_t> &, const std::vector<uint8_t> &, bool, unsigned int) override
        {
            return -504;
        }
        libarca::result_t deriveECDH(std::vector<uint8_t> &, const std::vector<uint8_t> &, unsigned int) override
        {
            return -504;
        }
        std::string errorText(libarca::result_t code) override
        {
            return code == -504 ? "PIN entry canceled" : CryptoBackend::errorText(code);
        }
    };
    for (const char *kind : {"rsa2048", "P-256"}) {
        SCOPED_TRACE(kind);
        Party party = makeParty(kind);
        std::vector<uint8_t> doc = writeDocument({certRecipient(party.cert)}, {{"a", {'a'}}});
        VectorSource src(doc);
        Arca1Reader reader(&src, false);
        Cancelling backend;
        reader.crypto = &backend;
        std::vector<uint8_t> fmk;
        // The backend's own code has to come through unchanged, so that a caller can tell a
        // cancelled PIN from a broken document.
        EXPECT_EQ(reader.getFMK(fmk, 0), -504);
        EXPECT_EQ(reader.last_error, "PIN entry canceled");
        EXPECT_TRUE(fmk.empty());
    }
}

TEST(Arca1, WrongKeyFailsAuthenticationAndDeliversNothingUsable)
{
    Party party = makeParty("P-256");
    std::vector<uint8_t> doc = writeDocument({certRecipient(party.cert)}, {{"a", randomBytes(100)}});
    VectorSource src(doc);
    Arca1Reader reader(&src, false);
    CaptureLogger log(WARNING);
    CollectConsumer out;
    std::vector<uint8_t> wrong = randomBytes(32);
    // The key has the right length, so the mistake shows up when the authentication tag is checked
    // and not before.
    EXPECT_EQ(reader.decrypt(wrong, &out), HASH_MISMATCH);
    EXPECT_EQ(reader.last_error, "Failed to decrypt data");
    // A wrong key is the case that the delay is meant for, so here the log must mention it.
    EXPECT_TRUE(log.contains("throttling"));
    // 16 bytes are a valid AES key size but not the 32 bytes that this document's content key has.
    EXPECT_EQ(reader.decrypt(std::vector<uint8_t>(16, 1), &out), WRONG_ARGUMENTS);
    EXPECT_EQ(reader.decrypt({}, &out), WRONG_ARGUMENTS);
    EXPECT_EQ(reader.last_error, "FMK is missing");
    EXPECT_EQ(reader.decrypt(std::vector<uint8_t>(33, 1), &out), WRONG_ARGUMENTS);
    EXPECT_EQ(reader.last_error, "FMK must be AES key with size 128, 192, 256 bits");
}

// After a failed tag check the reader must not hand out file names or data, even if the caller
// goes on regardless of the error.
TEST(Arca1, FailedTagCheckLeavesNoFilesToRead)
{
    Party party = makeParty("P-256");
    // Runs with one file and with several, since a lone file can be stored as the bare payload
    // while several need a list.
    for (int count : {1, 3}) {
        std::vector<MemFile> files;
        for (int i = 0; i < count; ++i)
            files.push_back({"f" + std::to_string(i), randomBytes(100)});
        std::vector<uint8_t> doc = writeDocument({certRecipient(party.cert)}, files);
        VectorSource src(doc);
        Arca1Reader reader(&src, false);
        CaptureLogger log(WARNING);
        EXPECT_EQ(reader.beginDecryption(randomBytes(32)), HASH_MISMATCH) << count;
        std::string name;
        int64_t size = 0;
        // WORKFLOW_ERROR and not END_OF_STREAM, which a caller could take for an empty but valid
        // container.
        EXPECT_EQ(reader.nextFile(name, size), WORKFLOW_ERROR) << count;
        uint8_t buf[16];
        EXPECT_EQ(reader.readData(buf, sizeof(buf)), WORKFLOW_ERROR) << count;
    }
}

TEST(Arca1, UnknownFileCountGivesInnerList)
{
    Party party = makeParty("P-256");
    // The last argument hides the number of files from the writer. As it cannot know that no
    // second file follows, it wraps even this single one in a list.
    std::vector<uint8_t> doc = writeDocument({certRecipient(party.cert)}, {{"only", {'x'}}}, nullptr, false);
    std::string xml = text(doc);
    // The outer MIME type marks the payload as a list, and the outer name is a placeholder; the
    // real name "only" is found inside the list.
    EXPECT_NE(xml.find(std::string("MimeType=\"") + SCRVWriter::SCHEMA_URI + "\""), std::string::npos);
    EXPECT_NE(xml.find(">tmp.scrv<"), std::string::npos);
    std::vector<MemFile> out = decryptDocument(doc, party);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].name, "only");
}

// Walks through the writer's call order: addRecipient, beginEncryption, then addFile followed by
// writeData for the files, and finishEncryption. Calls out of order are refused, and the steps
// after them show that the writer can still be used.
TEST(Arca1, StreamingWriterUsesStoredBytes)
{
    Party party = makeParty("P-256");
    std::vector<uint8_t> doc;
    VectorConsumer out(doc);
    Arca1Writer writer(&out, false);
    EXPECT_EQ(writer.addFile("a", 1), WORKFLOW_ERROR);
    EXPECT_EQ(writer.beginEncryption(), WORKFLOW_ERROR);
    EXPECT_EQ(writer.last_error, "No recipients added");
    Recipient symmetric;
    symmetric.type = Recipient::SYMMETRIC_KEY;
    EXPECT_EQ(writer.addRecipient(symmetric), WRONG_ARGUMENTS);
    ASSERT_EQ(writer.addRecipient(certRecipient(party.cert)), OK);
    ASSERT_EQ(writer.beginEncryption(), OK);
    EXPECT_EQ(writer.beginEncryption(), WORKFLOW_ERROR);
    EXPECT_EQ(writer.last_error, "Encryption already started");
    EXPECT_EQ(writer.addRecipient(certRecipient(party.cert)), WORKFLOW_ERROR);
    // There is no file yet that the data could belong to.
    EXPECT_EQ(writer.writeData(reinterpret_cast<const uint8_t *>("x"), 1), WORKFLOW_ERROR);
    EXPECT_EQ(writer.addFile("", 1), DATA_FORMAT_ERROR);
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 cannot continue one, so the name is invalid
    // text.
    EXPECT_EQ(writer.addFile("\xC3\x28", 1), DATA_FORMAT_ERROR);
    // Declares 10 bytes while 3 are written below. The declared size goes into the listing as it
    // is, and the reader delivers the 3 bytes that were stored.
    ASSERT_EQ(writer.addFile("one", 10), OK);
    ASSERT_EQ(writer.writeData(reinterpret_cast<const uint8_t *>("abc"), 3), OK);
    ASSERT_EQ(writer.addFile("two", 10), OK);
    ASSERT_EQ(writer.writeData(reinterpret_cast<const uint8_t *>("def"), 3), OK);
    ASSERT_EQ(writer.finishEncryption(), OK) << writer.last_error;
    EXPECT_EQ(writer.finishEncryption(), WORKFLOW_ERROR);

    std::string xml = text(doc);
    EXPECT_NE(xml.find(">one|10|application/octet-stream|D0<"), std::string::npos);
    EXPECT_NE(xml.find(">two|10|application/octet-stream|D0<"), std::string::npos);
    std::vector<MemFile> files = decryptDocument(doc, party);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(text(files[0].data), "abc");
    EXPECT_EQ(text(files[1].data), "def");
}

TEST(Arca1, InvalidRecipientsAreRefused)
{
    Recipient symmetric;
    symmetric.type = Recipient::SYMMETRIC_KEY;
    symmetric.cert = {1, 2, 3};
    result_t r = OK;
    std::vector<uint8_t> doc = writeDocument({symmetric}, {{"a", {'a'}}}, &r);
    EXPECT_EQ(r, UNSPECIFIED_ERROR);
    // The failure comes before the payload is reached, so the partial output contains no encrypted
    // data.
    EXPECT_EQ(text(doc).find("CipherData"), std::string::npos);

    doc = writeDocument({certRecipient({0x30, 0x03, 0x02, 0x01, 0x01})}, {{"a", {'a'}}}, &r);
    EXPECT_EQ(r, UNSPECIFIED_ERROR);

    doc = writeDocument({}, {{"a", {'a'}}}, &r);
    EXPECT_EQ(r, WORKFLOW_ERROR);
    // A missing recipient is noticed before the first byte of output, unlike a recipient that
    // turns out to be unusable.
    EXPECT_TRUE(doc.empty());

    // Names that XML cannot carry are refused rather than written into a broken document.
    Party party = makeParty("P-256");
    // XML 1.0 has no way to write the control character 0x01, not even as a character reference.
    doc = writeDocument({certRecipient(party.cert)}, {{"bad\x01name", {'a'}}}, &r);
    EXPECT_EQ(r, DATA_FORMAT_ERROR);
}

TEST(Arca1, MalformedInnerListIsAnError)
{
    Party party = makeParty("P-256");
    // A single file whose content is a broken list, relabelled as an inner list.
    std::string broken = "<?xml version=\"1.0\"?><SignedDoc><DataFile Filename=\"x\">@@@@</DataFile></SignedDoc>";
    // A single file with a known count is stored without a list around it, so its bytes become the
    // whole payload.
    std::vector<uint8_t> doc = writeDocument({certRecipient(party.cert)}, {{"x", {broken.begin(), broken.end()}}});
    std::string xml = text(doc);
    std::string from = "MimeType=\"application/octet-stream\"";
    size_t at = xml.find(from);
    ASSERT_NE(at, std::string::npos);
    // The MIME type is an attribute outside the encrypted data, so changing it leaves the
    // authentication tag valid and the error has to come from the list parser.
    xml.replace(at, from.size(), std::string("MimeType=\"") + SCRVWriter::SCHEMA_URI + "\"");
    result_t r = OK;
    decryptDocument({xml.begin(), xml.end()}, party, &r);
    EXPECT_EQ(r, DATA_FORMAT_ERROR);

    doc = {xml.begin(), xml.end()};
    OpenedDocument opened(doc, party);
    Arca1Reader &reader = opened.reader;
    std::vector<uint8_t> fmk;
    ASSERT_EQ(reader.getFMK(fmk, 0), OK);
    CaptureLogger log(WARNING);
    EXPECT_EQ(reader.beginDecryption(fmk), DATA_FORMAT_ERROR);
    EXPECT_EQ(reader.last_error, "Failed to parse SCRV file");
    // Authentic content that cannot be parsed is not a key failure.
    EXPECT_FALSE(log.contains("throttling"));
    std::string name;
    int64_t size;
    // A failed start gives no access to files, just as after a failed tag check.
    EXPECT_EQ(reader.nextFile(name, size), WORKFLOW_ERROR);
}

TEST(Arca1, FailingOutputIsNoDecryptionFailure)
{
    // An output that refuses the bytes (a full disk) keeps its code and costs no throttle delay.
    class FullDisk : public CollectConsumer {
    public:
        using DataConsumer::write;
        // The using-declaration above keeps the other write overloads visible, which this override
        // would otherwise hide.
        result_t write(const uint8_t *, size_t) override { return OUTPUT_ERROR; }
    };
    Party party = makeParty("P-256");
    for (int count : {1, 2}) {
        std::vector<MemFile> files;
        for (int i = 0; i < count; ++i)
            files.push_back({"f" + std::to_string(i), randomBytes(100)});
        std::vector<uint8_t> doc = writeDocument({certRecipient(party.cert)}, files);
        OpenedDocument opened(doc, party);
        Arca1Reader &reader = opened.reader;
        std::vector<uint8_t> fmk;
        ASSERT_EQ(reader.getFMK(fmk, 0), OK);
        CaptureLogger log(WARNING);
        FullDisk out;
        // The key is right here, so the consumer's own code must reach the caller instead of
        // HASH_MISMATCH.
        EXPECT_EQ(reader.decrypt(fmk, &out), OUTPUT_ERROR) << count;
        EXPECT_FALSE(log.contains("throttling")) << count;
    }
}

TEST(Arca1, HostileDocumentsGiveErrors)
{
    Party party = makeParty("P-256");
    std::vector<uint8_t> good = writeDocument({certRecipient(party.cert)}, {{"a", {'a'}}});
    std::string xml = text(good);
    // Points just behind the XML declaration, where a document type declaration is allowed, so the
    // altered text is still plausible XML.
    size_t decl = xml.find("?>") + 2;

    struct Case {
        const char *name;
        std::string doc;
    } cases[] = {
        {"doctype", xml.substr(0, decl) + "<!DOCTYPE x>" + xml.substr(decl)},
        {"external entity", xml.substr(0, decl) + "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>" +
                                xml.substr(decl)},
        {"truncated", xml.substr(0, xml.size() / 2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> doc(c.doc.begin(), c.doc.end());
        VectorSource src(doc);
        Arca1Reader reader(&src, false);
        // The error is already set by the constructor, before a method of the reader is called.
        EXPECT_FALSE(reader.last_error.empty());
        SoftCryptoBackend backend;
        backend.setDefaultKey(PKey(EVP_PKEY_dup(party.key.get())));
        reader.crypto = &backend;
        CollectConsumer out;
        result_t idx = reader.getLockForCert(party.cert);
        std::vector<uint8_t> fmk;
        // Depending on where the parser stopped, the lock may still have been read. The document
        // counts as refused if the failure comes from the lookup, from getFMK or from decrypt.
        if (idx >= 0 && reader.getFMK(fmk, unsigned(idx)) == OK)
            EXPECT_LT(reader.decrypt(fmk, &out), 0);
        else
            EXPECT_LT(idx < 0 ? idx : result_t(-1), 0);
    }
}

TEST(Arca1, LocksWithoutParametersGiveErrors)
{
    Party party = makeParty("P-256");
    std::string certB64 = Crypto::toBase64(party.cert);
    // A handwritten document with two locks: the first has an EC certificate and a wrapped key but
    // no sender key, the second is empty.
    std::string doc = std::string("<?xml version=\"1.0\"?><EncryptedData><EncryptionMethod Algorithm=\"") +
                      std::string(Crypto::AES256GCM_MTH) +
                      "\"/><KeyInfo><EncryptedKey Recipient=\"r\"><EncryptionMethod Algorithm=\"" +
                      "http://www.w3.org/2001/04/xmlenc#kw-aes256\"/><X509Certificate>" + certB64 +
                      "</X509Certificate><CipherValue>AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=</CipherValue>"
                      "</EncryptedKey><EncryptedKey/></KeyInfo></EncryptedData>";
    std::vector<uint8_t> data(doc.begin(), doc.end());
    VectorSource src(data);
    Arca1Reader reader(&src, false);
    // Incomplete locks are still listed, so the indexes match the order in the document.
    ASSERT_EQ(reader.getLocks().size(), 2u);
    // Without the sender's key the EC lock is not offered.
    EXPECT_EQ(reader.getLockForCert(party.cert), NOT_FOUND);
    SoftCryptoBackend backend;
    backend.setDefaultKey(PKey(EVP_PKEY_dup(party.key.get())));
    reader.crypto = &backend;
    std::vector<uint8_t> fmk{1, 2, 3};
    EXPECT_EQ(reader.getFMK(fmk, 0), DATA_FORMAT_ERROR);
    // Filled beforehand with three bytes to show that a failed getFMK clears the output, so no old
    // value can be taken for a key.
    EXPECT_TRUE(fmk.empty());
    EXPECT_EQ(reader.getFMK(fmk, 1), DATA_FORMAT_ERROR);
    EXPECT_EQ(reader.last_error, "Failed to derive FMK");
}

TEST(Arca1, OtherXmlIsNoContainer)
{
    // The first sample has an EncryptedKey element but under a foreign root, so finding a lock
    // element somewhere is not enough to accept the document.
    for (std::string doc : {"<?xml version=\"1.0\"?><html><EncryptedKey/></html>", "<?xml version=\"1.0\"?><a/>"}) {
        SCOPED_TRACE(doc);
        std::vector<uint8_t> data(doc.begin(), doc.end());
        VectorSource src(data);
        Arca1Reader reader(&src, false);
        EXPECT_EQ(reader.last_error, "Invalid Arca 1.0 document");
    }
}

TEST(Arca1, DetectsXmlDocuments)
{
    auto detect = [](const std::string &s) {
        std::vector<uint8_t> d(s.begin(), s.end());
        VectorSource src(d);
        return Arca1Reader::isArca1File(&src);
    };
    EXPECT_TRUE(detect("<?xml version=\"1.0\"?><a/>"));
    // The UTF-8 byte order mark in front of the declaration has to be skipped.
    EXPECT_TRUE(detect("\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>"));
    // The input ends inside "<?xml", so the check must cope with fewer bytes than it looks for.
    EXPECT_FALSE(detect("<?xm"));
    EXPECT_FALSE(detect("<html></html>"));
    EXPECT_FALSE(detect(""));
}

TEST(Arca1, FailingOutputFailsTheEncryption)
{
    // Takes the first bytes, then fails every write.
    class FullDisk : public DataConsumer {
    public:
        using DataConsumer::write;
        result_t write(const uint8_t *, size_t size) override
        {
            // Refuses a write that would bring the sum above 4000: with 3900 bytes taken, a write
            // of 200 fails and taken stays at 3900.
            if (taken + size > 4000)
                return OUTPUT_STREAM_ERROR;
            taken += size;
            return result_t(size);
        }
        result_t close() override { return OK; }
        // isError keeps saying false, so the return value of write is the one sign of the failure
        // that the writer gets.
        bool isError() override { return false; }
        size_t taken = 0;
    } out;
    Party party = makeParty("P-256");
    Arca1Writer writer(&out, false);
    // 200000 random bytes go far beyond the limit of 4000, so the output is bound to fail during
    // the payload.
    MemorySource src({{"big", randomBytes(200000)}});
    result_t r = writer.encrypt(src, {certRecipient(party.cert)});
    EXPECT_LT(r, 0);
}

TEST(Arca1, CompressedPayloadIsInflated)
{
    Party party = makeParty("P-384");
    std::string plain(5000, 'z');
    plain += "end";
    // compressBound gives the largest size that the compressed data can have; compress then stores
    // the real size in packedSize.
    std::vector<uint8_t> packed(compressBound(uLong(plain.size())));
    uLongf packedSize = uLongf(packed.size());
    ASSERT_EQ(compress(packed.data(), &packedSize, reinterpret_cast<const Bytef *>(plain.data()), uLong(plain.size())),
              Z_OK);
    packed.resize(packedSize);
    std::vector<uint8_t> doc = writeDocument({certRecipient(party.cert)}, {{"z.txt", packed}});
    std::string xml = text(doc);
    std::string from = "MimeType=\"application/octet-stream\"";
    // The file was written as ordinary bytes, and changing the MIME type outside the encrypted
    // data makes the reader treat them as zlib data. The 5003 original bytes must come back under
    // the same name.
    xml.replace(xml.find(from), from.size(), std::string("MimeType=\"") + Arca1::ZLIB_MIME + "\"");
    std::vector<MemFile> out = decryptDocument({xml.begin(), xml.end()}, party);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].name, "z.txt");
    EXPECT_EQ(text(out[0].data), plain);
}
