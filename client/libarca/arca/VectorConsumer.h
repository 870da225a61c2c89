#pragma once

#include <arca/DataConsumer.h>

#include <vector>

namespace libarca {

// Appends everything written to a byte vector that the caller keeps alive.
class VectorConsumer : public DataConsumer {
public:
    explicit VectorConsumer(std::vector<uint8_t> &target);

    using DataConsumer::write;
    result_t write(const uint8_t *src, size_t size) override;
    result_t close() override;
    bool isError() override;

private:
    std::vector<uint8_t> &dst;
};

} // namespace libarca
