#pragma once

#include <arca/ArcaWriter.h>
#include <arca/Recipient.h>

#include <vector>

namespace libarca {

class TarConsumer;

// Writes version-2 containers: a flatbuffers header with one record per recipient, its
// HMAC, and the files as a tar stream, compressed with zlib and enciphered with
// ChaCha20-Poly1305.
class Arca2Writer : public ArcaWriter {
public:
    Arca2Writer(DataConsumer *dst, bool take_ownership);
    ~Arca2Writer() override;

    result_t addRecipient(const Recipient &rcpt) override;
    result_t beginEncryption() override;
    result_t addFile(const std::string &name, int64_t size) override;
    result_t writeData(const uint8_t *src, size_t size) override;
    result_t finishEncryption() override;
    result_t encrypt(MultiDataSource &src, const std::vector<Recipient> &recipients) override;

private:
    result_t setLastError(const std::string &text, result_t code);
    result_t buildHeader(std::vector<uint8_t> &header, const std::vector<Recipient> &rcpts,
                         const std::vector<uint8_t> &fmk);
    void dropPayload();

    TarConsumer *tar = nullptr;
    std::vector<Recipient> recipients;
    bool finished = false;
};

} // namespace libarca
