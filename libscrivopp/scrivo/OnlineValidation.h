#pragma once

// The online validation service and the SCRV format: what this library sends, what it
// expects back, and how it reads SCRV files. Both are the library's own.
//
// Which files go to the service
//   Files the library cannot validate itself: PDF files, SCRV files, and ASiC containers
//   that hold CAdES signatures (META-INF/*signature*.p7s). Container::openPtr first asks the
//   ContainerOpenCB's validateOnline(); false makes it throw an Exception whose message
//   contains "Online validation disabled" and nothing is sent.
//
// Request
//   POST to Conf::verifyServiceUri(), over HTTPS verified against the system's certificate
//   store, or exclusively against ConfV5::validationServiceCerts() when that list holds a
//   certificate (empty entries are skipped). Proxy, user agent and time-out as for every
//   request of the library. Content-Type: application/json; the body is one object:
//     {
//       "version": 1,
//       "fileName": "<the file's name, UTF-8>",
//       "mediaType": "application/pdf" | "application/x-scrv" | "application/vnd.etsi.asic-e+zip"
//                    | "application/vnd.etsi.asic-s+zip",
//       "document": "<the whole file, Base64>"
//     }
//   Files up to 64 MiB are sent.
//
// Reply
//   HTTP 200 with Content-Type application/json, at most 16 MiB, one object:
//     {
//       "signatures": [
//         {
//           "id": "S0",                              (required, unique)
//           "indication": "TOTAL-PASSED" | "TOTAL-FAILED" | "INDETERMINATE",   (required)
//           "subIndication": "HASH_FAILURE",        (ETSI EN 319 102-1; optional)
//           "qualified": true,                       (a qualified signature or seal; optional, false)
//           "format": "PAdES_BASELINE_LT",           (Signature::profile; optional)
//           "signedBy": "…",                         (optional)
//           "signingCertificate": "<Base64 DER>",    (optional)
//           "signatureMethod": "<URI>",              (optional)
//           "claimedSigningTime": "2024-05-01T10:00:00Z",   (optional, as every time below)
//           "bestSignatureTime": "…",                (the trusted signing time)
//           "timeStampTime": "…", "timeStampCertificate": "<Base64 DER>",
//           "ocspTime": "…", "ocspCertificate": "<Base64 DER>",
//           "errors": ["…"], "warnings": ["…"]      (texts; optional)
//         }
//       ]
//     }
//   Any other status is a failure with the codes of Exception.h (401 and 403: 11).
//
// Validation of such a signature (Signature::validate)
//   TOTAL-PASSED   valid; under POLv2 a signature that is not "qualified" fails with
//                  NotQualified (9), so it is valid only under POLv1
//   TOTAL-FAILED   SignatureValueInvalid (51), with the sub-indication and the errors
//   INDETERMINATE  CertificateUnknown (6), with the sub-indication and the errors
//   A reply that cannot be read fails the open (ServiceUrlInvalid, 102). When the service
//   cannot be reached, a PDF or SCRV file does not open (the network codes); an ASiC
//   container with CAdES signatures opens and those signatures validate as
//   ValidationDataMissing (10).
//
// SCRV files (media type "application/x-scrv", names ending in ".scrv")
//   The older signed-file format, read here only for its files; its signatures are the
//   online validation service's to judge, and SCRV files are never written or changed. Kept
//   minimal on purpose: one UTF-8 XML document, no document type declaration, at most 64 MiB:
//     <scrv:ScrvFile xmlns:scrv="urn:torvik:scrivo:scrv:1" version="1">
//       <scrv:DataFile Id="D0" Filename="report.txt" MimeType="text/plain">Base64 content</scrv:DataFile>
//       …
//       <scrv:Signature Id="S0">… (opaque to this library) …</scrv:Signature>
//       …
//     </scrv:ScrvFile>
//   Data file names follow the rules of container entries (no folders, no "..", no control
//   characters); Filename values must be unique.

namespace scrivo {
namespace online {

/// The media type of SCRV files.
inline constexpr char SCRV_MEDIA_TYPE[] = "application/x-scrv";
/// The namespace of SCRV documents.
inline constexpr char SCRV_NAMESPACE[] = "urn:torvik:scrivo:scrv:1";

} // namespace online
} // namespace scrivo
