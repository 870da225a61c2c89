// The built-in key-server client against local HTTPS servers on 127.0.0.1.
#include <arca/Crypto.h>
#include <arca/NetworkBackend.h>

#include "HttpsServer.h"
#include "TlsCerts.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace libarca;
using namespace arcatest;

namespace {

// One HTTPS server on 127.0.0.1 with a certificate of the test CA; requireClient asks for a
// client certificate issued by clientCa.
class LocalServer : public HttpsServer {
public:
    // cert is captured by reference and clientCa as a pointer, so both must stay alive until the
    // callback has run. The SSL_CTX then takes its own references to the certificate, the key and
    // the client CA.
    LocalServer(const Issued &cert, const Issued *clientCa)
        : HttpsServer([&cert, clientCa](SSL_CTX &ctx) {
            SSL_CTX_use_certificate(&ctx, cert.cert.get());
            SSL_CTX_use_PrivateKey(&ctx, cert.key.get());
            // With a null clientCa the context keeps OpenSSL's default, which asks for no client
            // certificate, so one class serves both kinds of server.
            if (clientCa) {
                X509_STORE_add_cert(SSL_CTX_get_cert_store(&ctx), clientCa->cert.get());
                // SSL_VERIFY_PEER alone would still let in a client that sends no certificate; the
                // second flag makes the handshake fail in that case.
                SSL_CTX_set_verify(&ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
            }
            return true;
        })
    {
    }
};

// Answers the callbacks of NetworkBackend from public fields that a test sets between calls, while
// sendKey and fetchKey themselves are the inherited ones under test.
class TestBackend : public NetworkBackend {
public:
    result_t clientTlsCertificate(std::vector<uint8_t> &dst) override
    {
        // A null client yields an empty certificate together with OK. The fetch then still goes
        // ahead, and it is the server that ends the connection.
        dst = client ? client->der() : std::vector<uint8_t>();
        return OK;
    }
    result_t peerTlsCertificates(std::vector<std::vector<uint8_t>> &dst) override
    {
        // An empty pin list is also handed out with OK; judging it is left to the caller, which
        // UnpinnedServerIsRefused expects to answer CONFIGURATION_ERROR.
        dst = pins;
        return OK;
    }
    // Signs an already computed digest with the client's private key, giving raw r || s for EC and
    // a PKCS#1 v1.5 signature for RSA. client must be set before this is reached.
    result_t signTlsDigest(std::vector<uint8_t> &dst, HashAlgorithm algorithm,
                           const std::vector<uint8_t> &digest) override
    {
        // Counted on entry, so a test can tell whether a handshake got as far as asking for the
        // client's signature.
        ++signatures;
        EVP_PKEY *key = client->key.get();
        // ECDSA signs the digest bytes as they are, so algorithm plays no part in this branch.
        if (EVP_PKEY_is_a(key, "EC")) {
            // r || s, each as long as the curve order.
            size_t len = 0;
            EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key, nullptr);
            EVP_PKEY_sign_init(ctx);
            // With a null output the call stores the largest possible DER size in len. The second
            // call replaces it by the real length, which can be shorter, and that value bounds the
            // parsing below.
            EVP_PKEY_sign(ctx, nullptr, &len, digest.data(), digest.size());
            std::vector<uint8_t> der(len);
            EVP_PKEY_sign(ctx, der.data(), &len, digest.data(), digest.size());
            EVP_PKEY_CTX_free(ctx);
            const unsigned char *p = der.data();
            ECDSA_SIG *sig = d2i_ECDSA_SIG(nullptr, &p, long(len));
            int bits = EVP_PKEY_get_bits(key);
            // Rounds up to whole bytes: P-256 gives (256 + 7) / 8 = 32 and a 64-byte result, P-521
            // gives (521 + 7) / 8 = 66 and 132 bytes.
            size_t n = size_t((bits + 7) / 8);
            dst.assign(2 * n, 0);
            // Left-pads with zeros to n bytes. Without the padding a number with leading zero
            // bytes would come out short and the boundary between r and s would move.
            BN_bn2binpad(ECDSA_SIG_get0_r(sig), dst.data(), int(n));
            BN_bn2binpad(ECDSA_SIG_get0_s(sig), dst.data() + n, int(n));
            ECDSA_SIG_free(sig);
            return OK;
        }
        // An algorithm other than the first three named here is taken as SHA-512.
        const EVP_MD *md = algorithm == SHA_224 ? EVP_sha224()
                           : algorithm == SHA_256 ? EVP_sha256()
                           : algorithm == SHA_384 ? EVP_sha384()
                                                  : EVP_sha512();
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key, nullptr);
        EVP_PKEY_sign_init(ctx);
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
        // PKCS#1 v1.5 puts the hash's identifier in front of the digest, so the digest type must
        // be set. A digest whose length does not match it makes the signing fail, which ends as
        // NOT_SUPPORTED below.
        EVP_PKEY_CTX_set_signature_md(ctx, md);
        size_t len = 0;
        EVP_PKEY_sign(ctx, nullptr, &len, digest.data(), digest.size());
        dst.resize(len);
        int ok = EVP_PKEY_sign(ctx, dst.data(), &len, digest.data(), digest.size());
        EVP_PKEY_CTX_free(ctx);
        // The size asked for beforehand is an upper bound, so the buffer is cut to what was
        // written.
        dst.resize(len);
        return ok == 1 ? OK : NOT_SUPPORTED;
    }

