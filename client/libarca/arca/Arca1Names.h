#pragma once

// Namespaces and algorithm identifiers of the version-1 container (XML Encryption).
namespace libarca::Arca1 {

constexpr const char *XMLENC_NS = "http://www.w3.org/2001/04/xmlenc#";
constexpr const char *XMLENC11_NS = "http://www.w3.org/2009/xmlenc11#";
constexpr const char *XMLDSIG_NS = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char *XMLDSIG11_NS = "http://www.w3.org/2009/xmldsig11#";

constexpr const char *RSA_1_5 = "http://www.w3.org/2001/04/xmlenc#rsa-1_5";
constexpr const char *KW_AES128 = "http://www.w3.org/2001/04/xmlenc#kw-aes128";
constexpr const char *KW_AES192 = "http://www.w3.org/2001/04/xmlenc#kw-aes192";
constexpr const char *KW_AES256 = "http://www.w3.org/2001/04/xmlenc#kw-aes256";
constexpr const char *ECDH_ES = "http://www.w3.org/2009/xmlenc11#ECDH-ES";
constexpr const char *CONCAT_KDF = "http://www.w3.org/2009/xmlenc11#ConcatKDF";

// Media type of a payload that was compressed with zlib before encryption.
constexpr const char *ZLIB_MIME = "http://www.iana.org/assignments/media-types/application/zlib";

} // namespace libarca::Arca1
