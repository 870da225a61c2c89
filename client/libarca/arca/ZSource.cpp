/*
 * Inflates a zlib stream pulled from another source, filling the caller's buffer as far as the
 * stream allows. Compressed bytes that inflate has not consumed stay in pending between reads, and
 * the source is asked for more when those run out. Stream and source errors are kept, and later
 * reads return them at once.
 */
#include "ZSource.h"

#include <algorithm>
#include <new>

namespace libarca {

ZSource::ZSource(DataSource *src, bool take_ownership)
    : src(src)
    , owned(take_ownership)
{
    initialized = inflateInit2(&s, MAX_WBITS) == Z_OK;
    if (!initialized)
        error = ZLIB_ERROR;
}

ZSource::~ZSource()
{
    if (initialized)
        inflateEnd(&s);
    if (owned)
        delete src;
}

result_t ZSource::read(uint8_t *dst, size_t size)
{
    if (error != OK)
        return error;
    try {
        size_t produced = 0;
        uint8_t in[16384];
        while (produced < size) {
            // avail_out holds 32 bits, so a larger buffer is filled in several rounds.
            size_t area = std::min<size_t>(size - produced, 0xFFFFFFFFu);
            s.next_out = dst + produced;
            s.avail_out = uInt(area);
            // Read more only when inflate needs it, so small reads do not pile up input.
            bool needInput = pending.empty();
            for (;;) {
                if (needInput) {
                    result_t n = src->read(in, sizeof(in));
                    if (n < 0) {
                        error = n;
                        return error;
                    }
                    pending.insert(pending.end(), in, in + n);
                }
                s.next_in = pending.data();
                s.avail_in = uInt(pending.size());
                int rv = inflate(&s, Z_NO_FLUSH);
                // Z_BUF_ERROR here means that the held bytes were not enough to make progress, so
                // one more block is fetched. If it comes back after a fetch, the source had
                // nothing more to give and the stream is cut off, which ends as ZLIB_ERROR below.
                if (rv == Z_BUF_ERROR && !needInput) {
                    needInput = true;
                    continue;
                }
                if (rv != Z_OK && rv != Z_STREAM_END) {
                    error = ZLIB_ERROR;
                    return error;
                }
                if (rv == Z_OK) {
                    // Keeps the unconsumed tail: with 16384 bytes pending and avail_in at 1000,
                    // the first 15384 are erased.
                    pending.erase(pending.begin(), pending.end() - s.avail_in);
                    if (s.avail_out > 0) {
                        needInput = true;
                        continue;
                    }
                    produced += area;
                    break;
                }
                // End of the compressed stream: what follows it is dropped.
                ended = true;
                // The last round may fill part of the area. If 40 of 100 bytes arrive, the loop
                // runs again, gets nothing after the end and returns 40.
                size_t got = area - s.avail_out;
                produced += got;
                pending.clear();
                if (got == 0)
                    return result_t(produced);
                break;
            }
        }
        return result_t(produced);
    } catch (const std::bad_alloc &) {
        return INPUT_STREAM_ERROR;
    }
}

bool ZSource::isError()
{
    return error != OK || src->isError();
}

bool ZSource::isEof()
{
    if (!pending.empty())
        return false;
    // Until the compressed stream has ended a further read is needed, which reports a cut-off stream.
    if (!ended && error == OK)
        return false;
    return src->isEof();
}

} // namespace libarca
