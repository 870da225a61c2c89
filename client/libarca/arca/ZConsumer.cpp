/*
 * Turns the bytes written to it into one zlib stream and passes that on to a destination consumer.
 * The thread count read at construction picks one of two paths for the object's whole life: a
 * z_stream run inside write, or a ParallelDeflate on a pool shared by all consumers, around which
 * this code writes the zlib header and the checksum itself. The stream is complete after close,
 * which flushes the remaining data and, on the parallel path, appends the trailer. Failures of the
 * destination come back through the result of write or close.
 */
#include "ZConsumer.h"

#include <pdeflate/ParallelDeflate.h>
#include <pdeflate/ThreadPool.h>

#include <algorithm>
#include <atomic>

namespace libarca {

namespace {

std::atomic<unsigned> threadOption{0};

pdeflate::ThreadPool &pool()
{
    // Created on first use, and the constructor asks for it only when more than one thread is
    // wanted, so single-threaded compression starts no pool.
    static pdeflate::ThreadPool threads;
    return threads;
}

} // namespace

void ZConsumer::setThreads(unsigned n)
{
    threadOption = std::min(n, pdeflate::ThreadPool::maxThreads);
}

unsigned ZConsumer::threads()
{
    unsigned n = threadOption;
    return n ? n : pdeflate::ThreadPool::defaultSize();
}

ZConsumer::ZConsumer(DataConsumer *dst, bool take_ownership)
    : dst(dst)
    , owned(take_ownership)
{
    unsigned n = threads();
    if (n > 1) {
        pool().resize(n);
        parallel = std::make_unique<pdeflate::ParallelDeflate>(
            &pool(), Z_DEFAULT_COMPRESSION, pdeflate::ParallelDeflate::Adler32,
            [this](const unsigned char *data, size_t size) {
                // The member has to be named through this, because the constructor's parameter dst
                // hides it. A short write counts as a failure too and is kept in sinkResult, where
                // writeParallel and closeParallel pick it up once the compressor reports false.
                result_t w = this->dst->write(data, size);
                if (w == result_t(size))
                    return true;
                sinkResult = w < 0 ? w : OUTPUT_ERROR;
                return false;
            },
            // The destination (the cipher, the file) takes the blocks on the threads, while
            // this thread goes on reading.
            pdeflate::ParallelDeflate::PoolThreads);
        return;
    }
    failed = deflateInit(&s, Z_DEFAULT_COMPRESSION) != Z_OK;
}

ZConsumer::~ZConsumer()
{
    // Blocks still on the threads end before the destination goes.
    const bool blocks = bool(parallel);
    parallel.reset();
    // On the parallel path deflateInit was never called, so there is no zlib state to free; the
    // flag is taken before the reset empties the pointer.
    if (!blocks && !failed)
        deflateEnd(&s);
    if (owned)
        delete dst;
}

result_t ZConsumer::write(const uint8_t *src, size_t size)
{
    if (parallel)
        return writeParallel(src, size);
    if (failed)
        return OUTPUT_ERROR;
    size_t done = 0;
    do {
        // avail_in holds 32 bits, so larger input goes in pieces: 5 GiB becomes 4294967295 and
        // then 1073741825 bytes. The outer loop also runs once for size 0, which close relies on
        // to finish the stream.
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

result_t ZConsumer::writeParallel(const uint8_t *src, size_t size)
{
    if (error)
        return error;
    if (closed)
        return OUTPUT_ERROR;
    // The header goes out before the first block is handed over, so this write cannot overlap with
    // those of the pool threads.
    if (!headerWritten) {
        // CMF: deflate with a 32 KiB window; FLG: default level, no dictionary, check bits.
        static const uint8_t header[2] = {0x78, 0x9C};
        result_t w = dst->write(header, sizeof(header));
        if (w != result_t(sizeof(header)))
            return error = w < 0 ? w : OUTPUT_ERROR;
        headerWritten = true;
    }
    if (size && src && !parallel->write(src, size))
        return error = sinkResult < 0 ? sinkResult : OUTPUT_ERROR;
    return result_t(size);
}

result_t ZConsumer::closeParallel()
{
    if (error)
        return error;
    if (!closed) {
        // An empty write still emits the header, so a consumer closed without data yields a
        // complete stream.
        if (result_t r = writeParallel(nullptr, 0); r < 0)
            return r;
        if (!parallel->finish())
            return error = sinkResult < 0 ? sinkResult : OUTPUT_ERROR;
        // The checksum is final only after finish has returned, and zlib stores it with the high
        // byte first: 0x01020304 goes out as 01 02 03 04.
        const uint32_t adler = parallel->check();
        const uint8_t trailer[4] = {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)};
        result_t w = dst->write(trailer, sizeof(trailer));
        if (w != result_t(sizeof(trailer)))
            return error = w < 0 ? w : OUTPUT_ERROR;
        closed = true;
    }
    if (owned)
        return dst->close();
    return OK;
}

result_t ZConsumer::close()
{
    if (parallel)
        return closeParallel();
    // With Z_FINISH set, the loop in write goes on without input until deflate reports
    // Z_STREAM_END.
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
    // While blocks may be on their way, the destination is the threads' own.
    if (parallel && headerWritten && !closed)
        return error != OK || parallel->failure() != pdeflate::ParallelDeflate::None;
    return failed || error != OK || dst->isError();
}

} // namespace libarca
