/*
 * Shortens a label for logging, either by cutting its Base64 part or by masking values in a single
 * pass.
 */
#include "Label.h"

namespace libarca {

std::string redactLabel(const std::string &label)
{
    size_t b64 = label.find(";base64,");
    // The marker is 8 characters long: data:;base64,QUJD becomes data:;base64,[4 characters].
    if (b64 != std::string::npos)
        return label.substr(0, b64 + 8) + "[" + std::to_string(label.size() - b64 - 8) + " characters]";
    std::string out;
    out.reserve(label.size());
    bool inValue = false;
    for (char c : label) {
        if (c == '&') {
            inValue = false;
            out.push_back(c);
        } else if (inValue) {
            // One star per value hides its length too: a=xyz&b=1 becomes a=*&b=*.
            if (out.back() != '*')
                out.push_back('*');
        } else {
            out.push_back(c);
            if (c == '=')
                inValue = true;
        }
    }
    return out;
}

} // namespace libarca
