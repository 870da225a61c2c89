/*
 * Checks the library's stream layers by pushing data through them in many chunk sizes: encryption
 * and decryption with three AEAD ciphers, zlib compression on one or several threads, and the two
 * stacked. Data goes in through a consumer chain that ends in a vector, then comes back through a
 * source chain that starts from that vector. Closing order matters throughout, because the tail of
 * a zlib stream and the authentication tag are written at close, and a forged or damaged
 * ciphertext is reported by the close of the decrypting side. Python's cryptography and zlib
 * modules serve as independent readers of the formats. Small consumers and sources that fail,
 * count closes or return short reads cover errors and ownership.
 */
#include <arca/Crypto.h>
#include <arca/DecryptionSource.h>
#include <arca/EncryptionConsumer.h>
#include <arca/Utils.h>
#include <arca/VectorConsumer.h>
#include <arca/VectorSource.h>
#include <arca/ZConsumer.h>
#include <arca/ZSource.h>

#include "CaptureLogger.h"
#include "CompressionThreads.h"
#include "TestCerts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>


using namespace libarca;
using arcatest::randomBytes;

namespace {

// Compressible but not trivial.
std::vector<uint8_t> textLike(size_t n)
{
    std::vector<uint8_t> v(n);
    // The fixed seed makes each call repeatable, and a shorter result is a prefix of a longer one.
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245 + 12345;
        // The literal has 18 characters before its terminating NUL, so % 18 never picks the NUL.
        // Taking bits from 16 up avoids the weak low bits of the generator.
        v[i] = uint8_t("abcdefgh ijklmnop\n"[(x >> 16) % 18]);
    }
    return v;
}

// The name also ends up in test names and temp file names and selects the Python class, so
// renaming a case affects all of these. The cipher is held as a function and is looked up when a
// test runs.
struct CipherCase {
    const char *name;
    const EVP_CIPHER *(*cipher)();
};

const CipherCase cipherCases[] = {
    {"chacha20-poly1305", EVP_chacha20_poly1305},
    {"aes-256-gcm", EVP_aes_256_gcm},
    {"aes-128-gcm", EVP_aes_128_gcm},
};

// Makes a new random key and IV on every call, sized for the cipher. Tests that compare
// ciphertexts must therefore keep one Key and reuse it.
Crypto::Key keyFor(const EVP_CIPHER *cipher)
{
    return Crypto::Key(randomBytes(size_t(EVP_CIPHER_get_key_length(cipher))),
                       randomBytes(size_t(EVP_CIPHER_get_iv_length(cipher))));
}

// Returns the IV, the ciphertext and the 16-byte tag as one buffer. chunk must not be 0 when there
// is plaintext, or the loop would never advance. The checks are EXPECT rather than ASSERT because
// ASSERT cannot be used in a function that returns a value.
std::vector<uint8_t> encrypt(const EVP_CIPHER *cipher, const Crypto::Key &key, const std::vector<uint8_t> &plain,
                             size_t chunk, const std::vector<std::vector<uint8_t>> &aad = {})
{
    std::vector<uint8_t> out;
    VectorConsumer vc(out);
    EncryptionConsumer enc(vc, cipher, key);
    EXPECT_EQ(enc.writeAAD(aad), OK);
    for (size_t pos = 0; pos < plain.size(); pos += chunk) {
        size_t n = std::min(chunk, plain.size() - pos);
        EXPECT_EQ(enc.write(plain.data() + pos, n), result_t(n));
    }
    EXPECT_EQ(enc.close(), OK);
    EXPECT_FALSE(enc.isError());
    return out;
}

// The two results are kept apart because altered data still reads as OK and shows up only at
// close.
struct Decrypted {
    std::vector<uint8_t> plain;
    result_t readResult = OK;
    result_t closeResult = OK;
};

// Takes the bare key without an IV, since the IV is read from the front of data.
Decrypted decrypt(const EVP_CIPHER *cipher, const std::vector<uint8_t> &key, const std::vector<uint8_t> &data,
                  size_t chunk, const std::vector<std::vector<uint8_t>> &aad = {})
{
    Decrypted d;
    VectorSource vs(data);
    DecryptionSource dec(vs, cipher, key);
    // The additional data has to go in before the first read, as an AEAD cipher authenticates it
    // ahead of the ciphertext.
    dec.updateAAD(aad);
    std::vector<uint8_t> buf(chunk);
    while (!dec.isEof()) {
        result_t n = dec.read(buf.data(), chunk);
        if (n < 0) {
            d.readResult = n;
            break;
        }
        d.plain.insert(d.plain.end(), buf.begin(), buf.begin() + n);
    }
    // Runs after a failed read as well, so a caller sees both results.
    d.closeResult = dec.close();
    return d;
}

} // namespace

