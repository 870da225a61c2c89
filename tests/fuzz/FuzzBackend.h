#pragma once

#include <arca/CryptoBackend.h>
#include <arca/MultiDataConsumer.h>

#include <algorithm>
#include <string>
#include <vector>

// Answers every key operation with fixed bytes, without slow key derivations.
class FixedBackend : public libarca::CryptoBackend {
public:
    libarca::result_t decryptKey(std::vector<uint8_t> &dst, const std::vector<uint8_t> &data, bool,
                                 unsigned int) override
    {
        dst.assign(data.begin(), data.begin() + long(std::min<size_t>(data.size(), 32)));
        return libarca::OK;
    }
    libarca::result_t deriveECDH(std::vector<uint8_t> &dst, const std::vector<uint8_t> &, unsigned int) override
    {
        dst.assign(32, 0x21);
        return libarca::OK;
    }
    libarca::result_t deriveConcatKDF(std::vector<uint8_t> &dst, const std::vector<uint8_t> &, const std::string &,
                                      const std::vector<uint8_t> &, const std::vector<uint8_t> &,
                                      const std::vector<uint8_t> &, unsigned int) override
    {
        dst.assign(32, 0x42);
        return libarca::OK;
    }
    libarca::result_t deriveHMACExtract(std::vector<uint8_t> &dst, const std::vector<uint8_t> &,
                                        const std::vector<uint8_t> &, unsigned int) override
    {
        dst.assign(32, 0x43);
        return libarca::OK;
    }
    libarca::result_t secret(std::vector<uint8_t> &dst, unsigned int) override
    {
        dst.assign(32, 1);
        return libarca::OK;
    }
    libarca::result_t keyMaterial(std::vector<uint8_t> &dst, const std::vector<uint8_t> &, int32_t,
                                  unsigned int) override
    {
        dst.assign(32, 2);
        return libarca::OK;
    }
};

class NullConsumer : public libarca::MultiDataConsumer {
public:
    libarca::result_t open(const std::string &, int64_t) override { return libarca::OK; }
    using DataConsumer::write;
    libarca::result_t write(const uint8_t *, size_t size) override { return libarca::result_t(size); }
    libarca::result_t close() override { return libarca::OK; }
    bool isError() override { return false; }
};
