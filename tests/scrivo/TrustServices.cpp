/*
 * Runs OCSP, time-stamping, trusted-list and validation servers on free loopback ports, with a
 * small HTTP proxy beside them, and issues the signer certificates that refer to them. The
 * constructor starts each server before anything that needs its address, since ports are known
 * only after binding. Handlers run on server threads: they count the request, apply the failure
 * settings the test has chosen, and produce replies with OpenSSL or from files in a temporary
 * folder. Setters and handlers share the lists, counters and OCSP index through one mutex in
 * Private. The destructor ends the servers before it removes the folder.
 */
#include "TrustServices.h"

#include "Corvania.h"
#include "TestTsl.h"

#include <httplib.h>

#include <openssl/bn.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/ts.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

namespace testservices {

namespace {

using testpki::Issued;

// Gives uppercase hex with an even number of digits, so serial 0x3A9 becomes "03A9". That is the
// form openssl's index file uses, and the responder finds a certificate by comparing this text.
// The string from BN_bn2hex belongs to the caller and is copied before it is freed.
std::string serialHex(const scrivo::X509Cert &c)
{
    BIGNUM *bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(c.handle()), nullptr);
    char *hex = BN_bn2hex(bn);
    std::string out = hex;
    OPENSSL_free(hex);
    BN_free(bn);
    return out;
}

// The UTCTime form of openssl's index file: two-digit year, month, day, hours, minutes, seconds
// and Z. These 13 characters and the NUL fit the buffer.
std::string dbTime(long offset)
{
    std::time_t t = std::time(nullptr) + offset;
    struct tm tm {};
    gmtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof(buf), "%y%m%d%H%M%SZ", &tm);
    return buf;
}

// Encodes the 32 raw digest bytes, not their hex text, which gives 44 characters of base64.
std::string sha256Base64(const std::string &data)
{
    unsigned char md[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(data.data()), data.size(), md);
    return testpki::base64(std::vector<unsigned char>(md, md + sizeof(md)));
}

/// Runs an httplib server on 127.0.0.1 on a free port in a thread of its own.
template<typename Server>
struct Running {
    Server server;
    int port = 0;
    std::thread thread;
    // Passes its arguments on to the server, so the same wrapper serves httplib::Server, which
    // takes none, and httplib::SSLServer, which takes a certificate and key.
    template<typename... Args>
    explicit Running(Args &&...args) : server(std::forward<Args>(args)...) {}
    void start()
    {
        // Generous: a loaded machine running sanitizer builds may be slow in a handshake.
        server.set_read_timeout(60);
        server.set_write_timeout(60);
        // Binding happens on the calling thread, so port is final when start returns and a failure
        // is thrown to the caller instead of being lost in the server thread.
        port = server.bind_to_any_port("127.0.0.1");
        if(port <= 0)
            throw std::runtime_error("cannot bind a test server to 127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // Bound and listening: connections wait in the backlog until the thread serves them.
    }
    ~Running()
    {
        // stop makes listen_after_bind return, which lets the join finish. The thread is not
        // joinable when start was not called or threw, hence the test.
        server.stop();
        if(thread.joinable())
            thread.join();
    }
};

/// A small HTTP proxy: CONNECT tunnels, and absolute-form requests sent on in origin form.
class Proxy
{
public:
    // Set this before start: connection threads read the pointer without a lock. It may stay null,
    // and then nothing is counted.
    std::atomic<int> *requests = nullptr;
    std::mutex mutex;
    std::string credentials; // "user:pass" that must come as Basic authorization, empty: none

