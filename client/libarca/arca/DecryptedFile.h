#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace libarca {

// One decrypted file held in memory.
struct DecryptedFile {
    std::string name;
    std::string mime;
    std::vector<uint8_t> data;
};

} // namespace libarca
