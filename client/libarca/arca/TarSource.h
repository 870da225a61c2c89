#pragma once

#include <arca/MultiDataSource.h>
#include <arca/SkippedEntries.h>

#include <cstdint>
#include <string>

namespace libarca {

// Reads the regular files of a tar stream one after the other; other entry
// kinds (folders, links, devices) are passed over, with the PAX header that describes them,
// and counted. Long names come from PAX records, GNU long-name entries or the POSIX ustar
// prefix; large sizes from PAX records.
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

    // The entries passed over so far that hold no file.
    const SkippedEntries &skipped() const { return _skipped; }

private:
    int64_t fail(int32_t code);
    int64_t readBlock(uint8_t *block);
    int64_t parsePax(const std::string &text, std::string &path, int64_t &size, bool &hasSize);
    // Passes over an entry that is no regular file, of the given data size (-1: the header's).
    int64_t skipEntry(const uint8_t *block, int64_t size);

    DataSource *_src;
    bool _owns;
    bool _end = false;
    int32_t _error = 0;
    int64_t _paddedSize = 0;
    int64_t _size = 0;
    int64_t _position = 0;
    SkippedEntries _skipped;
};

} // namespace libarca
