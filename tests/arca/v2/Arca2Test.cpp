/*
 * Runs the version-2 container writer and reader against test doubles for the key holder, the
 * configuration and the key server. Env holds these three and attaches them to a writer or reader,
 * Party supplies a recipient with the key or secret that opens it, and writeContainer() and
 * readContainer() carry files through encryption and back. The objects receive plain pointers, so
 * an Env has to outlive what it is attached to. Other tests call the writer and reader step by
 * step to fix the call order, result codes and error texts, or write to real files to see what
 * remains after a failure.
 */
#include <arca/Arca2Format.h>
#include <arca/Arca2Reader.h>
#include <arca/Arca2Writer.h>
#include <arca/AtomicFileConsumer.h>
#include <arca/Crypto.h>
#include <arca/CryptoBackend.h>
#include <arca/Lock.h>
#include <arca/OStreamConsumer.h>
#include <arca/Recipient.h>
#include <arca/VectorConsumer.h>
#include <arca/VectorSource.h>

#include "CaptureLogger.h"
#include "CompressionThreads.h"
#include "SoftCryptoBackend.h"
#include "TestCerts.h"
#include "V2Fixtures.h"
#include "V2TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace libarca;
using namespace v2test;
namespace fs = std::filesystem;
using arcatest::SoftCryptoBackend;

namespace {

const std::string password = "correct horse battery staple";

// The names cover lengths on both sides of a boundary, 99 and 100 bytes, a path of 7 + 150 + 1 +
// 142 = 300 bytes, and characters outside ASCII. The contents include an empty file and sizes that
// are no round multiple of a block, such as 513.
std::vector<File> sampleFiles()
{
    // The last name's literal is split after its first two bytes because a hexadecimal escape
    // takes in all hex digits that follow, and the b and e of the next word would count as such.
    return {
        {"report.txt", toBytes("The quarterly report.\n")},
        {"empty.bin", {}},
        {std::string(99, 'a'), randomBytes(1000)},
        {std::string(100, 'b'), randomBytes(4096)},
        {"folder/" + std::string(150, 'c') + "/" + std::string(142, 'd'), randomBytes(70000)},
        {"\xc3\x9c" "bersicht \xe2\x82\xac \xe6\x97\xa5\xe6\x9c\xac.pdf", randomBytes(513)},
    };
}

// One kind of recipient with the key material to open it.
struct Party {
    std::string kind;     // "P-256", "P-384", "P-521", "rsa2048", "symmetric", "password", "server-..."
    PKey key;             // private key of public-key parties
    std::vector<uint8_t> cert;
    Recipient recipient;
    // Filled only for the symmetric and password kinds; for the others the private key takes its
    // place.
    std::vector<uint8_t> secret;
};

// Builds a recipient from its kind name. Whether a shared secret is a raw key or a password is
// decided by the iteration count alone: 0 for the random 32-byte key, 600000 for the password. The
// remaining kinds get a new key pair and certificate.
Party makeParty(const std::string &kind)
{
    Party p;
    p.kind = kind;
    if (kind == "symmetric") {
        p.secret = randomBytes(32);
        p.recipient = Recipient::makeSymmetric("shared key", 0);
    } else if (kind == "password") {
        p.secret = toBytes(password);
        p.recipient = Recipient::makeSymmetric("my password", 600000);
    } else {
        // Only a match at position 0 counts as the prefix. Its 7 characters are then cut off, so
        // "server-P-256" yields a P-256 key.
        bool server = kind.rfind("server-", 0) == 0;
        p.key = arcatest::makeKey(server ? kind.substr(7) : kind);
        p.cert = arcatest::makeCertificate(p.key.get());
        p.recipient = server ? Recipient::makeServer("", p.cert, "ks1") : Recipient::makeCertificate("", p.cert);
    }
    return p;
}

// The server id "ks1" is the one makeParty() gives to server recipients. Sending and fetching use
// different URLs, so a test can tell which of them was used.
struct Env {
    SoftCryptoBackend crypto;
    TestConfiguration conf;
    MemoryNetworkBackend network;
    Env()
    {
        conf.set("ks1", Configuration::KEYSERVER_SEND_URL, "https://127.0.0.1:8443/key-capsules");
        conf.set("ks1", Configuration::KEYSERVER_FETCH_URL, "https://127.0.0.1:8444/key-capsules");
    }
    // A template because the reader and the writer both have the members crypto, conf and network.
    // Only addresses are stored, so nothing is handed over.
    template <typename T>
    void attach(T &obj)
    {
        obj.crypto = &crypto;
        obj.conf = &conf;
        obj.network = &network;
    }
};

result_t writeContainer(Env &env, const std::vector<Recipient> &rcpts, const std::vector<File> &files,
                        std::vector<uint8_t> &out, std::string *error = nullptr)
{
    // The consumer is created with new and passed with true, so the writer owns it and deletes it.
    Arca2Writer writer(new VectorConsumer(out), true);
    env.attach(writer);
    ListSource src(files);
    result_t r = writer.encrypt(src, rcpts);
    // Copied out here because the writer and its message are gone after the return.
    if (error)
        *error = writer.last_error;
    return r;
}

struct ReadResult {
    result_t fmk = 0;
    result_t decrypt = 0;
    std::string error;
    std::vector<File> files;
};

// Unlocks the given lock and decrypts only if that worked. A failed getFMK() must leave the key
// vector empty, and a successful one must give 32 bytes. The files are copied whatever decrypt()
// returns, so a test can see what was delivered before an error.
ReadResult readContainer(Env &env, const std::vector<uint8_t> &container, unsigned lock)
{
    ReadResult result;
    VectorSource src(container);
    Arca2Reader reader(&src, false);
    // The header is parsed in the constructor, which cannot return a code, so an empty message is
    // the sign of success.
    EXPECT_EQ(reader.last_error, "");
    env.attach(reader);
    std::vector<uint8_t> fmk;
    result.fmk = reader.getFMK(fmk, lock);
    if (result.fmk == 0) {
        EXPECT_EQ(fmk.size(), 32u);
        CollectConsumer out;
        result.decrypt = reader.decrypt(fmk, &out);
        result.files = out.files;
    } else {
        EXPECT_TRUE(fmk.empty());
    }
    result.error = reader.last_error;
    return result;
}

// The header follows 4 bytes of magic, 1 byte of version and 4 bytes of big-endian length, so it
// starts at offset 9. Length bytes 00 00 01 2C, for example, mean 300 bytes, at offsets 9 to 308.
// The container must be complete, since the length is used as it stands.
std::vector<uint8_t> headerOf(const std::vector<uint8_t> &container)
{
    uint32_t n = uint32_t(container[5]) << 24 | uint32_t(container[6]) << 16 | uint32_t(container[7]) << 8 |
                 container[8];
    return std::vector<uint8_t>(container.begin() + 9, container.begin() + 9 + n);
}

} // namespace

