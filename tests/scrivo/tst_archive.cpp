// The archive under a container: one reading for every ZIP reader, the mimetype rules as
// warnings, caps that hold against hostile records, and data files streamed from where they are.
#include "AsicFixture.h"

#include <openssl/rand.h>

#include <gtest/gtest.h>

#include <set>

using namespace scrivo;
using testpki::Pki;
using testtsl::validationCodes;

namespace {

using ArchiveTest = AsicFixture;

// The codes a signature of an undamaged container yields in these tests. The whole set is
// compared, so one extra code fails a test just as a missing one does.
const std::set<int> STATUS_UNKNOWN_ONLY{Exception::CertificateUnknown};

/// The exception of opening path; fails the test when it opens.
Exception openFailure(const std::string &path)
{
    // Only the library's Exception is caught. Any other type, such as std::bad_alloc, passes
    // through and fails the calling test, which the ZIP64 test below depends on.
    try {
        Container::openPtr(path);
    } catch(const Exception &e) {
        return e;
    }
    // ADD_FAILURE records the failure and lets the function go on, as it must return a value. The
    // exception made here carries the message "opened", so the caller's search for a reason in the
    // message fails as well.
    ADD_FAILURE() << path << " opened";
    return Exception(__FILE__, __LINE__, "opened");
}

std::string sha256sum(const std::string &command)
{
    std::string out;
    EXPECT_EQ(testpki::run(command + " | sha256sum", &out), 0) << out;
    // sha256sum prints 64 hex digits, then a name for its input. Only the digits are kept, so two
    // sums can be compared whatever they were taken from.
    return out.substr(0, 64);
}

/// A file of random bytes.
void writeRandom(const std::string &path, size_t size)
{
    // Random bytes do not shrink under deflate, which the check for a stored entry in the
    // streaming test needs. RAND_bytes takes its length as an int, so size must stay below 2 GiB.
    std::string data(size, '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(data.data()), int(size));
    testpki::writeFile(path, data);
}

/// xml with the reference element that starts at from copied count more times under new Ids.
std::string repeatReference(const std::string &xml, const std::string &from, int count)
{
    size_t start = xml.find(from);
    // The closing tag is 15 characters long, so end is one past it and the element is copied
    // whole.
    size_t end = xml.find("</ds:Reference>", start) + 15;
    EXPECT_NE(start, std::string::npos) << from;
    std::string ref = xml.substr(start, end - start), copies;
    for(int i = 0; i < count; ++i)
    {
        std::string copy = ref;
        // The prefix goes in right behind the opening quote of the first Id attribute. For i = 0
        // and 1, S0-RefId0 becomes R0-S0-RefId0 and R1-S0-RefId0, so no Id occurs twice and only
        // the repetition itself is left to object to.
        copy.replace(copy.find("Id=\"") + 4, 0, "R" + std::to_string(i) + "-");
        copies += copy;
    }
    return xml.substr(0, end) + copies + xml.substr(end);
}

} // namespace

// A mimetype entry that comes first, is stored and has no extra field puts the type at a fixed
// place: 30 bytes of local header and 8 of name, so it starts at offset 38. Each row but the first
// breaks one of these conditions, and the container must still open with exactly one warning.
TEST_F(ArchiveTest, MimetypeOutOfPlaceIsAContainerWarning)
{
    std::string path = signedContainer("mimetype.asice", Pki::instance().qualified);
    struct Row { const char *name; const char *ops; const char *warning; const char *firstEntry; };
    // The first row passes through the same editing step but expects no warning, which shows that
    // the warnings of the other rows come from their edits and not from the rewriting.
    const Row rows[] = {
        {"sound.asice", "store mimetype", nullptr, "mimetype"},
        {"second.asice", "move mimetype 1", "not the first entry", "META-INF/manifest.xml"},
        {"deflated.asice", "deflate mimetype", "compressed", "mimetype"},
        {"missing.asice", "del mimetype", "no mimetype entry", "META-INF/manifest.xml"},
        {"extra-local.asice", "extra mimetype local", "has an extra field", "mimetype"},
        {"extra-central.asice", "extra mimetype central", "has an extra field", "mimetype"},
        {"extra-both.asice", "extra mimetype both", "has an extra field", "mimetype"},
    };
    for(const Row &row: rows)
    {
        SCOPED_TRACE(row.name);
        std::string changed = tampered(path, row.name, row.ops);
        std::string listing;
        // zipinfo confirms the edit independently of the library. Without this, an edit that did
        // nothing would look like a fault in the reader.
        testpki::run("zipinfo -1 " + changed + " | head -n 1", &listing);
        EXPECT_EQ(listing, std::string(row.firstEntry) + "\n");
        auto c = Container::openPtr(changed);
        std::vector<Exception> warnings = c->warnings();
        if(!row.warning)
        {
            EXPECT_TRUE(warnings.empty());
        }
        else
        {
            // This has to be an ASSERT, because the lines below index the first warning.
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0].code(), Exception::MimeTypeWarning);
            EXPECT_TRUE(Exception::isWarning(warnings[0].code()));
            EXPECT_NE(warnings[0].msg().find(row.warning), std::string::npos) << warnings[0].msg();
        }
        // The signatures keep their own status.
        EXPECT_EQ(c->mediaType(), Container::MIMETYPE_ASIC_E);
        ASSERT_EQ(c->signatures().size(), 1u);
        EXPECT_EQ(validationCodes(c->signatures()[0]), STATUS_UNKNOWN_ONLY);
        // Saving writes the sound layout again.
        c->save(s_dir + "/resaved-" + row.name);
        // Checked on the object that was saved and on a fresh reading, so the warnings must be
        // gone from memory and from the written file.
        EXPECT_TRUE(c->warnings().empty());
        EXPECT_TRUE(Container::openPtr(s_dir + "/resaved-" + row.name)->warnings().empty());
    }
    // The extra fields are where the rows put them, as another reader sees them.
    std::string listing;
    testpki::run("zipinfo -v " + s_dir + "/extra-central.asice", &listing);
    // The wording and the run of spaces are zipinfo's own, so the text must match its layout
    // exactly.
    EXPECT_NE(listing.find("length of extra field:                          9 bytes"), std::string::npos) << listing;
    EXPECT_EQ(testpki::run("unzip -tq " + s_dir + "/extra-local.asice", &listing), 0) << listing;
}

