/*
 * Checks a streaming tar writer and reader against fixed bytes, against each other, and against
 * GNU tar and python's tarfile. writeTar drives the writer through open, write and close, and
 * readTar drives the reader through next and read until a code other than 0 comes back. Archives
 * that need exact control over their bytes are put together from 512-byte blocks: a header from
 * block, changed by withMagic where needed, then padded data, then the end blocks. A header's
 * checksum covers the whole block, so a field changed later needs a new checksum unless the
 * mismatch is the point of the test.
 */
#include <arca/TarConsumer.h>
#include <arca/TarSource.h>
#include <arca/VectorConsumer.h>
#include <arca/VectorSource.h>

#include "CaptureLogger.h"
#include "V2TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace libarca;
using namespace v2test;
namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string name;
    std::vector<uint8_t> data;
};

// Each entry's declared size is written in full before the next open, as the writer demands. close
// is called here and not left to the destructor, so its result can be checked and the end blocks
// are in the returned bytes.
std::vector<uint8_t> writeTar(const std::vector<Entry> &entries)
{
    std::vector<uint8_t> out;
    TarConsumer tar(new VectorConsumer(out), true);
    for (const Entry &e : entries) {
        EXPECT_EQ(tar.open(e.name, int64_t(e.data.size())), 0) << e.name;
        // An empty entry consists of its header only, and data() of an empty vector may be null.
        if (!e.data.empty()) {
            EXPECT_EQ(tar.write(e.data.data(), e.data.size()), int64_t(e.data.size()));
        }
    }
    EXPECT_EQ(tar.close(), 0);
    return out;
}

// Reads every file; result is the last code of next().
result_t readTar(const std::vector<uint8_t> &archive, std::vector<Entry> &files, size_t chunk = 65536,
                 bool strict = true)
{
    VectorSource src(archive);
    TarSource tar(&src, false);
    while (true) {
        std::string name;
        int64_t size = 0;
        result_t r = tar.next(name, size);
        // END_OF_STREAM and errors both leave here; files read before that stay in the caller's
        // list.
        if (r != 0)
            return r;
        Entry e{name, {}};
        std::vector<uint8_t> buf(chunk);
        while (true) {
            result_t n = tar.read(buf.data(), buf.size());
            // A file whose data fails halfway is not added to the list, so the list holds only
            // files that were read to their end.
            if (n < 0)
                return n;
            if (n == 0)
                break;
            e.data.insert(e.data.end(), buf.begin(), buf.begin() + n);
        }
        // This is the end of the current entry's data, not of the archive.
        EXPECT_TRUE(tar.isEof());
        // A negative size means the length is unknown. Damaged archives are read with strict off,
        // because there the size need not agree with the data.
        if (strict && size >= 0) {
            EXPECT_EQ(size_t(size), e.data.size());
        }
        files.push_back(std::move(e));
    }
}

// A ustar block with the given fields and a correct checksum.
std::vector<uint8_t> block(const std::string &name, uint64_t size, char type, bool signedSum = false)
{
    // Fields not set here stay zero, the magic included, so this is an old-style header without a
    // prefix field.
    std::vector<uint8_t> b(512, 0);
    std::memcpy(b.data(), name.data(), std::min<size_t>(100, name.size()));
    // Eleven octal digits and a zero byte fill the 12-byte field: 1000 becomes 00000001750.
    std::snprintf(reinterpret_cast<char *>(b.data()) + 124, 12, "%011llo", (unsigned long long)size);
    b[156] = uint8_t(type);
    // The checksum is taken with its own field filled with blanks, so this has to come before the
    // sum. For name "f", size 0 and type '0' the sum is 102 + 11 * 48 + 48 + 8 * 32 = 934, stored
    // as 001646.
    std::memset(b.data() + 148, ' ', 8);
    long sum = 0;
    // The two ways of summing differ only for bytes from 0x80 up: 0xff adds 255 unsigned but -1
    // signed.
    for (uint8_t c : b)
        sum += signedSum ? long(static_cast<signed char>(c)) : long(c);
    // Six digits and a zero byte take seven of the eight bytes; the blank after them is set
    // separately.
    std::snprintf(reinterpret_cast<char *>(b.data()) + 148, 8, "%06lo", sum);
    b[155] = ' ';
    return b;
}

// The block with a magic ("ustar\0" "00" for POSIX, "ustar  \0" for GNU) and a prefix
// field, checksum made again.
std::vector<uint8_t> withMagic(std::vector<uint8_t> b, bool posix, const std::string &prefix)
{
    // The literal is split because "\000" in one piece would be read as a single octal escape.
    // Both forms of the magic and version are 8 bytes long.
    std::memcpy(b.data() + 257, posix ? "ustar\0" "00" : "ustar  \0", 8);
    std::memcpy(b.data() + 345, prefix.data(), std::min<size_t>(155, prefix.size()));
    // The old checksum has to be blanked again, or its digits would be counted in the new one.
    std::memset(b.data() + 148, ' ', 8);
    long sum = 0;
    for (uint8_t c : b)
        sum += long(c);
    std::snprintf(reinterpret_cast<char *>(b.data()) + 148, 8, "%06lo", sum);
    b[155] = ' ';
    return b;
}

