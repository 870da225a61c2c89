/*
 * Turns an ASiC zip archive into data files and signatures, lets callers change them, and writes
 * the result back. Container::openPtr picks a reader from the first bytes of the file: zip
 * archives become an AsicContainer that open fills from the entries, while PDF and SCRV documents
 * go to the online service. A data file draws its bytes from an archive entry, a path on disk or
 * memory, and streams them when it is hashed, copied or saved. Changes stay in memory until save
 * writes a new archive beside the target, moves it into place and points the objects at it. Data
 * files can be added or removed only while there are no signatures, so the working order is add,
 * sign, save.
 */
#include "Asic.h"

#include "Causes.h"
#include "Crypto.h"
#include "TimeStamp.h"
#include "FileUtil.h"
#include "Log.h"
#include "Online.h"

#include <scrivo/Conf.h>
#include <scrivo/OnlineValidation.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace scrivo {

const std::string Container::MIMETYPE_ASIC_E = "application/vnd.etsi.asic-e+zip";
const std::string Container::MIMETYPE_ASIC_S = "application/vnd.etsi.asic-s+zip";

namespace {

// 1 TiB, the size limit for files added by path. Data handed over in memory is not checked against
// it.
const unsigned long long MAX_ADDED_FILE = 1ULL << 40;
// 64 MiB, handed to readAll for the manifest, signature and time-stamp entries, which are loaded
// whole into memory.
const size_t MAX_META_ENTRY = 64 << 20;
const char MIMETYPE[] = "mimetype";
const char MANIFEST[] = "META-INF/manifest.xml";
const char TIMESTAMP[] = "META-INF/timestamp.tst";

// Compares from the end backwards, so the length check has to come first: a text shorter than the
// suffix would be read past its beginning. The casts matter because tolower is undefined for
// negative char values. "Deed.ASICS" ends with ".asics" here.
bool endsWithNoCase(const std::string &text, const std::string &suffix)
{
    if(text.size() < suffix.size())
        return false;
    return std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(),
        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

// Permission bits for a file about to be written. An existing target keeps its own bits, otherwise
// a new file gets the usual default, such as 0666 & ~022 = 0644. Call it before the target is
// replaced.
unsigned fileModeFor(const std::string &path)
{
    struct stat st {};
    if(::stat(path.c_str(), &st) == 0)
        return st.st_mode & 07777;
    // 0666 under the process umask, read without changing it.
    unsigned mask = 022;
    // The umask system call can read the mask only by setting it, which would briefly affect other
    // threads. Where the status file or its Umask line is missing, 022 stays in force.
    std::vector<unsigned char> status;
    if(file::readFile("/proc/self/status", status, 65536))
    {
        std::string text(status.begin(), status.end());
        // Six is the length of "Umask:". strtoul skips the blank that follows and reads octal, so
        // a mask of 0027 yields 0666 & ~027 = 0640.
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
    // The result is a snapshot that owns nothing: objects added later do not appear in it.
    std::vector<Out *> out;
    out.reserve(owned.size());
    for(const auto &o: owned)
        out.push_back(o.get());
    return out;
}

/// The signature elements of a signature file: its root, or the root's ds:Signature children.
std::vector<xmlNode *> signatureNodes(xmlDoc *doc)
{
    // extendInPlace matches the nodes of a document with those of its copy by their position in
    // this list, so the order must depend on the document alone.
    xmlNode *root = xmlDocGetRootElement(doc);
    if(xml::is(root, ns::DS, "Signature"))
        return {root};
    return xml::children(root, ns::DS, "Signature");
}

// Callers go on as if the checked condition held, so this must not return.
[[noreturn]] void formatError(const std::string &msg)
{
    THROW_SCRIVO(Exception::ContainerFormatError, msg);
}

} // namespace

// The size is not passed in but taken from the archive's entry by setArchive, which throws if the
// index is out of range.
DataFileImpl::DataFileImpl(std::string id, std::string name, std::string mediaType,
                           std::shared_ptr<const zip::Archive> archive, size_t index)
    : m_id(std::move(id)), m_name(std::move(name)), m_mediaType(std::move(mediaType))
{
    setArchive(std::move(archive), index);
}

// Members are initialised in the order of their declaration, not of this list. m_size must
// therefore be declared before m_data, or it would be taken from a vector already moved from.
DataFileImpl::DataFileImpl(std::string id, std::string name, std::string mediaType, std::vector<unsigned char> data)
    : m_id(std::move(id)), m_name(std::move(name)), m_mediaType(std::move(mediaType)), m_size(data.size()), m_data(std::move(data))
{}

// Records where the file is and what it looked like, without reading its contents. The file has to
// stay in place and unchanged until a save has moved its bytes into the archive.
std::unique_ptr<DataFileImpl> DataFileImpl::fromFile(std::string id, std::string name, std::string mediaType,
                                                     const std::string &path, unsigned long long maxSize)
{
    struct stat st {};
    if(::stat(path.c_str(), &st) != 0)
        THROW_SCRIVO(Exception::General, "Failed to read file " + path + ": " + std::strerror(errno));
    // Pipes, devices and directories have no st_size that tells how many bytes a read will
    // deliver, and both the limit below and read depend on that number.
    if(!S_ISREG(st.st_mode))
        THROW_SCRIVO(Exception::General, "Failed to read file " + path + ": not a regular file");
    if((unsigned long long)st.st_size > maxSize)
        THROW_SCRIVO(Exception::General, "File " + path + " is too large to be added to a container");
    std::unique_ptr<DataFileImpl> f(new DataFileImpl);
    f->m_id = std::move(id);
    f->m_name = std::move(name);
    f->m_mediaType = std::move(mediaType);
    f->m_path = path;
    f->m_size = (unsigned long long)st.st_size;
    // Device, inode, size and modification time to the nanosecond identify this state of the file.
    // checkFile compares them later, so a file swapped for another of equal length is still
    // noticed by its inode or time.
    f->m_stamp = {(unsigned long long)st.st_dev, (unsigned long long)st.st_ino, f->m_size,
                  (long long)st.st_mtim.tv_sec, (long long)st.st_mtim.tv_nsec};
    return f;
}

// Makes an archive entry the source of the bytes, whatever it was before. read and source look at
// m_archive first, so the path and the buffer are no longer needed, and the buffer's memory is
// released.
void DataFileImpl::setArchive(std::shared_ptr<const zip::Archive> archive, size_t index)
{
    m_archive = std::move(archive);
    m_index = index;
    m_size = m_archive->entries().at(index).size;
    m_path.clear();
    m_data = {};
}

// With an open descriptor the check concerns the very file that is about to be read, even if the
// path has since been given to another one. With -1 it looks the path up again, as the zip source
// does.
void DataFileImpl::checkFile(int fd) const
{
    struct stat st {};
    int rc = fd >= 0 ? ::fstat(fd, &st) : ::stat(m_path.c_str(), &st);
    // If the stat call failed, these are zeros from the initialiser, and the rc test below throws
    // whatever they compare to.
    FileStamp now{(unsigned long long)st.st_dev, (unsigned long long)st.st_ino, (unsigned long long)st.st_size,
                  (long long)st.st_mtim.tv_sec, (long long)st.st_mtim.tv_nsec};
    if(rc != 0 || !(now == m_stamp))
        THROW_SCRIVO(Exception::General, "File " + m_path + " has changed since it was added to the container");
}

// Passes the contents to the sink block by block, so large files never sit in memory whole. It can
// throw after some blocks were delivered, so a sink must not treat its data as complete before
// read returns.
void DataFileImpl::read(const zip::Sink &sink) const
{
    if(m_archive)
        return m_archive->read(m_index, sink);
    if(m_path.empty())
    {
        // Pieces of 1 MiB: a buffer of 2.5 MiB reaches the sink as 1, 1 and 0.5 MiB. For an empty
        // buffer the sink is not called at all.
        for(size_t pos = 0; pos < m_data.size(); pos += 1 << 20)
            sink(m_data.data() + pos, std::min<size_t>(m_data.size() - pos, 1 << 20));
        return;
    }
    int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if(fd < 0)
        THROW_SCRIVO(Exception::General, "Failed to read file " + m_path + ": " + std::strerror(errno));
    // Closes the descriptor on every way out, including an exception thrown by the sink.
    std::unique_ptr<int, void (*)(int *)> guard(&fd, [](int *f) { ::close(*f); });
    checkFile(fd);
    // As large as the file but at most 256 KiB, so a 10-byte file gets a 10-byte buffer. An empty
    // file still gets one byte, because a read of length zero returns 0 whatever the file holds.
    std::vector<unsigned char> buf(size_t(std::min<unsigned long long>(256 * 1024, std::max<unsigned long long>(m_size, 1))));
    unsigned long long done = 0;
    for(;;)
    {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        // A signal arrived before any byte was read; nothing is lost by trying again.
        if(n < 0 && errno == EINTR)
            continue;
        if(n < 0)
            THROW_SCRIVO(Exception::General, "Failed to read file " + m_path + ": " + std::strerror(errno));
        if(n == 0)
            break;
        // The sink gets at most m_size bytes, the size source announces for this file. With a size
        // of 10 and 8 bytes done, a block of 5 exceeds the remaining 2 and is not passed on. The
        // subtraction cannot wrap, since done never exceeds m_size.
        if((unsigned long long)n > m_size - done)
            break;
        // Whether to deflate it is decided on the first block, as it passes anyway.
        if(done == 0 && m_deflateHint < 0)
            m_deflateHint = zip::worthDeflating(buf.data(), size_t(n)) ? 1 : 0;
        done += (unsigned long long)n;
        sink(buf.data(), size_t(n));
    }
    // A file that became shorter while it was read ends the loop early and is caught here.
    if(done != m_size)
        THROW_SCRIVO(Exception::General, "File " + m_path + " has changed since it was added to the container");
}

std::vector<unsigned char> DataFileImpl::digest(const EVP_MD *md) const
{
    // Hashes the stream from read, so the memory used does not grow with the file, and a file
    // changed on disk before the read raises an error instead of giving a digest.
    crypto::Hasher hasher(md);
    read([&hasher](const unsigned char *data, size_t size) { hasher.update(data, size); });
    return hasher.final();
}

void DataFileImpl::saveAs(const std::string &path) const
{
    // Since read may fail halfway, the data goes through the atomic writer and not straight into
    // the target. The mode is determined before writing starts, while an existing file at the path
    // can still be asked for it.
    file::writeStreamAtomic(path, fileModeFor(path), [this](const zip::Sink &sink) { read(sink); });
}

std::vector<unsigned char> DataFileImpl::calcDigest(const std::string &method) const
{
    // The method is an algorithm URI, as signatures name it; one that the crypto layer does not
    // know gives null.
    const EVP_MD *md = crypto::digestByUri(method);
    if(!md)
        THROW_SCRIVO(Exception::General, "Unsupported digest method " + method);
    return digest(md);
}

// Describes the bytes for zip::write, with the same precedence as read: archive entry, then path,
// then memory. In the first two cases no contents are loaded here, while the memory case copies
// the buffer.
zip::Source DataFileImpl::source() const
{
    zip::Source s;
    s.name = m_name;
    if(m_archive)
    {
        s.kind = zip::Source::Entry;
        s.archive = m_archive;
        s.index = m_index;
    }
    else if(!m_path.empty())
    {
        // The hint is settled once read has passed over the file, for example to compute a digest
        // for signing. Until then it is handed on as undecided.
        s.kind = zip::Source::File;
        s.path = m_path;
        s.size = m_size;
        s.deflateHint = m_deflateHint;
        // The function holds a bare pointer to this object, so the source must not outlive it.
        // save keeps both alive until the archive is written.
        s.checkFile = [this] { checkFile(-1); };
    }
    else
        s.data = m_data;
    return s;
}

// Ties the signature objects to the bytes that save writes. XAdES signatures point into a document
// of m_signatureFiles, CAdES signatures have their entry in m_otherEntries, and the ASiC-S
// time-stamp lies in m_timestamp. save writes from those stores and not from m_signatures, so code
// that adds or removes a signature must change both sides. As a SignatureContext it also gives
// signatures access to the data files and the container's media type.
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
    std::vector<Exception> warnings() const override { return m_warnings; }

    /// An archive time-stamp on each XAdES signature of level T or above (the values of level
    /// LT added first where missing); all or nothing. Returns how many were extended.
    unsigned extendInPlace(const std::string &userAgent);
    /// A new ASiC-S container holding doc's file and a time-stamp over it.
    static std::unique_ptr<Container> wrap(const Container &doc, const std::string &userAgent);

    std::vector<const DataFileImpl *> files() const override { return pointers<const DataFileImpl>(m_files); }
    std::string containerMediaType() const override { return m_mediaType; }

private:
    void checkNewName(const std::string &name) const;
    std::string nextSignatureId() const;
    void readSignatureFile(std::shared_ptr<SignatureFile> file);
    std::vector<unsigned char> manifest() const;
    /// After a save: every entry read from now on comes from the saved archive.
    void rebind(const std::shared_ptr<const zip::Archive> &archive);

    // The path is the default target of save and moves to the new place after each successful
    // save.
    std::string m_path, m_mediaType;
    // Shared with the data files and other entries read from it, so an old archive lives on as
    // long as one of them still uses it.
    std::shared_ptr<const zip::Archive> m_archive;
    std::vector<std::unique_ptr<DataFileImpl>> m_files;
    std::vector<std::unique_ptr<Signature>> m_signatures;
    // One element per signature document, which may hold several signatures.
    std::vector<std::shared_ptr<SignatureFile>> m_signatureFiles;
    std::vector<unsigned char> m_timestamp;      // ASiC-S META-INF/timestamp.tst
    std::vector<zip::Source> m_otherEntries;     // further META-INF entries, copied as read
    std::vector<unsigned char> m_manifestRaw;    // as read, written back while files are unchanged
    // Findings about the mimetype entry that do not prevent opening.
    std::vector<Exception> m_warnings;
    // Tells save that the manifest as read no longer matches the files and has to be built anew.
    bool m_filesChanged = false;
    // Numbers are not reused: after D0 and D1, removing D1 makes the next file D2.
    unsigned m_nextFileId = 0;
    // Removed objects stay alive with the container so that their addresses stay valid.
    std::vector<std::unique_ptr<Signature>> m_removedSignatures;
    std::vector<std::unique_ptr<DataFileImpl>> m_removedFiles;
};

// Fills the members by appending, so it has to run once, on a new object. After an exception the
// object is only partly filled and should be dropped, as openContainer does.
void AsicContainer::open(ContainerOpenCB *cb)
{
    m_archive = zip::Archive::open(m_path);
    const std::vector<zip::EntryInfo> &entries = m_archive->entries();
    std::string mimetype;
    bool hasMimetype = false;
    std::map<std::string, std::string> manifestTypes;
    bool hasManifest = false;
    // A first pass finds the mimetype and the manifest wherever they stand, because sorting the
    // other entries needs both the container type and the listed media types.
    for(size_t i = 0; i < entries.size(); ++i)
    {
        const zip::EntryInfo &e = entries[i];
        if(e.name == MIMETYPE)
        {
            hasMimetype = true;
            std::vector<unsigned char> data = m_archive->readAll(i, 256);
            mimetype.assign(data.begin(), data.end());
            // ETSI EN 319 162-1: the first entry of the file, stored, so that its media type
            // can be read at a fixed offset.
            if(i != 0)
                m_warnings.push_back(SCRIVO_CAUSE(Exception::MimeTypeWarning, "The mimetype entry of " + m_path + " is not the first entry"));
            if(!e.stored)
                m_warnings.push_back(SCRIVO_CAUSE(Exception::MimeTypeWarning, "The mimetype entry of " + m_path + " is compressed"));
            // Nothing may stand between its header and the media type.
            if(e.hasExtra)
                m_warnings.push_back(SCRIVO_CAUSE(Exception::MimeTypeWarning, "The mimetype entry of " + m_path + " has an extra field"));
        }
        else if(e.name == MANIFEST)
        {
            hasManifest = true;
            // The bytes are kept beside the parsed form so that save can write back exactly what
            // was read.
            m_manifestRaw = m_archive->readAll(i, MAX_META_ENTRY);
            xml::DocPtr doc = xml::parse(m_manifestRaw, MANIFEST);
            xmlNode *root = xmlDocGetRootElement(doc.get());
            if(!xml::is(root, ns::MANIFEST, "manifest"))
                formatError("Container " + m_path + " has an invalid manifest");
            for(xmlNode *entry: xml::children(root, ns::MANIFEST, "file-entry"))
            {
                std::string fullPath = xml::attr(entry, "full-path", ns::MANIFEST);
                std::string type = xml::attr(entry, "media-type", ns::MANIFEST);
                // This entry stands for the container itself, not for a file in it.
                if(fullPath == "/")
                    continue;
                // emplace leaves an existing key alone and reports false, which exposes a path
                // listed twice.
                if(!manifestTypes.emplace(fullPath, type).second)
                    formatError("Manifest of " + m_path + " lists " + fullPath + " more than once");
            }
        }
    }
    if(hasMimetype)
    {
        // The comparison is exact, so even a line break after the type leads to an error. The
        // message quotes at most 100 characters of what was found.
        if(mimetype != MIMETYPE_ASIC_E && mimetype != MIMETYPE_ASIC_S)
            formatError("Container " + m_path + " has an unsupported media type " + mimetype.substr(0, 100));
        m_mediaType = mimetype;
    }
    else
    {
        // Without a mimetype entry the layout decides: a manifest means ASiC-E, none means ASiC-S.
        m_mediaType = hasManifest ? MIMETYPE_ASIC_E : MIMETYPE_ASIC_S;
        m_warnings.push_back(SCRIVO_CAUSE(Exception::MimeTypeWarning, "Container " + m_path + " has no mimetype entry"));
    }

    // Signature documents and CAdES signatures are set aside during the pass and added afterwards,
    // once all data files are known. This also fixes the order in m_signatures: XAdES, then the
    // time-stamp, then CAdES.
    std::vector<std::shared_ptr<SignatureFile>> sigFiles;
    std::vector<std::unique_ptr<Signature>> cades;
    for(size_t i = 0; i < entries.size(); ++i)
    {
        const zip::EntryInfo &e = entries[i];
        // Names ending in a slash are directories and carry no data.
        if(e.name == MIMETYPE || e.name == MANIFEST || e.name.back() == '/')
            continue;
        if(e.name.compare(0, 9, "META-INF/") == 0)
        {
            std::string base = e.name.substr(9);
            zip::Source kept;
            kept.name = e.name;
            kept.kind = zip::Source::Entry;
            kept.archive = m_archive;
            kept.index = i;
            // Matches "META-INF/signatures0.xml", but not "META-INF/old/signatures.xml", which is
            // carried along as another entry.
            if(base.find("signatures") != std::string::npos && endsWithNoCase(base, ".xml") && base.find('/') == std::string::npos)
            {
                auto f = std::make_shared<SignatureFile>();
                f->name = e.name;
                f->raw = m_archive->readAll(i, MAX_META_ENTRY);
                sigFiles.push_back(std::move(f));
            }
            else if(e.name == TIMESTAMP && m_mediaType == MIMETYPE_ASIC_S)
                m_timestamp = m_archive->readAll(i, MAX_META_ENTRY);
            else if(base.find("signature") != std::string::npos && endsWithNoCase(base, ".p7s") && base.find('/') == std::string::npos)
            {
                cades.push_back(std::make_unique<CAdESSignature>(e.name, m_archive->readAll(i, MAX_META_ENTRY)));
                // The entry is also kept among the others because save writes it from there;
                // removeSignature finds it again by its name.
                m_otherEntries.push_back(std::move(kept));
            }
            else
                m_otherEntries.push_back(std::move(kept));
            continue;
        }
        std::string type = "application/octet-stream";
        if(m_mediaType == MIMETYPE_ASIC_E)
        {
            auto it = manifestTypes.find(e.name);
            if(it == manifestTypes.end())
                formatError("Data file " + e.name + " of " + m_path + " is not listed in the manifest");
            type = it->second;
            // Taking out each entry as it is matched leaves just the paths without a data file,
            // which the checks after the loop report. A second entry of the same name would find
            // nothing here and be refused.
            manifestTypes.erase(it);
        }
        m_files.push_back(std::make_unique<DataFileImpl>("D" + std::to_string(m_nextFileId++), e.name, type, m_archive, i));
    }
    // The manifest of an ASiC-E container under a mimetype that names ASiC-S: the media type
    // is what is wrong, not the manifest.
    if(hasMimetype && m_mediaType == MIMETYPE_ASIC_S)
        for(const auto &[name, type]: manifestTypes)
            if(!name.empty() && name.back() != '/')
                formatError("The mimetype entry of " + m_path + " names the ASiC-S type " + m_mediaType +
                            ", but the container is laid out as ASiC-E, with a manifest that lists its data files");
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
                // The first XAdES signature that names a type for the file wins; without one the
                // general type stays.
                std::string type = x->signedMediaType(m_files.front()->fileName());
                if(!type.empty())
                {
                    m_files.front()->setMediaType(type);
                    break;
                }
            }
    if(!m_timestamp.empty())
        m_signatures.push_back(std::make_unique<TimeStampSignature>(m_timestamp, this));
    if(!cades.empty())
    {
        // Asked before anything goes to the service. It stands outside the try block, so an
        // exception from here ends the opening, whereas a failed validation is merely noted on the
        // signatures.
        online::askConsent(cb);
        try {
            std::vector<std::unique_ptr<online::OnlineSignature>> results = online::validate(m_path, m_mediaType);
            // The service names the signatures in the container's order.
            if(results.size() != cades.size())
                THROW_SCRIVO(Exception::ServiceUrlInvalid, "The online validation service judged " + std::to_string(results.size()) +
                    " signatures of " + std::to_string(cades.size()));
            // Results are paired by position, which is why a differing count was refused above.
            // The casts hold because cades is filled with CAdESSignature objects alone.
            for(size_t i = 0; i < cades.size(); ++i)
                static_cast<CAdESSignature *>(cades[i].get())->setOnlineResult(std::move(results[i]));
        } catch(const Exception &e) {
            // The container still opens: its files and other signatures are usable, and each CAdES
            // signature carries the reason why it has no result.
            LOG_WARN("Online validation of " << m_path << " failed: " << e.msg());
            for(auto &c: cades)
                static_cast<CAdESSignature *>(c.get())->setOnlineError(e.msg());
        }
    }
    for(auto &c: cades)
        m_signatures.push_back(std::move(c));
}

