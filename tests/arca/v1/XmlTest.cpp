/*
 * Exercises the XML writer and reader entirely in memory. Documents are written into a byte vector
 * and checked by text search; the round trip then feeds the same text through readList(), which
 * collects the parsed files. Writers and their consumers live in an inner scope, so they are
 * destroyed before the bytes are examined. The other tests feed in handwritten documents or a
 * failing consumer and check the result codes for entities, damaged input and output errors.
 */
#include <arca/DecryptedFile.h>
#include <arca/SCRVFileListConsumer.h>
#include <arca/SCRVReader.h>
#include <arca/SCRVWriter.h>
#include <arca/VectorConsumer.h>
#include <arca/VectorSource.h>
#include <arca/XMLReader.h>
#include <arca/XMLWriter.h>

#include <gtest/gtest.h>

#include <string>

using namespace libarca;

namespace {

std::string text(const std::vector<uint8_t> &v)
{
    return std::string(v.begin(), v.end());
}
std::vector<uint8_t> bytes(const std::string &s)
{
    return {s.begin(), s.end()};
}

// Returns whatever files were collected even when parsing fails, so a test can look at both the
// result code and the content that got through. The result pointer may be null.
std::vector<DecryptedFile> readList(const std::string &doc, result_t *result = nullptr)
{
    std::vector<uint8_t> data = bytes(doc);
    VectorSource src(data);
    SCRVReader reader(src);
    std::vector<DecryptedFile> files;
    SCRVFileListConsumer consumer(files);
    result_t r = reader.parse(consumer);
    if (result)
        *result = r;
    return files;
}

// A consumer that fails every write.
class FailingConsumer : public DataConsumer {
public:
    using DataConsumer::write;
    // The using-declaration keeps the base class's other write overloads visible, which this
    // override would otherwise hide. Since close() reports OK, the failure can be noticed only
    // through write() or isError().
    result_t write(const uint8_t *, size_t) override { return OUTPUT_STREAM_ERROR; }
    result_t close() override { return OK; }
    bool isError() override { return true; }
};

} // namespace

TEST(XmlLayer, FileListRoundTripWithEmptyFiles)
{
    std::vector<uint8_t> doc;
    {
        VectorConsumer out(doc);
        SCRVWriter writer(out);
        EXPECT_EQ(writer.addFile("a.txt", "application/octet-stream", bytes("abc")), OK);
        EXPECT_EQ(writer.addFile("empty", "application/octet-stream", {}), OK);
        std::vector<uint8_t> big(100000);
        // A pattern that depends on the position, so lost or swapped blocks show up. The last byte
        // is 99999 * 31 modulo 256 = 65.
        for (size_t i = 0; i < big.size(); ++i)
            big[i] = uint8_t(i * 31);
        VectorSource src(big);
        // This overload takes the content from a source and the size as a separate argument,
        // unlike the two calls above.
        EXPECT_EQ(writer.addFile("big.bin", "application/octet-stream", int64_t(big.size()), src), OK);
    }
    std::string xml = text(doc);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << xml.substr(0, 60);
    EXPECT_NE(xml.find("Id=\"D0\""), std::string::npos);
    EXPECT_NE(xml.find("Id=\"D1\""), std::string::npos);
    EXPECT_NE(xml.find("Id=\"D2\""), std::string::npos);
    EXPECT_NE(xml.find("Size=\"3\""), std::string::npos);
    EXPECT_NE(xml.find("Size=\"0\""), std::string::npos);
    size_t root = xml.find("<SignedDoc ");
    ASSERT_NE(root, std::string::npos);
    // Cuts out the root's start tag, so that the attributes below are looked for there and not
    // somewhere in a DataFile.
    std::string tag = xml.substr(root, xml.find('>', root) - root);
    EXPECT_NE(tag.find(std::string("xmlns=\"") + SCRVWriter::NAMESPACE_URI + "\""), std::string::npos) << tag;
    EXPECT_NE(tag.find("format=\"SCRIVO-XML\""), std::string::npos) << tag;
    EXPECT_NE(tag.find("version=\"1.3\""), std::string::npos) << tag;
    // The entries inherit the namespace from the root and must not declare it again.
    EXPECT_EQ(xml.find("<DataFile xmlns"), std::string::npos);

    // Starts as a failure value, so OK can only come from the parser.
    result_t r = -1;
    std::vector<DecryptedFile> files = readList(xml, &r);
    EXPECT_EQ(r, OK);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].name, "a.txt");
    EXPECT_EQ(text(files[0].data), "abc");
    EXPECT_EQ(files[1].name, "empty");
    EXPECT_TRUE(files[1].data.empty());
    EXPECT_EQ(files[2].name, "big.bin");
    ASSERT_EQ(files[2].data.size(), 100000u);
    EXPECT_EQ(files[2].data[99999], uint8_t(99999 * 31));
}

TEST(XmlLayer, Base64IsContinuousAcrossSplitWrites)
{
    // Writes the parts as separate writes into one element. The encoder has to carry leftover
    // bytes over to the next write: "x" encoded by itself would give eA==, with padding in the
    // middle of the text, while "x" and "yz" together must give eHl6. Padding belongs only at the
    // end, as in eHk= for "xy".
    auto encode = [](const std::vector<std::string> &parts) {
        std::vector<uint8_t> doc;
        {
            VectorConsumer out(doc);
            XMLWriter writer(out);
            writer.writeBase64Element({nullptr, "urn:x"}, "v", [&](DataConsumer &dst) -> result_t {
                for (const std::string &p : parts)
                    if (result_t r = dst.write(p); r < 0)
                        return r;
                return OK;
            }, {});
        }
        return text(doc);
    };
    std::string whole = encode({"xyz"});
    EXPECT_EQ(encode({"x", "yz"}), whole);
    EXPECT_NE(whole.find(">eHl6<"), std::string::npos) << whole;
    EXPECT_NE(encode({"x", "y"}).find(">eHk=<"), std::string::npos);
}

