#pragma once

#include <arca/DataSource.h>

#include <vector>

namespace libarca {

// A source over a byte vector that the caller keeps alive.
class VectorSource : public DataSource {
public:
    explicit VectorSource(const std::vector<uint8_t> &data);

    result_t seek(uint64_t pos) override;
    result_t read(uint8_t *dst, size_t size) override;
    bool isError() override;
    bool isEof() override;

private:
    const std::vector<uint8_t> &data;
    uint64_t ptr = 0;
};

} // namespace libarca
