/*
 * Supplies the default answer for sources that cannot count their files beforehand.
 */
#include "MultiDataSource.h"

namespace libarca {

result_t MultiDataSource::fileCount()
{
    return NOT_IMPLEMENTED;
}

} // namespace libarca
