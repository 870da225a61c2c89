#pragma once

#include <arca/ArcaWriter.h>
#include <arca/DataConsumer.h>
#include <arca/MultiDataSource.h>
#include <arca/Recipient.h>

#include <memory>
#include <vector>

namespace libarca {

// Writes version-1 containers: one XML Encryption document with an AES-256-GCM payload whose
// key is transported per certificate recipient (RSA PKCS#1 v1.5, or ECDH-ES with ConcatKDF and
// AES key wrap). Several files travel as an inner file list.
class Arca1Writer : public ArcaWriter {
public:
    Arca1Writer(DataConsumer *dst, bool take_ownership);
    ~Arca1Writer() override;

    result_t addRecipient(const Recipient &rcpt) override;
    result_t beginEncryption() override;
    result_t addFile(const std::string &name, int64_t size) override;
    result_t writeData(const uint8_t *src, size_t size) override;
    result_t finishEncryption() override;
    result_t encrypt(MultiDataSource &src, const std::vector<Recipient> &recipients) override;

    class Private;

private:
    result_t complete(result_t result);

    std::vector<Recipient> recipients;
    std::unique_ptr<Private> d;
};

} // namespace libarca
