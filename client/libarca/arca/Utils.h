#pragma once

#include <arca/ResultCode.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace libarca {

// Two upper-case hexadecimal digits per byte.
std::string toHex(const std::vector<uint8_t> &data);
std::string toHex(const uint8_t *data, size_t size);
// Odd length gives nothing; a pair starting with a non-digit ends the conversion (rest stays zero).
std::vector<uint8_t> fromHex(std::string_view hex);
// Checks the UTF-8 byte structure only (no overlong or surrogate checks).
bool isValidUtf8(std::string_view text);

// Splits an https URL; DATA_FORMAT_ERROR when unparsable, CONFIGURATION_ERROR for another scheme.
// One trailing "/" is removed from the path.
result_t parseUrl(const std::string &url, std::string &host, int &port, std::string &path);
// "https://host:port/"
std::string buildUrl(const std::string &host, int port);

// Percent-encoding of label keys and values: unreserved characters stay, blank is "+".
std::string urlEncode(std::string_view text);
// "+" is a blank, "%XX" a byte; a malformed escape is kept as it stands.
std::string urlDecode(std::string_view text);

} // namespace libarca
