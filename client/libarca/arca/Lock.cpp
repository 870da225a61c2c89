/*
 * Keeps a lock's parameters as raw bytes under numeric keys, reads them back as bytes, text or an
 * integer, and parses machine-readable labels. The getters give an empty or zero value for an
 * absent parameter, so only hasParam tells absent from empty. Label parsing is static and uses no
 * lock state.
 */
#include "Lock.h"

#include "Crypto.h"
#include "Label.h"
#include "Logger.h"
#include "Utils.h"

#include <cctype>

namespace libarca {

void Lock::setParam(Params key, std::vector<uint8_t> value)
{
    params[key] = std::move(value);
}

void Lock::setParam(Params key, const uint8_t *data, size_t size)
{
    params[key] = std::vector<uint8_t>(data, data + size);
}

void Lock::setParam(Params key, const std::string &value)
{
    params[key] = std::vector<uint8_t>(value.begin(), value.end());
}

const std::vector<uint8_t> &Lock::bytesParam(Params key) const
{
    // One shared empty vector keeps the returned reference valid when the key is absent. Otherwise
    // the reference points into params and lasts only as long as that entry.
    static const std::vector<uint8_t> none;
    auto it = params.find(key);
    return it != params.end() ? it->second : none;
}

std::string Lock::stringParam(Params key) const
{
    auto it = params.find(key);
    if (it == params.end())
        return {};
    return std::string(it->second.begin(), it->second.end());
}

int32_t Lock::intParam(Params key) const
{
    auto it = params.find(key);
    if (it == params.end())
        return 0;
    // Shorter values are read whole, so the bytes 01 00 give 256; bytes after the fourth are
    // ignored.
    uint32_t v = 0;
    for (size_t i = 0; i < std::min<size_t>(4, it->second.size()); ++i)
        v = (v << 8) | it->second[i];
    return int32_t(v);
}

bool Lock::isPKI() const
{
    return type == PUBLIC_KEY || type == ARCA1 || type == SERVER;
}

bool Lock::hasSameKey(const Lock &other) const
{
    if (!isPKI() || !other.isPKI())
        return false;
    auto a = params.find(RecipientKey);
    auto b = other.params.find(RecipientKey);
    // Two locks that both lack the key do not count as equal.
    if (a == params.end() || b == other.params.end())
        return false;
    return a->second == b->second;
}

// The text after the prefix is Base64-decoded, or taken as it is without a leading comma, and then
// split at & and =. Keys are lowercased and the last duplicate wins: data:,Type=a&type=b gives
// type with the value b.
std::map<std::string, std::string> Lock::parseLabel(const std::string &label)
{
    std::map<std::string, std::string> result;
    try {
        constexpr std::string_view prefix = "data:";
        if (label.compare(0, prefix.size(), prefix) != 0)
            return result;
        std::string_view rest = std::string_view(label).substr(prefix.size());
        std::string data;
        size_t b64 = rest.find(";base64,");
        if (b64 != std::string_view::npos) {
            std::vector<uint8_t> decoded = Crypto::decodeBase64(rest.substr(b64 + 8));
            data.assign(decoded.begin(), decoded.end());
        } else if (!rest.empty() && rest.front() == ',') {
            data = std::string(rest.substr(1));
        } else {
            data = std::string(rest);
        }
        if (data.empty())
            return result;
        size_t pos = 0;
        for (;;) {
            size_t amp = data.find('&', pos);
            std::string_view pair = std::string_view(data).substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
            // A doubled or trailing & produces an empty pair, which is logged in redacted form and
            // skipped.
            if (pair.empty()) {
                ARCA_ERROR("The label '{}' is invalid", redactLabel(label));
            } else {
                size_t eq = pair.find('=');
                std::string_view key = pair.substr(0, eq);
                std::string_view value;
                if (eq != std::string_view::npos) {
                    // A second = ends the value, so a=b=c stores b. A pair without = stores an
                    // empty value.
                    size_t next = pair.find('=', eq + 1);
                    value = pair.substr(eq + 1, next == std::string_view::npos ? std::string_view::npos : next - eq - 1);
                }
                std::string k = urlDecode(key);
                for (char &c : k)
                    c = char(std::tolower(uint8_t(c)));
                result[k] = urlDecode(value);
            }
            if (amp == std::string::npos)
                break;
            pos = amp + 1;
        }
    } catch (...) {
        // Allocation failure: what was parsed so far.
    }
    return result;
}

} // namespace libarca
