#pragma once

#include <arca/DataConsumer.h>

#include <string>

namespace libarca {

// Writes a file through a temporary file beside it: close() moves the complete file into
// place, and a consumer destroyed before a successful close() removes what it wrote, so an
// existing file at the path is never lost to a failed write.
class AtomicFileConsumer : public DataConsumer {
public:
    explicit AtomicFileConsumer(const std::string &path);
    ~AtomicFileConsumer() override;
    AtomicFileConsumer(const AtomicFileConsumer &) = delete;
    AtomicFileConsumer &operator=(const AtomicFileConsumer &) = delete;

    // Whether the temporary file could be created.
    bool isOpen() const { return fd >= 0; }
    const std::string &temporaryPath() const { return tmpPath; }

    using DataConsumer::write;
    result_t write(const uint8_t *src, size_t size) override;
    // Flushes, closes and renames the file into place.
    result_t close() override;
    bool isError() override { return failed; }

private:
    std::string path;
    std::string tmpPath;
    int fd = -1;
    bool failed = false;
    bool committed = false;
};

} // namespace libarca
