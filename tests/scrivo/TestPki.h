#pragma once
// A small PKI made at test time: keys, CA and end-entity certificates, PEM files.

#include <scrivo/X509Cert.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace testpki {

using Bytes = std::vector<unsigned char>;
using KeyPtr = std::shared_ptr<EVP_PKEY>;

enum class KeyType { Rsa, RsaPss, Ec };

KeyPtr makeKey(KeyType type, int bits = 2048);

struct CertTemplate {
    std::vector<std::pair<std::string, std::string>> subject; // e.g. {"CN", "Root"}
    bool ca = false;
    std::string keyUsage;           // OpenSSL text, e.g. "critical,nonRepudiation"
    std::string extendedKeyUsage;   // e.g. "timeStamping"
    std::vector<std::string> policies;
    std::vector<std::string> qcStatements;   // statement ids; QcType values go to qcTypes
    std::vector<std::string> qcTypes;
    std::string ocspUrl;            // Authority Information Access: the OCSP responder
    std::string subjectAltName;     // OpenSSL text, e.g. "IP:127.0.0.1"
    long notBeforeOffset = -86400;  // seconds from now
    long notAfterOffset = 365L * 86400;
    long serial = 0;                // 0: a random serial
};

struct Issued {
    scrivo::X509Cert cert;
    KeyPtr key;
};

/// Signs a certificate for key; a null issuer makes it self-signed.
scrivo::X509Cert makeCert(const CertTemplate &tpl, const KeyPtr &key, const Issued *issuer = nullptr);

/// A ready set: root, issuing CA and signers.
struct Pki {
    Issued root, ca;
    Issued qualified;      // QC compliance, QC SSCD, esign type, non-repudiation (RSA)
    Issued qualifiedEc;    // the same with an EC key
    Issued seal;           // QC compliance and the e-seal type
    Issued plain;          // no QC statements, digital signature only
    Issued noNonRepudiation; // QC statements, but digital signature only
    Issued tsa;            // a time-stamping unit
    Issued tsl;            // signs trusted lists (self-signed)
    Issued otherTsl;       // an unrelated trusted-list signer
    static const Pki &instance();
};

std::string toPem(const scrivo::X509Cert &cert);
std::string keyToPem(const KeyPtr &key);
void writeFile(const std::string &path, const std::string &data);
void writeFile(const std::string &path, const Bytes &data);
std::string readText(const std::string &path);
Bytes readBytes(const std::string &path);
std::string base64(const Bytes &data);
/// A ZIP archive of (name, content) entries in order: "mimetype" stored, the others deflated.
void writeZip(const std::string &path, const std::vector<std::pair<std::string, std::string>> &entries);
/// The content of one entry of a ZIP archive (empty when absent).
std::string readEntry(const std::string &zipPath, const std::string &entry);
/// A private folder under TMPDIR.
std::string tempDir(const std::string &name);
/// Runs a shell command, returns its exit status and fills output (stdout and stderr).
int run(const std::string &command, std::string *output = nullptr);
/// An RFC 3161 token of the test TSA over the file data (`openssl ts`, working in the folder
/// work); throws std::runtime_error with openssl's output when it fails.
std::string timeStampToken(const std::string &work, const std::string &data);
/// An ASiC-S at path: the file name with content, and the test TSA's token over it.
void writeTimeStampedAsicS(const std::string &path, const std::string &work, const std::string &name,
                           const std::string &content);

#ifdef QSCRIVO_TEST_DIR
/// Rewrites the archive source into out with the operations of ziptool.py; its exit status.
inline int rezip(const std::string &source, const std::string &out, const std::string &ops, std::string *output = nullptr)
{
    return run(std::string("python3 ") + QSCRIVO_TEST_DIR + "/ziptool.py " + source + " " + out + " " + ops, output);
}
/// Writes source to out with the entry replaced by content (the entry must exist); ziptool's exit status.
inline int replaceEntry(const std::string &source, const std::string &out, const std::string &entry,
                        const std::string &content, std::string *output = nullptr)
{
    writeFile(out + ".entry", content);
    return rezip(source, out, "put " + entry + " " + out + ".entry", output);
}
#endif

} // namespace testpki