void append(std::vector<uint8_t> &to, const std::vector<uint8_t> &data)
{
    to.insert(to.end(), data.begin(), data.end());
}

// Pads the whole archive, not just the data, to a multiple of 512. That works because what comes
// before is already aligned: a header and 3 bytes make 515, padded to 1024. Empty data adds
// nothing.
void appendData(std::vector<uint8_t> &to, const std::string &data)
{
    to.insert(to.end(), data.begin(), data.end());
    to.resize((to.size() + 511) / 512 * 512, 0);
}

// Two zero blocks mark the end of a tar archive.
std::vector<uint8_t> endBlocks()
{
    return std::vector<uint8_t>(1024, 0);
}

} // namespace

TEST(TarConsumer, ShortNameAndNoDataGivesThreeBlocks)
{
    std::vector<uint8_t> out = writeTar({{std::string(99, 'a'), {}}});
    // One header of 512 bytes and two zero blocks: 512 + 1024. With 99 bytes the name still fits
    // without a PAX header.
    ASSERT_EQ(out.size(), 1536u);
    EXPECT_EQ(out[156], '0');
    // The writer ends the size field with a blank after eleven digits, where block above uses a
    // zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data()) + 124, 12), "00000000000 ");
    EXPECT_EQ(out[155], ' ');
    EXPECT_TRUE(std::all_of(out.begin() + 512, out.end(), [](uint8_t c) { return c == 0; }));
}

struct PaxCase {
    std::string name;
    int64_t size;
    std::string records; // expected PAX text, empty for none
};

class TarPax : public ::testing::TestWithParam<PaxCase> {};

// Only open is called, so the output holds nothing but headers. Without records that is a single
// block; otherwise it is a PAX header of type 'x', the padded records and the file's own header.
TEST_P(TarPax, RecordsOnlyWhereNeeded)
{
    const PaxCase &c = GetParam();
    std::vector<uint8_t> out;
    TarConsumer tar(new VectorConsumer(out), true);
    ASSERT_EQ(tar.open(c.name, c.size), 0);
    if (c.records.empty()) {
        ASSERT_EQ(out.size(), 512u);
        EXPECT_EQ(out[156], '0');
        return;
    }
    ASSERT_EQ(out[156], 'x');
    size_t len = c.records.size();
    // For the 110-byte path record this is 512 + 512 + 512 = 1536.
    ASSERT_EQ(out.size(), 512 + (len + 511) / 512 * 512 + 512);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data()) + 512, len), c.records);
    // The file's own header is the last block, since no data follows. It still carries the first
    // 100 bytes of the name for readers that do not know PAX.
    const uint8_t *file = out.data() + out.size() - 512;
    EXPECT_EQ(file[156], '0');
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(file), std::min<size_t>(100, c.name.size())),
              c.name.substr(0, 100));
}

// The cases stand on both sides of the limits. A name of 99 bytes needs no record and one of 100
// does, as do names with non-ASCII or control characters. A size of 2097151, seven octal digits,
// needs none, while 2097152 does.
INSTANTIATE_TEST_SUITE_P(
    Cases, TarPax,
    ::testing::Values(PaxCase{std::string(99, 'n'), 0, ""},
                      PaxCase{std::string(100, 'n'), 0, "110 path=" + std::string(100, 'n') + "\n"},
                      PaxCase{"\xc3\x84.txt", 1, "15 path=\xc3\x84.txt\n"},
                      PaxCase{"a\tb", 1, "12 path=a\tb\n"},
                      PaxCase{"f", 2097151, ""},
                      PaxCase{"f", 2097152, "16 size=2097152\n"},
                      PaxCase{"f", 3000000, "16 size=3000000\n"}));

TEST(TarConsumer, PaxRecordLength)
{
    // A record's length counts its own digits: " path=", 100 bytes and the line end make 107, and
    // three digits bring it to 110.
    EXPECT_EQ(TarConsumer::paxRecord("path", std::string(100, 'x')).size(), 110u);
    EXPECT_EQ(TarConsumer::paxRecord("size", "3000000"), "16 size=3000000\n");
    // Eight bytes follow the number here, so two digits give 10. One digit would agree with itself
    // as well, 1 + 8 = 9; the test pins the two-digit form.
    EXPECT_EQ(TarConsumer::paxRecord("k", "1234"), "10 k=1234\n");
    // 9 + 2 digits would be 11, but then "11 ..." is 11 bytes: the smallest fixed point.
    std::string r = TarConsumer::paxRecord("path", std::string(90, 'y'));
    // The number at the front must equal the record's real size. With 90 bytes of value the rest
    // is 97, and two digits make 99.
    EXPECT_EQ(std::to_string(r.size()) + " ", r.substr(0, std::to_string(r.size()).size() + 1));
}

TEST(TarConsumer, PaxHeaderNames)
{
    std::vector<uint8_t> out;
    TarConsumer tar(new VectorConsumer(out), true);
    std::string longName = "docs/a/" + std::string(120, 'r') + ".txt";
    ASSERT_EQ(tar.open(longName, 0), 0);
    // The extra folder goes between the file's folder and its base name. A name without a folder
    // gets "./" in front, as the second half shows.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data()), 21), "docs/a/PaxHeaders.X/r");
    // Drops the first entry's headers so the next one starts at offset 0. The second open is
    // allowed because the first entry declared no data.
    out.clear();
    ASSERT_EQ(tar.open(std::string(100, 'q'), 0), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data()), 16), "./PaxHeaders.X/q");
}