class RoundTrip : public ::testing::TestWithParam<std::string> {};

// Writes the sample files for one recipient, checks how the lock and its label describe that
// recipient, then unlocks and compares all files. For public-key parties a wrong key is tried
// first on the same reader, which also shows that a failed getFMK() does not spoil it for the next
// attempt.
TEST_P(RoundTrip, EveryRecipientKind)
{
    Env env;
    Party party = makeParty(GetParam());
    ASSERT_TRUE(party.recipient.isComplete()) << party.kind;
    // Writing needs only the recipient's public key, so a wrong private key in the backend does
    // not matter here. A shared secret is needed for writing too and must be set now.
    if (party.key)
        env.crypto.setDefaultKey(Crypto::generateKeyPair(party.key.get())); // a wrong key first
    else
        env.crypto.setDefaultSecret(party.secret);

    std::vector<File> files = sampleFiles();
    std::vector<uint8_t> container;
    std::string error;
    ASSERT_EQ(writeContainer(env, {party.recipient}, files, container, &error), 0) << error;
    ASSERT_EQ(std::string(container.begin(), container.begin() + 4), "ARCA");
    EXPECT_EQ(container[4], 2);

    VectorSource src(container);
    Arca2Reader reader(&src, false);
    env.attach(reader);
    ASSERT_EQ(reader.last_error, "");
    ASSERT_EQ(reader.getLocks().size(), 1u);
    const Lock &lock = reader.getLocks()[0];
    std::map<std::string, std::string> label = Lock::parseLabel(lock.label);
    if (party.key) {
        // The certificate is matched through its public key, and the only lock has index 0.
        EXPECT_EQ(reader.getLockForCert(party.cert), 0);
        EXPECT_EQ(lock.bytesParam(Lock::RecipientKey), party.recipient.rcpt_key);
        EXPECT_EQ(label["type"], "cert");
        EXPECT_EQ(label["cn"], "Test Person");
        // The same certificate leads to a different lock type depending on whether the recipient
        // goes through a key server.
        EXPECT_EQ(lock.type, GetParam().rfind("server-", 0) == 0 ? Lock::SERVER : Lock::PUBLIC_KEY);
        EXPECT_EQ(lock.pk_type, party.recipient.pk_type);
        // A curve means nothing for RSA, so in that case the value is compared with itself and the
        // check has no effect.
        EXPECT_EQ(lock.ec_type, lock.pk_type == PKType::ECC ? party.recipient.ec_type : lock.ec_type);
        // A wrong EC key fails at the header check; a wrong RSA key already in the key's
        // holder (OAEP padding), whose code and text are passed on.
        std::vector<uint8_t> fmk;
        if (lock.pk_type == PKType::ECC) {
            EXPECT_EQ(reader.getFMK(fmk, 0), WRONG_KEY);
            EXPECT_EQ(reader.last_error, "Wrong decryption key (user key)");
        } else {
            EXPECT_EQ(reader.getFMK(fmk, 0), CryptoBackend::OPENSSL_ERROR);
            EXPECT_EQ(reader.last_error, "CryptoBackend: OpenSSL error");
        }
        EXPECT_TRUE(fmk.empty());
        // Moves the real key into the backend. From here on party.key is empty and must not be
        // used to tell the kinds apart.
        env.crypto.setDefaultKey(std::move(party.key));
    } else {
        EXPECT_EQ(lock.type, party.kind == "password" ? Lock::PASSWORD : Lock::SYMMETRIC_KEY);
        EXPECT_EQ(label["type"], "pw");
        if (party.kind == "password") {
            EXPECT_EQ(lock.intParam(Lock::KdfIterations), 600000);
        }
        // Both shared-secret kinds carry a 32-byte salt, not only the password.
        EXPECT_EQ(lock.bytesParam(Lock::Salt).size(), 32u);
    }
    std::vector<uint8_t> fmk;
    ASSERT_EQ(reader.getFMK(fmk, 0), 0) << reader.last_error;
    CollectConsumer out;
    ASSERT_EQ(reader.decrypt(fmk, &out), 0) << reader.last_error;
    EXPECT_EQ(out.files, files);
    // The size announced for a file has to agree with its content, including 0 for the empty one.
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(out.sizes[i], int64_t(files[i].data.size()));
}

