#pragma once

#include <arca/ArcaReader.h>
#include <arca/DataSource.h>

#include <memory>

namespace libarca {

// Reads version-1 containers (XML Encryption documents): one lock per EncryptedKey, the content
// key recovered through the crypto backend, the payload deciphered into memory.
class Arca1Reader : public ArcaReader {
public:
    Arca1Reader(DataSource *src, bool take_ownership = false);
    ~Arca1Reader() override;

    // Whether the bytes at the source's position start an XML document.
    static bool isArca1File(DataSource *src);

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
    std::unique_ptr<Private> d;
};

} // namespace libarca