class CipherStreams : public testing::TestWithParam<CipherCase> {};

TEST_P(CipherStreams, EveryChunkSizeGivesThePlaintext)
{
    const EVP_CIPHER *cipher = GetParam().cipher();
    Crypto::Key key = keyFor(cipher);
    std::vector<std::vector<uint8_t>> aad = {randomBytes(7), randomBytes(33)};
    for (size_t size : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(1000), size_t(65536),
                        size_t(200003)}) {
        auto plain = randomBytes(size);
        auto data = encrypt(cipher, key, plain, 4096, aad);
        // Stops here on a wrong length, since the next check slices the IV off the front. With a
        // 12-byte IV, 17 bytes of plaintext give 12 + 17 + 16 = 45.
        ASSERT_EQ(data.size(), key.iv.size() + size + 16);
        EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + long(key.iv.size())), key.iv);
        for (size_t chunk : {size_t(1), size_t(15), size_t(16), size_t(17), size_t(4099), size_t(65536)}) {
            // Saves time by skipping just the 1 and 15 byte reads of the 200003-byte input. The
            // 65536-byte input still goes through byte by byte.
            if (size > 70000 && chunk < 16)
                continue;
            Decrypted d = decrypt(cipher, key.key, data, chunk, aad);
            EXPECT_EQ(d.readResult, OK);
            EXPECT_EQ(d.closeResult, OK) << size << "/" << chunk;
            EXPECT_EQ(d.plain, plain) << size << "/" << chunk;
        }
    }
}

TEST_P(CipherStreams, WriteChunkSizesGiveTheSameStream)
{
    const EVP_CIPHER *cipher = GetParam().cipher();
    Crypto::Key key = keyFor(cipher);
    auto plain = randomBytes(100000);
    // One write of everything is the yardstick. Because the key and IV are reused, the output is
    // deterministic and can be compared byte for byte.
    auto reference = encrypt(cipher, key, plain, plain.size());
    for (size_t chunk : {size_t(1), size_t(16), size_t(17), size_t(65536)})
        EXPECT_EQ(encrypt(cipher, key, plain, chunk), reference);
}

TEST_P(CipherStreams, AnyFlippedByteFailsAtClose)
{
    const EVP_CIPHER *cipher = GetParam().cipher();
    Crypto::Key key = keyFor(cipher);
    auto plain = randomBytes(5000);
    std::vector<std::vector<uint8_t>> aad = {randomBytes(20)};
    auto data = encrypt(cipher, key, plain, 1000, aad);
    // With a 12-byte IV the data is 5028 bytes long, and the positions are 0 and 11 in the IV, 12,
    // 2512 and 5011 in the ciphertext, and 5012 and 5027 in the tag.
    for (size_t pos : {size_t(0), key.iv.size() - 1, key.iv.size(), key.iv.size() + 2500, data.size() - 17,
                       data.size() - 16, data.size() - 1}) {
        auto bad = data;
        bad[pos] ^= 0x20;
        Decrypted d = decrypt(cipher, key.key, bad, 777, aad);
        // Reads hand out plaintext before it is authenticated, so they succeed even here. Code
        // using DecryptionSource must not rely on what it read until close returns OK.
        EXPECT_EQ(d.readResult, OK);
        EXPECT_EQ(d.closeResult, HASH_MISMATCH) << pos;
    }
    // Wrong additional data, wrong key.
    EXPECT_EQ(decrypt(cipher, key.key, data, 777, {randomBytes(20)}).closeResult, HASH_MISMATCH);
    // Has the right length, so set-up succeeds and the failure comes from the tag and not from a
    // CRYPTO_ERROR.
    auto otherKey = randomBytes(key.key.size());
    EXPECT_EQ(decrypt(cipher, otherKey, data, 777, aad).closeResult, HASH_MISMATCH);
}

