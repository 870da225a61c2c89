#pragma once

#include <arca/XMLWriter.h>

namespace libarca {

class DataSource;

// Writes the inner file list: a SignedDoc root with one base64 DataFile element per file.
class SCRVWriter : public XMLWriter {
public:
    // Namespace of the file list and the media type that marks a payload holding one.
    static constexpr const char *NAMESPACE_URI = "http://scrivo.torvik.example/SCRV/v1.3#";
    static constexpr const char *SCHEMA_URI = "http://scrivo.torvik.example/SCRV/v1.3/scrv.xsd";
    // Older documents name the schema in this form.
    static constexpr const char *SCHEMA_URI_OLD = "http://scrivo.torvik.example/SCRV/v1.3.0/scrv.xsd";
    static bool isSchemaUri(const std::string &uri);

    explicit SCRVWriter(DataConsumer &dst);
    ~SCRVWriter() override;

    // Streams the rest of src as the file's content; size is written as given.
    result_t addFile(const std::string &name, const std::string &mime, int64_t size, DataSource &src);
    result_t addFile(const std::string &name, const std::string &mime, const std::vector<uint8_t> &data);

private:
    result_t addFile(const std::string &name, const std::string &mime, int64_t size,
                     const std::function<result_t(DataConsumer &)> &content);

    result_t rootResult;
    int count = 0;
};

} // namespace libarca
