/*
 * Reads and writes ZIP containers through libzip, with its own look at the raw bytes first.
 * Archive::open walks the end records, the directory and the local headers, applies the limits,
 * and only then gives the same open file to libzip, whose listing has to agree. Reading streams an
 * entry to a sink under the archive's mutex. write registers a source per entry and leaves the
 * work to zip_close, which pulls the data through EntrySource callbacks, deflated on a shared
 * thread pool where wanted, or copies compressed data from other archives while holding their
 * mutexes.
 */
#include "Zip.h"

#include <scrivo/Exception.h>
#include <scrivo/Library.h>

#include <pdeflate/ParallelDeflate.h>
#include <pdeflate/ThreadPool.h>

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace scrivo {
namespace zip {

// Refuses an empty name, an absolute path, control characters, backslashes and any path component
// that is exactly "..".
bool isSafeName(const std::string &name)
{
    if(name.empty() || name.front() == '/')
        return false;
    for(unsigned char c: name)
        if(c < 0x20 || c == 0x7F || c == '\\')
            return false;
    size_t start = 0;
    // Looks at one component between slashes at a time: "a/../b" is refused, while "a..b" passes
    // since only a whole component counts. A trailing slash leaves an empty last component, which
    // passes.
    while(start <= name.size())
    {
        size_t end = name.find('/', start);
        if(end == std::string::npos)
            end = name.size();
        if(name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

namespace {

using u64 = unsigned long long;

// Record signatures as le32 gives them: the bytes 50 4b 03 04 in the file, "PK" and two numbers,
// read as 0x04034b50.
const unsigned int SIG_LOCAL = 0x04034b50;
const unsigned int SIG_CENTRAL = 0x02014b50;
const unsigned int SIG_END = 0x06054b50;
const unsigned int SIG_END64 = 0x06064b50;
const unsigned int SIG_LOCATOR64 = 0x07064b50;
const unsigned int SIG_DESCRIPTOR = 0x08074b50;
// The most that is read from a stored file or an archive entry in one go.
const size_t BLOCK = 256 * 1024;
// The number of leading bytes that decide whether an entry is worth deflating.
const size_t SAMPLE = 64 * 1024;

[[noreturn]] void fail(const std::string &msg)
{
    THROW_SCRIVO(Exception::ContainerFormatError, msg);
}

unsigned short le16(const unsigned char *p) { return static_cast<unsigned short>(p[0] | (p[1] << 8)); }
// The bytes are widened to unsigned before the shift, so a top byte of 0x80 or more does not land
// in the sign bit of an int.
unsigned int le32(const unsigned char *p) { return unsigned(p[0]) | unsigned(p[1]) << 8 | unsigned(p[2]) << 16 | unsigned(p[3]) << 24; }
u64 le64(const unsigned char *p) { return le32(p) | u64(le32(p + 4)) << 32; }

/// Reads exactly size bytes at offset; false at the end of the file or on an error.
bool readAt(int fd, unsigned char *out, size_t size, u64 offset)
{
    // pread may return fewer bytes than asked for, so the loop goes on until all are there. It
    // leaves the descriptor's own position alone, and a size of 0 succeeds at once.
    while(size)
    {
        ssize_t n = ::pread(fd, out, size, off_t(offset));
        if(n < 0 && errno == EINTR)
            continue;
        if(n <= 0)
            return false;
        out += n;
        size -= size_t(n);
        offset += u64(n);
    }
    return true;
}

// An entry as the central directory describes it; hasExtra is also set when only the local header
// carries an extra field.
struct DirEntry {
    std::string name;
    unsigned flags = 0, method = 0;
    u64 compSize = 0, size = 0, offset = 0;
    bool zip64 = false, hasExtra = false;
};

/// The ZIP64 extended information of an extra field: the values that are 0xFFFFFFFF in
/// the fixed part, in the order size, compressed size, offset, disk.
void readZip64Extra(const unsigned char *extra, size_t len, DirEntry &e, bool sizeMax, bool compMax,
                    bool offsetMax, const std::string &path)
{
    size_t pos = 0;
    // An extra field is a chain of blocks, each a 2-byte id, a 2-byte length and that many bytes.
    // Blocks with other ids are stepped over.
    while(pos + 4 <= len)
    {
        unsigned id = le16(extra + pos), size = le16(extra + pos + 2);
        if(pos + 4 + size > len)
            fail("Container " + path + " has a damaged extra field");
        if(id == 0x0001)
        {
            const unsigned char *p = extra + pos + 4;
            size_t left = size;
            // Takes the next 8-byte value and moves on, failing when the block is too short for
            // it.
            auto take = [&](u64 &value) {
                if(left < 8)
                    fail("Container " + path + " has a damaged ZIP64 extra field");
                value = le64(p);
                p += 8;
                left -= 8;
            };
            // The block holds only the values that are needed, so position depends on the flags:
            // with size and offset flagged but not the compressed size, bytes 0 to 7 are the size
            // and 8 to 15 the offset.
            if(sizeMax) take(e.size);
            if(compMax) take(e.compSize);
            if(offsetMax) take(e.offset);
            e.zip64 = true;
            return;
        }
        pos += 4 + size;
    }
    // Without the block a placeholder of 0xFFFFFFFF would be taken for a real size or offset.
    if(sizeMax || compMax || offsetMax)
        fail("Container " + path + " lacks the ZIP64 extra field its directory needs");
}

/// Checks that the archive has exactly one reading: see Archive. Gives the directory
/// entries in directory order.
std::vector<DirEntry> checkLayout(int fd, u64 fileSize, const Limits &limits, const std::string &path)
{
    // 22 bytes is an end record without a comment, the smallest archive there can be. The
    // subtraction that starts the search below relies on it.
    if(fileSize < 22)
        fail("Container " + path + " is not a ZIP archive");
    // The end record is the one whose comment reaches the end of the file.
    const u64 tailSize = std::min<u64>(fileSize, 22 + 0xFFFF);
    // The comment length has 16 bits, so the tail holds at most 22 + 65535 = 65557 bytes. Index i
    // in it is file offset tailStart + i.
    const u64 tailStart = fileSize - tailSize;
    Bytes tail(size_t(tailSize), 0);
    if(!readAt(fd, tail.data(), tail.size(), tailStart))
        fail("Failed to read container " + path);
    std::vector<size_t> ends;
    // Runs from tail.size() - 22, the last place a whole record fits, down to 0; testing before
    // the decrement keeps the unsigned index from wrapping.
    for(size_t i = tail.size() - 22 + 1; i-- > 0;)
        if(le32(tail.data() + i) == SIG_END && i + 22 + le16(tail.data() + i + 20) == tail.size())
            ends.push_back(i);
    if(ends.empty())
        fail("Container " + path + " has no end of central directory record");
    // Two records that both fit the end of the file would let two readers choose different
    // directories.
    if(ends.size() > 1)
        fail("Container " + path + " has more than one end of central directory record");
    const size_t end = ends.front();
    // Readers that search backwards for the signature would find one in the comment.
    for(size_t i = end + 22; i + 4 <= tail.size(); ++i)
    {
        unsigned sig = le32(tail.data() + i);
        if(sig == SIG_END || sig == SIG_END64 || sig == SIG_LOCATOR64)
            fail("Container " + path + " has an end record signature inside its comment");
    }
    const unsigned char *eocd = tail.data() + end;
    const u64 eocdOffset = tailStart + end;
    unsigned disk = le16(eocd + 4), cdDisk = le16(eocd + 6);
    u64 onDisk = le16(eocd + 8), count = le16(eocd + 10);
    u64 cdSize = le32(eocd + 12), cdOffset = le32(eocd + 16);
    // Where the central directory has to end: at the end record, or at the ZIP64 end record when
    // there is one.
    u64 dirEnd = eocdOffset;

    unsigned char locator[20];
    // A ZIP64 locator has 20 bytes and stands directly before the end record. If none is found
    // there, the plain values hold.
    if(eocdOffset >= 20 && readAt(fd, locator, sizeof(locator), eocdOffset - 20) && le32(locator) == SIG_LOCATOR64)
    {
        const u64 recordOffset = le64(locator + 8);
        const u64 locatorOffset = eocdOffset - 20;
        // recordOffset is compared before it is subtracted, so the difference cannot wrap; 56
        // bytes is the fixed part of the ZIP64 record.
        if(le32(locator + 4) != 0 || le32(locator + 16) > 1 || recordOffset > locatorOffset || locatorOffset - recordOffset < 56)
            fail("Container " + path + " has a damaged ZIP64 end record locator");
        unsigned char record[56];
        if(!readAt(fd, record, sizeof(record), recordOffset) || le32(record) != SIG_END64)
            fail("Container " + path + " has a damaged ZIP64 end record");
        // The record reaches the locator: no second directory or record hides in between.
        if(le64(record + 4) != locatorOffset - recordOffset - 12)
            fail("Container " + path + " has data between its ZIP64 end record and its locator");
        // Both disk numbers must be 0 and the entries on this disk must be all the entries.
        if(le32(record + 16) != 0 || le32(record + 20) != 0 || le64(record + 24) != le64(record + 32))
            fail("Container " + path + " spans several disks");
        const u64 count64 = le64(record + 32), size64 = le64(record + 40), offset64 = le64(record + 48);
        // Values of the plain record that are not placeholders must agree with the ZIP64 ones.
        if((count != 0xFFFF && count != count64) || (cdSize != 0xFFFFFFFF && cdSize != size64) ||
           (cdOffset != 0xFFFFFFFF && cdOffset != offset64))
            fail("Container " + path + " has end records that describe different directories");
        count = count64;
        cdSize = size64;
        cdOffset = offset64;
        // The directory now has to end where the ZIP64 record starts, not at the plain end record.
        dirEnd = recordOffset;
    }
    else
    {
        if(cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF)
            fail("Container " + path + " lacks the ZIP64 end record its end record needs");
        if(disk != 0 || cdDisk != 0 || onDisk != count)
            fail("Container " + path + " spans several disks");
    }
    // Checked before the count sizes a reservation below; the next check does the same for the
    // directory buffer.
    if(count > limits.maxEntries)
        fail("Container " + path + " has too many entries");
    // cdSize is compared with dirEnd first so that the subtraction cannot wrap. With dirEnd 1000
    // and cdSize 200, the stated offset has to be 800.
    if(cdSize > limits.maxDirectory || cdSize > dirEnd || cdOffset != dirEnd - cdSize)
        fail("Container " + path + " has a central directory that does not end where its end record begins");

    Bytes cd(size_t(cdSize), 0);
    if(!readAt(fd, cd.data(), cd.size(), cdOffset))
        fail("Failed to read the directory of container " + path);
    std::vector<DirEntry> entries;
    entries.reserve(size_t(count));
    size_t pos = 0;
    for(u64 n = 0; n < count; ++n)
    {
        // pos never passes cd.size(), so the difference is the number of bytes left; 46 is the
        // fixed part of a directory record.
        if(cd.size() - pos < 46 || le32(cd.data() + pos) != SIG_CENTRAL)
            fail("Container " + path + " has a damaged central directory");
        const unsigned char *p = cd.data() + pos;
        size_t nameLen = le16(p + 28), extraLen = le16(p + 30), commentLen = le16(p + 32);
        // Name, extra field and comment follow the fixed part, and all three must lie inside the
        // directory before they are touched.
        if(cd.size() - pos - 46 < nameLen + extraLen + commentLen)
            fail("Container " + path + " has a damaged central directory");
        DirEntry e;
        e.flags = le16(p + 8);
        e.method = le16(p + 10);
        e.compSize = le32(p + 20);
        e.size = le32(p + 24);
        e.offset = le32(p + 42);
        e.name.assign(reinterpret_cast<const char *>(p + 46), nameLen);
        e.hasExtra = extraLen > 0;
        // The three flags are worked out from the fixed fields before the call, which then
        // replaces those fields with the 64-bit values.
        readZip64Extra(p + 46 + nameLen, extraLen, e, e.size == 0xFFFFFFFF, e.compSize == 0xFFFFFFFF,
                       e.offset == 0xFFFFFFFF, path);
        if(le16(p + 34) != 0)
            fail("Container " + path + " spans several disks");
        // Bit 0 of the flags marks encryption.
        if(e.flags & 1)
            fail("Container " + path + " has an encrypted entry");
        // libzip hands names out as C strings, which would end at the NUL and so differ from the
        // name held here.
        if(e.name.find('\0') != std::string::npos)
            fail("Container " + path + " has an entry name with a NUL byte");
        entries.push_back(std::move(e));
        pos += 46 + nameLen + extraLen + commentLen;
    }
    // Bytes left over after the counted records would be a part of the directory that nobody has
    // looked at.
    if(pos != cd.size())
        fail("Container " + path + " has more in its central directory than its end record counts");

    // Local entries one after the other from the start of the file to the directory.
    std::vector<size_t> order(entries.size());
    // Indices are sorted rather than entries, for the caller needs directory order.
    for(size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return entries[a].offset < entries[b].offset; });
    // The offset at which the next local header must begin. It starts at 0, so nothing may stand
    // before the first entry.
    u64 expected = 0;
    for(size_t k = 0; k < order.size(); ++k)
    {
        DirEntry &e = entries[order[k]];
        // If the first entry ends at 120, a next offset of 100 is an overlap and one of 130 leaves
        // ten unexplained bytes.
        if(e.offset != expected)
            fail("Container " + path + (e.offset < expected ? " has overlapping entries" : " has data outside its entries"));
        unsigned char local[30];
        // The 30 fixed bytes of the local header must lie before the directory; the comparison in
        // front keeps the subtraction from wrapping.
        if(e.offset > cdOffset || cdOffset - e.offset < 30 || !readAt(fd, local, sizeof(local), e.offset) ||
           le32(local) != SIG_LOCAL)
            fail("Container " + path + " has a damaged local header for " + e.name);
        size_t nameLen = le16(local + 26), extraLen = le16(local + 28);
        Bytes name(nameLen + extraLen, 0);
        // The local name must equal the directory's byte for byte, so a reader that goes by local
        // headers sees the same entry.
        if(cdOffset - e.offset - 30 < name.size() || !readAt(fd, name.data(), name.size(), e.offset + 30) ||
           std::string(name.begin(), name.begin() + long(nameLen)) != e.name)
            fail("Container " + path + " names an entry differently in its local header: " + e.name);
        if(le16(local + 8) != e.method)
            fail("Container " + path + " gives entry " + e.name + " two compression methods");
        if(extraLen)
        {
            e.hasExtra = true;
            // Steps over the blocks of the local extra field, 4 bytes of header plus the stated
            // length each time.
            for(size_t i = 0; i + 4 <= extraLen; i += 4 + le16(name.data() + nameLen + i + 2))
                if(le16(name.data() + nameLen + i) == 0x0001)
                    e.zip64 = true;
        }
        const u64 dataStart = e.offset + 30 + nameLen + extraLen;
        // dataStart is no greater than cdOffset, as the name and extra field were found to end
        // before it.
        if(cdOffset - dataStart < e.compSize)
            fail("Container " + path + ": entry " + e.name + " reaches beyond its data");
        u64 next = dataStart + e.compSize;
        // The start of what comes next: another local header, or the directory after the last
        // entry.
        const u64 following = k + 1 < order.size() ? entries[order[k + 1]].offset : cdOffset;
        // Bit 3 of the flags says that CRC and sizes follow the data.
        if(le16(local + 6) & 8)
        {
            // A data descriptor, with or without its signature, with 4- or 8-byte sizes.
            unsigned char sig[4] = {};
            bool signature = cdOffset - next >= 4 && readAt(fd, sig, 4, next) && le32(sig) == SIG_DESCRIPTOR;
            // CRC and two sizes make 4 + 4 + 4 = 12 or 4 + 8 + 8 = 20 bytes; a signature adds 4,
            // giving 16 or 24. The gap up to the next item must be exactly one of these.
            const u64 sizes[2] = {signature ? 16ULL : 12ULL, signature ? 24ULL : 20ULL};
            bool found = false;
            for(u64 len: sizes)
                if(following >= next && following - next == len)
                    found = true;
            if(!found)
                fail("Container " + path + ": entry " + e.name + " has a damaged data descriptor");
            next = following;
        }
        expected = next;
    }
    // The last entry has to end where the directory starts. With no entries expected is still 0,
    // so the directory must then start at 0.
    if(expected != cdOffset)
        fail("Container " + path + " has data outside its entries");
    return entries;
}

// zip_discard closes an archive without writing anything back.
struct ZipFree { void operator()(zip_t *z) const { zip_discard(z); } };
struct FileClose { void operator()(zip_file_t *f) const { zip_fclose(f); } };

} // namespace

struct Archive::Private
{
    std::string path;
    // Sorted by offset in the file, and parallel to index: entries[i] is entry index[i] for
    // libzip.
    std::vector<EntryInfo> entries;
    std::vector<zip_uint64_t> index;   // libzip's index of each entry
    std::unique_ptr<zip_t, ZipFree> zip;
    mutable std::mutex mutex;          // libzip's archive is not thread-safe
};

Archive::Archive() : d(std::make_unique<Private>()) {}
Archive::~Archive() = default;

const std::string &Archive::path() const { return d->path; }
const std::vector<EntryInfo> &Archive::entries() const { return d->entries; }

// Gives an archive whose layout, names and sizes have been checked, or throws. The path is opened
// once, so the checks and libzip work on the same file even if the path is replaced meanwhile.
std::shared_ptr<Archive> Archive::open(const std::string &path, const Limits &limits)
{
    FILE *file = std::fopen(path.c_str(), "rbe");
    if(!file)
        THROW_SCRIVO(Exception::General, "Failed to open container " + path + ": " + std::strerror(errno));
    std::unique_ptr<FILE, int (*)(FILE *)> owned(file, std::fclose);
    struct stat st {};
    // The layout check needs a fixed size and reads at offsets, which a pipe or device does not
    // offer.
    if(::fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode))
        fail("Container " + path + " is not a regular file");
    const u64 fileSize = u64(st.st_size);
    std::vector<DirEntry> dir = checkLayout(fileno(file), fileSize, limits, path);

    std::shared_ptr<Archive> archive(new Archive);
    Private &d = *archive->d;
    d.path = path;
    std::set<std::string> seen;
    u64 total = 0;
    for(const DirEntry &e: dir)
    {
        if(!isSafeName(e.name))
            fail("Container " + path + " has an unsafe entry name: " + e.name);
        // insert reports false for a name already present, so a lookup by name has a single
        // answer.
        if(!seen.insert(e.name).second)
            fail("Container " + path + " has the entry " + e.name + " more than once");
        total += e.size;
        if(total > limits.maxTotal)
            fail("Container " + path + " inflates beyond the size limit");
        // A compressed size of 0 is caught before the division. The quotient is a whole number:
        // 1050 bytes from 100 count as 10 and pass a limit of 10.
        if(e.size > limits.ratioFloor && (e.compSize == 0 || e.size / e.compSize > limits.maxRatio))
            fail("Container " + path + " has an entry with an implausible compression ratio: " + e.name);
    }
    // Many small entries, or entries sharing compressed data, each pass alone.
    if(total > limits.ratioFloor && (fileSize == 0 || total / fileSize > limits.maxRatio))
        fail("Container " + path + " has an implausible compression ratio");

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_filep_create(file, 0, -1, &error);
    if(!source)
    {
        zip_error_fini(&error);
        fail("Failed to open container " + path);
    }
    // Given up only now: had creating the source failed, owned would still have to close the file.
    owned.release(); // the source closes the file
    zip_t *z = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if(!z)
    {
        // The text is copied out before the error it belongs to is finished.
        std::string msg = zip_error_strerror(&error);
        zip_error_fini(&error);
        // A failed open leaves the source with the caller, and freeing it also closes the file.
        zip_source_free(source);
        fail("Failed to open container " + path + ": " + msg);
    }
    zip_error_fini(&error);
    // Stored before the comparisons below, so that a throw there closes the archive.
    d.zip.reset(z);
    if(zip_get_num_entries(z, 0) != zip_int64_t(dir.size()))
        fail("Container " + path + " has an inconsistent directory");
    std::vector<size_t> order(dir.size());
    for(size_t i = 0; i < order.size(); ++i)
    {
        // The raw name, without conversion to UTF-8, is what can be compared with the bytes of the
        // directory.
        const char *name = zip_get_name(z, i, ZIP_FL_ENC_RAW);
        if(!name || dir[i].name != name)
            fail("Container " + path + " has an inconsistent directory");
        order[i] = i;
    }
    // Reading entries in this order goes forward through the file. If the directory lists A at 500
    // and B at 0, entries is B, A and index is 1, 0.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return dir[a].offset < dir[b].offset; });
    for(size_t i: order)
    {
        const DirEntry &e = dir[i];
        EntryInfo info;
        info.name = e.name;
        info.size = e.size;
        info.compSize = e.compSize;
        info.offset = e.offset;
        info.stored = e.method == ZIP_CM_STORE;
        info.hasExtra = e.hasExtra;
        d.entries.push_back(std::move(info));
        d.index.push_back(i);
    }
    return archive;
}

// Hands the entry to sink in pieces. The sink may already have received data when a later piece
// fails, so its result counts only once read has returned.
void Archive::read(size_t i, const Sink &sink) const
{
    if(i >= d->entries.size())
        THROW_SCRIVO(Exception::General, "No entry " + std::to_string(i) + " in " + d->path);
    const EntryInfo &e = d->entries[i];
    // Held until the end, sink calls included: a sink that reads from the same archive would block
    // on itself. The file below is declared later and is therefore closed while the lock is still
    // held.
    std::lock_guard<std::mutex> lock(d->mutex);
    std::unique_ptr<zip_file_t, FileClose> file(zip_fopen_index(d->zip.get(), d->index[i], 0));
    if(!file)
        fail("Container " + d->path + ": cannot read entry " + e.name + ": " + zip_strerror(d->zip.get()));
    // At least one byte, so that an empty entry also has a buffer to read into and reaches its end
    // normally.
    std::vector<unsigned char> buf(size_t(std::min<u64>(BLOCK, std::max<u64>(e.size, 1))), 0);
    u64 done = 0;
    for(;;)
    {
        zip_int64_t n = zip_fread(file.get(), buf.data(), buf.size());
        if(n < 0)
            fail("Container " + d->path + ": entry " + e.name + " is damaged"); // also a CRC mismatch
        if(n == 0)
            break;
        // done never exceeds e.size, so the difference is what may still come. The test runs
        // before the sink sees the surplus.
        if(u64(n) > e.size - done)
            fail("Container " + d->path + ": entry " + e.name + " is larger than declared");
        done += u64(n);
        sink(buf.data(), size_t(n));
    }
    if(done != e.size)
        fail("Container " + d->path + ": entry " + e.name + " is damaged or shorter than declared");
}

// Testing the declared size is enough to bound the result, because read refuses an entry that
// yields more than it declares. A bad index is left for read to report.
Bytes Archive::readAll(size_t i, size_t maxSize) const
{
    if(i < d->entries.size() && d->entries[i].size > maxSize)
        fail("Container " + d->path + ": entry " + d->entries[i].name + " is too large");
    Bytes out;
    if(i < d->entries.size())
        out.reserve(size_t(d->entries[i].size));
    read(i, [&out](const unsigned char *data, size_t size) { out.insert(out.end(), data, data + size); });
    return out;
}

namespace {

} // namespace

/// Not when the bytes are spread as evenly as those of compressed, encrypted or random data
/// (order-0 entropy of at least 7.5 bits a byte): a histogram costs next to nothing beside a
/// trial deflate.
bool worthDeflating(const unsigned char *sample, size_t size)
{
    size = std::min<size_t>(size, SAMPLE);
    // Too few bytes for a histogram to say much; write asks shrinks instead for such entries.
    if(size < 512)
        return true;
    return !pdeflate::ParallelDeflate::spreadEvenly(sample, size);
}

namespace {

const int LEVEL = 6;

// 0 stands for the library's default number of threads.
std::atomic<unsigned> threadOption{0};

// Built on first use and shared by all entries from then on.
pdeflate::ThreadPool &deflatePool()
{
    static pdeflate::ThreadPool pool;
    return pool;
}

/// The threads that deflate for one entry: none (null) when one thread is asked for.
pdeflate::ThreadPool *poolForEntry()
{
    const unsigned threads = compressionThreads();
    if(threads <= 1)
        return nullptr;
    // Done for each entry, so a changed thread setting takes effect with the next one opened.
    deflatePool().resize(threads);
    return &deflatePool();
}

/// Whether deflate makes data smaller: for entries too short for worthDeflating to tell.
bool shrinks(const unsigned char *data, size_t size)
{
    z_stream z{};
    // Window bits of -15 give raw deflate without a zlib header, the form a ZIP entry holds. If
    // zlib cannot start, the answer is to deflate.
    if(deflateInit2(&z, LEVEL, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return true;
    // deflateBound is the worst case, so a single call with Z_FINISH can complete the stream.
    Bytes out(deflateBound(&z, uLong(size)) + 16, 0);
    z.next_in = const_cast<unsigned char *>(data);
    z.avail_in = uInt(size);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    int rv = deflate(&z, Z_FINISH);
    size_t produced = out.size() - z.avail_out;
    deflateEnd(&z);
    // Equal size is not enough. Empty input gives 2 bytes of deflate data, which is not below 0,
    // so an empty entry is stored.
    return rv == Z_STREAM_END && produced < size;
}

/// A zip source over a file that is opened (and checked) only when libzip reads it, so that
/// a thousand files need one descriptor at a time, or over bytes in memory. When deflate is
/// set it hands libzip deflated data (level 6) made in blocks on the deflate threads, with
/// their CRC-32, and libzip writes it as it is.
struct EntrySource {
    std::string name;
    std::string path;                  // the file, or
    const unsigned char *memory = nullptr; // the bytes
    // Run at each opening, before the file is opened; it objects by throwing.
    std::function<void()> check;
    int fd = -1;
    // size is fixed when the entry is added; done counts the input consumed since the last
    // opening.
    u64 size = 0, done = 0;
    bool deflate = false;
    std::unique_ptr<pdeflate::ParallelDeflate> deflater;
    Bytes block;                       // file data on its way to the deflater
    Bytes pending;                     // data read ahead or deflated, not yet taken by libzip
    size_t pendingPos = 0;
    bool ended = false;                // the deflate stream is complete
    uint32_t crc = 0;
    u64 compSize = 0;
    zip_error_t error;
    // A more exact reason than libzip's error code; write prefers it in its exception.
    std::string message;

    /// Raw input: at most len bytes, 0 at the end; -1 with the error set.
    zip_int64_t readInput(void *data, zip_uint64_t len)
    {
        // Never asks beyond the size given at the start, so bytes appended to the file later are
        // left out.
        const size_t want = size_t(std::min<u64>(len, size - done));
        if(memory)
        {
            std::memcpy(data, memory + done, want);
            done += want;
            return zip_int64_t(want);
        }
        ssize_t n;
        do
            n = ::read(fd, data, want);
        while(n < 0 && errno == EINTR);
        if(n < 0)
        {
            zip_error_set(&error, ZIP_ER_READ, errno);
            return -1;
        }
        done += u64(n);
        // The file ended early. Returning 0 instead would tell libzip that the entry was complete.
        if(n == 0 && done != size)
        {
            message = "File " + path + " is shorter than when it was added";
            zip_error_set(&error, ZIP_ER_CHANGED, 0);
            return -1;
        }
        return n;
    }

    /// Stored data for libzip, which asks for a few KiB at a time: read in larger blocks.
    zip_int64_t readStored(void *data, zip_uint64_t len)
    {
        if(memory)
            return readInput(data, len);
        // Read on only when libzip has taken everything, as resizing would overwrite what is still
        // waiting.
        if(pendingPos == pending.size() && done < size)
        {
            pending.resize(BLOCK);
            zip_int64_t n = readInput(pending.data(), pending.size());
            if(n < 0)
                return -1;
            pending.resize(size_t(n));
            pendingPos = 0;
        }
        const size_t n = size_t(std::min<u64>(len, pending.size() - pendingPos));
        // An empty entry has no buffer at all.
        if(n)
            std::memcpy(data, pending.data() + pendingPos, n);
        pendingPos += n;
        return zip_int64_t(n);
    }

    // Returns false so that callers can record the failure and pass it on in one expression.
    bool deflateFailed()
    {
        message = "Failed to deflate " + name;
        zip_error_set(&error, ZIP_ER_ZLIB, 0);
        return false;
    }

    /// Passes the next piece of input to the deflater, or ends the stream.
    bool refill()
    {
        // Called only when pending is used up. It is emptied first because the deflater's output
        // function appends to it.
        pending.clear();
        pendingPos = 0;
        if(done == size)
        {
            // finish can still put out data, so the CRC and the compressed size are read after it.
            if(!deflater->finish())
                return deflateFailed();
            crc = deflater->check();
            compSize = deflater->bytesOut();
            ended = true;
            return true;
        }
        const unsigned char *p = memory ? memory + done : nullptr;
        const size_t n = size_t(std::min<u64>(pdeflate::ParallelDeflate::blockSize, size - done));
        if(memory)
            done += n;
        else
        {
            block.resize(n);
            size_t got = 0;
            // Fills the whole block despite short reads. It cannot spin at an early end of file,
            // since readInput gives -1 there.
            while(got < n)
            {
                zip_int64_t r = readInput(block.data() + got, n - got);
                if(r < 0)
                    return false;
                got += size_t(r);
            }
            p = block.data();
        }
        return deflater->write(p, n) || deflateFailed();
    }

    zip_int64_t readDeflated(void *data, zip_uint64_t len)
    {
        // A piece of input may produce no output yet, and returning 0 would mean the end of the
        // data, so input is fed until something is pending or the stream has ended.
        while(pendingPos == pending.size() && !ended)
            if(!refill())
                return -1;
        const size_t n = size_t(std::min<u64>(len, pending.size() - pendingPos));
        // An empty entry has no buffer at all.
        if(n)
            std::memcpy(data, pending.data() + pendingPos, n);
        pendingPos += n;
        return zip_int64_t(n);
    }

    zip_int64_t open()
    {
        // The exception becomes an error code here, as it must not travel through libzip's C code;
        // its text is kept in message.
        try {
            if(check)
                check();
        } catch(const Exception &e) {
            message = e.msg();
            zip_error_set(&error, ZIP_ER_CHANGED, 0);
            return -1;
        }
        if(!memory)
        {
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if(fd < 0)
            {
                zip_error_set(&error, ZIP_ER_OPEN, errno);
                return -1;
            }
        }
        // Each opening starts again from the first byte, whatever an earlier reading left behind.
        done = 0;
        pending.clear();
        pendingPos = 0;
        if(deflate)
        {
            ended = false;
            // The output function keeps this pointer, so the object must not move while the
            // deflater exists; write holds it by unique_ptr.
            deflater = std::make_unique<pdeflate::ParallelDeflate>(poolForEntry(), LEVEL, pdeflate::ParallelDeflate::Crc32,
                [this](const unsigned char *out, size_t n) {
                    // Running out of memory is reported to the deflater as a refusal, which comes
                    // back as a failed write or finish.
                    try {
                        pending.insert(pending.end(), out, out + n);
                        return true;
                    } catch(const std::bad_alloc &) {
                        return false;
                    }
                });
        }
        return 0;
    }

    /// Ends reading; the buffers go too, for a thousand entries wait for the end of the archive.
    void release()
    {
        deflater.reset();
        // Swapping with an empty vector gives the memory back, which clear would not do.
        Bytes().swap(block);
        Bytes().swap(pending);
        pendingPos = 0;
        if(fd >= 0)
            ::close(fd);
        // Makes a second call harmless: libzip sends both a close and a free command. ended, crc
        // and compSize are kept, since they may be asked for after closing.
        fd = -1;
    }

    // The one entry point libzip calls; each command goes to the method above that serves it. A
    // negative result sends libzip back for the error.
    static zip_int64_t callback(void *user, void *data, zip_uint64_t len, zip_source_cmd_t cmd)
    {
        auto *self = static_cast<EntrySource *>(user);
        try {
            switch(cmd)
            {
            case ZIP_SOURCE_OPEN:
                return self->open();
            case ZIP_SOURCE_READ:
                return self->deflate ? self->readDeflated(data, len) : self->readStored(data, len);
            case ZIP_SOURCE_CLOSE:
                self->release();
                return 0;
            case ZIP_SOURCE_STAT: {
                auto *st = static_cast<zip_stat_t *>(data);
                zip_stat_init(st);
                st->size = self->size;
                st->valid |= ZIP_STAT_SIZE;
                if(self->deflate)
                {
                    // Deflated data: libzip copies it; the CRC is known once it was read.
                    st->comp_method = ZIP_CM_DEFLATE;
                    st->valid |= ZIP_STAT_COMP_METHOD;
                    // Before the stream is complete only the method and the uncompressed size are
                    // marked valid.
                    if(self->ended)
                    {
                        st->crc = self->crc;
                        st->comp_size = self->compSize;
                        st->valid |= ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
                    }
                }
                return sizeof(*st);
            }
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&self->error, data, len);
            case ZIP_SOURCE_FREE:
                // Lets go of resources but does not delete the object, which the sources vector in
                // write owns.
                self->release();
                zip_error_fini(&self->error);
                return 0;
            case ZIP_SOURCE_SUPPORTS:
                // The list ends with -1. Seeking is not among the commands, so libzip reads such a
                // source from front to back.
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                    ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
            default:
                zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
                return -1;
            }
        } catch(const std::exception &) {
            zip_error_set(&self->error, ZIP_ER_MEMORY, 0);
            return -1;
        }
    }
};

/// The first bytes of a file, as many as worthDeflating looks at.
bool sampleFile(const std::string &path, Bytes &sample)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if(fd < 0)
        return false;
    sample.assign(SAMPLE, 0);
    ssize_t n;
    do
        n = ::pread(fd, sample.data(), sample.size(), 0);
    while(n < 0 && errno == EINTR);
    ::close(fd);
    // Cut to what was read: a file of 100 bytes gives a sample of 100, and write then uses
    // shrinks.
    sample.resize(size_t(std::max<ssize_t>(n, 0)));
    return n >= 0;
}

} // namespace

// Creates the container at path, dropping earlier contents, and throws on failure. The entries
// must stay unchanged until it returns, for libzip reads their memory in place.
void write(const std::string &path, const std::vector<Source> &entries)
{
    int error = 0;
    zip_t *archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if(!archive)
        THROW_SCRIVO(Exception::General, "Failed to create container " + path);
    // Owns the callback objects, to which libzip holds plain pointers, until zip_close or
    // zip_discard is done with them.
    std::vector<std::unique_ptr<EntrySource>> sources;
    // Keyed by archive so that one supplying several entries is locked once; locking its mutex
    // twice from one thread would hang.
    std::map<const Archive *, std::mutex *> readFrom;
    // Throws in every case, so the code after a call to it is not reached.
    auto abandon = [&](const std::string &msg) {
        zip_discard(archive);
        THROW_SCRIVO(Exception::General, msg);
    };
    // On failure no free command will arrive, so the error is finished by hand; on success the
    // object moves to sources and the callback does it.
    auto functionSource = [&](std::unique_ptr<EntrySource> es) -> zip_source_t * {
        zip_error_init(&es->error);
        zip_source_t *source = zip_source_function(archive, EntrySource::callback, es.get());
        if(!source)
            zip_error_fini(&es->error);
        else
            sources.push_back(std::move(es));
        return source;
    };
    for(const Source &entry: entries)
    {
        zip_source_t *source = nullptr;
        bool deflate = entry.compression == Source::Deflate;
        switch(entry.kind)
        {
        case Source::Memory:
            if(entry.compression == Source::Auto)
                deflate = entry.data.size() < 512 ? shrinks(entry.data.data(), entry.data.size())
                                                  : worthDeflating(entry.data.data(), entry.data.size());
            // The final 0 tells libzip not to free the buffer, which belongs to the entry.
            if(!deflate)
                source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
            else
            {
                auto es = std::make_unique<EntrySource>();
                es->name = entry.name;
                es->memory = entry.data.data();
                es->size = entry.data.size();
                es->deflate = true;
                source = functionSource(std::move(es));
            }
            break;
        case Source::File: {
            auto es = std::make_unique<EntrySource>();
            es->name = entry.name;
            es->size = entry.size;
            // A hint of 0 or more replaces the reading of a sample; 1 means deflate. Files below
            // 512 bytes are tried out regardless.
            if(entry.compression == Source::Auto && entry.deflateHint >= 0 && entry.size >= 512)
                deflate = entry.deflateHint == 1;
            else if(entry.compression == Source::Auto)
            {
                Bytes sample;
                if(!sampleFile(entry.path, sample))
                    abandon("Failed to read " + entry.path + ": " + std::strerror(errno));
                deflate = sample.size() < 512 ? shrinks(sample.data(), sample.size()) : worthDeflating(sample.data(), sample.size());
            }
            es->path = entry.path;
            es->check = entry.checkFile;
            es->deflate = deflate;
            source = functionSource(std::move(es));
            break;
        }
        case Source::Entry:
            if(!entry.archive || entry.index >= entry.archive->d->entries.size())
                abandon("No entry to copy for " + entry.name);
            // The compressed data is copied as it is.
            source = zip_source_zip(archive, entry.archive->d->zip.get(), entry.archive->d->index[entry.index], 0, 0, -1);
            // emplace leaves an existing key alone, so further entries from the same archive add
            // nothing.
            readFrom.emplace(entry.archive.get(), &entry.archive->d->mutex);
            break;
        }
        zip_int64_t index = source ? zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if(index < 0)
        {
            // After a failed add the source still belongs to this function; after a successful one
            // it belongs to the archive. The error text is fetched before abandon discards the
            // archive.
            zip_source_free(source);
            abandon("Failed to add " + entry.name + " to container: " + zip_strerror(archive));
        }
        // Deflated entries come deflated from their source, which libzip keeps as it is.
        if(entry.kind != Source::Entry)
            zip_set_file_compression(archive, zip_uint64_t(index), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, LEVEL);
    }
    // The archives read from stay locked while their entries are copied.
    std::vector<std::unique_lock<std::mutex>> locks;
    // The map is ordered by address, so two writes that share archives take the locks in the same
    // order and cannot wait for each other crosswise.
    for(const auto &[from, mutex]: readFrom)
        locks.emplace_back(*mutex);
    // Here the sources are opened, read and written out; until now nothing but the registration
    // has happened.
    if(zip_close(archive) != 0)
    {
        std::string msg = zip_strerror(archive);
        // The text is taken before the discard, and a message left by a source replaces it; with
        // several, the last one counts.
        for(const auto &s: sources)
            if(!s->message.empty())
                msg = s->message;
        zip_discard(archive);
        THROW_SCRIVO(Exception::General, "Failed to write container " + path + ": " + msg);
    }
}

} // namespace zip

void setCompressionThreads(unsigned threads)
{
    // Larger values are cut to the pool's maximum, and 0 goes back to the default.
    zip::threadOption = std::min(threads, pdeflate::ThreadPool::maxThreads);
}

unsigned compressionThreads()
{
    // Loaded once, so the test and the result use the same value even if another thread changes
    // the setting.
    unsigned threads = zip::threadOption;
    return threads ? threads : pdeflate::ThreadPool::defaultSize();
}

} // namespace scrivo