TEST_F(ArchiveTest, AsicETypedAsAsicSIsRefusedForItsMimetype)
{
    std::string path = signedContainer("typed.asice", Pki::instance().qualified);
    // The container keeps its ASiC-E manifest while the mimetype claims ASiC-S. The two contradict
    // each other, and the message must blame the mimetype, the entry that was changed, and not the
    // manifest.
    Exception e = openFailure(tampered(path, "typed-s.asice", "sub mimetype asic-e asic-s"));
    EXPECT_EQ(e.code(), Exception::ContainerFormatError);
    EXPECT_NE(e.msg().find("The mimetype entry of"), std::string::npos) << e.msg();
    EXPECT_NE(e.msg().find("names the ASiC-S type"), std::string::npos) << e.msg();
    EXPECT_EQ(e.msg().find("Manifest of"), std::string::npos) << e.msg();
    // Without the manifest the same files are an ASiC-S container with too many files.
    e = openFailure(tampered(path, "typed-s-bare.asice", "sub mimetype asic-e asic-s del META-INF/manifest.xml"));
    EXPECT_NE(e.msg().find("holds more than one data file"), std::string::npos) << e.msg();
}

TEST_F(ArchiveTest, EmptyDataFilesAreWrittenAndReadBack)
{
    std::string path = s_dir + "/empty-files.asice";
    testpki::writeFile(s_dir + "/empty.txt", std::string());
    auto c = Container::createPtr(path);
    c->addDataFile(s_dir + "/empty.txt", "text/plain");
    // One empty file comes from disk and one from memory, so both ways of adding are covered.
    c->addDataFile("empty.bin", std::vector<unsigned char>(), "application/octet-stream");
    c->addDataFile(s_dir + "/first.txt", "text/plain");
    c->save();
    std::string listing;
    EXPECT_EQ(testpki::run("unzip -tq " + path, &listing), 0) << listing;
    auto again = Container::openPtr(path);
    ASSERT_EQ(again->dataFiles().size(), 3u);
    EXPECT_EQ(again->dataFiles()[0]->fileSize(), 0u);
    EXPECT_EQ(again->dataFiles()[1]->fileSize(), 0u);
    // A file with content behind the two empty ones shows that their entries do not disturb what
    // follows.
    EXPECT_EQ(again->dataFiles()[2]->fileSize(), 11u);
}

