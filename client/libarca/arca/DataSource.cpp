/*
 * Builds skipping and exact-length reading on top of the virtual read(), with defaults for sources
 * that cannot seek.
 */
#include "DataSource.h"

#include <algorithm>

namespace libarca {

result_t DataSource::seek(uint64_t)
{
    return NOT_IMPLEMENTED;
}

std::string DataSource::errorText(result_t code)
{
    switch (code) {
    case OK:
        return {};
    case INPUT_ERROR:
        return "DataConsumer: Input error";
    case INPUT_STREAM_ERROR:
        return "DataConsumer: Intput stream error";
    default:
        return "DataConsumer: Internal error";
    }
}

// A count below size means the source ended early, so callers compare the two. After an error, the
// bytes already placed in dst are not reported.
result_t DataSource::readFully(uint8_t *dst, size_t size)
{
    size_t total = 0;
    while (total < size) {
        result_t n = read(dst + total, size - total);
        if (n < 0)
            return n;
        if (n == 0)
            break;
        total += size_t(n);
    }
    return result_t(total);
}

result_t DataSource::skip(size_t size)
{
    constexpr size_t bufferSize = 65536;
    uint8_t buffer[bufferSize];
    size_t total = 0;
    while (total < size) {
        // Skipping 100000 bytes takes reads of 65536 and 34464; a read shorter than its chunk ends
        // the skip.
        size_t chunk = std::min(size - total, bufferSize);
        result_t n = read(buffer, chunk);
        if (n < 0)
            return n;
        total += size_t(n);
        if (size_t(n) < chunk)
            return result_t(total);
    }
    return result_t(total);
}

} // namespace libarca
