/*
 * Exercises the library's cryptographic primitives, certificate reader, URL and text helpers,
 * backend base classes and decrypt throttle. Results are compared with published vectors, with
 * output of the openssl command line tool, or with a second route through the same library, so an
 * error shared by both sides of a round trip can still show. The tool must therefore be runnable,
 * with its kdf command, where these tests run. Some state outlives a single call: OpenSSL's error
 * queue, the last network error, the throttle counters and the throttle's sleep hook. Tests that
 * touch the last three put them back before they end.
 */
#include <arca/Certificate.h>
#include <arca/Configuration.h>
#include <arca/Crypto.h>
#include <arca/CryptoBackend.h>
#include <arca/NetworkBackend.h>
#include <arca/Utils.h>

#include "CaptureLogger.h"
#include "Corvania.h"
#include "SoftCryptoBackend.h"
#include "TestCerts.h"

#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>

#include <thread>

using namespace libarca;
using arcatest::randomBytes;
using arcatest::CaptureLogger;

namespace {

std::vector<uint8_t> hex(std::string_view text)
{
    return fromHex(text);
}

std::vector<uint8_t> bytes(std::string_view text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// "AB:CD:..." or "abcd" output of openssl kdf, to bytes.
std::vector<uint8_t> fromOpensslHex(std::string text)
{
    // The kdf command separates byte pairs with colons and ends with a newline. Those are dropped
    // first, because fromHex does not skip foreign characters: "AB:CD" becomes "ABCD" and then two
    // bytes.
    std::string clean;
    for (char c : text) {
        // The cast matters because isxdigit is undefined for negative values, which a plain char
        // can hold.
        if (isxdigit(uint8_t(c)))
            clean.push_back(c);
    }
    return fromHex(clean);
}

} // namespace

TEST(Hkdf, Rfc5869Vectors)
{
    // Test case 1.
    auto ikm = hex("0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B");
    auto salt = hex("000102030405060708090A0B0C");
    auto info = hex("F0F1F2F3F4F5F6F7F8F9");
    // The key material comes first and the salt second, the reverse of the order in the RFC's
    // HKDF-Extract(salt, IKM). Both are byte vectors, so the compiler would not notice a swap.
    auto prk = Crypto::extract(ikm, salt);
    EXPECT_EQ(toHex(prk), "077709362C2E32DF0DDC3F0DC47BBA6390B6C73BB50F9C3122EC844AD7C2B3E5");
    auto okm = Crypto::hkdf(ikm, salt, info, 42, Crypto::HKDF_EXTRACT_AND_EXPAND);
    EXPECT_EQ(toHex(okm), "3CB25F25FAACD57A90434F64D0362F2A2D2D0A90CF1A5A4C5DB02D56ECC4C5BF34007208D5B887185865");
    // Expanding the separately extracted key must give the same 42 bytes as the one-call form,
    // which ties the two routes together.
    EXPECT_EQ(Crypto::expand(prk, info, 42), okm);
    // Test case 3: no salt, no info.
    prk = Crypto::extract(ikm, {});
    EXPECT_EQ(toHex(prk), "19EF24A32C717B167F33A91D6F648BDF96596776AFDB6377AC434C1C293CCB04");
    // The mode is left out here, so this also fixes the default: extract followed by expand.
    okm = Crypto::hkdf(ikm, {}, {}, 42);
    EXPECT_EQ(toHex(okm), "8DA4E775A563C18F715F802A063C5A31B8A11F5C5EE1879EC3454E5F3C738D2D9D201395FAA4B61A96C8");
    // Extract yields 32 bytes whatever length is asked.
    EXPECT_EQ(Crypto::hkdf(ikm, salt, {}, 80, Crypto::HKDF_EXTRACT_ONLY).size(), 32u);
}

TEST(Hkdf, MatchesOpensslKdf)
{
    // The rounds ask for 32, 42 and 52 bytes. The first fills exactly one SHA-256 block and the
    // others need a second block cut short, so both the block chaining and the final cut are
    // compared.
    for (int round = 0; round < 3; ++round) {
        auto key = randomBytes(32), salt = randomBytes(16 + round), info = randomBytes(5 + round);
        size_t len = 32 + 10 * size_t(round);
        std::string cmd = "openssl kdf -keylen " + std::to_string(len) + " -kdfopt digest:SHA256 -kdfopt hexkey:" +
                          toHex(key) + " -kdfopt hexsalt:" + toHex(salt) + " -kdfopt hexinfo:" + toHex(info) + " HKDF";
        int status = 0;
        auto expected = fromOpensslHex(arcatest::runCommand(cmd, &status));
        // The exit status is checked before the bytes, so a tool that is missing or rejects an
        // option shows up as a failed command and not as a wrong key.
        ASSERT_EQ(status, 0) << cmd;
        EXPECT_EQ(Crypto::hkdf(key, salt, info, len), expected);
        std::string extractCmd = "openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt mode:EXTRACT_ONLY -kdfopt hexkey:" +
                                 toHex(key) + " -kdfopt hexsalt:" + toHex(salt) + " HKDF";
        auto prk = fromOpensslHex(arcatest::runCommand(extractCmd, &status));
        ASSERT_EQ(status, 0);
        EXPECT_EQ(Crypto::extract(key, salt), prk);
    }
}

TEST(KeyWrap, Rfc3394Vectors)
{
    // The rows cover 128, 192 and 256 bit wrapping keys, then a longer payload. Wrapping adds one
    // 8-byte block: 16 bytes become 24, and 32 become 40.
    struct Vector {
        const char *kek, *data, *wrapped;
    } vectors[] = {
        {"000102030405060708090A0B0C0D0E0F", "00112233445566778899AABBCCDDEEFF",
         "1FA68B0A8112B447AEF34BD8FB5A7B829D3E862371D2CFE5"},
        {"000102030405060708090A0B0C0D0E0F1011121314151617", "00112233445566778899AABBCCDDEEFF",
         "96778B25AE6CA435F92B5B97C050AED2468AB8A17AD84E5D"},
        {"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F", "00112233445566778899AABBCCDDEEFF",
         "64E8C3F9CE0F5BA263E9777905818A2A93C8191E7D6E8AE7"},
        {"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
         "00112233445566778899AABBCCDDEEFF000102030405060708090A0B0C0D0E0F",
         "28C9F404C4B810F4CBCCB35CFB87F8263F5786E2D80ED326CBC7F0E71A99F43BFB988B9B7A02DD21"},
    };
    for (const Vector &v : vectors) {
        // The last argument picks the direction: true wraps, false unwraps.
        EXPECT_EQ(toHex(Crypto::aesKeyWrap(hex(v.kek), hex(v.data), true)), v.wrapped);
        EXPECT_EQ(toHex(Crypto::aesKeyWrap(hex(v.kek), hex(v.wrapped), false)), v.data);
    }
}

TEST(KeyWrap, IntegrityFailureAndBadSizes)
{
    CaptureLogger capture(TRACE);
    auto kek = hex("000102030405060708090A0B0C0D0E0F");
    auto wrapped = hex("1FA68B0A8112B447AEF34BD8FB5A7B829D3E862371D2CFE5");
    // One flipped bit spoils the integrity value recovered on unwrapping. The caller must get an
    // empty vector, not 16 bytes of wrong key.
    wrapped[5] ^= 1;
    EXPECT_TRUE(Crypto::aesKeyWrap(kek, wrapped, false).empty());
    // Two bytes are no AES key size, so this fails at key setup, before any data is processed, and
    // the log names that step.
    EXPECT_TRUE(Crypto::aesKeyWrap(hex("0011"), hex("00112233445566778899AABBCCDDEEFF"), true).empty());
    EXPECT_TRUE(capture.contains("AES_set_encrypt_key"));
    // The wrap works on whole 8-byte blocks, so a 5-byte payload is refused.
    EXPECT_TRUE(Crypto::aesKeyWrap(kek, hex("0011223344"), true).empty());
}

TEST(KeyWrap, MatchesOpensslEnc)
{
    auto kek = randomBytes(32), data = randomBytes(32);
    std::string in = arcatest::writeTempFile("wrap-in.bin", data);
    std::string out = arcatest::tempDir() + "/wrap-out.bin";
    int status = 0;
    // RFC 3394 defines eight A6 bytes as the default initial value. The tool has to be told it,
    // while aesKeyWrap takes no such argument, so equal output shows that the library uses the
    // default.
    arcatest::runCommand("openssl enc -id-aes256-wrap -iv A6A6A6A6A6A6A6A6 -K " + toHex(kek) + " -in " + in + " -out " +
                             out,
                         &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(Crypto::aesKeyWrap(kek, data, true), arcatest::readFile(out));
    EXPECT_EQ(Crypto::aesKeyWrap(kek, arcatest::readFile(out), false), data);
}

TEST(Pbkdf2, Rfc7914Vectors)
{
    // The RFC lists 64-byte outputs for these inputs. PBKDF2 builds its output block by block and
    // the first block does not depend on the total length, so the first 32 bytes of the listing
    // are the right expectation.
    EXPECT_EQ(toHex(Crypto::pbkdf2Sha256(bytes("passwd"), bytes("salt"), 1)),
              "55AC046E56E3089FEC1691C22544B605F94185216DDE0465E68B9D57C20DACBC");
    EXPECT_EQ(toHex(Crypto::pbkdf2Sha256(bytes("Password"), bytes("NaCl"), 80000)),
              "4DDCD8F60B98BE21830CEE5EF22701F9641A4418D04C0414AEFF08876B34AB56");
}

TEST(Pbkdf2, MatchesOpensslKdf)
{
    auto salt = randomBytes(32);
    int status = 0;
    // The password contains a space, hence the shell quotes inside the command. The same text
    // without quotes goes to the library below.
    auto expected = fromOpensslHex(arcatest::runCommand(
        "openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:'correct horse' -kdfopt hexsalt:" + toHex(salt) +
            " -kdfopt iter:1000 PBKDF2",
        &status));
    ASSERT_EQ(status, 0);
    EXPECT_EQ(Crypto::pbkdf2Sha256(bytes("correct horse"), salt, 1000), expected);
}

TEST(ConcatKdf, PublishedVector)
{
    // JOSE ECDH-ES example (RFC 7518 appendix C), an SP 800-56A single-step KDF with SHA-256.
    const uint8_t z[] = {158, 86,  217, 29,  129, 113, 53,  211, 114, 131, 66,  131, 191, 132, 38,  156,
                         251, 49,  110, 163, 218, 128, 106, 72,  246, 218, 167, 121, 140, 254, 144, 196};
    // Each field carries its own 4-byte big-endian length, here 7 for the seven letters of
    // A128GCM. The caller supplies these prefixes.
    std::vector<uint8_t> algorithmID = {0, 0, 0, 7, 'A', '1', '2', '8', 'G', 'C', 'M'};
    std::vector<uint8_t> partyU = {0, 0, 0, 5, 'A', 'l', 'i', 'c', 'e'};
    // After the length-prefixed name come four more bytes, the wanted key size in bits: 128,
    // matching the 16 bytes requested. concatKDF has no parameter for this public info, and since
    // it joins its inputs end to end it can ride at the end of the last one.
    std::vector<uint8_t> partyV = {0, 0, 0, 3, 'B', 'o', 'b', 0, 0, 0, 128};
    auto key = Crypto::concatKDF(Crypto::SHA256_MTH, 16, std::vector<uint8_t>(std::begin(z), std::end(z)), algorithmID,
                                 partyU, partyV);
    EXPECT_EQ(Crypto::toBase64(key), "VqqN6vgjbSBcIijNcacQGg==");
}

TEST(ConcatKdf, MatchesOpensslSskdf)
{
    // The lengths are chosen around the digest sizes. 80 bytes of SHA-256 take three rounds with
    // the last cut to 16, 100 bytes of SHA-512 take two with the last cut to 36, and 32 bytes of
    // SHA-384 use part of one.
    struct Case {
        std::string_view uri;
        const char *digest;
        size_t length;
    } cases[] = {
        {Crypto::SHA256_MTH, "SHA256", 32}, {Crypto::SHA256_MTH, "SHA256", 80}, {Crypto::SHA384_MTH, "SHA384", 32},
        {Crypto::SHA512_MTH, "SHA512", 32}, {Crypto::SHA512_MTH, "SHA512", 100},
    };
    for (const Case &c : cases) {
        auto z = randomBytes(48), a = randomBytes(7), u = randomBytes(9), v = randomBytes(11);
        // The tool accepts a single info value, so the three parts are joined in the order
        // algorithm, party U, party V. Equal keys show that concatKDF adds no lengths or
        // separators of its own.
        std::vector<uint8_t> other = a;
        other.insert(other.end(), u.begin(), u.end());
        other.insert(other.end(), v.begin(), v.end());
        int status = 0;
        auto expected = fromOpensslHex(arcatest::runCommand("openssl kdf -keylen " + std::to_string(c.length) +
                                                                " -kdfopt digest:" + c.digest + " -kdfopt hexkey:" +
                                                                toHex(z) + " -kdfopt hexinfo:" + toHex(other) + " SSKDF",
                                                            &status));
        ASSERT_EQ(status, 0);
        auto key = Crypto::concatKDF(c.uri, c.length, z, a, u, v);
        EXPECT_EQ(key.size(), c.length);
        EXPECT_EQ(key, expected) << c.digest << " " << c.length;
    }
}

TEST(ConcatKdf, UnknownDigest)
{
    CaptureLogger capture(TRACE);
    std::string uri = "http://www.w3.org/2001/04/xmlenc#md5";
    EXPECT_TRUE(Crypto::concatKDF(uri, 32, randomBytes(32), {}, {}, {}).empty());
    auto lines = capture.take();
    // Exactly one line is expected, so any extra logging on this path, even at trace level, fails
    // the test.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, WARNING);
    EXPECT_EQ(lines[0].message, "Usnupported hash algo " + uri);
}

TEST(Primitives, CipherForUriAndGenerateKey)
{
    EXPECT_EQ(Crypto::cipherForUri(Crypto::AES128CBC_MTH), EVP_aes_128_cbc());
    EXPECT_EQ(Crypto::cipherForUri(Crypto::AES192CBC_MTH), EVP_aes_192_cbc());
    EXPECT_EQ(Crypto::cipherForUri(Crypto::AES256CBC_MTH), EVP_aes_256_cbc());
    EXPECT_EQ(Crypto::cipherForUri(Crypto::AES128GCM_MTH), EVP_aes_128_gcm());
    EXPECT_EQ(Crypto::cipherForUri(Crypto::AES192GCM_MTH), EVP_aes_192_gcm());
    EXPECT_EQ(Crypto::cipherForUri(Crypto::AES256GCM_MTH), EVP_aes_256_gcm());
    // Lookup is by exact text: another letter case, or the 2001/04 namespace in place of the 2009
    // one, gives null and no near match.
    EXPECT_EQ(Crypto::cipherForUri("http://www.w3.org/2009/xmlenc11#AES256-GCM"), nullptr);
    EXPECT_EQ(Crypto::cipherForUri("http://www.w3.org/2001/04/xmlenc#aes256-gcm"), nullptr);
    // The IV length follows the mode and not the key: 12 bytes for GCM, the 16-byte AES block for
    // CBC.
    Crypto::Key k = Crypto::generateKey(Crypto::AES256GCM_MTH);
    EXPECT_EQ(k.key.size(), 32u);
    EXPECT_EQ(k.iv.size(), 12u);
    k = Crypto::generateKey(Crypto::AES128CBC_MTH);
    EXPECT_EQ(k.key.size(), 16u);
    EXPECT_EQ(k.iv.size(), 16u);
    CaptureLogger capture(TRACE);
    EXPECT_TRUE(Crypto::generateKey("urn:none").empty());
    EXPECT_TRUE(capture.contains("generateKey: unsupported cipher method urn:none"));
}

TEST(Primitives, KeyIsWipedOnMove)
{
    Crypto::Key a(std::vector<uint8_t>(32, 0xAA), std::vector<uint8_t>(12, 0xBB));
    Crypto::Key b(std::move(a));
    // The source is read after the move on purpose. A plain move of a type does not promise an
    // empty source, but a key holder must not leave the secret behind in it.
    EXPECT_TRUE(a.key.empty());
    EXPECT_TRUE(a.iv.empty());
    EXPECT_EQ(b.key.size(), 32u);
    Crypto::Key c;
    // Copy assignment, unlike the move above, leaves the source holding its key, which the next
    // line reads.
    c = b;
    EXPECT_EQ(c.key, b.key);
    std::vector<uint8_t> secret(16, 0x55);
    Crypto::wipe(secret);
    EXPECT_TRUE(secret.empty());
}

TEST(Primitives, XorData)
{
    std::vector<uint8_t> out;
    // Worked by byte: 0F xor FF is F0, and 0F xor 00 is 0F.
    EXPECT_EQ(Crypto::xor_data(out, hex("0F0F"), hex("FF00")), OK);
    EXPECT_EQ(out, hex("F00F"));
    CaptureLogger capture(TRACE);
    // Unequal lengths are an error. Stopping at the shorter side would yield a key with fewer
    // bytes than expected.
    EXPECT_EQ(Crypto::xor_data(out, randomBytes(32), randomBytes(31)), CRYPTO_ERROR);
    EXPECT_TRUE(capture.contains("xor_data: left-side and right-side vector's length differ. Left-side length: 32, "
                                 "right-side length: 31"));
}

TEST(Primitives, HmacSha256)
{
    // RFC 4231 test case 2.
    EXPECT_EQ(toHex(Crypto::hmacSha256(bytes("Jefe"), bytes("what do ya want for nothing?"))),
              "5BDCC146BF60754E6A042426089575C75A003F089D2739839DEC58B964EC3843");
}

// The pair holds the key kind understood by makeKey and the OpenSSL curve number. Both must mean
// the same curve, since points made from the first are parsed with the second.
class EcCurves : public testing::TestWithParam<std::pair<const char *, int>> {};

TEST_P(EcCurves, EcdhAndPointEncoding)
{
    auto [kind, nid] = GetParam();
    PKey a = arcatest::makeKey(kind);
    // The existing key serves as the template for the curve, so both sides can take part in one
    // key agreement.
    PKey b = Crypto::generateKeyPair(a.get());
    ASSERT_TRUE(b);
    auto aPub = Crypto::publicKeyDer(a.get());
    auto bPub = Crypto::publicKeyDer(b.get());
    ASSERT_FALSE(aPub.empty());
    EXPECT_EQ(aPub[0], 0x04); // uncompressed point
    PKey aPeer = Crypto::fromECPublicKeyDer(aPub, nid);
    PKey bPeer = Crypto::fromECPublicKeyDer(bPub, nid);
    ASSERT_TRUE(aPeer && bPeer);
    EXPECT_EQ(Crypto::publicKeyDer(aPeer.get()), aPub);
    // Either side combines its own private key with the other's public point, and both must reach
    // the same secret. The peers were rebuilt from encoded points, so the encoding is tested along
    // with the agreement.
    auto s1 = Crypto::deriveSharedSecret(a.get(), bPeer.get());
    auto s2 = Crypto::deriveSharedSecret(b.get(), aPeer.get());
    EXPECT_FALSE(s1.empty());
    EXPECT_EQ(s1, s2);
    // A point of another curve does not parse.
    EXPECT_FALSE(Crypto::fromECPublicKeyDer(aPub, nid == NID_secp384r1 ? NID_X9_62_prime256v1 : NID_secp384r1));
    EXPECT_FALSE(Crypto::fromECPublicKeyDer({}, nid));
    // A key held in compressed form still gives the uncompressed point.
    ASSERT_EQ(EVP_PKEY_set_utf8_string_param(a.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                             OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_COMPRESSED),
              1);
    // The certificate now embeds a's point in compressed form, while b keeps the uncompressed form
    // and serves as the size reference.
    auto der = arcatest::makeCertificate(a.get());
    // Guards the setup: without a smaller certificate the check below would pass without ever
    // meeting a compressed point. On P-256 the point shrinks from 65 to 33 bytes, more than the
    // few bytes by which signature lengths vary.
    EXPECT_LT(der.size(), arcatest::makeCertificate(b.get()).size());
    PKey fromCert = Certificate(der).getPublicKey();
    EXPECT_EQ(Crypto::publicKeyDer(fromCert.get()), aPub);
}

INSTANTIATE_TEST_SUITE_P(Curves, EcCurves,
                         testing::Values(std::make_pair("P-256", int(NID_X9_62_prime256v1)),
                                         std::make_pair("P-384", int(NID_secp384r1)),
                                         std::make_pair("P-521", int(NID_secp521r1))));

TEST(Primitives, RsaEncryptionAndKeyEncoding)
{
    PKey key = arcatest::makeKey("rsa2048");
    auto der = Crypto::publicKeyDer(key.get());
    // An RSA key is encoded as a DER structure, whose first byte is the SEQUENCE tag, while an EC
    // key gives a bare point starting with 0x04.
    EXPECT_EQ(der[0], 0x30);
    PKey pub = Crypto::fromRSAPublicKeyDer(der);
    ASSERT_TRUE(pub);
    EXPECT_EQ(Crypto::publicKeyDer(pub.get()), der);
    // A SubjectPublicKeyInfo is accepted too.
    int len = i2d_PUBKEY(key.get(), nullptr);
    std::vector<uint8_t> spki(static_cast<size_t>(len));
    // i2d_PUBKEY moves the pointer it is given past the written bytes, so it gets a copy. The
    // vector was sized by the earlier call with a null output, which just returns the length.
    unsigned char *p = spki.data();
    i2d_PUBKEY(key.get(), &p);
    PKey fromSpki = Crypto::fromRSAPublicKeyDer(spki);
    ASSERT_TRUE(fromSpki);
    // Encoding again gives the shorter RSA-only form, so the input form leaves no trace in the
    // key.
    EXPECT_EQ(Crypto::publicKeyDer(fromSpki.get()), der);
    EXPECT_FALSE(Crypto::fromRSAPublicKeyDer({}));
    {
        CaptureLogger capture(TRACE);
        EXPECT_FALSE(Crypto::fromRSAPublicKeyDer(bytes("garbage")));
    }

    arcatest::SoftCryptoBackend backend;
    // The private key moves into the backend and must not be used below this point. Encryption
    // works with pub, parsed earlier from the encoded form.
    backend.setDefaultKey(std::move(key));
    auto secret = randomBytes(32);
    for (int padding : {RSA_PKCS1_OAEP_PADDING, RSA_PKCS1_PADDING}) {
        auto encrypted = Crypto::encryptRSA(pub.get(), padding, secret);
        // RSA output is as long as the modulus: 2048 bits are 256 bytes, whatever the padding.
        EXPECT_EQ(encrypted.size(), 256u);
        std::vector<uint8_t> out;
        // The flag must agree with the padding used to encrypt. No key was set for index 0, so the
        // default key answers.
        EXPECT_EQ(backend.decryptKey(out, encrypted, padding == RSA_PKCS1_OAEP_PADDING, 0), OK);
        EXPECT_EQ(out, secret);
    }
}

TEST(Primitives, OaepIsSha256)
{
    // Decrypt with openssl pkeyutl using SHA-256 for OAEP and MGF1.
    PKey key = arcatest::makeKey("rsa2048");
    int len = i2d_PrivateKey(key.get(), nullptr);
    std::vector<uint8_t> der(static_cast<size_t>(len));
    unsigned char *p = der.data();
    i2d_PrivateKey(key.get(), &p);
    std::string keyPath = arcatest::writeTempFile("oaep-key.der", der);
    auto secret = randomBytes(32);
    std::string in = arcatest::writeTempFile("oaep-in.bin", Crypto::encryptRSA(key.get(), RSA_PKCS1_OAEP_PADDING, secret));
    int status = 0;
    // OpenSSL assumes SHA-1 for OAEP unless told otherwise. Naming SHA-256 for both digests makes
    // decryption fail if encryptRSA leaves either at that default.
    std::string out = arcatest::runCommand("openssl pkeyutl -decrypt -keyform DER -inkey " + keyPath + " -in " + in +
                                               " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256"
                                               " -pkeyopt rsa_mgf1_md:sha256",
                                           &status);
    ASSERT_EQ(status, 0);
    // The output is raw key bytes and may contain zeros, so it is compared by its full range and
    // not as a C string.
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), secret);
}

