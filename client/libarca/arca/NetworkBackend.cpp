/*
 * Holds the parts of the key-server interface that need no transport: the per-thread error text,
 * the check of transaction ids and the defaults for optional TLS and proxy material.
 * NOT_IMPLEMENTED from these defaults tells the caller that no subclass supplied the material.
 */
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

bool NetworkBackend::isValidTransactionId(const std::string &id)
{
    if (id.empty())
        return false;
    // ASCII ranges, not std::isalnum: the locale must not widen the set.
    for (unsigned char c : id) {
        bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!(alnum || c == '-' || c == '.' || c == '_' || c == '~'))
            return false;
    }
    // Both names consist of permitted characters but act as path steps in a URL, so they are
    // refused separately.
    return id != "." && id != "..";
}

std::string NetworkBackend::errorText(result_t code)
{
    // The stored text wins over the code, even over OK, so it has to be emptied after a success.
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

// sendKey and fetchKey, the built-in HTTPS key-server client, are in KeyServerClient.cpp.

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
    // An override of the form without a URL serves this one too.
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
