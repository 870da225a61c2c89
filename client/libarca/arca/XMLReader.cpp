#include "XMLReader.h"

#include <arca/Crypto.h>
#include <arca/Logger.h>

#include <libxml/xmlreader.h>

namespace libarca {

namespace {

int readCallback(void *context, char *buffer, int len)
{
    auto *src = static_cast<DataSource *>(context);
    if (len <= 0)
        return 0;
    result_t r = src->read(reinterpret_cast<uint8_t *>(buffer), size_t(len));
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

std::string stripSpace(const xmlChar *value)
{
    std::string text;
    for (const xmlChar *p = value; *p; ++p) {
        if (*p != ' ' && *p != '\n' && *p != '\r' && *p != '\t')
            text.push_back(char(*p));
    }
    return text;
}

} // namespace

XMLReader::XMLReader(DataSource &src)
{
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
    xmlChar *value = xmlTextReaderGetAttribute(reader, reinterpret_cast<const xmlChar *>(name));
    if (!value)
        return {};
    std::string result(reinterpret_cast<const char *>(value));
    xmlFree(value);
    return result;
}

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
    std::string text = stripSpace(value);
    if (text.empty())
        return true;
    out = Crypto::decodeBase64(text);
    return !out.empty();
}

} // namespace libarca