TEST(TarConsumer, EightGiBSizeRoundTrip)
{
    // Eleven octal digits end at 8589934591, so this size is the first that the plain field cannot
    // hold.
    const int64_t eight = 0x200000000;
    std::vector<uint8_t> out;
    {
        TarConsumer tar(new VectorConsumer(out), true);
        ASSERT_EQ(tar.open("big", eight), 0);
    }
    const uint8_t *file = out.data() + out.size() - 512;
    // With the size in the PAX record the plain field is left at zero, so a reader has to use the
    // record.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(file) + 124, 12), "00000000000 ");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data()) + 512, 19), "19 size=8589934592\n");
    VectorSource src(out);
    TarSource reader(&src, false);
    std::string name;
    int64_t size = 0;
    ASSERT_EQ(reader.next(name, size), 0);
    EXPECT_EQ(name, "big");
    EXPECT_EQ(size, eight);
}

TEST(TarConsumer, WorkflowErrors)
{
    std::vector<uint8_t> out;
    TarConsumer tar(new VectorConsumer(out), true);
    uint8_t data[10] = {};
    EXPECT_EQ(tar.write(data, 1), WORKFLOW_ERROR); // no entry yet: declared size 0
    ASSERT_EQ(tar.open("a", 5), 0);
    // A refused write does not count toward the entry: the 3 bytes after it are still accepted.
    EXPECT_EQ(tar.write(data, 6), WORKFLOW_ERROR);
    EXPECT_EQ(tar.write(data, 3), 3);
    // Two of the five declared bytes are missing, so neither a new entry nor the end may follow.
    // The codes differ: open reports a wrong order of calls, close an incomplete archive.
    EXPECT_EQ(tar.open("b", 1), WORKFLOW_ERROR);
    EXPECT_EQ(tar.close(), DATA_FORMAT_ERROR);
}

TEST(TarConsumer, NegativeSizeRefused)
{
    std::vector<uint8_t> out;
    TarConsumer tar(new VectorConsumer(out), true);
    EXPECT_EQ(tar.open("unknown", -1), WRONG_ARGUMENTS);
    // A refusal leaves no half-written header and no lasting error, so the close after it still
    // succeeds.
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(tar.close(), 0);
}

TEST(TarConsumer, ShortWriteIsOutputError)
{
    // The limit of 100 is below the 512 bytes of a header, so the first block cannot go out whole.
    // The sink is on the stack, hence false for ownership.
    ShortConsumer sink(100);
    TarConsumer tar(&sink, false);
    EXPECT_EQ(tar.open("a", 0), OUTPUT_ERROR);
}

TEST(TarRoundTrip, FilesNamesAndChunks)
{
    // Sizes lie around the block limit (1, 512, 513), and the last one, 2097169, needs a PAX size
    // record. The names have 99, 100 and 300 bytes. The letters after \x9c are written as escapes
    // too, since a hex escape would otherwise take in "be" as further digits.
    std::vector<Entry> entries = {
        {"empty", {}},
        {std::string(99, 'a'), randomBytes(1)},
        {std::string(100, 'b'), randomBytes(512)},
        {"dir/" + std::string(296, 'c'), randomBytes(513)},
        {"\xc3\x9c\x62\x65r \xe2\x82\xac.txt", randomBytes(70000)},
        {"big", randomBytes(2097152 + 17)},
    };
    std::vector<uint8_t> archive = writeTar(entries);
    EXPECT_EQ(archive.size() % 512, 0u);
    // Chunks of 1 and 511 bytes make reads stop inside a block and run across its end.
    for (size_t chunk : {size_t(1), size_t(511), size_t(65536)}) {
        std::vector<Entry> files;
        ASSERT_EQ(readTar(archive, files, chunk), END_OF_STREAM);
        ASSERT_EQ(files.size(), entries.size());
        for (size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(files[i].name, entries[i].name);
            EXPECT_EQ(files[i].data, entries[i].data);
        }
    }
}

TEST(TarSource, NextSkipsUnreadData)
{
    std::vector<uint8_t> archive = writeTar({{"one", randomBytes(3000)}, {"two", {1, 2, 3}}});
    VectorSource src(archive);
    TarSource tar(&src, false);
    std::string name;
    int64_t size = 0;
    ASSERT_EQ(tar.next(name, size), 0);
    uint8_t buf[100];
    EXPECT_EQ(tar.read(buf, 100), 100);
    // 2900 unread bytes and 72 bytes of padding up to 3072 have to be passed over to reach the
    // next header.
    ASSERT_EQ(tar.next(name, size), 0);
    EXPECT_EQ(name, "two");
    EXPECT_EQ(tar.read(buf, 100), 3);
    EXPECT_EQ(tar.read(buf, 100), 0);
    EXPECT_EQ(tar.next(name, size), END_OF_STREAM);
    // The end is reported again on a repeated call, without reading on.
    EXPECT_EQ(tar.next(name, size), END_OF_STREAM);
    // A tar archive has no index, so the number of files is not known without reading through it.
    EXPECT_EQ(tar.fileCount(), NOT_IMPLEMENTED);
}

