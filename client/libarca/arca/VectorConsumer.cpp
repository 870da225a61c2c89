/*
 * Appends each write to the end of the caller's vector.
 */
#include "VectorConsumer.h"

#include <new>
#include <stdexcept>

namespace libarca {

VectorConsumer::VectorConsumer(std::vector<uint8_t> &target)
    : dst(target)
{
}

result_t VectorConsumer::write(const uint8_t *src, size_t size)
{
    if (size == 0)
        return 0;
    // Failed growth is reported as a result code instead of an exception; the bytes collected
    // earlier stay in the vector.
    try {
        dst.insert(dst.end(), src, src + size);
    } catch (const std::bad_alloc &) {
        return OUTPUT_STREAM_ERROR;
    } catch (const std::length_error &) {
        return OUTPUT_STREAM_ERROR;
    }
    return result_t(size);
}

result_t VectorConsumer::close()
{
    return OK;
}

bool VectorConsumer::isError()
{
    return false;
}

} // namespace libarca
