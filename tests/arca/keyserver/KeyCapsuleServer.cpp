/*
 * Plays both sides of a capsule exchange for client tests. A POST handler parses the posted JSON
 * and puts a capsule in the store under a new id; a GET handler looks that id up and compares the
 * client certificate's key with the stored recipient. Both first copy the current fault under the
 * mutex, let applyCommonFault() answer if it applies, and finish by logging the request. Server
 * threads and the test share the store, log and settings through that one mutex, and stop() must
 * wake stalled handlers before it joins the servers.
 */
#include "KeyCapsuleServer.h"

#include <arca/Crypto.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>


namespace arcatest {

namespace {

std::string base64(const std::vector<uint8_t> &data)
{
    // Four characters for each started group of three bytes, plus one for the terminating NUL that
    // EVP_EncodeBlock writes: 5 bytes need 4 * 2 + 1 = 9, and the resize cuts that to 8.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), data.data(), int(data.size()));
    out.resize(size_t(n));
    return out;
}

// The value of a string member of a flat JSON object, as the client writes it.
std::string jsonString(const std::string &body, const std::string &member)
{
    size_t at = body.find("\"" + member + "\"");
    if (at == std::string::npos)
        return {};
    // Skips the quoted name, then finds the colon and the two quotes around the value; a miss at
    // one step carries npos to the end and gives an empty string. In {"capsule_type":"x"} the name
    // is at 1, the colon at 15 and the quotes at 16 and 18, so one character from 17 is returned.
    // Escapes are not decoded, so a value must not contain a quote.
    at = body.find(':', at + member.size() + 2);
    size_t open = at == std::string::npos ? at : body.find('"', at);
    size_t close = open == std::string::npos ? open : body.find('"', open + 1);
    return close == std::string::npos ? std::string() : body.substr(open + 1, close - open - 1);
}

// Leaves status and the peer certificate at their defaults; the handlers fill them in later.
KeyCapsuleServer::Request describe(const httplib::Request &req)
{
    KeyCapsuleServer::Request r;
    r.method = req.method;
    r.path = req.path;
    r.body = req.body;
    r.contentType = req.get_header_value("Content-Type");
    r.expiry = req.get_header_value("x-expiry-time");
    r.userAgent = req.get_header_value("User-Agent");
    r.tlsVersion = req.ssl ? SSL_version(req.ssl) : 0;
    return r;
}

// Carries the free function in the type, so the unique_ptr needs no stored pointer to it.
template <typename T, void (*Free)(T *)>
struct Deleter {
    void operator()(T *p) const { Free(p); }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;

X509Ptr readCert(const std::string &pem)
{
    // The BIO reads the string's own memory without copying it, so pem must stay alive until
    // BIO_free. Text that does not parse gives a null pointer, which the caller checks.
    BIO *b = BIO_new_mem_buf(pem.data(), int(pem.size()));
    X509 *x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    return X509Ptr(x);
}

KeyPtr readKey(const std::string &pem)
{
    BIO *b = BIO_new_mem_buf(pem.data(), int(pem.size()));
    EVP_PKEY *k = PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    return KeyPtr(k);
}

constexpr const char *capsulesPath = "/key-capsules";

} // namespace

KeyCapsuleServer::KeyCapsuleServer(std::string keyPem, std::string certPem, std::string clientCaPem)
    : keyPem(std::move(keyPem)), certPem(std::move(certPem)), clientCaPem(std::move(clientCaPem))
{
    // Uses this-> because the constructor parameters of the same names have already been moved
    // from. The context takes its own references to the certificate and key, so both can be
    // released on return.
    auto identity = [this](SSL_CTX &ctx) {
        X509Ptr cert = readCert(this->certPem);
        KeyPtr key = readKey(this->keyPem);
        return cert && key && SSL_CTX_use_certificate(&ctx, cert.get()) == 1 &&
               SSL_CTX_use_PrivateKey(&ctx, key.get()) == 1;
    };
    send = std::make_unique<HttpsServer>(identity);
    fetch = std::make_unique<HttpsServer>([this, identity](SSL_CTX &ctx) {
        if (!identity(ctx))
            return false;
        X509Ptr ca = readCert(this->clientCaPem);
        if (!ca || X509_STORE_add_cert(SSL_CTX_get_cert_store(&ctx), ca.get()) != 1)
            return false;
        // A client without a certificate, or with one the CA did not issue, fails in the handshake
        // and does not reach handleGet().
        SSL_CTX_set_verify(&ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        return true;
    });
    send->server.Post("/base/key-capsules", [this](const httplib::Request &req, httplib::Response &res) {
        handlePost(req, res);
    });
    send->server.Post("/moved/key-capsules", [this](const httplib::Request &req, httplib::Response &res) {
        handlePost(req, res);
    });
    // The first group matches the prefix and the second the id, which is why handleGet() reads
    // matches[2].
    fetch->server.Get(R"((/base|/moved)/key-capsules/(.*))", [this](const httplib::Request &req, httplib::Response &res) {
        handleGet(req, res);
    });
}

KeyCapsuleServer::~KeyCapsuleServer()
{
    stop();
}

bool KeyCapsuleServer::start()
{
    // The ports are known only after this, so the URLs must be asked for afterwards. If the second
    // server fails, the first keeps running until stop() or the destructor.
    return send->start() && fetch->start();
}

void KeyCapsuleServer::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex so that a handler cannot miss the wake-up between testing the flag
        // and going to sleep. It has to come before the servers stop, because joining their
        // threads would otherwise wait for a stalled handler for ever. The flag stays set, so a
        // later stall returns at once.
        stopping = true;
    }
    stopped.notify_all();
    send->stop();
    fetch->stop();
}

std::string KeyCapsuleServer::sendUrl() const
{
    return send->url();
}

std::string KeyCapsuleServer::fetchUrl() const
{
    return fetch->url();
}

void KeyCapsuleServer::setSendFault(Fault fault)
{
    // A request copies the fault when its handler starts, so a change affects later requests and
    // not one already being answered.
    std::lock_guard<std::mutex> lock(mutex);
    sendFault = fault;
}

void KeyCapsuleServer::setFetchFault(Fault fault)
{
    std::lock_guard<std::mutex> lock(mutex);
    fetchFault = fault;
}

void KeyCapsuleServer::setGrantedExpiry(std::string expiry)
{
    std::lock_guard<std::mutex> lock(mutex);
    grantedExpiry = std::move(expiry);
}

std::map<std::string, KeyCapsuleServer::Capsule> KeyCapsuleServer::capsules() const
{
    std::lock_guard<std::mutex> lock(mutex);
    // Returns a copy, so the caller can inspect it while the servers go on adding capsules.
    return store;
}

std::vector<KeyCapsuleServer::Request> KeyCapsuleServer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return log;
}

