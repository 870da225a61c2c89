// Format detection and the reader and writer factories, for both container versions.
#include <arca/Arca1Reader.h>
#include <arca/ArcaReader.h>
#include <arca/ArcaWriter.h>
#include <arca/Crypto.h>
#include <arca/Recipient.h>
#include <arca/VectorSource.h>

#include "SoftCryptoBackend.h"
#include "TestCerts.h"
#include "MemoryFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace libarca;
using namespace arcatest;
namespace fs = std::filesystem;

namespace {

// Empties the directory first, so leftovers of an earlier run cannot disturb the entry counts the
// tests rely on.
std::string dirFor(const std::string &name)
{
    fs::path dir = fs::path(tempDir()) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

void writeText(const std::string &path, const std::string &text)
{
    // The temporary stream is closed at the end of this statement, so the text is in the file when
    // the function returns.
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const std::string &path)
{
    std::vector<uint8_t> d = readFile(path);
    return std::string(d.begin(), d.end());
}

// Counts whatever lies in the directory, whatever its name. A result of 1 after a write therefore
// shows both that the target exists and that no temporary file stayed beside it.
size_t entries(const std::string &dir)
{
    return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

result_t version(const std::string &bytes)
{
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    VectorSource src(data);
    return ArcaReader::getArcaFileVersion(&src);
}

// A source that cannot seek.
class StreamOnly : public DataSource {
public:
    result_t read(uint8_t *, size_t) override { return 0; }
    bool isError() override { return false; }
    bool isEof() override { return true; }
};

// Fails after its first file.
class BrokenSource : public MemorySource {
public:
    using MemorySource::MemorySource;
    result_t next(std::string &name, int64_t &size) override
    {
        // The first call sees calls at 0 and delivers a file; from the second on the error is
        // returned. The writer has thus already accepted real content when the source fails.
        if (calls++ > 0)
            return INPUT_STREAM_ERROR;
        return MemorySource::next(name, size);
    }
    int calls = 0;
};

// Member order matters: cert is built from key, so key must be initialised first. The backend gets
// a duplicate of the key because it takes ownership of what it is given, while key stays with this
// struct.
struct Keys {
    PKey key = makeKey("P-256");
    std::vector<uint8_t> cert = makeCertificate(key.get());
    SoftCryptoBackend backend;
    Keys() { backend.setDefaultKey(PKey(EVP_PKEY_dup(key.get()))); }
};

class Factories : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite()
    {
        // Replaces the throttle's sleep with a no-op so these tests do not wait. This runs for the
        // parameterised tests only; the plain TEST cases of the same suite name do not derive from
        // this fixture.
        Crypto::setThrottleSleep([](std::chrono::milliseconds) {});
    }
};

} // namespace

TEST(Factories, DetectsVersions)
{
    // The fifth byte after the magic selects the version: 2 is accepted, 3 is not. Three bytes are
    // too few to decide and count as unsupported, not as a read error.
    EXPECT_EQ(version(std::string("ARCA\x02", 5) + "rest"), 2);
    EXPECT_EQ(version("<?xml version=\"1.0\"?><EncryptedData/>"), 1);
    EXPECT_EQ(version("ARC"), NOT_SUPPORTED);
    EXPECT_EQ(version(std::string("ARCA\x03", 5)), NOT_SUPPORTED);
    EXPECT_EQ(version("PK\x03\x04 zip"), NOT_SUPPORTED);
    StreamOnly stream;
    // A source that cannot be rewound gives IO_ERROR, so callers can tell it from an unknown
    // format.
    EXPECT_EQ(ArcaReader::getArcaFileVersion(&stream), IO_ERROR);
}

TEST_P(Factories, WriteAndReadBackThroughFiles)
{
    const int v = GetParam();
    Keys keys;
    // A name of the longest length a file name may have needs a temporary name that fits too.
    for (const std::string &name : {std::string("out.arca"), std::string(250, 'n') + ".arca"}) {
        // Shows in a failure message which name was in use: 8 characters or 250 + 5 = 255.
        SCOPED_TRACE(name.size());
        // Called inside the loop on purpose: the second name starts from an empty directory again,
        // so the count of one entry holds for both.
        std::string dir = dirFor("factory-rt-" + std::to_string(v));
        std::string path = dir + "/" + name;
        std::unique_ptr<ArcaWriter> writer(ArcaWriter::createWriter(v, path, nullptr, &keys.backend, nullptr));
        ASSERT_TRUE(writer);
        EXPECT_EQ(writer->version, v);
        MemorySource src({{"a.txt", {'a', 'b'}}, {"b.txt", {'c'}}});
        ASSERT_EQ(writer->encrypt(src, {Recipient::makeCertificate({}, keys.cert)}), OK) << writer->last_error;
        // The writer is destroyed before the directory is counted and the file is opened, so the
        // check covers the final state on disk.
        writer.reset();
        EXPECT_EQ(entries(dir), 1u);

        std::unique_ptr<ArcaReader> reader(ArcaReader::createReader(path, nullptr, &keys.backend, nullptr));
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->version, v);
        EXPECT_EQ(reader->crypto, &keys.backend);
        // A result of zero or more is the lock's index, a negative one an error code; hence the
        // range check before the cast to unsigned.
        result_t idx = reader->getLockForCert(keys.cert);
        ASSERT_GE(idx, 0) << reader->last_error;
        std::vector<uint8_t> fmk;
        ASSERT_EQ(reader->getFMK(fmk, unsigned(idx)), OK) << reader->last_error;
        CollectConsumer out;
        ASSERT_EQ(reader->decrypt(fmk, &out), OK) << reader->last_error;
        ASSERT_EQ(out.files.size(), 2u);
        EXPECT_EQ(out.files[0].name, "a.txt");
        EXPECT_EQ(out.files[1].data, std::vector<uint8_t>{'c'});
    }
}