// Parses one signature document and adds a signature object for each element in it. open uses it
// for stored files and sign for a new one, so both end up in the same state.
void AsicContainer::readSignatureFile(std::shared_ptr<SignatureFile> f)
{
    xml::DocPtr doc = xml::parse(f->raw, f->name);
    std::vector<xmlNode *> sigs = signatureNodes(doc.get());
    if(sigs.empty())
        formatError("Signature file " + f->name + " holds no signature");
    // Ownership passes to a shared pointer because every signature of this file points into the
    // same tree. The nodes collected above stay valid, as the tree itself does not move.
    f->doc = std::shared_ptr<xmlDoc>(doc.release(), xmlFreeDoc);
    // Ids must be unique across the whole container, not just within one file: two files that both
    // hold an S0 are refused. Signatures without an Id are exempt.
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
    // Added last, so the newest file and its signatures stand at the end of their lists, which the
    // rollback in sign relies on.
    m_signatureFiles.push_back(std::move(f));
}

std::vector<unsigned char> AsicContainer::manifest() const
{
    xml::DocPtr doc = xml::newDocument("manifest", ns::MANIFEST, "manifest");
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    xmlNsPtr m = root->ns;
    xmlSetNsProp(root, m, BAD_CAST "version", BAD_CAST "1.2");
    // xmlSetNsProp takes plain text and escaping happens on output, so a name such as "a&b.txt"
    // needs no preparation.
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
    // An empty path means saving over the place the container was opened from, created for or last
    // saved to.
    std::string target = path.empty() ? m_path : path;
    if(target.empty())
        THROW_SCRIVO(Exception::General, "No path to save the container to");
    if(m_files.empty())
        THROW_SCRIVO(Exception::General, "Cannot save a container without data files");
    auto memory = [](const std::string &name, std::vector<unsigned char> data, zip::Source::Compression compression) {
        zip::Source e;
        e.name = name;
        e.data = std::move(data);
        e.compression = compression;
        return e;
    };
    std::vector<zip::Source> entries;
    // Must remain the first entry and uncompressed, or open would warn about the result.
    entries.push_back(memory(MIMETYPE, std::vector<unsigned char>(m_mediaType.begin(), m_mediaType.end()), zip::Source::Store));
    std::vector<unsigned char> manifestBytes;
    if(m_mediaType == MIMETYPE_ASIC_E)
    {
        // An unchanged manifest goes out byte for byte as read. For ASiC-S the bytes stay empty,
        // and so does m_manifestRaw after the save.
        manifestBytes = !m_filesChanged && !m_manifestRaw.empty() ? m_manifestRaw : manifest();
        entries.push_back(memory(MANIFEST, manifestBytes, zip::Source::Deflate));
    }
    for(const auto &f: m_files)
        entries.push_back(f->source());
    for(const auto &f: m_signatureFiles)
    {
        // Only a changed document is serialised again; others keep the exact bytes they were read
        // with. Since the new bytes are stored in raw, the flag can be cleared even if writing
        // fails later.
        if(f->modified)
            f->raw = xml::serialize(f->doc.get()), f->modified = false;
        entries.push_back(memory(f->name, f->raw, zip::Source::Deflate));
    }
    if(!m_timestamp.empty())
        entries.push_back(memory(TIMESTAMP, m_timestamp, zip::Source::Deflate));
    entries.insert(entries.end(), m_otherEntries.begin(), m_otherEntries.end());

    unsigned mode = fileModeFor(target);
    // Many sources may still read from the target itself when a container is saved in place, so
    // the old file has to survive until the new one is complete. A temporary file in the same
    // directory can then be moved over it.
    std::string temp = file::createTempNextTo(target);
    try {
        zip::write(temp, entries);
        file::commitTemp(temp, target, mode);
    } catch(...) {
        ::unlink(temp.c_str());
        throw;
    }
    // The object's own record of path and manifest changes only now, after the file is in place,
    // so a failed save can be repeated.
    m_path = target;
    m_manifestRaw = std::move(manifestBytes);
    m_filesChanged = false;
    // Written in the sound layout: the findings about the file read no longer hold.
    m_warnings.clear();
    try {
        rebind(zip::Archive::open(target));
    } catch(const Exception &e) {
        // The saved file reads back only through its old sources: keep using those.
        LOG_WARN("Saved container " << target << " cannot be read back: " << e.msg());
    }
}