TEST(XmlLayer, NamespaceDeclaredOncePerOutermostElement)
{
    std::vector<uint8_t> doc;
    {
        VectorConsumer out(doc);
        XMLWriter writer(out);
        const XMLWriter::NS p{"p", "urn:p"};
        const XMLWriter::NS q{"q", "urn:q"};
        writer.writeElement(q, "root", [&] {
            writer.writeElement(p, "outer", [&] { return writer.writeElement(p, "inner"); });
            return writer.writeElement(p, "again");
        });
    }
    std::string xml = text(doc);
    // The prefix is declared on outer and still in scope for inner, so it is not repeated there.
    // It went out of scope when outer closed, so the sibling again needs its own declaration.
    EXPECT_NE(xml.find("<p:outer xmlns:p=\"urn:p\"><p:inner/></p:outer><p:again xmlns:p=\"urn:p\"/>"),
              std::string::npos)
        << xml;
}

TEST(XmlLayer, WriterReportsFailingOutput)
{
    FailingConsumer out;
    XMLWriter writer(out);
    std::vector<uint8_t> big(200000, 'a');
    result_t r = writer.writeBase64Element({nullptr, "urn:x"}, "v", big, {});
    // The consumer fails with OUTPUT_STREAM_ERROR, but the writer is expected to report IO_ERROR.
    EXPECT_EQ(r, IO_ERROR);
}

struct HostileCase {
    // Also becomes the test's name, so it may hold only letters, digits and underscores.
    const char *name;
    const char *doc;
};

class HostileFileList : public ::testing::TestWithParam<HostileCase> {};

// Files may still come back, such as an entry completed before the point of failure. What counts
// is the result code and that no content contains "root:", the usual start of the password file
// named in the external entity case.
TEST_P(HostileFileList, IsRefusedWithoutFiles)
{
    result_t r = OK;
    std::vector<DecryptedFile> files = readList(GetParam().doc, &r);
    EXPECT_EQ(r, DATA_FORMAT_ERROR);
    for (const DecryptedFile &f : files)
        EXPECT_EQ(text(f.data).find("root:"), std::string::npos) << "entity content leaked";
}

// The doctype and internal_entity bodies would be valid Base64 for "abc" if the declaration were
// accepted, so in these cases the refusal is due to the declaration or the entity and not to bad
// content.
INSTANTIATE_TEST_SUITE_P(
    XmlLayer, HostileFileList,
    ::testing::Values(
        HostileCase{"doctype", "<?xml version=\"1.0\"?><!DOCTYPE SignedDoc><SignedDoc><DataFile Filename=\"a\">YWJj</DataFile></SignedDoc>"},
        HostileCase{"external_entity",
                    "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                    "<SignedDoc><DataFile Filename=\"a\">&x;</DataFile></SignedDoc>"},
        HostileCase{"internal_entity",
                    "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY x \"YWJj\">]>"
                    "<SignedDoc><DataFile Filename=\"a\">&x;</DataFile></SignedDoc>"},
        HostileCase{"undeclared_entity", "<?xml version=\"1.0\"?><SignedDoc><DataFile Filename=\"a\">&x;</DataFile></SignedDoc>"},
        HostileCase{"bad_base64", "<?xml version=\"1.0\"?><SignedDoc><DataFile Filename=\"a\">Y*Jj</DataFile></SignedDoc>"},
        HostileCase{"truncated", "<?xml version=\"1.0\"?><SignedDoc><DataFile Filename=\"a\">YWJj</DataFile><DataFi"},
        HostileCase{"not_xml", "<?xml version=\"1.0\"?>\x01\x02garbage"}),
    [](const ::testing::TestParamInfo<HostileCase> &info) { return std::string(info.param.name); });

// Entries are recognised by local name at any depth and in any namespace. A missing Filename
// attribute gives an empty name and an empty element gives empty data; neither is an error.
TEST(XmlLayer, FileListReaderIgnoresNamespaceAndDepth)
{
    result_t r = -1;
    std::vector<DecryptedFile> files = readList(
        "<?xml version=\"1.0\"?><x:Other xmlns:x=\"urn:other\"><deep><x:DataFile Filename=\"n\">YWJj</x:DataFile>"
        "<DataFile>eHl6</DataFile><DataFile Filename=\"e\"></DataFile></deep></x:Other>",
        &r);
    EXPECT_EQ(r, OK);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].name, "n");
    EXPECT_EQ(text(files[0].data), "abc");
    EXPECT_EQ(files[1].name, "");
    EXPECT_EQ(text(files[1].data), "xyz");
    EXPECT_TRUE(files[2].data.empty());
}

TEST(XmlLayer, ReaderStopsAtEntityReference)
{
    std::vector<uint8_t> data = bytes("<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"v\">]><a>&e;</a>");
    VectorSource src(data);
    XMLReader reader(src);
    int nodes = 0;
    while (reader.read())
        ++nodes;
    // No node at all is delivered, so reading ends at the document type declaration, before the
    // element with the reference. failed() is what tells this apart from an ordinary end of
    // document.
    EXPECT_EQ(nodes, 0);
    EXPECT_TRUE(reader.failed());
}