    result_t proxyCredentials(ProxyCredentials &cred) override
    {
        // cred stays untouched unless the result is OK. The default NOT_IMPLEMENTED stands for
        // having no proxy, and the client then connects directly.
        if (proxyResult == OK)
            cred = proxy;
        return proxyResult;
    }

    // Borrowed from the fixture, whose certificates outlive the calls that use them; null means no
    // client certificate.
    const Issued *client = nullptr;
    std::vector<std::vector<uint8_t>> pins;
    result_t proxyResult = NOT_IMPLEMENTED;
    ProxyCredentials proxy;
    std::atomic<int> signatures{0};
};

// Sets up one server for sending and one for fetching, both with certificates of the same CA, and
// a backend that pins this CA. The test bodies change the reply fields before a call and look at
// the recorded request after it has returned.
class KeyServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        serverCert = ca.issueServer();
        ecClient = ca.issueClient("P-256", "EC Client");
        rsaClient = ca.issueClient("rsa2048", "RSA Client");
        sendServer = std::make_unique<LocalServer>(serverCert, nullptr);
        // Fetching needs a client certificate of the test CA, whereas the send server asks for
        // none, so the send tests can leave backend.client null.
        fetchServer = std::make_unique<LocalServer>(serverCert, &ca.root());

        // Both url("/base/") and the plain url() have to end up at this path, so a doubled or lost
        // slash in the client would show as a 404. The mutex keeps handlers that run at the same
        // time from mixing their use of the shared fields.
        sendServer->server.Post("/base/key-capsules", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard<std::mutex> lock(mutex);
            lastBody = req.body;
            lastExpiry = req.get_header_value("x-expiry-time");
            lastContentType = req.get_header_value("Content-Type");
            res.status = sendStatus;
            // An empty string leaves the header out altogether, which differs from sending an
            // empty value; the missing Location case depends on it.
            if (!location.empty())
                res.set_header("Location", location);
            if (!grantedExpiry.empty())
                res.set_header("x-expiry-time", grantedExpiry);
        });
        // The pattern takes everything after the prefix as the id, so the test sees exactly what
        // the client put into the path.
        fetchServer->server.Get(R"(/base/key-capsules/(.+))", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard<std::mutex> lock(mutex);
            fetchedId = req.matches[1];
            // Records the negotiated protocol version, because the choice between TLS 1.2 and 1.3
            // depends on the type of the client key.
            fetchedTlsVersion = req.ssl ? SSL_version(req.ssl) : 0;
            res.status = 200;
            res.set_content(fetchBody, "application/json");
        });
        ASSERT_TRUE(sendServer->start());
        ASSERT_TRUE(fetchServer->start());
        backend.pins = {ca.root().der()};
    }

    TestCa ca{"Key Server Test CA"};
    Issued serverCert, ecClient, rsaClient;
    std::unique_ptr<LocalServer> sendServer, fetchServer;
    TestBackend backend;

    std::mutex mutex;
    int sendStatus = 201;
    // The path has no "/base" although the request was posted below it. The id contains '-', '_',
    // '.' and '~', the four punctuation marks a URL may carry unescaped.
    std::string location = "/key-capsules/tx-42_a.b~c";
    std::string grantedExpiry;
    std::string lastBody, lastExpiry, lastContentType, fetchedId;
    int fetchedTlsVersion = 0;
    // A well-formed reply, which FetchWithClientCertificate expects to arrive as the bytes 1, 2,
    // 3, 4.
    std::string fetchBody = "{\"ephemeral_key_material\":\"AQIDBA==\"}";
};

} // namespace