TEST_F(ArchiveTest, ArchivesThatReadersTakeApartDifferentlyAreDamaged)
{
    std::string path = signedContainer("ambiguous.asice", Pki::instance().qualified);
    struct Row { const char *name; const char *ops; const char *why; };
    // The last row adds the file under a placeholder name and then overwrites the X with a NUL of
    // the same length. A reader that stops at the NUL sees "evil", one that goes by the recorded
    // length sees the full name.
    const Row rows[] = {
        {"comment.asice", "comment", "end record signature inside its comment"},
        {"fakeends.asice", "fakeends 3", "more than one end of central directory record"},
        {"seconddir.asice", "seconddir", "data outside its entries"},
        {"twoends.asice", "twoends", "end records that describe different directories"},
        {"prepended.asice", "prepend 'PK%03%04 stub of a self-extracting archive'", "data outside its entries"},
        {"nul64.asice", "add evilXname.txt x rawname evilXname evil%00name zip64", "NUL"},
    };
    for(const Row &row: rows)
    {
        SCOPED_TRACE(row.name);
        Exception e = openFailure(tampered(path, row.name, row.ops));
        EXPECT_EQ(e.code(), Exception::ContainerFormatError);
        EXPECT_NE(e.msg().find(row.why), std::string::npos) << e.msg();
    }
    // Other readers do take these apart, each in their own way.
    std::string listing;
    EXPECT_EQ(testpki::run("unzip -l " + s_dir + "/prepended.asice", &listing), 0) << listing;
    // The sound container with plain ZIP64 end records opens.
    EXPECT_EQ(Container::openPtr(tampered(path, "zip64.asice", "zip64"))->signatures().size(), 1u);
}

TEST_F(ArchiveTest, Zip64DirectoryOutsideTheFileIsDamagedNotAnAllocation)
{
    std::string path = signedContainer("zip64dir.asice", Pki::instance().qualified);
    struct Row { const char *name; const char *offset; const char *size; };
    // Each row breaks the range in another way. In the first, the offset is 2^64 - 16 and the size
    // 2^34, so a 64-bit sum gives 17179869168, less than the offset itself. In the second only the
    // size is out of range, and in the third a small directory starts far behind the end of the
    // file.
    const Row rows[] = {
        {"wrapped.asice", "18446744073709551600", "17179869184"}, // offset + size wraps past 2^64
        {"huge.asice", "0", "9223372036854775807"},
        {"behind.asice", "17179869184", "1000"},
    };
    for(const Row &row: rows)
    {
        SCOPED_TRACE(row.name);
        // Only the library's exception may leave openPtr (no bad_alloc, no length_error).
        Exception e = openFailure(tampered(path, row.name, std::string("zip64dir ") + row.offset + " " + row.size));
        EXPECT_EQ(e.code(), Exception::ContainerFormatError);
        EXPECT_NE(e.msg().find("central directory"), std::string::npos) << e.msg();
    }
}

TEST_F(ArchiveTest, CommentFullOfEndRecordsIsRefusedAtOnce)
{
    // Each fake record claims the whole file as directory: reading them all would read the
    // file thousands of times.
    writeRandom(s_dir + "/eight.bin", 8 << 20);
    std::string path = s_dir + "/fake-base.asice";
    auto c = Container::createPtr(path);
    c->addDataFile(s_dir + "/eight.bin", "application/octet-stream");
    c->save();
    // An end record takes 22 bytes and a ZIP comment holds at most 65535, so 2978 records (65516
    // bytes) are as many as fit. With 8 MiB read for each, that would come to about 23 GiB.
    Exception e = openFailure(tampered(path, "fake-ends.asice", "fakeends 2978"));
    EXPECT_EQ(e.code(), Exception::ContainerFormatError);
    EXPECT_NE(e.msg().find("more than one end"), std::string::npos) << e.msg();
}

TEST_F(ArchiveTest, DamagedDataIsFoundWhenItIsRead)
{
    // first.txt is stored first so that its text lies uncompressed in the archive. Changing one
    // letter for another then keeps every length and offset, and only the recorded CRC no longer
    // matches.
    std::string path = tampered(signedContainer("crc-base.asice", Pki::instance().qualified), "crc.asice",
                                "store first.txt rawname 'first file' 'first filE'");
    // Opening succeeds, since the structure is intact. The damage shows only in the calls that
    // read the data: validating, saving and digesting.
    auto c = Container::openPtr(path);
    std::set<int> codes = validationCodes(c->signatures()[0]);
    EXPECT_TRUE(codes.count(Exception::ContainerFormatError)) << ::testing::PrintToString(codes);
    std::string out = s_dir + "/crc-out.txt";
    EXPECT_THROW(c->dataFiles()[0]->saveAs(out), Exception);
    // The shell's test returns 0 when the file exists, so a failed saveAs must leave nothing
    // behind, not even a partial file.
    EXPECT_FALSE(testpki::run("test -e " + out) == 0) << "a damaged file was written";
    EXPECT_THROW(c->dataFiles()[0]->calcDigest("http://www.w3.org/2001/04/xmlenc#sha256"), Exception);
}

