/*
 * Runs an ArcaReader through lock matching, key recovery and payload decryption without real keys.
 * exerciseReader lends the reader a FixedBackend for the length of the call, takes a key from the
 * locks, and passes it first to the one-call decrypt, which writes into a NullConsumer, then to
 * the file-by-file calls. Nothing is returned to the caller; a failure only decides which steps
 * still run.
 */
#pragma once

#include <arca/ArcaReader.h>
#include <arca/CryptoBackend.h>
#include <arca/MultiDataConsumer.h>

#include <algorithm>
#include <string>
#include <vector>

// Answers every key operation with fixed bytes, without slow key derivations.
class FixedBackend : public libarca::CryptoBackend {
public:
    libarca::result_t decryptKey(std::vector<uint8_t> &dst, const std::vector<uint8_t> &data, bool,
                                 unsigned int) override
    {
        // The result follows the input, cut to 32 bytes: 48 bytes give the first 32, 10 bytes give
        // all 10.
        dst.assign(data.begin(), data.begin() + long(std::min<size_t>(data.size(), 32)));
        return libarca::OK;
    }
    libarca::result_t deriveECDH(std::vector<uint8_t> &dst, const std::vector<uint8_t> &, unsigned int) override
    {
        dst.assign(32, 0x21);
        return libarca::OK;
    }
    libarca::result_t deriveConcatKDF(std::vector<uint8_t> &dst, const std::vector<uint8_t> &, const std::string &,
                                      const std::vector<uint8_t> &, const std::vector<uint8_t> &,
                                      const std::vector<uint8_t> &, unsigned int) override
    {
        dst.assign(32, 0x42);
        return libarca::OK;
    }
    libarca::result_t deriveHMACExtract(std::vector<uint8_t> &dst, const std::vector<uint8_t> &,
                                        const std::vector<uint8_t> &, unsigned int) override
    {
        dst.assign(32, 0x43);
        return libarca::OK;
    }
    libarca::result_t secret(std::vector<uint8_t> &dst, unsigned int) override
    {
        dst.assign(32, 1);
        return libarca::OK;
    }
    libarca::result_t keyMaterial(std::vector<uint8_t> &dst, const std::vector<uint8_t> &, int32_t,
                                  unsigned int) override
    {
        dst.assign(32, 2);
        return libarca::OK;
    }
};

class NullConsumer : public libarca::MultiDataConsumer {
public:
    libarca::result_t open(const std::string &, int64_t) override { return libarca::OK; }
    using DataConsumer::write;
    // Reports the full size as written, so the sender sees neither a short write nor an error.
    libarca::result_t write(const uint8_t *, size_t size) override { return libarca::result_t(size); }
    libarca::result_t close() override { return libarca::OK; }
    bool isError() override { return false; }
};

// Matches and opens every lock with fixed keys, then decrypts the payload both ways.
inline void exerciseReader(libarca::ArcaReader &reader)
{
    FixedBackend backend;
    reader.crypto = &backend;
    const std::vector<libarca::Lock> &locks = reader.getLocks();
    // This value stays in use when no lock yields a key, so decryption is tried anyway.
    std::vector<uint8_t> fmk(32, 7);
    // At most 16 locks are tried, which bounds the work per input; the last one that opens sets
    // fmk.
    for (unsigned i = 0; i < locks.size() && i < 16; ++i) {
        if (locks[i].hasParam(libarca::Lock::Cert))
            reader.getLockForCert(locks[i].bytesParam(libarca::Lock::Cert));
        std::vector<uint8_t> key;
        if (reader.getFMK(key, i) == libarca::OK)
            fmk = key;
    }
    NullConsumer out;
    reader.decrypt(fmk, &out);
    if (reader.beginDecryption(fmk) == libarca::OK) {
        std::string name;
        int64_t fileSize = 0;
        uint8_t buf[4096];
        // The cap of 1000 ends the loop even if nextFile keeps succeeding.
        for (int files = 0; files < 1000 && reader.nextFile(name, fileSize) == libarca::OK; ++files) {
            // Both the end of a file (0) and an error (negative) stop the reading.
            while (reader.readData(buf, sizeof(buf)) > 0) {
            }
        }
        reader.finishDecryption();
    }
    // The backend is a local, so the caller's reader must not keep a pointer to it.
    reader.crypto = nullptr;
}
