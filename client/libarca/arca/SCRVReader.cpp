/*
 * Walks the XML once and hands each DataFile to the consumer as open, write and close; a failure
 * may leave earlier files already delivered.
 */
#include "SCRVReader.h"

#include <arca/Logger.h>
#include <arca/MultiDataConsumer.h>

namespace libarca {

result_t SCRVReader::parse(MultiDataConsumer &dst)
{
    while (read()) {
        if (isEndElement() || !isElement("DataFile"))
            continue;
        std::string name = attribute("Filename");
        std::vector<uint8_t> content;
        if (!isEmptyElement() && !readBase64(content)) {
            LIBARCA_LOG(ERROR, "Invalid content of file '{}' in the file list", name);
            return DATA_FORMAT_ERROR;
        }
        // The content is decoded in full before this point, so bad base64 does not open a file in
        // dst.
        if (result_t r = dst.open(name, int64_t(content.size())); r != OK)
            return r;
        if (!content.empty()) {
            if (result_t r = dst.write(content.data(), content.size()); r < 0)
                return r;
        }
        if (result_t r = dst.close(); r != OK)
            return r;
    }
    if (dst.isError())
        return IO_ERROR;
    // The loop also ends on a parse error, which only failed() tells from a normal end.
    if (failed()) {
        LIBARCA_LOG(ERROR, "The file list is not a well-formed document");
        return DATA_FORMAT_ERROR;
    }
    return OK;
}

} // namespace libarca
