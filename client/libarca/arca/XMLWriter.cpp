/*
 * Writes an XML document through libxml2's text writer, whose output buffer passes its bytes to a
 * DataConsumer. A counter per prefix decides which element carries the namespace declaration, and
 * binary content runs through an encoder that writes base64 into the open element. The constructor
 * starts the document and the destructor ends it, so the output is complete only after the writer
 * is gone, and the consumer must live until then. If the setup fails, there is no handle and
 * starting or ending an element gives WRONG_ARGUMENTS.
 */
#include "XMLWriter.h"

#include "XmlInit.h"

#include <libxml/xmlwriter.h>

#include <algorithm>

#include <openssl/evp.h>

namespace libarca {

namespace {

const xmlChar *X(const char *s) { return reinterpret_cast<const xmlChar *>(s); }
const xmlChar *X(const std::string &s) { return reinterpret_cast<const xmlChar *>(s.c_str()); }

// Base64-encodes what is written into it straight into the text writer, in lines of 64
// characters. Bytes are carried over between writes, so padding appears only at the very end.
class Base64Consumer final : public DataConsumer {
public:
    explicit Base64Consumer(xmlTextWriterPtr writer)
        : w(writer)
        , ctx(EVP_ENCODE_CTX_new())
    {
        if (ctx)
            EVP_EncodeInit(ctx);
    }
    ~Base64Consumer() override { EVP_ENCODE_CTX_free(ctx); }
    Base64Consumer(const Base64Consumer &) = delete;
    Base64Consumer &operator=(const Base64Consumer &) = delete;

    using DataConsumer::write;
    result_t write(const uint8_t *src, size_t size) override
    {
        if (!src || size == 0)
            return 0;
        if (!ctx)
            return IO_ERROR;
        const size_t count = size;
        while (size > 0) {
            size_t chunk = std::min<size_t>(size, CHUNK);
            // At most 65 characters per 48 input bytes, and one line carried over.
            out.resize((chunk + 96) / 48 * 65 + 1);
            int len = 0;
            // EVP puts out full lines only and keeps the rest in the context. 100 bytes give two
            // lines, 2 * 65 = 130 characters with their breaks, and 4 bytes wait for the next
            // write or for close.
            if (EVP_EncodeUpdate(ctx, out.data(), &len, src, int(chunk)) != 1 || !emit(len))
                return IO_ERROR;
            src += chunk;
            size -= chunk;
        }
        return result_t(count);
    }
    // Has to run before the element is ended, as it writes the bytes still held in the context,
    // with their padding; the destructor only frees the context. A second call writes nothing.
    result_t close() override
    {
        if (!ctx || closed)
            return closed ? OK : IO_ERROR;
        closed = true;
        // At most 47 bytes are left, which make 64 characters, a line break and a terminating
        // zero: 66 in all.
        out.resize(80);
        int len = 0;
        EVP_EncodeFinal(ctx, out.data(), &len);
        // EVP ends every line, also the last one; the text ends without a line break.
        if (len > 0 && out[size_t(len) - 1] == '\n')
            --len;
        return emit(len) ? OK : IO_ERROR;
    }
    bool isError() override { return false; }

private:
    static constexpr size_t CHUNK = 48 * 1024;

    bool emit(int len)
    {
        // No output is normal here: a write that does not fill a line only adds to the context.
        if (len <= 0)
            return true;
        // A line break that ends a block goes out before the next characters, so the text
        // never ends on one.
        if (pendingBreak) {
            if (xmlTextWriterWriteRawLen(w, reinterpret_cast<const xmlChar *>("\n"), 1) < 0)
                return false;
            pendingBreak = false;
        }
        // The break is held back until more characters follow. After exactly 48 bytes close has
        // nothing to add, so the held break is never written.
        if (out[size_t(len) - 1] == '\n') {
            pendingBreak = true;
            --len;
        }
        return len == 0 || xmlTextWriterWriteRawLen(w, reinterpret_cast<const xmlChar *>(out.data()), len) >= 0;
    }

    xmlTextWriterPtr w;
    EVP_ENCODE_CTX *ctx;
    std::vector<unsigned char> out;
    bool pendingBreak = false;
    bool closed = false;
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
    initXml();
    xmlOutputBufferPtr out = xmlOutputBufferCreateIO(writeCallback, nullptr, &dst, nullptr);
    if (!out)
        return;
    w = xmlNewTextWriter(out);
    if (!w) {
        // The text writer owns the buffer only once it has been created; until then the buffer
        // must be closed here.
        xmlOutputBufferClose(out);
        return;
    }
    xmlTextWriterStartDocument(w, nullptr, "UTF-8", nullptr);
}

XMLWriter::~XMLWriter()
{
    if (!w)
        return;
    // Ends the elements that are still open, such as those left by a failed write, and flushes the
    // buffer to the consumer.
    xmlTextWriterEndDocument(w);
    nsCount.clear();
    xmlFreeTextWriter(w);
}

result_t XMLWriter::writeStartElement(const NS &ns, const std::string &name, const Attributes &attr)
{
    if (!w)
        return WRONG_ARGUMENTS;
    // The key refers to the caller's prefix characters without copying them, so they must outlive
    // the writer. A null prefix and an empty one share a counter.
    int &count = nsCount[ns.prefix ? std::string_view(ns.prefix) : std::string_view()];
    ++count;
    // Of two nested elements with the same prefix, the outer one brings the count to 1 and
    // declares the URI, while the inner one brings it to 2 and does not. Once both are ended the
    // count is 0, and a later sibling declares it again.
    if (xmlTextWriterStartElementNS(w, ns.prefix ? X(ns.prefix) : nullptr, X(name),
                                    count == 1 && ns.uri ? X(ns.uri) : nullptr) < 0)
        return IO_ERROR;
    for (const auto &[key, value] : attr) {
        if (xmlTextWriterWriteAttribute(w, X(key), X(value)) < 0)
            return IO_ERROR;
    }
    return OK;
}

// libxml2 closes the innermost open element whatever ns says; ns only picks the counter. It must
// therefore be the one given at the start, or later declarations go wrong.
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
    // Without a callback the element stays empty. If the callback fails, its code is returned and
    // the element is left open.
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
    // This call escapes characters such as "<" and "&", so the text is passed in unescaped.
    if (xmlTextWriterWriteString(w, X(text)) < 0)
        return IO_ERROR;
    return writeEndElement(ns);
}

result_t XMLWriter::writeBase64Element(const NS &ns, const std::string &name,
                                       const std::function<result_t(DataConsumer &)> &content,
                                       const Attributes &attr)
{
    // Checked before the start tag, so a missing callback leaves the output untouched.
    if (!content)
        return WRONG_ARGUMENTS;
    if (result_t r = writeStartElement(ns, name, attr); r != OK)
        return r;
    Base64Consumer base64(w);
    // Only a negative result is a failure here, so the callback may return the byte count of its
    // last write.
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
    // Empty data needs no encoder; the element is written without content.
    if (!data.empty()) {
        Base64Consumer base64(w);
        if (base64.write(data.data(), data.size()) < 0 || base64.close() != OK)
            return IO_ERROR;
    }
    return writeEndElement(ns);
}

} // namespace libarca
