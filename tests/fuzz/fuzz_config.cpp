// The central configuration document with its signature: the input is the document, then the
// Base64 signature (after a backslash and another character; a doubled backslash is one). An
// empty signature makes the target sign the document with its own key, so that everything
// after the signature check is reached too.
#include "Configuration.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {
EVP_PKEY *g_key = nullptr;
QTemporaryDir *g_dir = nullptr;

QByteArray sign(const QByteArray &data)
{
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t len = 0;
    if(EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, g_key) != 1 ||
       EVP_DigestSign(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size())) != 1)
        return {};
    QByteArray sig(int(len), '\0');
    if(EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(sig.data()), &len,
                      reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size())) != 1)
        return {};
    sig.resize(int(len));
    return sig.toBase64();
}

void write(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if(f.open(QFile::WriteOnly | QFile::Truncate))
        f.write(data);
}
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    QStandardPaths::setTestModeEnabled(true);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    static QCoreApplication app(*argc, *argv);
    QCoreApplication::setApplicationName(QStringLiteral("qscrivo4-fuzz"));
    g_dir = new QTemporaryDir;
    g_key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, g_key);
    char *pem = nullptr;
    long len = BIO_get_mem_data(bio, &pem);
    write(g_dir->filePath(QStringLiteral("key.pem")), QByteArray(pem, int(len)));
    BIO_free(bio);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string document = input.ConsumeRandomLengthString(1 << 20);
    const std::string signature = input.ConsumeRemainingBytesAsString();
    const QByteArray doc(document.data(), int(document.size()));
    const QByteArray sig = signature.empty() ? sign(doc) : QByteArray(signature.data(), int(signature.size()));

    // The built-in copy, the cached copy and the key are the target's own files.
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    Configuration::Source source;
    source.url = QUrl(QStringLiteral("http://127.0.0.1:9/config.json"));
    source.publicKey = g_dir->filePath(QStringLiteral("key.pem"));
    source.bundledDocument = g_dir->filePath(QStringLiteral("config.json"));
    source.bundledSignature = g_dir->filePath(QStringLiteral("config.ecc"));
    write(source.bundledDocument, doc);
    write(source.bundledSignature, sig);
    Configuration conf(source);
    (void)conf.validate(doc, sig);
    (void)conf.object().keys();
    return 0;
}
