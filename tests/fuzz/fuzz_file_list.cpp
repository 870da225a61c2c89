// Reads an inner file list into memory.
#include <arca/DecryptedFile.h>
#include <arca/SCRVFileListConsumer.h>
#include <arca/SCRVReader.h>
#include <arca/VectorSource.h>

#include "FuzzSetup.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Runs an inner file list held in memory through the reader into a consumer that collects the
// entries in a vector; the result of the parse is ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> input(data, data + size);
    libarca::VectorSource src(input);
    libarca::SCRVReader reader(src);
    std::vector<libarca::DecryptedFile> files;
    libarca::SCRVFileListConsumer consumer(files);
    reader.parse(consumer);
    return 0;
}
