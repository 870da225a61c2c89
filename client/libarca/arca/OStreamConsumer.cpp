#include "OStreamConsumer.h"

#include <fstream>

namespace libarca {

OStreamConsumer::OStreamConsumer(std::ostream *ofs, bool take_ownership)
    : ofs(ofs)
    , owned(take_ownership)
{
}

OStreamConsumer::OStreamConsumer(const std::string &path)
    : ofs(new std::ofstream(path, std::ios_base::out | std::ios_base::trunc | std::ios_base::binary))
    , owned(true)
{
}

OStreamConsumer::~OStreamConsumer()
{
    if (owned)
        delete ofs;
}

result_t OStreamConsumer::write(const uint8_t *src, size_t size)
{
    try {
        ofs->write(reinterpret_cast<const char *>(src), std::streamsize(size));
        // A stream that could not be opened only sets the fail state: the bytes are lost all the same.
        return ofs->fail() ? OUTPUT_STREAM_ERROR : result_t(size);
    } catch (...) {
        return OUTPUT_STREAM_ERROR;
    }
}

result_t OStreamConsumer::close()
{
    try {
        ofs->flush();
        return ofs->fail() ? OUTPUT_STREAM_ERROR : OK;
    } catch (...) {
        return OUTPUT_STREAM_ERROR;
    }
}

bool OStreamConsumer::isError()
{
    return ofs->fail();
}

} // namespace libarca
