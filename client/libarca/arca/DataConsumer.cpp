/*
 * Maps sink error codes to text and pumps a source into a sink through a fixed 64 KiB stack
 * buffer.
 */
#include "DataConsumer.h"

#include "DataSource.h"

namespace libarca {

std::string DataConsumer::errorText(result_t code)
{
    switch (code) {
    case OK:
        return {};
    case OUTPUT_ERROR:
        return "DataConsumer: Output error";
    case OUTPUT_STREAM_ERROR:
        return "DataConsumer: Output stream error";
    default:
        return "DataConsumer: Internal error";
    }
}

result_t DataConsumer::writeAll(DataSource &src)
{
    constexpr size_t bufferSize = 65536;
    uint8_t buffer[bufferSize] = {};
    result_t total = 0;
    // Only isEof() or a negative result ends the loop; a read of 0 just leads to another isEof()
    // check.
    while (!src.isEof()) {
        result_t n = src.read(buffer, bufferSize);
        if (n < 0)
            return n;
        if (n > 0) {
            result_t w = write(buffer, size_t(n));
            if (w < 0)
                return w;
            total += w;
        }
    }
    return total;
}

} // namespace libarca
