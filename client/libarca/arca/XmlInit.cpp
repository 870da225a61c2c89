/*
 * Runs libxml2's parser initialisation exactly once, whichever thread calls first.
 */
#include "XmlInit.h"

#include <libxml/parser.h>

#include <mutex>

namespace libarca {

void initXml()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

} // namespace libarca
