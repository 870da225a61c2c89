/*
 * Writes an encrypted container whose payload key comes from one random file master key (FMK),
 * wrapped separately for every recipient. The calls must run in order: addRecipient,
 * beginEncryption, then addFile and writeData for each file, then finishEncryption; encrypt runs
 * that sequence from a MultiDataSource. beginEncryption writes the prefix, header and HMAC to dst
 * in clear, then sets up the chain through which file data passes: tar, compression,
 * ChaCha20-Poly1305, dst. The state is carried by two members: a non-null tar means that the
 * header is out and files may be added, and finished means that the writer is used up.
 */
#include <arca/Arca2Writer.h>

#include <arca/Arca2Format.h>
#include <arca/EncryptionConsumer.h>
#include <arca/KeyTypes.h>
#include <arca/Configuration.h>
#include <arca/Crypto.h>
#include <arca/CryptoBackend.h>
#include <arca/Logger.h>
#include <arca/MultiDataSource.h>
#include <arca/NetworkBackend.h>
#include <arca/TarConsumer.h>
#include <arca/Utils.h>
#include <arca/ZConsumer.h>

#include "header_generated.h"

#include <openssl/crypto.h>
#include <openssl/rsa.h>

#include <map>

namespace libarca {

namespace hdr = arca20::header;
namespace rcp = arca20::recipients;

namespace {

// The limit is inclusive: addFile accepts exactly 8589934592 bytes and refuses one more.
constexpr uint64_t maxFileSize = 0x200000000;  // 8 GiB
constexpr int32_t maxKdfIterations = 10000000; // what the reader accepts


} // namespace

Arca2Writer::Arca2Writer(DataConsumer *dst, bool take_ownership)
    : ArcaWriter(2, dst, take_ownership)
{
}

Arca2Writer::~Arca2Writer()
{
    dropPayload();
}

// Deletes the payload chain without closing it. Resetting tar matters as much as the delete,
// because the other methods test tar to learn whether encryption has started, and a second call,
// such as the destructor's after finishEncryption, then deletes null.
void Arca2Writer::dropPayload()
{
    delete tar;
    tar = nullptr;
}

// Hands the code back unchanged so that callers can record, log and return a failure in one
// statement.
result_t Arca2Writer::setLastError(const std::string &text, result_t code)
{
    last_error = text;
    ARCA_ERROR("{}", text);
    return code;
}

// Checks what can be known before encryption starts and stores a copy. Keys are not parsed and no
// server is contacted here; buildHeader does that, so an accepted recipient can still make
// beginEncryption fail.
result_t Arca2Writer::addRecipient(const Recipient &rcpt)
{
    if (finished)
        return setLastError("Encryption finished", WORKFLOW_ERROR);
    // The header holds one record per recipient and is already written and authenticated once tar
    // exists, so a later recipient could not get a record.
    if (tar)
        return setLastError("Cannot add Recipient when files are added", WORKFLOW_ERROR);
    if (rcpt.type == Recipient::SYMMETRIC_KEY) {
        if (!crypto)
            return setLastError("Symmetric key requires CryptoBackend", WORKFLOW_ERROR);
        // A higher iteration count would give a container that the reader refuses to open.
        if (!rcpt.isComplete() || rcpt.kdf_iter > maxKdfIterations)
            return setLastError("Invalid recipient parameters", WRONG_ARGUMENTS);
    } else if (rcpt.type == Recipient::PUBLIC_KEY) {
        if (!rcpt.server_id.empty() && !network)
            return setLastError("Server capsule requires NetworkBackend", WORKFLOW_ERROR);
        // The file master key and the RSA key-encryption keys come from the backend.
        if (!crypto)
            return setLastError("Public key requires CryptoBackend", WORKFLOW_ERROR);
        if (!rcpt.isComplete())
            return setLastError("Invalid recipient parameters", WRONG_ARGUMENTS);
    } else {
        return setLastError("Invalid recipient type", WRONG_ARGUMENTS);
    }
    recipients.push_back(rcpt);
    return OK;
}

// Wraps the same FMK once per recipient and serializes the records in recipient order. The first
// failure ends the whole build, and header is assigned only at the end, so the caller's buffer
// stays as it was on error. For server recipients it also sends the capsule over the network.
result_t Arca2Writer::buildHeader(std::vector<uint8_t> &header, const std::vector<Recipient> &rcpts,
                                  const std::vector<uint8_t> &fmk)
{
    flatbuffers::FlatBufferBuilder fbb;
    std::vector<flatbuffers::Offset<hdr::RecipientRecord>> records;
    for (size_t idx = 0; idx < rcpts.size(); ++idx) {
        const Recipient &rcpt = rcpts[idx];
        std::vector<uint8_t> kek, preMaster, encryptedFmk;
        Crypto::Wiper wiper(kek, preMaster);

        if (rcpt.type == Recipient::SYMMETRIC_KEY) {
            std::string label = rcpt.buildLabel({});
            // The label is an input to the key derivation and is also stored in the record. Both
            // must use the identical string, or a reader that rebuilds the info from the stored
            // label gets another key.
            std::vector<uint8_t> info = arca2::kekInfo(label);
            std::vector<uint8_t> salt, pwSalt;
            if (result_t r = crypto->randomBytes(salt, arca2::keyLength))
                return setLastError(crypto->errorText(r), r);
            if (result_t r = crypto->randomBytes(pwSalt, arca2::keyLength))
                return setLastError(crypto->errorText(r), r);
            // idx is the recipient's position, and so also the position of its record in the
            // header; the backend uses it to tell which recipient the secret is for.
            if (result_t r = crypto->deriveKEK(preMaster, salt, pwSalt, rcpt.kdf_iter, unsigned(idx)))
                return setLastError(crypto->errorText(r), r);
            kek = Crypto::expand(preMaster, info, arca2::keyLength);
            if (kek.empty())
                return CRYPTO_ERROR;
            ARCA_DEBUG("Label: {}", label);
            ARCA_DEBUG("KDF iter: {}", rcpt.kdf_iter);
            ARCA_DEBUG("info: {}", toHex(info));
            // XOR undoes itself, so the reader recovers the FMK with the same KEK: FMK byte 5A
            // with KEK byte 3C is stored as 66, and 66 with 3C gives 5A again. The fresh salt
            // gives each record its own KEK.
            if (Crypto::xor_data(encryptedFmk, fmk, kek))
                return setLastError("Internal error", CRYPTO_ERROR);
            flatbuffers::Offset<void> capsule;
            hdr::Capsule capsuleType;
            // The iteration count selects the capsule: 0 stores only salt, while 100000 stores
            // both salts and the count, which the reader needs to repeat the password derivation.
            if (rcpt.kdf_iter <= 0) {
                capsule = rcp::CreateSymmetricKeyCapsule(fbb, fbb.CreateVector(salt)).Union();
                capsuleType = hdr::Capsule_arca20_recipients_SymmetricKeyCapsule;
            } else {
                capsule = rcp::CreatePBKDF2Capsule(fbb, fbb.CreateVector(salt), fbb.CreateVector(pwSalt),
                                                   rcp::KDFAlgorithmIdentifier_PBKDF2_HMAC_SHA256, rcpt.kdf_iter)
                              .Union();
                capsuleType = hdr::Capsule_arca20_recipients_PBKDF2Capsule;
            }
            records.push_back(hdr::CreateRecipientRecord(fbb, capsuleType, capsule, fbb.CreateString(label),
                                                         fbb.CreateVector(encryptedFmk), hdr::FMKEncryptionMethod_XOR));
            continue;
        }

        // Public-key recipient.
        std::string url;
        // The URL is resolved before any key work, so a missing configuration entry fails without
        // contacting a server.
        if (!rcpt.server_id.empty()) {
            if (!conf)
                return setLastError("Configuration is missing", CONFIGURATION_ERROR);
            if (!network)
                return setLastError("Network backend is missing", CONFIGURATION_ERROR);
            url = conf->getValue(rcpt.server_id, Configuration::KEYSERVER_SEND_URL);
            if (url.empty())
                return setLastError("Missing keyserver URL for ID " + rcpt.server_id, CONFIGURATION_ERROR);
        }
        // The key is stored in the encoding that the reader matches certificates with.
        std::vector<uint8_t> rcptKey;
        std::vector<uint8_t> keyMaterial;
        std::string capsuleTypeName;
        rcp::EllipticCurve curve = rcp::EllipticCurve_UNKNOWN;
        if (rcpt.pk_type == PKType::RSA) {
            // With RSA the KEK is simply random, because the recipient's public key can encrypt it
            // directly; keyMaterial is that encrypted KEK.
            if (result_t r = crypto->randomBytes(kek, arca2::keyLength))
                return setLastError("RNG failure", r);
            if (Crypto::xor_data(encryptedFmk, fmk, kek))
                return setLastError("Internal error", CRYPTO_ERROR);
            PKey key = rcpt.rcpt_key.empty() ? PKey() : Crypto::fromRSAPublicKeyDer(rcpt.rcpt_key);
            if (!key)
                return setLastError("Invalid RSA key", CRYPTO_ERROR);
            rcptKey = Crypto::publicKeyDer(key.get());
            keyMaterial = Crypto::encryptRSA(key.get(), RSA_PKCS1_OAEP_PADDING, kek);
            if (keyMaterial.empty() || rcptKey.empty())
                return setLastError("Internal error", CRYPTO_ERROR);
            capsuleTypeName = "rsa";
        } else {
            int nid = curveNid(EcCurve(rcpt.ec_type));
            if (!nid)
                return setLastError("Invalid EC Curve", CRYPTO_ERROR);
            PKey key = Crypto::fromECPublicKeyDer(rcpt.rcpt_key, nid);
            if (!key)
                return setLastError("Invalid ECC key", CRYPTO_ERROR);
            rcptKey = Crypto::publicKeyDer(key.get());
            // The key pair is generated from the recipient's key so that both are on the same
            // curve, as the shared secret requires. Only the ephemeral public half is kept, as
            // keyMaterial; the recipient combines it with their private key to reach the same
            // secret.
            PKey ephemeral = Crypto::generateKeyPair(key.get());
            std::vector<uint8_t> shared;
            Crypto::Wiper sharedWiper(shared);
            if (ephemeral) {
                shared = Crypto::deriveSharedSecret(ephemeral.get(), key.get());
                keyMaterial = Crypto::publicKeyDer(ephemeral.get());
            }
            if (!shared.empty() && !keyMaterial.empty() && !rcptKey.empty()) {
                preMaster = Crypto::extract(shared, arca2::bytes(arca2::kekPremasterSalt));
                // Both public keys enter the info, recipient first, which ties the KEK to this
                // pair. The reader has to use the same order and encodings.
                std::vector<uint8_t> kekInfo = arca2::kekInfo(rcptKey, keyMaterial);
                ARCA_DEBUG("info: {}", toHex(kekInfo));
                if (!preMaster.empty())
                    kek = Crypto::expand(preMaster, kekInfo, fmk.size());
            }
            // The derivation steps above do not return on failure but leave kek empty, so a failed
            // step is reported from here.
            if (Crypto::xor_data(encryptedFmk, fmk, kek))
                return setLastError("Internal error", CRYPTO_ERROR);
            // The header's curve codes are the library's own.
            curve = rcp::EllipticCurve(rcpt.ec_type);
            capsuleTypeName = std::string(curveServerName(EcCurve(rcpt.ec_type)));
        }

        std::map<std::string, std::string> extra;
        flatbuffers::Offset<void> capsule;
        hdr::Capsule capsuleType;
        if (rcpt.server_id.empty()) {
            if (rcpt.expiry_ts != 0)
                extra["server_exp"] = std::to_string(rcpt.expiry_ts);
            if (rcpt.pk_type == PKType::RSA) {
                capsule = rcp::CreateRSAPublicKeyCapsule(fbb, fbb.CreateVector(rcptKey), fbb.CreateVector(keyMaterial))
                              .Union();
                capsuleType = hdr::Capsule_arca20_recipients_RSAPublicKeyCapsule;
            } else {
                capsule = rcp::CreateECCPublicKeyCapsule(fbb, curve, fbb.CreateVector(rcptKey),
                                                         fbb.CreateVector(keyMaterial))
                              .Union();
                capsuleType = hdr::Capsule_arca20_recipients_ECCPublicKeyCapsule;
            }
        } else {
            // The server gets the recipient key and keyMaterial, but not the wrapped FMK, which
            // stays in the container. The header in turn carries the server and transaction ids in
            // place of keyMaterial, so opening the file takes both.
            NetworkBackend::CapsuleInfo result;
            if (result_t r = network->sendKey(result, url, rcptKey, keyMaterial, capsuleTypeName, rcpt.expiry_ts))
                return setLastError(network->errorText(r), r < 0 ? r : NetworkBackend::NETWORK_ERROR);
            // Without a transaction id the capsule could never be fetched back.
            if (result.transaction_id.empty())
                return setLastError("Key server returned no transaction id", NetworkBackend::NETWORK_ERROR);
            ARCA_DEBUG("Keyserver Id: {}", rcpt.server_id);
            ARCA_DEBUG("Transaction Id: {}", result.transaction_id);
            uint64_t granted = result.expiry_time;
            // The earlier of the two times goes into the label. With 800 granted, a request for
            // 500 gives 500, a request for 1000 gives 800, and 0, meaning no request, gives 800.
            extra["server_exp"] =
                std::to_string(rcpt.expiry_ts != 0 && rcpt.expiry_ts < granted ? rcpt.expiry_ts : granted);
            flatbuffers::Offset<void> details;
            rcp::KeyDetails detailsType;
            if (rcpt.pk_type == PKType::RSA) {
                details = rcp::CreateRsaKeyDetails(fbb, fbb.CreateVector(rcptKey)).Union();
                detailsType = rcp::KeyDetails_RsaKeyDetails;
            } else {
                details = rcp::CreateEccKeyDetails(fbb, curve, fbb.CreateVector(rcptKey)).Union();
                detailsType = rcp::KeyDetails_EccKeyDetails;
            }
            capsule = rcp::CreateKeyServerCapsule(fbb, detailsType, details, fbb.CreateString(rcpt.server_id),
                                                  fbb.CreateString(result.transaction_id))
                          .Union();
            capsuleType = hdr::Capsule_arca20_recipients_KeyServerCapsule;
        }
        // Unlike for symmetric keys, this label plays no part in the KEK, so it can wait until the
        // server's expiry time is known.
        std::string label = rcpt.buildLabel(extra);
        records.push_back(hdr::CreateRecipientRecord(fbb, capsuleType, capsule, fbb.CreateString(label),
                                                     fbb.CreateVector(encryptedFmk), hdr::FMKEncryptionMethod_XOR));
    }
    auto root = hdr::CreateHeader(fbb, fbb.CreateVector(records), hdr::PayloadEncryptionMethod_CHACHA20POLY1305);
    fbb.Finish(root);
    // Copied out because the builder's buffer is freed when this function returns.
    header.assign(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize());
    return OK;
}

result_t Arca2Writer::beginEncryption()
{
    if (finished)
        return setLastError("Encryption finished", WORKFLOW_ERROR);
    // encrypt fills in last_error only when it is empty, so text left from an earlier failure
    // would hide the real cause.
    last_error.clear();
    if (recipients.empty())
        return setLastError("No recipients added", WORKFLOW_ERROR);
    if (tar)
        return setLastError("Encryption already started", WORKFLOW_ERROR);
    if (!crypto)
        return setLastError("CryptoBackend is missing", WORKFLOW_ERROR);

    std::vector<uint8_t> random, fmk, hmacKey, cek, nonce;
    Crypto::Wiper wiper(random, fmk, hmacKey, cek, nonce);
    if (result_t r = crypto->randomBytes(random, arca2::keyLength))
        return r;
    if (random.size() != arca2::keyLength)
        return setLastError("RNG failure", CRYPTO_ERROR);
    fmk = Crypto::extract(random, arca2::bytes(arca2::fmkSaltLabel));
    Crypto::wipe(random);
    if (fmk.size() != arca2::keyLength)
        return setLastError("Failed to derive the file master key", CRYPTO_ERROR);

    std::vector<uint8_t> header;
    // Built in full before the first write, so a bad recipient, a server failure or an oversized
    // header leaves dst untouched.
    if (result_t r = buildHeader(header, recipients, fmk))
        return r;
    if (header.size() > arca2::maxHeaderLength)
        return setLastError("Header too large", DATA_FORMAT_ERROR);

    // Separate labels turn the FMK into two unrelated keys, one to authenticate the header and one
    // to encrypt the payload.
    hmacKey = Crypto::expand(fmk, arca2::bytes(arca2::hmacKeyLabel), arca2::keyLength);
    cek = Crypto::expand(fmk, arca2::bytes(arca2::cekLabel), arca2::keyLength);
    Crypto::wipe(fmk);
    // A failed expansion yields an empty HMAC here, which the size check below catches together
    // with a bad cek.
    std::vector<uint8_t> hmac = hmacKey.empty() ? std::vector<uint8_t>() : Crypto::hmacSha256(hmacKey, header);
    Crypto::wipe(hmacKey);
    if (hmac.size() != arca2::headerHmacLength || cek.size() != arca2::keyLength)
        return setLastError("Failed to derive the header keys", CRYPTO_ERROR);

    std::vector<uint8_t> head = arca2::bytes(arca2::magic);
    head.push_back(arca2::versionByte);
    // The length is written most significant byte first: a 300-byte header gives 00 00 01 2C.
    uint32_t n = uint32_t(header.size());
    head.push_back(uint8_t(n >> 24));
    head.push_back(uint8_t(n >> 16));
    head.push_back(uint8_t(n >> 8));
    head.push_back(uint8_t(n));
    for (const std::vector<uint8_t> *part : {&head, &header, &hmac}) {
        result_t w = dst->write(part->data(), part->size());
        // A short write counts as a failure too; having no error code of its own, it is reported
        // as OUTPUT_ERROR.
        if (w != result_t(part->size()))
            return setLastError(dst->errorText(w < 0 ? w : OUTPUT_ERROR), w < 0 ? w : OUTPUT_ERROR);
    }

    if (result_t r = crypto->randomBytes(nonce, arca2::payloadNonceLength))
        return r;
    if (nonce.size() < arca2::payloadNonceLength)
        return setLastError("RNG failure: nonce too short", CRYPTO_ERROR);

    auto *cipher = new EncryptionConsumer(*dst, EVP_chacha20_poly1305(), Crypto::Key(cek, nonce));
    Crypto::wipe(cek);
    Crypto::wipe(nonce);
    // The additional data binds the payload to this exact header and HMAC, so it must go in before
    // any payload byte, and the reader must supply the same parts in the same order. Nothing owns
    // cipher yet, hence the explicit delete on failure.
    if (cipher->writeAAD({arca2::bytes(arca2::payloadAadLabel), header, hmac}) != OK) {
        delete cipher;
        return CRYPTO_ERROR;
    }
    // Each true passes ownership of the inner consumer outwards, so deleting tar releases the
    // whole chain.
    tar = new TarConsumer(new ZConsumer(cipher, true), true);
    return OK;
}

result_t Arca2Writer::addFile(const std::string &name, int64_t size)
{
    if (finished)
        return setLastError("Encryption finished", WORKFLOW_ERROR);
    if (!tar)
        return setLastError("Encryption not started", WORKFLOW_ERROR);
    if (name.empty() || !isValidUtf8(name))
        return setLastError("Invalid file name", DATA_FORMAT_ERROR);
    // The cast also rejects negative sizes: -1 becomes 18446744073709551615, far above the limit.
    if (uint64_t(size) > maxFileSize)
        return setLastError("Invalid file size", WRONG_ARGUMENTS);
    if (result_t r = tar->open(name, size))
        return setLastError(tar->errorText(r), r);
    return OK;
}

result_t Arca2Writer::writeData(const uint8_t *src, size_t size)
{
    if (finished)
        return setLastError("Encryption finished", WORKFLOW_ERROR);
    if (!tar)
        return setLastError("No file added", WORKFLOW_ERROR);
    result_t r = tar->write(src, size);
    if (r == result_t(size))
        return OK;
    if (r >= 0)
        r = OUTPUT_ERROR;
    return setLastError(tar->errorText(r), r);
}

// Ends the container and uses up the writer, whether or not it succeeds.
result_t Arca2Writer::finishEncryption()
{
    if (finished)
        return setLastError("Encryption finished", WORKFLOW_ERROR);
    if (!tar)
        return setLastError("No file added", WORKFLOW_ERROR);
    result_t result = tar->close();
    // The text must be fetched now, since dropPayload deletes tar. A failed close also leaves
    // result negative, which keeps dst from being closed below.
    if (result < 0)
        last_error = tar->errorText(result);
    dropPayload();
    recipients.clear();
    // A failure at the last flush (a full disk) leaves an unusable file: report it.
    // Only a complete container is closed, and so committed, into its file.
    result_t closed = owned && result == OK ? dst->close() : OK;
    if (result == OK && (closed < 0 || dst->isError())) {
        result = closed < 0 ? closed : OUTPUT_STREAM_ERROR;
        last_error = dst->errorText(result);
        ARCA_ERROR("{}", last_error);
    }
    finished = true;
    return result;
}

// Adds rcpts to any recipients already accepted, then pulls files from src until it reports
// END_OF_STREAM. That code is the normal way out of the loop, so a source with no files still
// gives a finished container.
result_t Arca2Writer::encrypt(MultiDataSource &src, const std::vector<Recipient> &rcpts)
{
    if (finished)
        return setLastError("Encryption finished", WORKFLOW_ERROR);
    for (const Recipient &rcpt : rcpts) {
        if (result_t r = addRecipient(rcpt))
            return r;
    }
    if (result_t r = beginEncryption())
        return r;
    result_t result = OK;
    while (true) {
        std::string name;
        int64_t size = 0;
        result = src.next(name, size);
        if (result != OK)
            break;
        // The same checks as for a single file: no container that the reader would refuse.
        if ((result = addFile(name, size)) != OK)
            break;
        result = tar->writeAll(src);
        if (result < 0) {
            // Reading and writing both happen inside writeAll, so src is asked first whether the
            // failure was its own.
            if (last_error.empty())
                last_error = src.isError() ? src.errorText(result) : tar->errorText(result);
            break;
        }
        result = OK;
    }
    if (result == END_OF_STREAM)
        return finishEncryption();
    if (last_error.empty())
        last_error = src.errorText(result);
    ARCA_ERROR("Encryption failed: {}", last_error);
    // The chain is dropped without close, and dst is not closed either, so a partial container is
    // not committed.
    dropPayload();
    return result;
}

} // namespace libarca
