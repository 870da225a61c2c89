#pragma once

#include <arca/DataConsumer.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct _xmlTextWriter;

namespace libarca {

// Streams an XML document into a DataConsumer over libxml2's text writer.
// A namespace is declared on the outermost open element that uses its prefix.
class XMLWriter {
public:
    struct NS {
        const char *prefix; // null for the default namespace
        const char *uri;
    };
    // Attribute name to value, written in map order.
    using Attributes = std::map<std::string, std::string>;

    explicit XMLWriter(DataConsumer &dst);
    virtual ~XMLWriter();
    XMLWriter(const XMLWriter &) = delete;
    XMLWriter &operator=(const XMLWriter &) = delete;

    result_t writeStartElement(const NS &ns, const std::string &name, const Attributes &attr);
    result_t writeEndElement(const NS &ns);
    result_t writeElement(const NS &ns, const std::string &name, const std::function<result_t()> &content = {});
    result_t writeElement(const NS &ns, const std::string &name, const Attributes &attr,
                          const std::function<result_t()> &content = {});
    result_t writeTextElement(const NS &ns, const std::string &name, const Attributes &attr,
                              const std::string &text);
    // The callback writes the element's bytes into the given consumer, which encodes them as base64.
    result_t writeBase64Element(const NS &ns, const std::string &name,
                                const std::function<result_t(DataConsumer &)> &content, const Attributes &attr);
    result_t writeBase64Element(const NS &ns, const std::string &name, const std::vector<uint8_t> &data,
                                const Attributes &attr);

private:
    _xmlTextWriter *w = nullptr;
    std::map<std::string_view, int> nsCount;
};

} // namespace libarca
