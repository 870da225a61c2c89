/*
 * Serves reads from the caller's vector through a position that seek sets and read advances.
 */
#include "VectorSource.h"

#include <algorithm>
#include <cstring>

namespace libarca {

VectorSource::VectorSource(const std::vector<uint8_t> &data)
    : data(data)
{
}

result_t VectorSource::seek(uint64_t pos)
{
    if (pos > data.size())
        return INPUT_STREAM_ERROR;
    ptr = pos;
    return OK;
}

result_t VectorSource::read(uint8_t *dst, size_t size)
{
    // The comparison keeps the subtraction from wrapping. Asking for 10 bytes with 4 left copies
    // 4; at the end the result is 0.
    size_t left = ptr < data.size() ? size_t(data.size() - ptr) : 0;
    size_t n = std::min(size, left);
    if (n > 0) {
        std::memcpy(dst, data.data() + ptr, n);
        ptr += n;
    }
    return result_t(n);
}

bool VectorSource::isError()
{
    return false;
}

bool VectorSource::isEof()
{
    return ptr >= data.size();
}

} // namespace libarca
