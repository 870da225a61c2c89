#pragma once

#include <arca/ResultCode.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace libarca {

class DataSource;

// A sink of bytes. close() finishes the output (flush, trailers).
class DataConsumer {
public:
    virtual ~DataConsumer() = default;

    // Bytes taken or a negative result.
    virtual result_t write(const uint8_t *src, size_t size) = 0;
    virtual result_t close() = 0;
    virtual bool isError() = 0;
    virtual std::string errorText(result_t code);

    result_t write(const std::vector<uint8_t> &src) { return write(src.data(), src.size()); }
    result_t write(const std::string &src) { return write(reinterpret_cast<const uint8_t *>(src.data()), src.size()); }

    // Copies everything the source still delivers; does not close. Bytes written or the first negative result.
    result_t writeAll(DataSource &src);
};

} // namespace libarca
