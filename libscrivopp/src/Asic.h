#pragma once
// ASiC containers and their XAdES and time-stamp signatures (internal).

#include <scrivo/Container.h>

#include "XmlUtil.h"
#include "Zip.h"

#include <openssl/evp.h>

#include <map>
#include <memory>

namespace scrivo {

class AsicContainer;

/// One data file. Its content stays where it is (an archive entry, a file on disk, or bytes
/// added from memory) and is read in blocks whenever it is needed.
class DataFileImpl final : public DataFile
{
public:
    /// An entry of an opened archive.
    DataFileImpl(std::string id, std::string name, std::string mediaType, std::shared_ptr<const zip::Archive> archive, size_t index);
    /// Bytes held in memory.
    DataFileImpl(std::string id, std::string name, std::string mediaType, std::vector<unsigned char> data);
    /// A file on disk, which must stay as it was when added; throws when it cannot be read
    /// or is larger than maxSize.
    static std::unique_ptr<DataFileImpl> fromFile(std::string id, std::string name, std::string mediaType,
                                                  const std::string &path, unsigned long long maxSize);

    std::string id() const override { return m_id; }
    std::string fileName() const override { return m_name; }
    unsigned long fileSize() const override { return (unsigned long)m_size; }
    std::string mediaType() const override { return m_mediaType; }
    void saveAs(const std::string &path) const override;
    std::vector<unsigned char> calcDigest(const std::string &method) const override;
    void setMediaType(const std::string &mediaType) { m_mediaType = mediaType; }

    /// Streams the content; throws when it cannot be read in full.
    void read(const zip::Sink &sink) const;
    std::vector<unsigned char> digest(const EVP_MD *md) const;
    /// How to write the content into a new archive.
    zip::Source source() const;
    /// The content is now the entry of an archive (after a save).
    void setArchive(std::shared_ptr<const zip::Archive> archive, size_t index);

private:
    struct FileStamp {
        unsigned long long dev = 0, ino = 0, size = 0;
        long long mtimeSec = 0, mtimeNsec = 0;
        bool operator==(const FileStamp &o) const
        { return dev == o.dev && ino == o.ino && size == o.size && mtimeSec == o.mtimeSec && mtimeNsec == o.mtimeNsec; }
    };
    DataFileImpl() = default;
    void checkFile(int fd) const;

    std::string m_id, m_name, m_mediaType;
    unsigned long long m_size = 0;
    std::shared_ptr<const zip::Archive> m_archive;
    size_t m_index = 0;
    std::string m_path;
    FileStamp m_stamp;
    mutable int m_deflateHint = -1;     // a file's zip::worthDeflating, once its start was read
    std::vector<unsigned char> m_data;
};

/// One META-INF/signatures*.xml file: its bytes as read and its parsed form.
struct SignatureFile {
    std::string name;
    std::vector<unsigned char> raw;
    std::shared_ptr<xmlDoc> doc;
    bool modified = false;
};

/// What a signature needs of its container.
class SignatureContext
{
public:
    virtual ~SignatureContext() = default;
    virtual std::vector<const DataFileImpl *> files() const = 0;
    virtual std::string containerMediaType() const = 0;
};

class XAdESSignature final : public Signature
{
public:
    XAdESSignature(std::shared_ptr<SignatureFile> file, xmlNode *node, const SignatureContext *context);
    ~XAdESSignature() override;

    std::string id() const override { return m_id; }
    std::string claimedSigningTime() const override { return m_signingTime; }
    std::string trustedSigningTime() const override;
    std::string OCSPProducedAt() const override;
    X509Cert OCSPCertificate() const override;
    std::string TimeStampTime() const override;
    X509Cert TimeStampCertificate() const override;
    std::vector<unsigned char> messageImprint() const override;
    std::vector<TSAInfo> ArchiveTimeStamps() const override;
    X509Cert signingCertificate() const override { return m_cert; }
    std::string signatureMethod() const override { return m_method; }
    std::string policy() const override { return m_policy; }
    std::string SPUri() const override { return m_spUri; }
    std::string profile() const override { return m_profile; }
    std::string city() const override { return m_city; }
    std::string stateOrProvince() const override { return m_state; }
    std::string postalCode() const override { return m_postalCode; }
    std::string countryName() const override { return m_country; }
    std::vector<std::string> signerRoles() const override { return m_roles; }
    std::string signedBy() const override { return m_cert.subjectName("CN"); }
    void validate(const std::string &policy) const override;

    /// The media type this signature gives a data file (DataObjectFormat), empty when none.
    std::string signedMediaType(const std::string &fileName) const;
    xmlNode *node() const { return m_node; }
    const std::shared_ptr<SignatureFile> &file() const { return m_file; }
    /// Detaches the element from its document (after removal); freed with this object.
    void detach();

