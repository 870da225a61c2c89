#include "Asic.h"

#include "Crypto.h"
#include "FileUtil.h"
#include "Log.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace scrivo {

const std::string Container::MIMETYPE_ASIC_E = "application/vnd.etsi.asic-e+zip";
const std::string Container::MIMETYPE_ASIC_S = "application/vnd.etsi.asic-s+zip";

namespace {

const size_t MAX_ADDED_FILE = size_t(1) << 30;
const char MIMETYPE[] = "mimetype";
const char MANIFEST[] = "META-INF/manifest.xml";
const char TIMESTAMP[] = "META-INF/timestamp.tst";

bool endsWithNoCase(const std::string &text, const std::string &suffix)
{
    if(text.size() < suffix.size())
        return false;
    return std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(),
        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

unsigned fileModeFor(const std::string &path)
{
    struct stat st {};
    if(::stat(path.c_str(), &st) == 0)
        return st.st_mode & 07777;
    // 0666 under the process umask, read without changing it.
    unsigned mask = 022;
    std::vector<unsigned char> status;
    if(file::readFile("/proc/self/status", status, 65536))
    {
        std::string text(status.begin(), status.end());
        size_t pos = text.find("Umask:");
        if(pos != std::string::npos)
            mask = unsigned(std::strtoul(text.c_str() + pos + 6, nullptr, 8));
    }
    return 0666 & ~mask;
}

/// The raw pointers of owned objects, in order.
template<typename Out, typename Owned>
std::vector<Out *> pointers(const std::vector<std::unique_ptr<Owned>> &owned)
{
    std::vector<Out *> out;
    out.reserve(owned.size());
    for(const auto &o: owned)
        out.push_back(o.get());
    return out;
}

[[noreturn]] void formatError(const std::string &msg)
{
    THROW_SCRIVO(Exception::ContainerFormatError, msg);
}

} // namespace

DataFileImpl::DataFileImpl(std::string id, std::string name, std::string mediaType, std::vector<unsigned char> data)
    : m_id(std::move(id)), m_name(std::move(name)), m_mediaType(std::move(mediaType)), m_data(std::move(data))
{}

void DataFileImpl::saveAs(const std::string &path) const
{
    file::writeFileAtomic(path, m_data, fileModeFor(path));
}

std::vector<unsigned char> DataFileImpl::calcDigest(const std::string &method) const
{
    return crypto::digest(method, m_data);
}

class AsicContainer final : public Container, public SignatureContext
{
public:
    AsicContainer(std::string path, std::string mediaType)
        : m_path(std::move(path)), m_mediaType(std::move(mediaType))
    {}

    void open(ContainerOpenCB *cb);

    void save(const std::string &path) override;
    std::string path() const override { return m_path; }
    std::string mediaType() const override { return m_mediaType; }
    void addDataFile(const std::string &path, const std::string &mediaType) override;
    void addDataFile(const std::string &fileName, const std::vector<unsigned char> &data, const std::string &mediaType) override;
    std::vector<DataFile *> dataFiles() const override { return pointers<DataFile>(m_files); }
    void removeDataFile(unsigned int index) override;
    std::vector<Signature *> signatures() const override { return pointers<Signature>(m_signatures); }
    void removeSignature(unsigned int index) override;
    Signature *sign(Signer *signer) override;

    std::vector<const DataFileImpl *> files() const override { return pointers<const DataFileImpl>(m_files); }
    std::string containerMediaType() const override { return m_mediaType; }

private:
    void checkNewName(const std::string &name) const;
    std::string nextSignatureId() const;
    void readSignatureFile(std::shared_ptr<SignatureFile> file);
    std::vector<unsigned char> manifest() const;

