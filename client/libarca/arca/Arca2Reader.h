#pragma once

#include <arca/ArcaReader.h>

#include <memory>

namespace libarca {

class DataSource;

// Reads version-2 containers. The constructor reads and verifies the header and builds one
// lock per recipient record; last_error stays "Invalid Arca 2.0 header" when the header is
// not accepted.
class Arca2Reader : public ArcaReader {
public:
    Arca2Reader(DataSource *src, bool take_ownership = false);
    ~Arca2Reader() override;

    const std::vector<Lock> &getLocks() override;
    result_t getLockForCert(const std::vector<uint8_t> &cert) override;
    result_t getFMK(std::vector<uint8_t> &fmk, unsigned int lock_idx) override;
    result_t beginDecryption(const std::vector<uint8_t> &fmk) override;
    result_t nextFile(std::string &name, int64_t &size) override;
    result_t readData(uint8_t *dst, size_t size) override;
    result_t finishDecryption() override;
    result_t decrypt(const std::vector<uint8_t> &fmk, MultiDataConsumer *consumer) override;

    class Private;

private:
    result_t setLastError(const std::string &text, result_t code);
    result_t payloadFailure(result_t code);

    std::unique_ptr<Private> d;
};

} // namespace libarca
