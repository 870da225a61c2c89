// Opens a version-1 document, matches and opens every lock with a backend that answers with
// fixed keys, and decrypts the payload both ways.
#include <arca/Arca1Reader.h>
#include <arca/Crypto.h>
#include <arca/VectorSource.h>

#include "FuzzBackend.h"
#include "QuietLog.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>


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