// The title becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores. The names list the files read to their end before the result came back, for failing
// archives too.
struct ReadCase {
    std::string title;
    std::vector<uint8_t> archive;
    result_t result;
    std::vector<std::string> names;
};

class TarRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TarRead, Archive)
{
    const ReadCase &c = GetParam();
    std::vector<Entry> files;
    EXPECT_EQ(readTar(c.archive, files), c.result);
    std::vector<std::string> names;
    for (const Entry &e : files)
        names.push_back(e.name);
    EXPECT_EQ(names, c.names);
}

static std::vector<ReadCase> readCases()
{
    std::vector<ReadCase> cases;
    {
        std::vector<uint8_t> a = block("f", 3, '0');
        appendData(a, "abc");
        append(a, std::vector<uint8_t>(512, 0));
        // After one zero block the content of the next is not looked at, so these bytes do no
        // harm. The block has to exist, though, as the OnlyOneEndBlock case shows.
        append(a, std::vector<uint8_t>(512, 0x55));
        cases.push_back({"ZeroBlockThenAnything", a, END_OF_STREAM, {"f"}});
    }
    {
        std::vector<uint8_t> a = block("f", 0, '0');
        // Less than a full block remains, which is a failure of the input and not of the format.
        a.resize(300);
        cases.push_back({"CutInsideHeader", a, INPUT_STREAM_ERROR, {}});
    }
    {
        std::vector<uint8_t> a = block("f", 0, '0');
        // A header and a single zero block, then the input stops where the second end block should
        // be.
        a.resize(1024, 0);
        cases.push_back({"OnlyOneEndBlock", a, INPUT_STREAM_ERROR, {"f"}});
    }
    {
        std::vector<uint8_t> a = block("signed\xff", 0, '0', true);
        append(a, endBlocks());
        cases.push_back({"SignedChecksum", a, END_OF_STREAM, {"signed\xff"}});
    }
    {
        std::vector<uint8_t> a = block("f", 0, '0');
        a[148 + 6] = 0; // six digits, a zero byte, a blank
        append(a, endBlocks());
        cases.push_back({"SixDigitChecksum", a, END_OF_STREAM, {"f"}});
    }
    {
        std::vector<uint8_t> a = block("f", 0, '0');
        // Byte 10 lies in the unused part of the name field. Flipping its lowest bit raises the
        // sum by one, so it no longer matches the stored checksum.
        a[10] ^= 1;
        append(a, endBlocks());
        cases.push_back({"BadChecksum", a, DATA_FORMAT_ERROR, {}});
    }
    {
        std::vector<uint8_t> a = block("one", 1, '0');
        appendData(a, "1");
        append(a, block("dir/", 0, '5'));
        // A zero byte as type is the old way to mark a regular file and is read like '0'.
        append(a, block("two", 1, 0));
        appendData(a, "2");
        append(a, endBlocks());
        cases.push_back({"DirectoryPassedOver", a, END_OF_STREAM, {"one", "two"}});
    }
    {
        std::vector<uint8_t> a = block("link", 0, '2');
        // One byte above 64 KiB. No data follows, so the refusal has to come from the header
        // alone.
        append(a, block("big-other", 65537, 'g'));
        cases.push_back({"OtherEntryTooLarge", a, DATA_FORMAT_ERROR, {}});
    }
    {
        // GNU tar's pax format gives folders and links their own PAX headers.
        std::string rec = "30 mtime=1798366562.394632699\n";
        // Each PAX header belongs to the one entry after it and has to be dropped with that entry
        // when it is passed over. The last file has no PAX header of its own and shows that
        // nothing is left over from the hard link.
        std::vector<uint8_t> a = block("./PaxHeaders/d", rec.size(), 'x');
        appendData(a, rec);
        append(a, block("d/", 0, '5'));
        append(a, block("d/PaxHeaders/f", rec.size(), 'x'));
        appendData(a, rec);
        append(a, block("d/f", 1, '0'));
        appendData(a, "f");
        append(a, block("d/PaxHeaders/link", rec.size(), 'x'));
        appendData(a, rec);
        append(a, block("d/link", 0, '2'));
        append(a, block("d/PaxHeaders/again", rec.size(), 'x'));
        appendData(a, rec);
        append(a, block("d/again", 0, '1'));
        append(a, block("g", 1, '0'));
        appendData(a, "g");
        append(a, endBlocks());
        cases.push_back({"PaxBeforeDirectoryAndLinks", a, END_OF_STREAM, {"d/f", "g"}});
    }
    {
        // The PAX size is the passed-over entry's size.
        std::string rec = "13 size=1000\n";
        std::vector<uint8_t> a = block("./PaxHeaders/d", rec.size(), 'x');
        appendData(a, rec);
        // The header says 0 while the record says 1000. A reader that trusted the header would
        // take the block of 'o' bytes for the next header and fail on its checksum.
        append(a, block("odd", 0, '6'));
        appendData(a, std::string(1000, 'o'));
        append(a, block("f", 1, '0'));
        appendData(a, "f");
        append(a, endBlocks());
        cases.push_back({"PaxSizeOfAPassedOverEntry", a, END_OF_STREAM, {"f"}});
    }
    {
        std::string rec = "13 size=70000\n";
        std::vector<uint8_t> a = block("./PaxHeaders/d", rec.size(), 'x');
        appendData(a, rec);
        append(a, block("big", 0, '6'));
        append(a, endBlocks());
        cases.push_back({"PaxSizeOfAPassedOverEntryTooLarge", a, DATA_FORMAT_ERROR, {}});
    }
    // One case for each header that describes something else: PAX, global PAX, long name and long
    // link name. The error comes before "f" is reached, so no file is expected.
    for (char kind : {'x', 'g', 'L', 'K'}) {
        // A PAX header describes an entry, not another header.
        std::string rec = "13 path=long\n";
        std::vector<uint8_t> a = block("./PaxHeaders/f", rec.size(), 'x');
        appendData(a, rec);
        append(a, block("next", rec.size(), kind));
        appendData(a, rec);
        append(a, block("f", 1, '0'));
        appendData(a, "f");
        append(a, endBlocks());
        cases.push_back({std::string("PaxBefore_") + kind, a, DATA_FORMAT_ERROR, {}});
    }
    {
        // The record is 13 bytes long but claims 14, so its stated end lies beyond the data.
        std::string rec = "14 path=long\n";
        std::vector<uint8_t> a = block("./PaxHeaders.X/f", rec.size(), 'x');
        appendData(a, rec);
        append(a, block("f", 0, '0'));
        append(a, endBlocks());
        cases.push_back({"PaxLengthOffByOne", a, DATA_FORMAT_ERROR, {}});
    }
    {
        // Two records of 13 and 15 bytes in one header: the known key takes effect and the other
        // one is passed over by its length.
        std::string rec = "13 path=long\n15 comment=hey\n";
        std::vector<uint8_t> a = block("./PaxHeaders.X/f", rec.size(), 'x');
        appendData(a, rec);
        append(a, block("f", 0, '0'));
        append(a, endBlocks());
        cases.push_back({"PaxUnknownKeyIgnored", a, END_OF_STREAM, {"long"}});
    }
    {
        std::string rec = "20 size=8589934593\n";
        std::vector<uint8_t> a = block("./PaxHeaders.X/f", rec.size(), 'x');
        appendData(a, rec);
        append(a, block("f", 0, '0'));
        append(a, endBlocks());
        cases.push_back({"PaxSizeAboveEightGiB", a, DATA_FORMAT_ERROR, {}});
    }
    {
        std::string rec = "12 size=-5\n";
        std::vector<uint8_t> a = block("./PaxHeaders.X/f", rec.size(), 'x');
        appendData(a, rec);
        append(a, block("f", 0, '0'));
        append(a, endBlocks());
        cases.push_back({"PaxNegativeSize", a, DATA_FORMAT_ERROR, {}});
    }
    {
        // Just a header: the size of 65537 is refused before the records are asked for.
        std::vector<uint8_t> a = block("./PaxHeaders.X/f", 65537, 'x');
        cases.push_back({"PaxTooLong", a, DATA_FORMAT_ERROR, {}});
    }
    {
        std::string rec = "13 path=long\n";
        std::vector<uint8_t> a = block("./PaxHeaders.X/f", rec.size(), 'x');
        appendData(a, rec);
        // The records promise an entry, and the end of the archive is no entry.
        append(a, endBlocks());
        cases.push_back({"PaxThenEnd", a, DATA_FORMAT_ERROR, {}});
    }
    {
        std::string rec = "13 path=long\n";
        std::vector<uint8_t> a = block("./PaxHeaders.X/f", 100, 'x');
        // Inserted without padding, so only 13 of the 100 declared bytes are there and the input
        // ends inside the records.
        a.insert(a.end(), rec.begin(), rec.end());
        cases.push_back({"PaxRecordsCut", a, INPUT_STREAM_ERROR, {}});
    }
    {
        std::vector<uint8_t> a = block("../x", 1, '0');
        appendData(a, "x");
        append(a, block("/etc/x", 1, '0'));
        appendData(a, "y");
        append(a, block("", 1, '0'));
        appendData(a, "z");
        append(a, endBlocks());
        // Names are handed on exactly as stored; the consumer decides what to do with them.
        cases.push_back({"HostileNamesDeliveredAsStored", a, END_OF_STREAM, {"../x", "/etc/x", ""}});
    }
    {
        // The prefix is joined to the name with a slash. The second entry has an empty prefix and
        // must not get a leading slash.
        std::vector<uint8_t> a = withMagic(block("name.txt", 1, '0'), true, "some/long/folder");
        appendData(a, "1");
        append(a, withMagic(block("plain", 1, '0'), true, ""));
        appendData(a, "2");
        append(a, endBlocks());
        cases.push_back({"UstarPrefix", a, END_OF_STREAM, {"some/long/folder/name.txt", "plain"}});
    }
    {
        // GNU headers keep times where POSIX ones keep the prefix.
        std::vector<uint8_t> a = withMagic(block("gnu.txt", 1, '0'), false, "12345670123");
        appendData(a, "1");
        append(a, endBlocks());
        cases.push_back({"GnuMagicHasNoPrefix", a, END_OF_STREAM, {"gnu.txt"}});
    }
    {
        std::string longName = "folder/" + std::string(150, 'g') + ".txt";
        // The size counts the closing zero byte, 161 + 1 = 162, and that byte must not end up in
        // the name. The real header carries just the first 100 bytes, and "short" after it shows
        // that the long name serves one entry only.
        std::vector<uint8_t> a = block("././@LongLink", longName.size() + 1, 'L');
        appendData(a, longName + std::string(1, '\0'));
        append(a, block(longName.substr(0, 100), 2, '0'));
        appendData(a, "ab");
        append(a, block("short", 1, '0'));
        appendData(a, "c");
        append(a, endBlocks());
        cases.push_back({"GnuLongName", a, END_OF_STREAM, {longName, "short"}});
    }
    {
        // The long name belongs to the folder after it and has to be forgotten with it, or "f"
        // would be delivered under the folder's name. Here the name also comes without a closing
        // zero byte.
        std::vector<uint8_t> a = block("././@LongLink", 9, 'L');
        appendData(a, "long/dir/");
        append(a, block("long/di", 0, '5'));
        append(a, block("f", 1, '0'));
        appendData(a, "f");
        append(a, endBlocks());
        cases.push_back({"GnuLongNameOfAPassedOverEntry", a, END_OF_STREAM, {"f"}});
    }
    {
        // The fifth byte is the first one of the padding, so the name has its closing zero.
        std::vector<uint8_t> a = block("././@LongLink", 5, 'L');
        appendData(a, "name");
        append(a, endBlocks());
        cases.push_back({"GnuLongNameThenEnd", a, DATA_FORMAT_ERROR, {}});
    }
    {
        std::vector<uint8_t> a = block("././@LongLink", 70000, 'L');
        cases.push_back({"GnuLongNameTooLong", a, DATA_FORMAT_ERROR, {}});
    }
    {
        // The header declares 1000 bytes but 512 follow. The name is not expected because readTar
        // adds a file only once its data is complete.
        std::vector<uint8_t> a = block("f", 1000, '0');
        appendData(a, std::string(300, 'd'));
        cases.push_back({"DataCutShort", a, DATA_FORMAT_ERROR, {}});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, TarRead, ::testing::ValuesIn(readCases()),
                         [](const ::testing::TestParamInfo<ReadCase> &info) { return info.param.title; });

TEST(TarSource, DataCutShortIsFoundWhenPassedOver)
{
    std::vector<uint8_t> a = block("f", 5000, '0');
    appendData(a, std::string(600, 'd'));
    VectorSource src(a);
    TarSource tar(&src, false);
    std::string name;
    int64_t size = 0;
    ASSERT_EQ(tar.next(name, size), 0);
    EXPECT_EQ(size, 5000);
    // Here next passes over the data itself: 5000 bytes are declared and 1024 are there. The gap
    // must be noticed although nobody reads the data.
    EXPECT_EQ(tar.next(name, size), DATA_FORMAT_ERROR);
    EXPECT_TRUE(tar.isError());
}

TEST(TarSource, CountsWhatItPassesOver)
{
    std::string rec = "30 mtime=1798366562.394632699\n";
    std::vector<uint8_t> a;
    // The kinds that count as lost are one hard link, two symbolic links and four others: '3',
    // '4', '6' and 'S'. The remaining ones, '5', 'g', 'K', 'V' and 'D', are passed over without
    // being counted.
    for (char kind : {'5', '1', '2', '2', '3', '4', '6', 'S', 'g', 'K', 'V', 'D'}) {
        // These two are headers themselves, and a PAX header in front of another header is a
        // format error.
        if (kind != 'g' && kind != 'K') {
            append(a, block("./PaxHeaders/e", rec.size(), 'x'));
            appendData(a, rec);
        }
        append(a, block(std::string("entry ") + kind, 0, kind));
    }
    append(a, block("file", 4, '0'));
    appendData(a, "data");
    append(a, endBlocks());
    VectorSource src(a);
    TarSource tar(&src, false);
    std::string name;
    int64_t size = 0;
    ASSERT_EQ(tar.next(name, size), 0);
    EXPECT_EQ(name, "file");
    EXPECT_EQ(tar.next(name, size), END_OF_STREAM);
    // Folders, folder listings, volume labels and the archive's records are no loss.
    EXPECT_EQ(tar.skipped().hardLinks, 1u);
    EXPECT_EQ(tar.skipped().symbolicLinks, 2u);
    EXPECT_EQ(tar.skipped().other, 4u);
    EXPECT_EQ(tar.skipped().total(), 7u);
}

TEST(TarSource, OversizedSizeFieldReadsToTheEnd)
{
    std::vector<uint8_t> a = block("f", 0, '0');
    // twelve octal digits: 0o100000000000 = 8 GiB exactly would fit; one more digit overflows the limit
    std::memcpy(a.data() + 124, "777777777777", 12);
    // The changed size field makes a new checksum necessary. The last blank set here stays in
    // place, since the digits and their zero byte take just seven bytes.
    std::memset(a.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (uint8_t c : a)
        sum += c;
    std::snprintf(reinterpret_cast<char *>(a.data()) + 148, 8, "%06o", sum);
    appendData(a, "tail data");
    VectorSource src(a);
    TarSource tar(&src, false);
    std::string name;
    int64_t size = 0;
    ASSERT_EQ(tar.next(name, size), 0);
    EXPECT_EQ(size, -1);
    std::vector<uint8_t> buf(4096);
    result_t n = tar.read(buf.data(), buf.size());
    // With no known length the padding cannot be told from data, so the 9 bytes come back as the
    // full block of 512.
    EXPECT_EQ(n, 512);
    EXPECT_EQ(tar.read(buf.data(), buf.size()), 0);
    EXPECT_TRUE(tar.isEof());
}

TEST(TarSource, ErrorSticks)
{
    std::vector<uint8_t> a = block("f", 0, '0');
    // Changes the name from "f" to "g" without a new checksum.
    a[0] ^= 1;
    VectorSource src(a);
    TarSource tar(&src, false);
    std::string name;
    int64_t size = 0;
    EXPECT_EQ(tar.next(name, size), DATA_FORMAT_ERROR);
    EXPECT_TRUE(tar.isError());
    uint8_t b[4];
    // A failed next leaves the source in its error state, and read hands back the same code
    // instead of data.
    EXPECT_EQ(tar.read(b, 4), DATA_FORMAT_ERROR);
}

TEST(TarSource, RandomGarbageNeverCrashes)
{
    // Each round changes up to four bytes at scattered places. The value is made odd so that no
    // change is an XOR with zero. What counts is that reading stops with the end or an error code.
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> archive = writeTar({{std::string(120, 'p'), randomBytes(700)}, {"x", randomBytes(30)}});
        std::vector<uint8_t> noise = randomBytes(8);
        for (int i = 0; i < 4; ++i)
            archive[(noise[i] * 7 + noise[i + 4] * 131 + round * 977) % archive.size()] ^= uint8_t(noise[i] | 1);
        // Each third round also cuts the archive to round % 97 parts of 97. Round 0 leaves it
        // empty, and round 3 keeps 142 of its 4608 bytes.
        if (round % 3 == 0)
            archive.resize(archive.size() * (round % 97) / 97);
        std::vector<Entry> files;
        result_t r = readTar(archive, files, 65536, false);
        EXPECT_TRUE(r == END_OF_STREAM || r < 0);
    }
}

// GNU tar and python's tarfile read what the writer produces, and the reader reads theirs.
class TarTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = tempDir("tartools");
        entries = {
            {"readme.txt", toBytes("hello tar\n")},
            {"empty.bin", {}},
            {std::string(99, 'n'), randomBytes(99)},
            {std::string(100, 'm'), randomBytes(1000)},
            {"sub/" + std::string(150, 'd') + "/" + std::string(145, 'l'), randomBytes(5000)},
            {"\xc3\xa4\xc3\xb6\xc3\xbc \xe6\x97\xa5\xe6\x9c\xac.txt", toBytes("non-ascii")},
        };
    }
    void TearDown() override { fs::remove_all(dir); }

    // Compares the files below root with the entries. An error from changing permissions is
    // ignored on purpose: a file that is missing shows up in the comparison after it.
    void checkExtracted(const fs::path &root)
    {
        for (const Entry &e : entries) {
            // The archive carries no modes: make the file readable for a non-root run.
            std::error_code ec;
            fs::permissions(root / e.name, fs::perms::owner_read, fs::perm_options::add, ec);
            EXPECT_EQ(readFile(root / e.name), e.data) << e.name;
        }
    }

    fs::path dir;
    std::vector<Entry> entries;
};

