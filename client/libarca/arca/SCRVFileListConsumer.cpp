/*
 * Appends each opened file to the caller's vector and adds written bytes to the last one, so open
 * must come before write.
 */
#include "SCRVFileListConsumer.h"

#include <new>

namespace libarca {

result_t SCRVFileListConsumer::open(const std::string &name, int64_t)
{
    try {
        files.push_back({name, "application/octet-stream", {}});
    } catch (const std::bad_alloc &) {
        return OUTPUT_STREAM_ERROR;
    }
    return OK;
}

result_t SCRVFileListConsumer::write(const uint8_t *src, size_t size)
{
    if (size == 0)
        return 0;
    if (files.empty() || !src)
        return WRONG_ARGUMENTS;
    // Growing the vector can exhaust memory, which is reported as a result code and not thrown.
    try {
        std::vector<uint8_t> &data = files.back().data;
        data.insert(data.end(), src, src + size);
    } catch (const std::bad_alloc &) {
        return OUTPUT_STREAM_ERROR;
    }
    return result_t(size);
}

} // namespace libarca
