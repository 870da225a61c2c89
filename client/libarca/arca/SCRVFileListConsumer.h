#pragma once

#include <arca/DecryptedFile.h>
#include <arca/MultiDataConsumer.h>

#include <vector>

namespace libarca {

// Collects the files of an inner file list in memory.
class SCRVFileListConsumer : public MultiDataConsumer {
public:
    explicit SCRVFileListConsumer(std::vector<DecryptedFile> &files) : files(files) {}

    result_t open(const std::string &name, int64_t size) override;
    using DataConsumer::write;
    result_t write(const uint8_t *src, size_t size) override;
    result_t close() override { return OK; }
    bool isError() override { return false; }

private:
    std::vector<DecryptedFile> &files;
};

} // namespace libarca
