#pragma once

#include <string>
#include <string_view>

namespace libarca {

// Named settings supplied by the application; an empty value means not configured.
class Configuration {
public:
    static constexpr std::string_view KEYSERVER_SEND_URL = "KEYSERVER_SEND_URL";
    static constexpr std::string_view KEYSERVER_FETCH_URL = "KEYSERVER_FETCH_URL";

    virtual ~Configuration() = default;
    // domain is a key-server identifier for the two parameters above.
    virtual std::string getValue(std::string_view domain, std::string_view param) = 0;
};

} // namespace libarca
