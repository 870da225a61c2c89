/*
 * Adapts a standard input stream to the data-source interface, turning stream state bits and
 * thrown exceptions into result codes. The stream is borrowed or owned and only an owned one is
 * deleted, so a borrowed stream must outlive this object.
 */
#include "IStreamSource.h"

#include <fstream>

namespace libarca {

IStreamSource::IStreamSource(std::istream *ifs, bool take_ownership)
    : ifs(ifs)
    , owned(take_ownership)
{
}

IStreamSource::IStreamSource(const std::string &path)
    : ifs(new std::ifstream(path, std::ios_base::in | std::ios_base::binary))
    , owned(true)
{
}

IStreamSource::~IStreamSource()
{
    if (owned)
        delete ifs;
}

result_t IStreamSource::seek(uint64_t pos)
{
    try {
        if (ifs->bad())
            return INPUT_STREAM_ERROR;
        // A short read leaves failbit set, and seekg does nothing while it is set.
        ifs->clear();
        ifs->seekg(std::streamoff(pos));
        return ifs->bad() ? INPUT_STREAM_ERROR : OK;
    } catch (...) {
        return INPUT_STREAM_ERROR;
    }
}

result_t IStreamSource::read(uint8_t *dst, size_t size)
{
    try {
        // A stream that failed before its end (a file that could not be opened) has no data to give.
        if (ifs->fail() && !ifs->eof())
            return INPUT_STREAM_ERROR;
        ifs->read(reinterpret_cast<char *>(dst), std::streamsize(size));
        if (ifs->bad())
            return INPUT_STREAM_ERROR;
        // With 10 bytes left and 16 asked for, this returns 10, and the next call returns 0.
        return result_t(ifs->gcount());
    } catch (...) {
        return INPUT_STREAM_ERROR;
    }
}

bool IStreamSource::isError()
{
    return ifs->bad() || (ifs->fail() && !ifs->eof());
}

bool IStreamSource::isEof()
{
    return ifs->eof();
}

} // namespace libarca