    /// Whether the signature carries a signature time-stamp (level T or above).
    bool hasTimeStamp() const { return !m_timeStamps.empty(); }
    bool hasLongTermValues() const { return !m_ocspValues.empty(); }
    /// Adds what level LT needs to the element: a SignatureTimeStamp when there is none,
    /// then the certificate values and the OCSP response for the signing certificate,
    /// fetched after the time-stamp. Throws (codes of Exception.h) and then leaves the element
    /// as it was.
    void addLongTermValues(const std::string &userAgent);
    /// Adds an ArchiveTimeStamp (level LTA) over the signature, its data and every unsigned
    /// property before it.
    void addArchiveTimeStamp(const std::string &userAgent);
    /// Reads everything again from node of file (after the element changed or moved).
    void reset(std::shared_ptr<SignatureFile> file, xmlNode *node);

private:
    struct TimeStampValue {
        std::string c14n;
        std::vector<unsigned char> token;
        std::string time;           // of the token, empty when it cannot be read
        X509Cert signer;
        std::vector<unsigned char> imprint;
        xmlNode *node = nullptr;
    };
    struct Reference {
        std::string id, uri, type, digestMethod;
        std::vector<std::string> transforms;
        std::vector<std::string> prefixes; // of an exclusive canonicalization transform
        std::vector<unsigned char> digestValue;
        xmlNode *node = nullptr;
    };
    void parse();
    /// Adds every finding of the validation to result.
    void check(const std::string &policy, Exception &result) const;
    /// The time-stamps, certificate values and revocation values of the element.
    void parseUnsigned(xmlNode *unsignedSignatureProperties);
    /// Checks the time-stamps, the trust in the signing certificate at the trusted time and
    /// its revocation status (embedded, or asked online when the signature holds none).
    void checkLongTerm(const std::string &policy, Exception &result) const;
    /// The UnsignedSignatureProperties element, made when create is set.
    xmlNode *unsignedSignatureProperties(bool create);
    /// The digest of what an archive time-stamp at before (null: one to be added) covers.
    std::vector<unsigned char> archiveDigest(const EVP_MD *md, const std::string &c14n, const xmlNode *before) const;
    std::vector<unsigned char> signatureValueDigest(const EVP_MD *md, const std::string &c14n) const;
    /// The data file a reference names (its decoded URI).
    static std::string dataFileName(const Reference &ref);

    std::shared_ptr<SignatureFile> m_file;
    xmlNode *m_node;
    const SignatureContext *m_context;
    bool m_detached = false;
    std::vector<std::string> m_formatErrors;

    std::vector<std::string> m_c14nPrefixes;
    std::string m_id, m_c14n, m_method, m_signingTime, m_policy, m_spUri, m_profile = "BES";
    std::string m_city, m_state, m_postalCode, m_country;
    std::vector<std::string> m_roles;
    std::vector<Reference> m_refs;
    std::vector<unsigned char> m_value;
    X509Cert m_cert;
    std::vector<X509Cert> m_extraCerts;
    xmlNode *m_signedInfo = nullptr;
    xmlNode *m_signedProperties = nullptr;
    std::string m_certDigestMethod, m_issuerSerial, m_issuerSerialV2;
    std::vector<unsigned char> m_certDigest;
    std::multimap<std::string, std::string> m_dataObjectFormats; // "#" reference id, media type
    std::vector<TimeStampValue> m_timeStamps, m_archiveTimeStamps;
    std::vector<std::vector<unsigned char>> m_ocspValues;
    std::string m_ocspProducedAt;
    X509Cert m_ocspSigner;
};

class TimeStampSignature final : public Signature
{
public:
    TimeStampSignature(std::vector<unsigned char> token, const SignatureContext *context);
    std::string id() const override { return "T0"; }
    std::string claimedSigningTime() const override { return {}; }
    std::string trustedSigningTime() const override { return m_time; }
    std::string TimeStampTime() const override { return m_time; }
    X509Cert signingCertificate() const override { return {}; }
    X509Cert TimeStampCertificate() const override { return m_cert; }
    std::string signatureMethod() const override { return {}; }
    std::string profile() const override { return "TimeStampToken"; }
    std::string signedBy() const override { return m_cert.subjectName("CN"); }
    std::vector<unsigned char> messageImprint() const override { return m_imprint; }
    void validate(const std::string &policy) const override;

private:
    void check(const std::string &policy, Exception &result) const;
    std::vector<unsigned char> m_token, m_imprint;
    std::string m_time, m_error;
    X509Cert m_cert;
    const SignatureContext *m_context;
};

namespace online { class OnlineSignature; }

/// A CAdES signature file (META-INF/*signature*.p7s) of an ASiC container. Such signatures
/// are judged by the online validation service; without its answer, validation reports that
/// their status cannot be established here.
class CAdESSignature final : public Signature
{
public:
    CAdESSignature(std::string entryName, const std::vector<unsigned char> &data);
    ~CAdESSignature() override;
    std::string id() const override;
    std::string claimedSigningTime() const override;
    std::string trustedSigningTime() const override;
    std::string OCSPProducedAt() const override;
    std::string TimeStampTime() const override;
    X509Cert signingCertificate() const override;
    X509Cert OCSPCertificate() const override;
    X509Cert TimeStampCertificate() const override;
    std::string signatureMethod() const override;
    std::string profile() const override { return "CAdES"; }
    std::string signedBy() const override;
    void validate(const std::string &policy) const override;
    const std::string &entryName() const { return m_entry; }
    /// The service's judgement, or why there is none.
    void setOnlineResult(std::unique_ptr<online::OnlineSignature> result);
    void setOnlineError(const std::string &error) { m_onlineError = error; }

private:
    std::string m_entry, m_onlineError;
    X509Cert m_cert;
    std::unique_ptr<online::OnlineSignature> m_online;
};

/// Builds and signs a new XAdES B-B signature document; returns its bytes.
std::vector<unsigned char> createXAdES(const SignatureContext &context, Signer &signer,
    const std::string &signatureId, bool asicS);

std::string uriEncode(const std::string &name);
std::string uriDecode(const std::string &uri);

} // namespace scrivo
