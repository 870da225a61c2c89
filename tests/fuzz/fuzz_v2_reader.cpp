// A whole version-2 file: locks opened with fixed keys, then the payload both ways.
#include <arca/Arca2Reader.h>
#include <arca/VectorSource.h>

#include "FuzzBackend.h"
#include "QuietLog.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    quietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> input(data, data + size);
    libarca::VectorSource src(input);
    libarca::Arca2Reader reader(&src, false);
    if (!reader.last_error.empty())
        return 0;
    FixedBackend backend;
    reader.crypto = &backend;
    std::vector<uint8_t> fmk(32, 7);
    const std::vector<libarca::Lock> &locks = reader.getLocks();
    for (unsigned i = 0; i < locks.size() && i < 16; ++i) {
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
        for (int files = 0; files < 1000 && reader.nextFile(name, fileSize) == libarca::OK; ++files) {
            while (reader.readData(buf, sizeof(buf)) > 0) {
            }
        }
        reader.finishDecryption();
    }
    return 0;
}
