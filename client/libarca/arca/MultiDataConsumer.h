#pragma once

#include <arca/DataConsumer.h>

namespace libarca {

// Receives a sequence of named files: open() starts one, write() fills it,
// the next open() or close() ends it. The name is passed exactly as stored.
class MultiDataConsumer : public DataConsumer {
public:
    virtual result_t open(const std::string &name, int64_t size) = 0;
};

} // namespace libarca
