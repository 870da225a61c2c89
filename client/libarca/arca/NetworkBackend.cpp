#include "NetworkBackend.h"

#include <fmt/format.h>

namespace libarca {

namespace {
thread_local std::string lastNetworkError;
} // namespace

const std::string &NetworkBackend::lastError()
{
    return lastNetworkError;
}

void NetworkBackend::setLastError(std::string text)
{
    lastNetworkError = std::move(text);
}

std::string NetworkBackend::errorText(result_t code)
{
    if (!lastNetworkError.empty())
        return lastNetworkError;
    if (code == NETWORK_ERROR)
        return "NetworkBackend: Network error";
    if (code == OK)
        return {};
    std::string_view text = resultCodeText(code);
    if (!text.empty())
        return std::string(text);
    return fmt::format("Unknown result code {}", code);
}

// The built-in HTTPS key-server client lives with the key-server transport; until a
// transport is linked the base operations report NOT_IMPLEMENTED.
result_t NetworkBackend::sendKey(CapsuleInfo &, const std::string &, const std::vector<uint8_t> &,
                                 const std::vector<uint8_t> &, const std::string &, uint64_t)
{
    return NOT_IMPLEMENTED;
}

result_t NetworkBackend::fetchKey(std::vector<uint8_t> &, const std::string &, const std::string &)
{
    return NOT_IMPLEMENTED;
}

result_t NetworkBackend::clientTlsCertificate(std::vector<uint8_t> &)
{
    return NOT_IMPLEMENTED;
}

result_t NetworkBackend::peerTlsCertificates(std::vector<std::vector<uint8_t>> &)
{
    return NOT_IMPLEMENTED;
}

result_t NetworkBackend::peerTlsCertificates(std::vector<std::vector<uint8_t>> &dst, const std::string &)
{
    return peerTlsCertificates(dst);
}

result_t NetworkBackend::proxyCredentials(ProxyCredentials &)
{
    return NOT_IMPLEMENTED;
}

result_t NetworkBackend::signTlsDigest(std::vector<uint8_t> &, HashAlgorithm, const std::vector<uint8_t> &)
{
    return NOT_IMPLEMENTED;
}

} // namespace libarca
