#pragma once

#include <arca/Lock.h>
#include <arca/ResultCode.h>
#include <arca/SkippedEntries.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace libarca {

class Configuration;
class DataSource;
class CryptoBackend;
class MultiDataConsumer;
class NetworkBackend;

// Reader of an encrypted container, whatever its format version. Use getFMK() (any number of
// times), then either decrypt(), or beginDecryption(), nextFile()/readData() until nextFile()
// answers END_OF_STREAM, and finishDecryption(). Failures leave a text in last_error.
class ArcaReader {
public:
    virtual ~ArcaReader() = default;

    ArcaReader(const ArcaReader &) = delete;
    ArcaReader &operator=(const ArcaReader &) = delete;

    // The locks in the container's order; a lock index is a position in this list.
    virtual const std::vector<Lock> &getLocks() = 0;
    // Index of the first lock that the certificate's public key opens, or NOT_FOUND.
    virtual result_t getLockForCert(const std::vector<uint8_t> &cert) = 0;
    // The file master key through the lock; on failure fmk is left empty.
    virtual result_t getFMK(std::vector<uint8_t> &fmk, unsigned int lock_idx) = 0;
    virtual result_t beginDecryption(const std::vector<uint8_t> &fmk) = 0;
    // 0 with the next file, END_OF_STREAM after the last one, or a negative result.
    virtual result_t nextFile(std::string &name, int64_t &size) = 0;
    // Bytes of the current file, 0 at its end, or a negative result.
    virtual result_t readData(uint8_t *dst, size_t size) = 0;
    virtual result_t finishDecryption() = 0;
    // Every file into the consumer. Only a result of 0 means the files are authentic.
    virtual result_t decrypt(const std::vector<uint8_t> &fmk, MultiDataConsumer *consumer) = 0;

    // 2 for a version-2 container, 1 for version 1, NOT_SUPPORTED for neither, IO_ERROR when the
    // source cannot seek. Leaves the source at an unspecified position.
    static result_t getArcaFileVersion(DataSource *src);
    // A reader for the container at path, or null when it is none or its reader refused it.
    // The reader keeps the three back-end pointers without owning them.
    static ArcaReader *createReader(const std::string &path, Configuration *conf, CryptoBackend *crypto,
                                    NetworkBackend *network);

    int version;
    std::string last_error;
    // Entries of the last decryption's file archive that were passed over as no files.
    SkippedEntries skipped;

    // Set by the factory; not owned.
    Configuration *conf = nullptr;
    CryptoBackend *crypto = nullptr;
    NetworkBackend *network = nullptr;

protected:
    explicit ArcaReader(int version) : version(version) {}
};

} // namespace libarca
