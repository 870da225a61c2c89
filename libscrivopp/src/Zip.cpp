#include "Zip.h"

#include <scrivo/Exception.h>

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>

namespace scrivo {
namespace zip {

bool isSafeName(const std::string &name)
{
    if(name.empty() || name.front() == '/')
        return false;
    for(unsigned char c: name)
        if(c < 0x20 || c == 0x7F || c == '\\')
            return false;
    size_t start = 0;
    while(start <= name.size())
    {
        size_t end = name.find('/', start);
        if(end == std::string::npos)
            end = name.size();
        std::string segment = name.substr(start, end - start);
        if(segment == "..")
            return false;
        start = end + 1;
    }
    return true;
}

namespace {

[[noreturn]] void fail(const std::string &msg)
{
    THROW_SCRIVO(Exception::ContainerFormatError, msg);
}

unsigned short le16(const unsigned char *p) { return static_cast<unsigned short>(p[0] | (p[1] << 8)); }
unsigned int le32(const unsigned char *p) { return unsigned(p[0]) | unsigned(p[1]) << 8 | unsigned(p[2]) << 16 | unsigned(p[3]) << 24; }

unsigned long long le64(const unsigned char *p) { return le32(p) | (unsigned long long)le32(p + 4) << 32; }

/// Parses count central-directory entries at offset; false when they are not all there.
bool readDirectory(std::ifstream &in, unsigned long long offset, unsigned long long size,
                   unsigned long long count, std::vector<std::string> &names)
{
    std::vector<unsigned char> cd(static_cast<size_t>(size), 0);
    in.clear();
    in.seekg(std::streamoff(offset));
    in.read(reinterpret_cast<char *>(cd.data()), std::streamsize(size));
    if(!in)
        return false;
    names.clear();
    size_t pos = 0;
    for(unsigned long long n = 0; n < count; ++n)
    {
        if(pos + 46 > cd.size() || le32(cd.data() + pos) != 0x02014b50)
            return false;
        size_t nameLen = le16(cd.data() + pos + 28);
        size_t extraLen = le16(cd.data() + pos + 30);
        size_t commentLen = le16(cd.data() + pos + 32);
        if(pos + 46 + nameLen > cd.size())
            return false;
        names.emplace_back(reinterpret_cast<const char *>(cd.data() + pos + 46), nameLen);
        pos += 46 + nameLen + extraLen + commentLen;
    }
    return true;
}

/// Raw names from the central directory with their true lengths (libzip's names end at a
/// NUL byte), also behind ZIP64 end records. False when no end record leads to a directory
/// of expected entries.
bool rawNames(const std::string &path, size_t expected, std::vector<std::string> &names)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if(size < 22)
        return false;
    std::streamoff tail = std::min<std::streamoff>(size, 22 + 65535 + 20);
    std::vector<unsigned char> buf(static_cast<size_t>(tail));
    in.seekg(size - tail);
    in.read(reinterpret_cast<char *>(buf.data()), tail);
    if(!in)
        return false;
    // A comment may hold something that looks like an end record: try each from the end.
    for(std::streamoff i = tail - 22; i >= 0; --i)
    {
        const unsigned char *p = buf.data() + i;
        if(le32(p) != 0x06054b50)
            continue;
        unsigned long long count = le16(p + 10);
        unsigned long long cdSize = le32(p + 12);
        unsigned long long cdOffset = le32(p + 16);
        if(count == 0xFFFF || cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF)
        {
            if(i < 20 || le32(p - 20) != 0x07064b50)
                continue;
            unsigned char record[56];
            in.clear();
            in.seekg(std::streamoff(le64(p - 20 + 8)));
            in.read(reinterpret_cast<char *>(record), sizeof(record));
            if(!in || le32(record) != 0x06064b50)
                continue;
            count = le64(record + 32);
            cdSize = le64(record + 40);
            cdOffset = le64(record + 48);
        }
        if(count != expected || cdOffset + cdSize > (unsigned long long)size)
            continue;
        if(readDirectory(in, cdOffset, cdSize, count, names))
            return true;
    }
    return false;
}

} // namespace

std::vector<Entry> readAll(const std::string &path, const Limits &limits)
{
    int error = 0;
    zip_t *archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if(!archive)
    {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        std::string msg = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        if(error == ZIP_ER_EXISTS)
            fail("Container " + path + " has an entry more than once");
        fail("Failed to open container " + path + ": " + msg);
    }
    std::unique_ptr<zip_t, void (*)(zip_t *)> guard(archive, [](zip_t *z) { zip_discard(z); });
    zip_int64_t count = zip_get_num_entries(archive, 0);
    if(count < 0 || size_t(count) > limits.maxEntries)
        fail("Container " + path + " has too many entries");
    std::vector<std::string> raw;
    if(!rawNames(path, size_t(count), raw))
        fail("Container " + path + " has an inconsistent directory");

    // Every declared size is checked before anything is inflated: each entry's ratio, the
    // total, and the total against the archive's real size (many small entries, or entries
    // sharing compressed data, each pass alone).
    struct Item { zip_uint64_t index; std::string name; unsigned long long size; bool stored; };
    std::vector<Item> items;
    std::set<std::string> seen;
    unsigned long long total = 0;
    for(zip_uint64_t i = 0; i < zip_uint64_t(count); ++i)
    {
        zip_stat_t st;
        zip_stat_init(&st);
        if(zip_stat_index(archive, i, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            fail("Container " + path + " has an unreadable entry");
        std::string name = st.name;
        if(raw[i] != name)
            fail("Container " + path + " has an entry name with a NUL byte");
        if(!isSafeName(name))
            fail("Container " + path + " has an unsafe entry name: " + name);
        if(!seen.insert(name).second)
            fail("Container " + path + " has the entry " + name + " more than once");
        if(name.back() == '/')
            continue; // folder entry
        unsigned long long size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        unsigned long long compSize = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
        total += size;
        if(total > limits.maxTotal)
            fail("Container " + path + " inflates beyond the size limit");
        if(size > limits.ratioFloor && (compSize == 0 || size / compSize > limits.maxRatio))
            fail("Container " + path + " has an entry with an implausible compression ratio: " + name);
        items.push_back({i, name, size, (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE});
    }
    unsigned long long archiveSize = 0;
    {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        archiveSize = in ? (unsigned long long)std::max<std::streamoff>(in.tellg(), 0) : 0;
    }
    if(total > limits.ratioFloor && (archiveSize == 0 || total / archiveSize > limits.maxRatio))
        fail("Container " + path + " has an implausible compression ratio");

    std::vector<Entry> entries;
    for(const Item &item: items)
    {
        const zip_uint64_t i = item.index;
        const std::string &name = item.name;
        const unsigned long long size = item.size;
        Entry entry;
        entry.name = name;
        entry.stored = item.stored;
        entry.hasExtra = zip_file_extra_fields_count(archive, i, ZIP_FL_LOCAL) > 0 ||
                         zip_file_extra_fields_count(archive, i, ZIP_FL_CENTRAL) > 0;
        zip_file_t *file = zip_fopen_index(archive, i, 0);
        if(!file)
            fail("Container " + path + ": cannot read entry " + name + ": " + zip_strerror(archive));
        // The declared size is not trusted for allocation: the buffer grows with the data.
        entry.data.reserve(size_t(std::min<unsigned long long>(size, 16ULL << 20)));
        bool ok = true;
        unsigned char buf[65536];
        for(;;)
        {
            zip_int64_t n = zip_fread(file, buf, sizeof(buf));
            if(n < 0)
            {
                ok = false; // damaged data or a CRC mismatch
                break;
            }
            if(n == 0)
                break;
            if(entry.data.size() + size_t(n) > size)
            {
                ok = false; // more data than declared
                break;
            }
            entry.data.insert(entry.data.end(), buf, buf + n);
        }
        if(entry.data.size() != size)
            ok = false;
        zip_fclose(file);
        if(!ok)
            fail("Container " + path + ": entry " + name + " is damaged or larger than declared");
        entries.push_back(std::move(entry));
    }
    return entries;
}

void writeAll(const std::string &path, const std::vector<const Entry *> &entries)
{
    int error = 0;
    zip_t *archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if(!archive)
        THROW_SCRIVO(Exception::General, "Failed to create container " + path);
    for(const Entry *entry: entries)
    {
        zip_source_t *source = zip_source_buffer(archive, entry->data.data(), entry->data.size(), 0);
        zip_int64_t index = source ? zip_file_add(archive, entry->name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if(index < 0)
        {
            zip_source_free(source);
            std::string msg = zip_strerror(archive);
            zip_discard(archive);
            THROW_SCRIVO(Exception::General, "Failed to add " + entry->name + " to container: " + msg);
        }
        zip_set_file_compression(archive, zip_uint64_t(index), entry->stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    if(zip_close(archive) != 0)
    {
        std::string msg = zip_strerror(archive);
        zip_discard(archive);
        THROW_SCRIVO(Exception::General, "Failed to write container " + path + ": " + msg);
    }
}

} // namespace zip
} // namespace scrivo
