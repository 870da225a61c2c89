#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace pdeflate {

class ThreadPool;

/// One raw deflate stream (RFC 1951) made of blocks deflated side by side. The input is cut
/// into blocks of blockSize bytes; each block is deflated on a pool thread with the 32 KiB
/// before it as its dictionary and ends on a byte boundary (a sync flush; the last block ends
/// the stream), and the blocks reach the sink in order, one call at a time. A block whose
/// bytes are spread as evenly as those of compressed, encrypted or random data is stored.
/// The check value of the input is computed block by block and combined.
/// At most blocksInFlight blocks are held at once, whatever the size of the input: write
/// waits while all are taken. Without a pool every block is deflated on the writing thread.
class ParallelDeflate
{
public:
    enum Check { Adler32, Crc32 };
    enum Failure { None, SinkFailed, DeflateFailed };
    /// Who calls the sink: the thread that calls write and finish (from within them), or the
    /// pool thread that finished the oldest block, while the writing thread goes on; then the
    /// writing thread may touch what the sink writes to only before the first write and after
    /// finish.
    enum Writer { WritingThread, PoolThreads };
    /// Takes the next piece of the stream; false fails the stream.
    using Sink = std::function<bool(const unsigned char *data, size_t size)>;

    static constexpr size_t blockSize = 128 * 1024;
    static constexpr size_t dictionarySize = 32 * 1024;

    /// level: zlib's compression level (Z_DEFAULT_COMPRESSION is 6).
    ParallelDeflate(ThreadPool *pool, int level, Check check, Sink sink, Writer writer = WritingThread);
    /// Waits for the blocks of this stream that are still on the pool's threads.
    ~ParallelDeflate();
    ParallelDeflate(const ParallelDeflate &) = delete;
    ParallelDeflate &operator=(const ParallelDeflate &) = delete;

    /// Adds data to the stream; false once the stream has failed.
    bool write(const unsigned char *data, size_t size);
    /// Ends the stream and hands everything still held to the sink; false when the stream
    /// failed (or was already finished).
    bool finish();

    Failure failure() const;
    /// Adler-32 or CRC-32 of everything written, complete once finished.
    uint32_t check() const;
    uint64_t bytesIn() const;
    uint64_t bytesOut() const;

    /// The most blocks one stream holds for a pool of that many threads.
    static size_t blocksInFlight(unsigned threads);
    /// Whether data looks like compressed, encrypted or random data: an order-0 entropy of
    /// at least 7.5 bits per byte (over its first GiB).
    static bool spreadEvenly(const unsigned char *data, size_t size);

    /// For tests: called before each block is deflated, on the thread that deflates it, with
    /// the block's number in its stream (0 first); false makes that block fail. Empty: none.
    static void setBlockHook(std::function<bool(uint64_t block)> hook);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace pdeflate
