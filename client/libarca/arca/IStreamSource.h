#pragma once

#include <arca/DataSource.h>

#include <istream>

namespace libarca {

// A source over a standard input stream; built from a path it opens the file in binary mode and owns it.
class IStreamSource : public DataSource {
public:
    IStreamSource(std::istream *ifs, bool take_ownership = false);
    explicit IStreamSource(const std::string &path);
    ~IStreamSource() override;
    IStreamSource(const IStreamSource &) = delete;
    IStreamSource &operator=(const IStreamSource &) = delete;

    result_t seek(uint64_t pos) override;
    result_t read(uint8_t *dst, size_t size) override;
    bool isError() override;
    bool isEof() override;

private:
    std::istream *ifs;
    bool owned;
};

} // namespace libarca
