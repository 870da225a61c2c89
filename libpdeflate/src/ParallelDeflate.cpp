#include <pdeflate/ParallelDeflate.h>
#include <pdeflate/ThreadPool.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace pdeflate {

namespace {

const size_t maxStored = 65535; // one stored deflate block

std::mutex hookMutex;
std::atomic<bool> hooked{false};
std::function<bool(uint64_t)> blockHook;

bool hookAllows(uint64_t block)
{
    if(!hooked.load(std::memory_order_acquire))
        return true;
    std::function<bool(uint64_t)> hook;
    {
        std::lock_guard<std::mutex> lock(hookMutex);
        hook = blockHook;
    }
    return !hook || hook(block);
}

/// The deflate state of one thread, kept between blocks.
struct ThreadStream
{
    z_stream z{};
    int level = INT_MIN;
    bool ready = false;
    ~ThreadStream()
    {
        if(ready)
            deflateEnd(&z);
    }
    z_stream *get(int wanted)
    {
        if(ready && level == wanted)
            return deflateReset(&z) == Z_OK ? &z : nullptr;
        if(ready)
            deflateEnd(&z);
        ready = false;
        z = z_stream{};
        if(deflateInit2(&z, wanted, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return nullptr;
        ready = true;
        level = wanted;
        return &z;
    }
};

z_stream *threadStream(int level)
{
    thread_local ThreadStream stream;
    return stream.get(level);
}

struct Slot
{
    enum State { Free, Filling, Queued, Done, Failed };
    // The dictionary right before the data: in[dictionarySize - dictLen, dictionarySize).
    std::vector<unsigned char> in;
    size_t dictLen = 0, len = 0;
    std::vector<unsigned char> out;
    size_t outLen = 0;
    bool stored = false;       // out holds only the headers of stored blocks
    uint32_t check = 0;
    uint64_t number = 0;
    bool last = false;
    State state = Free;

    unsigned char *data() { return in.data() + ParallelDeflate::dictionarySize; }
};

/// Stored blocks: the block starts on a byte boundary, so each is a header byte, LEN and
/// NLEN, then the bytes themselves, which are written from the input as they are. out holds
/// the five-byte headers.
void storeBlock(Slot &s)
{
    const size_t pieces = std::max<size_t>(1, (s.len + maxStored - 1) / maxStored);
    s.out.resize(pieces * 5);
    unsigned char *o = s.out.data();
    size_t left = s.len;
    for(size_t i = 0; i < pieces; ++i)
    {
        const size_t n = std::min(left, maxStored);
        *o++ = (s.last && i + 1 == pieces) ? 1 : 0;
        *o++ = static_cast<unsigned char>(n);
        *o++ = static_cast<unsigned char>(n >> 8);
        *o++ = static_cast<unsigned char>(~n);
        *o++ = static_cast<unsigned char>(~n >> 8);
        left -= n;
    }
    s.outLen = s.out.size();
    s.stored = true;
}

void countBytes(uint32_t (&counts)[4][256], const unsigned char *data, size_t size)
{
    size_t i = 0;
    for(; i + 4 <= size; i += 4)
    {
        ++counts[0][data[i]];
        ++counts[1][data[i + 1]];
        ++counts[2][data[i + 2]];
        ++counts[3][data[i + 3]];
    }
    for(; i < size; ++i)
        ++counts[0][data[i]];
}

bool highEntropy(const uint32_t (&counts)[4][256], size_t size)
{
    double bits = 0;
    for(int b = 0; b < 256; ++b)
    {
        const size_t c = size_t(counts[0][b]) + counts[1][b] + counts[2][b] + counts[3][b];
        if(c)
            bits -= double(c) * std::log2(double(c) / double(size));
    }
    return bits / double(size) >= 7.5;
}

/// Whether a block is better stored: its bytes are spread evenly, judged by four stripes
/// of 8 KiB across it (a quarter of a whole block).
bool looksStored(const unsigned char *data, size_t size)
{
    const size_t stripe = 8192;
    if(size <= 4 * stripe)
        return ParallelDeflate::spreadEvenly(data, size);
    uint32_t counts[4][256] = {};
    const size_t step = (size - stripe) / 3;
    for(size_t i = 0; i < 4; ++i)
        countBytes(counts, data + i * step, stripe);
    return highEntropy(counts, 4 * stripe);
}

/// Deflates one block into s.out; false on a zlib failure.
bool deflateBlock(Slot &s, int level, ParallelDeflate::Check check)
{
    const unsigned char *data = s.data();
    s.check = check == ParallelDeflate::Adler32 ? uint32_t(adler32(1, data, uInt(s.len)))
                                                 : uint32_t(crc32(0, data, uInt(s.len)));
    if(s.len >= 512 && looksStored(data, s.len))
    {
        storeBlock(s);
        return true;
    }
    s.stored = false;
    z_stream *z = threadStream(level);
    if(!z)
        return false;
    if(s.dictLen && deflateSetDictionary(z, data - s.dictLen, uInt(s.dictLen)) != Z_OK)
        return false;
    const int flush = s.last ? Z_FINISH : Z_SYNC_FLUSH;
    s.out.resize(deflateBound(z, uLong(s.len)) + 64);
    z->next_in = const_cast<unsigned char *>(data);
    z->avail_in = uInt(s.len);
    size_t produced = 0;
    for(;;)
    {
        z->next_out = s.out.data() + produced;
        z->avail_out = uInt(s.out.size() - produced);
        int rv = deflate(z, flush);
        produced = s.out.size() - z->avail_out;
        if(rv == Z_STREAM_ERROR)
            return false;
        if(s.last ? rv == Z_STREAM_END : (z->avail_in == 0 && z->avail_out > 6))
            break;
        if(z->avail_out > 6 && rv == Z_BUF_ERROR)
            return false; // no progress with room to spare
        s.out.resize(s.out.size() + 65536);
    }
    s.outLen = produced;
    return true;
}

} // namespace

struct ParallelDeflate::Private
{
    ThreadPool *pool;
    int level;
    Check checkKind;
    Sink sink;
    Writer writer;
    std::vector<Slot> slots;   // a ring: head is the oldest block not yet written

