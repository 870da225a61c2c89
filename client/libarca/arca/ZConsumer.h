#pragma once

#include <arca/DataConsumer.h>

#include <zlib.h>

namespace libarca {

// Compresses into the zlib format (RFC 1950) at the default level. When it owns the
// destination, close() closes it and the destructor deletes it.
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

private:
    DataConsumer *dst;
    bool owned;
    z_stream s{};
    bool failed = false;
    int flush = Z_NO_FLUSH;
};

} // namespace libarca