TEST_F(KeyServer, SendReturnsTransactionIdAndExpiry)
{
    NetworkBackend::CapsuleInfo info;
    grantedExpiry = "2030-01-01T00:00:00Z";
    ASSERT_EQ(backend.sendKey(info, sendServer->url("/base/"), {1, 2, 3}, {4, 5}, "ecc_secp384r1", 1748779200), OK)
        << backend.errorText(-300);
    EXPECT_EQ(info.transaction_id, "tx-42_a.b~c");
    // The granted time wins over the one asked for: 2030-01-01 is 21915 days after 1970, and 21915
    // * 86400 = 1893456000.
    EXPECT_EQ(info.expiry_time, 1893456000u);
    // Compared as a whole string, so the order of the members and the absence of spaces count too.
    // The recipient {1, 2, 3} becomes "AQID" and the key material {4, 5} becomes "BAU=".
    EXPECT_EQ(lastBody, "{\"capsule_type\":\"ecc_secp384r1\",\"ephemeral_key_material\":\"BAU=\",\"recipient_id\":\"AQID\"}");
    // 1748779200 seconds is noon UTC on 1 June 2025; the header carries nine fractional digits
    // although the input has whole seconds.
    EXPECT_EQ(lastExpiry, "2025-06-01T12:00:00.000000000Z");
    EXPECT_EQ(lastContentType, "application/json");
    EXPECT_TRUE(NetworkBackend::lastError().empty());

    // No expiry asked and none granted.
    grantedExpiry.clear();
    info = {};
    ASSERT_EQ(backend.sendKey(info, sendServer->url(), {1}, {2}, "rsa", 0), OK);
    // An expiry of 0 means none. get_header_value returns an empty string for an absent header, so
    // this holds when no header was sent.
    EXPECT_EQ(lastExpiry, "");
    EXPECT_EQ(info.expiry_time, 0u);

    // An expiry the server garbled leaves the one asked for, not a time from before 1970.
    for (const char *garbled : {"soon", "2030-01-01", "2030-01-01T00:00:00Zjunk", "1800-01-01T00:00:00Z"}) {
        SCOPED_TRACE(garbled);
        grantedExpiry = garbled;
        info = {};
        ASSERT_EQ(backend.sendKey(info, sendServer->url(), {1}, {2}, "rsa", 1748779200), OK);
        // The send itself still succeeds, since the capsule was stored; a date without a time,
        // trailing text or a year before 1970 just makes the client fall back to its own value.
        EXPECT_EQ(info.expiry_time, 1748779200u);
    }
}