    std::string m_path, m_mediaType;
    std::vector<std::unique_ptr<DataFileImpl>> m_files;
    std::vector<std::unique_ptr<Signature>> m_signatures;
    std::vector<std::shared_ptr<SignatureFile>> m_signatureFiles;
    std::vector<unsigned char> m_timestamp;      // ASiC-S META-INF/timestamp.tst
    std::vector<zip::Entry> m_otherEntries;      // further META-INF entries, kept as read
    std::vector<unsigned char> m_manifestRaw;    // as read, written back while files are unchanged
    bool m_filesChanged = false;
    unsigned m_nextFileId = 0;
    // Removed objects stay alive with the container so that their addresses stay valid.
    std::vector<std::unique_ptr<Signature>> m_removedSignatures;
    std::vector<std::unique_ptr<DataFileImpl>> m_removedFiles;
};

void AsicContainer::open(ContainerOpenCB *)
{
    std::vector<zip::Entry> entries = zip::readAll(m_path);
    std::string mimetype;
    bool hasMimetype = false;
    std::map<std::string, std::string> manifestTypes;
    bool hasManifest = false;
    for(size_t i = 0; i < entries.size(); ++i)
    {
        zip::Entry &e = entries[i];
        if(e.name == MIMETYPE)
        {
            hasMimetype = true;
            mimetype.assign(e.data.begin(), e.data.end());
            if(i != 0)
                LOG_WARN("mimetype is not the first entry of " << m_path);
        }
        else if(e.name == MANIFEST)
        {
            hasManifest = true;
            m_manifestRaw = e.data;
            xml::DocPtr doc = xml::parse(e.data, MANIFEST);
            xmlNode *root = xmlDocGetRootElement(doc.get());
            if(!xml::is(root, ns::MANIFEST, "manifest"))
                formatError("Container " + m_path + " has an invalid manifest");
            for(xmlNode *entry: xml::children(root, ns::MANIFEST, "file-entry"))
            {
                std::string fullPath = xml::attr(entry, "full-path", ns::MANIFEST);
                std::string type = xml::attr(entry, "media-type", ns::MANIFEST);
                if(fullPath == "/")
                    continue;
                if(!manifestTypes.emplace(fullPath, type).second)
                    formatError("Manifest of " + m_path + " lists " + fullPath + " more than once");
            }
        }
    }
    if(hasMimetype)
    {
        if(mimetype != MIMETYPE_ASIC_E && mimetype != MIMETYPE_ASIC_S)
            formatError("Container " + m_path + " has an unsupported media type " + mimetype.substr(0, 100));
        m_mediaType = mimetype;
    }
    else
        m_mediaType = hasManifest ? MIMETYPE_ASIC_E : MIMETYPE_ASIC_S;

    std::vector<std::shared_ptr<SignatureFile>> sigFiles;
    std::vector<std::unique_ptr<Signature>> cades;
    for(zip::Entry &e: entries)
    {
        if(e.name == MIMETYPE || e.name == MANIFEST)
            continue;
        if(e.name.compare(0, 9, "META-INF/") == 0)
        {
            std::string base = e.name.substr(9);
            if(base.find("signatures") != std::string::npos && endsWithNoCase(base, ".xml") && base.find('/') == std::string::npos)
            {
                auto f = std::make_shared<SignatureFile>();
                f->name = e.name;
                f->raw = std::move(e.data);
                sigFiles.push_back(std::move(f));
            }
            else if(e.name == TIMESTAMP && m_mediaType == MIMETYPE_ASIC_S)
                m_timestamp = std::move(e.data);
            else if(base.find("signature") != std::string::npos && endsWithNoCase(base, ".p7s") && base.find('/') == std::string::npos)
            {
                cades.push_back(std::make_unique<CAdESSignature>(e.name, e.data));
                m_otherEntries.push_back(std::move(e));
            }
            else
                m_otherEntries.push_back(std::move(e));
            continue;
        }
        std::string type = "application/octet-stream";
        if(m_mediaType == MIMETYPE_ASIC_E)
        {
            auto it = manifestTypes.find(e.name);
            if(it == manifestTypes.end())
                formatError("Data file " + e.name + " of " + m_path + " is not listed in the manifest");
            type = it->second;
            manifestTypes.erase(it);
        }
        m_files.push_back(std::make_unique<DataFileImpl>("D" + std::to_string(m_nextFileId++), e.name, type, std::move(e.data)));
    }
    for(const auto &[name, type]: manifestTypes)
        if(!name.empty() && name.back() != '/')
            formatError("Manifest of " + m_path + " lists " + name + ", which the container does not hold");
    if(m_mediaType == MIMETYPE_ASIC_S && m_files.size() > 1)
        formatError("ASiC-S container " + m_path + " holds more than one data file");
    if(m_mediaType == MIMETYPE_ASIC_E && !hasManifest)
        formatError("ASiC-E container " + m_path + " has no manifest");
    for(auto &f: sigFiles)
        readSignatureFile(f);
    // ASiC-S carries no manifest: the signed media type names the file's type.
    if(m_mediaType == MIMETYPE_ASIC_S && !hasManifest && m_files.size() == 1)
        for(const auto &s: m_signatures)
            if(auto *x = dynamic_cast<XAdESSignature *>(s.get()))
            {
                std::string type = x->signedMediaType(m_files.front()->fileName());
                if(!type.empty())
                {
                    m_files.front()->setMediaType(type);
                    break;
                }
            }
    if(!m_timestamp.empty())
        m_signatures.push_back(std::make_unique<TimeStampSignature>(m_timestamp, this));
    for(auto &c: cades)
        m_signatures.push_back(std::move(c));
}

void AsicContainer::readSignatureFile(std::shared_ptr<SignatureFile> f)
{
    xml::DocPtr doc = xml::parse(f->raw, f->name);
    xmlNode *root = xmlDocGetRootElement(doc.get());
    std::vector<xmlNode *> sigs;
    if(xml::is(root, ns::DS, "Signature"))
        sigs.push_back(root);
    else
        sigs = xml::children(root, ns::DS, "Signature");
    if(sigs.empty())
        formatError("Signature file " + f->name + " holds no signature");
    f->doc = std::shared_ptr<xmlDoc>(doc.release(), xmlFreeDoc);
    std::set<std::string> ids;
    for(const auto &s: m_signatures)
        ids.insert(s->id());
    for(xmlNode *node: sigs)
    {
        auto sig = std::make_unique<XAdESSignature>(f, node, this);
        if(!sig->id().empty() && !ids.insert(sig->id()).second)
            formatError("Container " + m_path + " has two signatures with the Id " + sig->id());
        m_signatures.push_back(std::move(sig));
    }
    m_signatureFiles.push_back(std::move(f));
}

std::vector<unsigned char> AsicContainer::manifest() const
{
    xml::DocPtr doc = xml::newDocument("manifest", ns::MANIFEST, "manifest");
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    xmlNsPtr m = root->ns;
    xmlSetNsProp(root, m, BAD_CAST "version", BAD_CAST "1.2");
    auto entry = [&](const std::string &path, const std::string &type) {
        xmlNodePtr e = xmlNewChild(root, m, BAD_CAST "file-entry", nullptr);
        xmlSetNsProp(e, m, BAD_CAST "full-path", BAD_CAST path.c_str());
        xmlSetNsProp(e, m, BAD_CAST "media-type", BAD_CAST type.c_str());
    };
    entry("/", m_mediaType);
    for(const auto &f: m_files)
        entry(f->fileName(), f->mediaType());
    return xml::serialize(doc.get());
}

void AsicContainer::save(const std::string &path)
{
    std::string target = path.empty() ? m_path : path;
    if(target.empty())
        THROW_SCRIVO(Exception::General, "No path to save the container to");
    if(m_files.empty())
        THROW_SCRIVO(Exception::General, "Cannot save a container without data files");
    std::vector<zip::Entry> own;
    own.reserve(4 + m_signatureFiles.size()); // pointers into it are kept below
    auto make = [&own](const std::string &name, std::vector<unsigned char> data, bool stored) -> const zip::Entry * {
        zip::Entry e;
        e.name = name;
        e.data = std::move(data);
        e.stored = stored;
        own.push_back(std::move(e));
        return &own.back();
    };
    std::vector<const zip::Entry *> entries;
    entries.push_back(make(MIMETYPE, std::vector<unsigned char>(m_mediaType.begin(), m_mediaType.end()), true));
    if(m_mediaType == MIMETYPE_ASIC_E)
        entries.push_back(make(MANIFEST, !m_filesChanged && !m_manifestRaw.empty() ? m_manifestRaw : manifest(), false));
    std::vector<zip::Entry> fileEntries(m_files.size());
    for(size_t i = 0; i < m_files.size(); ++i)
    {
        fileEntries[i].name = m_files[i]->fileName();
        fileEntries[i].data = m_files[i]->data();
        entries.push_back(&fileEntries[i]);
    }
    for(const auto &f: m_signatureFiles)
    {
        if(f->modified)
            f->raw = xml::serialize(f->doc.get()), f->modified = false;
        entries.push_back(make(f->name, f->raw, false));
    }
    if(!m_timestamp.empty())
        entries.push_back(make(TIMESTAMP, m_timestamp, false));
    for(const zip::Entry &e: m_otherEntries)
        entries.push_back(&e);

    unsigned mode = fileModeFor(target);
    std::string temp = file::createTempNextTo(target);
    try {
        zip::writeAll(temp, entries);
        file::commitTemp(temp, target, mode);
    } catch(...) {
        ::unlink(temp.c_str());
        throw;
    }
    m_path = target;
}

void AsicContainer::checkNewName(const std::string &name) const
{
    if(!m_signatures.empty())
        THROW_SCRIVO(Exception::General, "Cannot add files to a signed container");
    if(name.empty() || name == MIMETYPE || name.compare(0, 9, "META-INF/") == 0 || !zip::isSafeName(name) ||
       name.find('/') != std::string::npos)
        THROW_SCRIVO(Exception::General, "Cannot add file with name '" + name + "' to the container");
    if(m_mediaType == MIMETYPE_ASIC_S && !m_files.empty())
        THROW_SCRIVO(Exception::General, "An ASiC-S container holds only one data file");
    for(const auto &f: m_files)
        if(f->fileName() == name)
            THROW_SCRIVO(Exception::General, "Document with the same name '" + name + "' already exists in the container");
}

void AsicContainer::addDataFile(const std::string &path, const std::string &mediaType)
{
    std::string name = file::baseName(path);
    checkNewName(name);
    std::vector<unsigned char> data = file::readFileOrThrow(path, MAX_ADDED_FILE);
    addDataFile(name, data, mediaType);
}

void AsicContainer::addDataFile(const std::string &fileName, const std::vector<unsigned char> &data, const std::string &mediaType)
{
    checkNewName(fileName);
    m_files.push_back(std::make_unique<DataFileImpl>("D" + std::to_string(m_nextFileId++), fileName,
        mediaType.empty() ? "application/octet-stream" : mediaType, data));
    m_filesChanged = true;
}

void AsicContainer::removeDataFile(unsigned int index)
{
    if(!m_signatures.empty())
        THROW_SCRIVO(Exception::General, "Cannot remove files from a signed container");
    if(index >= m_files.size())
        THROW_SCRIVO(Exception::General, "No data file with index " + std::to_string(index));
    m_removedFiles.push_back(std::move(m_files[index]));
    m_files.erase(m_files.begin() + index);
    m_filesChanged = true;
}

void AsicContainer::removeSignature(unsigned int index)
{
    if(index >= m_signatures.size())
        THROW_SCRIVO(Exception::General, "No signature with index " + std::to_string(index));
    Signature *sig = m_signatures[index].get();
    if(auto *x = dynamic_cast<XAdESSignature *>(sig))
    {
        std::shared_ptr<SignatureFile> f = x->file();
        size_t inFile = std::count_if(m_signatures.begin(), m_signatures.end(), [&](const auto &s) {
            auto *o = dynamic_cast<XAdESSignature *>(s.get());
            return o && o->file() == f;
        });
        if(inFile == 1)
            m_signatureFiles.erase(std::remove(m_signatureFiles.begin(), m_signatureFiles.end(), f), m_signatureFiles.end());
        else
        {
            x->detach();
            f->modified = true;
        }
    }
    else if(auto *c = dynamic_cast<CAdESSignature *>(sig))
        m_otherEntries.erase(std::remove_if(m_otherEntries.begin(), m_otherEntries.end(),
            [c](const zip::Entry &e) { return e.name == c->entryName(); }), m_otherEntries.end());
    else
        m_timestamp.clear();
    m_removedSignatures.push_back(std::move(m_signatures[index]));
    m_signatures.erase(m_signatures.begin() + index);
}

std::string AsicContainer::nextSignatureId() const
{
    std::set<std::string> ids;
    for(const auto &s: m_signatures)
        ids.insert(s->id());
    for(const auto &s: m_removedSignatures)
        ids.insert(s->id());
    for(unsigned n = 0;; ++n)
        if(!ids.count("S" + std::to_string(n)))
            return "S" + std::to_string(n);
}

Signature *AsicContainer::sign(Signer *signer)
{
    if(!signer)
        THROW_SCRIVO(Exception::General, "No signer given");
    std::string profile = signer->profile();
    if(profile == "time-stamp" || profile == "time-stamp-archive" || profile == "TS" || profile == "TSA" ||
       profile == "LT" || profile == "LTA")
        THROW_SCRIVO(Exception::NotSupported, "Signature profile '" + profile +
            "' needs a time-stamping service, which this version of the library does not support yet");
    if(!profile.empty() && profile != "BES" && profile != "B-B" && profile != "BASELINE_B")
        THROW_SCRIVO(Exception::NotSupported, "Unknown signature profile '" + profile + "'");
    if(m_files.empty())
        THROW_SCRIVO(Exception::General, "Cannot add signature to empty container");
    std::string name;
    if(m_mediaType == MIMETYPE_ASIC_S)
    {
        if(!m_signatures.empty())
            THROW_SCRIVO(Exception::NotSupported, "Adding a signature to a signed ASiC-S container is not supported");
        name = "META-INF/signatures.xml";
    }
    else
    {
        std::set<std::string> used;
        for(const auto &f: m_signatureFiles)
            used.insert(f->name);
        for(const zip::Entry &e: m_otherEntries)
            used.insert(e.name);
        for(unsigned n = 0;; ++n)
            if(!used.count(name = "META-INF/signatures" + std::to_string(n) + ".xml"))
                break;
    }
    auto f = std::make_shared<SignatureFile>();
    f->name = name;
    f->raw = createXAdES(*this, *signer, nextSignatureId(), m_mediaType == MIMETYPE_ASIC_S);
    size_t before = m_signatures.size();
    readSignatureFile(f);
    if(m_signatures.size() != before + 1)
        THROW_SCRIVO(Exception::General, "Failed to add the new signature");
    return m_signatures.back().get();
}

std::unique_ptr<Container> Container::createPtr(const std::string &path)
{
    bool asicS = endsWithNoCase(path, ".asics") || endsWithNoCase(path, ".scs");
    return std::make_unique<AsicContainer>(path, asicS ? MIMETYPE_ASIC_S : MIMETYPE_ASIC_E);
}

std::unique_ptr<Container> Container::openPtr(const std::string &path, ContainerOpenCB *cb)
{
    std::vector<unsigned char> head;
    {
        FILE *f = std::fopen(path.c_str(), "rb");
        if(!f)
            THROW_SCRIVO(Exception::General, "Failed to open container " + path + ": " + std::strerror(errno));
        head.resize(8);
        head.resize(std::fread(head.data(), 1, head.size(), f));
        std::fclose(f);
    }
    auto startsWith = [&head](const char *magic) {
        size_t len = std::strlen(magic);
        return head.size() >= len && std::memcmp(head.data(), magic, len) == 0;
    };
    if(startsWith("PK\x03\x04") || startsWith("PK\x05\x06"))
    {
        auto container = std::make_unique<AsicContainer>(path, MIMETYPE_ASIC_E);
        container->open(cb);
        return container;
    }
    if(startsWith("%PDF"))
    {
        // Signed PDF files are validated by the online validation service.
        if(cb && !cb->validateOnline())
            THROW_SCRIVO(Exception::General, "Online validation disabled");
        THROW_SCRIVO(Exception::NotSupported, "Validating PDF signatures needs the online validation service, which this version of the library does not support yet");
    }
    THROW_SCRIVO(Exception::ContainerFormatError, "Unknown container format: " + path);
}

std::unique_ptr<Container> Container::extendContainerValidity(Container &, Signer *, unsigned int &count)
{
    count = 0;
    THROW_SCRIVO(Exception::NotSupported, "Extending signature validity needs a time-stamping service, which this version of the library does not support yet");
}

} // namespace scrivo
