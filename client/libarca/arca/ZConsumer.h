#pragma once

#include <arca/DataConsumer.h>

#include <zlib.h>

#include <memory>

namespace pdeflate {
class ParallelDeflate;
}

namespace libarca {

// Compresses into the zlib format (RFC 1950) at the default level. When it owns the
// destination, close() closes it and the destructor deletes it.
// With more than one compression thread the deflate data is one stream of blocks deflated
// side by side on the library's threads (128 KiB each, the 32 KiB before as dictionary),
// which also write them in order into the destination while write goes on; close waits for
// the last one. With one, deflate runs on the calling thread.
class ZConsumer : public DataConsumer {
public:
    explicit ZConsumer(DataConsumer *dst, bool take_ownership = false);
    ~ZConsumer() override;
    ZConsumer(const ZConsumer &) = delete;
    ZConsumer &operator=(const ZConsumer &) = delete;

    using DataConsumer::write;
    result_t write(const uint8_t *src, size_t size) override;
    result_t close() override;
    bool isError() override;

    // Threads that compress for the consumers made from now on: 0 (the default) one per
    // core, 1 none but the calling thread. The threads are shared by all consumers.
    static void setThreads(unsigned threads);
    // The number in effect.
    static unsigned threads();

private:
    result_t writeParallel(const uint8_t *src, size_t size);
    result_t closeParallel();

    DataConsumer *dst;
    bool owned;
    z_stream s{};
    bool failed = false;
    int flush = Z_NO_FLUSH;
    std::unique_ptr<pdeflate::ParallelDeflate> parallel;
    bool headerWritten = false;
    bool closed = false;
    result_t error = OK;      // sticks once the block stream failed
    result_t sinkResult = OK; // the destination's failure
};

} // namespace libarca
