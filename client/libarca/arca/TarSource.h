#pragma once

#include <arca/MultiDataSource.h>

#include <cstdint>
#include <string>

namespace libarca {

// Reads the regular files of a tar stream one after the other; other entry
// kinds are passed over. Long names come from PAX records, GNU long-name entries or the
// POSIX ustar prefix; large sizes from PAX records.
class TarSource : public MultiDataSource {
public:
    TarSource(DataSource *src, bool take_ownership);
    ~TarSource() override;

    TarSource(const TarSource &) = delete;
    TarSource &operator=(const TarSource &) = delete;

    int64_t read(uint8_t *dst, size_t size) override;
    bool isError() override;
    bool isEof() override;
    int64_t fileCount() override;
    int64_t next(std::string &name, int64_t &size) override;

private:
    int64_t fail(int32_t code);
    int64_t readBlock(uint8_t *block);
    int64_t parsePax(const std::string &text, std::string &path, int64_t &size, bool &hasSize);

    DataSource *_src;
    bool _owns;
    bool _end = false;
    int32_t _error = 0;
    int64_t _paddedSize = 0;
    int64_t _size = 0;
    int64_t _position = 0;
};

} // namespace libarca