// Switches all data files and other entries to the new archive, or none of them: names are checked
// first, and one that is missing leaves the old sources in use.
void AsicContainer::rebind(const std::shared_ptr<const zip::Archive> &archive)
{
    std::map<std::string, size_t> index;
    for(size_t i = 0; i < archive->entries().size(); ++i)
        index[archive->entries()[i].name] = i;
    for(const auto &f: m_files)
        if(!index.count(f->fileName()))
            return;
    for(const zip::Source &e: m_otherEntries)
        if(!index.count(e.name))
            return;
    // From here on a file added by path is read from the container, so its original may change or
    // disappear.
    for(const auto &f: m_files)
        f->setArchive(archive, index[f->fileName()]);
    for(zip::Source &e: m_otherEntries)
    {
        // The lookup cannot insert a new key, because every name was found in the loop above.
        e.kind = zip::Source::Entry;
        e.archive = archive;
        e.index = index[e.name];
        e.data = {};
    }
    m_archive = archive;
}

// Runs before a file is added in either way and throws if it may not be. Signed containers are
// closed to new files because their signatures cover the set of files.
void AsicContainer::checkNewName(const std::string &name) const
{
    if(!m_signatures.empty())
        THROW_SCRIVO(Exception::General, "Cannot add files to a signed container");
    // Reserved names would collide with the container's own entries. Added files also have to sit
    // at the top level, although open accepts existing entries in folders.
    if(name.empty() || name == MIMETYPE || name.compare(0, 9, "META-INF/") == 0 || !zip::isSafeName(name) ||
       name.find('/') != std::string::npos)
        THROW_SCRIVO(Exception::General, "Cannot add file with name '" + name + "' to the container");
    if(m_mediaType == MIMETYPE_ASIC_S && !m_files.empty())
        THROW_SCRIVO(Exception::General, "An ASiC-S container holds only one data file");
    // The comparison is case-sensitive, so "a.txt" and "A.txt" may stand side by side.
    for(const auto &f: m_files)
        if(f->fileName() == name)
            THROW_SCRIVO(Exception::General, "Document with the same name '" + name + "' already exists in the container");
}

