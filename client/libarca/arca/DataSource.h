#pragma once

#include <arca/ResultCode.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace libarca {

// A stream of bytes to read from. read() returns 0 only at the end of the data.
class DataSource {
public:
    virtual ~DataSource() = default;

    virtual result_t seek(uint64_t pos);
    // Bytes placed at dst (at most size; 0 at the end) or a negative result.
    virtual result_t read(uint8_t *dst, size_t size) = 0;
    virtual bool isError() = 0;
    virtual bool isEof() = 0;
    virtual std::string errorText(result_t code);

    // Reads and discards size bytes; the number skipped or a negative result.
    result_t skip(size_t size);
    // Reads until size bytes came or the source ends, also from a source that delivers less
    // than asked per call; the number read or a negative result.
    result_t readFully(uint8_t *dst, size_t size);
};

} // namespace libarca
