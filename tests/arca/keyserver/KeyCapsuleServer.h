#pragma once

// A local key-capsule server: two HTTPS servers on 127.0.0.1 sharing one store of capsules.
// The send server takes POST <base>/key-capsules with a JSON capsule and answers 201 with a
// "Location" of "/key-capsules/<id>". The fetch server demands a client certificate issued by
// the client CA and answers GET <base>/key-capsules/<id> with the capsule, but only to the
// client whose certificate holds the capsule's recipient key. A fault makes a server answer
// badly, for testing the client.

#include "HttpsServer.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace arcatest {

class KeyCapsuleServer {
public:
    enum class Fault {
        None,
        NoLocation,       // POST: 201 without "Location"
        AbsoluteLocation, // POST: "Location" as an absolute URL (a valid answer)
        BadTransactionId, // POST: an id with characters that are not URL-safe
        Status200,        // POST: 200 instead of 201
        EmptyBody,        // GET: no body
        NotJson,          // GET: a body that is no JSON
        NotObject,        // GET: a JSON array
        NoMaterial,       // GET: an object without "ephemeral_key_material"
        EmptyMaterial,    // GET: an empty "ephemeral_key_material"
        BadBase64,        // GET: "ephemeral_key_material" that is no Base64
        Oversize,         // both: a body over 1 MiB
        Redirect,         // both: 302/307 to an address that would answer well
        Stall,            // both: read the request and answer only when the server stops
    };

    struct Capsule {
        std::string recipientId;  // Base64, as posted
        std::string keyMaterial;  // Base64, as posted
        std::string capsuleType;
    };

    struct Request {
        std::string method, path, body, contentType, expiry, userAgent;
        int tlsVersion = 0;
        std::string peerCertDer;
        int status = 0;
    };

    // PEM texts: the servers' identity and the CA that issues accepted client certificates.
    KeyCapsuleServer(std::string keyPem, std::string certPem, std::string clientCaPem);
    ~KeyCapsuleServer();
    KeyCapsuleServer(const KeyCapsuleServer &) = delete;
    KeyCapsuleServer &operator=(const KeyCapsuleServer &) = delete;

    bool start();
    void stop();

    // Base addresses for "POST" and "FETCH" of a key-server configuration.
    std::string sendUrl() const;
    std::string fetchUrl() const;

    void setSendFault(Fault fault);
    void setFetchFault(Fault fault);
    // An "x-expiry-time" the send server answers with; empty for none.
    void setGrantedExpiry(std::string expiry);

    std::map<std::string, Capsule> capsules() const;
    std::vector<Request> requests() const;
    void clearRequests();

private:
    void handlePost(const httplib::Request &req, httplib::Response &res);
    void handleGet(const httplib::Request &req, httplib::Response &res);
    bool applyCommonFault(Fault fault, const httplib::Request &req, httplib::Response &res, Request &record);
    void record(Request r);

    std::string keyPem, certPem, clientCaPem;
    std::unique_ptr<HttpsServer> send, fetch;
    mutable std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    Fault sendFault = Fault::None, fetchFault = Fault::None;
    std::string grantedExpiry;
    int nextId = 1;
    std::map<std::string, Capsule> store;
    std::vector<Request> log;
};

} // namespace arcatest
