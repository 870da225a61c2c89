#pragma once

#include <cstdint>
#include <string_view>

namespace libarca {

using result_t = int64_t;

// Library-wide result codes: 0 success, 1 end of stream, negative failures.
enum ResultCode : result_t {
    OK = 0,
    END_OF_STREAM = 1,
    NOT_IMPLEMENTED = -100,
    NOT_SUPPORTED = -101,
    WRONG_ARGUMENTS = -102,
    WORKFLOW_ERROR = -103,
    IO_ERROR = -104,
    OUTPUT_ERROR = -105,
    OUTPUT_STREAM_ERROR = -106,
    INPUT_ERROR = -107,
    INPUT_STREAM_ERROR = -108,
    WRONG_KEY = -109,
    DATA_FORMAT_ERROR = -110,
    CRYPTO_ERROR = -111,
    ZLIB_ERROR = -112,
    PKCS11_ERROR = -113,
    HASH_MISMATCH = -114,
    CONFIGURATION_ERROR = -115,
    NOT_FOUND = -116,
    INTERNAL_ERROR = -117,
    UNSPECIFIED_ERROR = -199,
};

// Text of a library result code; empty when the code is not one of the library's.
std::string_view resultCodeText(result_t code);

} // namespace libarca
