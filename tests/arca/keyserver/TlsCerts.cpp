/*
 * Builds short-lived X.509 certificates in memory for the TLS tests. A TestCa makes a self-signed
 * root first and then signs server and client certificates with it, through one builder that picks
 * the extensions by role. Serial numbers come from one counter in the TestCa, so certificates of
 * the same issuer differ in serial.
 */
#include "TlsCerts.h"

#include "TestCerts.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace arcatest {

namespace {

void addExt(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // issuer and cert must be in the context, since the key identifier "hash" is computed from the
    // subject's public key.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        throw std::runtime_error("X509V3_EXT_conf_nid");
    // Adds a copy of the extension, so ext still has to be freed here.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509Ptr makeCert(EVP_PKEY *key, const std::string &cn, long serial, X509 *issuer, EVP_PKEY *issuerKey, bool ca,
                 bool server)
{
    X509Ptr cert(X509_new());
    // The field counts from zero, so 2 means version 3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Starts an hour in the past to tolerate small clock differences.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24L * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(cn.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509 *iss = issuer ? issuer : cert.get();
    if (ca) {
        addExt(cert.get(), iss, NID_basic_constraints, "critical,CA:TRUE");
        addExt(cert.get(), iss, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExt(cert.get(), iss, NID_basic_constraints, "critical,CA:FALSE");
        addExt(cert.get(), iss, NID_ext_key_usage, server ? "serverAuth" : "clientAuth");
        if (server)
            addExt(cert.get(), iss, NID_subject_alt_name, "IP:127.0.0.1");
    }
    addExt(cert.get(), iss, NID_subject_key_identifier, "hash");
    // Signing comes last because it covers every field set above; without an issuer key the
    // certificate signs itself.
    if (!X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()))
        throw std::runtime_error("X509_sign");
    return cert;
}

} // namespace

std::vector<uint8_t> Issued::der() const
{
    int n = i2d_X509(cert.get(), nullptr);
    std::vector<uint8_t> out(size_t(n > 0 ? n : 0));
    unsigned char *p = out.data();
    // i2d_X509 moves the pointer it is given, hence the separate p.
    i2d_X509(cert.get(), &p);
    return out;
}

std::string Issued::pem() const
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert.get());
    char *data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    // data points into the BIO, so it is copied before BIO_free.
    std::string out(data, size_t(n));
    BIO_free(bio);
    return out;
}

TestCa::TestCa(const std::string &name)
{
    ca.key = makeKey("P-256");
    ca.cert = makeCert(ca.key.get(), name, serial++, nullptr, nullptr, true, false);
}

Issued TestCa::issue(libarca::PKey key, const std::string &cn, bool server)
{
    Issued out;
    out.cert = makeCert(key.get(), cn, serial++, ca.cert.get(), ca.key.get(), false, server);
    out.key = std::move(key);
    return out;
}

Issued TestCa::issueServer()
{
    return issue(makeKey("P-256"), "127.0.0.1", true);
}

Issued TestCa::issueClient(const std::string &kind, const std::string &cn)
{
    return issue(makeKey(kind), cn, false);
}

} // namespace arcatest
