#pragma once
// HTTP and HTTPS requests of the library: proxy from the configuration, the user agent, a
// time-out, a size cap on the reply, TLS verified against the system store or exclusively
// against pinned certificates, and the failures mapped to the codes of Exception.h (internal).

#include <scrivo/X509Cert.h>

#include <string>
#include <vector>

namespace scrivo {
namespace http {

/// Which service answers: chooses the code of a refused access (401, 403).
enum class Service { Generic, TimeStamp, Ocsp, TrustedList, Validation };

struct Request {
    Service service = Service::Generic;
    std::string method = "GET";
    std::string url;
    std::string contentType;                // of the body
    std::vector<unsigned char> body;
    std::vector<std::string> accept;        // content types accepted for the reply; empty: any
    size_t maxSize = 1 << 20;               // the reply's body
    int timeout = 20;                       // seconds, for connecting and for each read and write
    /// HTTPS: the server's certificate must chain to one of these (empty ones are skipped,
    /// they never widen the pinning); without any the system's certificate store decides.
    std::vector<X509Cert> pins;
    std::string userAgent;                  // empty: the library's user agent
};

struct Response {
    int status = 0;
    std::string contentType;                // lower case, without parameters
    std::vector<unsigned char> body;
};

/// Sends the request. Throws Exception (codes of Exception.h) when the service cannot be
/// reached, TLS or the proxy fails, the status is not 200, the reply is of another content
/// type or larger than its cap.
Response send(const Request &request);

/// The non-empty certificates of a configured list.
std::vector<X509Cert> pinned(const std::vector<X509Cert> &certs);

} // namespace http
} // namespace scrivo