TEST_F(ArchiveTest, RepeatedReferencesAreRefusedBeforeAnythingIsHashed)
{
    // first.txt fails its CRC when read: hashing it would add code 56; canonicalizing and
    // checking the changed SignedInfo would add 51. Only the refusal may remain.
    std::string base = signedContainer("refs-base.asice", Pki::instance().qualified);
    std::string xml = testpki::readEntry(base, "META-INF/signatures0.xml");
    struct Row { const char *name; const char *reference; int copies; };
    // With the original, the rows give 400 references to one data file and 8000 to the signed
    // properties.
    const Row rows[] = {
        {"same-file.asice", "<ds:Reference Id=\"S0-RefId0\"", 399},
        {"signed-properties.asice", "<ds:Reference Id=\"S0-RefId-SP\"", 7999},
    };
    for(const Row &row: rows)
    {
        SCOPED_TRACE(row.name);
        // The signature file is replaced first, under a "sound-" name, and the data file is
        // damaged in a copy of that. Each container thus has both faults, and the codes tell which
        // checks ran.
        std::string repeated = withSignatureFile(base, std::string("sound-") + row.name, repeatReference(xml, row.reference, row.copies));
        auto c = Container::openPtr(tampered(repeated, row.name, "store first.txt rawname 'first file' 'first filE'"));
        EXPECT_EQ(validationCodes(c->signatures()[0]), std::set<int>{Exception::ReferenceMismatch});
    }
}

TEST_F(ArchiveTest, DataFilesStreamFromWhereTheyAre)
{
    const size_t size = 24 << 20;
    std::string big = s_dir + "/big.bin", text = s_dir + "/text.txt";
    writeRandom(big, size);
    testpki::writeFile(text, std::string(100000, 'a'));
    std::string path = s_dir + "/streamed.asice";
    {
        auto c = Container::createPtr(path);
        c->addDataFile(big, "application/octet-stream");
        c->addDataFile(text, "text/plain");
        EXPECT_EQ(c->dataFiles()[0]->fileSize(), size);
        SoftSigner signer(Pki::instance().qualifiedEc);
        c->sign(&signer);
        c->save();
        EXPECT_EQ(validationCodes(c->signatures()[0]), STATUS_UNKNOWN_ONLY);
    }
    // What the archive holds is the file: checked by unzip and sha256sum.
    EXPECT_EQ(sha256sum("unzip -p " + path + " big.bin"), sha256sum("cat " + big));
    std::string method;
    // Columns 33 to 36 of zipinfo's listing hold the method. The size of big.bin, 25165824, has
    // eight digits, as many as its column is wide; a longer one would shift the method out of the
    // cut.
    testpki::run("zipinfo " + path + " big.bin text.txt | cut -c 33-36", &method);
    EXPECT_EQ(method, "stor\ndefN\n") << "random data is stored, text deflated at the normal level";

    auto c = Container::openPtr(path);
    EXPECT_EQ(validationCodes(c->signatures()[0]), STATUS_UNKNOWN_ONLY);
    std::string out = s_dir + "/big.out";
    c->dataFiles()[0]->saveAs(out);
    EXPECT_EQ(testpki::run("cmp " + big + " " + out), 0);
    // Saved again under another name: entries are copied as they are.
    c->save(s_dir + "/streamed-copy.asice");
    EXPECT_EQ(sha256sum("unzip -p " + s_dir + "/streamed-copy.asice big.bin"), sha256sum("cat " + big));
    EXPECT_EQ(validationCodes(Container::openPtr(s_dir + "/streamed-copy.asice")->signatures()[0]), STATUS_UNKNOWN_ONLY);
}

TEST_F(ArchiveTest, FileChangedAfterItWasAddedIsNotSigned)
{
    std::string file = s_dir + "/changing.txt";
    testpki::writeFile(file, std::string("before\n"));
    std::string path = s_dir + "/changing.asice";
    auto c = Container::createPtr(path);
    c->addDataFile(file, "text/plain");
    // The new content is 14 bytes against 7 before, so the change shows in the size and not only
    // in a timestamp that may fall in the same tick.
    testpki::writeFile(file, std::string("after, longer\n"));
    SoftSigner signer(Pki::instance().qualified);
    try {
        c->sign(&signer);
        ADD_FAILURE() << "signed";
    } catch(const Exception &e) {
        EXPECT_NE(e.msg().find("has changed since it was added"), std::string::npos) << e.msg();
    }
    // The refusal must come before the signer is asked, so that no key is used for data that will
    // not be signed.
    EXPECT_EQ(signer.calls, 0);
    EXPECT_THROW(c->save(), Exception);
    EXPECT_NE(testpki::run("test -e " + path), 0) << "a container was written";
}
