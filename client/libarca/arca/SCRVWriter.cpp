/*
 * Streams a file list as XML: the constructor opens the root, addFile appends one base64 element
 * per file, and the destructor closes the root. The list is therefore complete only once the
 * writer is destroyed, and the destination must live until then.
 */
#include "SCRVWriter.h"

#include <arca/DataSource.h>

namespace libarca {

namespace {
const XMLWriter::NS SCRV{nullptr, SCRVWriter::NAMESPACE_URI};
}

bool SCRVWriter::isSchemaUri(const std::string &uri)
{
    return uri == SCHEMA_URI || uri == SCHEMA_URI_OLD;
}

SCRVWriter::SCRVWriter(DataConsumer &dst)
    : XMLWriter(dst)
{
    // A constructor returns no result, so a failure is kept here and handed back by every later
    // addFile.
    rootResult = writeStartElement(SCRV, "SignedDoc", {{"format", "SCRIVO-XML"}, {"version", "1.3"}});
}

SCRVWriter::~SCRVWriter()
{
    writeEndElement(SCRV);
}

result_t SCRVWriter::addFile(const std::string &name, const std::string &mime, int64_t size, DataSource &src)
{
    return addFile(name, mime, size, [&src](DataConsumer &dst) { return dst.writeAll(src); });
}

result_t SCRVWriter::addFile(const std::string &name, const std::string &mime, const std::vector<uint8_t> &data)
{
    return addFile(name, mime, int64_t(data.size()), [&data](DataConsumer &dst) {
        return data.empty() ? result_t(0) : dst.write(data.data(), data.size());
    });
}

result_t SCRVWriter::addFile(const std::string &name, const std::string &mime, int64_t size,
                             const std::function<result_t(DataConsumer &)> &content)
{
    if (rootResult != OK)
        return rootResult;
    // The ids run D0, D1, D2 in call order; a call refused for rootResult uses up no number.
    Attributes attr{{"ContentType", "EMBEDDED_BASE64"},
                    {"Filename", name},
                    {"Id", "D" + std::to_string(count++)},
                    {"MimeType", mime},
                    {"Size", std::to_string(size)}};
    return writeBase64Element(SCRV, "DataFile", content, attr);
}

} // namespace libarca