TEST(Primitives, Base64)
{
    // Eight bytes make two full groups of three plus two left over, giving twelve characters with
    // one padding sign.
    EXPECT_EQ(Crypto::toBase64(bytes("v=1&cn=X")), "dj0xJmNuPVg=");
    EXPECT_EQ(Crypto::toBase64(bytes("ab")), "YWI=");
    EXPECT_EQ(Crypto::toBase64(bytes("abc")), "YWJj");
    EXPECT_EQ(Crypto::toBase64({}), "");
    EXPECT_EQ(Crypto::decodeBase64("dj0xJmNuPVg="), bytes("v=1&cn=X"));
    EXPECT_EQ(Crypto::decodeBase64("YWI="), bytes("ab"));
    EXPECT_EQ(Crypto::decodeBase64("YQ=="), bytes("a"));
    auto data = randomBytes(1000);
    EXPECT_EQ(Crypto::decodeBase64(Crypto::toBase64(data)), data);
    // Decoding is strict. Missing, surplus or early padding, inner spaces, foreign characters, two
    // joined values and a trailing newline each void the whole input, and no partial result comes
    // back.
    for (const char *bad : {"YWI", "Y===", "YW I", "YW*=", "=YWI", "YQ==YQ==", "YWJj\n"})
        EXPECT_TRUE(Crypto::decodeBase64(bad).empty()) << bad;
    CaptureLogger capture(TRACE);
    EXPECT_TRUE(Crypto::decodeBase64(static_cast<const char *>(nullptr)).empty());
    EXPECT_TRUE(capture.contains("decodeBase64: null pointer was provided as input data"));
}