TEST_P(CipherStreams, TruncatedInput)
{
    const EVP_CIPHER *cipher = GetParam().cipher();
    Crypto::Key key = keyFor(cipher);
    auto data = encrypt(cipher, key, randomBytes(3000), 3000);
    // Cut inside the ciphertext or tag: the tag check fails.
    for (size_t cut : {size_t(1), size_t(15), size_t(16), size_t(1000)}) {
        // Cutting 16 of the 3028 bytes removes exactly the tag, and the last 16 ciphertext bytes
        // then stand in its place and cannot match.
        std::vector<uint8_t> part(data.begin(), data.end() - long(cut));
        EXPECT_EQ(decrypt(cipher, key.key, part, 512).closeResult, HASH_MISMATCH) << cut;
    }
    // Shorter than IV and tag: the constructor fails and every call reports it.
    for (size_t len : {size_t(0), size_t(5), key.iv.size(), key.iv.size() + 15}) {
        std::vector<uint8_t> part(data.begin(), data.begin() + long(len));
        VectorSource vs(part);
        DecryptionSource dec(vs, cipher, key.key);
        uint8_t buf[64];
        EXPECT_EQ(dec.read(buf, sizeof(buf)), IO_ERROR) << len;
        EXPECT_TRUE(dec.isError());
        EXPECT_EQ(dec.close(), IO_ERROR);
    }
}

TEST_P(CipherStreams, EmptyPlaintext)
{
    const EVP_CIPHER *cipher = GetParam().cipher();
    Crypto::Key key = keyFor(cipher);
    // The chunk size plays no part, as no write is made for empty plaintext. The IV and tag must
    // appear all the same.
    auto data = encrypt(cipher, key, {}, 1);
    EXPECT_EQ(data.size(), key.iv.size() + 16);
    VectorSource vs(data);
    DecryptionSource dec(vs, cipher, key.key);
    uint8_t buf[32];
    // End of data is a plain 0 and not an error, and close still has a tag to verify.
    EXPECT_EQ(dec.read(buf, sizeof(buf)), 0);
    EXPECT_TRUE(dec.isEof());
    EXPECT_EQ(dec.close(), OK);
}

