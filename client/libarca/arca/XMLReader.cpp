/*
 * Walks an XML document node by node, with libxml2 pulling the bytes from a DataSource through a
 * callback. Each forward step, whether from read, readText or readBase64, goes through advance,
 * which remembers an error or a refused node in one flag and then takes no further step. The
 * element and attribute queries look at the node reached last and do not move. The source is held
 * by address, so it must outlive the reader.
 */
#include "XMLReader.h"

#include <arca/Logger.h>

#include "XmlInit.h"

#include <libxml/xmlreader.h>

#include <openssl/evp.h>

#include <algorithm>

namespace libarca {

namespace {

int readCallback(void *context, char *buffer, int len)
{
    auto *src = static_cast<DataSource *>(context);
    if (len <= 0)
        return 0;
    result_t r = src->read(reinterpret_cast<uint8_t *>(buffer), size_t(len));
    // libxml2 expects a byte count, 0 at the end and -1 on failure, so every negative result code
    // becomes -1.
    return r < 0 ? -1 : int(r);
}

void errorCallback(void *, xmlErrorPtr error)
{
    if (error && error->message)
        logFormat(DEBUG, __FILE__, __LINE__, "XML: line {}: {}", error->line, error->message);
}

bool isRefused(int type)
{
    return type == XML_READER_TYPE_ENTITY_REFERENCE || type == XML_READER_TYPE_ENTITY ||
           type == XML_READER_TYPE_DOCUMENT_TYPE;
}

bool isBase64Char(xmlChar c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

bool isSpace(xmlChar c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Standard base64 with any white space between the characters. False for anything else.
bool decodeSpacedBase64(const xmlChar *text, std::vector<uint8_t> &out)
{
    // The characters are checked before decoding because EVP takes a '-' as the end of the data,
    // not as an error. The count without white space is also needed for the length test.
    size_t length = 0;
    size_t characters = 0;
    for (const xmlChar *p = text; *p; ++p, ++length) {
        if (isBase64Char(*p))
            ++characters;
        else if (!isSpace(*p))
            return false;
    }
    // White space alone counts as an empty value; out stays as the caller cleared it.
    if (characters == 0)
        return true;
    if (characters % 4 != 0)
        return false;
    EVP_ENCODE_CTX *ctx = EVP_ENCODE_CTX_new();
    if (!ctx)
        return false;
    EVP_DecodeInit(ctx);
    // Four characters carry three bytes: 8 characters need 6 bytes, and 80 are added as spare
    // room.
    out.resize(characters / 4 * 3 + 80);
    size_t produced = 0;
    bool ok = true;
    for (size_t pos = 0; ok && pos < length;) {
        // EVP takes the length as an int, hence the pieces of at most 1 MiB. The context carries
        // an incomplete group of four over to the next piece.
        int chunk = int(std::min<size_t>(length - pos, 1 << 20));
        int len = 0;
        ok = EVP_DecodeUpdate(ctx, out.data() + produced, &len, text + pos, chunk) >= 0;
        produced += size_t(std::max(len, 0));
        pos += size_t(chunk);
    }
    int len = 0;
    ok = ok && EVP_DecodeFinal(ctx, out.data() + produced, &len) == 1;
    produced += size_t(std::max(len, 0));
    EVP_ENCODE_CTX_free(ctx);
    out.resize(ok ? produced : 0);
    return ok && produced > 0;
}

} // namespace

XMLReader::XMLReader(DataSource &src)
{
    initXml();
    // XML_PARSE_NOENT is left out, so references to declared entities arrive as nodes that
    // isRefused can catch. XML_PARSE_HUGE lifts the parser's limits on large text nodes.
    reader = xmlReaderForIO(readCallback, nullptr, &src, nullptr, nullptr,
                            XML_PARSE_NONET | XML_PARSE_NODICT | XML_PARSE_HUGE);
    if (reader)
        xmlTextReaderSetStructuredErrorHandler(reader, errorCallback, nullptr);
}

XMLReader::~XMLReader()
{
    if (reader)
        xmlFreeTextReader(reader);
}

bool XMLReader::advance()
{
    if (!reader || broken)
        return false;
    // The result is 1 for a node, 0 at the end and negative on an error. Only the error sets the
    // flag, so failed() can tell it from a normal end.
    int r = xmlTextReaderRead(reader);
    if (r < 0)
        broken = true;
    if (r != 1)
        return false;
    if (isRefused(xmlTextReaderNodeType(reader))) {
        LIBARCA_LOG(DEBUG, "XML: entity or document type declaration refused");
        broken = true;
        return false;
    }
    return true;
}

bool XMLReader::read()
{
    return advance();
}

bool XMLReader::isElement(std::string_view name) const
{
    if (!reader)
        return false;
    // The local name leaves out the prefix, so "x:Key" matches "Key". An end tag matches as well;
    // isEndElement tells the two apart.
    const xmlChar *local = xmlTextReaderConstLocalName(reader);
    return local && name == reinterpret_cast<const char *>(local);
}

bool XMLReader::isEndElement() const
{
    return reader && xmlTextReaderNodeType(reader) == XML_READER_TYPE_END_ELEMENT;
}

bool XMLReader::isEmptyElement() const
{
    return reader && xmlTextReaderIsEmptyElement(reader) == 1;
}

std::string XMLReader::attribute(const char *name) const
{
    if (!reader)
        return {};
    // libxml2 allocates this value, so it is copied and then freed. A missing attribute and an
    // empty one both give an empty string.
    xmlChar *value = xmlTextReaderGetAttribute(reader, reinterpret_cast<const xmlChar *>(name));
    if (!value)
        return {};
    std::string result(reinterpret_cast<const char *>(value));
    xmlFree(value);
    return result;
}

// An element written as "<a/>" has no end tag node, so this step would already leave it;
// isEmptyElement has to be asked first.
std::string XMLReader::readText()
{
    if (!advance())
        return {};
    const xmlChar *value = xmlTextReaderConstValue(reader);
    return value ? std::string(reinterpret_cast<const char *>(value)) : std::string();
}

std::vector<uint8_t> XMLReader::readBase64()
{
    std::vector<uint8_t> out;
    if (!readBase64(out))
        out.clear();
    return out;
}

bool XMLReader::readBase64(std::vector<uint8_t> &out)
{
    out.clear();
    if (!advance())
        return false;
    int type = xmlTextReaderNodeType(reader);
    if (type == XML_READER_TYPE_END_ELEMENT)
        return true;
    if (type != XML_READER_TYPE_TEXT && type != XML_READER_TYPE_CDATA &&
        type != XML_READER_TYPE_SIGNIFICANT_WHITESPACE && type != XML_READER_TYPE_WHITESPACE)
        return false;
    const xmlChar *value = xmlTextReaderConstValue(reader);
    if (!value)
        return false;
    // Text that does not decode leaves the broken flag unset, so the walk can go on after it.
    if (decodeSpacedBase64(value, out))
        return true;
    LIBARCA_LOG(ERROR, "decodeBase64: the text is not valid base64");
    out.clear();
    return false;
}

} // namespace libarca
