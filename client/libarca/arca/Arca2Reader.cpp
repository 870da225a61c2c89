/*
 * Opens a version-2 container, recovers its FMK through one of the locks and streams out the files
 * of the payload. The constructor reads the header and turns its recipient records into locks;
 * getFMK() derives a KEK for the chosen lock, unmasks the FMK with it and proves the result
 * against the header HMAC. beginDecryption() stacks decryption, inflation and tar reading on the
 * source, and nextFile() and readData() pull through that stack. A failed read or
 * finishDecryption() tears the stack down, and beginDecryption() must then run again. The
 * payload's tag can be checked only at its end, so files handed out earlier are confirmed only
 * when finishDecryption() returns OK.
 */
#include <arca/Arca2Reader.h>

#include <arca/Arca2Format.h>
#include <arca/Certificate.h>
#include <arca/DecryptionSource.h>
#include <arca/Configuration.h>
#include <arca/Crypto.h>
#include <arca/CryptoBackend.h>
#include <arca/DataSource.h>
#include <arca/Logger.h>
#include <arca/MultiDataConsumer.h>
#include <arca/NetworkBackend.h>
#include <arca/TarSource.h>
#include <arca/Utils.h>
#include <arca/ZSource.h>

#include "header_generated.h"

#include <openssl/crypto.h>

namespace libarca {

namespace hdr = arca20::header;
namespace rcp = arca20::recipients;

namespace {

constexpr const char *invalidHeader = "Invalid Arca 2.0 header";
// PBKDF2 iterations accepted from a file: enough for any real password lock, but a crafted
// count cannot keep the worker busy for hours.
constexpr int32_t maxKdfIterations = 10000000;

// FlatBuffers returns null for an absent field; here that becomes an empty vector.
std::vector<uint8_t> toVector(const flatbuffers::Vector<uint8_t> *v)
{
    return v ? std::vector<uint8_t>(v->begin(), v->end()) : std::vector<uint8_t>();
}

std::string toString(const flatbuffers::String *s)
{
    return s ? s->str() : std::string();
}

// The number from the file is passed on unchanged and cast to EcCurve by buildLocks(), so both
// enumerations must keep the same values. An unknown curve gives 0 and a warning, not a failure.
uint8_t curveCode(rcp::EllipticCurve curve)
{
    switch (curve) {
    case rcp::EllipticCurve_secp384r1:
    case rcp::EllipticCurve_secp256r1:
    case rcp::EllipticCurve_secp521r1:
        return uint8_t(curve);
    default:
        ARCA_WARN("Unknown ECC curve: {}", int(curve));
        return 0;
    }
}

// The reader's current file as a source, so that copies go through readData().
class CurrentFile : public DataSource {
public:
    CurrentFile(Arca2Reader *reader, TarSource *tar) : reader(reader), tar(tar) {}
    result_t read(uint8_t *dst, size_t size) override
    {
        result_t n = reader->readData(dst, size);
        if (n < 0)
            failed = true;
        return n;
    }
    bool isError() override { return failed; }
    // The order of the test matters. A failed readData() has deleted the tar stream, so once
    // failed is set the pointer must not be followed.
    bool isEof() override { return failed || tar->isEof(); }

private:
    Arca2Reader *reader;
    TarSource *tar;
    bool failed = false;
};

} // namespace

class Arca2Reader::Private {
public:
    ~Private()
    {
        // The streams read from the source: they go first.
        deleteStreams();
        if (ownsSource)
            delete source;
        source = nullptr;
        locks.clear();
        header.clear();
        headerHmac.clear();
    }

    // Deletes from the outermost stream inwards, since each one reads from the next. The pointers
    // are cleared, so a repeated call does nothing.
    void deleteStreams()
    {
        delete tar;
        tar = nullptr;
        delete inflating;
        inflating = nullptr;
        delete decrypting;
        decrypting = nullptr;
    }

    // Reads the rest of the payload, checks its tag and drops the streams.
    result_t closePayload()
    {
        std::vector<uint8_t> buf(65536);
        uint64_t rest = 0;
        // Reads straight from the decrypting stream, past tar and inflater, because the tag covers
        // every ciphertext byte, including those the archive reader had no use for. A read of 0
        // bytes ends the loop even if the end is not flagged.
        while (!decrypting->isEof()) {
            result_t n = decrypting->read(buf.data(), buf.size());
            if (n < 0) {
                deleteStreams();
                return n;
            }
            if (n == 0)
                break;
            rest += uint64_t(n);
        }
        if (rest)
            ARCA_DEBUG("{} payload bytes after the archive", rest);
        delete tar;
        tar = nullptr;
        delete inflating;
        inflating = nullptr;
        // This result is the verdict on the tag, so it is taken after the last byte and before the
        // stream is deleted. The two upper streams go first because they refer to this one.
        result_t result = decrypting->close();
        delete decrypting;
        decrypting = nullptr;
        return result;
    }

