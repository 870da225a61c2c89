#pragma once

#include <arca/XMLReader.h>

namespace libarca {

class MultiDataConsumer;

// Reads the inner file list: every DataFile element, whatever its namespace or depth.
class SCRVReader : public XMLReader {
public:
    explicit SCRVReader(DataSource &src) : XMLReader(src) {}

    // Delivers every DataFile to dst. A list that is not well-formed, holds an entity or a
    // document type declaration, or whose content is not base64 gives DATA_FORMAT_ERROR.
    result_t parse(MultiDataConsumer &dst);
};

} // namespace libarca
