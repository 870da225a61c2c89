/*
 * Has an online service judge the signatures of a document and presents the outcome as a read-only
 * container. openDocument reads the data files, asks for consent, and then validate posts the
 * whole file as JSON and turns each entry of the reply into an OnlineSignature. Consent must come
 * before validate, which does not ask for it. The service's verdict is only stored at that point;
 * OnlineSignature::validate turns it into exceptions when a caller asks under a policy.
 */
#include "Online.h"

#include "Asic.h"
#include "Causes.h"
#include "FileUtil.h"
#include "Http.h"
#include "Log.h"
#include "TrustStore.h"
#include "XmlUtil.h"
#include "Zip.h"

#include <scrivo/Conf.h>
#include <scrivo/OnlineValidation.h>

#include <picojson.h>

#include <set>
#include <sys/stat.h>

namespace scrivo {
namespace online {

namespace {

// 64 MiB, or 67108864 bytes, measured on the file itself. Base64 adds a third, so the largest
// request body is a little over 85 MiB.
const size_t MAX_DOCUMENT = 64 << 20;
// 16 MiB, the limit given to the HTTP request for the reply.
const size_t MAX_REPLY = 16 << 20;

// A missing key and a value of another type both give an empty string, so callers that need the
// field must test for empty.
std::string text(const picojson::object &o, const char *key)
{
    auto it = o.find(key);
    return it != o.end() && it->second.is<std::string>() ? it->second.get<std::string>() : std::string();
}

/// A time of the reply in the library's form, empty when it is none.
std::string time(const picojson::object &o, const char *key)
{
    bool ok = false;
    std::time_t t = tsl::parseTime(text(o, key), &ok);
    return ok ? tsl::formatTime(t) : std::string();
}

// An absent certificate gives a null one, since the field is optional, but one that is present and
// unreadable makes the whole reply fail.
X509Cert cert(const picojson::object &o, const char *key)
{
    std::string b64 = text(o, key);
    if(b64.empty())
        return {};
    try {
        return X509Cert(xml::fromBase64(b64));
    } catch(const Exception &) {
        THROW_SCRIVO(Exception::ServiceUrlInvalid, std::string("The online validation service sent an unreadable ") + key);
    }
}

// Entries that are not strings are skipped, and a missing or wrongly typed list gives an empty
// one.
std::vector<std::string> texts(const picojson::object &o, const char *key)
{
    std::vector<std::string> out;
    auto it = o.find(key);
    if(it != o.end() && it->second.is<picojson::array>())
        for(const picojson::value &v: it->second.get<picojson::array>())
            if(v.is<std::string>())
                out.push_back(v.get<std::string>());
    return out;
}

/// A container whose signatures the service judged: it can be read, saved as a copy and
/// wrapped, never changed.
class OnlineContainer final : public Container, public SignatureContext
{
public:
    OnlineContainer(std::string path, std::string mediaType) : m_path(std::move(path)), m_mediaType(std::move(mediaType)) {}

    void save(const std::string &path) override
    {
        // The paths are compared as text. Saving to the container's own path has nothing to write,
        // as the content cannot have changed since opening.
        if(path.empty() || path == m_path)
            return; // never changed
        std::string source = m_path;
        // The copy is streamed from the original file at the time of saving, so that file must
        // still exist then.
        file::writeStreamAtomic(path, 0644, [&source](const file::Writer &write) {
            DataFileImpl::fromFile("", "", "", source, ~0ULL)->read(write);
        });
    }
    std::string path() const override { return m_path; }
    std::string mediaType() const override { return m_mediaType; }
    void addDataFile(const std::string &, const std::string &) override { readOnly(); }
    void addDataFile(const std::string &, const std::vector<unsigned char> &, const std::string &) override { readOnly(); }
    // The pointers are borrowed from dataFileList and last as long as the container.
    std::vector<DataFile *> dataFiles() const override
    {
        std::vector<DataFile *> out;
        for(const auto &f: dataFileList)
            out.push_back(f.get());
        return out;
    }
    void removeDataFile(unsigned int) override { readOnly(); }
    std::vector<Signature *> signatures() const override
    {
        std::vector<Signature *> out;
        for(const auto &s: signatureList)
            out.push_back(s.get());
        return out;
    }
    void removeSignature(unsigned int) override { readOnly(); }
    // No return statement is needed because readOnly is marked noreturn.
    Signature *sign(Signer *) override { readOnly(); }

    std::vector<const DataFileImpl *> files() const override
    {
        std::vector<const DataFileImpl *> out;
        for(const auto &f: dataFileList)
            out.push_back(f.get());
        return out;
    }
    std::string containerMediaType() const override { return m_mediaType; }

