#pragma once

// The start shared by the signature-library fuzz targets: a private folder, a trust store
// made once (the test PKI and trusted lists signed at start, with a qualified CA and a
// time-stamping service), a quiet library, and one exercise of everything a container offers.
#include "TestPki.h"
#include "TestTsl.h"

#include <scrivo/Conf.h>
#include <scrivo/Container.h>

#include <zip.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace fuzz {

struct QuietConf : testtsl::TestConf {
    using TestConf::TestConf;
    int logLevel() const override { return 0; }
};

inline const std::string &workDir()
{
    static const std::string dir = testpki::tempDir("fuzz-scrivo");
    return dir;
}

inline std::string cacheDir() { return workDir() + "/tsl"; }

/// Makes the trust store and starts the library (once per process).
inline void startLibrary()
{
    const testpki::Pki &pki = testpki::Pki::instance();
    ::mkdir(cacheDir().c_str(), 0700);
    testtsl::Service ca, tsa;
    ca.type = testtsl::CA_QC;
    ca.cert = pki.ca.cert;
    tsa.type = "http://uri.etsi.org/TrstSvc/Svctype/TSA/QTST";
    tsa.cert = pki.tsa.cert;
    testtsl::writeStandardCache(cacheDir(), {ca, tsa});
    scrivo::Conf::init(new QuietConf(cacheDir()));
    scrivo::initialize("fuzz");
}

inline std::string writeInput(const unsigned char *data, size_t size, const std::string &name)
{
    std::string path = workDir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
    return path;
}

/// A valid ZIP of (name, content, stored) entries, so that mutated content gets past the CRCs.
inline bool writeZip(const std::string &path, const std::vector<std::pair<std::string, std::string>> &entries,
                     const std::vector<bool> &stored)
{
    int error = 0;
    zip_t *z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if(!z)
        return false;
    for(size_t i = 0; i < entries.size(); ++i)
    {
        const auto &[name, content] = entries[i];
        zip_source_t *src = zip_source_buffer(z, content.data(), content.size(), 0);
        zip_int64_t index = src ? zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
        if(index < 0)
        {
            zip_source_free(src);
            continue; // a name libzip takes twice
        }
        zip_set_file_compression(z, zip_uint64_t(index), i < stored.size() && stored[i] ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    if(zip_close(z) != 0)
    {
        zip_discard(z);
        return false;
    }
    return true;
}

inline void exercise(const scrivo::Signature *s)
{
    (void)s->id();
    (void)s->claimedSigningTime();
    (void)s->trustedSigningTime();
    (void)s->OCSPProducedAt();
    (void)s->TimeStampTime();
    (void)s->signingCertificate().subjectName();
    (void)s->OCSPCertificate().der();
    (void)s->TimeStampCertificate().der();
    (void)s->signatureMethod();
    (void)s->policy();
    (void)s->SPUri();
    (void)s->profile();
    (void)s->city();
    (void)s->stateOrProvince();
    (void)s->postalCode();
    (void)s->countryName();
    (void)s->signerRoles();
    (void)s->signedBy();
    (void)s->messageImprint();
    for(const scrivo::Signature::TSAInfo &info: s->ArchiveTimeStamps())
        (void)info.cert.der();
    for(const std::string &policy: {scrivo::Signature::POLv2, scrivo::Signature::POLv1})
    {
        try {
            s->validate(policy);
        } catch(const scrivo::Exception &) {
        }
    }
}

/// Opens a container and uses every getter, digest and validation; only the library's
/// exception may come out of the library.
inline void exercise(const std::string &path)
{
    std::unique_ptr<scrivo::Container> c;
    try {
        c = scrivo::Container::openPtr(path);
    } catch(const scrivo::Exception &) {
        return;
    }
    (void)c->mediaType();
    (void)c->warnings();
    for(const scrivo::DataFile *f: c->dataFiles())
    {
        (void)f->id();
        (void)f->fileName();
        (void)f->fileSize();
        (void)f->mediaType();
        try {
            (void)f->calcDigest("http://www.w3.org/2001/04/xmlenc#sha256");
        } catch(const scrivo::Exception &) {
        }
    }
    for(const scrivo::Signature *s: c->signatures())
        exercise(s);
}

/// A signature document as META-INF/signatures0.xml of a fixed ASiC-E container holding
/// "first.txt" and "second.bin" (the seeds' files), opened and used.
inline void exerciseSignatureDocument(const unsigned char *data, size_t size)
{
    static const char manifest[] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.2\">"
        "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.etsi.asic-e+zip\"/>"
        "<manifest:file-entry manifest:full-path=\"first.txt\" manifest:media-type=\"text/plain\"/>"
        "<manifest:file-entry manifest:full-path=\"second.bin\" manifest:media-type=\"application/octet-stream\"/>"
        "</manifest:manifest>\n";
    std::string path = workDir() + "/signature.asice";
    if(writeZip(path, {{"mimetype", "application/vnd.etsi.asic-e+zip"}, {"META-INF/manifest.xml", manifest},
                       {"first.txt", "first file\n"}, {"second.bin", std::string("\x00\x01\x02 second", 10)},
                       {"META-INF/signatures0.xml", std::string(reinterpret_cast<const char *>(data), size)}},
                {true}))
        exercise(path);
}

} // namespace fuzz