INSTANTIATE_TEST_SUITE_P(Kinds, RoundTrip,
                         ::testing::Values("P-256", "P-384", "P-521", "rsa2048", "symmetric", "password",
                                           "server-P-256", "server-P-384", "server-rsa2048"),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             // Replaces what a test name may not contain, so "server-P-256"
                             // becomes server_P_256. The cast is needed because isalnum is
                             // undefined for negative char values.
                             std::string n;
                             for (char c : info.param)
                                 n += std::isalnum(uint8_t(c)) ? c : '_';
                             return n;
                         });

TEST(Arca2, ManyRecipientsAndManyFiles)
{
    Env env;
    Party ec = makeParty("P-256");
    Party rsa = makeParty("rsa2048");
    Party pw = makeParty("password");
    // Far fewer iterations than the 600000 of makeParty(), since this lock is derived both when
    // writing and when reading.
    pw.recipient.kdf_iter = 1000;
    std::vector<File> files;
    // Sizes run from 0 to 299 * 37 = 11063 bytes, so the first file is empty and most do not end
    // on a block boundary.
    for (int i = 0; i < 300; ++i)
        files.push_back({"file-" + std::to_string(i) + ".dat", randomBytes(size_t(i * 37))});
    std::vector<uint8_t> container;
    // The backend looks secrets up by position in the recipient list, and the password recipient
    // stands second. The private keys are set only after writing, which does not need them.
    env.crypto.setSecret(1, pw.secret);
    ASSERT_EQ(writeContainer(env, {ec.recipient, pw.recipient, rsa.recipient}, files, container), 0);

    // Lock indexes follow the order in which the recipients were given: 0 for EC, 1 for the
    // password, 2 for RSA.
    env.crypto.setKey(0, std::move(ec.key));
    env.crypto.setKey(2, std::move(rsa.key));
    for (unsigned lock : {0u, 1u, 2u}) {
        ReadResult r = readContainer(env, container, lock);
        ASSERT_EQ(r.fmk, 0) << lock << r.error;
        ASSERT_EQ(r.decrypt, 0) << r.error;
        EXPECT_EQ(r.files, files);
    }
    // No backend is attached here: finding a lock by certificate uses only the header.
    VectorSource src(container);
    Arca2Reader reader(&src, false);
    EXPECT_EQ(reader.getLockForCert(rsa.cert), 2);
    EXPECT_EQ(reader.getLockForCert(arcatest::makeCertificate(arcatest::makeKey("P-256").get())), NOT_FOUND);
    EXPECT_EQ(reader.last_error, "No lock found with certificate key");
    // Bytes that are no certificate give the same answer as a certificate without a lock.
    EXPECT_EQ(reader.getLockForCert({1, 2, 3}), NOT_FOUND);
    std::vector<uint8_t> fmk;
    // With three locks, 3 is the first index out of range.
    EXPECT_EQ(reader.getFMK(fmk, 3), WRONG_ARGUMENTS);
    EXPECT_EQ(reader.last_error, "Invalid lock index");
}