void AsicContainer::addDataFile(const std::string &path, const std::string &mediaType)
{
    std::string name = file::baseName(path);
    checkNewName(name);
    // If the file cannot be taken, the exception leaves the list as it was and merely uses up an
    // id number.
    m_files.push_back(DataFileImpl::fromFile("D" + std::to_string(m_nextFileId++), name,
        mediaType.empty() ? "application/octet-stream" : mediaType, path, MAX_ADDED_FILE));
    m_filesChanged = true;
}

void AsicContainer::addDataFile(const std::string &fileName, const std::vector<unsigned char> &data, const std::string &mediaType)
{
    checkNewName(fileName);
    // The bytes are copied, so the caller may reuse its buffer at once.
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
    // The object moves to the removed ones, so pointers from dataFiles remain usable. Later files
    // move down by one: after removing index 0, the former index 1 is 0.
    m_removedFiles.push_back(std::move(m_files[index]));
    m_files.erase(m_files.begin() + index);
    m_filesChanged = true;
}

// Removes the signature from the store that save writes from as well as from the list. Which store
// that is depends on its type.
void AsicContainer::removeSignature(unsigned int index)
{
    if(index >= m_signatures.size())
        THROW_SCRIVO(Exception::General, "No signature with index " + std::to_string(index));
    Signature *sig = m_signatures[index].get();
    if(auto *x = dynamic_cast<XAdESSignature *>(sig))
    {
        std::shared_ptr<SignatureFile> f = x->file();
        // Counts the signatures that share this document. The last one takes the whole file with
        // it, while otherwise just its own element may go.
        size_t inFile = std::count_if(m_signatures.begin(), m_signatures.end(), [&](const auto &s) {
            auto *o = dynamic_cast<XAdESSignature *>(s.get());
            return o && o->file() == f;
        });
        if(inFile == 1)
            m_signatureFiles.erase(std::remove(m_signatureFiles.begin(), m_signatureFiles.end(), f), m_signatureFiles.end());
        else
        {
            x->detach();
            // Makes the next save serialise the document, as raw still contains the removed
            // signature.
            f->modified = true;
        }
    }
    else if(auto *c = dynamic_cast<CAdESSignature *>(sig))
        m_otherEntries.erase(std::remove_if(m_otherEntries.begin(), m_otherEntries.end(),
            [c](const zip::Source &e) { return e.name == c->entryName(); }), m_otherEntries.end());
    else
        m_timestamp.clear();
    m_removedSignatures.push_back(std::move(m_signatures[index]));
    m_signatures.erase(m_signatures.begin() + index);
}

