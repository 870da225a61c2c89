#pragma once

#include <arca/DataSource.h>

#include <string>
#include <string_view>
#include <vector>

struct _xmlTextReader;

namespace libarca {

// Pulls an XML document out of a DataSource over libxml2's text reader. Entities are never
// substituted and no DTD or network resource is loaded: an entity reference or a document type
// declaration ends the walk like a parse error does.
class XMLReader {
public:
    explicit XMLReader(DataSource &src);
    virtual ~XMLReader();
    XMLReader(const XMLReader &) = delete;
    XMLReader &operator=(const XMLReader &) = delete;

    // Advances to the next node; false at the end, on a parse error, an entity reference or a
    // document type declaration.
    bool read();
    bool isElement(std::string_view name) const;
    bool isEndElement() const;
    bool isEmptyElement() const;
    std::string attribute(const char *name) const;
    // Advances one node and gives its value; empty for an entity reference or a node without value.
    std::string readText();
    // Advances one node and decodes its value; empty when there is none or it does not decode.
    std::vector<uint8_t> readBase64();
    // Advances one node and decodes its text into out. An end tag gives no bytes; false when the
    // node is not text or the text is not valid base64.
    bool readBase64(std::vector<uint8_t> &out);
    // The walk ended on a parse error, an entity reference or a document type declaration rather
    // than at the end of a well-formed document.
    bool failed() const { return broken; }

private:
    bool advance();

    _xmlTextReader *reader = nullptr;
    bool broken = false;
};

} // namespace libarca
