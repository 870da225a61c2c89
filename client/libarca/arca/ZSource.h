#pragma once

#include <arca/DataSource.h>

#include <vector>
#include <zlib.h>

namespace libarca {

// Decompresses a zlib-format stream. Bytes after the end of the compressed stream are
// read and dropped. When it owns the source, the destructor deletes it.
class ZSource : public DataSource {
public:
    explicit ZSource(DataSource *src, bool take_ownership = false);
    ~ZSource() override;
    ZSource(const ZSource &) = delete;
    ZSource &operator=(const ZSource &) = delete;

    result_t read(uint8_t *dst, size_t size) override;
    bool isError() override;
    bool isEof() override;

private:
    DataSource *src;
    bool owned;
    z_stream s{};
    bool initialized = false;
    bool ended = false;
    result_t error = OK;
    std::vector<uint8_t> pending;
};

} // namespace libarca
