/*
 * Reads version-1 encrypted containers: XML whose payload is encrypted with one content key, the
 * FMK, which is itself encrypted for each recipient. The constructor collects the locks,
 * properties and content method; getLockForCert picks a lock and getFMK recovers the key through
 * the crypto back end. beginDecryption then holds the files in memory for nextFile, readData and
 * finishDecryption, while decrypt passes them straight to a consumer. Both go through
 * decryptPayload, which reads the source again from its start, so the source must be seekable and
 * stay alive until then.
 */
#include "Arca1Reader.h"

#include <arca/Arca1Names.h>
#include <arca/Certificate.h>
#include <arca/Crypto.h>
#include <arca/CryptoBackend.h>
#include <arca/DecryptionSource.h>
#include <arca/Logger.h>
#include <arca/MultiDataConsumer.h>
#include <arca/SCRVFileListConsumer.h>
#include <arca/SCRVReader.h>
#include <arca/SCRVWriter.h>
#include <arca/Utils.h>
#include <arca/VectorConsumer.h>
#include <arca/VectorSource.h>
#include <arca/XMLReader.h>
#include <arca/ZSource.h>

#include <openssl/evp.h>

#include <functional>
#include <map>

namespace libarca {

namespace {

// One scope for throttling and resetting, whatever the lock type: decryptPayload sees only the
// FMK, so EC recipients count here too, not just RSA ones.
constexpr const char *THROTTLE_SCOPE = "arca1-rsa-decrypt";

bool isContentMethod(const std::string &uri)
{
    // CBC methods pass here, so getLockForCert can find a lock in such a container, yet
    // decryptPayload accepts GCM only.
    return uri == Crypto::AES128CBC_MTH || uri == Crypto::AES192CBC_MTH || uri == Crypto::AES256CBC_MTH ||
           uri == Crypto::AES128GCM_MTH || uri == Crypto::AES192GCM_MTH || uri == Crypto::AES256GCM_MTH;
}

bool isKeyWrapMethod(const std::string &uri)
{
    return uri == Arca1::KW_AES128 || uri == Arca1::KW_AES192 || uri == Arca1::KW_AES256;
}

std::vector<uint8_t> bytes(const std::string &text)
{
    return {text.begin(), text.end()};
}

// ConcatKDF parameters are written as "00" followed by the hexadecimal bytes.
std::vector<uint8_t> kdfParam(std::string hex)
{
    // "0041" gives the single byte 0x41 and "00" gives no bytes. Only one leading pair is dropped,
    // so "000041" keeps a zero byte before 0x41.
    if (hex.size() > 1 && hex.compare(0, 2, "00") == 0)
        hex.erase(0, 2);
    return fromHex(hex);
}

bool hasParam(const Lock &lock, Lock::Params key)
{
    return lock.hasParam(key);
}

const std::vector<uint8_t> &param(const Lock &lock, Lock::Params key)
{
    return lock.bytesParam(key);
}

// Reads the base64 content of the current element; an empty element stays where it is.
std::vector<uint8_t> elementBase64(XMLReader &reader)
{
    if (reader.isEmptyElement())
        return {};
    return reader.readBase64();
}

std::string elementText(XMLReader &reader)
{
    if (reader.isEmptyElement())
        return {};
    return reader.readText();
}

// Reads a source to its end, discarding the bytes.
result_t drain(DataSource &src)
{
    uint8_t buf[16384];
    while (!src.isEof()) {
        result_t r = src.read(buf, sizeof(buf));
        if (r < 0)
            return r;
        if (r == 0)
            break;
    }
    return OK;
}

} // namespace

class Arca1Reader::Private {
public:
    using Handler = std::function<result_t(DataSource &, const std::string &mime)>;

    result_t fail(std::string &lastError, const std::string &message, result_t code, bool logged = true)
    {
        lastError = message;
        if (logged)
            LIBARCA_LOG(ERROR, "{}", message);
        return code;
    }
    result_t decryptPayload(std::string &lastError, const std::vector<uint8_t> &fmk, const Handler &handler);

