// Independent checks: the python reference reads what the library writes and the other way
// round; flatc dumps a written header.
#include <arca/Arca2Reader.h>
#include <arca/Arca2Writer.h>
#include <arca/Crypto.h>
#include <arca/Lock.h>
#include <arca/Recipient.h>
#include <arca/VectorConsumer.h>
#include <arca/VectorSource.h>

#include "CompressionThreads.h"
#include "SoftCryptoBackend.h"
#include "TestCerts.h"
#include "V2Fixtures.h"
#include "V2TestUtil.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

using namespace libarca;
using namespace v2test;
namespace fs = std::filesystem;

namespace {

// The last two bytes are the UTF-8 form of a non-ASCII letter, so both sides must derive the key
// from the same raw bytes. The value is placed between single quotes on command lines and must not
// hold a single quote itself.
const std::string password = "interop password \xc3\xa4";

// The list is built once per process. The tests write files() and later compare against files(),
// so the random contents have to be the same on each call.
const std::vector<File> &files()
{
    // The names cover a plain one, one of 100 bytes, a path of 4 + 150 + 1 + 145 = 300 bytes and
    // one with multi-byte characters; the contents go from nothing to 200000 bytes.
    static const std::vector<File> list = {{"hello.txt", toBytes("hello from the library\n")},
            {"empty", {}},
            {std::string(100, 'n'), randomBytes(777)},
            {"dir/" + std::string(150, 'd') + "/" + std::string(145, 'e'), randomBytes(200000)},
            {"\xc3\xb5un \xe2\x82\xac.txt", toBytes("non-ascii name")}};
    return list;
}

std::string script()
{
    return pythonCommand() + " '" + std::string(QSCRIVO_TEST_DIR) + "/arca2ref.py'";
}

// Wraps a path for the shell so that blanks in it stay in one argument. A path with a single quote
// in it would end the quoting early.
std::string quote(const fs::path &p)
{
    return "'" + p.string() + "'";
}

// Encrypts the content for one recipient and returns the container bytes. The result is checked
// with EXPECT, so a failed encrypt is reported together with last_error and the caller still gets
// whatever was written so far.
std::vector<uint8_t> libraryWrite(const Recipient &rcpt, const std::vector<File> &content,
                                  arcatest::SoftCryptoBackend &crypto)
{
    std::vector<uint8_t> out;
    Arca2Writer writer(new VectorConsumer(out), true);
    writer.crypto = &crypto;
    ListSource src(content);
    EXPECT_EQ(writer.encrypt(src, {rcpt}), 0) << writer.last_error;
    return out;
}

// Opens the container in the order the reader needs: pick a lock, get the file key for it with
// getFMK, then decrypt with that key. Without a certificate the first lock, index 0, is taken.
std::vector<File> libraryRead(const std::vector<uint8_t> &container, arcatest::SoftCryptoBackend &crypto,
                              const std::vector<uint8_t> &cert = {})
{
    VectorSource src(container);
    Arca2Reader reader(&src, false);
    // Checked before another call is made on the reader, so a message here comes from its
    // construction.
    EXPECT_EQ(reader.last_error, "");
    reader.crypto = &crypto;
    result_t lock = cert.empty() ? 0 : reader.getLockForCert(cert);
    // The lock index is signed so that a negative value can report that no lock was found; it is
    // cast to unsigned only for getFMK.
    EXPECT_GE(lock, 0);
    std::vector<uint8_t> fmk;
    EXPECT_EQ(reader.getFMK(fmk, unsigned(lock)), 0) << reader.last_error;
    CollectConsumer out;
    EXPECT_EQ(reader.decrypt(fmk, &out), 0) << reader.last_error;
    return out.files;
}

// Runs the reference decrypt and collects its files.
std::vector<File> referenceRead(const fs::path &dir, const std::vector<uint8_t> &container, const std::string &key)
{
    writeFile(dir / "c.arca", container);
    fs::create_directories(dir / "out");
    // The key argument is put into the command as it stands, so callers quote it themselves and
    // can add further options to it, as the password tests do with --tar-out.
    std::string listing = runCommand(script() + " decrypt " + quote(dir / "c.arca") + " " + quote(dir / "out") + " " + key);
    std::vector<File> result;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        // The name ends at the last tab of the line, so a tab inside a name would stay part of it.
        std::string name = line.substr(0, line.rfind('\t'));
        // The reference stores its output under numbers in listing order, and result.size() is the
        // number of files collected so far: the third line is read from out/2. Long or odd names
        // are therefore not needed as paths on disk.
        result.push_back({name, readFile(dir / "out" / std::to_string(result.size()))});
    }
    return result;
}