TEST_P(Factories, FailedEncryptionKeepsTheExistingFile)
{
    const int v = GetParam();
    Keys keys;
    std::string dir = dirFor("factory-fail-" + std::to_string(v));
    std::string path = dir + "/out.arca";
    writeText(path, "the user's old file");
    {
        std::unique_ptr<ArcaWriter> writer(ArcaWriter::createWriter(v, path, nullptr, &keys.backend, nullptr));
        ASSERT_TRUE(writer);
        // The first file's 100000 bytes are handed over before the source fails, so the failure
        // comes in the middle of a write.
        BrokenSource src({{"a", std::vector<uint8_t>(100000, 'x')}, {"b", {'y'}}});
        EXPECT_LT(writer->encrypt(src, {Recipient::makeCertificate({}, keys.cert)}), 0);
        // Nothing has replaced the file while the writer still exists.
        EXPECT_EQ(readText(path), "the user's old file");
    }
    // Checked again after the destructor has run, since that must discard the partial output and
    // not put it in place.
    EXPECT_EQ(readText(path), "the user's old file");
    EXPECT_EQ(entries(dir), 1u) << "a partial file was left behind";

    // A writer dropped before it wrote anything leaves nothing either.
    std::string fresh = dir + "/new.arca";
    delete ArcaWriter::createWriter(v, fresh, nullptr, &keys.backend, nullptr);
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(entries(dir), 1u);

    // A successful encryption replaces it.
    std::unique_ptr<ArcaWriter> writer(ArcaWriter::createWriter(v, path, nullptr, &keys.backend, nullptr));
    MemorySource src({{"a", {'z'}}});
    ASSERT_EQ(writer->encrypt(src, {Recipient::makeCertificate({}, keys.cert)}), OK) << writer->last_error;
    // The new content is looked at only after the writer is gone.
    writer.reset();
    EXPECT_NE(readText(path), "the user's old file");
    EXPECT_EQ(entries(dir), 1u);
}

INSTANTIATE_TEST_SUITE_P(BothVersions, Factories, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int> &info) { return "v" + std::to_string(info.param); });

TEST(Factories, RefusesWhatItCannotCreateOrOpen)
{
    Keys keys;
    std::string dir = dirFor("factory-refuse");
    EXPECT_EQ(ArcaWriter::createWriter(3, dir + "/x.arca", nullptr, &keys.backend, nullptr), nullptr);
    EXPECT_EQ(ArcaWriter::createWriter(1, dir + "/missing/x.arca", nullptr, &keys.backend, nullptr), nullptr);
    EXPECT_EQ(ArcaWriter::createWriter(2, "", nullptr, &keys.backend, nullptr), nullptr);
    // A refused creation must not leave an empty or temporary file behind.
    EXPECT_EQ(entries(dir), 0u);

    EXPECT_EQ(ArcaReader::createReader("", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(ArcaReader::createReader(dir + "/missing.arca", nullptr, nullptr, nullptr), nullptr);
    writeText(dir + "/short", "abc");
    EXPECT_EQ(ArcaReader::createReader(dir + "/short", nullptr, nullptr, nullptr), nullptr);
    // A version-2 head whose header length is above the limit.
    writeText(dir + "/huge", std::string("ARCA\x02\x00\x20\x00\x00", 9) + std::string(64, 'x'));
    EXPECT_EQ(ArcaReader::createReader(dir + "/huge", nullptr, nullptr, nullptr), nullptr);
    // A version-1 document with a document type declaration.
    writeText(dir + "/doctype", "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
                                "<EncryptedData><KeyInfo><EncryptedKey Recipient=\"&e;\"/></KeyInfo></EncryptedData>");
    EXPECT_EQ(ArcaReader::createReader(dir + "/doctype", nullptr, nullptr, nullptr), nullptr);
}

TEST(Factories, FailedFinishKeepsTheExistingFile)
{
    Keys keys;
    std::string dir = dirFor("factory-finish");
    std::string path = dir + "/out.arca";
    for (int v : {1, 2}) {
        SCOPED_TRACE(v);
        writeText(path, "old");
        std::unique_ptr<ArcaWriter> writer(ArcaWriter::createWriter(v, path, nullptr, &keys.backend, nullptr));
        ASSERT_TRUE(writer);
        ASSERT_EQ(writer->addRecipient(Recipient::makeCertificate({}, keys.cert)), OK);
        ASSERT_EQ(writer->beginEncryption(), OK);
        ASSERT_EQ(writer->addFile("a", 10), OK);
        // Only 3 of the declared 10 bytes are written. Version 2 must then refuse to finish; for
        // version 1 the test drops the writer without calling finishEncryption(). Either way the
        // old file has to stay.
        ASSERT_EQ(writer->writeData(reinterpret_cast<const uint8_t *>("abc"), 3), OK);
        if (v == 2) {
            EXPECT_LT(writer->finishEncryption(), 0);
        }
        writer.reset();
        EXPECT_EQ(readText(path), "old");
        EXPECT_EQ(entries(dir), 1u);
    }
}
