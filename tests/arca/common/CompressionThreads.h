#pragma once
// The compression threads of the zlib streams made in a scope, and streams whose chosen
// block fails on its thread.

#include <arca/ZConsumer.h>

#include <pdeflate/ParallelDeflate.h>

#include <cstdint>

namespace arcatest {

class CompressionThreads {
public:
    explicit CompressionThreads(unsigned threads) { libarca::ZConsumer::setThreads(threads); }
    ~CompressionThreads() { libarca::ZConsumer::setThreads(0); }
    CompressionThreads(const CompressionThreads &) = delete;
    CompressionThreads &operator=(const CompressionThreads &) = delete;
};

// Every stream deflated while it lives fails at its block number (0 first).
class FailingBlock {
public:
    explicit FailingBlock(uint64_t number)
    {
        pdeflate::ParallelDeflate::setBlockHook([number](uint64_t block) { return block != number; });
    }
    ~FailingBlock() { pdeflate::ParallelDeflate::setBlockHook({}); }
    FailingBlock(const FailingBlock &) = delete;
    FailingBlock &operator=(const FailingBlock &) = delete;
};

} // namespace arcatest