TEST_F(KeyServer, SendRefusesBadAnswers)
{
    // One server answer with the exact error text it must produce. An empty location means that no
    // header is sent.
    struct Case {
        int status;
        const char *location;
        const char *error;
    } cases[] = {
        {404, "/key-capsules/x", "Http status 404"},
        {201, "", "No Location header in response"},
        {201, "/key-capsules", "Unexpected Location header value"},
        {201, "https://other/key-capsules/x", "Unexpected Location header value"},
        {201, "/key-capsules/../../etc", "Unexpected Location header value"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        sendStatus = c.status;
        location = c.location;
        NetworkBackend::CapsuleInfo info;
        EXPECT_EQ(backend.sendKey(info, sendServer->url(), {1}, {2}, "rsa", 0), NetworkBackend::NETWORK_ERROR);
        // After a failure errorText returns the detail recorded for it instead of the generic text
        // for NETWORK_ERROR, which UrlsAndErrorTexts checks.
        EXPECT_EQ(backend.errorText(NetworkBackend::NETWORK_ERROR), c.error);
    }
    // "/key-capsules/" alone gives an empty id.
    sendStatus = 201;
    location = "/key-capsules/";
    NetworkBackend::CapsuleInfo info;
    // The prefix matches and nothing follows it, which sendKey accepts. fetchKey turns the same
    // empty id down with WRONG_ARGUMENTS.
    EXPECT_EQ(backend.sendKey(info, sendServer->url(), {1}, {2}, "rsa", 0), OK);
    EXPECT_EQ(info.transaction_id, "");
}

TEST_F(KeyServer, FetchWithClientCertificate)
{
    for (const Issued *client : {&ecClient, &rsaClient}) {
        SCOPED_TRACE(client == &ecClient ? "EC" : "RSA");
        backend.client = client;
        // Reset per client, so that the count checked below belongs to this handshake and not to
        // the previous one.
        backend.signatures = 0;
        std::vector<uint8_t> material;
        ASSERT_EQ(backend.fetchKey(material, fetchServer->url(), "tx-42"), OK)
            << backend.errorText(NetworkBackend::NETWORK_ERROR);
        EXPECT_EQ(material, (std::vector<uint8_t>{1, 2, 3, 4}));
        EXPECT_EQ(fetchedId, "tx-42");
        // Shows that the private key was used through signTlsDigest and not by some other way.
        EXPECT_GT(backend.signatures.load(), 0);
        // The backend signs RSA with PKCS#1 v1.5 only, which TLS 1.3 does not allow.
        if (client == &rsaClient)
            EXPECT_EQ(fetchedTlsVersion, TLS1_2_VERSION);
        else
            EXPECT_EQ(fetchedTlsVersion, TLS1_3_VERSION);
    }
    // Without a client certificate the server refuses the connection.
    backend.client = nullptr;
    std::vector<uint8_t> material;
    EXPECT_EQ(backend.fetchKey(material, fetchServer->url(), "tx-42"), NetworkBackend::NETWORK_ERROR);
    // Just the start of the message is compared, because the port differs from run to run.
    EXPECT_NE(backend.errorText(NetworkBackend::NETWORK_ERROR).find("Cannot connect to https://127.0.0.1:"),
              std::string::npos);
}

TEST_F(KeyServer, FetchRefusesBadReplies)
{
    backend.client = &ecClient;
    // In order: no JSON, JSON that is not an object, a missing member, a member of the wrong type,
    // and a string that is not base64.
    for (const char *body : {"not json", "[1,2]", "{}", "{\"ephemeral_key_material\":5}",
                             "{\"ephemeral_key_material\":\"*not base64*\"}"}) {
        SCOPED_TRACE(body);
        fetchBody = body;
        // The 9 is a marker: a failed fetch must leave the caller's vector as it was, neither
        // cleared nor partly filled.
        std::vector<uint8_t> material{9};
        EXPECT_EQ(backend.fetchKey(material, fetchServer->url(), "tx"), NetworkBackend::NETWORK_ERROR);
        EXPECT_NE(backend.errorText(NetworkBackend::NETWORK_ERROR).find("'ephemeral_key_material'"), std::string::npos);
        EXPECT_EQ(material, std::vector<uint8_t>{9});
    }
}

TEST_F(KeyServer, TransactionIdIsCheckedBeforeUse)
{
    backend.client = &ecClient;
    // Besides path and query separators the list has a percent sign, which a server could decode
    // into a dot, and a non-ASCII letter once as UTF-8 and once as a lone byte that is not valid
    // UTF-8.
    for (const char *id : {"", "../x", "a/b", "a?b", "a b", "..", "%2e", "tx\xc3\xa9", "tx\xe9"}) {
        SCOPED_TRACE(id);
        std::vector<uint8_t> material;
        EXPECT_EQ(backend.fetchKey(material, fetchServer->url(), id), WRONG_ARGUMENTS);
    }
    // The ids were turned down before a handshake reached client authentication; WRONG_ARGUMENTS
    // also sets this apart from a network failure.
    EXPECT_EQ(backend.signatures.load(), 0);
}

TEST_F(KeyServer, UnpinnedServerIsRefused)
{
    TestCa other("Other CA");
    backend.pins = {other.root().der()};
    backend.client = &ecClient;
    NetworkBackend::CapsuleInfo info;
    EXPECT_EQ(backend.sendKey(info, sendServer->url(), {1}, {2}, "rsa", 0), NetworkBackend::NETWORK_ERROR);
    std::vector<uint8_t> material;
    EXPECT_EQ(backend.fetchKey(material, fetchServer->url(), "tx"), NetworkBackend::NETWORK_ERROR);
    // The connection has to break before the request is sent, so the key material did not reach
    // the server.
    EXPECT_TRUE(lastBody.empty());

    backend.pins.clear();
    // Having no pins is an error of its own and does not mean that whichever server answers is
    // accepted.
    EXPECT_EQ(backend.sendKey(info, sendServer->url(), {1}, {2}, "rsa", 0), CONFIGURATION_ERROR);
    EXPECT_EQ(backend.errorText(CONFIGURATION_ERROR), "No peer TLS certificates configured");
    backend.pins = {{1, 2, 3}};
    // Bytes that cannot be parsed as a certificate are reported as CRYPTO_ERROR, without falling
    // back to the empty-list case.
    EXPECT_EQ(backend.sendKey(info, sendServer->url(), {1}, {2}, "rsa", 0), CRYPTO_ERROR);
}

TEST_F(KeyServer, PinningExcludesSystemAuthorities)
{
    // The server's CA becomes a system authority; only another certificate is pinned.
    std::string caFile = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/system-ca.pem";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the client can read it.
    std::ofstream(caFile) << ca.root().pem();
    // OpenSSL takes its default CA file from this variable, so a client that also loaded the
    // default authorities would accept the server here.
    ASSERT_EQ(setenv("SSL_CERT_FILE", caFile.c_str(), 1), 0);
    TestCa other("Pinned CA");
    backend.pins = {other.root().der()};
    NetworkBackend::CapsuleInfo info;
    EXPECT_EQ(backend.sendKey(info, sendServer->url(), {1}, {2}, "rsa", 0), NetworkBackend::NETWORK_ERROR);
    EXPECT_TRUE(lastBody.empty());
    // Pinning the server certificate itself is enough.
    backend.pins = {serverCert.der()};
    // The leaf certificate serves as trust anchor by itself, without its CA among the pins.
    EXPECT_EQ(backend.sendKey(info, sendServer->url(), {1}, {2}, "rsa", 0), OK) << backend.errorText(-300);
    // The environment belongs to the whole process, so the setting would otherwise reach the tests
    // that run after this one.
    unsetenv("SSL_CERT_FILE");
}

TEST_F(KeyServer, UrlsAndErrorTexts)
{
    NetworkBackend::CapsuleInfo info;
    // A plain http address is refused as a matter of configuration, not tried and reported as a
    // network error.
    EXPECT_EQ(backend.sendKey(info, "http://127.0.0.1:1/x", {1}, {2}, "rsa", 0), CONFIGURATION_ERROR);
    // In a new thread the detail left by the failed send above does not show, so errorText gives
    // its generic wording.
    std::thread([] {
        NetworkBackend plain;
        EXPECT_EQ(plain.errorText(-113), "PKCS11 error");
        EXPECT_EQ(plain.errorText(-42), "Unknown result code -42");
        EXPECT_EQ(plain.errorText(-300), "NetworkBackend: Network error");
        std::vector<uint8_t> out;
        // The base backend has no client certificate to offer.
        EXPECT_EQ(plain.fetchKey(out, "https://127.0.0.1:1/x", "id"), NOT_IMPLEMENTED);
    }).join();
}

TEST_F(KeyServer, ProxyFromTheBackendIsUsed)
{
    // A proxy address where nothing listens: the request must go there and fail.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    // The port is still 0 from the zeroed struct, which lets the kernel pick a free one;
    // getsockname then tells which.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    int port = ntohs(addr.sin_port);
    // listen was not called and the socket is closed now, so a connection to this port is refused.
    close(fd);
    backend.proxyResult = OK;
    backend.proxy = {"127.0.0.1", uint16_t(port), "user", "secret"};
    NetworkBackend::CapsuleInfo info;
    // The send server is up and would have answered a direct request, so the failure shows that
    // the proxy was used.
    EXPECT_EQ(backend.sendKey(info, sendServer->url(), {1}, {2}, "rsa", 0), NetworkBackend::NETWORK_ERROR);
    EXPECT_TRUE(lastBody.empty());
    // A refusal other than "not implemented" is passed on.
    backend.proxyResult = INTERNAL_ERROR;
    EXPECT_EQ(backend.sendKey(info, sendServer->url(), {1}, {2}, "rsa", 0), INTERNAL_ERROR);
    backend.proxyResult = NOT_IMPLEMENTED;
    // The same call goes through once the backend reports no proxy, which rules out other causes
    // for the two failures above.
    EXPECT_EQ(backend.sendKey(info, sendServer->url(), {1}, {2}, "rsa", 0), OK);
}