// Proves that the layout can be read by another implementation: IV first, then ciphertext with the
// tag appended, which is the form that the Python classes expect.
TEST_P(CipherStreams, PythonCryptographyDecrypts)
{
    const EVP_CIPHER *cipher = GetParam().cipher();
    Crypto::Key key = keyFor(cipher);
    auto plain = textLike(300000);
    std::vector<uint8_t> aad = randomBytes(24);
    auto data = encrypt(cipher, key, plain, 65536, {aad});
    std::string enc = arcatest::writeTempFile(std::string("py-") + GetParam().name + ".bin", data);
    std::string out = arcatest::tempDir() + "/py-" + GetParam().name + ".out";
    // AESGCM takes its key size from the key it is given, so it serves both AES cases.
    std::string cls = std::string(GetParam().name) == "chacha20-poly1305" ? "ChaCha20Poly1305" : "AESGCM";
    // The script cuts the IV at a fixed 12 bytes, so a cipher case with another IV length would
    // need a change here.
    std::string script = "import sys\n"
                         "from cryptography.hazmat.primitives.ciphers.aead import " + cls + " as C\n"
                         "d = open(sys.argv[1], 'rb').read()\n"
                         "p = C(bytes.fromhex(sys.argv[2])).decrypt(d[:12], d[12:], bytes.fromhex(sys.argv[3]))\n"
                         "open(sys.argv[4], 'wb').write(p)\n";
    std::string scriptPath = arcatest::writeTempFile("aead.py", std::vector<uint8_t>(script.begin(), script.end()));
    // Starts as a failure value so that a status which is never set cannot pass for success.
    int status = -1;
    arcatest::runCommand("python3 " + scriptPath + " " + enc + " " + toHex(key.key) + " " + toHex(aad) + " " + out,
                         &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(arcatest::readFile(out), plain);
    // A flipped byte is refused there too.
    data[100] ^= 1;
    // Reuses the file name, so enc in the second command now names the altered data. Byte 100 lies
    // past the IV, within the ciphertext.
    arcatest::writeTempFile(std::string("py-") + GetParam().name + ".bin", data);
    // The refusal is an uncaught Python exception. Its traceback is expected and is kept out of
    // the test output.
    arcatest::runCommand("python3 " + scriptPath + " " + enc + " " + toHex(key.key) + " " + toHex(aad) + " " + out +
                             " 2>/dev/null",
                         &status);
    EXPECT_NE(status, 0);
}

INSTANTIATE_TEST_SUITE_P(Ciphers, CipherStreams, testing::ValuesIn(cipherCases),
                         [](const testing::TestParamInfo<CipherCase> &info) {
                             // GoogleTest allows only letters, digits and underscores in parameter
                             // names, so aes-256-gcm becomes aes_256_gcm.
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

namespace {
// Fails every call with the same code, so a test can tell whether a layer above passes its
// destination's error through unchanged.
class FailingConsumer : public DataConsumer {
public:
    result_t write(const uint8_t *, size_t) override { return OUTPUT_STREAM_ERROR; }
    result_t close() override { return OUTPUT_STREAM_ERROR; }
    bool isError() override { return true; }
};

// Shows whether the owner closed or deleted it. The destructor writes through deleted without a
// check, so the pointer must be set before destruction and its bool must outlive the object.
class TrackingConsumer : public VectorConsumer {
public:
    using VectorConsumer::VectorConsumer;
    ~TrackingConsumer() override { *deleted = true; }
    result_t close() override
    {
        // Only counts, without passing the call on to VectorConsumer.
        ++closes;
        return OK;
    }
    int closes = 0;
    bool *deleted = nullptr;
};

// The source-side counterpart, with the same demand on its deleted pointer.
class TrackingSource : public VectorSource {
public:
    using VectorSource::VectorSource;
    ~TrackingSource() override { *deleted = true; }
    bool *deleted = nullptr;
};
} // namespace

namespace {
// Hands out at most a few bytes per read, as a pipe might.
class TrickleSource : public VectorSource {
public:
    TrickleSource(const std::vector<uint8_t> &data, size_t most)
        : VectorSource(data)
        , most(most)
    {
    }
    // A result shorter than asked for does not mean the end here, so readers must keep asking
    // until isEof.
    result_t read(uint8_t *dst, size_t size) override { return VectorSource::read(dst, std::min(size, most)); }
    size_t most;
};
} // namespace

TEST(CipherStreamErrors, ShortReadsOfTheSourceGiveThePlaintext)
{
    const EVP_CIPHER *cipher = EVP_aes_256_gcm();
    Crypto::Key key = keyFor(cipher);
    auto plain = textLike(50000);
    std::vector<uint8_t> packed;
    {
        VectorConsumer vc(packed);
        EncryptionConsumer enc(vc, cipher, key);
        ZConsumer z(&enc);
        z.write(plain);
        ASSERT_EQ(z.close(), OK);
        // z is closed first so that its last compressed bytes reach enc before enc finishes with
        // the tag.
        ASSERT_EQ(enc.close(), OK);
    }
    // 12 delivers a 12-byte IV in exactly one read, while 7 splits it into 7 + 5 and the 16-byte
    // tag over several reads.
    for (size_t most : {size_t(12), size_t(7), size_t(100), size_t(4097)}) {
        TrickleSource src(packed, most);
        DecryptionSource dec(src, cipher, key.key);
        ZSource z(&dec);
        std::vector<uint8_t> back;
        VectorConsumer vc(back);
        // writeAll pulls from z until the end and returns the number of bytes moved, or the error
        // code.
        EXPECT_EQ(vc.writeAll(z), result_t(plain.size())) << most;
        EXPECT_EQ(dec.close(), OK);
        EXPECT_EQ(back, plain);
    }
}

TEST(CipherStreamErrors, DestinationFailureAndBadKey)
{
    Crypto::Key key = keyFor(EVP_chacha20_poly1305());
    FailingConsumer failing;
    EncryptionConsumer enc(failing, EVP_chacha20_poly1305(), key);
    uint8_t b[4] = {};
    EXPECT_EQ(enc.write(b, 4), OUTPUT_STREAM_ERROR);
    EXPECT_EQ(enc.close(), OUTPUT_STREAM_ERROR);
    EXPECT_TRUE(enc.isError());
    // An empty write returns 0 even on a stream that has already failed, so it cannot be used to
    // test for errors.
    EXPECT_EQ(enc.write(nullptr, 0), 0);

    arcatest::CaptureLogger capture(TRACE);
    std::vector<uint8_t> out;
    VectorConsumer vc(out);
    // ChaCha20-Poly1305 needs a 32-byte key, so 16 bytes make the set-up fail. The constructor
    // returns no result, and the error shows at the first write.
    Crypto::Key shortKey(randomBytes(16), randomBytes(12));
    EncryptionConsumer bad(vc, EVP_chacha20_poly1305(), shortKey);
    EXPECT_EQ(bad.write(b, 4), CRYPTO_ERROR);
    EXPECT_TRUE(bad.isError());
    // The IV is written even when the set-up failed.
    EXPECT_EQ(out.size(), 12u);

    std::vector<uint8_t> data = encrypt(EVP_chacha20_poly1305(), key, randomBytes(100), 100);
    VectorSource vs(data);
    // The data is good and only the key length is wrong, so the answer is CRYPTO_ERROR at the
    // first read and not HASH_MISMATCH at close.
    DecryptionSource dec(vs, EVP_chacha20_poly1305(), randomBytes(16));
    EXPECT_EQ(dec.read(b, 4), CRYPTO_ERROR);
}

TEST(ZStreams, RoundTripEveryChunkSize)
{
    for (size_t size : {size_t(0), size_t(1), size_t(16383), size_t(16384), size_t(100000), size_t(1 << 20)}) {
        auto plain = size > 50000 ? textLike(size) : randomBytes(size);
        std::vector<uint8_t> packed;
        {
            VectorConsumer vc(packed);
            ZConsumer z(&vc);
            for (size_t pos = 0; pos < plain.size(); pos += 7777)
                EXPECT_EQ(z.write(plain.data() + pos, std::min<size_t>(7777, plain.size() - pos)),
                          result_t(std::min<size_t>(7777, plain.size() - pos)));
            EXPECT_EQ(z.close(), OK);
        }
        // Even empty input yields 8 bytes: a 2-byte header, a 2-byte empty deflate block and a
        // 4-byte Adler-32.
        ASSERT_GE(packed.size(), 8u);
        EXPECT_EQ(packed[0], 0x78); // zlib header
        // The largest chunk, 3 MiB, exceeds every input, so a whole stream can come back in one
        // read.
        for (size_t chunk : {size_t(1), size_t(17), size_t(16384), size_t(65536), size_t(3 << 20)}) {
            if (size > 200000 && chunk < 1000)
                continue;
            VectorSource vs(packed);
            ZSource z(&vs);
            std::vector<uint8_t> back, buf(chunk);
            while (!z.isEof()) {
                result_t n = z.read(buf.data(), chunk);
                ASSERT_GE(n, 0);
                back.insert(back.end(), buf.begin(), buf.begin() + n);
            }
            EXPECT_FALSE(z.isError());
            EXPECT_EQ(back, plain) << size << "/" << chunk;
        }
    }
}

TEST(ZStreams, IndependentZlibReadsOurStream)
{
    auto plain = textLike(500000);
    std::vector<uint8_t> packed;
    VectorConsumer vc(packed);
    ZConsumer z(&vc);
    z.write(plain);
    ASSERT_EQ(z.close(), OK);
    std::string in = arcatest::writeTempFile("z-in.bin", packed);
    std::string out = arcatest::tempDir() + "/z-out.bin";
    int status = -1;
    arcatest::runCommand("python3 -c \"import sys,zlib; open(sys.argv[2],'wb').write(zlib.decompress(open(sys.argv[1],'rb').read()))\" " +
                             in + " " + out,
                         &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(arcatest::readFile(out), plain);
    // 18 characters used about equally need some 4.2 bits each, or roughly 52% of the input, so
    // the 70% limit leaves ample room.
    EXPECT_LT(packed.size(), plain.size() * 7 / 10);
}

TEST(ZStreams, TruncatedStreamFailsAndTrailingBytesAreIgnored)
{
    auto plain = textLike(200000);
    std::vector<uint8_t> packed;
    {
        VectorConsumer vc(packed);
        ZConsumer z(&vc);
        z.write(plain);
        ASSERT_EQ(z.close(), OK);
    }
    // Covers nothing at all, part of the header, the header alone, half the stream, and a stream
    // lacking just the last checksum byte. In the last case the content is complete, yet the
    // stream must still fail.
    for (size_t keep : {size_t(0), size_t(1), size_t(2), packed.size() / 2, packed.size() - 1}) {
        std::vector<uint8_t> cut(packed.begin(), packed.begin() + long(keep));
        for (size_t chunk : {size_t(1000), size_t(1 << 20)}) {
            VectorSource vs(cut);
            ZSource z(&vs);
            std::vector<uint8_t> buf(chunk);
            result_t n = 0;
            size_t guard = 0;
            // n keeps the result of the last read when the loop ends. The guard stops a source
            // that returns 0 forever; a proper run needs only about 200 reads of 1000 bytes.
            while (!z.isEof() && (n = z.read(buf.data(), chunk)) >= 0 && ++guard < 100000) {
            }
            EXPECT_EQ(n, ZLIB_ERROR) << keep << "/" << chunk;
            EXPECT_TRUE(z.isError());
            // The error is sticky: another read reports it again.
            EXPECT_EQ(z.read(buf.data(), chunk), ZLIB_ERROR);
        }
    }
    std::vector<uint8_t> trailing = packed;
    auto junk = randomBytes(40000);
    trailing.insert(trailing.end(), junk.begin(), junk.end());
    VectorSource vs(trailing);
    ZSource z(&vs);
    std::vector<uint8_t> back;
    VectorConsumer vc(back);
    EXPECT_EQ(vc.writeAll(z), result_t(plain.size()));
    EXPECT_EQ(back, plain);
    EXPECT_FALSE(z.isError());
    uint8_t b[10];
    EXPECT_EQ(z.read(b, sizeof(b)), 0);
}

TEST(ZStreams, CorruptStream)
{
    auto junk = randomBytes(5000);
    // 0x78 0x9C is a valid zlib header, so the failure has to come from the data behind it.
    junk[0] = 0x78;
    junk[1] = 0x9C;
    VectorSource vs(junk);
    ZSource z(&vs);
    std::vector<uint8_t> back;
    VectorConsumer vc(back);
    EXPECT_EQ(vc.writeAll(z), ZLIB_ERROR);
}

TEST(ZStreams, Ownership)
{
    std::vector<uint8_t> packed;
    bool deleted = false;
    {
        // Allocated with new because z, created with true, deletes it. That is also why closes is
        // checked before the block ends.
        auto *inner = new TrackingConsumer(packed);
        inner->deleted = &deleted;
        ZConsumer z(inner, true);
        z.write(std::string("hello"));
        EXPECT_EQ(z.close(), OK);
        EXPECT_EQ(inner->closes, 1);
    }
    EXPECT_TRUE(deleted);
    deleted = false;
    std::vector<uint8_t> other;
    // Declared after deleted and so destroyed before it, which keeps the flag alive for the
    // destructor's write.
    TrackingConsumer kept(other);
    kept.deleted = &deleted;
    {
        // With false, closing z finishes the zlib stream but neither closes nor deletes the
        // consumer below.
        ZConsumer z(&kept, false);
        z.write(std::string("hello"));
        EXPECT_EQ(z.close(), OK);
    }
    EXPECT_EQ(kept.closes, 0);
    EXPECT_FALSE(deleted);

    bool srcDeleted = false;
    {
        auto *src = new TrackingSource(packed);
        src->deleted = &srcDeleted;
        ZSource z(src, true);
        uint8_t buf[16];
        // packed still holds the stream of the first block, which inflates to the five bytes of
        // "hello".
        EXPECT_EQ(z.read(buf, sizeof(buf)), 5);
    }
    EXPECT_TRUE(srcDeleted);
    deleted = true; // kept's destructor writes through the pointer
}

TEST(ZStreams, DestinationFailure)
{
    FailingConsumer failing;
    ZConsumer z(&failing);
    // Random bytes do not shrink, so there is plenty of output to push down during write. A small
    // input could stay buffered until close.
    auto plain = randomBytes(100000);
    EXPECT_EQ(z.write(plain), OUTPUT_STREAM_ERROR);
}

namespace {

// Text with stretches of random bytes: blocks that deflate and blocks that are stored.
std::vector<uint8_t> textAndNoise(size_t n)
{
    std::vector<uint8_t> v = textLike(n);
    // Each stretch must fit completely, so inputs under 500000 bytes stay pure text. 2500000 bytes
    // get three, at 300000, 1200000 and 2100000.
    for (size_t pos = 300000; pos + 200000 <= n; pos += 900000) {
        auto noise = randomBytes(200000);
        std::copy(noise.begin(), noise.end(), v.begin() + long(pos));
    }
    return v;
}

// Expects every piece to be accepted in full and the stream to close without error, so it suits
// only runs that should succeed.
std::vector<uint8_t> deflateInPieces(const std::vector<uint8_t> &plain, size_t piece)
{
    std::vector<uint8_t> packed;
    VectorConsumer vc(packed);
    ZConsumer z(&vc);
    for (size_t pos = 0; pos < plain.size(); pos += piece) {
        size_t n = std::min(piece, plain.size() - pos);
        EXPECT_EQ(z.write(plain.data() + pos, n), result_t(n));
    }
    EXPECT_EQ(z.close(), OK);
    EXPECT_FALSE(z.isError());
    return packed;
}

} // namespace

TEST(ZStreams, AnyThreadCountMakesOneStreamThatZlibReads)
{
    const size_t block = 128 * 1024;
    const std::string dir = arcatest::tempDir();
    std::vector<std::string> checks;
    // The sizes sit just below, on and just above a block border, where a lost or an extra empty
    // block would show.
    for (size_t size : {size_t(0), size_t(1), block - 1, block, block + 1, 5 * block, size_t(2500000)}) {
        const auto plain = textAndNoise(size);
        std::vector<uint8_t> blocks; // what the first run with threads made
        for (unsigned threads : {1u, 2u, 8u}) {
            arcatest::CompressionThreads use(threads);
            for (size_t piece : {size_t(7777), size_t(1 << 20)}) {
                SCOPED_TRACE(std::to_string(size) + " bytes, " + std::to_string(threads) + " threads, pieces of " +
                             std::to_string(piece));
                std::vector<uint8_t> packed = deflateInPieces(plain, piece);
                ASSERT_GE(packed.size(), 6u);
                EXPECT_EQ(packed[0], 0x78);
                VectorSource vs(packed);
                ZSource z(&vs);
                std::vector<uint8_t> back;
                VectorConsumer vc(back);
                EXPECT_EQ(vc.writeAll(z), result_t(size));
                EXPECT_EQ(back, plain);
                // For Python's zlib, below.
                const std::string name = std::to_string(checks.size());
                arcatest::writeTempFile(name + ".z", packed);
                arcatest::writeTempFile(name + ".plain", plain);
                // The list length before this push served as the file name, which keeps names
                // unique across all runs.
                checks.push_back(dir + "/" + name);
                // Blocks deflate alike on any thread, in pieces of any size.
                if (threads > 1 && blocks.empty()) {
                    // Only runs with several threads are compared with each other. One thread
                    // deflates the stream as it comes, so its bytes may differ and it is held to
                    // the round trip alone.
                    blocks = packed;
                } else if (threads > 1) {
                    EXPECT_EQ(packed, blocks);
                }
            }
        }
        // Tiny inputs are left out because header and checksum can make them grow.
        if (size >= block) {
            // Text deflates; the stored noise costs a few bytes per block.
            EXPECT_LT(blocks.size(), plain.size() * 9 / 10);
        }
    }
    // Python's zlib inflates every stream and checks its Adler-32.
    std::string args;
    for (const std::string &c : checks)
        args += " " + c;
    int status = -1;
    std::string out = arcatest::runCommand(
        "python3 -c \"import sys,zlib\n"
        "for p in sys.argv[1:]:\n"
        "    print(p, zlib.decompress(open(p + '.z','rb').read()) == open(p + '.plain','rb').read())\" " + args + " 2>&1",
        &status);
    EXPECT_EQ(status, 0) << out;
    // One line is printed per stream, so a script that stopped early fails here even if no line
    // says False.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), long(checks.size())) << out;
    EXPECT_EQ(out.find("False"), std::string::npos) << out;
}

TEST(ZStreams, BlocksAreDeflatedOnTheLibraryThreads)
{
    // 20 full blocks and a last one of 5 bytes, so the short final block is counted too.
    const auto plain = textLike(20 * 128 * 1024 + 5); // 21 blocks
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        arcatest::CompressionThreads use(threads);
        std::mutex mutex;
        std::vector<std::thread::id> deflatedOn;
        pdeflate::ParallelDeflate::setBlockHook([&](uint64_t) {
            // The hook may run on several threads at once, and they all append to the same vector.
            std::lock_guard<std::mutex> lock(mutex);
            deflatedOn.push_back(std::this_thread::get_id());
            return true;
        });
        std::vector<uint8_t> packed = deflateInPieces(plain, 65536);
        // The hook refers to local variables, so it is removed before they go out of scope. By
        // then the stream is closed and its blocks are done.
        pdeflate::ParallelDeflate::setBlockHook({});
        if (threads == 1) {
            EXPECT_TRUE(deflatedOn.empty()) << "one thread deflates the stream as it comes";
        } else {
            EXPECT_EQ(deflatedOn.size(), 21u);
            EXPECT_EQ(std::count(deflatedOn.begin(), deflatedOn.end(), std::this_thread::get_id()), 0);
        }
        VectorSource vs(packed);
        ZSource z(&vs);
        std::vector<uint8_t> back;
        VectorConsumer vc(back);
        EXPECT_EQ(vc.writeAll(z), result_t(plain.size()));
        EXPECT_EQ(back, plain);
    }
}

TEST(ZStreams, AFailedBlockFailsTheStream)
{
    // 15 full blocks take 1966080 bytes, and block 15 holds the remaining 33920.
    const auto plain = textLike(2000000); // blocks 0 to 15
    for (unsigned threads : {2u, 8u}) {
        for (uint64_t failing : {uint64_t(0), uint64_t(3), uint64_t(15)}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, block " + std::to_string(failing));
            arcatest::CompressionThreads use(threads);
            arcatest::FailingBlock fail(failing);
            std::vector<uint8_t> packed;
            VectorConsumer vc(packed);
            ZConsumer z(&vc);
            result_t written = OK;
            for (size_t pos = 0; pos < plain.size() && written >= 0; pos += 65536)
                written = z.write(plain.data() + pos, std::min<size_t>(65536, plain.size() - pos));
            // Blocks are deflated in the background, so a failure may surface in a later write or
            // not before close. Both are accepted here, but close must report it in either case.
            EXPECT_TRUE(written >= 0 || written == OUTPUT_ERROR) << written;
            EXPECT_EQ(z.close(), OUTPUT_ERROR);
            EXPECT_TRUE(z.isError());
            EXPECT_LT(z.write(plain.data(), 10), 0);
            // Nothing from the failed block on reached the destination.
            VectorSource vs(packed);
            ZSource in(&vs);
            std::vector<uint8_t> back;
            VectorConsumer out(back);
            EXPECT_EQ(out.writeAll(in), ZLIB_ERROR);
            // Blocks before the failed one may have been written: failing block 3 allows at most
            // 393216 bytes back, failing block 0 none.
            EXPECT_LE(back.size(), failing * 128 * 1024);
        }
    }
}

TEST(Chain, CompressedAndEncryptedRoundTrip)
{
    const EVP_CIPHER *cipher = EVP_chacha20_poly1305();
    Crypto::Key key = keyFor(cipher);
    auto plain = textLike(1 << 20);
    std::vector<uint8_t> file;
    {
        VectorConsumer out(file);
        auto *enc = new EncryptionConsumer(out, cipher, key);
        // A single empty piece of additional data must equal none at all, as the decrypting side
        // below never calls updateAAD.
        ASSERT_EQ(enc->writeAAD({randomBytes(0)}), OK);
        {
            // z does not own enc, so enc is closed and deleted by hand, after z has closed and
            // gone out of scope.
            ZConsumer z(enc, false);
            for (size_t pos = 0; pos < plain.size(); pos += 65536)
                ASSERT_GE(z.write(plain.data() + pos, std::min<size_t>(65536, plain.size() - pos)), 0);
            ASSERT_EQ(z.close(), OK);
        }
        ASSERT_EQ(enc->close(), OK);
        delete enc;
    }
    VectorSource in(file);
    DecryptionSource dec(in, cipher, key.key);
    ZSource z(&dec);
    std::vector<uint8_t> back;
    VectorConsumer vc(back);
    EXPECT_EQ(vc.writeAll(z), result_t(plain.size()));
    // Getting the full plaintext back is not enough; the tag is confirmed only by this close.
    EXPECT_EQ(dec.close(), OK);
    EXPECT_EQ(back, plain);
}
