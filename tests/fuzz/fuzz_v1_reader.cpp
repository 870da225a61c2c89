// Opens a version-1 document, matches and opens every lock with a backend that answers with
// fixed keys, and decrypts the payload both ways.
#include <arca/Arca1Reader.h>
#include <arca/Crypto.h>
#include <arca/CryptoBackend.h>
#include <arca/MultiDataConsumer.h>
#include <arca/VectorSource.h>

#include "QuietLog.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

class FixedBackend : public libarca::CryptoBackend {
public:
    libarca::result_t decryptKey(std::vector<uint8_t> &dst, const std::vector<uint8_t> &data, bool,
                                 unsigned int) override
    {
        dst.assign(data.begin(), data.begin() + long(std::min<size_t>(data.size(), 32)));
        return libarca::OK;
    }
    libarca::result_t deriveConcatKDF(std::vector<uint8_t> &dst, const std::vector<uint8_t> &,
                                      const std::string &, const std::vector<uint8_t> &,
                                      const std::vector<uint8_t> &, const std::vector<uint8_t> &,
                                      unsigned int) override
    {
        dst.assign(32, 0x42);
        return libarca::OK;
    }
    libarca::result_t secret(std::vector<uint8_t> &dst, unsigned int) override
    {
        dst.assign(32, 1);
        return libarca::OK;
    }
};

class NullConsumer : public libarca::MultiDataConsumer {
public:
    libarca::result_t open(const std::string &, int64_t) override { return libarca::OK; }
    using DataConsumer::write;
    libarca::result_t write(const uint8_t *, size_t size) override { return libarca::result_t(size); }
    libarca::result_t close() override { return libarca::OK; }
    bool isError() override { return false; }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    quietLog();
    libarca::Crypto::setThrottleSleep([](std::chrono::milliseconds) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> input(data, data + size);
    {
        libarca::VectorSource probe(input);
        libarca::Arca1Reader::isArca1File(&probe);
    }
    libarca::VectorSource src(input);
    libarca::Arca1Reader reader(&src, false);
    FixedBackend backend;
    reader.crypto = &backend;
    const std::vector<libarca::Lock> &locks = reader.getLocks();
    std::vector<uint8_t> fmk(32, 7);
    for (unsigned i = 0; i < locks.size() && i < 16; ++i) {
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
        while (reader.nextFile(name, fileSize) == libarca::OK) {
            while (reader.readData(buf, sizeof(buf)) > 0) {
            }
        }
        reader.finishDecryption();
    }
    return 0;
}
