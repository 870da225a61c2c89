// A signature container packed from a list of entries: the input is names and contents (each
// a string ending in a backslash and another character; a doubled backslash is one), an entry
// name starting with '!' is stored. The target packs them into a valid ZIP, so that mutated
// XML reaches the parsers behind the CRCs.
#include "FuzzScrivo.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::startLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    std::vector<std::pair<std::string, std::string>> entries;
    std::vector<bool> stored;
    while(input.remaining_bytes() > 0 && entries.size() < 32)
    {
        std::string name = input.ConsumeRandomLengthString(512);
        std::string content = input.ConsumeRandomLengthString(4 << 20);
        bool store = !name.empty() && name[0] == '!';
        if(store)
            name.erase(0, 1);
        if(name.empty())
            continue;
        entries.emplace_back(std::move(name), std::move(content));
        stored.push_back(store);
    }
    std::string path = fuzz::workDir() + "/packed.asice";
    if(fuzz::writeZip(path, entries, stored))
        fuzz::exercise(path);
    return 0;
}
