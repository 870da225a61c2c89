// Format detection and the reader and writer factories of both container versions.
#include <arca/Arca1Reader.h>
#include <arca/Arca1Writer.h>
#include <arca/Arca2Reader.h>
#include <arca/Arca2Writer.h>
#include <arca/ArcaReader.h>
#include <arca/ArcaWriter.h>
#include <arca/AtomicFileConsumer.h>
#include <arca/IStreamSource.h>
#include <arca/Logger.h>
#include <arca/OStreamConsumer.h>
#include <arca/Utils.h>

#include <fstream>
#include <memory>

#include <sys/stat.h>

namespace libarca {

// Tells the container version from the first bytes: "ARCA" followed by the byte 2 means version 2,
// and anything else is offered to the version 1 check. The read position is not restored, so a
// caller has to seek back before parsing.
result_t ArcaReader::getArcaFileVersion(DataSource *src)
{
    if (!src || src->seek(0) != OK) {
        LIBARCA_LOG(DEBUG, "ArcaReader::getArcaFileVersion (A): Source does not support seek");
        return IO_ERROR;
    }
    uint8_t tag[5] = {};
    // A source with fewer than five bytes is no error here; it still goes on to the version 1
    // check.
    if (src->readFully(tag, sizeof(tag)) == result_t(sizeof(tag))) {
        if (tag[0] == 'A' && tag[1] == 'R' && tag[2] == 'C' && tag[3] == 'A' && tag[4] == 2)
            return 2;
        LIBARCA_LOG(DEBUG, "Arca2Reader::isArca2File: Invalid tag: {}", toHex(tag, sizeof(tag)));
    } else {
        LIBARCA_LOG(DEBUG, "Arca2Reader::isArca2File: Cannot read tag");
    }
    // The test above has consumed up to five bytes, and the version 1 check has to see the data
    // from its start.
    if (src->seek(0) != OK) {
        LIBARCA_LOG(DEBUG, "ArcaReader::getArcaFileVersion (B): Source does not support seek");
        return IO_ERROR;
    }
    if (Arca1Reader::isArca1File(src))
        return 1;
    LIBARCA_LOG(DEBUG, "ArcaReader::getArcaFileVersion: File not supported");
    return NOT_SUPPORTED;
}

// Detects the version, then builds the matching reader. The caller owns the returned object; an
// empty path, an unknown format or a reader that reports an error gives null.
ArcaReader *ArcaReader::createReader(const std::string &path, Configuration *conf, CryptoBackend *crypto,
                                     NetworkBackend *network)
{
    if (path.empty())
        return nullptr;
    auto src = std::make_unique<IStreamSource>(path);
    result_t version = getArcaFileVersion(src.get());
    LIBARCA_LOG(DEBUG, "ArcaReader::createReader: version {}", version);
    // Detection has moved the read position, and the reader has to start at the first byte.
    if (src->seek(0) != OK)
        return nullptr;
    std::unique_ptr<ArcaReader> reader;
    // release() gives the source up to the reader. Error codes from the detection match neither
    // version and end in the null return.
    if (version == 1)
        reader = std::make_unique<Arca1Reader>(src.release(), true);
    else if (version == 2)
        reader = std::make_unique<Arca2Reader>(src.release(), true);
    else
        return nullptr;
    // The constructor has no return value, so its failure shows up as a non-empty last_error.
    if (!reader->last_error.empty()) {
        LIBARCA_LOG(ERROR, "ArcaReader::createReader: {}", reader->last_error);
        return nullptr;
    }
    // These are set only after construction, so the reader constructors cannot use them.
    reader->conf = conf;
    reader->crypto = crypto;
    reader->network = network;
    return reader.release();
}

// Picks the output by what the path names now, then the writer by version. The caller owns the
// result.
ArcaWriter *ArcaWriter::createWriter(int version, const std::string &path, Configuration *conf,
                                     CryptoBackend *crypto, NetworkBackend *network)
{
    if ((version != 1 && version != 2) || path.empty())
        return nullptr;
    std::unique_ptr<DataConsumer> dst;
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts as regular. A path that does
    // not exist fails stat and takes the other branch, while a directory enters this one and is
    // turned away when the open fails.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // Devices and pipes are written in place; there is no file to keep.
        auto stream = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
        if (!stream->is_open()) {
            LIBARCA_LOG(ERROR, "ArcaWriter::createWriter: cannot open {}", path);
            return nullptr;
        }
        dst = std::make_unique<OStreamConsumer>(stream.release(), true);
    } else {
        // A new file is written beside the old one and replaces it only once complete.
        auto file = std::make_unique<AtomicFileConsumer>(path);
        // Returning here destroys the consumer, and no writer has been created yet.
        if (!file->isOpen())
            return nullptr;
        dst = std::move(file);
    }
    std::unique_ptr<ArcaWriter> writer;
    if (version == 1)
        writer = std::make_unique<Arca1Writer>(dst.release(), true);
    else
        writer = std::make_unique<Arca2Writer>(dst.release(), true);
    // As with the readers, the writer constructors run before these are set, so work that needs
    // them has to wait for later calls.
    writer->conf = conf;
    writer->crypto = crypto;
    writer->network = network;
    return writer.release();
}

} // namespace libarca