    DataSource *source = nullptr;
    bool ownsSource = false;
    std::string mimeType;
    std::string method;
    std::vector<Lock> locks;
    std::map<std::string, std::string> properties;
    std::vector<DecryptedFile> files;
    // Index of the file nextFile gave out last: -1 before the first call, files.size() once the
    // end was reached.
    int64_t current = -1;
    std::unique_ptr<VectorSource> currentSource;
    bool malformed = false;
};

Arca1Reader::Arca1Reader(DataSource *src, bool take_ownership)
    : ArcaReader(1)
    , d(std::make_unique<Private>())
{
    d->source = src;
    d->ownsSource = take_ownership;
    if (!src)
        return;

    XMLReader reader(*src);
    bool encryptedData = false;
    while (reader.read()) {
        if (reader.isEndElement())
            continue;
        if (reader.isElement("EncryptedData")) {
            encryptedData = true;
            d->mimeType = reader.attribute("MimeType");
        } else if (reader.isElement("EncryptionMethod")) {
            d->method = reader.attribute("Algorithm");
        } else if (reader.isElement("EncryptionProperty")) {
            // A repeated Name keeps its last value. Filename and OriginalMimeType are the names
            // looked up during decryption.
            std::string name = reader.attribute("Name");
            d->properties[name] = elementText(reader);
        } else if (reader.isElement("EncryptedKey")) {
            Lock lock;
            lock.type = Lock::ARCA1;
            // Assumed until a certificate says otherwise: a lock without X509Certificate stays
            // ECC, and getFMK takes the key-agreement path for it.
            lock.pk_type = PKType::ECC;
            lock.ec_type = SECP_384_R1;
            lock.label = reader.attribute("Recipient");
            // An empty EncryptedKey has no end element to stop the loop, which would otherwise run
            // on into the following elements and take their values for this lock.
            bool empty = reader.isEmptyElement();
            // This inner loop consumes the whole EncryptedKey, so its EncryptionMethod and
            // CipherValue go to the lock and do not overwrite the payload's method in the outer
            // loop.
            while (!empty && reader.read()) {
                if (reader.isEndElement()) {
                    if (reader.isElement("EncryptedKey"))
                        break;
                    continue;
                }
                if (reader.isElement("EncryptionMethod")) {
                    lock.setParam(Lock::MethodUri, bytes(reader.attribute("Algorithm")));
                } else if (reader.isElement("ConcatKDFParams")) {
                    lock.setParam(Lock::AlgorithmID, kdfParam(reader.attribute("AlgorithmID")));
                    lock.setParam(Lock::PartyUInfo, kdfParam(reader.attribute("PartyUInfo")));
                    lock.setParam(Lock::PartyVInfo, kdfParam(reader.attribute("PartyVInfo")));
                } else if (reader.isElement("DigestMethod")) {
                    lock.setParam(Lock::ConcatDigest, bytes(reader.attribute("Algorithm")));
                } else if (reader.isElement("PublicKey")) {
                    lock.setParam(Lock::KeyMaterial, elementBase64(reader));
                } else if (reader.isElement("X509Certificate")) {
                    std::vector<uint8_t> der = elementBase64(reader);
                    Certificate cert(der);
                    PKey key = cert.getPublicKey();
                    lock.setParam(Lock::RecipientKey, key ? Crypto::publicKeyDer(key.get()) : std::vector<uint8_t>());
                    // The certificate is kept byte for byte because getLockForCert compares the
                    // DER encoding.
                    lock.setParam(Lock::Cert, std::move(der));
                    if (!key)
                        lock.pk_type = PKType(0);
                    else if (EVP_PKEY_is_a(key.get(), "RSA"))
                        lock.pk_type = PKType::RSA;
                    else if (EVP_PKEY_is_a(key.get(), "EC"))
                        lock.pk_type = PKType::ECC;
                    else
                        lock.pk_type = PKType(0);
                } else if (reader.isElement("CipherValue")) {
                    lock.encrypted_fmk = elementBase64(reader);
                }
            }
            d->locks.push_back(std::move(lock));
        }
    }
    // A document cut short, or one carrying a document type declaration or an entity, is refused.
    // So is any other XML document.
    if (reader.failed() || !encryptedData) {
        d->malformed = true;
        last_error = "Invalid Arca 1.0 document";
        LIBARCA_LOG(ERROR, "{}", last_error);
    }
}

Arca1Reader::~Arca1Reader()
{
    d->currentSource.reset();
    if (d->ownsSource)
        delete d->source;
}

bool Arca1Reader::isArca1File(DataSource *src)
{
    if (!src)
        return false;
    // Eight bytes hold a three-byte UTF-8 byte order mark plus the five of "<?xml". They are
    // consumed: the source is not moved back here.
    uint8_t buf[8] = {};
    result_t got = src->readFully(buf, sizeof(buf));
    if (got < 0)
        return false;
    const uint8_t *p = buf;
    size_t left = size_t(got);
    if (left > 2 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        p += 3;
        left -= 3;
    }
    static const uint8_t tag[5] = {'<', '?', 'x', 'm', 'l'};
    if (left > 4) {
        if (std::equal(tag, tag + 5, p))
            return true;
        LIBARCA_LOG(DEBUG, "Arca1Reader::isArca1File: Invalid tag: {}", toHex(p, 5));
        LIBARCA_LOG(DEBUG, "Arca1Reader::isArca1File: Should be  : {}", toHex(tag, 5));
        return false;
    }
    LIBARCA_LOG(DEBUG, "Arca1Reader::isArca1File: Cannot read tag");
    return false;
}

const std::vector<Lock> &Arca1Reader::getLocks()
{
    return d->locks;
}

// Returns the index of the first usable lock, for use as lock_idx in getFMK, or an error code.
// Locks are matched by their whole certificate, so a renewed certificate with the same key does
// not match.
result_t Arca1Reader::getLockForCert(const std::vector<uint8_t> &der)
{
    if (!isContentMethod(d->method))
        return NOT_SUPPORTED;
    Certificate cert(der);
    PKey key = cert.getPublicKey();
    for (size_t i = 0; i < d->locks.size(); ++i) {
        const Lock &lock = d->locks[i];
        if (!hasParam(lock, Lock::Cert) || param(lock, Lock::Cert) != der || lock.encrypted_fmk.empty())
            continue;
        if (!key)
            return d->fail(last_error, "Method not supported", NOT_SUPPORTED, false);
        std::string keyMethod = lock.stringParam(Lock::MethodUri);
        // A matching lock whose method does not suit the key is passed over and the search goes
        // on, whereas a key that is neither RSA nor EC ends it at once.
        if (EVP_PKEY_is_a(key.get(), "RSA")) {
            if (keyMethod == Arca1::RSA_1_5)
                return result_t(i);
        } else if (EVP_PKEY_is_a(key.get(), "EC")) {
            if (!param(lock, Lock::KeyMaterial).empty() && isKeyWrapMethod(keyMethod))
                return result_t(i);
        } else {
            return d->fail(last_error, "Method not supported", NOT_SUPPORTED, false);
        }
    }
    return d->fail(last_error, "No lock found with certificate key", NOT_FOUND, false);
}

result_t Arca1Reader::getFMK(std::vector<uint8_t> &fmk, unsigned int lock_idx)
{
    if (lock_idx >= d->locks.size())
        return WRONG_ARGUMENTS;
    last_error.clear();
    // The content method fixes the expected FMK length, for example 32 bytes for AES-256. The
    // cipher mode is not examined here; decryptPayload does that.
    const EVP_CIPHER *cipher = Crypto::cipherForUri(d->method);
    const int length = cipher ? EVP_CIPHER_get_key_length(cipher) : 0;
    if (length != 16 && length != 24 && length != 32) {
        LIBARCA_LOG(ERROR, "Unsupported Arca1 encryption method: {}", d->method);
        return d->fail(last_error, "Failed to derive FMK", CRYPTO_ERROR, false);
    }
    if (!crypto)
        return d->fail(last_error, "Failed to derive FMK", WRONG_ARGUMENTS);
    const Lock &lock = d->locks[lock_idx];
    if (lock.encrypted_fmk.empty()) {
        Crypto::wipe(fmk);
        return d->fail(last_error, "Failed to derive FMK", DATA_FORMAT_ERROR);
    }

    if (lock.pk_type == PKType::RSA) {
        fmk.assign(size_t(length), 0);
        if (result_t r = crypto->decryptKey(fmk, lock.encrypted_fmk, false, lock_idx); r != OK) {
            Crypto::wipe(fmk);
            // The back end's own failure (a cancelled PIN entry, a busy card) is passed on.
            return r < 0 ? d->fail(last_error, crypto->errorText(r), r)
                         : d->fail(last_error, "Failed to derive FMK", CRYPTO_ERROR);
        }
    } else {
        // A lock without its key-agreement parameters cannot be opened.
        if (param(lock, Lock::KeyMaterial).empty() || !hasParam(lock, Lock::AlgorithmID) ||
            !hasParam(lock, Lock::PartyUInfo) || !hasParam(lock, Lock::PartyVInfo)) {
            Crypto::wipe(fmk);
            return d->fail(last_error, "Failed to derive FMK", DATA_FORMAT_ERROR);
        }
        // Key agreement takes two steps: the back end derives a key-encryption key from the lock's
        // PublicKey and the ConcatKDF parameters, and that key unwraps the FMK. AES key wrap adds
        // 8 bytes, so 40 bytes of encrypted_fmk give a 32-byte key.
        std::vector<uint8_t> kek;
        result_t r = crypto->deriveConcatKDF(kek, param(lock, Lock::KeyMaterial), lock.stringParam(Lock::ConcatDigest),
                                             param(lock, Lock::AlgorithmID), param(lock, Lock::PartyUInfo),
                                             param(lock, Lock::PartyVInfo), lock_idx);
        if (r < 0) {
            Crypto::wipe(kek);
            Crypto::wipe(fmk);
            return d->fail(last_error, crypto->errorText(r), r);
        }
        Crypto::wipe(fmk);
        if (kek.size() == 16 || kek.size() == 24 || kek.size() == 32)
            fmk = Crypto::aesKeyWrap(kek, lock.encrypted_fmk, false);
        Crypto::wipe(kek);
    }
    if (fmk.size() != size_t(length)) {
        Crypto::wipe(fmk);
        return d->fail(last_error, "Failed to derive FMK", CRYPTO_ERROR);
    }
    return OK;
}

// Runs the steps common to both ways of decrypting: check the key, find the payload, hand the
// plaintext to handler, then verify the tag. handler therefore sees bytes that are not yet
// authenticated, and its results count only when OK is returned.
result_t Arca1Reader::Private::decryptPayload(std::string &lastError, const std::vector<uint8_t> &fmk,
                                              const Handler &handler)
{
    lastError.clear();
    if (fmk.empty())
        return fail(lastError, "FMK is missing", WRONG_ARGUMENTS, false);
    if (fmk.size() != 16 && fmk.size() != 24 && fmk.size() != 32)
        return fail(lastError, "FMK must be AES key with size 128, 192, 256 bits", WRONG_ARGUMENTS, false);
    // Files from an earlier beginDecryption block a second run. decrypt leaves both fields
    // untouched, so it can be repeated.
    if (!files.empty() || current != -1)
        return fail(lastError, "Container is already parsed", WORKFLOW_ERROR);
    const EVP_CIPHER *cipher = Crypto::cipherForUri(method);
    if (!cipher || EVP_CIPHER_get_mode(cipher) != EVP_CIPH_GCM_MODE) {
        // Only authenticated content can be read; CBC payloads carry no tag.
        LIBARCA_LOG(ERROR, "Unsupported Arca1 encryption method: {}", method);
        return fail(lastError, "Failed to decrypt data", NOT_SUPPORTED, false);
    }
    // The key must be exactly as long as the cipher's key.
    if (fmk.size() != size_t(EVP_CIPHER_get_key_length(cipher)))
        return fail(lastError, "FMK must be AES key with size 128, 192, 256 bits", WRONG_ARGUMENTS, false);
    if (!source)
        return WRONG_ARGUMENTS;
    if (result_t r = source->seek(0); r != OK) {
        LIBARCA_LOG(ERROR, "{}", source->errorText(r));
        return r;
    }

    std::vector<uint8_t> payload;
    {
        XMLReader reader(*source);
        // Counts open KeyInfo elements, since CipherValue also occurs in a recipient's key. With a
        // KeyInfo nested in an EncryptedKey, depth goes 1, 2, 1, and the key's CipherValue is
        // still skipped at 1; a plain flag would be cleared too early and take it for the payload.
        int depth = 0;
        while (reader.read()) {
            if (reader.isElement("KeyInfo")) {
                if (reader.isEndElement())
                    --depth;
                else if (!reader.isEmptyElement())
                    ++depth;
                continue;
            }
            if (reader.isEndElement())
                continue;
            if (depth <= 0 && reader.isElement("CipherValue")) {
                payload = elementBase64(reader);
                break;
            }
        }
    }
    if (payload.empty())
        return fail(lastError, "Failed to decode base64 data", IO_ERROR, false);

    // Used where the key or the ciphertext may be wrong. Failures before this point, such as an
    // unsupported method, are returned without throttling.
    auto failDecrypt = [&](result_t code) {
        lastError = "Failed to decrypt data";
        LIBARCA_LOG(ERROR, "{}", lastError);
        Crypto::throttleDecryptFailure(THROTTLE_SCOPE);
        return code;
    };

    VectorSource in(payload);
    DecryptionSource dec(in, cipher, fmk);
    if (dec.isError())
        return failDecrypt(CRYPTO_ERROR);

    result_t r;
    // For a compressed payload the MIME type names the compression, and the type of the content
    // itself comes from the OriginalMimeType property, or is empty without it.
    if (mimeType == Arca1::ZLIB_MIME) {
        auto it = properties.find("OriginalMimeType");
        // inflate must not take over dec, a local object still needed for draining and the tag
        // check.
        ZSource inflate(&dec, false);
        r = handler(inflate, it == properties.end() ? std::string() : it->second);
    } else {
        r = handler(dec, mimeType);
    }
    // A damaged or wrongly keyed payload is reported as such even when the handler already failed
    // on the garbled bytes.
    result_t rest = drain(dec);
    // A handler may stop early, for instance when the compressed data ends before the encrypted
    // bytes do, so the rest is read before close checks the tag. A read error takes precedence
    // over the tag result.
    result_t tag = rest < 0 ? rest : dec.close();
    if (tag != OK)
        return failDecrypt(tag);
    // The key was right: content the handler could not take (a malformed list, a failing output)
    // is no decryption failure and is not throttled.
    Crypto::resetDecryptFailures(THROTTLE_SCOPE);
    if (r < 0) {
        if (lastError.empty())
            lastError = "Failed to decrypt data";
        LIBARCA_LOG(ERROR, "{}", lastError);
        return r;
    }
    return OK;
}

result_t Arca1Reader::beginDecryption(const std::vector<uint8_t> &fmk)
{
    // Taken before the call: a second beginDecryption fails, and the files of the first one must
    // then stay available to nextFile.
    const bool parsed = !d->files.empty() || d->current != -1;
    result_t result = d->decryptPayload(last_error, fmk, [this](DataSource &src, const std::string &mime) -> result_t {
        std::vector<uint8_t> data;
        VectorConsumer copy(data);
        if (result_t r = copy.writeAll(src); r < 0)
            return d->fail(last_error, "Cannot parse container", r);
        if (!SCRVWriter::isSchemaUri(mime)) {
            auto it = d->properties.find("Filename");
            d->files.push_back({it == d->properties.end() ? std::string() : it->second, "application/octet-stream",
                                std::move(data)});
            return OK;
        }
        LIBARCA_LOG(DEBUG, "Contains SCRV content {}", mime);
        VectorSource list(data);
        SCRVReader scrv(list);
        SCRVFileListConsumer files(d->files);
        if (result_t r = scrv.parse(files); r != OK) {
            d->files.clear();
            return d->fail(last_error, "Failed to parse SCRV file", r);
        }
        return OK;
    });
    // Files held before the tag check failed are not authentic: nextFile() must not hand them out.
    if (result != OK && !parsed) {
        for (DecryptedFile &file : d->files)
            Crypto::wipe(file.data);
        d->files.clear();
    }
    return result;
}

result_t Arca1Reader::nextFile(std::string &name, int64_t &size)
{
    // Also the result for a container whose file list was empty, not just for a call before
    // beginDecryption.
    if (d->files.empty())
        return d->fail(last_error, "Cannot parse container", WORKFLOW_ERROR);
    // With two files the calls give 0, 1, then 2, which is the end. current stops there, so
    // further calls return END_OF_STREAM again.
    if (d->current < int64_t(d->files.size()))
        ++d->current;
    if (d->current >= int64_t(d->files.size())) {
        d->currentSource.reset();
        return END_OF_STREAM;
    }
    const DecryptedFile &file = d->files[size_t(d->current)];
    name = file.name;
    size = int64_t(file.data.size());
    // A fresh source for each file: unread bytes of the previous file are dropped and readData
    // starts at the first byte.
    d->currentSource = std::make_unique<VectorSource>(file.data);
    return OK;
}

result_t Arca1Reader::readData(uint8_t *dst, size_t size)
{
    if (!d->currentSource)
        return d->fail(last_error, "Cannot parse container", WORKFLOW_ERROR);
    return d->currentSource->read(dst, size);
}

result_t Arca1Reader::finishDecryption()
{
    d->currentSource.reset();
    // current is not reset: once nextFile has moved it, a later beginDecryption or decrypt on this
    // reader is refused.
    d->files.clear();
    return OK;
}

result_t Arca1Reader::decrypt(const std::vector<uint8_t> &fmk, MultiDataConsumer *consumer)
{
    if (!consumer)
        return WRONG_ARGUMENTS;
    // Content reaches the consumer while it is being decrypted, before the tag is checked. The
    // caller may use what was delivered only after OK.
    return d->decryptPayload(last_error, fmk, [this, consumer](DataSource &src, const std::string &mime) -> result_t {
        if (!SCRVWriter::isSchemaUri(mime)) {
            auto it = d->properties.find("Filename");
            // -1 stands for an unknown size, as the plaintext length is not known before the
            // stream ends.
            if (result_t r = consumer->open(it == d->properties.end() ? std::string() : it->second, -1); r != OK)
                return r;
            if (result_t r = consumer->writeAll(src); r < 0)
                return r;
            return consumer->close();
        }
        LIBARCA_LOG(DEBUG, "Contains SCRV content {}", mime);
        SCRVReader scrv(src);
        if (result_t r = scrv.parse(*consumer); r != OK)
            return d->fail(last_error, "Failed to parse SCRV file", r);
        return OK;
    });
}

} // namespace libarca
