#include "XMLWriter.h"

#include <libxml/xmlwriter.h>

#include <algorithm>

namespace libarca {

namespace {

const xmlChar *X(const char *s) { return reinterpret_cast<const xmlChar *>(s); }
const xmlChar *X(const std::string &s) { return reinterpret_cast<const xmlChar *>(s.c_str()); }

// Base64-encodes what is written into it straight into the text writer. Every libxml2 call
// gets whole 3-byte groups, so padding appears only at the very end.
class Base64Consumer final : public DataConsumer {
public:
    explicit Base64Consumer(xmlTextWriterPtr writer) : w(writer) {}

    using DataConsumer::write;
    result_t write(const uint8_t *src, size_t size) override
    {
        if (!src || size == 0)
            return 0;
        const size_t count = size;
        if (held > 0) {
            while (held < 3 && size > 0) {
                buf[held++] = *src++;
                --size;
            }
            if (held < 3)
                return result_t(count);
            if (!encode(buf, 3))
                return IO_ERROR;
            held = 0;
        }
        // libxml2 takes an int count: very large writes go in pieces of whole groups.
        size_t whole = size / 3 * 3;
        while (whole > 0) {
            size_t chunk = std::min<size_t>(whole, 0x3FFFFFFE);
            if (!encode(src, chunk))
                return IO_ERROR;
            src += chunk;
            size -= chunk;
            whole -= chunk;
        }
        while (size > 0) {
            buf[held++] = *src++;
            --size;
        }
        return result_t(count);
    }
    result_t close() override
    {
        if (held > 0) {
            if (!encode(buf, held))
                return IO_ERROR;
            held = 0;
        }
        return OK;
    }
    bool isError() override { return false; }

private:
    bool encode(const uint8_t *data, size_t size)
    {
        return xmlTextWriterWriteBase64(w, reinterpret_cast<const char *>(data), 0, int(size)) >= 0;
    }

    xmlTextWriterPtr w;
    uint8_t buf[3] = {};
    size_t held = 0;
};

int writeCallback(void *context, const char *buffer, int len)
{
    auto *dst = static_cast<DataConsumer *>(context);
    if (len <= 0)
        return 0;
    result_t r = dst->write(reinterpret_cast<const uint8_t *>(buffer), size_t(len));
    return r < 0 ? -1 : int(r);
}

} // namespace

XMLWriter::XMLWriter(DataConsumer &dst)
{
    xmlOutputBufferPtr out = xmlOutputBufferCreateIO(writeCallback, nullptr, &dst, nullptr);
    if (!out)
        return;
    w = xmlNewTextWriter(out);
    if (!w) {
        xmlOutputBufferClose(out);
        return;
    }
    xmlTextWriterStartDocument(w, nullptr, "UTF-8", nullptr);
}

XMLWriter::~XMLWriter()
{
    if (!w)
        return;
    xmlTextWriterEndDocument(w);
    nsCount.clear();
    xmlFreeTextWriter(w);
}

result_t XMLWriter::writeStartElement(const NS &ns, const std::string &name, const Attributes &attr)
{
    if (!w)
        return WRONG_ARGUMENTS;
    int &count = nsCount[ns.prefix ? std::string_view(ns.prefix) : std::string_view()];
    ++count;
    if (xmlTextWriterStartElementNS(w, ns.prefix ? X(ns.prefix) : nullptr, X(name),
                                    count == 1 && ns.uri ? X(ns.uri) : nullptr) < 0)
        return IO_ERROR;
    for (const auto &[key, value] : attr) {
        if (xmlTextWriterWriteAttribute(w, X(key), X(value)) < 0)
            return IO_ERROR;
    }
    return OK;
}

result_t XMLWriter::writeEndElement(const NS &ns)
{
    if (!w)
        return WRONG_ARGUMENTS;
    if (xmlTextWriterEndElement(w) < 0)
        return IO_ERROR;
    auto it = nsCount.find(ns.prefix ? std::string_view(ns.prefix) : std::string_view());
    if (it != nsCount.end() && it->second > 0)
        --it->second;
    return OK;
}

result_t XMLWriter::writeElement(const NS &ns, const std::string &name, const std::function<result_t()> &content)
{
    return writeElement(ns, name, {}, content);
}

result_t XMLWriter::writeElement(const NS &ns, const std::string &name, const Attributes &attr,
                                 const std::function<result_t()> &content)
{
    if (result_t r = writeStartElement(ns, name, attr); r != OK)
        return r;
    if (content) {
        if (result_t r = content(); r != OK)
            return r;
    }
    return writeEndElement(ns);
}

result_t XMLWriter::writeTextElement(const NS &ns, const std::string &name, const Attributes &attr,
                                     const std::string &text)
{
    if (result_t r = writeStartElement(ns, name, attr); r != OK)
        return r;
    if (xmlTextWriterWriteString(w, X(text)) < 0)
        return IO_ERROR;
    return writeEndElement(ns);
}

result_t XMLWriter::writeBase64Element(const NS &ns, const std::string &name,
                                       const std::function<result_t(DataConsumer &)> &content,
                                       const Attributes &attr)
{
    if (!content)
        return WRONG_ARGUMENTS;
    if (result_t r = writeStartElement(ns, name, attr); r != OK)
        return r;
    Base64Consumer base64(w);
    if (result_t r = content(base64); r < 0)
        return r;
    if (base64.close() != OK)
        return IO_ERROR;
    return writeEndElement(ns);
}

result_t XMLWriter::writeBase64Element(const NS &ns, const std::string &name, const std::vector<uint8_t> &data,
                                       const Attributes &attr)
{
    if (result_t r = writeStartElement(ns, name, attr); r != OK)
        return r;
    if (!data.empty()) {
        Base64Consumer base64(w);
        if (base64.write(data.data(), data.size()) < 0 || base64.close() != OK)
            return IO_ERROR;
    }
    return writeEndElement(ns);
}

} // namespace libarca
