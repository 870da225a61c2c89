/*
 * Maps the library's result codes to short English texts by a linear search of a constant table.
 */
#include "ResultCode.h"

namespace libarca {

namespace {
struct CodeText {
    result_t code;
    std::string_view text;
};

// A new ResultCode value needs a row here, or resultCodeText gives an empty view and
// NetworkBackend::errorText reports the code as unknown.
constexpr CodeText codeTexts[] = {
    {OK, "OK"},
    {END_OF_STREAM, "End of stream"},
    {NOT_IMPLEMENTED, "Method not implemented"},
    {NOT_SUPPORTED, "Method not supported"},
    {WRONG_ARGUMENTS, "Wrong arguments to a method"},
    {WORKFLOW_ERROR, "Wrong workflow sequence"},
    {IO_ERROR, "Input/Output error"},
    {OUTPUT_ERROR, "Output error"},
    {OUTPUT_STREAM_ERROR, "Output stream error"},
    {INPUT_ERROR, "Input error"},
    {INPUT_STREAM_ERROR, "Input stream error"},
    {WRONG_KEY, "Wrong key"},
    {DATA_FORMAT_ERROR, "Invalid data format"},
    {CRYPTO_ERROR, "Cryptography error"},
    {ZLIB_ERROR, "ZLib error"},
    {PKCS11_ERROR, "PKCS11 error"},
    {HASH_MISMATCH, "Hash mismatch"},
    {CONFIGURATION_ERROR, "Configuration error"},
    {NOT_FOUND, "Object not found"},
    {INTERNAL_ERROR, "Internal error"},
    {UNSPECIFIED_ERROR, "Unspecified error"},
};
} // namespace

// The view points into a string literal, so it stays valid for the whole run of the program.
std::string_view resultCodeText(result_t code)
{
    for (const CodeText &entry : codeTexts) {
        if (entry.code == code)
            return entry.text;
    }
    return {};
}

} // namespace libarca