TEST(Primitives, OpenSslErrorsAreLoggedAndCleared)
{
    CaptureLogger capture(TRACE);
    // Errors are queued by hand, so the test does not depend on which OpenSSL call fails or how.
    ERR_raise(ERR_LIB_EVP, EVP_R_BAD_DECRYPT);
    ERR_raise(ERR_LIB_X509, X509_R_CERT_ALREADY_IN_HASH_TABLE);
    Crypto::logOpenSslErrors("SomeCall");
    auto lines = capture.take();
    ASSERT_EQ(lines.size(), 2u);
    // rfind with position 0 can match just at the start, so this is a prefix check.
    EXPECT_EQ(lines[0].message.rfind("SomeCall failed: ", 0), 0u);
    EXPECT_NE(lines[0].message.find("bad decrypt"), std::string::npos);
    EXPECT_EQ(lines[0].level, ERROR);
    // The queue belongs to the thread and persists between calls. Entries left here would be
    // blamed on the next failing call.
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(Utils, HexAndUtf8)
{
    EXPECT_EQ(toHex(hex("0a1B")), "0A1B");
    EXPECT_EQ(fromHex("0A1b"), (std::vector<uint8_t>{0x0A, 0x1B}));
    // Half a byte at the end makes the whole text invalid.
    EXPECT_TRUE(fromHex("ABC").empty());
    // Pairs that are not hex are not rejected as a whole. In 1z34 the first digit counts and
    // conversion goes on, while in zz12 the result keeps its two bytes but the valid 12 comes out
    // as zero.
    EXPECT_EQ(fromHex("zz12"), (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(fromHex("1z34"), (std::vector<uint8_t>{0x01, 0x34}));
    EXPECT_EQ(fromHex("0z34"), (std::vector<uint8_t>{0x00, 0x34}));
    EXPECT_TRUE(isValidUtf8("plain"));
    EXPECT_TRUE(isValidUtf8("\xC3\x84"));
    EXPECT_TRUE(isValidUtf8("\xE2\x82\xAC\xF0\x9F\x98\x80"));
    // The rejected inputs are, in turn: a sequence cut after its lead byte, a continuation byte on
    // its own, a three-byte sequence missing its last byte, a five-byte form, and a lead byte
    // followed by a plain letter.
    EXPECT_FALSE(isValidUtf8("a\xC3"));
    EXPECT_FALSE(isValidUtf8("\x84"));
    EXPECT_FALSE(isValidUtf8("\xE2\x82"));
    EXPECT_FALSE(isValidUtf8("\xF8\x80\x80\x80\x80"));
    EXPECT_FALSE(isValidUtf8("\xC3\x41"));
}

TEST(Utils, Urls)
{
    std::string host, path;
    int port = 0;
    CaptureLogger capture(TRACE);
    EXPECT_EQ(parseUrl("http://example.org/x", host, port, path), CONFIGURATION_ERROR);
    EXPECT_TRUE(capture.contains("URL scheme must be https: http://example.org/x"));
    EXPECT_EQ(parseUrl("https://keys.example.org:8443/path/", host, port, path), OK);
    EXPECT_EQ(host, "keys.example.org");
    EXPECT_EQ(port, 8443);
    // The trailing slash is dropped, so a bare "/" below becomes an empty path.
    EXPECT_EQ(path, "/path");
    EXPECT_EQ(parseUrl("https://127.0.0.1/", host, port, path), OK);
    // The port still held 8443 from the earlier call, so this shows that a URL without a port sets
    // the default and does not leave the variable alone.
    EXPECT_EQ(port, 443);
    EXPECT_EQ(path, "");
    EXPECT_EQ(parseUrl("https://[::1", host, port, path), DATA_FORMAT_ERROR);
    EXPECT_EQ(buildUrl("127.0.0.1", 8443), "https://127.0.0.1:8443/");
}

TEST(CertificateView, FieldsPoliciesAndExpiry)
{
    PKey key = arcatest::makeKey("P-256");
    arcatest::CertOptions options;
    options.cn = corvania::accented.cn();
    options.serialNumber = std::string("PNOXX-") + corvania::accented.code;
    options.surname = corvania::accented.surname;
    options.givenName = corvania::accented.given;
    options.policies = {"1.3.6.1.4.1.99999.1.2", "2.999.7.7"};
    options.validSeconds = 1000;
    auto der = arcatest::makeCertificate(key.get(), options);
    time_t now = time(nullptr);
    Certificate cert(der);
    ASSERT_TRUE(cert);
    EXPECT_EQ(cert.subjectField(NID_commonName), options.cn);
    EXPECT_EQ(cert.subjectField(NID_serialNumber), options.serialNumber);
    EXPECT_EQ(cert.subjectField(NID_surname), options.surname);
    EXPECT_EQ(cert.subjectField(NID_givenName), options.givenName);
    EXPECT_EQ(cert.subjectField(NID_pseudonym), "");
    EXPECT_EQ(cert.policies(), options.policies);
    // The clock is read after the certificate is made, so the two may differ by a second or so.
    // The margin absorbs that.
    EXPECT_NEAR(double(cert.getNotAfter()), double(now + 1000), 5);
    PKey pub = cert.getPublicKey();
    ASSERT_TRUE(pub);
    EXPECT_EQ(Crypto::publicKeyDer(pub.get()), Crypto::publicKeyDer(key.get()));

    CaptureLogger capture(TRACE);
    // Braces are needed: with parentheses this line would declare a function. Empty input means
    // there is no certificate, so the accessors give empty or zero values and nothing is logged,
    // unlike the unreadable bytes below.
    Certificate none{std::vector<uint8_t>()};
    EXPECT_TRUE(none.isNull());
    EXPECT_EQ(none.subjectField(NID_commonName), "");
    EXPECT_TRUE(none.policies().empty());
    EXPECT_EQ(none.getNotAfter(), 0u);
    EXPECT_TRUE(capture.take().empty());
    Certificate bad(bytes("not a certificate"));
    EXPECT_TRUE(bad.isNull());
    EXPECT_TRUE(capture.contains("d2i_X509 failed: "));
}

namespace {
// Counts secret requests and answers with a fixed secret.
class SecretBackend : public arcatest::SoftCryptoBackend {
public:
    result_t secret(std::vector<uint8_t> &dst, unsigned int idx) override
    {
        // The count lets a test prove that bad parameters are turned down before the secret is
        // requested.
        ++asked;
        dst = value;
        return OK;
    }
    int asked = 0;
    std::vector<uint8_t> value;
};
} // namespace

TEST(CryptoBackendBase, ErrorTextsAndRandom)
{
    SecretBackend b;
    EXPECT_EQ(b.errorText(0), "");
    EXPECT_EQ(b.errorText(-202), "CryptoBackend: OpenSSL error");
    EXPECT_EQ(b.errorText(-201), "CryptoBackend: Invalid parameters");
    EXPECT_EQ(b.errorText(-100), "CryptoBackend: Method not implemented");
    // Codes outside the backend's own set fall back to the general texts.
    EXPECT_EQ(b.errorText(-111), "Internal error");
    std::vector<uint8_t> r1, r2;
    EXPECT_EQ(b.randomBytes(r1, 32), OK);
    EXPECT_EQ(b.randomBytes(r2, 32), OK);
    EXPECT_EQ(r1.size(), 32u);
    EXPECT_NE(r1, r2);
}

TEST(CryptoBackendBase, KeyMaterialAndKek)
{
    SecretBackend b;
    std::vector<uint8_t> out;
    // Without salt and iterations the secret is itself the key, so it must be exactly 32 bytes: 31
    // are refused, 32 pass through unchanged.
    b.value = randomBytes(31);
    EXPECT_EQ(b.keyMaterial(out, {}, 0, 0), CryptoBackend::INVALID_PARAMS);
    b.value = randomBytes(32);
    EXPECT_EQ(b.keyMaterial(out, {}, 0, 0), OK);
    EXPECT_EQ(out, b.value);
    b.asked = 0;
    // An iteration count without a salt is contradictory and is refused before the secret is asked
    // for.
    EXPECT_EQ(b.keyMaterial(out, {}, 600000, 0), CryptoBackend::INVALID_PARAMS);
    EXPECT_EQ(b.asked, 0);
    b.value = bytes("password");
    auto salt = randomBytes(32);
    // With a salt the secret is treated as a password. Its length no longer matters, because
    // PBKDF2 turns these eight bytes into a 32-byte key.
    EXPECT_EQ(b.keyMaterial(out, salt, 1000, 0), OK);
    EXPECT_EQ(out, Crypto::pbkdf2Sha256(b.value, salt, 1000));

    auto kekSalt = randomBytes(32);
    b.asked = 0;
    // The first salt feeds the final extract step, the second the password step. The first is
    // required, and the second is required once iterations are given.
    EXPECT_EQ(b.deriveKEK(out, {}, salt, 1000, 0), CryptoBackend::INVALID_PARAMS);
    EXPECT_EQ(b.deriveKEK(out, kekSalt, {}, 1000, 0), CryptoBackend::INVALID_PARAMS);
    EXPECT_EQ(b.asked, 0);
    EXPECT_EQ(b.deriveKEK(out, kekSalt, salt, 1000, 0), OK);
    // The KEK takes two steps: key material as from keyMaterial, then HKDF extract with the KEK
    // salt. Without iterations, below, the raw secret goes straight into the extract.
    EXPECT_EQ(out, Crypto::extract(Crypto::pbkdf2Sha256(b.value, salt, 1000), kekSalt));
    b.value = randomBytes(32);
    EXPECT_EQ(b.deriveKEK(out, kekSalt, {}, 0, 0), OK);
    EXPECT_EQ(out, Crypto::extract(b.value, kekSalt));
}

TEST(CryptoBackendBase, DerivationsOverEcdh)
{
    // The base deriveECDH is not implemented and that result passes through.
    SecretBackend plain;
    std::vector<uint8_t> out;
    // Random bytes will do for the peer's point, since no key is set and the missing derivation
    // decides the result.
    EXPECT_EQ(plain.deriveConcatKDF(out, randomBytes(65), std::string(Crypto::SHA256_MTH), {}, {}, {}, 0),
              NOT_IMPLEMENTED);
    EXPECT_EQ(plain.deriveHMACExtract(out, randomBytes(65), randomBytes(32), 0), NOT_IMPLEMENTED);

    arcatest::SoftCryptoBackend soft;
    PKey mine = arcatest::makeKey("P-384");
    PKey eph = Crypto::generateKeyPair(mine.get());
    // The expected secret has to be computed before the private key moves into the backend on the
    // next line.
    auto z = Crypto::deriveSharedSecret(eph.get(), mine.get());
    soft.setKey(3, std::move(mine));
    auto ephPub = Crypto::publicKeyDer(eph.get());
    auto salt = randomBytes(32);
    EXPECT_EQ(soft.deriveHMACExtract(out, ephPub, salt, 3), OK);
    EXPECT_EQ(out, Crypto::extract(z, salt));
    EXPECT_EQ(soft.deriveConcatKDF(out, ephPub, std::string(Crypto::SHA384_MTH), bytes("A"), bytes("U"), bytes("V"), 3), OK);
    // deriveConcatKDF takes no length. Its key has 32 bytes even with SHA-384, whose digest has
    // 48.
    EXPECT_EQ(out, Crypto::concatKDF(Crypto::SHA384_MTH, 32, z, bytes("A"), bytes("U"), bytes("V")));
    // An unknown digest, for which concatKDF gives an empty key, reaches the caller as an error
    // code and not as OK with no key.
    EXPECT_EQ(soft.deriveConcatKDF(out, ephPub, "urn:bad", {}, {}, {}, 3), CryptoBackend::OPENSSL_ERROR);
    // No key for index 4.
    EXPECT_EQ(soft.deriveHMACExtract(out, ephPub, salt, 4), NOT_IMPLEMENTED);
}

TEST(NetworkBackendBase, DefaultsAndTexts)
{
    NetworkBackend n;
    std::vector<uint8_t> der;
    std::vector<std::vector<uint8_t>> list;
    NetworkBackend::ProxyCredentials proxy;
    EXPECT_EQ(n.clientTlsCertificate(der), NOT_IMPLEMENTED);
    EXPECT_EQ(n.peerTlsCertificates(list), NOT_IMPLEMENTED);
    EXPECT_EQ(n.peerTlsCertificates(list, "https://x/"), NOT_IMPLEMENTED);
    EXPECT_EQ(n.proxyCredentials(proxy), NOT_IMPLEMENTED);
    EXPECT_EQ(n.signTlsDigest(der, NetworkBackend::SHA_256, {}), NOT_IMPLEMENTED);
    // Clears what earlier code on this thread may have left, since a stored message would replace
    // the generic text checked next.
    NetworkBackend::setLastError({});
    EXPECT_EQ(n.errorText(-300), "NetworkBackend: Network error");
    EXPECT_EQ(n.errorText(0), "");
    EXPECT_EQ(n.errorText(-115), "Configuration error");
    EXPECT_EQ(n.errorText(-4242), "Unknown result code -4242");
    NetworkBackend::setLastError("Http status 500");
    EXPECT_EQ(n.errorText(-300), "Http status 500");
    // The last error is per thread.
    std::string other;
    // The new thread has no stored message and so gets the generic text. Joining before the
    // comparison makes its write to the string visible here.
    std::thread([&] { other = n.errorText(-300); }).join();
    EXPECT_EQ(other, "NetworkBackend: Network error");
    NetworkBackend::setLastError({});
}

TEST(Throttle, DelaysDoubleAndReset)
{
    std::vector<int64_t> delays;
    // The hook records the delays in place of real waiting, which would add up to over 16 seconds.
    // It refers to a local vector, so it must be removed before the test returns.
    Crypto::setThrottleSleep([&](std::chrono::milliseconds d) { delays.push_back(d.count()); });
    CaptureLogger capture(TRACE);
    const std::string scope = "test-scope-a";
    for (int i = 0; i < 9; ++i)
        Crypto::throttleDecryptFailure(scope);
    // The delay is 50 ms doubled per consecutive failure and capped at 5000. The seventh is 3200;
    // the eighth would be 6400 and is cut, as are later ones.
    EXPECT_EQ(delays, (std::vector<int64_t>{50, 100, 200, 400, 800, 1600, 3200, 5000, 5000}));
    auto lines = capture.take();
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0].message, "RSA decrypt failure (scope=test-scope-a, consecutive=1); throttling for 50 ms");
    EXPECT_EQ(lines[8].message, "RSA decrypt failure (scope=test-scope-a, consecutive=9); throttling for 5000 ms");
    EXPECT_EQ(lines[8].level, WARNING);
    delays.clear();
    // A second scope has a count of its own and starts at 50. The first, which stood at the cap,
    // also gets 50 after its reset.
    Crypto::throttleDecryptFailure("test-scope-b");
    Crypto::resetDecryptFailures(scope);
    Crypto::throttleDecryptFailure(scope);
    EXPECT_EQ(delays, (std::vector<int64_t>{50, 50}));
    // The counters live on after the test, so both scopes are cleared to let a repeated run in the
    // same process start from 50 again.
    Crypto::resetDecryptFailures(scope);
    Crypto::resetDecryptFailures("test-scope-b");
    Crypto::setThrottleSleep(nullptr);
}

TEST(Throttle, CountsAcrossThreads)
{
    std::mutex m;
    std::vector<int64_t> delays;
    Crypto::setThrottleSleep([&](std::chrono::milliseconds d) {
        // The hook runs on whichever thread reported the failure, so pushes to the shared vector
        // need the lock.
        std::lock_guard<std::mutex> lock(m);
        delays.push_back(d.count());
    });
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([] { Crypto::throttleDecryptFailure("test-scope-threads"); });
    for (auto &t : threads)
        t.join();
    // Threads may finish in any order, so the values are sorted first. Four distinct steps show
    // that no two threads read the same count; a lost update would repeat a delay.
    std::sort(delays.begin(), delays.end());
    EXPECT_EQ(delays, (std::vector<int64_t>{50, 100, 200, 400}));
    Crypto::resetDecryptFailures("test-scope-threads");
    // The hook refers to the mutex and vector above. By now the threads are joined, so none can
    // still be inside it when it is removed.
    Crypto::setThrottleSleep(nullptr);
}