// Password, iteration count and file are the same in both containers, so the sizes agree and any
// difference must come from fresh random values. The header and the last 60 bytes are compared
// separately, to cover the encrypted content as well.
TEST(Arca2, FreshKeysEveryTime)
{
    Env env;
    Party pw = makeParty("password");
    pw.recipient.kdf_iter = 1000;
    env.crypto.setDefaultSecret(pw.secret);
    std::vector<uint8_t> a, b;
    ASSERT_EQ(writeContainer(env, {pw.recipient}, {{"f", toBytes("same")}}, a), 0);
    ASSERT_EQ(writeContainer(env, {pw.recipient}, {{"f", toBytes("same")}}, b), 0);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_NE(headerOf(a), headerOf(b));
    EXPECT_NE(std::vector<uint8_t>(a.end() - 60, a.end()), std::vector<uint8_t>(b.end() - 60, b.end()));
}

TEST(Arca2, WrongPasswordDeliversNothing)
{
    Env env;
    Party pw = makeParty("password");
    std::vector<uint8_t> container;
    env.crypto.setDefaultSecret(pw.secret);
    ASSERT_EQ(writeContainer(env, {pw.recipient}, sampleFiles(), container), 0);
    env.crypto.setDefaultSecret(std::string("wrong password"));
    ReadResult r = readContainer(env, container, 0);
    // The wrong password is noticed while unlocking, so readContainer() never gets as far as
    // decrypting.
    EXPECT_EQ(r.fmk, WRONG_KEY);
    EXPECT_EQ(r.error, "Wrong decryption key (user key)");
    EXPECT_TRUE(r.files.empty());
}

// Walks through the calls in order and tries wrong ones at each stage. Refused calls must leave
// the writer as it was, because the same object goes on to produce the container that is read back
// in the second half.
TEST(Arca2, StepwiseWritingAndReading)
{
    Env env;
    Party sym = makeParty("symmetric");
    env.crypto.setDefaultSecret(sym.secret);
    std::vector<uint8_t> container;
    Arca2Writer writer(new VectorConsumer(container), true);
    env.attach(writer);
    EXPECT_EQ(writer.addFile("x", 0), WORKFLOW_ERROR);
    EXPECT_EQ(writer.last_error, "Encryption not started");
    EXPECT_EQ(writer.writeData(nullptr, 0), WORKFLOW_ERROR);
    EXPECT_EQ(writer.last_error, "No file added");
    EXPECT_EQ(writer.beginEncryption(), WORKFLOW_ERROR);
    EXPECT_EQ(writer.last_error, "No recipients added");
    // The refused calls have written nothing: output must not start before there is a recipient.
    EXPECT_TRUE(container.empty());
    ASSERT_EQ(writer.addRecipient(sym.recipient), 0);
    ASSERT_EQ(writer.beginEncryption(), 0);
    EXPECT_EQ(writer.beginEncryption(), WORKFLOW_ERROR);
    EXPECT_EQ(writer.last_error, "Encryption already started");
    // The header with its locks belongs to the start of the encryption, so no recipient can join
    // afterwards.
    EXPECT_EQ(writer.addRecipient(sym.recipient), WORKFLOW_ERROR);
    EXPECT_EQ(writer.last_error, "Cannot add Recipient when files are added");
    uint8_t one = 1;
    EXPECT_EQ(writer.writeData(&one, 1), WORKFLOW_ERROR); // no file: declared size 0
    EXPECT_EQ(writer.addFile("", 1), DATA_FORMAT_ERROR);
    // The byte C3 opens a two-byte UTF-8 sequence that is never completed, so the name is invalid
    // text.
    EXPECT_EQ(writer.addFile("bad\xc3", 1), DATA_FORMAT_ERROR);
    EXPECT_EQ(writer.last_error, "Invalid file name");
    EXPECT_EQ(writer.addFile("neg", -1), WRONG_ARGUMENTS);
    EXPECT_EQ(writer.last_error, "Invalid file size");
    // One byte more than 8 GiB, which is 0x200000000.
    EXPECT_EQ(writer.addFile("huge", 0x200000001), WRONG_ARGUMENTS);
    ASSERT_EQ(writer.addFile("a.txt", 5), 0);
    ASSERT_EQ(writer.writeData(reinterpret_cast<const uint8_t *>("hel"), 3), 0);
    // Three of the 5 declared bytes are in, and 4 more would make 7. The call is refused as a
    // whole and takes nothing, so the next two bytes still fill the file exactly.
    EXPECT_EQ(writer.writeData(reinterpret_cast<const uint8_t *>("lo!!"), 4), WORKFLOW_ERROR);
    ASSERT_EQ(writer.writeData(reinterpret_cast<const uint8_t *>("lo"), 2), 0);
    // A file of size 0 is complete at once and needs no writeData(). Adding it also requires a.txt
    // to be full.
    ASSERT_EQ(writer.addFile("b.txt", 0), 0);
    ASSERT_EQ(writer.finishEncryption(), 0);
    EXPECT_EQ(writer.finishEncryption(), WORKFLOW_ERROR);
    EXPECT_EQ(writer.last_error, "Encryption finished");
    EXPECT_EQ(writer.addRecipient(sym.recipient), WORKFLOW_ERROR);

    VectorSource src(container);
    Arca2Reader reader(&src, false);
    env.attach(reader);
    std::string name;
    int64_t size;
    EXPECT_EQ(reader.nextFile(name, size), WORKFLOW_ERROR);
    EXPECT_EQ(reader.last_error, "nextFile() called before beginDecryption()");
    std::vector<uint8_t> fmk;
    ASSERT_EQ(reader.getFMK(fmk, 0), 0);
    // One byte short of the 32 the key must have. The refusal does not prevent the valid call that
    // follows.
    EXPECT_EQ(reader.beginDecryption(std::vector<uint8_t>(31)), WRONG_ARGUMENTS);
    for (int round = 0; round < 2; ++round) { // a second pass reads the payload again from its start
        ASSERT_EQ(reader.beginDecryption(fmk), 0);
        ASSERT_EQ(reader.nextFile(name, size), 0);
        EXPECT_EQ(name, "a.txt");
        EXPECT_EQ(size, 5);
        uint8_t buf[16];
        EXPECT_EQ(reader.readData(buf, 2), 2);
        EXPECT_EQ(reader.readData(buf + 2, 16), 3);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 5), "hello");
        // Zero means that the current file is at its end, after reads of 2 and 3 bytes. The next
        // file begins only with another nextFile().
        EXPECT_EQ(reader.readData(buf, 16), 0);
        ASSERT_EQ(reader.nextFile(name, size), 0);
        EXPECT_EQ(name, "b.txt");
        // The end of the list has its own code, distinct from the errors, and must be reached
        // before the finish.
        EXPECT_EQ(reader.nextFile(name, size), END_OF_STREAM);
        EXPECT_EQ(reader.finishDecryption(), 0);
        // Finishing closes the pass; more data can be read only after another beginDecryption().
        EXPECT_EQ(reader.readData(buf, 1), WORKFLOW_ERROR);
    }
}