void KeyCapsuleServer::clearRequests()
{
    std::lock_guard<std::mutex> lock(mutex);
    log.clear();
}

// Handlers call this before they return, and the response goes out after that, so a client that
// has its answer can already find the request in the log.
void KeyCapsuleServer::record(Request r)
{
    std::lock_guard<std::mutex> lock(mutex);
    log.push_back(std::move(r));
}

// Returns true when the response is complete and the request logged, so the caller must just
// return. The mutex must not be held on entry, as both the stall and record() lock it.
bool KeyCapsuleServer::applyCommonFault(Fault fault, const httplib::Request &req, httplib::Response &res,
                                        Request &r)
{
    switch (fault) {
    case Fault::Oversize:
        // Keeps the normal success status, so the size is what sets this answer apart: 1100 * 1024
        // is 1126400 bytes, above the 1048576 of 1 MiB.
        res.status = req.method == "POST" ? 201 : 200;
        res.set_header("Location", "/key-capsules/big");
        res.set_content("{\"ephemeral_key_material\":\"" + std::string(1100 * 1024, 'A') + "\"}", "application/json");
        break;
    case Fault::Redirect:
        // A 307 tells the client to repeat the POST with its body, while 302 is enough for a GET.
        // The path /base/key-capsules becomes /moved/key-capsules.
        res.status = req.method == "POST" ? 307 : 302;
        res.set_header("Location", "/moved" + req.path.substr(std::string("/base").size()));
        break;
    case Fault::Stall: {
        std::unique_lock<std::mutex> lock(mutex);
        // Waiting releases the mutex, so other requests and the setters carry on meanwhile.
        stopped.wait(lock, [this] { return stopping; });
        res.status = 503;
        break;
    }
    default:
        return false;
    }
    r.status = res.status;
    record(r);
    return true;
}

