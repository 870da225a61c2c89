#pragma once

#include <arca/DataConsumer.h>

#include <ostream>

namespace libarca {

// A consumer over a standard output stream; built from a path it creates (truncates) the file
// in binary mode and owns it.
class OStreamConsumer : public DataConsumer {
public:
    OStreamConsumer(std::ostream *ofs, bool take_ownership = false);
    explicit OStreamConsumer(const std::string &path);
    ~OStreamConsumer() override;
    OStreamConsumer(const OStreamConsumer &) = delete;
    OStreamConsumer &operator=(const OStreamConsumer &) = delete;

    using DataConsumer::write;
    result_t write(const uint8_t *src, size_t size) override;
    // Flushes the stream; the file stays open until the consumer is destroyed.
    result_t close() override;
    bool isError() override;

private:
    std::ostream *ofs;
    bool owned;
};

} // namespace libarca