// Besides building the options, this writes each content to in0, in1 and so on in dir, so the
// files exist before the command runs. An option has the form name=path, which keeps the name in
// the archive apart from the one on disk.
std::string referenceArgs(const fs::path &dir, const std::vector<File> &content)
{
    std::string args;
    for (size_t i = 0; i < content.size(); ++i) {
        writeFile(dir / ("in" + std::to_string(i)), content[i].data);
        args += " --file '" + content[i].name + "=" + (dir / ("in" + std::to_string(i))).string() + "'";
    }
    return args;
}

// Gives each test its own folder for keys, containers and output. TearDown also runs after a
// failed ASSERT, so the folder goes away in that case too.
class Interop : public ::testing::Test {
protected:
    void SetUp() override { dir = tempDir("interop"); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

} // namespace

TEST_F(Interop, ReferenceReadsLibraryPassword)
{
    arcatest::SoftCryptoBackend crypto;
    crypto.setDefaultSecret(password);
    std::vector<uint8_t> c = libraryWrite(Recipient::makeSymmetric("pw", 600000), files(), crypto);
    // This call also saves the decrypted archive as payload.tar, which the GNU tar checks below
    // depend on.
    EXPECT_EQ(referenceRead(dir, c, "--password '" + password + "' --tar-out " + quote(dir / "payload.tar")), files());
    // GNU tar reads the payload's archive as it stands.
    std::string list = runCommand("tar -tf " + quote(dir / "payload.tar"));
    std::string expected;
    for (const File &f : files())
        expected += f.name + "\n";
    // An exact match, not a search: the order must be kept and the PAX headers behind the long
    // names must not show up as entries.
    EXPECT_EQ(list, expected);
    fs::create_directories(dir / "gnu");
    runCommand("tar -xf " + quote(dir / "payload.tar") + " -C " + quote(dir / "gnu"));
    for (const File &f : files()) {
        // Extraction can leave a file without read permission for its owner, and reading it back
        // would then fail for an ordinary user.
        fs::permissions(dir / "gnu" / f.name, fs::perms::owner_read, fs::perm_options::add);
        EXPECT_EQ(readFile(dir / "gnu" / f.name), f.data) << f.name;
    }
}

TEST_F(Interop, ReferenceReadsContainersCompressedOnAnyThreadCount)
{
    arcatest::SoftCryptoBackend crypto;
    crypto.setDefaultSecret(password);
    std::vector<uint8_t> text;
    const std::string words[] = {"holder ", "card ", "recipient ", "container ", "signature\n", "key ", "2026 "};
    // A fixed seed gives the same text on each run. The product wraps at 32 bits, and the upper
    // half picks the word: the first step gives 3429651764, shifted right by 16 that is 52332, and
    // 52332 % 7 = 0 picks "holder ".
    for (uint32_t x = 7; text.size() < 2500000;) {
        x = x * 1103515245 + 12345;
        const std::string &w = words[(x >> 16) % 7];
        text.insert(text.end(), w.begin(), w.end());
    }
    const std::vector<File> content = {{"text.txt", text}, {"noise.bin", randomBytes(700000)}, {"small.txt", toBytes("small\n")}};
    for (unsigned threads : {1u, 2u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        arcatest::CompressionThreads use(threads);
        std::vector<uint8_t> c = libraryWrite(Recipient::makeSymmetric("pw", 1000), content, crypto);
        // The random file hardly shrinks, so 800000 leaves room for its 700000 bytes and some
        // overhead. The text then has to fit in half its size: the limit is about 2050000 for over
        // 3200000 bytes of input.
        EXPECT_LT(c.size(), text.size() / 2 + 800000);
        // Clears the numbered files of the previous thread count, so stale output cannot satisfy
        // the comparison. On the first pass there is nothing to remove, which is no error.
        fs::remove_all(dir / "out");
        EXPECT_EQ(referenceRead(dir, c, "--password '" + password + "' --tar-out " + quote(dir / "payload.tar")), content);
        EXPECT_EQ(runCommand("tar -tf " + quote(dir / "payload.tar")), "text.txt\nnoise.bin\nsmall.txt\n");
        EXPECT_EQ(libraryRead(c, crypto), content);
    }
}

TEST_F(Interop, ReferenceReadsLibraryEc)
{
    for (const char *curve : {"P-256", "P-384", "P-521"}) {
        PKey key = arcatest::makeKey(curve);
        arcatest::SoftCryptoBackend crypto;
        std::vector<uint8_t> c =
            libraryWrite(Recipient::makeCertificate("", arcatest::makeCertificate(key.get())), files(), crypto);
        BIO *bio = BIO_new_file((dir / "key.pem").c_str(), "w");
        ASSERT_TRUE(bio);
        // No cipher is given, so the key is written unencrypted and the reference needs no
        // passphrase. BIO_free then closes the file, which has to happen before the script opens
        // it.
        PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        BIO_free(bio);
        EXPECT_EQ(referenceRead(dir, c, "--ec-key " + quote(dir / "key.pem")), files()) << curve;
    }
}

TEST_F(Interop, LibraryReadsReferencePassword)
{
    runCommand(script() + " encrypt " + quote(dir / "ref.arca") + " --password '" + password + "'" +
               referenceArgs(dir, files()));
    arcatest::SoftCryptoBackend crypto;
    crypto.setDefaultSecret(password);
    std::vector<uint8_t> c = readFile(dir / "ref.arca");
    EXPECT_EQ(libraryRead(c, crypto), files());
    // A second reader without a crypto backend: the lock's type and parameters can be read before
    // a key is available. The encrypt command gives no iteration count, so the 600000 checked
    // below is the reference's own choice.
    Arca2Reader reader(new VectorSource(c), true);
    ASSERT_EQ(reader.getLocks().size(), 1u);
    EXPECT_EQ(reader.getLocks()[0].type, Lock::PASSWORD);
    EXPECT_EQ(reader.getLocks()[0].intParam(Lock::KdfIterations), 600000);
}

TEST_F(Interop, LibraryReadsReferenceEc)
{
    for (const char *curve : {"P-256", "P-384", "P-521"}) {
        PKey key = arcatest::makeKey(curve);
        std::vector<uint8_t> cert = arcatest::makeCertificate(key.get());
        writeFile(dir / "cert.der", cert);
        runCommand(script() + " encrypt " + quote(dir / "ref.arca") + " --ec-cert " + quote(dir / "cert.der") +
                   referenceArgs(dir, files()));
        arcatest::SoftCryptoBackend crypto;
        // The key is moved away here, so the certificate has to be made from it earlier. The same
        // certificate serves the reference as recipient and libraryRead as the way to find the
        // lock.
        crypto.setDefaultKey(std::move(key));
        EXPECT_EQ(libraryRead(readFile(dir / "ref.arca"), crypto, cert), files()) << curve;
    }
}

TEST_F(Interop, ReferenceForgedHostileIterations)
{
    // A header that claims 20 million iterations: refused at once, no long derivation.
    writeFile(dir / "empty.tar", std::vector<uint8_t>(1024, 0));
    runCommand(script() + " forge " + quote(dir / "big.arca") + " --password '" + password +
               "' --iterations 1000 --stored-iterations 20000000 --tar " + quote(dir / "empty.tar"));
    arcatest::SoftCryptoBackend crypto;
    crypto.setDefaultSecret(password);
    Arca2Reader reader(new VectorSource(readFile(dir / "big.arca")), true);
    reader.crypto = &crypto;
    std::vector<uint8_t> fmk;
    EXPECT_EQ(reader.getFMK(fmk, 0), DATA_FORMAT_ERROR);
    // The backend was not even asked for the secret, so the count is refused before the derivation
    // could start.
    EXPECT_EQ(crypto.secretCalls, 0);
}

TEST_F(Interop, FlatcDumpsTheHeader)
{
    const char *fbs = std::getenv("ARCA_HEADER_FBS");
    // The schema path comes from the environment; without it the test fails instead of being
    // skipped.
    ASSERT_TRUE(fbs);
    arcatest::SoftCryptoBackend crypto;
    PKey ec = arcatest::makeKey("P-384");
    PKey rsa = arcatest::makeKey("rsa2048");
    // One recipient of each kind. An iteration count of 0 makes the second one a plain symmetric
    // key, while 600000 makes the first one a password.
    std::vector<Recipient> rcpts = {Recipient::makeSymmetric("dump pw", 600000), Recipient::makeSymmetric("key", 0),
                                    Recipient::makeCertificate("", arcatest::makeCertificate(ec.get())),
                                    Recipient::makeCertificate("", arcatest::makeCertificate(rsa.get()))};
    std::vector<uint8_t> out;
    Arca2Writer writer(new VectorConsumer(out), true);
    writer.crypto = &crypto;
    crypto.setDefaultSecret(randomBytes(32));
    ListSource src({{"a", toBytes("a")}});
    ASSERT_EQ(writer.encrypt(src, rcpts), 0) << writer.last_error;

    // The header length is stored in four bytes, highest first, at offset 5, and the header itself
    // starts at offset 9. Bytes 00 00 02 10 would give 528.
    uint32_t n = uint32_t(out[5]) << 24 | uint32_t(out[6]) << 16 | uint32_t(out[7]) << 8 | out[8];
    writeFile(dir / "header.bin", std::vector<uint8_t>(out.begin() + 9, out.begin() + 9 + n));
    runCommand("flatc --json --strict-json --raw-binary -o " + quote(dir) + " '" + fbs + "' -- " +
               quote(dir / "header.bin"));
    std::vector<uint8_t> raw = readFile(dir / "header.json");
    std::string json(raw.begin(), raw.end());
    // Blanks and line ends are dropped so the search does not depend on flatc's layout. The label
    // survives this because its blank is stored as a plus sign.
    json.erase(std::remove_if(json.begin(), json.end(), [](char c) { return c == ' ' || c == '\n'; }), json.end());
    for (const char *expected :
         {"\"payload_encryption_method\":\"CHACHA20POLY1305\"", "\"capsule_type\":\"arca20_recipients_PBKDF2Capsule\"",
          "\"kdf_algorithm_identifier\":\"PBKDF2_HMAC_SHA256\"", "\"kdf_iterations\":600000",
          "\"capsule_type\":\"arca20_recipients_SymmetricKeyCapsule\"",
          "\"capsule_type\":\"arca20_recipients_ECCPublicKeyCapsule\"", "\"curve\":\"secp384r1\"",
          "\"capsule_type\":\"arca20_recipients_RSAPublicKeyCapsule\"", "\"fmk_encryption_method\":\"XOR\"",
          "\"key_label\":\"data:,v=1&label=dump+pw&type=pw\""})
        EXPECT_NE(json.find(expected), std::string::npos) << expected << "\n" << json.substr(0, 2000);
    // Nine is one object for the root and two for each of the four recipients, its record and its
    // capsule: 1 + 4 * 2.
    EXPECT_EQ(std::count(json.begin(), json.end(), '{') >= 9, true);
}