TEST_F(TarTools, GnuTarListsAndExtracts)
{
    writeFile(dir / "a.tar", writeTar(entries));
    std::string list = runCommand("tar -tf '" + (dir / "a.tar").string() + "'");
    for (const Entry &e : entries)
        EXPECT_NE(list.find(e.name + "\n"), std::string::npos) << e.name;
    // A tool that understands the PAX headers applies them and does not list them as files.
    EXPECT_EQ(list.find("PaxHeaders"), std::string::npos);
    fs::create_directories(dir / "gnu");
    runCommand("tar -xf '" + (dir / "a.tar").string() + "' -C '" + (dir / "gnu").string() + "'");
    checkExtracted(dir / "gnu");
}

TEST_F(TarTools, PythonTarfileListsAndExtracts)
{
    writeFile(dir / "a.tar", writeTar(entries));
    fs::create_directories(dir / "py");
    std::string out = runCommand(pythonCommand() + " '" + std::string(QSCRIVO_TEST_DIR) + "/tarcheck.py' '" +
                                 (dir / "a.tar").string() + "' '" + (dir / "py").string() + "'");
    // The script prints a name, a tab and the size per file, so the size is checked as python sees
    // it.
    for (const Entry &e : entries)
        EXPECT_NE(out.find(e.name + "\t" + std::to_string(e.data.size()) + "\n"), std::string::npos) << e.name;
    checkExtracted(dir / "py");
}