TEST(Arca2, IncompleteFileFailsTheFinish)
{
    Env env;
    Party sym = makeParty("symmetric");
    env.crypto.setDefaultSecret(sym.secret);
    std::vector<uint8_t> container;
    Arca2Writer writer(new VectorConsumer(container), true);
    env.attach(writer);
    ASSERT_EQ(writer.addRecipient(sym.recipient), 0);
    ASSERT_EQ(writer.beginEncryption(), 0);
    ASSERT_EQ(writer.addFile("a", 10), 0);
    EXPECT_EQ(writer.finishEncryption(), DATA_FORMAT_ERROR);
    // A failed finish is final: the writer cannot be finished a second time, nor the missing bytes
    // supplied later.
    EXPECT_EQ(writer.finishEncryption(), WORKFLOW_ERROR);
}

struct RecipientCase {
    std::string title;
    // A function and not a finished value, so that keys and certificates are made when the test
    // runs and not while the parameters are registered.
    std::function<Recipient()> make;
    bool withNetwork;
    bool withConf;
    bool withCrypto;
    result_t add;   // addRecipient
    result_t begin; // beginEncryption, when add succeeded
    // The text expected after the last call made, whichever of the two it was.
    std::string error;
};

class WriterRecipients : public ::testing::TestWithParam<RecipientCase> {};

// Each case expects one refusal, either from addRecipient() or, if that succeeds, from
// beginEncryption(). The flags leave out one helper object at a time.
TEST_P(WriterRecipients, Refused)
{
    const RecipientCase &c = GetParam();
    Env env;
    std::vector<uint8_t> out;
    Arca2Writer writer(new VectorConsumer(out), true);
    writer.crypto = c.withCrypto ? &env.crypto : nullptr;
    writer.conf = c.withConf ? &env.conf : nullptr;
    writer.network = c.withNetwork ? &env.network : nullptr;
    EXPECT_EQ(writer.addRecipient(c.make()), c.add);
    if (c.add == 0) {
        EXPECT_EQ(writer.beginEncryption(), c.begin);
    }
    EXPECT_EQ(writer.last_error, c.error);
    // When the start fails, the header must not have reached the output, not even in part.
    if (c.begin != 0) {
        EXPECT_TRUE(out.empty());
    }
}

// The private key is dropped on return, so containers for this recipient could not be opened. That
// is enough here, as the cases end in a refusal.
static Recipient ecRecipient(const std::string &curve)
{
    PKey key = arcatest::makeKey(curve);
    return Recipient::makeCertificate("", arcatest::makeCertificate(key.get()));
}