// Finds the lowest free id of the form S0, S1, S2. Removed signatures still count because their
// objects live on: after S0 and a removed S1 the next is S2.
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

// Creates the signature at level B, reads it in like one from a file, then raises it to the level
// the profile asks for. The returned pointer belongs to the container.
Signature *AsicContainer::sign(Signer *signer)
{
    if(!signer)
        THROW_SCRIVO(Exception::General, "No signer given");
    const std::string profile = signer->profile();
    enum { B, LT, LTA } level;
    if(profile.empty() || profile == "BES" || profile == "B-B" || profile == "BASELINE_B")
        level = B;
    else if(profile == "time-stamp" || profile == "TS" || profile == "LT" || profile == "BASELINE_LT" || profile == "BES/time-stamp")
        level = LT;
    else if(profile == "time-stamp-archive" || profile == "TSA" || profile == "LTA" || profile == "BASELINE_LTA" ||
            profile == "BES/time-stamp-archive")
        level = LTA;
    else
        THROW_SCRIVO(Exception::NotSupported, "Unknown signature profile '" + profile + "'");
    // Checked before anything is created, so a missing service is reported without the signer
    // being asked to sign.
    if(level != B && (!Conf::instance() || Conf::instance()->TSUrl().empty()))
        THROW_SCRIVO(Exception::ServiceUrlInvalid, "Signature profile '" + profile + "' needs a time-stamping service, and none is configured");
    if(m_files.empty())
        THROW_SCRIVO(Exception::General, "Cannot add signature to empty container");
    std::string name;
    if(m_mediaType == MIMETYPE_ASIC_S)
    {
        if(!m_signatures.empty())
            THROW_SCRIVO(Exception::NotSupported, "Adding a signature to a signed ASiC-S container is not supported");
        // ASiC-S allows one signature file here, under this fixed name.
        name = "META-INF/signatures.xml";
    }
    else
    {
        // Names in both lists count as taken, since save writes both. With signatures0.xml and
        // signatures2.xml present the loop stops at signatures1.xml. The assignment inside the
        // test leaves name set to the free one.
        std::set<std::string> used;
        for(const auto &f: m_signatureFiles)
            used.insert(f->name);
        for(const zip::Source &e: m_otherEntries)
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
    // The new document must have produced exactly one signature, which then stands at the end of
    // the list.
    auto *x = m_signatures.size() == before + 1 ? dynamic_cast<XAdESSignature *>(m_signatures.back().get()) : nullptr;
    if(!x)
        THROW_SCRIVO(Exception::General, "Failed to add the new signature");
    try {
        // The order matters: an archive time-stamp covers the validation values, so they have to
        // be in place before it is requested.
        if(level != B)
            x->addLongTermValues(signer->userAgent());
        if(level == LTA)
            x->addArchiveTimeStamp(signer->userAgent());
    } catch(...) {
        // No half-made signature stays in the container.
        m_signatures.pop_back();
        m_signatureFiles.pop_back();
        throw;
    }
    return x;
}

// Chooses the type by the extension, in either case, with ASiC-E as the default. Nothing is read
// or written; the path is merely remembered for save.
std::unique_ptr<Container> Container::createPtr(const std::string &path)
{
    bool asicS = endsWithNoCase(path, ".asics") || endsWithNoCase(path, ".scs");
    return std::make_unique<AsicContainer>(path, asicS ? MIMETYPE_ASIC_S : MIMETYPE_ASIC_E);
}

namespace {
std::unique_ptr<Container> openContainer(const std::string &path, ContainerOpenCB *cb);
}

std::unique_ptr<Container> Container::openPtr(const std::string &path, ContainerOpenCB *cb)
{
    // Whatever a hostile file makes fail, callers see the library's own exception.
    try {
        return openContainer(path, cb);
    } catch(const Exception &) {
        // Passes on unchanged, so its error code survives. Of the handlers below, bad_alloc has to
        // stand before std::exception, its base class, or it would never be reached.
        throw;
    } catch(const std::bad_alloc &) {
        THROW_SCRIVO(Exception::ContainerFormatError, "Container " + path + " cannot be opened: out of memory");
    } catch(const std::exception &e) {
        THROW_SCRIVO(Exception::ContainerFormatError, "Container " + path + " cannot be opened: " + e.what());
    }
}

namespace {
std::unique_ptr<Container> openContainer(const std::string &path, ContainerOpenCB *cb)
{
    std::vector<unsigned char> head;
    {
        FILE *f = std::fopen(path.c_str(), "rb");
        if(!f)
            THROW_SCRIVO(Exception::General, "Failed to open container " + path + ": " + std::strerror(errno));
        head.resize(1024);
        // Shrinks the buffer to what was really read. A file may be shorter than 1024 bytes, which
        // is why startsWith checks the length before comparing.
        head.resize(std::fread(head.data(), 1, head.size(), f));
        std::fclose(f);
    }
    auto startsWith = [&head](const char *magic) {
        size_t len = std::strlen(magic);
        return head.size() >= len && std::memcmp(head.data(), magic, len) == 0;
    };
    // The first mark begins a zip archive with entries, the second an archive without any.
    if(startsWith("PK\x03\x04") || startsWith("PK\x05\x06"))
    {
        // open replaces the type given here with the one it finds in the archive.
        auto container = std::make_unique<AsicContainer>(path, Container::MIMETYPE_ASIC_E);
        container->open(cb);
        return container;
    }
    if(startsWith("%PDF"))
        return online::openDocument(path, "application/pdf", cb);
    // The namespace has to appear within the 1024 bytes read above. A document that starts with
    // anything but "<" is recognised by its extension alone.
    if(endsWithNoCase(path, ".scrv") || (startsWith("<") && std::string(head.begin(), head.end()).find(online::SCRV_NAMESPACE) != std::string::npos))
        return online::openDocument(path, online::SCRV_MEDIA_TYPE, cb);
    THROW_SCRIVO(Exception::ContainerFormatError, "Unknown container format: " + path);
}
} // namespace

unsigned AsicContainer::extendInPlace(const std::string &userAgent)
{
    // Each signature file is extended on a copy of its document; the copies replace the
    // documents only when every signature was extended.
    std::map<SignatureFile *, std::shared_ptr<SignatureFile>> copies;
    unsigned count = 0;
    for(const auto &s: m_signatures)
    {
        auto *x = dynamic_cast<XAdESSignature *>(s.get());
        // Signatures without a time-stamp, and those that are not XAdES, are left alone and not
        // counted.
        if(!x || !x->hasTimeStamp())
            continue;
        // Signatures of one file share one copy, so the second is extended on top of what the
        // first added. A map keeps this reference valid.
        std::shared_ptr<SignatureFile> &copy = copies[x->file().get()];
        if(!copy)
        {
            copy = std::make_shared<SignatureFile>(*x->file());
            // Copying the SignatureFile shares the document pointer, so the tree needs a deep copy
            // of its own; otherwise the work below would alter the original.
            copy->doc = std::shared_ptr<xmlDoc>(xmlCopyDoc(x->file()->doc.get(), 1), xmlFreeDoc);
            if(!copy->doc)
                THROW_SCRIVO(Exception::General, "Out of memory");
        }
        std::vector<xmlNode *> original = signatureNodes(x->file()->doc.get());
        std::vector<xmlNode *> copied = signatureNodes(copy->doc.get());
        // The node pointer belongs to the original tree, so its position is carried over: the
        // second signature of a file is found at index 1 in both. A node that is not found gives
        // the list's length, which the next check catches.
        size_t at = size_t(std::find(original.begin(), original.end(), x->node()) - original.begin());
        if(at >= copied.size())
            THROW_SCRIVO(Exception::General, "Signature " + x->id() + " cannot be found in its file");
        XAdESSignature work(copy, copied[at], this);
        if(!work.hasLongTermValues())
            work.addLongTermValues(userAgent);
        work.addArchiveTimeStamp(userAgent);
        ++count;
    }
    for(const auto &[original, copy]: copies)
    {
        // Reached only when every signature was extended. Any earlier exception leaves the
        // container as it was.
        original->doc = copy->doc;
        original->modified = true;
        std::vector<xmlNode *> nodes = signatureNodes(original->doc.get());
        size_t next = 0;
        // Nodes are handed out in order, which fits because readSignatureFile adds a file's
        // signatures in this order and removal keeps it. Each signature needs its new node at
        // once, since its old one belongs to the replaced document.
        for(const auto &s: m_signatures)
            if(auto *x = dynamic_cast<XAdESSignature *>(s.get()); x && x->file().get() == original && next < nodes.size())
                x->reset(x->file(), nodes[next++]);
    }
    return count;
}

// Time-stamps the document as it lies on disk, so changes not yet saved are not covered. The new
// container exists in memory and has to be saved by the caller.
std::unique_ptr<Container> AsicContainer::wrap(const Container &doc, const std::string &userAgent)
{
    const std::string path = doc.path();
    if(path.empty() || !file::fileExists(path))
        THROW_SCRIVO(Exception::General, "The container must be saved before it can be time-stamped");
    std::string base = file::baseName(path);
    // "deed.asice" gives "deed.asics" in the same directory. A name without a dot is kept whole,
    // and for ".asice" the stem would be empty, so the full name is used.
    std::string stem = base.substr(0, base.rfind('.'));
    auto wrapper = std::make_unique<AsicContainer>(file::dirName(path) + "/" + (stem.empty() ? base : stem) + ".asics", MIMETYPE_ASIC_S);
    wrapper->m_files.push_back(DataFileImpl::fromFile("D0", base, doc.mediaType(), path, MAX_ADDED_FILE));
    // D0 is taken by the file just added.
    wrapper->m_nextFileId = 1;
    wrapper->m_filesChanged = true;
    const EVP_MD *md = EVP_sha256();
    const Conf *conf = Conf::instance();
    wrapper->m_timestamp = ts::request(conf ? conf->TSUrl() : std::string(), md, wrapper->m_files.front()->digest(md), userAgent);
    // The token is held in m_timestamp for save and in this object for callers, just as after
    // open.
    wrapper->m_signatures.push_back(std::make_unique<TimeStampSignature>(wrapper->m_timestamp, wrapper.get()));
    return wrapper;
}

// Null means that doc itself was extended and count tells how many signatures were. Otherwise the
// result is a new container around doc, and count is 0. The signer supplies just the user agent
// and may be null.
std::unique_ptr<Container> Container::extendContainerValidity(Container &doc, Signer *signer, unsigned int &count)
{
    count = 0;
    const std::string userAgent = signer ? signer->userAgent() : std::string();
    if(auto *asic = dynamic_cast<AsicContainer *>(&doc); asic && asic->mediaType() == MIMETYPE_ASIC_E)
    {
        count = asic->extendInPlace(userAgent);
        // An ASiC-E container without a time-stamped XAdES signature has nothing to extend and is
        // wrapped like the other types.
        if(count)
            return nullptr;
    }
    return AsicContainer::wrap(doc, userAgent);
}

} // namespace scrivo
