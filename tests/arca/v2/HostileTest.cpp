// Damaged and crafted containers: none of them crashes, hangs or yields unauthenticated success.
#include <arca/Arca2Format.h>
#include <arca/Arca2Reader.h>
#include <arca/Arca2Writer.h>
#include <arca/Crypto.h>
#include <arca/EncryptionConsumer.h>
#include <arca/Lock.h>
#include <arca/Recipient.h>
#include <arca/TarConsumer.h>
#include <arca/VectorConsumer.h>
#include <arca/VectorSource.h>
#include <arca/ZConsumer.h>

#include "CaptureLogger.h"
#include "SoftCryptoBackend.h"
#include "V2Fixtures.h"
#include "V2TestUtil.h"

#include "header_generated.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace libarca;
using namespace v2test;
namespace hdr = arca20::header;
namespace rcp = arca20::recipients;

namespace {

// Both ends use this value: Forge::addPassword() derives the kek from it and open() hands it to
// the crypto backend. Changing it in only one of the two would make every forged password record
// fail to unlock.
const std::string password = "hostile";

// Takes the characters only, with no terminating zero, so bytes("ARCA") is exactly four bytes and
// labels enter the key derivation without a trailing NUL.
std::vector<uint8_t> bytes(std::string_view s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The first argument is taken by value, so the append works on a copy and the caller's vector
// stays as it was.
std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Builds containers record by record, with everything under the test's control.
struct Forge {
    // Random for each Forge. The record's efmk, the header HMAC key and the payload key all stem
    // from this one value, so header() and container() must come from the same Forge to fit
    // together.
    std::vector<uint8_t> fmk = Crypto::extract(randomBytes(32), bytes(arca2::fmkSaltLabel));
    flatbuffers::FlatBufferBuilder fbb;
    std::vector<flatbuffers::Offset<hdr::RecipientRecord>> records;

    // Adds a record that the shared password opens when the defaults are used. The arguments
    // change only what the record claims; the key derivation behind it stays the same, so a test
    // can spoil one field and leave the rest consistent.
    void addPassword(int32_t storedIterations = 1000, uint8_t kdfAlgorithm = 1, uint8_t fmkMethod = 1,
                     bool storeIterations = true)
    {
        std::string label = "data:,v=1&label=forged&type=pw";
        std::vector<uint8_t> salt = randomBytes(32), pwSalt = randomBytes(32);
        // The derivation runs 1000 rounds whatever storedIterations says. Only a record that
        // stores 1000 therefore yields the right kek when it is read back.
        std::vector<uint8_t> pre = Crypto::extract(Crypto::pbkdf2Sha256(bytes(password), pwSalt, 1000), salt);
        // The label is part of the derivation input, so the string stored in the record below must
        // be the same one, byte for byte.
        std::vector<uint8_t> kek = Crypto::expand(pre, concat(concat(bytes(arca2::kekLabel), bytes("XOR")), bytes(label)));
        std::vector<uint8_t> efmk;
        Crypto::xor_data(efmk, fmk, kek);
        // FlatBuffers does not allow a vector or string to be created while a table is open. The
        // salts are built as call arguments, which are complete before the capsule table starts.
        auto capsule = rcp::CreatePBKDF2Capsule(fbb, fbb.CreateVector(salt), fbb.CreateVector(pwSalt),
                                                rcp::KDFAlgorithmIdentifier(kdfAlgorithm),
                                                storeIterations ? storedIterations : 0);
        records.push_back(hdr::CreateRecipientRecord(fbb, hdr::Capsule_arca20_recipients_PBKDF2Capsule,
                                                     capsule.Union(), fbb.CreateString(label),
                                                     fbb.CreateVector(efmk), hdr::FMKEncryptionMethod(fmkMethod)));
    }
    // Takes the type as a plain number so that values outside the schema's union can be stored
    // too. The wrapped key is random bytes, so such a record cannot give back fmk; it only serves
    // to test how records are listed and refused.
    void addRaw(uint8_t type, flatbuffers::Offset<void> capsule)
    {
        records.push_back(hdr::CreateRecipientRecord(fbb, hdr::Capsule(type), capsule, fbb.CreateString("raw"),
                                                     fbb.CreateVector(randomBytes(32)), hdr::FMKEncryptionMethod_XOR));
    }

    // Finishes the builder, so call it once per Forge and only after all records have been added.
    // With withRecipients false the recipients field is left out altogether, which differs from a
    // field that holds an empty vector.
    std::vector<uint8_t> header(uint8_t payloadMethod = 1, bool withRecipients = true)
    {
        // Must come before HeaderBuilder opens its table, because FlatBuffers forbids nesting.
        // Without recipients the vector still sits in the buffer, but nothing refers to it.
        auto vec = fbb.CreateVector(records);
        hdr::HeaderBuilder b(fbb);
        if (withRecipients)
            b.add_recipients(vec);
        b.add_payload_encryption_method(hdr::PayloadEncryptionMethod(payloadMethod));
        fbb.Finish(b.Finish());
        // Copied out because the buffer belongs to fbb and goes away with it.
        return std::vector<uint8_t>(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize());
    }

    // The whole file around the header, with a payload of the given tar bytes.
    std::vector<uint8_t> container(const std::vector<uint8_t> &head, const std::vector<uint8_t> &tar)
    {
        // The HMAC covers whatever bytes are passed as head, even random ones. A test with a
        // malformed header therefore carries a matching HMAC, and the refusal has to come from
        // reading the header itself.
        std::vector<uint8_t> hmac = Crypto::hmacSha256(Crypto::expand(fmk, bytes(arca2::hmacKeyLabel)), head);
        std::vector<uint8_t> out = bytes("ARCA");
        out.push_back(2);
        uint32_t n = uint32_t(head.size());
        // Length in big-endian order: a header of 300 bytes is written as 00 00 01 2C. Together
        // with the four magic bytes and the version this makes a prefix of 9 bytes, the number the
        // tests below use to compute offsets.
        for (int shift : {24, 16, 8, 0})
            out.push_back(uint8_t(n >> shift));
        out = concat(concat(out, head), hmac);
        VectorConsumer sink(out);
        EncryptionConsumer cipher(sink, EVP_chacha20_poly1305(),
                                  Crypto::Key(Crypto::expand(fmk, bytes(arca2::cekLabel)), randomBytes(12)));
        // Binds the label, the header and its HMAC to the payload's tag. Additional data has to
        // reach the cipher before the first payload byte.
        EXPECT_EQ(cipher.writeAAD({bytes(arca2::payloadAadLabel), head, hmac}), 0);
        ZConsumer z(&cipher, false);
        EXPECT_EQ(z.write(tar.data(), tar.size()), result_t(tar.size()));
        // The compressor is closed first, so that the end of its stream still passes through the
        // cipher before closing the cipher completes the payload with the tag.
        EXPECT_EQ(z.close(), 0);
        EXPECT_EQ(cipher.close(), 0);
        return out;
    }
};

std::vector<uint8_t> tarOf(const std::vector<File> &files)
{
    std::vector<uint8_t> out;
    TarConsumer tar(new VectorConsumer(out), true);
    for (const File &f : files) {
        EXPECT_EQ(tar.open(f.name, int64_t(f.data.size())), 0);
        // An empty file gets its header from open() and no write() at all.
        if (!f.data.empty()) {
            EXPECT_EQ(tar.write(f.data.data(), f.data.size()), result_t(f.data.size()));
        }
    }
    EXPECT_EQ(tar.close(), 0);
    return out;
}

// A raw ustar block, for names the writer itself refuses and for entries it never writes.
std::vector<uint8_t> tarBlock(const std::string &name, size_t size, char kind = '0')
{
    // Everything not set below stays zero. A name longer than 100 bytes is cut to the field, and
    // one of exactly 100 fills it with no terminator. The content is not part of the block: the
    // caller appends it and pads it to a multiple of 512.
    std::vector<uint8_t> b(512, 0);
    std::memcpy(b.data(), name.data(), std::min<size_t>(100, name.size()));
    // Eleven octal digits and a NUL fill the 12-byte size field, so size 1 becomes 00000000001.
    std::snprintf(reinterpret_cast<char *>(b.data()) + 124, 12, "%011zo", size);
    b[156] = uint8_t(kind);
    // The tar checksum is defined as the byte sum with its own field counted as eight spaces, so
    // the spaces must be in place before summing. Kind, name and size must be set by then as well.
    std::memset(b.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (uint8_t c : b)
        sum += c;
    // Six digits and a NUL take seven bytes; the eighth keeps its space, which gives the usual
    // layout of this field.
    std::snprintf(reinterpret_cast<char *>(b.data()) + 148, 8, "%06o", sum);
    return b;
}

// What one attempt to read a container led to. The result codes start at 0, which also means
// success, so fmk says something only if header is true, and decrypt only if fmk is 0 as well. The
// error is the reader's last_error from the last stage reached.
struct Outcome {
    bool header = false;
    result_t fmk = 0;
    result_t decrypt = 0;
    std::string error;
    std::vector<File> files;
    SkippedEntries skipped;
};

// Runs the whole reading path, from header to key to payload, and stops at the first stage that
// fails. Later fields then keep their defaults.
Outcome open(const std::vector<uint8_t> &container, unsigned lock = 0)
{
    Outcome o;
    arcatest::SoftCryptoBackend crypto;
    crypto.setDefaultSecret(password);
    // The source and the crypto backend are locals declared before the reader, so they are
    // destroyed after it; the reader is given plain pointers to both.
    VectorSource src(container);
    Arca2Reader reader(&src, false);
    reader.crypto = &crypto;
    // The constructor has already read the header by now and reports failure only through
    // last_error.
    o.header = reader.last_error.empty();
    o.error = reader.last_error;
    if (!o.header)
        return o;
    std::vector<uint8_t> fmk;
    o.fmk = reader.getFMK(fmk, lock);
    o.error = reader.last_error;
    if (o.fmk != 0)
        return o;
    CollectConsumer out;
    o.decrypt = reader.decrypt(fmk, &out);
    // Copied whatever decrypt() returned, so that tests can check what was delivered before a
    // failure.
    o.files = out.files;
    o.error = reader.last_error;
    o.skipped = reader.skipped;
    return o;
}

std::vector<uint8_t> goodContainer(const std::vector<File> &files)
{
    Forge f;
    f.addPassword();
    return f.container(f.header(), tarOf(files));
}

std::vector<uint8_t> goodContainerWithTar(const std::vector<uint8_t> &tar)
{
    Forge f;
    f.addPassword();
    return f.container(f.header(), tar);
}

// The 100000 random bytes do not compress, so a container made of these files stays well above
// 30000 bytes. The Tamper positions rely on that.
const std::vector<File> someFiles = {{"a.txt", toBytes("first file")},
                                     {"b.bin", randomBytes(100000)},
                                     {"c.txt", toBytes("last file")}};

} // namespace

// The control for the tests below: it shows that the reader accepts what Forge produces, so a
// refusal elsewhere comes from the damage and not from a badly forged container.
TEST(Hostile, ForgedContainerIsReadable)
{
    Outcome o = open(goodContainer(someFiles));
    ASSERT_TRUE(o.header) << o.error;
    EXPECT_EQ(o.fmk, 0) << o.error;
    EXPECT_EQ(o.decrypt, 0) << o.error;
    EXPECT_EQ(o.files, someFiles);
}

TEST(Hostile, HeaderLengthLimit)
{
    arcatest::CaptureLogger log;
    std::vector<uint8_t> c = bytes("ARCA");
    c.push_back(2);
    for (uint8_t b : {0x00, 0x10, 0x00, 0x01}) // 1,048,577
        c.push_back(b);
    // Enough padding for the claimed length plus an HMAC, so that the refusal cannot be blamed on
    // the input running out.
    c.resize(c.size() + 2000000, 0);
    Arca2Reader over(new VectorSource(c), true);
    EXPECT_EQ(over.last_error, "Invalid Arca 2.0 header");
    EXPECT_TRUE(log.contains("above the limit"));
    // Cleared so that the checks below see only what the second reader logs.
    log.clear();
    c[8] = 0x00; // exactly 1,048,576 is read, then fails verification
    Arca2Reader at(new VectorSource(c), true);
    EXPECT_EQ(at.last_error, "Invalid Arca 2.0 header");
    EXPECT_FALSE(log.contains("above the limit"));
    EXPECT_TRUE(log.contains("verification failed"));
}

// The container is built by a function so that the work happens when the case runs, not when it is
// registered. GoogleTest makes the title part of the test name, so it must be unique and free of
// spaces and punctuation.
struct HeaderCase {
    std::string title;
    std::function<std::vector<uint8_t>()> make;
};

class BadHeader : public ::testing::TestWithParam<HeaderCase> {};

// Each case has to end in the same message, whether the bytes run out or the content is refused.
TEST_P(BadHeader, Refused)
{
    Outcome o = open(GetParam().make());
    EXPECT_FALSE(o.header);
    EXPECT_EQ(o.error, "Invalid Arca 2.0 header");
}

// The cuts follow the fixed prefix of 4 magic bytes, 1 version byte and 4 length bytes: 7 bytes
// leave half of the length, and 40 bytes leave 31 bytes of the header.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadHeader,
    ::testing::Values(
        HeaderCase{"Empty", [] { return std::vector<uint8_t>(); }},
        HeaderCase{"WrongVersion", [] { auto c = goodContainer(someFiles); c[4] = 1; return c; }},
        HeaderCase{"CutInLength", [] { auto c = goodContainer(someFiles); c.resize(7); return c; }},
        HeaderCase{"CutInHeader", [] { auto c = goodContainer(someFiles); c.resize(40); return c; }},
        HeaderCase{"CutInHmac",
                   [] {
                       Forge f;
                       f.addPassword();
                       auto h = f.header();
                       auto c = f.container(h, {});
                       // Keeps the prefix, the full header and 10 of the 32 HMAC bytes.
                       c.resize(9 + h.size() + 10);
                       return c;
                   }},
        HeaderCase{"RandomHeaderBytes",
                   [] {
                       Forge f;
                       f.addPassword();
                       auto h = f.header();
                       auto junk = randomBytes(h.size());
                       // FlatBuffers stores the root offset in little-endian order, so these two
                       // bytes make it at least 65535 whatever the other two happen to be.
                       junk[0] = 0xff; // a root offset far outside the buffer
                       junk[1] = 0xff;
                       return f.container(junk, {});
                   }},
        HeaderCase{"NoPayloadMethod",
                   [] {
                       Forge f;
                       f.addPassword();
                       return f.container(f.header(0), {});
                   }},
        HeaderCase{"UnknownPayloadMethod",
                   [] {
                       Forge f;
                       f.addPassword();
                       return f.container(f.header(2), {});
                   }},
        HeaderCase{"NoRecipientVector",
                   [] {
                       Forge f;
                       return f.container(f.header(1, false), {});
                   }}),
    [](const ::testing::TestParamInfo<HeaderCase> &info) { return info.param.title; });

TEST(Hostile, EmptyRecipientListIsAValidHeader)
{
    // No record is added, but header() still stores the recipients field as a vector of length
    // zero. That is accepted and gives no locks, unlike the NoRecipientVector case, where the
    // field is absent.
    Forge f;
    Arca2Reader reader(new VectorSource(f.container(f.header(), {})), true);
    EXPECT_EQ(reader.last_error, "");
    EXPECT_TRUE(reader.getLocks().empty());
}

// Lock numbers are record positions. A record the reader cannot use must still take up a slot, or
// the usable one at the end would move from 8 to a lower number and callers would address the
// wrong lock.
TEST(Hostile, UnsupportedRecordsKeepTheirPlace)
{
    Forge f;
    auto entry = rcp::CreateReservedCapsuleEntry(f.fbb, f.fbb.CreateString("k"), f.fbb.CreateString("v"));
    auto reserved = rcp::CreateReservedCapsule(f.fbb, f.fbb.CreateVector(std::vector{entry}),
                                               f.fbb.CreateVector(randomBytes(4)), 1, 2, f.fbb.CreateString("id"));
    f.addRaw(6, reserved.Union());                                              // 0 reserved capsule
    f.addRaw(9, rcp::CreateSymmetricKeyCapsule(f.fbb, f.fbb.CreateVector(randomBytes(32))).Union()); // 1 unknown
    f.addPassword(1000, 1, 0);                                                  // 2 FMK method 0
    f.addPassword(1000, 0);                                                     // 3 KDF algorithm 0
    f.addRaw(3, rcp::CreateKeyServerCapsule(f.fbb, rcp::KeyDetails_NONE, 0, f.fbb.CreateString("ks"),
                                            f.fbb.CreateString("tx"))
                    .Union());                                                  // 4 server without details
    auto details = rcp::CreateEccKeyDetails(f.fbb, rcp::EllipticCurve(9), f.fbb.CreateVector(randomBytes(65)));
    f.addRaw(3, rcp::CreateKeyServerCapsule(f.fbb, rcp::KeyDetails_EccKeyDetails, details.Union(),
                                            f.fbb.CreateString("ks"), f.fbb.CreateString(""))
                    .Union());                                                  // 5 empty transaction id
    auto details2 = rcp::CreateEccKeyDetails(f.fbb, rcp::EllipticCurve(9), f.fbb.CreateVector(randomBytes(65)));
    f.addRaw(3, rcp::CreateKeyServerCapsule(f.fbb, rcp::KeyDetails_EccKeyDetails, details2.Union(),
                                            f.fbb.CreateString("ks"), f.fbb.CreateString("tx-1"))
                    .Union());                                                  // 6 unknown curve
    // FlatBuffers leaves out a null offset, so the record names a capsule type but has no capsule
    // table.
    f.addRaw(1, 0);                                                             // 7 type without table
    f.addPassword();                                                            // 8 usable
    std::vector<uint8_t> c = f.container(f.header(), tarOf(someFiles));

    arcatest::CaptureLogger log;
    VectorSource src(c);
    Arca2Reader reader(&src, false);
    ASSERT_EQ(reader.last_error, "");
    const std::vector<Lock> &locks = reader.getLocks();
    ASSERT_EQ(locks.size(), 9u);
    for (size_t i : {0, 1, 2, 3, 4, 5, 7})
        EXPECT_EQ(locks[i].type, Lock::INVALID) << i;
    // An unknown curve does not invalidate the lock: it is still listed as a server lock, with
    // ec_type 0.
    EXPECT_EQ(locks[6].type, Lock::SERVER);
    EXPECT_EQ(locks[6].ec_type, 0);
    EXPECT_EQ(locks[8].type, Lock::PASSWORD);
    EXPECT_TRUE(log.contains("Unsupported capsule type"));
    EXPECT_TRUE(log.contains("Unsupported FMK encryption method"));
    EXPECT_TRUE(log.contains("Unsupported KDF algorithm: skipping"));
    EXPECT_TRUE(log.contains("Unsupported Key Server Details"));
    EXPECT_TRUE(log.contains("Unknown ECC curve: 9"));

    arcatest::SoftCryptoBackend crypto;
    crypto.setDefaultSecret(password);
    reader.crypto = &crypto;
    std::vector<uint8_t> fmk;
    // Asking for an unusable lock fails without spoiling the reader; the same object then opens
    // lock 8 and decrypts.
    EXPECT_EQ(reader.getFMK(fmk, 0), UNSPECIFIED_ERROR);
    EXPECT_EQ(reader.last_error, "Unknown lock type");
    ASSERT_EQ(reader.getFMK(fmk, 8), 0);
    CollectConsumer out;
    EXPECT_EQ(reader.decrypt(fmk, &out), 0);
    EXPECT_EQ(out.files, someFiles);
}

// With present false, stored is ignored and the record is written with 0 in its place.
struct IterationCase {
    std::string title;
    int32_t stored;
    bool present;
};

class Iterations : public ::testing::TestWithParam<IterationCase> {};

// The record is still listed as a password lock, and the count is judged only in getFMK(). That
// has to happen before the secret is requested, hence the check that secretCalls stays 0.
TEST_P(Iterations, RefusedWithoutAskingForThePassword)
{
    Forge f;
    f.addPassword(GetParam().stored, 1, 1, GetParam().present);
    std::vector<uint8_t> c = f.container(f.header(), {});
    arcatest::SoftCryptoBackend crypto;
    crypto.setDefaultSecret(password);
    Arca2Reader reader(new VectorSource(c), true);
    reader.crypto = &crypto;
    ASSERT_EQ(reader.getLocks().size(), 1u);
    EXPECT_EQ(reader.getLocks()[0].type, Lock::PASSWORD);
    if (!GetParam().present) {
        // A missing count reads as zero, held as four zero bytes.
        EXPECT_EQ(reader.getLocks()[0].bytesParam(Lock::KdfIterations), std::vector<uint8_t>(4, 0));
    }
    std::vector<uint8_t> fmk;
    EXPECT_EQ(reader.getFMK(fmk, 0), DATA_FORMAT_ERROR);
    EXPECT_EQ(crypto.secretCalls, 0);
    EXPECT_TRUE(fmk.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, Iterations,
                         ::testing::Values(IterationCase{"Absent", 0, false}, IterationCase{"Negative", -5, true},
                                           IterationCase{"AboveCap", 10000001, true},
                                           IterationCase{"Huge", 0x7fffffff, true}),
                         [](const ::testing::TestParamInfo<IterationCase> &info) { return info.param.title; });

// The reader neither rejects nor rewrites names such as ../x, so code that turns them into paths
// has to deal with them itself.
TEST(Hostile, HostileTarNamesAreHandedOnAsStored)
{
    std::vector<uint8_t> tar;
    for (const std::string &name : {std::string("../x"), std::string("/etc/x"), std::string()}) {
        std::vector<uint8_t> b = tarBlock(name, 1);
        tar.insert(tar.end(), b.begin(), b.end());
        // One byte of content still takes a full 512-byte block, matching the size of 1 given in
        // the header.
        std::vector<uint8_t> data(512, 0);
        data[0] = 'z';
        tar.insert(tar.end(), data.begin(), data.end());
    }
    // Two zero blocks mark the end of a tar archive.
    tar.resize(tar.size() + 1024, 0);
    Outcome o = open(goodContainerWithTar(tar));
    EXPECT_EQ(o.decrypt, 0) << o.error;
    ASSERT_EQ(o.files.size(), 3u);
    EXPECT_EQ(o.files[0].name, "../x");
    EXPECT_EQ(o.files[1].name, "/etc/x");
    EXPECT_EQ(o.files[2].name, "");
}

TEST(Hostile, LinksAndFoldersOfAForeignArchiveArePassedOverAndCounted)
{
    // What GNU tar's pax format makes of a folder with a file, a second name of it and a link.
    const std::vector<uint8_t> data = toBytes("kept");
    std::vector<uint8_t> tar;
    // Writes an entry as pax does: an 'x' header, its record, then the real header and the
    // content.
    auto entry = [&tar](const std::string &name, char kind, const std::vector<uint8_t> &content) {
        // A pax record begins with its own total length, counting the digits, the space and the
        // newline: 30 here.
        const std::string rec = "30 mtime=1798366562.394632699\n";
        for (const std::vector<uint8_t> &part :
             {tarBlock("./PaxHeaders/" + name, rec.size(), 'x'), bytes(rec), tarBlock(name, content.size(), kind), content}) {
            tar = concat(tar, part);
            // Rounds up to whole blocks after each part: 542 bytes become 1024, while an empty
            // content leaves the size unchanged.
            tar.resize((tar.size() + 511) / 512 * 512, 0);
        }
    };
    entry("dir/", '5', {});
    entry("dir/a.txt", '0', data);
    entry("dir/again.txt", '1', {});
    entry("dir/link", '2', {});
    tar.resize(tar.size() + 1024, 0);
    Outcome o = open(goodContainerWithTar(tar));
    EXPECT_EQ(o.decrypt, 0) << o.error;
    ASSERT_EQ(o.files.size(), 1u);
    EXPECT_EQ(o.files[0].name, "dir/a.txt");
    EXPECT_EQ(o.files[0].data, data);
    EXPECT_EQ(o.skipped.hardLinks, 1u);
    EXPECT_EQ(o.skipped.symbolicLinks, 1u);
    // The folder is passed over without being counted: the two links show up in their own counters
    // and nothing lands in other.
    EXPECT_EQ(o.skipped.other, 0u);
}

TEST(Hostile, BrokenTarInAnAuthenticPayload)
{
    std::vector<uint8_t> tar = tarOf(someFiles);
    tar[600 + 512 * 1] ^= 0x40; // inside b.bin's data: harmless
    tar[148] ^= 0x01;            // first header's checksum
    // The container is sealed after the bytes were changed, so its tag matches the damaged
    // archive. The failure must therefore be a format error and not an integrity error.
    Outcome o = open(goodContainerWithTar(tar));
    EXPECT_EQ(o.decrypt, DATA_FORMAT_ERROR);
    EXPECT_EQ(o.error, "Damaged payload: the file archive is cut short or malformed");
    EXPECT_TRUE(o.files.empty());
}

TEST(Hostile, AuthenticPayloadCutShortIsDamaged)
{
    const std::vector<uint8_t> tar = tarOf(someFiles);
    // Inside b.bin's data, inside a header, and right after a whole entry without end blocks.
    for (size_t keep : {size_t(512 * 3 + 4000), size_t(512 + 512 + 100), size_t(1024)}) {
        SCOPED_TRACE(keep);
        Outcome o = open(goodContainerWithTar(std::vector<uint8_t>(tar.begin(), tar.begin() + long(keep))));
        ASSERT_EQ(o.fmk, 0);
        if (keep == 1024) {
            // a.txt is complete; the archive just lacks its end blocks.
            EXPECT_EQ(o.decrypt, 0) << o.error;
            continue;
        }
        EXPECT_EQ(o.decrypt, DATA_FORMAT_ERROR);
        EXPECT_EQ(o.error, "Damaged payload: the file archive is cut short or malformed");
    }
}

TEST(Hostile, ContainerCutInThePayloadsFirstBytesIsDamaged)
{
    Forge f;
    f.addPassword();
    const std::vector<uint8_t> head = f.header();
    const std::vector<uint8_t> whole = f.container(head, tarOf(someFiles));
    // Nothing of the payload, part of its nonce, the nonce without the whole tag.
    for (size_t kept : {size_t(0), size_t(5), size_t(12), size_t(27)}) {
        SCOPED_TRACE(kept);
        Outcome o = open(std::vector<uint8_t>(whole.begin(), whole.begin() + long(9 + head.size() + 32 + kept)));
        ASSERT_TRUE(o.header);
        ASSERT_EQ(o.fmk, 0) << o.error;
        EXPECT_EQ(o.decrypt, DATA_FORMAT_ERROR);
        EXPECT_EQ(o.error, "Damaged payload: the container ends within its first bytes");
        EXPECT_TRUE(o.files.empty());
    }
}

class Tamper : public ::testing::TestWithParam<int> {};

TEST_P(Tamper, PayloadOrTagFlipFailsTheFinalStep)
{
    std::vector<uint8_t> c = goodContainer(someFiles);
    // Negative positions count from the end. The conversion to size_t wraps around and so does the
    // addition, so -1 gives c.size() - 1.
    size_t at = GetParam() < 0 ? c.size() + size_t(GetParam()) : size_t(GetParam());
    c[at] ^= 0x01;
    Outcome o = open(c);
    ASSERT_TRUE(o.header);
    ASSERT_EQ(o.fmk, 0);
    // Damage that also upsets the compressed stream or the archive must still be reported as an
    // integrity failure, as the tag decides.
    EXPECT_EQ(o.decrypt, HASH_MISMATCH);
    EXPECT_EQ(o.error, "Crypto payload integrity check failed");
    // Only the tag is changed here, so the whole content decrypts correctly and is handed over
    // before the final check fails.
    if (GetParam() == -1) {
        EXPECT_EQ(o.files, someFiles); // delivered, but the caller was told not to keep them
    }
}

// -1: last tag byte; -17: last body byte; -30000: inside the compressed data.
INSTANTIATE_TEST_SUITE_P(Positions, Tamper, ::testing::Values(-1, -16, -17, -30000));

TEST(Hostile, HeaderChangeIsAWrongKey)
{
    std::vector<uint8_t> c = goodContainer(someFiles);
    c[9 + 40] ^= 0x01; // a salt byte: still verifies, but the header HMAC no longer fits
    Outcome o = open(c);
    // If the flip makes the header itself unreadable, reading stops there and o.fmk keeps its
    // default of 0, so there is no key result to check.
    if (o.header) {
        EXPECT_EQ(o.fmk, WRONG_KEY);
        EXPECT_TRUE(o.files.empty());
    }
}

TEST(Hostile, TruncatedFiles)
{
    std::vector<uint8_t> good = goodContainer(someFiles);
    // Cuts off one tag byte, the whole tag, the tag and one body byte, then half the file. With
    // the tag gone, the last 16 bytes left are body bytes, which cannot pass for it.
    for (size_t keep : {good.size() - 1, good.size() - 16, good.size() - 17, good.size() / 2, size_t(200)}) {
        std::vector<uint8_t> c(good.begin(), good.begin() + long(keep));
        Outcome o = open(c);
        if (!o.header)
            continue;
        // Looks at the stage that failed: the key result if there was no key, otherwise the
        // decrypt result. Error codes are negative.
        EXPECT_LT(o.fmk == 0 ? o.decrypt : o.fmk, 0) << keep;
        if (o.fmk == 0) {
            EXPECT_EQ(o.error, "Crypto payload integrity check failed") << keep;
        }
    }
}

TEST(Hostile, RandomDamageNeverCrashes)
{
    std::vector<uint8_t> good = goodContainer({{"a", randomBytes(3000)}, {"b", toBytes("b")}});
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> c = good;
        std::vector<uint8_t> noise = randomBytes(12);
        for (int i = 0; i < 3; ++i) {
            // Three noise bytes form a 24-bit position: 1, 2 and 3 give 0x010203, or 66051, which
            // in a container of 4000 bytes is offset 2051.
            size_t pos = (size_t(noise[i]) << 16 | size_t(noise[i + 3]) << 8 | noise[i + 6]) % c.size();
            // The | 1 makes each change flip the lowest bit. Three such flips cannot cancel out
            // even if they hit the same byte, so the container always differs from the good one.
            c[pos] ^= uint8_t(noise[9 + i] | 1);
        }
        // Every fifth round also shortens the container to noise[0] / 256 of its size, which can
        // be nothing at all but is never the full length.
        if (round % 5 == 0)
            c.resize(c.size() * size_t(noise[0]) / 256);
        Outcome o = open(c);
        // Being refused at the header or the key is fine. What must not happen is that a damaged
        // container gets through all the stages with success.
        if (o.header && o.fmk == 0) {
            EXPECT_NE(o.decrypt, 0) << round;
        }
    }
}