// The cases show where the checks sit. Type, label, iteration count and the needed backends are
// checked when the recipient is added; the key server's configuration and the key itself only when
// encryption begins.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriterRecipients,
    ::testing::Values(
        RecipientCase{"NoneType", [] { return Recipient(); }, true, true, true, WRONG_ARGUMENTS, 0,
                      "Invalid recipient type"},
        RecipientCase{"UnsupportedCurve", [] { return ecRecipient("secp224r1"); }, true, true, true,
                      WRONG_ARGUMENTS, 0, "Invalid recipient type"},
        RecipientCase{"SymmetricWithoutCrypto", [] { return Recipient::makeSymmetric("x", 0); }, true, true, false,
                      WORKFLOW_ERROR, 0, "Symmetric key requires CryptoBackend"},
        RecipientCase{"PublicKeyWithoutCrypto", [] { return ecRecipient("P-256"); }, true, true, false,
                      WORKFLOW_ERROR, 0, "Public key requires CryptoBackend"},
        RecipientCase{"SymmetricWithoutLabel",
                      [] {
                          Recipient r = Recipient::makeSymmetric("x", 0);
                          // The label data is held in props, so clearing it leaves a shared-key
                          // recipient without a label.
                          r.props.clear();
                          return r;
                      },
                      true, true, true, WRONG_ARGUMENTS, 0, "Invalid recipient parameters"},
        RecipientCase{"TooManyIterations", [] { return Recipient::makeSymmetric("x", 10000001); }, true, true,
                      true, WRONG_ARGUMENTS, 0, "Invalid recipient parameters"},
        RecipientCase{"ServerWithoutNetwork",
                      [] {
                          Recipient r = ecRecipient("P-256");
                          // Setting the server id is all it takes to turn a certificate recipient
                          // into one that uses a key server.
                          r.server_id = "ks1";
                          return r;
                      },
                      false, true, true, WORKFLOW_ERROR, 0, "Server capsule requires NetworkBackend"},
        RecipientCase{"ServerWithoutConfiguration",
                      [] {
                          Recipient r = ecRecipient("P-256");
                          r.server_id = "ks1";
                          r.rcpt_key = {1, 2, 3}; // not looked at before the configuration
                          return r;
                      },
                      true, false, true, 0, CONFIGURATION_ERROR, "Configuration is missing"},
        RecipientCase{"ServerWithoutUrl",
                      [] {
                          Recipient r = ecRecipient("P-256");
                          // The configuration in Env knows only "ks1", so it is present but has no
                          // URL for this id.
                          r.server_id = "unknown";
                          return r;
                      },
                      true, true, true, 0, CONFIGURATION_ERROR, "Missing keyserver URL for ID unknown"},
        RecipientCase{"InvalidCurveCode",
                      [] {
                          Recipient r = ecRecipient("P-256");
                          r.ec_type = EcCurve(4);
                          return r;
                      },
                      true, true, true, 0, CRYPTO_ERROR, "Invalid EC Curve"},
        RecipientCase{"PointNotOnCurve",
                      [] {
                          Recipient r = ecRecipient("P-256");
                          // One flipped bit keeps the length and the first byte intact, so the
                          // fault shows only when the point is tested against the curve.
                          r.rcpt_key.back() ^= 1;
                          return r;
                      },
                      true, true, true, 0, CRYPTO_ERROR, "Invalid ECC key"},
        RecipientCase{"BrokenRsaKey",
                      [] {
                          Recipient r = ecRecipient("P-256");
                          // The key bytes are still those of an EC point and cannot be read as an
                          // RSA key.
                          r.pk_type = PKType::RSA;
                          return r;
                      },
                      true, true, true, 0, CRYPTO_ERROR, "Invalid RSA key"}),
    [](const ::testing::TestParamInfo<RecipientCase> &info) { return info.param.title; });