void KeyCapsuleServer::handlePost(const httplib::Request &req, httplib::Response &res)
{
    Request r = describe(req);
    Fault fault;
    std::string expiry;
    {
        // Copies both settings at once and drops the lock, since the calls below lock the mutex
        // again.
        std::lock_guard<std::mutex> lock(mutex);
        fault = sendFault;
        expiry = grantedExpiry;
    }
    if (applyCommonFault(fault, req, res, r))
        return;
    Capsule capsule{jsonString(req.body, "recipient_id"), jsonString(req.body, "ephemeral_key_material"),
                    jsonString(req.body, "capsule_type")};
    // A missing member and an empty one look the same here and both give 400. An empty capsule
    // type is accepted.
    if (capsule.recipientId.empty() || capsule.keyMaterial.empty()) {
        res.status = 400;
        r.status = res.status;
        record(r);
        return;
    }
    std::string id;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The first id is tx-1_a.b~c, which holds the four punctuation marks that URLs leave
        // unescaped. The counter changes under the lock, so two posts cannot share an id.
        id = "tx-" + std::to_string(nextId++) + "_a.b~c";
        store[id] = capsule;
    }
    res.status = fault == Fault::Status200 ? 200 : 201;
    // The capsule is stored by now, so these faults spoil just the answer and a test still finds
    // it in capsules(). Faults meant for GET fall through to the normal Location.
    if (fault == Fault::AbsoluteLocation)
        res.set_header("Location", fetch->url() + capsulesPath + "/" + id);
    else if (fault == Fault::BadTransactionId)
        res.set_header("Location", std::string(capsulesPath) + "/../" + id);
    else if (fault != Fault::NoLocation)
        res.set_header("Location", std::string(capsulesPath) + "/" + id);
    if (!expiry.empty())
        res.set_header("x-expiry-time", expiry);
    r.status = res.status;
    record(r);
}

void KeyCapsuleServer::handleGet(const httplib::Request &req, httplib::Response &res)
{
    Request r = describe(req);
    std::vector<uint8_t> peerKey;
    // The certificate is noted before faults are applied, so the log has it for spoiled requests
    // too. This call adds a reference that X509_free drops, whereas the public key below is
    // borrowed and must not be freed.
    if (X509 *peer = req.ssl ? SSL_get1_peer_certificate(req.ssl) : nullptr) {
        unsigned char *der = nullptr;
        // Given a null pointer, i2d_X509 allocates the buffer itself, hence the OPENSSL_free.
        int len = i2d_X509(peer, &der);
        if (len > 0)
            r.peerCertDer.assign(reinterpret_cast<char *>(der), size_t(len));
        OPENSSL_free(der);
        if (EVP_PKEY *key = X509_get0_pubkey(peer))
            peerKey = libarca::Crypto::publicKeyDer(key);
        X509_free(peer);
    }
    Fault fault;
    {
        std::lock_guard<std::mutex> lock(mutex);
        fault = fetchFault;
    }
    if (applyCommonFault(fault, req, res, r))
        return;
    std::string id = req.matches[2];
    Capsule capsule;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = store.find(id);
        found = it != store.end();
        // Copied so that the answer can be built after the lock is released.
        if (found)
            capsule = it->second;
    }
    // Only the recipient gets the capsule.
    if (!found || peerKey.empty() || base64(peerKey) != capsule.recipientId) {
        res.status = 404;
        r.status = res.status;
        record(r);
        return;
    }
    res.status = 200;
    // Reached only for a stored capsule and its recipient, so a test must post a matching capsule
    // first to see these faults. The status stays 200 and just the body is spoiled.
    switch (fault) {
    case Fault::EmptyBody:
        break;
    case Fault::NotJson:
        res.set_content("ephemeral_key_material=" + capsule.keyMaterial, "text/plain");
        break;
    case Fault::NotObject:
        res.set_content("[\"" + capsule.keyMaterial + "\"]", "application/json");
        break;
    case Fault::NoMaterial:
        res.set_content("{\"capsule_type\":\"" + capsule.capsuleType + "\"}", "application/json");
        break;
    case Fault::EmptyMaterial:
        res.set_content("{\"ephemeral_key_material\":\"\"}", "application/json");
        break;
    case Fault::BadBase64:
        // The asterisk is outside the Base64 alphabet, so decoding fails at the first character.
        res.set_content("{\"ephemeral_key_material\":\"*" + capsule.keyMaterial + "\"}", "application/json");
        break;
    // Serves the normal case and also faults that concern only POST.
    default:
        res.set_content("{\"capsule_type\":\"" + capsule.capsuleType + "\",\"ephemeral_key_material\":\"" +
                            capsule.keyMaterial + "\"}",
                        "application/json");
        break;
    }
    r.status = res.status;
    record(r);
}

} // namespace arcatest