    void start()
    {
        // Port 0 in the zeroed address asks the system for a free port; getsockname then reads
        // back which one was given.
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if(m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 ||
           ::listen(m_listen, 16) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            throw std::runtime_error("cannot start the test proxy");
        port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    // The order matters. Setting m_stop and shutting the socket down ends the accept loop; joining
    // that thread first means nothing can append to m_connections while it is walked below. The
    // descriptor is closed only after the join, so the loop never polls a number that has been
    // reused. Relays notice m_stop within their 200 ms poll.
    ~Proxy()
    {
        m_stop = true;
        if(m_listen >= 0)
            ::shutdown(m_listen, SHUT_RDWR);
        if(m_thread.joinable())
            m_thread.join();
        if(m_listen >= 0)
            ::close(m_listen);
        for(std::thread &t: m_connections)
            t.join();
    }
    int port = 0;

private:
    void run()
    {
        while(!m_stop)
        {
            pollfd p{m_listen, POLLIN, 0};
            // The 100 ms timeout bounds how long the loop can go without looking at m_stop again.
            if(::poll(&p, 1, 100) <= 0)
                continue;
            int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if(client < 0)
                continue;
            m_connections.emplace_back([this, client] { serve(client); });
        }
    }

    // send may take only part of the data, so the loop goes on from the first unsent byte.
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE would
    // end the whole test process.
    static bool sendAll(int fd, const std::string &data)
    {
        size_t done = 0;
        while(done < data.size())
        {
            ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if(n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }

    static int connectTo(const std::string &hostPort)
    {
        size_t colon = hostPort.rfind(':');
        std::string host = hostPort.substr(0, colon);
        int port = colon == std::string::npos ? 80 : std::atoi(hostPort.c_str() + colon + 1);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(port));
        // Only 127.0.0.1 is reached from tests.
        if(host != "127.0.0.1" || inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1)
            return -1;
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if(fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0)
        {
            ::close(fd);
            fd = -1;
        }
        return fd;
    }

    // Copies bytes both ways until either side closes or fails, or the proxy stops; the caller
    // closes both sockets. One side ending ends both directions.
    void relay(int a, int b)
    {
        char buf[16384];
        for(;;)
        {
            pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            if(m_stop || ::poll(p, 2, 200) < 0)
                return;
            for(int i = 0; i < 2; ++i)
            {
                // After a timeout revents is zero for both, so the loop simply polls again.
                // Hang-ups and errors count as readable, so that recv reports them by returning 0
                // or less and the relay ends.
                if(!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                ssize_t n = ::recv(p[i].fd, buf, sizeof(buf), 0);
                // p[1 - i] is the opposite side: what arrives from a goes to b and the other way
                // round.
                if(n <= 0 || !sendAll(p[1 - i].fd, std::string(buf, size_t(n))))
                    return;
            }
        }
    }

    void serve(int client)
    {
        std::string head;
        char c;
        // Reads one byte at a time so as to stop exactly after the blank line. Anything behind it,
        // such as a request body or the first TLS bytes, stays in the socket for relay to pass on.
        // The loop also ends at 65536 bytes or when the client closes.
        while(head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 && ::recv(client, &c, 1, 0) == 1)
            head += c;
        // Counted before the credentials are checked, so a request refused with 407 is included.
        if(requests)
            ++*requests;
        std::string wanted;
        {
            // Copied under the lock because a test may change the credentials while connections
            // are being served; the lock is not held during network traffic.
            std::lock_guard<std::mutex> lock(mutex);
            wanted = credentials;
        }
        if(!wanted.empty() && head.find("Proxy-Authorization: Basic " + testpki::base64(std::vector<unsigned char>(wanted.begin(), wanted.end()))) == std::string::npos)
        {
            sendAll(client, "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            ::close(client);
            return;
        }
        size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
        std::string method = head.substr(0, sp1), target = head.substr(sp1 + 1, sp2 - sp1 - 1);
        int server = -1;
        if(method == "CONNECT")
        {
            server = connectTo(target);
            sendAll(client, server >= 0 ? "HTTP/1.1 200 Connection established\r\n\r\n" : "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        }
        else if(target.compare(0, 7, "http://") == 0)
        {
            size_t slash = target.find('/', 7);
            std::string hostPort = target.substr(7, slash - 7);
            server = connectTo(hostPort);
            head.replace(sp1 + 1, sp2 - sp1 - 1, slash == std::string::npos ? "/" : target.substr(slash));
            if(server >= 0)
                sendAll(server, head);
            else
                sendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        }
        if(server >= 0)
        {
            relay(client, server);
            ::close(server);
        }
        ::close(client);
    }

    int m_listen = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<std::thread> m_connections;
};

// Issues from the test CA. The flag decides both halves of being qualified: non-repudiation usage
// with the QC statements, or digital signature without them. The common name joins three parts, so
// "PLAIN" gives "PLAIN,TEST," followed by the personal code.
Issued issue(const std::string &cn, bool qualified, testpki::KeyPtr key, const std::string &ocspUrl,
             const std::string &personalCode = corvania::holder.serialNumber(), const std::vector<std::string> &policies = {})
{
    const testpki::Pki &pki = testpki::Pki::instance();
    testpki::CertTemplate t;
    t.subject = {{"C", "XQ"}, {"GN", "TEST"}, {"SN", cn}, {"CN", cn + ",TEST," + personalCode}, {"serialNumber", personalCode}};
    t.keyUsage = qualified ? "critical,nonRepudiation" : "critical,digitalSignature";
    if(qualified)
    {
        t.qcStatements = {scrivo::X509Cert::QC_COMPLIANT, scrivo::X509Cert::QC_SSCD};
        t.qcTypes = {scrivo::X509Cert::QCT_ESIGN};
    }
    t.policies = policies;
    t.ocspUrl = ocspUrl;
    Issued out;
    out.key = std::move(key);
    out.cert = testpki::makeCert(t, out.key, &pki.ca);
    return out;
}

} // namespace

struct TrustServices::Private
{
    std::string dir;
    // All of these except tls and ocsp are signers naming the OCSP front. unknown has a valid
    // certificate but gets no index line, which is what makes the responder answer "unknown" for
    // it.
    Issued qualified, qualifiedEc, plain, revoked, unknown, ocsp, tls;
    std::unique_ptr<Running<httplib::Server>> ocspFront, tsa, tsl;
    std::unique_ptr<Running<httplib::SSLServer>> validation;
    Proxy proxy;
    // Guards the request counts, the validation reply and last request, the OCSP index and its
    // file, and ocspSerial.
    mutable std::mutex mutex;
    std::map<std::string, int> tslRequests;
    int validationStatus = 200;
    std::string validationReply = "{\"signatures\": []}";
    std::string lastValidationRequest;
    int ocspSerial = 0;

    std::string served() const { return dir + "/served"; }
    std::map<std::string, std::string> index; // serial, line of openssl's index file

    // Rewrites the whole file from the map, so a serial never has two lines. The caller must hold
    // mutex, because answerOcsp runs openssl on this same file under it.
    void writeIndex()
    {
        std::string text;
        for(const auto &[serial, line]: index)
            text += line + "\n";
        testpki::writeFile(dir + "/ocsp/index.txt", text);
    }

    // Returns the DER response, or an empty string when the request does not parse or openssl
    // fails; the HTTP handler turns empty into status 500.
    std::string answerOcsp(TrustServices &q, const std::string &body)
    {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(body.data());
        OCSP_REQUEST *req = d2i_OCSP_REQUEST(nullptr, &p, long(body.size()));
        if(!req)
            return {};
        OcspMode mode = q.ocspMode;
        if(mode == OcspMode::Unauthorized)
        {
            OCSP_REQUEST_free(req);
            // An unauthorized answer is only a status: it has no signed body, so the responder's
            // key is not needed.
            OCSP_RESPONSE *r = OCSP_response_create(OCSP_RESPONSE_STATUS_UNAUTHORIZED, nullptr);
            unsigned char *out = nullptr;
            int len = i2d_OCSP_RESPONSE(r, &out);
            std::string der(reinterpret_cast<char *>(out), size_t(len));
            OPENSSL_free(out);
            OCSP_RESPONSE_free(r);
            return der;
        }
        // The responder copies the nonce of the request it is given, so the request is altered
        // rather than the signed response. Removing the nonce yields a reply without one; adding
        // 16 fresh random bytes yields a reply whose nonce differs from the client's.
        if(mode == OcspMode::NoNonce || mode == OcspMode::WrongNonce)
        {
            int at = OCSP_REQUEST_get_ext_by_NID(req, NID_id_pkix_OCSP_Nonce, -1);
            if(at >= 0)
                X509_EXTENSION_free(OCSP_REQUEST_delete_ext(req, at));
            if(mode == OcspMode::WrongNonce)
                OCSP_request_add1_nonce(req, nullptr, 16);
        }
        unsigned char *out = nullptr;
        int len = i2d_OCSP_REQUEST(req, &out);
        OCSP_REQUEST_free(req);
        std::string request(reinterpret_cast<char *>(out), size_t(len > 0 ? len : 0));
        OPENSSL_free(out);
        // Held while openssl runs, so that setRevoked cannot rewrite the index under it. It also
        // makes the number unique, giving each request its own .req and .resp files.
        std::lock_guard<std::mutex> lock(mutex);
        std::string name = dir + "/ocsp/" + std::to_string(++ocspSerial);
        testpki::writeFile(name + ".req", request);
        std::string log;
        // Debian's own responder, reading the request from a file instead of a port.
        const long offset = q.ocspClockOffset;
        // The responder takes its times from the system clock, so an offset is applied by running
        // it under faketime: 3600 gives '+3600s' and -60 gives '-60s'. With offset 0 faketime is
        // not used at all.
        const std::string clock = offset ? "faketime -f '" + std::string(offset > 0 ? "+" : "-") +
                                           std::to_string(offset > 0 ? offset : -offset) + "s' " : std::string();
        if(testpki::run(clock + "openssl ocsp -index " + dir + "/ocsp/index.txt -CA " + dir + "/ocsp/ca.pem -rsigner " + dir +
                        "/ocsp/responder.pem -rkey " + dir + "/ocsp/responder.key -ndays 1 -reqin " + name + ".req -respout " +
                        name + ".resp", &log) != 0)
            return {};
        return testpki::readText(name + ".resp");
    }

    std::string answerTsa(TrustServices &q, std::string body)
    {
        // The offset is read when OpenSSL asks for the time, not when the request arrives.
        return respondTsa(body, [&q] { return long(std::time(nullptr)) + q.tsaClockOffset.load(); }, q.tsaWrongNonce);
    }

    /// OpenSSL's time-stamp responder over a request, at the time now() gives.
    static std::string respondTsa(std::string body, std::function<long()> now, bool wrongNonce)
    {
        const testpki::Pki &pki = testpki::Pki::instance();
        // The responder echoes the request's nonce inside the signed token, so swapping it here
        // gives a properly signed token with a nonce the client did not send. A request that does
        // not parse is left as it is for the responder to deal with.
        if(wrongNonce)
        {
            const unsigned char *p = reinterpret_cast<const unsigned char *>(body.data());
            TS_REQ *req = d2i_TS_REQ(nullptr, &p, long(body.size()));
            if(req)
            {
                ASN1_INTEGER *other = ASN1_INTEGER_new();
                ASN1_INTEGER_set(other, 4242);
                TS_REQ_set_nonce(req, other);
                ASN1_INTEGER_free(other);
                unsigned char *out = nullptr;
                int len = i2d_TS_REQ(req, &out);
                body.assign(reinterpret_cast<char *>(out), size_t(len > 0 ? len : 0));
                OPENSSL_free(out);
                TS_REQ_free(req);
            }
        }
        TS_RESP_CTX *ctx = TS_RESP_CTX_new();
        TS_RESP_CTX_set_signer_cert(ctx, pki.tsa.cert.handle());
        TS_RESP_CTX_set_signer_key(ctx, pki.tsa.key.get());
        TS_RESP_CTX_set_signer_digest(ctx, EVP_sha256());
        TS_RESP_CTX_set_ess_cert_id_digest(ctx, EVP_sha256());
        ASN1_OBJECT *policy = OBJ_txt2obj("1.3.6.1.4.1.99999.3.1", 1);
        TS_RESP_CTX_set_def_policy(ctx, policy);
        ASN1_OBJECT_free(policy);
        // Message imprints made with any other digest are rejected by the responder.
        for(const EVP_MD *md: {EVP_sha256(), EVP_sha384(), EVP_sha512(), EVP_sha1()})
            TS_RESP_CTX_add_md(ctx, md);
        // The issuing CA goes into tokens whose request asks for certificates. The context takes
        // its own references, so only the stack is freed here; the certificate still belongs to
        // the Pki.
        STACK_OF(X509) *certs = sk_X509_new_null();
        sk_X509_push(certs, pki.ca.cert.handle());
        TS_RESP_CTX_set_certs(ctx, certs);
        sk_X509_free(certs);
        // OpenSSL takes over the returned integer and frees it. Eight random bytes read as an
        // unsigned number make a repeated serial very unlikely without keeping a counter.
        TS_RESP_CTX_set_serial_cb(ctx, [](TS_RESP_CTX *, void *) {
            ASN1_INTEGER *serial = ASN1_INTEGER_new();
            unsigned char bytes[8];
            RAND_bytes(bytes, sizeof(bytes));
            BIGNUM *bn = BN_bin2bn(bytes, sizeof(bytes), nullptr);
            BN_to_ASN1_INTEGER(bn, serial);
            BN_free(bn);
            return serial;
        }, nullptr);
        // OpenSSL wants a plain function pointer, so the lambda cannot capture and gets the clock
        // through its data argument. That points at the parameter now, which outlives the context.
        // Returning 1 reports success.
        TS_RESP_CTX_set_time_cb(ctx, [](TS_RESP_CTX *, void *data, long *sec, long *usec) {
            *sec = (*static_cast<std::function<long()> *>(data))();
            *usec = 0;
            return 1;
        }, &now);
        BIO *in = BIO_new_mem_buf(body.data(), int(body.size()));
        TS_RESP *resp = TS_RESP_create_response(ctx, in);
        BIO_free(in);
        std::string der;
        if(resp)
        {
            unsigned char *out = nullptr;
            int len = i2d_TS_RESP(resp, &out);
            der.assign(reinterpret_cast<char *>(out), size_t(len > 0 ? len : 0));
            OPENSSL_free(out);
            TS_RESP_free(resp);
        }
        TS_RESP_CTX_free(ctx);
        return der;
    }
};

TrustServices::TrustServices() : d(std::make_unique<Private>())
{
    const testpki::Pki &pki = testpki::Pki::instance();
    d->dir = testpki::tempDir("trust-services");
    testpki::run("mkdir -p " + d->dir + "/ocsp " + d->served());

    // OCSP: the front first, so that the signers can name its address.
    d->ocspFront = std::make_unique<Running<httplib::Server>>();
    // The count goes up before the status check, so requests answered with a forced error are
    // counted too.
    d->ocspFront->server.Post("/", [this](const httplib::Request &req, httplib::Response &res) {
        ++ocspRequests;
        if(ocspHttpStatus != 200)
        {
            res.status = ocspHttpStatus;
            return;
        }
        std::string der = d->answerOcsp(*this, req.body);
        if(der.empty())
        {
            res.status = 500;
            return;
        }
        res.set_content(der, "application/ocsp-response");
    });
    d->ocspFront->start();
    testpki::CertTemplate responder;
    responder.subject = {{"C", "XQ"}, {"O", "Test Trust"}, {"CN", "Test OCSP Responder"}};
    responder.keyUsage = "critical,digitalSignature";
    responder.extendedKeyUsage = "OCSPSigning";
    d->ocsp.key = testpki::makeKey(testpki::KeyType::Rsa);
    d->ocsp.cert = testpki::makeCert(responder, d->ocsp.key, &pki.ca);
    // Valid only now that the front is bound, as the address contains its port. It is written into
    // each signer certificate and cannot change afterwards.
    const std::string ocsp = ocspUrl();
    const auto rsa = [] { return testpki::makeKey(testpki::KeyType::Rsa); };
    d->qualified = issue("QUALIFIED", true, rsa(), ocsp);
    d->qualifiedEc = issue("QUALIFIEDEC", true, testpki::makeKey(testpki::KeyType::Ec), ocsp);
    d->plain = issue("PLAIN", false, rsa(), ocsp);
    d->revoked = issue("REVOKED", true, rsa(), ocsp);
    d->unknown = issue("UNKNOWN", true, rsa(), ocsp);
    // Fills only the map. The setRevoked call that follows adds the revoked signer and writes the
    // file with all four entries.
    for(const Issued *i: {&d->qualified, &d->qualifiedEc, &d->plain})
        d->index[serialHex(i->cert)] = "V\t" + dbTime(365L * 86400) + "\t\t" + serialHex(i->cert) + "\tunknown\t/CN=" + i->cert.subjectName("CN");
    setRevoked(d->revoked, -3600);
    testpki::writeFile(d->dir + "/ocsp/ca.pem", testpki::toPem(pki.ca.cert));
    testpki::writeFile(d->dir + "/ocsp/responder.pem", testpki::toPem(d->ocsp.cert));
    testpki::writeFile(d->dir + "/ocsp/responder.key", testpki::keyToPem(d->ocsp.key));

    // Time-stamping service.
    d->tsa = std::make_unique<Running<httplib::Server>>();
    d->tsa->server.Post("/", [this](const httplib::Request &req, httplib::Response &res) {
        ++tsaRequests;
        if(tsaHttpStatus != 200)
        {
            res.status = tsaHttpStatus;
            res.set_content("refused", "text/plain");
            return;
        }
        std::string der = d->answerTsa(*this, req.body);
        if(der.empty())
        {
            res.status = 500;
            return;
        }
        res.set_content(der, tsaWrongContentType ? "text/html" : "application/timestamp-reply");
    });
    d->tsa->start();

    // Trusted lists.
    d->tsl = std::make_unique<Running<httplib::Server>>();
    // The pattern must match the whole path and allows one name without dots or slashes before the
    // extension. Files with ".new" at the end, which publishLists is still preparing, are
    // therefore not served.
    d->tsl->server.Get(R"(/([A-Za-z0-9-]+\.(xml|sha2)))", [this](const httplib::Request &req, httplib::Response &res) {
        {
            // The lock covers only the counter, not the shell command and file read below.
            // Requests that end in 404 are counted as well.
            std::lock_guard<std::mutex> lock(d->mutex);
            ++d->tslRequests[req.path];
        }
        std::string path = d->served() + req.path;
        if(testpki::run("test -f " + path) != 0)
        {
            res.status = 404;
            return;
        }
        bool digest = req.path.size() > 5 && req.path.compare(req.path.size() - 5, 5, ".sha2") == 0;
        res.set_content(testpki::readText(path), digest ? "text/plain" : "application/vnd.etsi.tsl+xml");
    });
    d->tsl->start();
    // Must come after the server has started, because the list of lists contains its address.
    publishLists(7);

    // Validation service over HTTPS.
    testpki::CertTemplate tls;
    tls.subject = {{"C", "XQ"}, {"CN", "127.0.0.1"}};
    tls.keyUsage = "critical,digitalSignature,keyEncipherment";
    tls.extendedKeyUsage = "serverAuth";
    tls.subjectAltName = "IP:127.0.0.1";
    d->tls.key = testpki::makeKey(testpki::KeyType::Rsa);
    d->tls.cert = testpki::makeCert(tls, d->tls.key, &pki.ca);
    testpki::writeFile(tlsCaFile(), testpki::toPem(pki.ca.cert) + testpki::toPem(pki.root.cert));
    d->validation = std::make_unique<Running<httplib::SSLServer>>(d->tls.cert.handle(), d->tls.key.get());
    d->validation->server.Post("/validate", [this](const httplib::Request &req, httplib::Response &res) {
        ++validationRequests;
        // One lock covers recording the request and reading the reply, so a concurrent
        // setValidationReply cannot mix the status of one reply with the body of another.
        std::lock_guard<std::mutex> lock(d->mutex);
        d->lastValidationRequest = req.body;
        res.status = d->validationStatus;
        res.set_content(d->validationReply, "application/json");
    });
    d->validation->start();

    d->proxy.requests = &proxyRequests;
    d->proxy.start();
}

// The folder name is copied first because d.reset() destroys it. Resetting also joins the server
// threads, so no handler is using the files when the folder is removed.
TrustServices::~TrustServices()
{
    std::string dir = d->dir;
    d.reset();
    testpki::run("rm -rf " + dir);
}

const std::string &TrustServices::dir() const { return d->dir; }
std::string TrustServices::tsaUrl() const { return "http://127.0.0.1:" + std::to_string(d->tsa->port) + "/"; }
std::string TrustServices::ocspUrl() const { return "http://127.0.0.1:" + std::to_string(d->ocspFront->port) + "/"; }
// Ends with a slash because listOfLists appends the territory and ".xml" directly.
std::string TrustServices::tslBase() const { return "http://127.0.0.1:" + std::to_string(d->tsl->port) + "/"; }
std::string TrustServices::tslUrl() const { return tslBase() + "eu-lotl.xml"; }
std::string TrustServices::validationUrl() const { return "https://127.0.0.1:" + std::to_string(d->validation->port) + "/validate"; }
int TrustServices::proxyPort() const { return d->proxy.port; }

const Issued &TrustServices::qualified() const { return d->qualified; }
const Issued &TrustServices::qualifiedEc() const { return d->qualifiedEc; }
const Issued &TrustServices::plain() const { return d->plain; }
const Issued &TrustServices::revoked() const { return d->revoked; }
const Issued &TrustServices::unknown() const { return d->unknown; }
const Issued &TrustServices::ocspResponder() const { return d->ocsp; }
const Issued &TrustServices::tlsServer() const { return d->tls; }
std::string TrustServices::tlsCaFile() const { return d->dir + "/tls-ca.pem"; }

// Copies the lists as currently published, creating the folder if needed. Later calls of
// publishLists do not reach the copy, so a cache can be made older than what the server offers.
void TrustServices::writeCache(const std::string &cacheDir) const
{
    testpki::run("mkdir -p " + cacheDir + " && cp " + d->served() + "/eu-lotl.xml " + d->served() + "/XQ.xml " + cacheDir + "/");
}

// Signs new versions of both lists and replaces those being served. homeSigner affects only the XQ
// list: the list of lists still names and is signed by pki.tsl, so another signer gives a home
// list that does not match its pointer. With qualifiedCa false the same CA is listed under the
// CA/PKC type instead.
void TrustServices::publishLists(unsigned sequence, long nextUpdateOffset, const Issued *homeSigner, bool qualifiedCa, bool tsaService)
{
    const testpki::Pki &pki = testpki::Pki::instance();
    testtsl::Service ca, tsa;
    ca.type = qualifiedCa ? testtsl::CA_QC : testtsl::CA_PKC;
    ca.cert = pki.ca.cert;
    tsa.type = "http://uri.etsi.org/TrstSvc/Svctype/TSA/QTST";
    tsa.cert = pki.tsa.cert;
    const std::string next = testtsl::isoTime(nextUpdateOffset);
    const std::string lotl = d->served() + "/eu-lotl.xml", home = d->served() + "/XQ.xml";
    testtsl::signList(testtsl::listOfLists({{"XQ", pki.tsl.cert}}, next, tslBase(), sequence), pki.tsl, lotl + ".new");
    std::vector<testtsl::Service> services{ca};
    if(tsaService)
        services.push_back(tsa);
    testtsl::signList(testtsl::territoryList("XQ", services, next, sequence), homeSigner ? *homeSigner : pki.tsl, home + ".new");
    for(const std::string &path: {lotl, home})
    {
        std::string xml = testpki::readText(path + ".new");
        // Dropping the last four characters turns "XQ.xml" into "XQ.sha2". The digest is taken
        // over the signed file exactly as it will be served.
        testpki::writeFile(path.substr(0, path.size() - 4) + ".sha2", sha256Base64(xml) + "\n");
        // Within one folder mv is a rename, so a reader gets either the old list or the new one,
        // never a half-written file.
        testpki::run("mv " + path + ".new " + path);
    }
}

// A null key means a fresh RSA key, and an empty personal code means that of corvania::holder. The
// certificate is entered in the OCSP index as good before it is returned, so it can be used at
// once.
Issued TrustServices::issueSigner(const std::string &surname, testpki::KeyPtr key, bool qualified, const std::string &personalCode,
                                  const std::vector<std::string> &policies)
{
    Issued out = issue(surname, qualified, key ? std::move(key) : testpki::makeKey(testpki::KeyType::Rsa), ocspUrl(),
                       personalCode.empty() ? corvania::holder.serialNumber() : personalCode, policies);
    setRevoked(out, 0, true);
    return out;
}

void TrustServices::setRevoked(const Issued &who, long revokedOffset, bool good)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const std::string serial = serialHex(who.cert);
    // Fields are separated by tabs: state, expiry, revocation time, serial, file name, subject. A
    // good entry still needs its empty revocation field, hence two tabs in a row. revokedOffset
    // counts only when good is false; -3600 means revoked an hour ago. An existing line for the
    // serial is replaced, so a certificate can be switched back and forth.
    d->index[serial] = (good ? "V\t" + dbTime(365L * 86400) + "\t" : "R\t" + dbTime(365L * 86400) + "\t" + dbTime(revokedOffset) + ",keyCompromise") +
                       "\t" + serial + "\tunknown\t/CN=" + who.cert.subjectName("CN");
    d->writeIndex();
}

// Makes a token dated at the given time without going through HTTP, so tsaRequests does not
// change. The result is the bare PKCS#7 token, or an empty string when the responder grants none.
std::string TrustServices::timeStampToken(const std::string &data, std::time_t at) const
{
    unsigned char md[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(data.data()), data.size(), md);
    TS_REQ *req = TS_REQ_new();
    TS_MSG_IMPRINT *imprint = TS_MSG_IMPRINT_new();
    X509_ALGOR *algorithm = X509_ALGOR_new();
    X509_ALGOR_set_md(algorithm, EVP_sha256());
    // This setter and the two for the digest and the imprint store copies, which is why the
    // originals are freed separately below.
    TS_MSG_IMPRINT_set_algo(imprint, algorithm);
    TS_MSG_IMPRINT_set_msg(imprint, md, sizeof(md));
    TS_REQ_set_version(req, 1);
    TS_REQ_set_msg_imprint(req, imprint);
    // Asks for the certificates, so that the token carries the TSA's and the CA's and can be
    // checked on its own.
    TS_REQ_set_cert_req(req, 1);
    unsigned char *out = nullptr;
    int len = i2d_TS_REQ(req, &out);
    std::string request(reinterpret_cast<char *>(out), size_t(len > 0 ? len : 0));
    OPENSSL_free(out);
    X509_ALGOR_free(algorithm);
    TS_MSG_IMPRINT_free(imprint);
    TS_REQ_free(req);
    std::string reply = Private::respondTsa(request, [at] { return long(at); }, false);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(reply.data());
    TS_RESP *resp = d2i_TS_RESP(nullptr, &p, long(reply.size()));
    std::string token;
    // The token is owned by the response, so it is encoded before TS_RESP_free and not freed by
    // itself.
    if(PKCS7 *p7 = resp ? TS_RESP_get_token(resp) : nullptr)
    {
        unsigned char *der = nullptr;
        int n = i2d_PKCS7(p7, &der);
        token.assign(reinterpret_cast<char *>(der), size_t(n > 0 ? n : 0));
        OPENSSL_free(der);
    }
    TS_RESP_free(resp);
    return token;
}

// The path includes the leading slash, as in "/XQ.xml"; one that was never requested gives 0
// without adding an entry.
int TrustServices::tslRequests(const std::string &path) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    auto it = d->tslRequests.find(path);
    return it == d->tslRequests.end() ? 0 : it->second;
}

void TrustServices::resetTslRequests()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->tslRequests.clear();
}

void TrustServices::setValidationReply(int status, const std::string &json)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->validationStatus = status;
    d->validationReply = json;
}

std::string TrustServices::lastValidationRequest() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->lastValidationRequest;
}

void TrustServices::requireProxyCredentials(const std::string &userColonPass)
{
    // Uses the proxy's own mutex, not the one in Private. Connections whose header has already
    // been checked keep running; an empty string turns the check off.
    std::lock_guard<std::mutex> lock(d->proxy.mutex);
    d->proxy.credentials = userColonPass;
}

} // namespace testservices
