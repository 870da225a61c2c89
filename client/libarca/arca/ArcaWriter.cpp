/*
 * Holds the output consumer for the concrete writers and deletes it on destruction only if
 * ownership was handed over.
 */
#include <arca/ArcaWriter.h>

#include <arca/DataConsumer.h>

namespace libarca {

ArcaWriter::ArcaWriter(int version, DataConsumer *dst, bool take_ownership)
    : version(version), dst(dst), owned(take_ownership)
{
}

ArcaWriter::~ArcaWriter()
{
    if (owned)
        delete dst;
}

result_t ArcaWriter::encrypt(MultiDataSource &, const std::vector<Recipient> &)
{
    return NOT_IMPLEMENTED;
}

} // namespace libarca