    // Public so that readScrv and openDocument can fill the lists; once the container is handed
    // out as a Container, no method changes them.
    std::vector<std::unique_ptr<DataFileImpl>> dataFileList;
    std::vector<std::unique_ptr<OnlineSignature>> signatureList;

private:
    [[noreturn]] void readOnly() const
    {
        THROW_SCRIVO(Exception::NotSupported, "Files of type " + m_mediaType + " are validated online and cannot be changed");
    }
    std::string m_path, m_mediaType;
};

/// The data files of an SCRV document.
void readScrv(const std::string &path, OnlineContainer &c)
{
    std::vector<unsigned char> data;
    if(!file::readFile(path, data, MAX_DOCUMENT))
        THROW_SCRIVO(Exception::ContainerFormatError, "Failed to read " + path + " (or it is larger than 64 MiB)");
    // The nodes used below belong to doc, which has to outlive the loop.
    xml::DocPtr doc = xml::parse(data, path);
    xmlNode *root = xmlDocGetRootElement(doc.get());
    if(!xml::is(root, SCRV_NAMESPACE, "ScrvFile"))
        THROW_SCRIVO(Exception::ContainerFormatError, "File " + path + " is not an SCRV file");
    std::set<std::string> names;
    for(xmlNode *f: xml::children(root, SCRV_NAMESPACE, "DataFile"))
    {
        std::string name = xml::attr(f, "Filename");
        // Names must be plain and unique, since they may become file names on extraction.
        // "dir/a.txt" is refused for its slash, and a second "a.txt" because insert reports that
        // it is already there.
        if(!zip::isSafeName(name) || name.find('/') != std::string::npos || !names.insert(name).second)
            THROW_SCRIVO(Exception::ContainerFormatError, "SCRV file " + path + " has an unsafe or repeated file name: " + name);
        std::vector<unsigned char> content;
        // Decoding errors are rethrown as ContainerFormatError so that the message names the
        // document and the file.
        try {
            content = xml::fromBase64(xml::text(f));
        } catch(const Exception &) {
            THROW_SCRIVO(Exception::ContainerFormatError, "SCRV file " + path + " has unreadable content for " + name);
        }
        std::string type = xml::attr(f, "MimeType");
        c.dataFileList.push_back(std::make_unique<DataFileImpl>(xml::attr(f, "Id"), name, type.empty() ? "application/octet-stream" : type,
                                                         std::move(content)));
    }
    // A document without files leaves nothing a signature could cover.
    if(c.dataFileList.empty())
        THROW_SCRIVO(Exception::ContainerFormatError, "SCRV file " + path + " holds no file");
}

} // namespace

// Judges the stored verdict under the policy without contacting the service again. Returns
// normally when the signature is accepted and throws an Exception with the cause otherwise.
void OnlineSignature::validate(const std::string &policy) const
{
    if(policy != POLv1 && policy != POLv2)
        THROW_SCRIVO(Exception::General, "Unknown validation policy " + policy);
    Exception result(__FILE__, __LINE__, "Signature " + m.id + " is not valid");
    // Joins the reasons for the message: a subindication "A" with errors "b" and "c" gives ": A;
    // b; c", and with no reasons nothing is appended.
    std::string details = m.subIndication;
    for(const std::string &e: m.errors)
        details += (details.empty() ? "" : "; ") + e;
    details = details.empty() ? std::string() : ": " + details;
    // Only the exact text TOTAL-PASSED can succeed. TOTAL-FAILED means an invalid signature, and
    // any other value, such as INDETERMINATE, counts as a status that could not be established.
    if(m.indication == "TOTAL-PASSED")
    {
        // Qualification matters under POLv2 only, so the same signature can pass POLv1 and fail
        // POLv2.
        if(policy == POLv2 && !m.qualified)
            result.addCause(SCRIVO_CAUSE(Exception::NotQualified, "The online validation service found the signature not qualified"));
    }
    else if(m.indication == "TOTAL-FAILED")
        result.addCause(SCRIVO_CAUSE(Exception::SignatureValueInvalid, "The online validation service found the signature not valid" + details));
    else
        result.addCause(SCRIVO_CAUSE(Exception::CertificateUnknown, "The online validation service could not establish the signature's status" + details));
    if(!result.causes().empty())
        throw result;
}

// A null cb raises no objection, so a caller without a callback goes straight on to validation.
void askConsent(ContainerOpenCB *cb)
{
    if(cb && !cb->validateOnline())
        THROW_SCRIVO(Exception::General, "Online validation disabled");
}

// Reads the file itself instead of using the parsed data files, so the service sees the document
// with its signatures exactly as stored.
std::vector<std::unique_ptr<OnlineSignature>> validate(const std::string &path, const std::string &mediaType)
{
    std::vector<unsigned char> document;
    if(!file::readFile(path, document, MAX_DOCUMENT))
        THROW_SCRIVO(Exception::General, "Failed to read " + path + " for the online validation service (or it is larger than 64 MiB)");
    picojson::object body;
    body["version"] = picojson::value(1.0);
    body["fileName"] = picojson::value(file::baseName(path));
    body["mediaType"] = picojson::value(mediaType);
    body["document"] = picojson::value(xml::toBase64(document));
    std::string json = picojson::value(body).serialize();
    document = {};

    const ConfV5 *conf = ConfV5::instance();
    const Conf *base = Conf::instance();
    http::Request request;
    request.service = http::Service::Validation;
    request.method = "POST";
    // A missing configuration and an empty address end in the same exception, before anything is
    // sent.
    request.url = base ? base->verifyServiceUri() : std::string();
    if(request.url.empty())
        THROW_SCRIVO(Exception::ServiceUrlInvalid, "No online validation service is configured");
    request.contentType = "application/json";
    request.accept = {"application/json"};
    request.body.assign(json.begin(), json.end());
    request.maxSize = MAX_REPLY;
    // Certificate pins exist only in ConfV5; without one the request carries none of its own.
    if(conf)
        request.pins = conf->validationServiceCerts();
    http::Response reply = http::send(request);

    picojson::value value;
    // picojson returns an empty string on success. The type test is still needed, because a bare
    // number or array is valid JSON too.
    std::string error = picojson::parse(value, std::string(reply.body.begin(), reply.body.end()));
    if(!error.empty() || !value.is<picojson::object>())
        THROW_SCRIVO(Exception::ServiceUrlInvalid, "The online validation service sent an unreadable reply");
    const picojson::object &root = value.get<picojson::object>();
    auto list = root.find("signatures");
    // The list has to be present but may be empty, which gives a container without signatures.
    if(list == root.end() || !list->second.is<picojson::array>())
        THROW_SCRIVO(Exception::ServiceUrlInvalid, "The online validation service sent no signature list");
    std::vector<std::unique_ptr<OnlineSignature>> out;
    std::set<std::string> ids;
    for(const picojson::value &item: list->second.get<picojson::array>())
    {
        if(!item.is<picojson::object>())
            THROW_SCRIVO(Exception::ServiceUrlInvalid, "The online validation service sent an unreadable signature");
        const picojson::object &o = item.get<picojson::object>();
        OnlineSignature::Fields f;
        f.id = text(o, "id");
        f.indication = text(o, "indication");
        // The id is inserted only if it is not empty. A repeated id rejects the whole reply, as
        // two signatures could not be told apart by it.
        if(f.id.empty() || !ids.insert(f.id).second || f.indication.empty())
            THROW_SCRIVO(Exception::ServiceUrlInvalid, "The online validation service sent a signature without a unique id or indication");
        f.subIndication = text(o, "subIndication");
        f.format = text(o, "format");
        f.signedBy = text(o, "signedBy");
        f.method = text(o, "signatureMethod");
        f.claimedTime = time(o, "claimedSigningTime");
        f.bestTime = time(o, "bestSignatureTime");
        f.timeStampTime = time(o, "timeStampTime");
        f.ocspTime = time(o, "ocspTime");
        f.cert = cert(o, "signingCertificate");
        f.timeStampCert = cert(o, "timeStampCertificate");
        f.ocspCert = cert(o, "ocspCertificate");
        auto q = o.find("qualified");
        // Only a JSON true counts. A missing value, or the string "true", leaves the signature
        // unqualified and so failing under POLv2.
        f.qualified = q != o.end() && q->second.is<bool>() && q->second.get<bool>();
        f.errors = texts(o, "errors");
        f.warnings = texts(o, "warnings");
        out.push_back(std::make_unique<OnlineSignature>(std::move(f)));
    }
    return out;
}

// The file is read before consent is asked, so an unreadable document fails without troubling the
// user or sending anything.
std::unique_ptr<Container> openDocument(const std::string &path, const std::string &mediaType, ContainerOpenCB *cb)
{
    auto c = std::make_unique<OnlineContainer>(path, mediaType);
    // An SCRV document shows the files embedded in it; any other type is itself the single data
    // file, with the id D0.
    if(mediaType == SCRV_MEDIA_TYPE)
        readScrv(path, *c);
    else
        c->dataFileList.push_back(DataFileImpl::fromFile("D0", file::baseName(path), mediaType, path, MAX_DOCUMENT));
    // This must stay ahead of validate, because that call sends the document off the computer.
    askConsent(cb);
    c->signatureList = validate(path, mediaType);
    return c;
}

} // namespace online
} // namespace scrivo
