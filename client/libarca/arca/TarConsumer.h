#pragma once

#include <arca/MultiDataConsumer.h>

#include <cstdint>
#include <string>

namespace libarca {

// Writes a sequence of named regular files as a tar stream (ustar blocks, PAX
// records for long or non-ASCII names and large sizes) into another consumer.
class TarConsumer : public MultiDataConsumer {
public:
    TarConsumer(DataConsumer *dst, bool take_ownership);
    ~TarConsumer() override;

    TarConsumer(const TarConsumer &) = delete;
    TarConsumer &operator=(const TarConsumer &) = delete;

    using DataConsumer::write;
    int64_t write(const uint8_t *src, size_t size) override;
    int64_t close() override;
    bool isError() override;
    int64_t open(const std::string &name, int64_t size) override;

    // One PAX extended-header record: "L key=value\n", L counting the whole record.
    static std::string paxRecord(const std::string &key, const std::string &value);

private:
    int64_t writeHeader(const std::string &name, int64_t size, char typeflag);
    int64_t writePadding(uint64_t length);

    DataConsumer *_dst;
    bool _owns;
    int64_t _entrySize = 0;
    int64_t _written = 0;
};

} // namespace libarca
