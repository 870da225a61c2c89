#pragma once

#include <arca/DataSource.h>

namespace libarca {

// A sequence of named files. After next() returned 0, read() and isEof() refer to the current file.
class MultiDataSource : public DataSource {
public:
    // Number of files, or NOT_IMPLEMENTED when not known in advance.
    virtual result_t fileCount();
    // Moves to the next file: 0, END_OF_STREAM when no file is left, or a negative result.
    // size is -1 when unknown.
    virtual result_t next(std::string &name, int64_t &size) = 0;
};

} // namespace libarca
