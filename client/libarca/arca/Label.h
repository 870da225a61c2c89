#pragma once

#include <string>

namespace libarca {

// A label for log lines: the keys stay, every value (names, personal codes) becomes "*",
// a Base64 data part is reduced to its length.
std::string redactLabel(const std::string &label);

} // namespace libarca
