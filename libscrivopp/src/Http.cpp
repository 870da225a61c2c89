/*
 * Sends one HTTP or HTTPS request through cpp-httplib and turns the outcome into a Response or an
 * exception with a fitting code. send splits the address, applies the configured proxy, prepares
 * TLS, collects the body under a size limit and then judges status and content type. For HTTPS
 * through a proxy, probeTunnel first tries the tunnel on a separate connection. When certificates
 * are pinned, verifyPinned takes the place of OpenSSL's own chain check and works on a store that
 * send keeps alive during the request.
 */
#include "Http.h"

#include "Causes.h"
#include "Crypto.h"
#include "Log.h"
#include "XmlUtil.h"

#include <scrivo/Conf.h>
#include <scrivo/Exception.h>
#include <scrivo/Library.h>

#include <httplib.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cerrno>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cctype>
#include <memory>

namespace scrivo {
namespace http {

namespace {

struct Url {
    std::string scheme, hostPort, path;
};

Url parseUrl(const std::string &url)
{
    Url u;
    size_t sep = url.find("://");
    if(sep == std::string::npos)
        THROW_SCRIVO(Exception::ServiceUrlInvalid, "Service address " + url + " is not a URL");
    u.scheme = url.substr(0, sep);
    std::transform(u.scheme.begin(), u.scheme.end(), u.scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    size_t start = sep + 3;
    size_t slash = url.find_first_of("/?#", start);
    u.hostPort = url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    u.path = slash == std::string::npos ? "/" : url.substr(slash);
    // A query or fragment may follow the host directly, but the path of a request line must start
    // with a slash.
    if(!u.path.empty() && u.path[0] != '/')
        u.path.insert(0, "/");
    if(size_t hash = u.path.find('#'); hash != std::string::npos)
        u.path.erase(hash);
    // hostPort goes unchanged into the client's address and the CONNECT target, so user
    // information before an '@' is refused here.
    if((u.scheme != "http" && u.scheme != "https") || u.hostPort.empty() || u.hostPort.find('@') != std::string::npos)
        THROW_SCRIVO(Exception::ServiceUrlInvalid, "Service address " + url + " is not an http or https URL");
    // The whole address is tested, as a space, CR or LF would split the request line or add header
    // lines. Bytes from 0x80 up pass.
    for(unsigned char c: url)
        if(c < 0x21 || c == 0x7F)
            THROW_SCRIVO(Exception::ServiceUrlInvalid, "Service address " + url + " holds a blank or control character");
    return u;
}


/// The server's chain is verified against the pinned certificates alone.
int verifyPinned(X509_STORE_CTX *ctx, void *arg)
{
    // The given context only supplies the server's certificate and the other certificates it sent.
    // The check runs in a second context whose trust store is the pins, so the system store plays
    // no part.
    auto *pins = static_cast<X509_STORE *>(arg);
    X509 *leaf = X509_STORE_CTX_get0_cert(ctx);
    crypto::Owned<X509_STORE_CTX, X509_STORE_CTX_free> own(X509_STORE_CTX_new());
    if(!pins || !leaf || !own || X509_STORE_CTX_init(own.get(), pins, leaf, X509_STORE_CTX_get0_untrusted(ctx)) != 1)
    {
        X509_STORE_CTX_set_error(ctx, X509_V_ERR_UNSPECIFIED);
        return 0;
    }
    // A partial chain may end at a pinned certificate that is not self-signed, so an intermediate
    // or the server's own certificate can be pinned. Trusted first prefers pins over certificates
    // the server sent when the chain is built.
    X509_VERIFY_PARAM_set_flags(X509_STORE_CTX_get0_param(own.get()), X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_TRUSTED_FIRST);
    X509_STORE_CTX_set_default(own.get(), "ssl_server");
    int ok = X509_verify_cert(own.get());
    // The outcome is copied to the outer context, because that is where the TLS layer looks for
    // the reason of a failure.
    X509_STORE_CTX_set_error(ctx, ok == 1 ? X509_V_OK : X509_STORE_CTX_get_error(own.get()));
    return ok == 1 ? 1 : 0;
}

std::string lower(std::string text)
{
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string serviceName(Service service)
{
    switch(service)
    {
    case Service::TimeStamp: return "Time-stamping service";
    case Service::Ocsp: return "OCSP responder";
    case Service::TrustedList: return "Trusted list server";
    case Service::Validation: return "Online validation service";
    default: return "Service";
    }
}

[[noreturn]] void fail(Exception::ExceptionCode code, const std::string &msg)
{
    THROW_SCRIVO(code, msg);
}

// Closes the descriptor on every return path of probeTunnel. Code that closes it by hand must set
// fd to -1, or it would be closed twice.
struct Fd {
    int fd = -1;
    ~Fd() { if(fd >= 0) ::close(fd); }
};

/// Asks the proxy for a tunnel to target on a connection of its own and gives its status.
/// cpp-httplib hangs when a proxy refuses a tunnel and closes the connection (its lock is
/// taken twice), so a refusal must be known before it asks.
int probeTunnel(const std::string &host, int port, const std::string &target, const std::string &authorization, int timeout)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    // Here and below, -1 means that no status was obtained, which send reports as a proxy that
    // cannot be reached.
    if(::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
        return -1;
    std::unique_ptr<addrinfo, void (*)(addrinfo *)> list(found, freeaddrinfo);
    Fd s;
    for(addrinfo *a = found; a && s.fd < 0; a = a->ai_next)
    {
        // On a non-blocking socket connect returns at once with EINPROGRESS, which leaves the
        // waiting to poll and its time-out.
        s.fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if(s.fd < 0)
            continue;
        if(::connect(s.fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS)
        {
            ::close(s.fd);
            s.fd = -1;
            continue;
        }
        pollfd p{s.fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof(err);
        // Becoming writable only shows that the attempt has ended; SO_ERROR tells whether it
        // succeeded. The time-out holds for each address: with 20 seconds and three silent
        // addresses this loop takes up to 60.
        if(::poll(&p, 1, timeout * 1000) != 1 || ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
        {
            ::close(s.fd);
            s.fd = -1;
        }
    }
    if(s.fd < 0)
        return -1;
    // authorization is either empty or a full header line with its own line end, so the last
    // "\r\n" is the empty line that closes the header.
    std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n" + authorization + "\r\n";
    for(size_t done = 0; done < request.size();)
    {
        pollfd p{s.fd, POLLOUT, 0};
        // With MSG_NOSIGNAL a connection closed by the proxy gives an error here instead of a
        // SIGPIPE, which by default ends the process.
        ssize_t n = ::poll(&p, 1, timeout * 1000) == 1 ? ::send(s.fd, request.data() + done, request.size() - done, MSG_NOSIGNAL) : -1;
        if(n <= 0)
            return -1;
        done += size_t(n);
    }
    // The request may contain the proxy password in Base64, so it is overwritten before its memory
    // is released.
    OPENSSL_cleanse(request.data(), request.size());
    std::string reply;
    char buf[512];
    // Only the status line matters. The bound ends the loop for a proxy that keeps sending without
    // a line end.
    while(reply.find("\r\n") == std::string::npos && reply.size() < 8192)
    {
        pollfd p{s.fd, POLLIN, 0};
        ssize_t n = ::poll(&p, 1, timeout * 1000) == 1 ? ::recv(s.fd, buf, sizeof(buf), 0) : -1;
        if(n <= 0)
            return -1;
        reply.append(buf, size_t(n));
    }
    size_t sp = reply.find(' ');
    // From "HTTP/1.1 407 Denied" atoi reads 407 and stops at the blank. Text that is not a number
    // gives 0, which send treats as a refusal.
    return sp == std::string::npos ? -1 : std::atoi(reply.c_str() + sp + 1);
}

} // namespace

std::vector<X509Cert> pinned(const std::vector<X509Cert> &certs)
{
    std::vector<X509Cert> out;
    for(const X509Cert &c: certs)
        if(c)
            out.push_back(c);
    return out;
}

Response send(const Request &request)
{
    const Url url = parseUrl(request.url);
    const std::string name = serviceName(request.service);
    httplib::Client client(url.scheme + "://" + url.hostPort);
    client.set_connection_timeout(request.timeout);
    client.set_read_timeout(request.timeout);
    client.set_write_timeout(request.timeout);
    // A redirect is not followed, so a 302 reaches the status switch below and fails as
    // ServiceUrlInvalid.
    client.set_follow_location(false);
    client.set_keep_alive(false);

    bool proxied = false;
    if(const Conf *conf = Conf::instance())
    {
        std::string host = conf->proxyHost();
        std::string port = conf->proxyPort();
        if(!host.empty())
        {
            // An empty port means 80. Text such as "abc" becomes 0 and is refused by the range
            // check.
            int p = port.empty() ? 80 : std::atoi(port.c_str());
            if(p <= 0 || p > 65535)
                fail(Exception::ConnectionFailed, "The proxy port " + port + " is not valid");
            client.set_proxy(host, p);
            proxied = true;
            std::string user = conf->proxyUser();
            std::string authorization;
            if(!user.empty())
            {
                std::string pass = conf->proxyPass();
                client.set_proxy_basic_auth(user, pass);
                std::string credentials = user + ":" + pass;
                authorization = "Proxy-Authorization: Basic " +
                    xml::toBase64(std::vector<unsigned char>(credentials.begin(), credentials.end())) + "\r\n";
                OPENSSL_cleanse(pass.data(), pass.size());
                OPENSSL_cleanse(credentials.data(), credentials.size());
            }
            // Only HTTPS needs a tunnel. For plain HTTP the proxy's refusal arrives as an ordinary
            // reply with status 407, handled in the switch below.
            if(url.scheme == "https")
            {
                // CONNECT needs an explicit port, so "example.org" becomes "example.org:443".
                std::string target = url.hostPort.find(':') == std::string::npos ? url.hostPort + ":443" : url.hostPort;
                int status = probeTunnel(host, p, target, authorization, request.timeout);
                OPENSSL_cleanse(authorization.data(), authorization.size());
                // Tested first, because -1 would also match the range check below and be reported
                // as a refusal with a status.
                if(status < 0)
                    fail(Exception::ConnectionFailed, "The proxy " + host + ":" + std::to_string(p) + " cannot be reached");
                if(status == 407)
                    fail(Exception::ConnectionFailed, "The proxy " + host + ":" + std::to_string(p) + " refused the credentials");
                if(status < 200 || status > 299)
                    fail(Exception::ConnectionFailed, "The proxy " + host + ":" + std::to_string(p) + " refused a tunnel to " +
                         target + " (HTTP " + std::to_string(status) + ")");
            }
            OPENSSL_cleanse(authorization.data(), authorization.size());
        }
    }

    // The verify callback gets only a raw pointer to this store, so it is declared outside the
    // block and lives until client.send has returned.
    crypto::Owned<X509_STORE, X509_STORE_free> pins;
    if(url.scheme == "https")
    {
        client.enable_server_certificate_verification(true);
        std::vector<X509Cert> certs = pinned(request.pins);
        if(!certs.empty())
        {
            SSL_CTX *ctx = client.ssl_context();
            pins.reset(X509_STORE_new());
            if(!ctx || !pins)
                fail(Exception::ConnectionFailed, "TLS cannot be set up for " + request.url);
            for(const X509Cert &c: certs)
                X509_STORE_add_cert(pins.get(), c.handle());
            SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
            // This replaces the whole built-in chain check for the context, so verifyPinned alone
            // decides about the chain.
            SSL_CTX_set_cert_verify_callback(ctx, verifyPinned, pins.get());
        }
    }

    httplib::Request req;
    req.method = request.method;
    req.path = url.path;
    std::string agent = request.userAgent.empty() ? userAgent() : request.userAgent;
    // The request's own agent comes first, then the one set by initialize. Before initialize that
    // one is empty, and "libscrivopp/1.0.0" is sent.
    req.set_header("User-Agent", agent.empty() ? "libscrivopp/" + version() : agent);
    req.set_header("Connection", "close");
    if(!request.accept.empty())
    {
        std::string accept;
        for(const std::string &a: request.accept)
            accept += (accept.empty() ? "" : ", ") + a;
        req.set_header("Accept", accept);
    }
    if(!request.contentType.empty())
        req.set_header("Content-Type", request.contentType);
    req.body.assign(request.body.begin(), request.body.end());
    std::vector<unsigned char> body;
    bool tooLarge = false;
    req.content_receiver = [&](const char *data, size_t size, uint64_t, uint64_t) {
        // body never exceeds maxSize, so the subtraction cannot wrap, whereas adding the sizes
        // might. With a limit of 1048576 and 1048000 bytes collected, 576 are left and a block of
        // 600 is refused.
        if(size > request.maxSize - body.size())
        {
            // Returning false makes the client report Canceled; the flag lets the error switch
            // tell the size limit from another cancellation.
            tooLarge = true;
            return false;
        }
        body.insert(body.end(), data, data + size);
        return true;
    };

    LOG_DEBUG(request.method << " " << request.url);
    httplib::Result result = client.send(req);
    if(!result)
    {
        const httplib::Error error = result.error();
        std::string what = name + " at " + request.url + " cannot be reached: " + httplib::to_string(error);
        switch(error)
        {
        case httplib::Error::Canceled:
            if(tooLarge)
                fail(Exception::ServiceUrlInvalid, name + " at " + request.url + " sent a reply larger than " +
                     std::to_string(request.maxSize) + " bytes");
            fail(Exception::NetworkError, what);
        case httplib::Error::SSLConnection:
        case httplib::Error::SSLLoadingCerts:
        case httplib::Error::SSLServerVerification:
        {
            std::string detail = httplib::to_string(error);
            // A failed certificate check gives the most telling reason, so it comes before the
            // general OpenSSL error queue.
            if(long verify = client.get_openssl_verify_result(); verify != X509_V_OK)
                detail += ": " + std::string(X509_verify_cert_error_string(verify));
            else if(unsigned long e = ERR_get_error())
            {
                char buf[256] = {};
                ERR_error_string_n(e, buf, sizeof(buf));
                detail += std::string(": ") + buf;
            }
            // Entries left in this thread's error queue could be taken for the failure of a later
            // OpenSSL call.
            ERR_clear_error();
            fail(Exception::ConnectionFailed, name + " at " + request.url + ": TLS failed (" + detail + ")");
        }
        case httplib::Error::ExceedRedirectCount:
            fail(Exception::ServiceUrlInvalid, what);
        default:
            // Without a working proxy nothing is reached: that is the proxy's failure.
            fail(proxied ? Exception::ConnectionFailed : Exception::NetworkError, what + (proxied ? " (through the proxy)" : ""));
        }
    }
    Response response;
    response.status = result->status;
    std::string type = result->get_header_value("Content-Type");
    // "Text/XML ; charset=utf-8" is cut to "Text/XML ", lowered, and loses its trailing blank
    // below, leaving "text/xml".
    response.contentType = lower(type.substr(0, type.find(';')));
    while(!response.contentType.empty() && response.contentType.back() == ' ')
        response.contentType.pop_back();
    response.body = std::move(body);
    LOG_DEBUG(request.url << " answered " << response.status << " " << response.contentType << " " << response.body.size() << " bytes");

    const std::string status = name + " at " + request.url + " answered HTTP " + std::to_string(response.status);
    // 200 is the one status that passes. Even a 204 ends in the default branch as
    // ServiceUrlInvalid, while a 503 becomes ConnectionFailed.
    switch(response.status)
    {
    case 200:
        break;
    case 401:
    case 403:
        fail(request.service == Service::TimeStamp ? Exception::TSForbidden : Exception::ServiceAccessDenied, status + ": access refused");
    case 404:
        fail(Exception::ServiceUrlInvalid, status + ": no such service");
    case 407:
        fail(Exception::ConnectionFailed, status + ": the proxy refused the request");
    case 429:
        fail(Exception::ServiceLimitReached, status + ": too many requests");
    default:
        fail(response.status >= 500 ? Exception::ConnectionFailed : Exception::ServiceUrlInvalid, status);
    }
    // The comparison is exact and the reply's type is already lowered and stripped, so entries of
    // accept must be lower case and without parameters. A reply that names no type is refused when
    // a list is given.
    if(!request.accept.empty() &&
       std::find(request.accept.begin(), request.accept.end(), response.contentType) == request.accept.end())
        fail(Exception::ServiceUrlInvalid, name + " at " + request.url + " answered with the content type " +
             (response.contentType.empty() ? std::string("(none)") : response.contentType));
    return response;
}

} // namespace http
} // namespace scrivo