TEST(Arca2, KeyServerCapsulesAndExpiry)
{
    Env env;
    Party ec = makeParty("server-P-256");
    // Later than the expiry the recipient asks for, so the label check below shows that the
    // earlier of the two times is recorded.
    env.network.grantedExpiry = 1900000000;
    std::vector<uint8_t> container;
    ASSERT_EQ(writeContainer(env, {ec.recipient}, {{"f", toBytes("x")}}, container), 0);
    ASSERT_EQ(env.network.capsules.size(), 1u);
    const MemoryNetworkBackend::Capsule &capsule = env.network.capsules.begin()->second;
    // Capsules are sent to one URL and fetched from the other; the list of fetched URLs is checked
    // after unlocking.
    EXPECT_EQ(capsule.url, "https://127.0.0.1:8443/key-capsules");
    EXPECT_EQ(capsule.type, "ecc_secp256r1");
    EXPECT_EQ(capsule.rcptKey, ec.recipient.rcpt_key);
    EXPECT_EQ(capsule.expiry, ec.recipient.expiry_ts);

    VectorSource src(container);
    Arca2Reader reader(&src, false);
    env.attach(reader);
    const Lock &lock = reader.getLocks()[0];
    EXPECT_EQ(lock.stringParam(Lock::KeyServerId), "ks1");
    // The lock keeps the id under which the server stored the capsule, the only link between the
    // two.
    EXPECT_EQ(lock.stringParam(Lock::TransactionId), env.network.capsules.begin()->first);
    // The recipient asked for less than the server granted.
    EXPECT_EQ(Lock::parseLabel(lock.label)["server_exp"], std::to_string(ec.recipient.expiry_ts));
    env.crypto.setDefaultKey(std::move(ec.key));
    std::vector<uint8_t> fmk;
    ASSERT_EQ(reader.getFMK(fmk, 0), 0) << reader.last_error;
    EXPECT_EQ(env.network.fetchedUrls, std::vector<std::string>{"https://127.0.0.1:8444/key-capsules"});

    env.network.failure = "unreachable";
    // The same lock was opened a moment ago, yet the call now fails, so the reader asks the server
    // on each getFMK() and does not reuse the earlier answer.
    EXPECT_EQ(reader.getFMK(fmk, 0), NetworkBackend::NETWORK_ERROR);
    EXPECT_EQ(reader.last_error, "memory key server: unreachable");
    Arca2Reader noConf(new VectorSource(container), true);
    noConf.crypto = &env.crypto;
    noConf.network = &env.network;
    // The simulated network failure is still set, but the missing configuration is reported, so
    // that is looked up before the server is contacted.
    EXPECT_EQ(noConf.getFMK(fmk, 0), CONFIGURATION_ERROR);
    EXPECT_EQ(noConf.last_error, "Configuration is missing");
}

TEST(Arca2, ServerExpiryLabel)
{
    Env env;
    Party rsa = makeParty("server-rsa2048");
    rsa.recipient.expiry_ts = 0;
    env.network.grantedExpiry = 0;
    std::vector<uint8_t> container;
    ASSERT_EQ(writeContainer(env, {rsa.recipient}, {{"f", {}}}, container), 0);
    EXPECT_EQ(env.network.capsules.begin()->second.type, "rsa");
    Arca2Reader reader(new VectorSource(container), true);
    // With no expiry on either side the label still carries the field, as 0.
    EXPECT_EQ(Lock::parseLabel(reader.getLocks()[0].label)["server_exp"], "0");

    Party ec = makeParty("P-384");
    ec.recipient.expiry_ts = 0;
    container.clear();
    ASSERT_EQ(writeContainer(env, {ec.recipient}, {{"f", {}}}, container), 0);
    Arca2Reader plain(new VectorSource(container), true);
    // A lock without a key server has no such field at all, not even a zero.
    EXPECT_EQ(Lock::parseLabel(plain.getLocks()[0].label).count("server_exp"), 0u);
}

// The id is what the lock needs to find its capsule again. Without it the container could never be
// opened, so writing has to fail although the server reported success.
TEST(Arca2, KeyServerWithoutTransactionIdIsRefused)
{
    Env env;
    env.network.emptyTransactionId = true;
    std::vector<uint8_t> container;
    std::string error;
    EXPECT_EQ(writeContainer(env, {makeParty("server-P-256").recipient}, {{"f", {}}}, container, &error),
              NetworkBackend::NETWORK_ERROR);
    EXPECT_EQ(error, "Key server returned no transaction id");
}

TEST(Arca2, OneCallEncryptChecksSizes)
{
    Env env;
    Party sym = makeParty("symmetric");
    env.crypto.setDefaultSecret(sym.secret);
    // The declared size is replaced while the data stays at 4 bytes, so it is the declaration that
    // is rejected: below zero, or one byte above 8 GiB.
    for (int64_t size : {int64_t(-1), int64_t(0x200000001)}) {
        std::vector<uint8_t> container;
        Arca2Writer writer(new VectorConsumer(container), true);
        env.attach(writer);
        ListSource src({{"f", toBytes("data")}});
        src.declareSize(0, size);
        EXPECT_EQ(writer.encrypt(src, {sym.recipient}), WRONG_ARGUMENTS);
        EXPECT_EQ(writer.last_error, "Invalid file size");
    }
    std::vector<uint8_t> container;
    std::string error;
    EXPECT_EQ(writeContainer(env, {sym.recipient}, {{"", toBytes("x")}}, container, &error), DATA_FORMAT_ERROR);
    EXPECT_EQ(error, "Invalid file name");
    // A source that delivers more than it declared.
    Arca2Writer writer(new VectorConsumer(container), true);
    env.attach(writer);
    ListSource src({{"f", toBytes("data")}});
    src.declareSize(0, 2);
    // Four bytes arrive for a declared size of 2. The result is the same code that writeData()
    // gives for too much data in the stepwise test.
    EXPECT_EQ(writer.encrypt(src, {sym.recipient}), WORKFLOW_ERROR);
    EXPECT_FALSE(writer.last_error.empty());
}

