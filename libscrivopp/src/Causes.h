#pragma once
// Validation causes: exceptions that carry a code and the place that found them (internal).

#include <scrivo/Exception.h>

#include <string>

namespace scrivo {

inline Exception makeCause(const char *file, int line, Exception::ExceptionCode code, const std::string &msg)
{
    Exception e(file, line, msg);
    e.setCode(code);
    return e;
}

} // namespace scrivo

#define SCRIVO_CAUSE(code, msg) ::scrivo::makeCause(__FILE__, __LINE__, code, msg)
