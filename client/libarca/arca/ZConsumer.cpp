#include "ZConsumer.h"

#include <algorithm>

namespace libarca {

ZConsumer::ZConsumer(DataConsumer *dst, bool take_ownership)
    : dst(dst)
    , owned(take_ownership)
{
    failed = deflateInit(&s, Z_DEFAULT_COMPRESSION) != Z_OK;
}

ZConsumer::~ZConsumer()
{
    if (!failed)
        deflateEnd(&s);
    if (owned)
        delete dst;
}

result_t ZConsumer::write(const uint8_t *src, size_t size)
{
    if (failed)
        return OUTPUT_ERROR;
    size_t done = 0;
    do {
        size_t chunk = std::min<size_t>(size - done, 0xFFFFFFFFu);
        s.next_in = src ? const_cast<Bytef *>(src + done) : nullptr;
        s.avail_in = uInt(chunk);
        int rv = Z_OK;
        do {
            uint8_t out[16384];
            s.next_out = out;
            s.avail_out = sizeof(out);
            rv = deflate(&s, flush);
            if (rv == Z_STREAM_ERROR)
                return OUTPUT_ERROR;
            size_t produced = sizeof(out) - s.avail_out;
            if (produced > 0) {
                result_t w = dst->write(out, produced);
                if (w != result_t(produced))
                    return w < 0 ? w : OUTPUT_ERROR;
            }
        } while (rv != Z_STREAM_END && (flush == Z_FINISH || s.avail_in > 0));
        done += chunk;
    } while (done < size);
    return result_t(size);
}

result_t ZConsumer::close()
{
    flush = Z_FINISH;
    result_t rv = write(nullptr, 0);
    if (rv < 0)
        return rv;
    if (owned)
        return dst->close();
    return OK;
}

bool ZConsumer::isError()
{
    return failed || dst->isError();
}

} // namespace libarca
