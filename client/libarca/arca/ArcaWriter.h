#pragma once

#include <arca/ResultCode.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace libarca {

class Configuration;
class CryptoBackend;
class DataConsumer;
class MultiDataSource;
class NetworkBackend;
struct Recipient;

// Writer of an encrypted container, whatever its format version. Use either the one-call
// encrypt(), or addRecipient()*, beginEncryption(), (addFile(), writeData()*)*, finishEncryption().
// Every operation returns 0 or a negative result code and leaves a text in last_error on failure.
class ArcaWriter {
public:
    virtual ~ArcaWriter();

    ArcaWriter(const ArcaWriter &) = delete;
    ArcaWriter &operator=(const ArcaWriter &) = delete;

    virtual result_t addRecipient(const Recipient &rcpt) = 0;
    virtual result_t beginEncryption() = 0;
    virtual result_t addFile(const std::string &name, int64_t size) = 0;
    virtual result_t writeData(const uint8_t *src, size_t size) = 0;
    virtual result_t finishEncryption() = 0;
    // The whole encryption in one call; NOT_IMPLEMENTED unless a format provides it.
    virtual result_t encrypt(MultiDataSource &src, const std::vector<Recipient> &recipients);

    // A writer of the version (1 or 2) into a new file at path, or null for another version or
    // an output that cannot be created. The file replaces one at path only when the writer
    // completed the container; the writer keeps the back-end pointers without owning them.
    static ArcaWriter *createWriter(int version, const std::string &path, Configuration *conf,
                                    CryptoBackend *crypto, NetworkBackend *network);

    int version;
    std::string last_error;

    // Set by the factory; not owned. conf and network may be null.
    Configuration *conf = nullptr;
    CryptoBackend *crypto = nullptr;
    NetworkBackend *network = nullptr;

protected:
    ArcaWriter(int version, DataConsumer *dst, bool take_ownership);

    DataConsumer *dst;
    bool owned;
};

} // namespace libarca