TEST_F(TarTools, ReadsGnuTarFolderTrees)
{
    // Folders within folders, a file under two names, links to a file and to a folder, a pipe.
    const fs::path in = dir / "tree";
    for (const Entry &e : entries) {
        fs::create_directories((in / "docs" / e.name).parent_path());
        writeFile(in / "docs" / e.name, e.data);
    }
    fs::create_directories(in / "empty" / "deeper");
    // tar stores whichever of the two names it meets first as the file and the other as a hard
    // link. The order depends on the folder listing, so the test has to allow for both.
    fs::create_hard_link(in / "docs" / "readme.txt", in / "readme again.txt");
    fs::create_symlink("docs/readme.txt", in / "readme link");
    fs::create_directory_symlink("docs", in / "docs link");
    runCommand("mkfifo '" + (in / "pipe").string() + "'");
    for (const char *format : {"pax", "gnu"}) {
        SCOPED_TRACE(format);
        const std::string archivePath = (dir / (std::string(format) + "-tree.tar")).string();
        // Archiving "." puts "./" before the names, which the listing and the lookups below rely
        // on.
        runCommand(std::string("tar --format=") + format + " -cf '" + archivePath + "' -C '" + in.string() + "' .");
        const std::vector<uint8_t> archive = readFile(archivePath);
        VectorSource src(archive);
        TarSource tar(&src, false);
        std::map<std::string, std::vector<uint8_t>> got;
        std::string name;
        int64_t size = 0;
        result_t r = 0;
        while ((r = tar.next(name, size)) == 0) {
            std::vector<uint8_t> data(static_cast<size_t>(size));
            ASSERT_EQ(tar.readFully(data.data(), data.size()), size) << name;
            got[name] = data;
        }
        ASSERT_EQ(r, END_OF_STREAM);
        // What GNU tar lists as regular files, with their bytes; the other kinds counted.
        std::map<char, uint64_t> kinds;
        std::vector<std::string> files;
        std::istringstream listing(runCommand("tar -tvf '" + archivePath + "'"));
        for (std::string line; std::getline(listing, line);) {
            // The first character of a line from tar -tv is the kind: '-' for a file, 'h' and 'l'
            // for hard and symbolic links, 'p' for a pipe. Only file lines are cut from "./" on,
            // so link targets do not get in the way.
            ++kinds[line[0]];
            if (line[0] == '-')
                files.push_back(line.substr(line.find("./")));
        }
        EXPECT_EQ(got.size(), files.size());
        for (const std::string &f : files)
            EXPECT_EQ(got.count(f), 1u) << f;
        for (const Entry &e : entries) {
            const std::string stored = "./docs/" + e.name;
            // If readme.txt is missing under docs, it was stored as the hard link, and its bytes
            // must be under the other name.
            if (got.count(stored))
                EXPECT_EQ(got[stored], e.data) << stored;
            else
                EXPECT_EQ(got["./readme again.txt"], e.data) << "the first name of the hard-linked file";
        }
        EXPECT_EQ(tar.skipped().hardLinks, 1u);
        EXPECT_EQ(tar.skipped().symbolicLinks, 2u);
        // The pipe is the only one of the other kinds. The folders in the tree are passed over
        // without being counted.
        EXPECT_EQ(tar.skipped().other, 1u);
        EXPECT_EQ(kinds['h'], 1u);
        EXPECT_EQ(kinds['l'], 2u);
        EXPECT_EQ(kinds['p'], 1u);
    }
}