    std::mutex mutex;          // guards what follows up to the writing thread's own
    std::condition_variable changed;
    size_t head = 0, used = 0; // used: slots taken, from head on
    size_t busy = 0;           // jobs on the pool's threads
    bool writing = false;      // a thread is in the sink
    Failure failure = None;
    uint32_t check = 0;
    uint64_t out = 0;

    // The writing thread's own.
    Slot *filling = nullptr;
    Slot *previous = nullptr;  // the block submitted last: the next block's dictionary
    bool finished = false;
    uint64_t in = 0, blocks = 0;

    Slot &at(size_t i) { return slots[i % slots.size()]; }

    bool writeStored(const Slot &h)
    {
        const unsigned char *data = h.in.data() + dictionarySize;
        size_t left = h.len;
        for(size_t at = 0; at < h.outLen; at += 5)
        {
            const size_t n = std::min(left, maxStored);
            if(!sink(h.out.data() + at, 5) || (n && !sink(data, n)))
                return false;
            data += n;
            left -= n;
        }
        return true;
    }

    /// With mutex held: writes the deflated blocks from the head on, unless another thread
    /// is doing so.
    void writeReady(std::unique_lock<std::mutex> &lock)
    {
        if(writing)
            return;
        writing = true;
        while(failure == None && used)
        {
            Slot &h = at(head);
            if(h.state == Slot::Failed)
                failure = DeflateFailed;
            if(h.state != Slot::Done)
                break;
            lock.unlock();
            bool ok = false;
            try {
                ok = h.stored ? writeStored(h) : sink(h.out.data(), h.outLen);
            } catch(...) {
                ok = false;
            }
            lock.lock();
            if(!ok)
            {
                failure = SinkFailed;
                break;
            }
            check = checkKind == Adler32 ? uint32_t(adler32_combine(check, h.check, z_off_t(h.len)))
                                         : uint32_t(crc32_combine(check, h.check, z_off_t(h.len)));
            out += h.outLen + (h.stored ? h.len : 0);
            h.state = Slot::Free;
            head = (head + 1) % slots.size();
            --used;
        }
        writing = false;
        changed.notify_all();
    }

    void job(Slot &s)
    {
        bool ok = false;
        try {
            ok = hookAllows(s.number) && deflateBlock(s, level, checkKind);
        } catch(...) {
            ok = false; // allocation
        }
        std::unique_lock<std::mutex> lock(mutex);
        s.state = ok ? Slot::Done : Slot::Failed;
        if(writer == PoolThreads)
            writeReady(lock);
        --busy;
        // Under the lock: the stream may be gone as soon as it is released.
        changed.notify_all();
    }

    /// On the writing thread: waits until done() holds, writing the blocks as they are ready
    /// unless the pool's threads write them; false once the stream failed.
    template<class Done>
    bool waitUntil(std::unique_lock<std::mutex> &lock, Done done)
    {
        for(;;)
        {
            if(failure != None)
                return false;
            if(done())
                return true;
            const Slot::State state = used ? at(head).state : Slot::Free;
            if(state == Slot::Failed)
            {
                failure = DeflateFailed;
                return false;
            }
            if(writer == WritingThread && state == Slot::Done)
                writeReady(lock);
            else
                changed.wait(lock);
        }
    }