TEST(Arca2, FailedFinishKeepsTheExistingFile)
{
    Env env;
    Party sym = makeParty("symmetric");
    env.crypto.setDefaultSecret(sym.secret);
    fs::path dir = tempDir("keep");
    fs::path path = dir / "old.arca";
    writeFile(path, toBytes("the user's earlier file"));
    {
        // The writer owns the consumer, so leaving this block destroys both before the file is
        // read again.
        Arca2Writer writer(new AtomicFileConsumer(path.string()), true);
        env.attach(writer);
        ASSERT_EQ(writer.addRecipient(sym.recipient), 0);
        ASSERT_EQ(writer.beginEncryption(), 0);
        ASSERT_EQ(writer.addFile("a", 10), 0); // never filled
        EXPECT_EQ(writer.finishEncryption(), DATA_FORMAT_ERROR);
    }
    EXPECT_EQ(readFile(path), toBytes("the user's earlier file"));
    {
        Arca2Writer writer(new AtomicFileConsumer(path.string()), true);
        env.attach(writer);
        ListSource src({{"a", toBytes("new content")}});
        ASSERT_EQ(writer.encrypt(src, {sym.recipient}), 0) << writer.last_error;
    }
    // Only the start is checked: the magic shows that a container has taken the place of the old
    // text.
    std::vector<uint8_t> written = readFile(path);
    ASSERT_GT(written.size(), 5u);
    EXPECT_EQ(std::string(written.begin(), written.begin() + 4), "ARCA");
    fs::remove_all(dir);
}

TEST(Arca2, FailedCompressionBlockKeepsTheExistingFile)
{
    Env env;
    Party sym = makeParty("symmetric");
    env.crypto.setDefaultSecret(sym.secret);
    fs::path dir = tempDir("keep-blocks");
    fs::path path = dir / "old.arca";
    writeFile(path, toBytes("the user's earlier file"));
    // 3 MiB of text in a pattern that repeats every 29 * 29 = 841 bytes. It compresses well but is
    // long enough to be spread over several blocks.
    std::vector<uint8_t> text(3 << 20);
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = uint8_t("container of encrypted files\n"[(i * 7 + i / 29) % 29]);
    // Declared outside the inner blocks so that it covers the failing write and the successful one
    // alike.
    arcatest::CompressionThreads use(4);
    {
        // Limited to this block, so the second write runs without it. It is declared before the
        // writer and therefore outlives it.
        arcatest::FailingBlock fail(5);
        Arca2Writer writer(new AtomicFileConsumer(path.string()), true);
        env.attach(writer);
        ListSource src({{"first.txt", text}, {"second.bin", randomBytes(400000)}});
        EXPECT_EQ(writer.encrypt(src, {sym.recipient}), OUTPUT_ERROR);
    }
    EXPECT_EQ(readFile(path), toBytes("the user's earlier file"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "a temporary file is left";
    // The same write without the failure replaces the file.
    {
        Arca2Writer writer(new AtomicFileConsumer(path.string()), true);
        env.attach(writer);
        ListSource src({{"first.txt", text}});
        ASSERT_EQ(writer.encrypt(src, {sym.recipient}), 0) << writer.last_error;
    }
    const std::vector<uint8_t> written = readFile(path);
    VectorSource in(written);
    Arca2Reader reader(&in, false);
    // A symmetric lock needs neither configuration nor network, so the backend alone is enough.
    reader.crypto = &env.crypto;
    std::vector<uint8_t> fmk;
    ASSERT_EQ(reader.getFMK(fmk, 0), 0) << reader.last_error;
    CollectConsumer out;
    ASSERT_EQ(reader.decrypt(fmk, &out), 0) << reader.last_error;
    ASSERT_EQ(out.files.size(), 1u);
    EXPECT_EQ(out.files[0].data, text);
    fs::remove_all(dir);
}

// Writing to /dev/full fails as if the disk had no space left. The content is small enough to wait
// in the stream's buffer, so the error may appear only when that is flushed, and encrypt() must
// still report it. The test accepts any negative code but wants a message with it.
TEST(Arca2, FullDiskIsAFailure)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    Env env;
    Party sym = makeParty("symmetric");
    env.crypto.setDefaultSecret(sym.secret);
    Arca2Writer writer(new OStreamConsumer(std::string("/dev/full")), true);
    env.attach(writer);
    ListSource src({{"small.txt", toBytes("fits in the stream buffer")}});
    result_t r = writer.encrypt(src, {sym.recipient});
    EXPECT_LT(r, 0);
    EXPECT_FALSE(writer.last_error.empty());
}
