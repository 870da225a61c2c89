/*
 * Builds an XML Encryption document whose payload is encrypted under one fresh content key, which
 * is then wrapped separately for each recipient certificate. Two routes end in the same
 * writeDocument(): addFile() and writeData() collect files in memory until finishEncryption(),
 * while encrypt() pulls them from a source as the payload is written. The private state object is
 * created by beginEncryption() and dropped on successful completion, and its presence is how the
 * other methods know that encryption has started. Recipients must therefore be added before that
 * point and files after it. A lone file is encrypted as raw bytes, several as an inner file list.
 */
#include "Arca1Writer.h"

#include <arca/Arca1Names.h>
#include <arca/Certificate.h>
#include <arca/Crypto.h>
#include <arca/EncryptionConsumer.h>
#include <arca/Logger.h>
#include <arca/MultiDataSource.h>
#include <arca/SCRVWriter.h>
#include <arca/Utils.h>
#include <arca/XMLWriter.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include <array>

namespace libarca {

namespace {

const XMLWriter::NS DENC{"denc", Arca1::XMLENC_NS};
const XMLWriter::NS DS{"ds", Arca1::XMLDSIG_NS};
const XMLWriter::NS XENC11{"xenc11", Arca1::XMLENC11_NS};
const XMLWriter::NS DSIG11{"dsig11", Arca1::XMLDSIG11_NS};

constexpr const char *OCTET_STREAM = "application/octet-stream";

// The buffered route fills data through writeData(). The streaming route in encrypt() leaves it
// empty and records just the name and size, which the document's properties need after the payload
// is written.
struct PendingFile {
    std::string name;
    uint64_t size = 0;
    std::vector<uint8_t> data;
};

// Names go into XML attributes and properties: they must be valid UTF-8 without control characters.
bool isValidName(const std::string &name)
{
    if (name.empty() || !isValidUtf8(name))
        return false;
    for (unsigned char c : name) {
        // Testing single bytes is enough, because each byte of a multi-byte UTF-8 character is
        // 0x80 or above. A tab (0x09) is refused, while "ä" (0xC3 0xA4) passes.
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

} // namespace

class Arca1Writer::Private : public XMLWriter {
public:
    Private(DataConsumer &dst, std::string &lastError)
        : XMLWriter(dst)
        , lastError(lastError)
    {
    }

    using Payload = std::function<result_t(DataConsumer &)>;

    result_t writeDocument(bool several, const std::vector<Recipient> &recipients, const Payload &payload);
    result_t writeRecipient(const std::vector<uint8_t> &cert, const Crypto::Key &key);

    // Stores the text, logs it and hands the code back, so that a caller inside a nested element
    // callback can report and leave in one statement.
    result_t fail(const std::string &message, result_t code)
    {
        lastError = message;
        LIBARCA_LOG(ERROR, "{}", message);
        return code;
    }

    const std::string method{Crypto::AES256GCM_MTH};
    // This text is written as a property, and its bytes also enter the key derivation in
    // writeRecipient(). Changing it changes the wrapping key of every EC recipient.
    const std::string documentFormat{"ENARCA-XML|1.1"};
    // Refers to the owning writer's last_error, so messages set here are visible there. This
    // object must not outlive that writer.
    std::string &lastError;
    std::vector<PendingFile> files;
};

// Writes the elements strictly in document order: method, wrapped keys, payload, properties. The
// payload callback receives the encrypting consumer and pushes plaintext into it; a negative
// result from it stops the document, while zero or a positive one counts as success.
result_t Arca1Writer::Private::writeDocument(bool several, const std::vector<Recipient> &recipients,
                                             const Payload &payload)
{
    const std::string mime = several ? SCRVWriter::SCHEMA_URI : OCTET_STREAM;
    if (result_t r = writeStartElement(DENC, "EncryptedData", {{"MimeType", mime}}); r != OK)
        return r;
    if (result_t r = writeElement(DENC, "EncryptionMethod", {{"Algorithm", method}}); r != OK)
        return r;

    // One key serves the payload and all the recipients, so it has to exist before the first
    // EncryptedKey is written.
    Crypto::Key transportKey = Crypto::generateKey(method);
    if (transportKey.empty())
        return fail("Failed to generate transport key", CRYPTO_ERROR);

    result_t r = writeElement(DS, "KeyInfo", [&]() -> result_t {
        for (const Recipient &rcpt : recipients) {
            // encrypt() takes over its recipient list without passing through addRecipient(), so
            // for that route this is the check that refuses other recipient types and empty
            // certificates.
            if (rcpt.type != Recipient::PUBLIC_KEY || rcpt.cert.empty())
                return fail("Invalid recipient type", UNSPECIFIED_ERROR);
            Certificate cert(rcpt.cert);
            if (!cert)
                return fail("Failed to write Recipient info", UNSPECIFIED_ERROR);
            result_t rr = writeElement(DENC, "EncryptedKey", {{"Recipient", cert.subjectField(NID_commonName)}},
                                       [&] { return writeRecipient(rcpt.cert, transportKey); });
            if (rr < 0)
                return fail("Failed to write Recipient info", rr);
        }
        return OK;
    });
    if (r != OK)
        return r;

    // Plaintext runs from the payload callback through the cipher into the base64 element, so the
    // ciphertext needs no buffer of its own here. The cipher is closed after the last payload byte
    // because the GCM tag depends on all of them.
    r = writeElement(DENC, "CipherData", [&]() -> result_t {
        return writeBase64Element(DENC, "CipherValue", [&](DataConsumer &base64) -> result_t {
            EncryptionConsumer enc(base64, Crypto::cipherForUri(method), transportKey);
            if (result_t rr = payload(enc); rr < 0)
                return rr;
            return enc.close();
        }, {});
    });
    if (r != OK)
        return r;

    // The properties must follow the payload: with encrypt() the file names and sizes are known
    // only once the callback has run through the source.
    r = writeElement(DENC, "EncryptionProperties", [&]() -> result_t {
        const NS &ns = DENC;
        if (result_t rr = writeTextElement(ns, "EncryptionProperty", {{"Name", "LibraryVersion"}}, "0.5.1.0"); rr != OK)
            return rr;
        if (result_t rr = writeTextElement(ns, "EncryptionProperty", {{"Name", "DocumentFormat"}}, documentFormat);
            rr != OK)
            return rr;
        std::string filename = several ? "tmp.scrv" : (files.empty() ? std::string() : files.front().name);
        if (result_t rr = writeTextElement(ns, "EncryptionProperty", {{"Name", "Filename"}}, filename); rr != OK)
            return rr;
        for (const PendingFile &file : files) {
            // A file "a.txt" of 1200 bytes becomes "a.txt|1200|application/octet-stream|D0".
            std::string value = file.name + "|" + std::to_string(file.size) + "|" + OCTET_STREAM + "|D0";
            if (result_t rr = writeTextElement(ns, "EncryptionProperty", {{"Name", "orig_file"}}, value); rr != OK)
                return rr;
        }
        return OK;
    });
    if (r != OK)
        return r;
    return writeEndElement(DENC);
}

// Writes the content of one EncryptedKey. An RSA key encrypts the content key directly. An EC key
// goes through an ephemeral key agreement, a derived wrapping key and AES key wrap. Other key
// types are refused before anything is written.
result_t Arca1Writer::Private::writeRecipient(const std::vector<uint8_t> &der, const Crypto::Key &key)
{
    Certificate cert(der);
    PKey publicKey = cert.getPublicKey();
    EVP_PKEY *pub = publicKey.get();
    if (!pub)
        return UNSPECIFIED_ERROR;

    if (EVP_PKEY_is_a(pub, "RSA")) {
        // The padding has to agree with the RSA_1_5 algorithm announced in the element below, as a
        // recipient picks the decryption by that name.
        std::vector<uint8_t> encrypted = Crypto::encryptRSA(pub, RSA_PKCS1_PADDING, key.key);
        if (result_t r = writeElement(DENC, "EncryptionMethod", {{"Algorithm", Arca1::RSA_1_5}}); r != OK)
            return r;
        if (result_t r = writeElement(DS, "KeyInfo", [&] {
                return writeElement(DS, "X509Data", [&] { return writeBase64Element(DS, "X509Certificate", der, {}); });
            });
            r != OK)
            return r;
        if (encrypted.empty())
            return UNSPECIFIED_ERROR;
        return writeElement(DENC, "CipherData", [&] { return writeBase64Element(DENC, "CipherValue", encrypted, {}); });
    }

    if (!EVP_PKEY_is_a(pub, "EC"))
        return UNSPECIFIED_ERROR;

    // The pair is made from the recipient's key because both sides of the agreement must lie on
    // the same curve. A new one is generated for each recipient.
    PKey ephemeral = Crypto::generateKeyPair(pub);
    if (!ephemeral)
        return UNSPECIFIED_ERROR;
    std::vector<uint8_t> z = Crypto::deriveSharedSecret(ephemeral.get(), pub);

    // The curve's OID is found by way of its OpenSSL group name: a P-256 key gives "prime256v1",
    // then its NID, then "1.2.840.10045.3.1.7". The shared secret already exists at this point, so
    // the failure exits below wipe it first.
    std::array<char, 25> curveName{};
    std::array<char, 25> oid{};
    size_t nameLength = 0;
    if (EVP_PKEY_get_utf8_string_param(ephemeral.get(), OSSL_PKEY_PARAM_GROUP_NAME, curveName.data(),
                                       curveName.size(), &nameLength) != 1) {
        Crypto::logOpenSslErrors("EVP_PKEY_get_utf8_string_param");
        Crypto::wipe(z);
        return UNSPECIFIED_ERROR;
    }
    int nid = OBJ_sn2nid(curveName.data());
    ASN1_OBJECT *obj = nid == NID_undef ? nullptr : OBJ_nid2obj(nid);
    if (!obj || OBJ_obj2txt(oid.data(), int(oid.size() - 1), obj, 1) <= 0) {
        Crypto::wipe(z);
        return UNSPECIFIED_ERROR;
    }

    std::vector<uint8_t> ephemeralPoint = Crypto::publicKeyDer(ephemeral.get());
    // An uncompressed point is one prefix byte and two coordinates, so n is the coordinate length.
    // For P-256, (65 - 1) / 2 = 32 selects SHA-256; for P-384, (97 - 1) / 2 = 48 selects SHA-384;
    // for P-521, (133 - 1) / 2 = 66 falls through to SHA-512.
    size_t n = ephemeralPoint.empty() ? 0 : (ephemeralPoint.size() - 1) / 2;
    std::string digest{n == 32 ? Crypto::SHA256_MTH : n == 48 ? Crypto::SHA384_MTH : Crypto::SHA512_MTH};
    const std::string keyWrap = Arca1::KW_AES256;
    // The derived key must be exactly as long as the wrap algorithm expects. KW_AES256 matches
    // neither comparison and gets 32 bytes.
    const size_t kekLength = keyWrap == Arca1::KW_AES128 ? 16 : keyWrap == Arca1::KW_AES192 ? 24 : 32;

    std::vector<uint8_t> algorithmID(documentFormat.begin(), documentFormat.end());
    std::vector<uint8_t> kek;
    // A failed step leaves kek, and then wrapped, empty instead of returning here. The test of
    // wrapped after KeyInfo turns that into an error.
    if (!z.empty() && !ephemeralPoint.empty())
        kek = Crypto::concatKDF(digest, kekLength, z, algorithmID, ephemeralPoint, der);
    Crypto::wipe(z);
    std::vector<uint8_t> wrapped;
    if (!kek.empty())
        wrapped = Crypto::aesKeyWrap(kek, key.key, true);
    Crypto::wipe(kek);

    if (result_t r = writeElement(DENC, "EncryptionMethod", {{"Algorithm", keyWrap}}); r != OK)
        return r;
    result_t r = writeElement(DS, "KeyInfo", [&] {
        return writeElement(DENC, "AgreementMethod", {{"Algorithm", Arca1::ECDH_ES}}, [&]() -> result_t {
            result_t rr = writeElement(XENC11, "KeyDerivationMethod", {{"Algorithm", Arca1::CONCAT_KDF}}, [&] {
                // The leading "00" says that no padding bits follow, as these attributes hold bit
                // strings. It belongs to the XML form only: concatKDF() above gets the bare bytes.
                // The format text starting "EN" is thus written as "00454E" and so on.
                return writeElement(XENC11, "ConcatKDFParams",
                                    {{"AlgorithmID", "00" + toHex(algorithmID)},
                                     {"PartyUInfo", "00" + toHex(ephemeralPoint)},
                                     {"PartyVInfo", "00" + toHex(der)}},
                                    [&] { return writeElement(DS, "DigestMethod", {{"Algorithm", digest}}); });
            });
            if (rr != OK)
                return rr;
            rr = writeElement(DENC, "OriginatorKeyInfo", [&] {
                return writeElement(DS, "KeyValue", [&] {
                    return writeElement(DSIG11, "ECKeyValue", [&]() -> result_t {
                        std::string uri = std::string("urn:oid:") + oid.data();
                        if (result_t r3 = writeElement(DSIG11, "NamedCurve", {{"URI", uri}}); r3 != OK)
                            return r3;
                        return writeBase64Element(DSIG11, "PublicKey", ephemeralPoint, {});
                    });
                });
            });
            if (rr != OK)
                return rr;
            return writeElement(DENC, "RecipientKeyInfo", [&] {
                return writeElement(DS, "X509Data", [&] { return writeBase64Element(DS, "X509Certificate", der, {}); });
            });
        });
    });
    if (r != OK)
        return r;
    if (wrapped.empty())
        return UNSPECIFIED_ERROR;
    return writeElement(DENC, "CipherData", [&] { return writeBase64Element(DENC, "CipherValue", wrapped, {}); });
}

Arca1Writer::Arca1Writer(DataConsumer *dst, bool take_ownership)
    : ArcaWriter(1, dst, take_ownership)
{
}

Arca1Writer::~Arca1Writer()
{
    // An unfinished document is ended before the output goes.
    d.reset();
}

result_t Arca1Writer::addRecipient(const Recipient &rcpt)
{
    // The list is frozen once encryption has begun.
    if (d)
        return WORKFLOW_ERROR;
    if (rcpt.type != Recipient::PUBLIC_KEY || rcpt.cert.empty()) {
        last_error = "Invalid recipient type";
        LIBARCA_LOG(ERROR, "{}", last_error);
        return WRONG_ARGUMENTS;
    }
    recipients.push_back(rcpt);
    return OK;
}

result_t Arca1Writer::beginEncryption()
{
    if (recipients.empty()) {
        last_error = "No recipients added";
        LIBARCA_LOG(ERROR, "{}", last_error);
        return WORKFLOW_ERROR;
    }
    if (d) {
        last_error = "Encryption already started";
        LIBARCA_LOG(ERROR, "{}", last_error);
        return WORKFLOW_ERROR;
    }
    if (!dst)
        return WRONG_ARGUMENTS;
    d = std::make_unique<Private>(*dst, last_error);
    return OK;
}

// Makes the named file the current one: writeData() appends to the last entry until the next
// addFile().
result_t Arca1Writer::addFile(const std::string &name, int64_t size)
{
    if (!d)
        return WORKFLOW_ERROR;
    if (!isValidName(name))
        return DATA_FORMAT_ERROR;
    d->files.push_back({name, uint64_t(size), {}});
    return OK;
}

result_t Arca1Writer::writeData(const uint8_t *src, size_t size)
{
    if (!d || d->files.empty())
        return WORKFLOW_ERROR;
    // An empty write is accepted before the pointer is tested, so a null pointer with size 0 is no
    // error.
    if (size == 0)
        return OK;
    if (!src)
        return WRONG_ARGUMENTS;
    std::vector<uint8_t> &data = d->files.back().data;
    data.insert(data.end(), src, src + size);
    return OK;
}

result_t Arca1Writer::finishEncryption()
{
    if (!d || d->files.empty())
        return WORKFLOW_ERROR;
    const bool several = d->files.size() > 1;
    Private &p = *d;
    result_t r = p.writeDocument(several, recipients, [&p, several](DataConsumer &enc) -> result_t {
        // A lone file goes in without any list around it. If it is empty, nothing is written and
        // the cipher is simply closed over no data.
        if (!several)
            return p.files.front().data.empty() ? result_t(0) : enc.write(p.files.front().data);
        SCRVWriter scrv(enc);
        for (const PendingFile &file : p.files) {
            if (result_t rr = scrv.addFile(file.name, OCTET_STREAM, file.data); rr < 0)
                return rr;
        }
        return OK;
    });
    return complete(r);
}

result_t Arca1Writer::encrypt(MultiDataSource &src, const std::vector<Recipient> &rcpts)
{
    if (rcpts.empty())
        return WORKFLOW_ERROR;
    // The given list replaces recipients added earlier rather than joining them. The copy is
    // skipped when the caller passes this writer's own list.
    if (&rcpts != &recipients)
        recipients = rcpts;
    if (beginEncryption() != OK)
        return WORKFLOW_ERROR;
    result_t count = src.fileCount();
    // A source that cannot count its files gets the list form, since that holds whatever number
    // turns up. A count of 1 gives the raw form, a count of 3 the list.
    const bool several = count > 1 || count == NOT_IMPLEMENTED;
    Private &p = *d;
    result_t r = p.writeDocument(several, recipients, [&p, &src, several](DataConsumer &enc) -> result_t {
        std::string name;
        int64_t size = -1;
        if (!several) {
            if (result_t rr = src.next(name, size); rr != OK)
                return rr < 0 ? rr : WORKFLOW_ERROR;
            if (!isValidName(name))
                return DATA_FORMAT_ERROR;
            result_t copied = enc.writeAll(src);
            if (copied < 0)
                return copied;
            // The recorded size is what was really copied, not what the source announced.
            p.files.push_back({name, uint64_t(copied), {}});
            return OK;
        }
        SCRVWriter scrv(enc);
        while (true) {
            result_t rr = src.next(name, size);
            if (rr == END_OF_STREAM)
                return OK;
            if (rr < 0)
                return rr;
            if (!isValidName(name))
                return DATA_FORMAT_ERROR;
            // Counts how much the source really delivered when it did not know the size.
            struct Counter : DataSource {
                DataSource &inner;
                uint64_t total = 0;
                explicit Counter(DataSource &s) : inner(s) {}
                result_t read(uint8_t *dst, size_t n) override
                {
                    result_t got = inner.read(dst, n);
                    if (got > 0)
                        total += uint64_t(got);
                    return got;
                }
                bool isError() override { return inner.isError(); }
                bool isEof() override { return inner.isEof(); }
                std::string errorText(result_t code) override { return inner.errorText(code); }
            } counter(src);
            if (rr = scrv.addFile(name, OCTET_STREAM, size, counter); rr < 0)
                return rr;
            // Runs after addFile() because the counter is final only then. With an unknown size of
            // -1 and 700 bytes delivered, 700 is recorded; a known size is taken as announced.
            p.files.push_back({name, size >= 0 ? uint64_t(size) : counter.total, {}});
        }
    });
    return complete(r);
}

// Common end of both routes. After a failure the state object stays, so a further
// beginEncryption() on this writer is refused.
result_t Arca1Writer::complete(result_t result)
{
    if (result != OK)
        return result;
    // The XML writer works on dst, so it has to be gone before dst is closed.
    d.reset();
    if (dst && owned)
        return dst->close();
    return OK;
}

} // namespace libarca