TEST_F(TarTools, ReadsGnuTarArchives)
{
    for (const Entry &e : entries) {
        fs::create_directories((dir / "in" / e.name).parent_path());
        writeFile(dir / "in" / e.name, e.data);
    }
    for (const char *format : {"pax", "gnu", "ustar"}) {
        std::string names;
        for (const Entry &e : entries)
            names += " '" + e.name + "'";
        std::string archivePath = (dir / (std::string(format) + ".tar")).string();
        // tar exits with an error when ustar cannot store a name, so the trailing true keeps the
        // command from counting as failed. The 300-byte path is such a name: its last part has 145
        // bytes, more than the 100 of the name field.
        runCommand(std::string("tar --no-recursion --format=") + format + " -cf '" + archivePath + "' -C '" +
                   (dir / "in").string() + "'" + names + " 2>/dev/null; true");
        std::vector<uint8_t> archive = readFile(archivePath);
        std::vector<Entry> files;
        ASSERT_EQ(readTar(archive, files), END_OF_STREAM) << format;
        std::map<std::string, std::vector<uint8_t>> got;
        for (const Entry &e : files)
            got[e.name] = e.data;
        // Every name as GNU tar lists it: GNU long-name entries and ustar prefixes included.
        std::string listed = runCommand("tar -tf '" + archivePath + "'");
        std::string read;
        for (const Entry &e : files)
            read += e.name + "\n";
        // Compares names and order with tar's own listing, so an entry read twice or left out is
        // found as well.
        EXPECT_EQ(read, listed) << format;
        for (const Entry &e : entries) {
            // ustar cannot hold every name: tar leaves those out.
            if (listed.find(e.name + "\n") == std::string::npos) {
                // A missing name is accepted for ustar only; pax and gnu can hold names of this
                // length.
                EXPECT_STREQ(format, "ustar") << e.name;
                continue;
            }
            ASSERT_TRUE(got.count(e.name)) << format << " " << e.name;
            EXPECT_EQ(got[e.name], e.data);
        }
    }
}