    /// Takes the next slot for input, once one is free.
    bool acquire()
    {
        Slot *s = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex);
            if(!waitUntil(lock, [this] { return used < slots.size(); }))
                return false;
            s = &at(head + used);
            ++used;
            s->state = Slot::Filling;
        }
        if(s->in.empty())
            s->in.resize(dictionarySize + blockSize);
        size_t dictLen = 0;
        if(previous)
        {
            // The stream's last 32 KiB, which end the previous slot's buffer (with a single
            // slot, this one's). Deflating it only reads it.
            dictLen = std::min(previous->dictLen + previous->len, dictionarySize);
            std::memmove(s->data() - dictLen, previous->data() + previous->len - dictLen, dictLen);
        }
        s->dictLen = dictLen;
        s->len = 0;
        filling = s;
        return true;
    }

    bool submit(bool last)
    {
        Slot &s = *filling;
        filling = nullptr;
        previous = &s;
        s.last = last;
        s.number = blocks++;
        {
            std::lock_guard<std::mutex> lock(mutex);
            s.state = Slot::Queued;
            ++busy;
        }
        if(!pool)
            job(s);
        else
        {
            try {
                pool->run([this, &s] { job(s); });
            } catch(...) {
                std::lock_guard<std::mutex> lock(mutex);
                s.state = Slot::Failed;
                --busy;
                changed.notify_all();
            }
        }
        std::unique_lock<std::mutex> lock(mutex);
        if(writer == WritingThread)
            writeReady(lock);
        return failure == None;
    }
};

size_t ParallelDeflate::blocksInFlight(unsigned threads)
{
    // Four for each thread keep them busy while the writer writes, also when threads are slow
    // to be scheduled; 64 blocks are about 18 MiB.
    return std::clamp<size_t>(size_t(threads) * 4, 8, 64);
}

bool ParallelDeflate::spreadEvenly(const unsigned char *data, size_t size)
{
    if(size == 0)
        return false;
    size = std::min<size_t>(size, size_t(1) << 30); // the counters stay within 32 bits
    uint32_t counts[4][256] = {};
    countBytes(counts, data, size);
    return highEntropy(counts, size);
}

void ParallelDeflate::setBlockHook(std::function<bool(uint64_t block)> hook)
{
    std::lock_guard<std::mutex> lock(hookMutex);
    blockHook = std::move(hook);
    hooked.store(bool(blockHook), std::memory_order_release);
}

ParallelDeflate::ParallelDeflate(ThreadPool *pool, int level, Check check, Sink sink, Writer writer)
    : d(std::make_unique<Private>())
{
    d->pool = pool;
    d->level = level;
    d->checkKind = check;
    d->sink = std::move(sink);
    d->writer = writer;
    d->check = check == Adler32 ? 1 : 0;
    d->slots.resize(pool ? blocksInFlight(pool->size()) : 1);
}

ParallelDeflate::~ParallelDeflate()
{
    std::unique_lock<std::mutex> lock(d->mutex);
    d->changed.wait(lock, [this] { return d->busy == 0 && !d->writing; });
}

bool ParallelDeflate::write(const unsigned char *data, size_t size)
{
    if(d->finished || failure() != None)
        return false;
    while(size)
    {
        if(!d->filling && !d->acquire())
            return false;
        Slot &s = *d->filling;
        if(s.len == blockSize)
        {
            // A full block goes once more follows, so that the last one can end the stream.
            if(!d->submit(false))
                return false;
            continue;
        }
        const size_t n = std::min(size, blockSize - s.len);
        std::memcpy(s.data() + s.len, data, n);
        s.len += n;
        d->in += n;
        data += n;
        size -= n;
    }
    return true;
}

bool ParallelDeflate::finish()
{
    if(d->finished || failure() != None)
        return false;
    if(!d->filling && !d->acquire())
        return false;
    if(!d->submit(true))
        return false;
    std::unique_lock<std::mutex> lock(d->mutex);
    if(!d->waitUntil(lock, [this] { return d->used == 0; }))
        return false;
    d->finished = true;
    return true;
}

ParallelDeflate::Failure ParallelDeflate::failure() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->failure;
}

uint32_t ParallelDeflate::check() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->check;
}

uint64_t ParallelDeflate::bytesIn() const
{
    return d->in;
}

uint64_t ParallelDeflate::bytesOut() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->out;
}

} // namespace pdeflate