    void buildLocks(const hdr::Header *root);

    DataSource *source = nullptr;
    bool ownsSource = false;
    // Stays 0 until the constructor has read the whole header and its HMAC; beginDecryption()
    // takes 0 to mean that there is no container.
    int64_t payloadOffset = 0;
    // True from the end of the constructor's reads until the first beginDecryption(). It lets that
    // first run start without a seek, so a source that cannot seek can still be decrypted once.
    bool atPayload = false;
    // The raw bytes are kept after parsing because both the header HMAC and the payload's
    // additional data are computed over them.
    std::vector<uint8_t> header;
    std::vector<uint8_t> headerHmac;
    std::vector<Lock> locks;
    DecryptionSource *decrypting = nullptr;
    ZSource *inflating = nullptr;
    TarSource *tar = nullptr;
};

// Adds one lock per record, in file order, even for records it cannot use, so that a lock's index
// is also its record's position. Such a lock keeps its default type. The recipients vector must be
// present and the buffer verified; the constructor sees to both.
void Arca2Reader::Private::buildLocks(const hdr::Header *root)
{
    for (const hdr::RecipientRecord *record : *root->recipients()) {
        locks.emplace_back();
        Lock &lock = locks.back();
        lock.label = toString(record->key_label());
        lock.encrypted_fmk = toVector(record->encrypted_fmk());
        if (record->fmk_encryption_method() != hdr::FMKEncryptionMethod_XOR) {
            ARCA_WARN("Unsupported FMK encryption method");
            continue;
        }
        switch (record->capsule_type()) {
        case hdr::Capsule_arca20_recipients_ECCPublicKeyCapsule:
            if (const rcp::ECCPublicKeyCapsule *c = record->capsule_as_arca20_recipients_ECCPublicKeyCapsule()) {
                lock.type = Lock::PUBLIC_KEY;
                lock.pk_type = PKType::ECC;
                lock.ec_type = EcCurve(curveCode(c->curve()));
                lock.setParam(Lock::RecipientKey, toVector(c->recipient_public_key()));
                // KeyMaterial differs by key type: the sender's public key for ECC, the encrypted
                // KEK for RSA. getFMK() tells them apart by pk_type.
                lock.setParam(Lock::KeyMaterial, toVector(c->sender_public_key()));
                ARCA_DEBUG("Load PK: {}", toHex(toVector(c->recipient_public_key())));
            }
            break;
        case hdr::Capsule_arca20_recipients_RSAPublicKeyCapsule:
            if (const rcp::RSAPublicKeyCapsule *c = record->capsule_as_arca20_recipients_RSAPublicKeyCapsule()) {
                lock.type = Lock::PUBLIC_KEY;
                lock.pk_type = PKType::RSA;
                lock.setParam(Lock::RecipientKey, toVector(c->recipient_public_key()));
                lock.setParam(Lock::KeyMaterial, toVector(c->encrypted_kek()));
            }
            break;
        case hdr::Capsule_arca20_recipients_KeyServerCapsule:
            if (const rcp::KeyServerCapsule *c = record->capsule_as_arca20_recipients_KeyServerCapsule()) {
                if (const rcp::EccKeyDetails *e = c->recipient_key_details_as_EccKeyDetails()) {
                    lock.pk_type = PKType::ECC;
                    lock.setParam(Lock::RecipientKey, toVector(e->recipient_public_key()));
                    lock.ec_type = EcCurve(curveCode(e->curve()));
                } else if (const rcp::RsaKeyDetails *r = c->recipient_key_details_as_RsaKeyDetails()) {
                    lock.pk_type = PKType::RSA;
                    lock.setParam(Lock::RecipientKey, toVector(r->recipient_public_key()));
                } else {
                    ARCA_ERROR("Unsupported Key Server Details");
                    break;
                }
                // Without a transaction id there is nothing to fetch from the server.
                if (c->transaction_id()->size() == 0) {
                    ARCA_ERROR("Key server capsule without transaction id");
                    // Drops the recipient key stored just above, so that getLockForCert() cannot
                    // match this lock.
                    lock.params.clear();
                    break;
                }
                // The type is set only after the key details and transaction id have passed, so a
                // rejected record does not look like a server lock.
                lock.type = Lock::SERVER;
                lock.setParam(Lock::KeyServerId, toString(c->keyserver_id()));
                lock.setParam(Lock::TransactionId, toString(c->transaction_id()));
            }
            break;
        case hdr::Capsule_arca20_recipients_SymmetricKeyCapsule:
            if (const rcp::SymmetricKeyCapsule *c = record->capsule_as_arca20_recipients_SymmetricKeyCapsule()) {
                lock.type = Lock::SYMMETRIC_KEY;
                lock.setParam(Lock::Salt, toVector(c->salt()));
            }
            break;
        case hdr::Capsule_arca20_recipients_PBKDF2Capsule:
            if (const rcp::PBKDF2Capsule *c = record->capsule_as_arca20_recipients_PBKDF2Capsule()) {
                if (c->kdf_algorithm_identifier() != rcp::KDFAlgorithmIdentifier_PBKDF2_HMAC_SHA256) {
                    ARCA_ERROR("Unsupported KDF algorithm: skipping");
                    break;
                }
                lock.type = Lock::PASSWORD;
                lock.setParam(Lock::Salt, toVector(c->salt()));
                lock.setParam(Lock::PasswordSalt, toVector(c->password_salt()));
                // The count is stored as four big-endian bytes: 600000 becomes 00 09 27 C0. Its
                // range is checked in getFMK(), not here.
                uint32_t iter = uint32_t(c->kdf_iterations());
                lock.setParam(Lock::KdfIterations, std::vector<uint8_t>{uint8_t(iter >> 24), uint8_t(iter >> 16),
                                                                   uint8_t(iter >> 8), uint8_t(iter)});
            }
            break;
        default:
            ARCA_ERROR("Unsupported capsule type");
            break;
        }
    }
}

Arca2Reader::Arca2Reader(DataSource *src, bool take_ownership)
    : ArcaReader(2), d(std::make_unique<Private>())
{
    // The error is set first and cleared only after all checks, so each early return below leaves
    // the reader with this message and without locks.
    last_error = invalidHeader;
    d->source = src;
    d->ownsSource = take_ownership;
    if (!src) {
        ARCA_ERROR("{}: no source", invalidHeader);
        return;
    }

    uint8_t head[arca2::headLength];
    // The bytes are compared only if all five arrived; the array is not initialised, so the read
    // has to be tested first.
    if (src->readFully(head, 5) != 5 || std::string_view(reinterpret_cast<char *>(head), 4) != arca2::magic ||
        head[4] != arca2::versionByte) {
        ARCA_ERROR("{}: no version-2 magic", invalidHeader);
        return;
    }
    if (src->readFully(head + 5, 4) != 4) {
        ARCA_ERROR("{}: no header length", invalidHeader);
        return;
    }
    // Bytes 00 00 01 2C give a length of 300.
    uint32_t length = uint32_t(head[5]) << 24 | uint32_t(head[6]) << 16 | uint32_t(head[7]) << 8 | head[8];
    // The limit is tested before the buffer is resized; otherwise a length field of FF FF FF FF
    // would ask for almost 4 GiB.
    if (length > arca2::maxHeaderLength) {
        ARCA_ERROR("{}: header length {} above the limit", invalidHeader, length);
        return;
    }
    d->header.resize(length);
    if (src->readFully(d->header.data(), length) != result_t(length)) {
        ARCA_ERROR("{}: header cut off", invalidHeader);
        return;
    }
    d->headerHmac.resize(arca2::headerHmacLength);
    if (src->readFully(d->headerHmac.data(), arca2::headerHmacLength) != result_t(arca2::headerHmacLength)) {
        ARCA_ERROR("{}: header HMAC cut off", invalidHeader);
        return;
    }
    // For a 300-byte header this is 300 + 9 + 32 = 341, counted from the start of the container.
    d->payloadOffset = int64_t(length) + int64_t(arca2::headLength + arca2::headerHmacLength);
    d->atPayload = true;

    // The accessors generated by FlatBuffers follow offsets without checking them. Verification
    // has to come before the first access, or a damaged header could lead to reads outside the
    // buffer.
    flatbuffers::Verifier verifier(d->header.data(), d->header.size());
    if (!hdr::VerifyHeaderBuffer(verifier)) {
        ARCA_ERROR("{}: header verification failed", invalidHeader);
        return;
    }
    const hdr::Header *root = hdr::GetHeader(d->header.data());
    if (root->payload_encryption_method() != hdr::PayloadEncryptionMethod_CHACHA20POLY1305 || !root->recipients()) {
        ARCA_ERROR("{}: unsupported payload method or no recipients", invalidHeader);
        return;
    }
    last_error.clear();
    d->buildLocks(root);
}

Arca2Reader::~Arca2Reader() = default;

result_t Arca2Reader::setLastError(const std::string &text, result_t code)
{
    last_error = text;
    ARCA_ERROR("{}", text);
    return code;
}

const std::vector<Lock> &Arca2Reader::getLocks()
{
    return d->locks;
}

// Compares the certificate's encoded public key with the recipient key in each lock and returns
// the index of the first match, ready to be passed to getFMK(). The certificate itself is not
// stored in a lock.
result_t Arca2Reader::getLockForCert(const std::vector<uint8_t> &cert)
{
    Certificate certificate(cert);
    if (!certificate)
        return NOT_FOUND;
    PKey key = certificate.getPublicKey();
    std::vector<uint8_t> der = key ? Crypto::publicKeyDer(key.get()) : std::vector<uint8_t>();
    ARCA_DEBUG("Cert public key: {}", toHex(der));
    if (!der.empty()) {
        for (size_t i = 0; i < d->locks.size(); ++i) {
            const Lock &lock = d->locks[i];
            ARCA_DEBUG("Lock {} type {}", i, int(lock.type));
            if (lock.isPKI() && lock.hasParam(Lock::RecipientKey) && lock.bytesParam(Lock::RecipientKey) == der)
                return result_t(i);
        }
    }
    last_error = "No lock found with certificate key";
    return NOT_FOUND;
}

// Each kind of lock leads to a 32-byte KEK or an error, by its own branch; from there the
// unmasking and the check are common. On success fmk holds a key that matched the header HMAC, and
// on a mismatch it is wiped.
result_t Arca2Reader::getFMK(std::vector<uint8_t> &fmk, unsigned int lock_idx)
{
    if (lock_idx >= d->locks.size())
        return setLastError("Invalid lock index", WRONG_ARGUMENTS);
    const Lock &lock = d->locks[lock_idx];
    ARCA_DEBUG("Arca2Reader::getFMK: {}", lock_idx);
    ARCA_DEBUG("Arca2Reader::num locks: {}", d->locks.size());
    ARCA_DEBUG("Label: {}", lock.label);

    std::vector<uint8_t> keyMaterial, preMaster, kek, hmacKey;
    Crypto::Wiper wiper(keyMaterial, preMaster, kek, hmacKey);
    if (lock.type == Lock::PASSWORD || lock.type == Lock::SYMMETRIC_KEY) {
        if (!crypto)
            return setLastError("Crypto backend is missing", WORKFLOW_ERROR);
        // The label is part of the derivation, so a changed label yields a different KEK. For the
        // label "backup" the info is "ARCA20kekXORbackup".
        std::vector<uint8_t> info = arca2::kekInfo(lock.label);
        ARCA_DEBUG("info: {}", toHex(info));
        result_t r;
        if (lock.type == Lock::PASSWORD) {
            ARCA_DEBUG("password");
            int32_t iterations = lock.intParam(Lock::KdfIterations);
            // Checked before the backend starts its work: 0 and negative counts are refused,
            // 10000000 is still accepted and 10000001 is not.
            if (iterations <= 0 || iterations > maxKdfIterations)
                return setLastError("Invalid PBKDF2 iteration count: " + std::to_string(iterations),
                                    DATA_FORMAT_ERROR);
            r = crypto->deriveKEK(preMaster, lock.bytesParam(Lock::Salt), lock.bytesParam(Lock::PasswordSalt), iterations,
                                  lock_idx);
        } else {
            ARCA_DEBUG("symmetric");
            // A symmetric key is not stretched like a password, hence the empty password salt and
            // the zero iterations.
            r = crypto->deriveKEK(preMaster, lock.bytesParam(Lock::Salt), {}, 0, lock_idx);
        }
        if (r != OK)
            return setLastError(crypto->errorText(r), r);
        kek = Crypto::expand(preMaster, info, arca2::keyLength);
    } else if (lock.type == Lock::PUBLIC_KEY || lock.type == Lock::SERVER) {
        if (!crypto)
            return setLastError("Crypto backend is missing", WORKFLOW_ERROR);
        if (lock.type == Lock::PUBLIC_KEY) {
            keyMaterial = lock.bytesParam(Lock::KeyMaterial);
        } else {
            if (!conf)
                return setLastError("Configuration is missing", CONFIGURATION_ERROR);
            if (!network)
                return setLastError("Network backend is missing", CONFIGURATION_ERROR);
            std::string serverId = lock.stringParam(Lock::KeyServerId);
            // The container only names the server; the address to fetch from comes from the local
            // configuration. An id that is not configured is an error.
            std::string url = conf->getValue(serverId, Configuration::KEYSERVER_FETCH_URL);
            if (url.empty())
                return setLastError("No FETCH_URL found for server " + serverId, CONFIGURATION_ERROR);
            // The fetched bytes take the place of the KeyMaterial in a public-key lock, so both
            // types share the RSA and ECC steps below.
            result_t r = network->fetchKey(keyMaterial, url, lock.stringParam(Lock::TransactionId));
            if (r < 0)
                return setLastError(network->errorText(r), r);
        }
        if (lock.pk_type == PKType::RSA) {
            // For RSA the material decrypts directly to the KEK, with no expansion step.
            result_t r = crypto->decryptKey(kek, keyMaterial, true, lock_idx);
            if (r < 0)
                return setLastError(crypto->errorText(r), r);
        } else {
            result_t r = crypto->deriveHMACExtract(preMaster, keyMaterial, arca2::bytes(arca2::kekPremasterSalt), lock_idx);
            if (r < 0)
                return setLastError(crypto->errorText(r), r);
            // The info holds the recipient key first and the sender key second. Swapping them
            // would produce another KEK and end in the wrong-key error.
            std::vector<uint8_t> info = arca2::kekInfo(lock.bytesParam(Lock::RecipientKey), keyMaterial);
            ARCA_DEBUG("info: {}", toHex(info));
            kek = Crypto::expand(preMaster, info, arca2::keyLength);
        }
    } else {
        ARCA_ERROR("Unknown lock type: {}", int(lock.type));
        last_error = "Unknown lock type";
        return UNSPECIFIED_ERROR;
    }

    if (kek.empty())
        return setLastError("Failed to derive KEK", CRYPTO_ERROR);
    // XOR undoes itself: a byte masked as 0x5A ^ 0x0F = 0x55 comes back with 0x55 ^ 0x0F = 0x5A.
    // It also yields some result for a wrong KEK, so nothing is known about the key until the HMAC
    // below agrees.
    if (result_t r = Crypto::xor_data(fmk, lock.encrypted_fmk, kek)) {
        Crypto::wipe(fmk);
        return setLastError("Failed to decrypt/derive fmk", r);
    }
    hmacKey = Crypto::expand(fmk, arca2::bytes(arca2::hmacKeyLabel), arca2::keyLength);
    std::vector<uint8_t> hmac = hmacKey.empty() ? std::vector<uint8_t>() : Crypto::hmacSha256(hmacKey, d->header);
    // An empty HMAC means that its computation failed and must not count as a match. CRYPTO_memcmp
    // takes the same time wherever the first difference lies, and it needs equal lengths, which
    // are tested before it.
    if (hmac.size() == d->headerHmac.size() && !hmac.empty() &&
        CRYPTO_memcmp(hmac.data(), d->headerHmac.data(), hmac.size()) == 0) {
        last_error.clear();
        return OK;
    }
    Crypto::wipe(fmk);
    return setLastError("Wrong decryption key (user key)", WRONG_KEY);
}

result_t Arca2Reader::beginDecryption(const std::vector<uint8_t> &fmk)
{
    // Clears what a previous run reported, since the reader can start the payload again.
    skipped = {};
    if (fmk.size() != arca2::keyLength)
        return setLastError("No decryption key provided or invalid key length", WRONG_ARGUMENTS);
    if (!d->source || d->payloadOffset == 0)
        return setLastError("No container", WORKFLOW_ERROR);
    if (!d->atPayload) {
        result_t r = d->source->seek(uint64_t(d->payloadOffset));
        if (r != OK) {
            last_error = d->source->errorText(r);
            return IO_ERROR;
        }
    }
    // Cleared before anything is read, so that even a failed start makes the next call seek back
    // to the payload.
    d->atPayload = false;

    std::vector<uint8_t> cek = Crypto::expand(fmk, arca2::bytes(arca2::cekLabel), arca2::keyLength);
    Crypto::Wiper wiper(cek);
    d->deleteStreams();
    d->decrypting = new DecryptionSource(*d->source, EVP_chacha20_poly1305(), cek, arca2::payloadNonceLength);
    // The additional data ties the payload to this header: label, header and HMAC must be the same
    // bytes in the same order as at encryption, or the tag will not verify. It has to be supplied
    // before the first payload byte is decrypted.
    if (result_t r = d->decrypting->updateAAD({arca2::bytes(arca2::payloadAadLabel), d->header, d->headerHmac})) {
        // The file ends before the payload's nonce and tag: the container is damaged.
        if (r == IO_ERROR)
            return setLastError("Damaged payload: the container ends within its first bytes", DATA_FORMAT_ERROR);
        last_error = d->decrypting->errorText(r);
        return r;
    }
    // The false arguments leave ownership here: deleteStreams() and closePayload() delete each
    // stream on its own.
    d->inflating = new ZSource(d->decrypting, false);
    d->tar = new TarSource(d->inflating, false);
    return OK;
}

// Decides which error to report after a failed read. Altered ciphertext often shows up first as a
// zlib or tar error, so the payload is read to its end and a failed integrity check takes
// precedence. The streams are gone afterwards, whatever the outcome.
result_t Arca2Reader::payloadFailure(result_t code)
{
    result_t closed = d->closePayload();
    if (closed != OK)
        return setLastError("Crypto payload integrity check failed", closed);
    // The payload is authentic but its archive is not: the container is damaged.
    switch (code) {
    case DATA_FORMAT_ERROR:
    case INPUT_STREAM_ERROR:
    case ZLIB_ERROR:
        return setLastError("Damaged payload: the file archive is cut short or malformed", DATA_FORMAT_ERROR);
    default:
        return setLastError(d->source->errorText(code), code);
    }
}

result_t Arca2Reader::nextFile(std::string &name, int64_t &size)
{
    if (!d->tar)
        return setLastError("nextFile() called before beginDecryption()", WORKFLOW_ERROR);
    result_t r = d->tar->next(name, size);
    // Copied before the result is examined, because payloadFailure() deletes the tar stream.
    skipped = d->tar->skipped();
    // Non-negative codes, END_OF_STREAM among them, go to the caller and leave the streams open.
    if (r >= 0)
        return r;
    return payloadFailure(r);
}

result_t Arca2Reader::readData(uint8_t *dst, size_t size)
{
    if (!d->tar)
        return setLastError("readData() called before beginDecryption()", WORKFLOW_ERROR);
    result_t r = d->tar->read(dst, size);
    if (r >= 0)
        return r;
    return payloadFailure(r);
}

// Can be called before all files have been read, as closePayload() reads what remains. A second
// call is a workflow error because the streams no longer exist.
result_t Arca2Reader::finishDecryption()
{
    if (!d->tar)
        return setLastError("finishDecryption() called before beginDecryption()", WORKFLOW_ERROR);
    result_t r = d->closePayload();
    if (r != OK)
        return setLastError("Crypto payload integrity check failed", r);
    return OK;
}

// Runs the whole sequence for a caller who already has the FMK. Files reach the consumer before
// the tag is verified, so they may be relied on only if this returns OK.
result_t Arca2Reader::decrypt(const std::vector<uint8_t> &fmk, MultiDataConsumer *consumer)
{
    if (!consumer)
        return setLastError("No output for the decrypted files", WRONG_ARGUMENTS);
    if (result_t r = beginDecryption(fmk))
        return r;
    while (true) {
        std::string name;
        int64_t size = 0;
        result_t r = nextFile(name, size);
        // The end of the archive is not yet success: the tag check in finishDecryption() gives the
        // final result.
        if (r == END_OF_STREAM)
            return finishDecryption();
        if (r != OK) {
            ARCA_ERROR("{}", last_error);
            return r;
        }
        if ((r = consumer->open(name, size)) != OK)
            return setLastError(consumer->errorText(r), r);
        CurrentFile file(this, d->tar);
        r = consumer->writeAll(file);
        if (r < 0) {
            // A failed read has closed the payload and left the integrity result.
            if (!d->tar) {
                ARCA_ERROR("{}", last_error);
                return r;
            }
            // The streams still exist, so the reading side did not fail; the error is the
            // consumer's and its text is reported.
            return setLastError(consumer->errorText(r), r);
        }
    }
}

} // namespace libarca
