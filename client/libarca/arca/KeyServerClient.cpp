// The built-in HTTPS key-server client: the default NetworkBackend::sendKey and fetchKey.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <arca/Certificate.h>
#include <arca/Crypto.h>
#include <arca/Logger.h>
#include <arca/NetworkBackend.h>
#include <arca/Utils.h>

#include <httplib.h>
#include <picojson.h>

#include <openssl/ec.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <ctime>
#include <memory>

namespace libarca {

namespace {

constexpr time_t TIMEOUT_SECONDS = 30;
// Fourteen characters long. sendKey compares and cuts the Location header with a literal 14, so
// the two must change together.
constexpr const char *CAPSULES_PATH = "/key-capsules/";

// Records the text as the last error and returns the matching code, so a failure exit fits in one
// return statement.
result_t networkError(std::string text)
{
    NetworkBackend::setLastError(std::move(text));
    return NetworkBackend::NETWORK_ERROR;
}

// Renders the seconds as UTC with a fixed zero fraction: 86400 gives
// 1970-01-02T00:00:00.000000000Z. A time that gmtime_r cannot represent gives an empty string.
std::string formatExpiry(uint64_t seconds)
{
    time_t t = time_t(seconds);
    std::tm tm{};
    if (!gmtime_r(&t, &tm))
        return {};
    char buf[64];
    size_t n = std::strftime(buf, sizeof(buf), "%Y-%m-%dT%H:%M:%S", &tm);
    return std::string(buf, n) + ".000000000Z";
}

struct X509StoreFree {
    void operator()(X509_STORE *s) const { X509_STORE_free(s); }
};
struct X509StoreCtxFree {
    void operator()(X509_STORE_CTX *c) const { X509_STORE_CTX_free(c); }
};

// The pinned certificates of one request. Chains are verified against them alone; the
// certificate authorities of the system are never consulted.
struct Pins {
    // Null when the allocation fails, so users of the store test it first.
    std::unique_ptr<X509_STORE, X509StoreFree> store{X509_STORE_new()};
};

// Takes the place of OpenSSL's own chain check during the handshake. The server's leaf and the
// certificates sent with it are verified in a second context built over the pinned store, and the
// outcome is copied back to the first. Returning 1 accepts the server, 0 ends the handshake.
int verifyAgainstPins(X509_STORE_CTX *ctx, void *arg)
{
    auto *pins = static_cast<Pins *>(arg);
    X509 *leaf = X509_STORE_CTX_get0_cert(ctx);
    if (!pins || !pins->store || !leaf) {
        X509_STORE_CTX_set_error(ctx, X509_V_ERR_UNSPECIFIED);
        return 0;
    }
    std::unique_ptr<X509_STORE_CTX, X509StoreCtxFree> own(X509_STORE_CTX_new());
    // What the server sent is passed as untrusted, so it can only link the chain together; trust
    // has to come from the pinned store.
    if (!own || X509_STORE_CTX_init(own.get(), pins->store.get(), leaf, X509_STORE_CTX_get0_untrusted(ctx)) != 1) {
        X509_STORE_CTX_set_error(ctx, X509_V_ERR_UNSPECIFIED);
        return 0;
    }
    // PARTIAL_CHAIN lets a pinned certificate end the chain even if it is not self-signed, so
    // pinning a leaf or an intermediate is enough. TRUSTED_FIRST searches the pinned store before
    // the certificates the server sent.
    X509_VERIFY_PARAM_set_flags(X509_STORE_CTX_get0_param(own.get()), X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_TRUSTED_FIRST);
    // Selects the purpose and trust settings for TLS servers, so a certificate restricted to other
    // uses does not pass.
    X509_STORE_CTX_set_default(own.get(), "ssl_server");
    int ok = X509_verify_cert(own.get());
    // The connection takes its verify result from the outer context, so the inner error has to be
    // carried over.
    X509_STORE_CTX_set_error(ctx, ok == 1 ? X509_V_OK : X509_STORE_CTX_get_error(own.get()));
    if (ok != 1) {
        LIBARCA_LOG(WARNING, "Key server certificate is not pinned: {}",
                    X509_verify_cert_error_string(X509_STORE_CTX_get_error(own.get())));
    }
    return ok == 1 ? 1 : 0;
}

// Asks the backend for the certificates accepted at this base URL, loads them into the store and
// installs the callback on the client's TLS context. It has to run before the request, because the
// settings affect connections made afterwards. An empty list is a configuration error, not a
// reason to fall back to the system's authorities, and one unreadable certificate fails the whole
// call.
result_t pinPeerCertificates(httplib::SSLClient &client, NetworkBackend *backend, const std::string &base, Pins &pins)
{
    std::vector<std::vector<uint8_t>> certs;
    if (result_t r = backend->peerTlsCertificates(certs, base); r != OK) {
        NetworkBackend::setLastError(fmt::format("Cannot get peer certificate list: {}", r));
        return r;
    }
    LIBARCA_LOG(DEBUG, "Num TLS certs {}", certs.size());
    if (certs.empty()) {
        NetworkBackend::setLastError("No peer TLS certificates configured");
        return CONFIGURATION_ERROR;
    }
    SSL_CTX *ctx = client.ssl_context();
    if (!ctx || !pins.store)
        return CRYPTO_ERROR;
    for (const std::vector<uint8_t> &der : certs) {
        Certificate cert(der);
        if (!cert)
            return CRYPTO_ERROR;
        X509_STORE_add_cert(pins.store.get(), cert.get());
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    // The context keeps a bare pointer to pins, so the caller's object must stay alive until its
    // request has finished.
    SSL_CTX_set_cert_verify_callback(ctx, verifyAgainstPins, &pins);
    client.enable_server_certificate_verification(true);
    return OK;
}

// A backend that answers NOT_IMPLEMENTED has no proxy, and the connection is direct. Any other
// failure stops the request instead of going around the proxy.
result_t applyProxy(httplib::SSLClient &client, NetworkBackend *backend)
{
    NetworkBackend::ProxyCredentials proxy;
    result_t r = backend->proxyCredentials(proxy);
    if (r == NOT_IMPLEMENTED)
        return OK;
    if (r != OK)
        return r;
    if (!proxy.host.empty())
        client.set_proxy(proxy.host, proxy.port);
    if (!proxy.username.empty())
        client.set_proxy_basic_auth(proxy.username, proxy.password);
    // httplib keeps its own copy of the password, so this one can be wiped once it has been handed
    // over.
    Crypto::wipe(proxy.password);
    return OK;
}

// Each limit covers its own phase, so a whole request can take longer than 30 seconds.
void setTimeouts(httplib::SSLClient &client)
{
    client.set_connection_timeout(TIMEOUT_SECONDS);
    client.set_read_timeout(TIMEOUT_SECONDS);
    client.set_write_timeout(TIMEOUT_SECONDS);
}

// Called by OpenSSL when an EC client key has to sign in the handshake. The backend is read from
// slot 0 of the key, where makeClientKey put it. Its signature must be r followed by s, big-endian
// and of equal length: 96 bytes are split into 48 and 48. Returning null reports failure to
// OpenSSL.
ECDSA_SIG *signCallbackEC(const unsigned char *dgst, int dgst_len, const BIGNUM *, const BIGNUM *, EC_KEY *eckey)
{
    auto *backend = static_cast<NetworkBackend *>(EC_KEY_get_ex_data(eckey, 0));
    if (!backend || dgst_len < 0)
        return nullptr;
    std::vector<uint8_t> signature;
    if (backend->signTlsDigest(signature, NetworkBackend::SHA_512, std::vector<uint8_t>(dgst, dgst + dgst_len)) != OK)
        return nullptr;
    size_t half = signature.size() / 2;
    if (half == 0)
        return nullptr;
    BIGNUM *r = BN_bin2bn(signature.data(), int(half), nullptr);
    BIGNUM *s = BN_bin2bn(signature.data() + half, int(half), nullptr);
    ECDSA_SIG *sig = ECDSA_SIG_new();
    // ECDSA_SIG_set0 takes over r and s only when it succeeds, so on failure all three are freed
    // here. The free functions accept null.
    if (!r || !s || !sig || ECDSA_SIG_set0(sig, r, s) != 1) {
        BN_free(r);
        BN_free(s);
        ECDSA_SIG_free(sig);
        return nullptr;
    }
    return sig;
}

// The RSA counterpart of signCallbackEC. The backend gets the bare digest with its algorithm, and
// its signature is handed to OpenSSL unchanged. Other digest types, such as the MD5 and SHA-1 pair
// of TLS 1.0 and 1.1, return 0, which means failure.
int signCallbackRSA(int type, const unsigned char *m, unsigned int m_length, unsigned char *sigret,
                    unsigned int *siglen, const RSA *rsa)
{
    NetworkBackend::HashAlgorithm algorithm;
    switch (type) {
    case NID_sha224: algorithm = NetworkBackend::SHA_224; break;
    case NID_sha256: algorithm = NetworkBackend::SHA_256; break;
    case NID_sha384: algorithm = NetworkBackend::SHA_384; break;
    case NID_sha512: algorithm = NetworkBackend::SHA_512; break;
    default: return 0;
    }
    auto *backend = static_cast<NetworkBackend *>(RSA_get_ex_data(rsa, 0));
    if (!backend)
        return 0;
    std::vector<uint8_t> signature;
    if (backend->signTlsDigest(signature, algorithm, std::vector<uint8_t>(m, m + m_length)) != OK || signature.empty())
        return 0;
    // OpenSSL passes a buffer of the modulus size.
    if (sigret && size_t(RSA_size(rsa)) >= signature.size())
        std::copy(signature.begin(), signature.end(), sigret);
    else if (sigret)
        return 0;
    *siglen = unsigned(signature.size());
    return 1;
}

struct EcMethodFree {
    void operator()(EC_KEY_METHOD *m) const { EC_KEY_METHOD_free(m); }
};
struct RsaMethodFree {
    void operator()(RSA_METHOD *m) const { RSA_meth_free(m); }
};

// The TLS client key: the certificate's public key whose signatures go to the backend.
struct ClientKey {
    // The method tables stand before the key because members are destroyed in reverse order, and
    // the key must go before the table it points to.
    std::unique_ptr<EC_KEY_METHOD, EcMethodFree> ecMethod;
    std::unique_ptr<RSA_METHOD, RsaMethodFree> rsaMethod;
    PKey key;
    // Makes fetchKey limit the TLS version and the signature algorithms.
    bool rsa = false;
};

// Turns the certificate's public key into one that can sign. The EC or RSA object gets a copy of
// the default method table with the signing hook replaced, and the backend goes into slot 0 for
// that hook to find. The backend must therefore outlive the key. Other key types give
// CRYPTO_ERROR.
result_t makeClientKey(ClientKey &out, EVP_PKEY *pub, NetworkBackend *backend)
{
    if (EVP_PKEY_is_a(pub, "EC")) {
        EC_KEY *ec = EVP_PKEY_get1_EC_KEY(pub);
        if (!ec)
            return CRYPTO_ERROR;
        out.ecMethod.reset(EC_KEY_METHOD_new(EC_KEY_get_default_method()));
        int (*sign)(int, const unsigned char *, int, unsigned char *, unsigned int *, const BIGNUM *, const BIGNUM *,
                    EC_KEY *) = nullptr;
        int (*setup)(EC_KEY *, BN_CTX *, BIGNUM **, BIGNUM **) = nullptr;
        // EC_KEY_METHOD_set_sign replaces three hooks at once, so the default sign and setup
        // functions are read first and put back unchanged.
        EC_KEY_METHOD_get_sign(out.ecMethod.get(), &sign, &setup, nullptr);
        EC_KEY_METHOD_set_sign(out.ecMethod.get(), sign, setup, signCallbackEC);
        EC_KEY_set_method(ec, out.ecMethod.get());
        EC_KEY_set_ex_data(ec, 0, backend);
        out.key.reset(EVP_PKEY_new());
        // A successful assign makes the new key the owner of ec, so it is freed by hand only on
        // failure. The RSA branch follows the same rule.
        if (!out.key || EVP_PKEY_assign_EC_KEY(out.key.get(), ec) != 1) {
            EC_KEY_free(ec);
            return CRYPTO_ERROR;
        }
        return OK;
    }
    if (EVP_PKEY_is_a(pub, "RSA")) {
        RSA *rsa = EVP_PKEY_get1_RSA(pub);
        if (!rsa)
            return CRYPTO_ERROR;
        out.rsaMethod.reset(RSA_meth_dup(RSA_get_default_method()));
        RSA_meth_set1_name(out.rsaMethod.get(), "libarca");
        RSA_meth_set_sign(out.rsaMethod.get(), signCallbackRSA);
        RSA_set_method(rsa, out.rsaMethod.get());
        RSA_set_ex_data(rsa, 0, backend);
        out.key.reset(EVP_PKEY_new());
        if (!out.key || EVP_PKEY_assign_RSA(out.key.get(), rsa) != 1) {
            RSA_free(rsa);
            return CRYPTO_ERROR;
        }
        out.rsa = true;
        return OK;
    }
    return CRYPTO_ERROR;
}

} // namespace

// Posts the key material for one recipient and takes the capsule id and expiry from the response
// headers. dst is written only after the status and the Location header have been accepted. The
// function-level try turns exceptions from the body into NETWORK_ERROR.
result_t NetworkBackend::sendKey(CapsuleInfo &dst, const std::string &url, const std::vector<uint8_t> &rcpt_key,
                                 const std::vector<uint8_t> &key_material, const std::string &type, uint64_t expiry_ts)
try {
    LIBARCA_LOG(DEBUG, "Sendkey");
    picojson::object json;
    json["recipient_id"] = picojson::value(Crypto::toBase64(rcpt_key));
    json["ephemeral_key_material"] = picojson::value(Crypto::toBase64(key_material));
    json["capsule_type"] = picojson::value(type);
    std::string body = picojson::value(json).serialize();

    std::string host, path;
    int port = 0;
    if (result_t r = parseUrl(url, host, port, path); r != OK)
        return r;
    httplib::SSLClient client(host, port);
    setTimeouts(client);
    Pins pins;
    if (result_t r = pinPeerCertificates(client, this, buildUrl(host, port), pins); r != OK)
        return r;
    if (result_t r = applyProxy(client, this); r != OK)
        return r;

    std::string full = path + "/key-capsules";
    httplib::Headers headers;
    // Zero means that no expiry was asked for, so the header is left out.
    if (expiry_ts != 0) {
        std::string expiry = formatExpiry(expiry_ts);
        LIBARCA_LOG(DEBUG, "Expiry time: {}", expiry);
        headers.emplace("x-expiry-time", expiry);
    }
    LIBARCA_LOG(DEBUG, "POST: {} {}", full, body);
    httplib::Result res = client.Post(full, headers, body, "application/json");
    // An empty result means that no usable HTTP response arrived, which includes a server refused
    // by verifyAgainstPins.
    if (!res)
        return networkError(fmt::format("Cannot connect to https://{}:{}{}", host, port, full));
    if (res->status < 200 || res->status > 299)
        return networkError(fmt::format("Http status {}", res->status));
    // Drops the text of an earlier failure; the checks below may still set a new one.
    setLastError({});

    std::string location = res->get_header_value("Location");
    if (location.empty())
        return networkError("No Location header in response");
    // The header must begin with this path, so an absolute URL is refused. From /key-capsules/ABC
    // the part ABC goes on to the id check.
    if (location.compare(0, 14, CAPSULES_PATH) != 0)
        return networkError("Unexpected Location header value");
    std::string id = location.substr(14);
    if (!id.empty() && !NetworkBackend::isValidTransactionId(id))
        return networkError("Unexpected Location header value");
    dst.transaction_id = id;

    std::string serverExpiry = res->get_header_value("x-expiry-time");
    LIBARCA_LOG(DEBUG, "Server expiry: {}", serverExpiry);
    std::tm tm{};
    const char *end = serverExpiry.empty() ? nullptr : strptime(serverExpiry.c_str(), "%Y-%m-%dT%TZ", &tm);
    // timegm reads the fields as UTC, where mktime would apply the local zone. A result of -1
    // marks a missing or unreadable time, and the requested expiry is then reported instead.
    time_t granted = end && *end == '\0' ? timegm(&tm) : time_t(-1);
    if (!serverExpiry.empty() && granted < 0)
        LIBARCA_LOG(WARNING, "Unreadable expiry time from the key server: {}", serverExpiry);
    if (granted >= 0) {
        dst.expiry_time = uint64_t(granted);
        LIBARCA_LOG(DEBUG, "Server expiry timestamp: {}", dst.expiry_time);
    } else {
        dst.expiry_time = expiry_ts;
        LIBARCA_LOG(DEBUG, "Given expiry timestamp: {}", dst.expiry_time);
    }
    return OK;
} catch (const std::exception &e) {
    return networkError(fmt::format("Key server request failed: {}", e.what()));
} catch (...) {
    return networkError("Key server request failed");
}

// Fetches the key material of one capsule, presenting a client certificate if the backend supplies
// one. Handshake signatures come from the backend through the callbacks, so no private key is
// handled here. dst changes only once a non-empty value has been decoded.
result_t NetworkBackend::fetchKey(std::vector<uint8_t> &dst, const std::string &url, const std::string &transaction_id)
try {
    std::string host, path;
    int port = 0;
    if (result_t r = parseUrl(url, host, port, path); r != OK)
        return r;
    // Checked before the id becomes part of the request path, so a malformed one causes no network
    // traffic.
    if (!NetworkBackend::isValidTransactionId(transaction_id)) {
        setLastError("Invalid transaction id");
        LIBARCA_LOG(ERROR, "Invalid transaction id");
        return WRONG_ARGUMENTS;
    }
    std::vector<uint8_t> der;
    // Success with an empty der means no client certificate, and the client is then built without
    // a key.
    if (result_t r = clientTlsCertificate(der); r != OK)
        return r;

    // Declared ahead of the client, so the key, its method table and the certificate outlive the
    // TLS context that uses them.
    ClientKey clientKey;
    Certificate cert;
    if (!der.empty()) {
        cert = Certificate(der);
        if (!cert)
            return CRYPTO_ERROR;
        PKey pub = cert.getPublicKey();
        if (!pub)
            return CRYPTO_ERROR;
        if (result_t r = makeClientKey(clientKey, pub.get(), this); r != OK)
            return r;
    }
    std::unique_ptr<httplib::SSLClient> client =
        der.empty() ? std::make_unique<httplib::SSLClient>(host, port)
                    : std::make_unique<httplib::SSLClient>(host, port, cert.get(), clientKey.key.get());
    if (clientKey.rsa && client->ssl_context()) {
        // The backend signs PKCS#1 v1.5 only: no TLS 1.3 and no RSA-PSS.
        SSL_CTX_set_max_proto_version(client->ssl_context(), TLS1_2_VERSION);
        // The list also limits how the server may sign its side of the handshake, so the ECDSA
        // entries keep servers with EC certificates reachable.
        SSL_CTX_set1_sigalgs_list(client->ssl_context(),
                                  "RSA+SHA256:RSA+SHA384:RSA+SHA512:RSA+SHA224:ECDSA+SHA256:ECDSA+SHA384:ECDSA+SHA512");
    }
    setTimeouts(*client);
    // Without a TLS context (client certificate refused) there is nothing to pin: no request.
    if (!client->ssl_context())
        return CRYPTO_ERROR;
    Pins pins;
    if (result_t r = pinPeerCertificates(*client, this, buildUrl(host, port), pins); r != OK)
        return r;
    if (result_t r = applyProxy(*client, this); r != OK)
        return r;

    // With path /v1 and id ABC this is /v1/key-capsules/ABC.
    std::string full = path + CAPSULES_PATH + transaction_id;
    httplib::Result res = client->Get(full);
    if (!res)
        return networkError(fmt::format("Cannot connect to https://{}:{}{}", host, port, full));
    if (res->status < 200 || res->status > 299)
        return networkError(fmt::format("Http status {}", res->status));
    setLastError({});

    picojson::value value;
    // parse returns an empty string on success. The type is tested as well, because get may only
    // be used on a value of the matching type.
    std::string error = picojson::parse(value, res->body);
    if (!error.empty() || !value.is<picojson::object>())
        return networkError("No 'ephemeral_key_material' in response");
    const picojson::object &object = value.get<picojson::object>();
    auto it = object.find("ephemeral_key_material");
    if (it == object.end() || !it->second.is<std::string>())
        return networkError("No 'ephemeral_key_material' in response");
    const std::string &text = it->second.get<std::string>();
    std::vector<uint8_t> material = Crypto::decodeBase64(text);
    // An empty result counts as a decoding failure, so an empty string in the response is refused
    // too.
    if (material.empty())
        return networkError("Invalid 'ephemeral_key_material' in response");
    dst = std::move(material);
    return OK;
} catch (const std::exception &e) {
    return networkError(fmt::format("Key server request failed: {}", e.what()));
} catch (...) {
    return networkError("Key server request failed");
}

} // namespace libarca
