/*
 * Turns bytes into text and back, as hexadecimal or percent-encoding, checks text for UTF-8
 * structure, and takes https URLs apart or builds them. The functions share no state. Both
 * decoders get their digit values from one helper, whose -1 marks a character that is no
 * hexadecimal digit.
 */
#include "Utils.h"

#include "Logger.h"

#include <openssl/crypto.h>
#include <openssl/http.h>

#include <cstdlib>

namespace libarca {

namespace {
// Takes both letter cases, so lower-case input decodes too although the encoders here write upper
// case: 'b' gives 'b' - 'a' + 10 = 11.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

std::string toHex(const uint8_t *data, size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        // The high half goes first: 0x3A becomes '3', then 'A'.
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0x0F]);
    }
    return out;
}

std::string toHex(const std::vector<uint8_t> &data)
{
    return toHex(data.data(), data.size());
}

std::vector<uint8_t> fromHex(std::string_view hex)
{
    if (hex.size() % 2 != 0)
        return {};
    std::vector<uint8_t> out(hex.size() / 2, 0);
    for (size_t i = 0; i < out.size(); ++i) {
        int hi = hexValue(hex[2 * i]);
        if (hi < 0)
            break;
        int lo = hexValue(hex[2 * i + 1]);
        out[i] = uint8_t(lo < 0 ? hi : hi * 16 + lo);
    }
    return out;
}

bool isValidUtf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        uint8_t c = uint8_t(text[i]);
        size_t follow = 0;
        if (c < 0x80)
            follow = 0;
        else if ((c & 0xE0) == 0xC0)
            follow = 1;
        else if ((c & 0xF0) == 0xE0)
            follow = 2;
        else if ((c & 0xF8) == 0xF0)
            follow = 3;
        else
            return false;
        // As i is below the size, the subtraction cannot wrap. A sequence cut off by the end, such
        // as 0xE2 as the last byte (2 needed, 0 left), is refused before the loop below could read
        // past the text.
        if (text.size() - i - 1 < follow)
            return false;
        for (size_t k = 1; k <= follow; ++k) {
            if ((uint8_t(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += follow + 1;
    }
    return true;
}

result_t parseUrl(const std::string &url, std::string &host, int &port, std::string &path)
{
    char *scheme = nullptr, *h = nullptr, *pth = nullptr, *ps = nullptr;
    int pport = 0;
    if (OSSL_parse_url(url.c_str(), &scheme, nullptr, &h, &ps, &pport, &pth, nullptr, nullptr) != 1)
        return DATA_FORMAT_ERROR;
    if (pport == 0 && ps)
        pport = std::atoi(ps);
    // OpenSSL reports no default port: a URL without one means the https port.
    if (pport == 0)
        pport = 443;
    OPENSSL_free(ps);
    // The parts are copied before OpenSSL's strings are freed, and the scheme is checked only
    // afterwards, so that early return has nothing left to free.
    std::string s = scheme ? scheme : "";
    std::string hs = h ? h : "", pa = pth ? pth : "";
    OPENSSL_free(scheme);
    OPENSSL_free(h);
    OPENSSL_free(pth);
    if (s != "https") {
        ARCA_ERROR("URL scheme must be https: {}", url);
        return CONFIGURATION_ERROR;
    }
    // A path of just "/" becomes empty.
    if (!pa.empty() && pa.back() == '/')
        pa.pop_back();
    // The outputs are set only after all checks, so a failing call leaves the caller's values as
    // they were.
    host = std::move(hs);
    port = pport;
    path = std::move(pa);
    return OK;
}

std::string buildUrl(const std::string &host, int port)
{
    return "https://" + host + ":" + std::to_string(port) + "/";
}

std::string urlEncode(std::string_view text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Without the unsigned type a byte such as 0xC3 could be negative and index outside the
        // digit table; here it gives 12 and 3, so "%C3".
        uint8_t c = uint8_t(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(char(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0F]);
        }
    }
    return out;
}

std::string urlDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size()) {
            int hi = hexValue(text[i + 1]);
            if (hi < 0) {
                // Only the "%" is consumed here; what follows is decoded on its own, so "%+1"
                // gives "% 1".
                out.push_back(c);
                continue;
            }
            int lo = hexValue(text[i + 2]);
            out.push_back(char(lo < 0 ? hi : hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace libarca
