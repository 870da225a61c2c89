/*
 * Builds the test suite's keys, certificates, time stamps and zip containers at run time, and
 * wraps the file and shell access they need. Certificates start as a template that makeCert turns
 * into a signed X.509 object, either self-signed or under a given issuer. Pki::instance chains
 * those calls once into a root, an issuing CA and end certificates, and later callers share the
 * result. Time stamps are made by the openssl command line from files written to a work directory,
 * and writeTimeStampedAsicS packs such a token beside its data.
 */
#include "TestPki.h"
#include "Corvania.h"

#include <scrivo/Container.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/conf.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>

namespace testpki {

// The size applies to the RSA cases only; EC keys are on P-256 whatever bits says. The returned
// pointer owns the key and releases it with EVP_PKEY_free.
KeyPtr makeKey(KeyType type, int bits)
{
    EVP_PKEY *key = nullptr;
    switch(type)
    {
    case KeyType::Rsa: key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(bits)); break;
    case KeyType::RsaPss: key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(bits)); break;
    case KeyType::Ec: key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"); break;
    }
    if(!key)
        throw std::runtime_error("key generation failed");
    return KeyPtr(key, EVP_PKEY_free);
}

namespace {

// DER length bytes: below 128 the length is its own single byte, otherwise a count byte with the
// top bit set precedes the big-endian length. For example, 100 gives 64, 200 gives 81 C8 and 300
// gives 82 01 2C (hex).
Bytes derLength(size_t len)
{
    if(len < 0x80)
        return {static_cast<unsigned char>(len)};
    Bytes out;
    for(size_t l = len; l; l >>= 8)
        out.insert(out.begin(), static_cast<unsigned char>(l & 0xFF));
    out.insert(out.begin(), static_cast<unsigned char>(0x80 | out.size()));
    return out;
}

Bytes derTag(unsigned char tag, const Bytes &content)
{
    Bytes out{tag};
    Bytes len = derLength(content.size());
    out.insert(out.end(), len.begin(), len.end());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes derOid(const std::string &text)
{
    // The 1 accepts dotted numeric OIDs only, so a name such as "commonName" is not looked up.
    ASN1_OBJECT *obj = OBJ_txt2obj(text.c_str(), 1);
    int len = i2d_ASN1_OBJECT(obj, nullptr);
    Bytes out(size_t(len), 0);
    unsigned char *p = out.data();
    // The encoder advances the pointer it is given, so it gets a copy rather than the start of the
    // buffer itself.
    i2d_ASN1_OBJECT(obj, &p);
    ASN1_OBJECT_free(obj);
    return out;
}

void addExt(X509 *cert, X509V3_CTX *ctx, const char *name, const std::string &value)
{
    // An empty value means the extension is left out, which lets makeCert pass optional template
    // fields without testing each one.
    if(value.empty())
        return;
    X509_EXTENSION *ext = X509V3_EXT_nconf(nullptr, ctx, name, value.c_str());
    if(!ext)
        throw std::runtime_error(std::string("bad extension ") + name + "=" + value);
    // The certificate receives its own copy, appended at the end, so the extension is still ours
    // to free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

std::string hex(const Bytes &data)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for(unsigned char c: data)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace

// Without an issuer the certificate is self-signed: its own name, certificate and key stand in for
// the issuer's. Subject and public key must be set before the extensions, and signing comes last
// because the signature covers everything set before it.
scrivo::X509Cert makeCert(const CertTemplate &tpl, const KeyPtr &key, const Issued *issuer)
{
    X509 *cert = X509_new();
    X509_set_version(cert, X509_VERSION_3);
    long serial = tpl.serial;
    if(!serial)
    {
        RAND_bytes(reinterpret_cast<unsigned char *>(&serial), sizeof(serial));
        // Masking keeps the random number positive, and setting the low bit keeps it from being
        // zero.
        serial = (serial & 0x7FFFFFFFFFFFL) | 1;
    }
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Offsets are in seconds from the moment of this call, so a negative one lies in the past.
    X509_gmtime_adj(X509_getm_notBefore(cert), tpl.notBeforeOffset);
    X509_gmtime_adj(X509_getm_notAfter(cert), tpl.notAfterOffset);
    X509_NAME *name = X509_get_subject_name(cert);
    for(const auto &[attr, value]: tpl.subject)
        X509_NAME_add_entry_by_txt(name, attr.c_str(), MBSTRING_UTF8,
            reinterpret_cast<const unsigned char *>(value.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer->cert.handle()) : name);
    X509_set_pubkey(cert, key.get());

    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer ? issuer->cert.handle() : cert, cert, nullptr, nullptr, 0);
    // Some extension parsers, certificatePolicies among them, refuse to run without a
    // configuration database. An empty one is enough, but it must outlive the addExt calls below.
    std::unique_ptr<CONF, void (*)(CONF *)> conf(NCONF_new(nullptr), NCONF_free);
    X509V3_set_nconf(&ctx, conf.get());
    addExt(cert, &ctx, "basicConstraints", tpl.ca ? "critical,CA:TRUE" : "CA:FALSE");
    // The hash is taken over the public key already set above. Certificates issued later copy this
    // identifier into their authorityKeyIdentifier, so an issuer needs it.
    addExt(cert, &ctx, "subjectKeyIdentifier", "hash");
    if(issuer)
        addExt(cert, &ctx, "authorityKeyIdentifier", "keyid");
    // A CA without an explicit keyUsage gets the certificate and CRL signing bits; an end
    // certificate without one gets no keyUsage extension.
    addExt(cert, &ctx, "keyUsage", tpl.ca && tpl.keyUsage.empty() ? "critical,keyCertSign,cRLSign" : tpl.keyUsage);
    addExt(cert, &ctx, "extendedKeyUsage", tpl.extendedKeyUsage);
    addExt(cert, &ctx, "subjectAltName", tpl.subjectAltName);
    if(!tpl.ocspUrl.empty())
        addExt(cert, &ctx, "authorityInfoAccess", "OCSP;URI:" + tpl.ocspUrl);
    std::string policies;
    for(const std::string &p: tpl.policies)
        policies += (policies.empty() ? "" : ",") + p;
    addExt(cert, &ctx, "certificatePolicies", policies);
    // The value is encoded by hand as a SEQUENCE of statements. A plain statement is a SEQUENCE
    // holding just its OID; the type statement holds its OID followed by a SEQUENCE of type OIDs.
    // Two statements plus one type, as in the qualified certificates, thus give three inner
    // SEQUENCEs.
    if(!tpl.qcStatements.empty() || !tpl.qcTypes.empty())
    {
        Bytes statements;
        for(const std::string &id: tpl.qcStatements)
        {
            Bytes s = derTag(0x30, derOid(id));
            statements.insert(statements.end(), s.begin(), s.end());
        }
        if(!tpl.qcTypes.empty())
        {
            Bytes types;
            for(const std::string &t: tpl.qcTypes)
            {
                Bytes o = derOid(t);
                types.insert(types.end(), o.begin(), o.end());
            }
            Bytes content = derOid(scrivo::X509Cert::QC_TYPE);
            Bytes seq = derTag(0x30, types);
            content.insert(content.end(), seq.begin(), seq.end());
            Bytes s = derTag(0x30, content);
            statements.insert(statements.end(), s.begin(), s.end());
        }
        // The DER: prefix makes OpenSSL take the hex digits as the finished extension value,
        // without parsing them as text settings.
        addExt(cert, &ctx, "1.3.6.1.5.5.7.1.3", "DER:" + hex(derTag(0x30, statements)));
    }
    EVP_PKEY *signKey = issuer ? issuer->key.get() : key.get();
    if(!X509_sign(cert, signKey, EVP_sha256()))
        throw std::runtime_error("certificate signing failed");
    scrivo::X509Cert result(cert);
    X509_free(cert);
    return result;
}

namespace {
CertTemplate caTemplate(std::vector<std::pair<std::string, std::string>> subject)
{
    CertTemplate tpl;
    tpl.subject = std::move(subject);
    tpl.ca = true;
    return tpl;
}
CertTemplate leafTemplate(std::vector<std::pair<std::string, std::string>> subject)
{
    CertTemplate tpl;
    tpl.subject = std::move(subject);
    tpl.keyUsage = "critical,digitalSignature,nonRepudiation";
    return tpl;
}
} // namespace

const Pki &Pki::instance()
{
    // Built on first use and then kept for the whole process; C++ makes this initialization
    // thread-safe. Root, then CA, then end certificates is a required order, since makeCert reads
    // the issuer's key and certificate.
    static const Pki pki = [] {
        Pki p;
        using scrivo::X509Cert;
        p.root.key = makeKey(KeyType::Rsa);
        p.root.cert = makeCert(caTemplate({{"C", "XQ"}, {"O", "Test Trust"}, {"CN", "Test Root CA"}}), p.root.key);
        p.ca.key = makeKey(KeyType::Rsa);
        p.ca.cert = makeCert(caTemplate({{"C", "XQ"}, {"O", "Test Trust"}, {"CN", "Test Issuing CA"}}), p.ca.key, &p.root);

        CertTemplate q;
        q.subject = {{"C", "XQ"}, {"GN", corvania::holder.given}, {"SN", corvania::holder.surname},
                     {"CN", corvania::holder.serialCn()}, {"serialNumber", corvania::holder.serialNumber()}};
        q.keyUsage = "critical,nonRepudiation";
        q.policies = {"1.3.6.1.4.1.99999.1.2.3", "0.4.0.194112.1.2"};
        q.qcStatements = {X509Cert::QC_COMPLIANT, X509Cert::QC_SSCD};
        q.qcTypes = {X509Cert::QCT_ESIGN};
        p.qualified.key = makeKey(KeyType::Rsa);
        p.qualified.cert = makeCert(q, p.qualified.key, &p.ca);
        p.qualifiedEc.key = makeKey(KeyType::Ec);
        // Same template as the RSA certificate above, so the two share subject, policies and
        // statements and differ in key type.
        p.qualifiedEc.cert = makeCert(q, p.qualifiedEc.key, &p.ca);

        CertTemplate s;
        s.subject = {{"C", "XQ"}, {"O", "Seal Org"}, {"CN", "Seal Org e-seal"}, {"serialNumber", "12345678"}};
        s.keyUsage = "critical,nonRepudiation";
        s.qcStatements = {X509Cert::QC_COMPLIANT};
        s.qcTypes = {X509Cert::QCT_ESEAL};
        p.seal.key = makeKey(KeyType::Ec);
        p.seal.cert = makeCert(s, p.seal.key, &p.ca);

        CertTemplate pl;
        pl.subject = {{"C", "XQ"}, {"CN", "Plain Signer"}};
        pl.keyUsage = "critical,digitalSignature,keyAgreement";
        pl.extendedKeyUsage = "clientAuth,emailProtection";
        p.plain.key = makeKey(KeyType::Rsa);
        p.plain.cert = makeCert(pl, p.plain.key, &p.ca);

        // Copied from the qualified template to keep its policies and statements; only the subject
        // and the key usage change.
        CertTemplate nn = q;
        nn.subject = {{"C", "XQ"}, {"CN", "No NonRepudiation"}};
        nn.keyUsage = "critical,digitalSignature";
        p.noNonRepudiation.key = makeKey(KeyType::Ec);
        p.noNonRepudiation.cert = makeCert(nn, p.noNonRepudiation.key, &p.ca);

        CertTemplate t = leafTemplate({{"C", "XQ"}, {"O", "Test Trust"}, {"CN", "Test TSA"}});
        t.keyUsage = "critical,digitalSignature,nonRepudiation";
        // Time-stamping requires this usage to be critical, and openssl ts rejects a signer
        // certificate without it.
        t.extendedKeyUsage = "critical,timeStamping";
        p.tsa.key = makeKey(KeyType::Rsa);
        p.tsa.cert = makeCert(t, p.tsa.key, &p.ca);

        p.tsl.key = makeKey(KeyType::Rsa);
        // No issuer is passed, so both list signers are self-signed and stand outside the root and
        // CA chain.
        p.tsl.cert = makeCert(leafTemplate({{"C", "XQ"}, {"CN", "Test TSL Signer"}}), p.tsl.key);
        p.otherTsl.key = makeKey(KeyType::Rsa);
        p.otherTsl.cert = makeCert(leafTemplate({{"C", "XQ"}, {"CN", "Other TSL Signer"}}), p.otherTsl.key);
        return p;
    }();
    return pki;
}

namespace {
/// What write puts into a memory BIO.
template<typename Write>
std::string bioText(Write write)
{
    std::unique_ptr<BIO, int (*)(BIO *)> bio(BIO_new(BIO_s_mem()), BIO_free);
    write(bio.get());
    char *data = nullptr;
    // The pointer leads into memory owned by the BIO, so the text is copied into the string before
    // the BIO is freed.
    long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, size_t(len > 0 ? len : 0));
}
} // namespace

std::string toPem(const scrivo::X509Cert &cert)
{
    return bioText([&](BIO *bio) { PEM_write_bio_X509(bio, cert.handle()); });
}

std::string keyToPem(const KeyPtr &key)
{
    // No cipher is given, so the key is written unencrypted and the openssl command can read it
    // without asking for a passphrase.
    return bioText([&](BIO *bio) { PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
}

void writeFile(const std::string &path, const std::string &data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), std::streamsize(data.size()));
    if(!out)
        throw std::runtime_error("cannot write " + path);
}

void writeFile(const std::string &path, const Bytes &data)
{
    writeFile(path, std::string(data.begin(), data.end()));
}

// A file that cannot be opened yields an empty string rather than an exception.
std::string readText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes readBytes(const std::string &path)
{
    std::string s = readText(path);
    return Bytes(s.begin(), s.end());
}

std::string base64(const Bytes &data)
{
    // Each started group of 3 bytes takes 4 characters, plus one for the terminating NUL that
    // EVP_EncodeBlock writes. Ten bytes need 17, cut back to 16 below.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    int len = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), data.data(), int(data.size()));
    out.resize(size_t(len));
    return out;
}

void writeZip(const std::string &path, const std::vector<std::pair<std::string, std::string>> &entries)
{
    int error = 0;
    zip_t *z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if(!z)
        throw std::runtime_error("cannot create " + path);
    for(const auto &[name, content]: entries)
    {
        // libzip does not copy the buffer and reads it only in zip_close, so entries must stay
        // alive and unchanged until then.
        zip_source_t *src = zip_source_buffer(z, content.data(), content.size(), 0);
        zip_int64_t index = src ? zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
        if(index < 0)
        {
            // A source belongs to the archive only once it has been added; after a failed add it
            // must be freed here.
            zip_source_free(src);
            zip_discard(z);
            throw std::runtime_error("cannot add " + name + " to " + path);
        }
        // ASiC wants the mimetype entry uncompressed so that its text can be read at a fixed
        // place. Entries keep the caller's order, so the caller must list mimetype first.
        zip_set_file_compression(z, zip_uint64_t(index), name == "mimetype" ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    if(zip_close(z) != 0)
    {
        // A failed close leaves the archive open, so it still has to be discarded.
        zip_discard(z);
        throw std::runtime_error("cannot write " + path);
    }
}

// Returns an empty string when unzip fails, for instance because the entry is missing; an entry
// that is itself empty looks the same.
std::string readEntry(const std::string &zipPath, const std::string &entry)
{
    std::string out;
    return run("unzip -p " + zipPath + " " + entry, &out) == 0 ? out : std::string();
}

std::string tempDir(const std::string &name)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + ".XXXXXX";
    // mkdtemp replaces the six X characters in place, so path holds the real directory name
    // afterwards. The caller owns the directory.
    if(!mkdtemp(path.data()))
        throw std::runtime_error("mkdtemp failed");
    return path;
}

int run(const std::string &command, std::string *output)
{
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if(!pipe)
        return -1;
    std::string out;
    char buf[4096];
    size_t n;
    while((n = fread(buf, 1, sizeof(buf), pipe)) > 0)
        out.append(buf, n);
    int status = pclose(pipe);
    if(output)
        *output = out;
    // A command that was ended by a signal has no exit code and gives -1, as does a pipe that
    // could not be opened; in the latter case output is left untouched.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Fixed file names in work are overwritten on each call, so simultaneous calls need separate
// directories. The command changes into work first, so a relative data path would be resolved from
// there.
std::string timeStampToken(const std::string &work, const std::string &data)
{
    const Pki &pki = Pki::instance();
    // The signer certificate must come first, because signer_cert reads one certificate while
    // certs reads the whole file and so adds the CA to the token.
    writeFile(work + "/tsa.pem", toPem(pki.tsa.cert) + toPem(pki.ca.cert));
    writeFile(work + "/tsakey.pem", keyToPem(pki.tsa.key));
    // Reset on every call, so separate tokens carry the same serial number.
    writeFile(work + "/serial", std::string("01\n"));
    writeFile(work + "/tsa.cnf",
        "[ tsa ]\ndefault_tsa = t\n[ t ]\nserial = " + work + "/serial\ncrypto_device = builtin\n"
        "signer_cert = " + work + "/tsa.pem\ncerts = " + work + "/tsa.pem\nsigner_key = " + work + "/tsakey.pem\n"
        "signer_digest = sha256\ndefault_policy = 1.2.3.4.1\ndigests = sha256\naccuracy = secs:1\n"
        "ess_cert_id_alg = sha256\n");
    std::string log;
    // The -cert option asks for the signer certificate inside the token, and -token_out writes the
    // bare token instead of the full time-stamp response.
    if(run("cd '" + work + "' && openssl ts -query -data '" + data + "' -sha256 -cert -no_nonce -out req.tsq"
           " && openssl ts -reply -config tsa.cnf -queryfile req.tsq -token_out -out token.tst", &log) != 0)
        throw std::runtime_error("openssl ts: " + log);
    return readText(work + "/token.tst");
}

void writeTimeStampedAsicS(const std::string &path, const std::string &work, const std::string &name,
                           const std::string &content)
{
    // The same bytes go to the stamped file and into the container entry, so the token's digest
    // matches the packed data.
    writeFile(work + "/stamped-data", content);
    writeZip(path, {{"mimetype", scrivo::Container::MIMETYPE_ASIC_S}, {name, content},
        {"META-INF/timestamp.tst", timeStampToken(work, work + "/stamped-data")}});
}

} // namespace testpki
