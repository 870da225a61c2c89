#pragma once

#include <string_view>

namespace libarca {

// Certificate-policy arcs of the home country's certification services (private-enterprise
// arcs). Test certificates carry them behind "2.999.".
constexpr std::string_view tspLegacyPolicyArc = "1.3.6.1.4.1.51361";
constexpr std::string_view tspPolicyArc = "1.3.6.1.4.1.51455";
constexpr std::string_view idCardPolicyArc = "1.3.6.1.4.1.51643";
constexpr std::string_view testPolicyPrefix = "2.999.";

} // namespace libarca
