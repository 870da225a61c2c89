// Entries deflated in blocks on the library's threads: every ZIP tool reads them, the
// signature holds over them, a failed block leaves no container, and data that is already
// compressed is stored.
#include "AsicFixture.h"

#include <scrivo/Library.h>

#include <pdeflate/ParallelDeflate.h>
#include <pdeflate/ThreadPool.h>

#include <QtCore/QBuffer>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>

#include <openssl/rand.h>

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <set>
#include <thread>

using namespace scrivo;
using testpki::Pki;
using testtsl::validationCodes;

namespace {

using DeflateTest = AsicFixture;

// The only finding expected for a sound signature, as these are made without an OCSP answer.
const std::set<int> STATUS_UNKNOWN_ONLY{Exception::CertificateUnknown};

// Sets the library-wide number of threads for one scope. The destructor sets 0 rather than the
// previous number, so two of these objects should not be nested.
class CompressionThreads
{
public:
    explicit CompressionThreads(unsigned threads) { setCompressionThreads(threads); }
    ~CompressionThreads() { setCompressionThreads(0); }
};

// Makes the block with the given number fail for as long as the object lives. The hook is static
// and so applies to every deflater in the process, which is why the destructor has to clear it.
class FailingBlock
{
public:
    explicit FailingBlock(uint64_t number)
    {
        pdeflate::ParallelDeflate::setBlockHook([number](uint64_t block) { return block != number; });
    }
    ~FailingBlock() { pdeflate::ParallelDeflate::setBlockHook({}); }
};

/// Lines of words, as documents have them.
std::string textLike(size_t size, unsigned seed = 7)
{
    static const char *words[] = {"the", "holder", "signs", "a", "document", "with", "card", "and", "PIN", "of",
        "container", "signature", "is", "valid", "for", "certificate", "time", "stamp", "2026", "Corvania"};
    // A fixed seed gives the same text in each run, and the standard fixes the output of mt19937,
    // so block counts and compressed sizes are repeatable.
    std::mt19937 rng(seed);
    std::string out;
    out.reserve(size);
    while(out.size() < size)
    {
        // The modulus is the number of words in the table; the two must change together.
        out += words[rng() % 20];
        out += rng() % 9 ? ' ' : '\n';
    }
    // The last word or separator may overshoot. Cutting to the exact size matters because a test
    // counts the blocks that the text fills.
    out.resize(size);
    return out;
}

std::string randomBytes(size_t size)
{
    std::string data(size, '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(data.data()), int(size));
    return data;
}

/// The methods of the named entries as zipinfo shows them ("defN", "stor", ...), one a line.
std::string methods(const std::string &path, const std::string &names)
{
    std::string out;
    // zipinfo prints the method in fixed columns, 33 to 36. It lists entries in archive order
    // whatever the order of the arguments, so callers name them in the order they were added.
    // Names go to the shell unquoted and may hold no spaces.
    EXPECT_EQ(testpki::run("zipinfo " + path + " " + names + " | cut -c 33-36", &out), 0) << out;
    return out;
}

/// Whether xmlsec1 accepts the signature of the container over its extracted data files.
void expectXmlsecVerifies(const std::string &path, const std::vector<std::string> &names)
{
    // ASSERT leaves by a plain return, which is why this function returns void; a failure here is
    // recorded but does not stop the calling test.
    std::string dir = testpki::tempDir("xmlsec");
    std::string log;
    ASSERT_EQ(testpki::run("unzip -q " + path + " -d " + dir, &log), 0) << log;
    // Fits only containers signed with the qualifiedEc key, which is the one saveSigned uses.
    testpki::writeFile(dir + "/signer.pem", testpki::toPem(Pki::instance().qualifiedEc.cert));
    std::string cmd = "xmlsec1 --verify --pubkey-cert-pem " + dir + "/signer.pem"
        " --id-attr:Id http://uri.etsi.org/01903/v1.3.2#:SignedProperties";
    for(const std::string &name: names)
        cmd += " --url-map:" + name + " " + dir + "/" + name;
    EXPECT_EQ(testpki::run(cmd + " " + dir + "/META-INF/signatures0.xml", &log), 0) << log;
    testpki::run("rm -rf " + dir);
}

std::string saveSigned(const std::string &path, const std::vector<std::string> &files)
{
    // Adds the files in the order given, signs once and saves. The number of threads and the block
    // hook are process-wide, so the caller sets them beforehand.
    auto c = Container::createPtr(path);
    for(const std::string &f: files)
        c->addDataFile(f, "application/octet-stream");
    SoftSigner signer(Pki::instance().qualifiedEc);
    c->sign(&signer);
    c->save();
    return path;
}

} // namespace

TEST_F(DeflateTest, EntriesDeflatedOnAnyThreadCountReadEverywhere)
{
    const std::string text = s_dir + "/text.txt", noise = s_dir + "/noise.bin", note = s_dir + "/note.txt";
    // Eleven blocks of 128 KiB and 17 bytes more make twelve, the last one nearly empty. They
    // account for 12 of the 14 hook calls expected below, so the random file and the note must
    // cause none.
    testpki::writeFile(text, textLike(11 * 128 * 1024 + 17));
    testpki::writeFile(noise, randomBytes(300000));
    testpki::writeFile(note, std::string("short note\n"));
    std::string firstDetails;
    for(unsigned threads: {1u, 2u, 8u})
    {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        CompressionThreads use(threads);
        EXPECT_EQ(compressionThreads(), threads);
        std::mutex mutex;
        std::vector<std::thread::id> deflatedOn;
        // The hook may run on several threads at once, hence the mutex. It captures locals of this
        // loop pass by reference, so it has to be cleared before they go out of scope.
        pdeflate::ParallelDeflate::setBlockHook([&](uint64_t) {
            std::lock_guard<std::mutex> lock(mutex);
            deflatedOn.push_back(std::this_thread::get_id());
            return true;
        });
        const std::string path = saveSigned(s_dir + "/threads" + std::to_string(threads) + ".asice", {text, noise, note});
        pdeflate::ParallelDeflate::setBlockHook({});
        // Twelve blocks of text, the manifest and the signature: on the saving thread alone,
        // or on the library's threads only.
        EXPECT_EQ(deflatedOn.size(), 14u);
        // With one thread all 14 calls must come from the saving thread; with 2 or 8 none may, so
        // the saving thread only hands out the work.
        EXPECT_EQ(std::count(deflatedOn.begin(), deflatedOn.end(), std::this_thread::get_id()),
                  threads == 1 ? long(deflatedOn.size()) : 0L);
        // Text deflated at the normal level, random bytes stored, and a note that deflate
        // would only make longer stored too.
        EXPECT_EQ(methods(path, "text.txt noise.bin note.txt"), "defN\nstor\nstor\n");
        std::string out;
        EXPECT_EQ(testpki::run("unzip -t " + path, &out), 0) << out;
        EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
        // cmp prints nothing and returns 0 when both streams are equal, so the exit code is the
        // comparison.
        EXPECT_EQ(testpki::run("unzip -p " + path + " text.txt | cmp - " + text, &out), 0) << out;
        // Python's zipfile inflates with zlib and checks every CRC-32 on its own.
        EXPECT_EQ(testpki::run("python3 -c \"import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
                               "assert z.testzip() is None; assert z.read('text.txt')==open(sys.argv[2],'rb').read()\" " +
                                   path + " " + text, &out), 0) << out;
        expectXmlsecVerifies(path, {"text.txt", "noise.bin", "note.txt"});
        auto again = Container::openPtr(path);
        ASSERT_EQ(again->signatures().size(), 1u);
        EXPECT_EQ(validationCodes(again->signatures()[0]), STATUS_UNKNOWN_ONLY);
        // The blocks deflate alike on any number of threads.
        std::string details;
        testpki::run("zipinfo -v " + path + " text.txt | grep -E 'compressed size|CRC'", &details);
        // The first pass sets the reference and the later ones compare with it. The compressed
        // size is the telling part, as the CRC depends on the plain data alone.
        if(firstDetails.empty())
            firstDetails = details;
        EXPECT_EQ(details, firstDetails);
    }
    // Guards the comparison above: if grep found nothing in any pass, empty strings would have
    // matched each other.
    EXPECT_NE(firstDetails.find("compressed size"), std::string::npos) << firstDetails;
}

TEST_F(DeflateTest, GzipReadsTheBlockStream)
{
    // Text, then random bytes: blocks deflated and blocks stored, ending in a short one.
    const std::string plain = textLike(900000) + randomBytes(300000) + textLike(1000, 9);
    for(unsigned threads: {1u, 2u, 8u})
    {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        pdeflate::ThreadPool pool(threads);
        // A gzip header of ten bytes with no name and no time. The length is passed explicitly
        // because the string contains zero bytes.
        std::string member("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
        {
            // For one thread the pool is left out and null is passed, so the same stream must come
            // out with and without a pool. The callback appends the output right behind the
            // header.
            pdeflate::ParallelDeflate deflater(threads > 1 ? &pool : nullptr, 6, pdeflate::ParallelDeflate::Crc32,
                [&member](const unsigned char *data, size_t size) {
                    member.append(reinterpret_cast<const char *>(data), size);
                    return true;
                });
            // 50000 does not divide the 128 KiB of a block, so blocks are filled across several
            // writes and the last write is a short one.
            for(size_t pos = 0; pos < plain.size(); pos += 50000)
                ASSERT_TRUE(deflater.write(reinterpret_cast<const unsigned char *>(plain.data()) + pos,
                                           std::min<size_t>(50000, plain.size() - pos)));
            ASSERT_TRUE(deflater.finish());
            EXPECT_EQ(deflater.bytesIn(), plain.size());
            // Checked before the trailer is added: at this point member holds the ten header bytes
            // and the stream, nothing else.
            EXPECT_EQ(deflater.bytesOut() + 10, member.size());
            // The gzip trailer is the CRC-32 and then the plain length, each with its lowest byte
            // first. The length here is 1201000, or 0x125368, which is written as 68 53 12 00. The
            // checksum covers the whole input, so it is read after finish.
            for(uint32_t value: {deflater.check(), uint32_t(plain.size())})
                for(int shift = 0; shift < 32; shift += 8)
                    member += char(value >> shift);
        }
        const std::string gz = s_dir + "/blocks.gz", in = s_dir + "/blocks.plain";
        testpki::writeFile(gz, member);
        testpki::writeFile(in, plain);
        std::string out;
        // gzip checks the CRC and the length from the trailer itself; the cmp that follows
        // compares the content byte by byte.
        EXPECT_EQ(testpki::run("gzip -t " + gz, &out), 0) << out;
        EXPECT_EQ(testpki::run("gzip -dc " + gz + " | cmp - " + in, &out), 0) << out;
    }
}

TEST_F(DeflateTest, FailedBlockLeavesNoContainer)
{
    // The test has a folder of its own, because it compares the complete listing at the end.
    const std::string dir = testpki::tempDir("failing-block");
    const std::string first = dir + "/first.txt", second = dir + "/second.txt";
    // 2 MiB are 16 blocks of 128 KiB, so a block with number 5 lies well inside the file.
    testpki::writeFile(first, textLike(2 << 20));
    testpki::writeFile(second, textLike(2 << 20, 11));
    CompressionThreads use(4);
    const std::string path = saveSigned(dir + "/kept.asice", {first});
    const testpki::Bytes before = testpki::readBytes(path);
    // The first target exists and must survive unchanged; the second does not exist and must not
    // appear.
    for(const std::string &target: {path, dir + "/new.asice"})
    {
        SCOPED_TRACE(target);
        auto c = Container::createPtr(target);
        c->addDataFile(second, "text/plain");
        SoftSigner signer(Pki::instance().qualifiedEc);
        c->sign(&signer);
        // Installed after signing so that only save meets the failure, and destroyed at the end of
        // each pass so that the next one starts clear.
        FailingBlock fail(5);
        try {
            c->save();
            ADD_FAILURE() << "saved";
        } catch(const Exception &e) {
            EXPECT_NE(e.msg().find("Failed to deflate second.txt"), std::string::npos) << e.msg();
        }
    }
    EXPECT_EQ(testpki::readBytes(path), before);
    std::string listing;
    testpki::run("ls -A " + dir, &listing);
    // ls -A includes names that begin with a dot, so a hidden temporary file would show up as
    // well.
    EXPECT_EQ(listing, "first.txt\nkept.asice\nsecond.txt\n") << "no other file, temporary or not";
    EXPECT_EQ(validationCodes(Container::openPtr(path)->signatures()[0]), STATUS_UNKNOWN_ONLY);
    testpki::run("rm -rf " + dir);
}

TEST_F(DeflateTest, CompressedMediaIsStored)
{
    int argc = 1;
    char name[] = "scrivo_deflate";
    char *argv[] = {name, nullptr};
    // Painting text needs a running QGuiApplication. It keeps references to argc and argv, so both
    // are declared before it and outlive it.
    QGuiApplication app(argc, argv);
    const QString dir = QString::fromStdString(testpki::tempDir("media"));

    // A photograph-like picture: soft gradients under sensor noise.
    QImage photo(1200, 900, QImage::Format_RGB32);
    std::mt19937 rng(5);
    for(int y = 0; y < photo.height(); ++y)
        for(int x = 0; x < photo.width(); ++x)
        {
            // The noise runs from -24 to 23, which can push a channel past either end, so each one
            // is clamped: at x = 0 a noise of -24 gives 0 instead of a negative value.
            int noise = int(rng() % 48) - 24;
            photo.setPixel(x, y, qRgb(std::clamp(x * 255 / 1200 + noise, 0, 255), std::clamp(y * 255 / 900 + noise, 0, 255),
                                      std::clamp(128 + (x - y) / 9 + noise, 0, 255)));
        }
    ASSERT_TRUE(photo.save(dir + "/photo.jpg", "JPEG", 90));

    // A PDF with text and the picture.
    {
        // The block ends the painter and then the writer, so report.pdf is complete before it is
        // put into a container.
        QPdfWriter pdf(dir + "/report.pdf");
        pdf.setTitle(QStringLiteral("Quarterly report"));
        QPainter painter(&pdf);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        painter.drawText(QRect(0, 0, pdf.width(), pdf.height() / 3), Qt::TextWordWrap,
                         QString::fromStdString(textLike(3000)));
        painter.drawImage(QRect(0, pdf.height() / 3, pdf.width(), pdf.height() / 2), photo);
        ASSERT_TRUE(painter.end());
    }

    // A word-processor document: XML parts and the picture in a ZIP made by zip.
    const std::string docDir = dir.toStdString() + "/doc";
    testpki::run("mkdir -p " + docDir + "/word/media " + docDir + "/_rels");
    testpki::writeFile(docDir + "/[Content_Types].xml",
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                    "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/></Types>"));
    testpki::writeFile(docDir + "/_rels/.rels", std::string("<?xml version=\"1.0\"?><Relationships/>"));
    std::string body = "<?xml version=\"1.0\"?><w:document><w:body>";
    // Each paragraph has its own seed; 400 copies of one text would shrink to almost nothing and
    // make an unlikely document.
    for(int i = 0; i < 400; ++i)
        body += "<w:p><w:r><w:t>" + textLike(300, unsigned(i)) + "</w:t></w:r></w:p>";
    testpki::writeFile(docDir + "/word/document.xml", body + "</w:body></w:document>");
    std::string out;
    // The cd keeps the folder out of the entry names, and -X leaves out extra file attributes.
    ASSERT_EQ(testpki::run("cp " + dir.toStdString() + "/photo.jpg " + docDir + "/word/media/image1.jpeg && cd " + docDir +
                           " && zip -q -X -r ../letter.docx '[Content_Types].xml' _rels word", &out), 0) << out;

    const std::string base = dir.toStdString();
    // The counterpart to the three media files: plain text must still be deflated, so storing
    // everything would fail the check on the methods.
    testpki::writeFile(base + "/notes.txt", textLike(200000));
    for(unsigned threads: {1u, 4u})
    {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        CompressionThreads use(threads);
        const std::string path = saveSigned(base + "/media" + std::to_string(threads) + ".asice",
            {base + "/report.pdf", base + "/photo.jpg", base + "/letter.docx", base + "/notes.txt"});
        EXPECT_EQ(methods(path, "report.pdf photo.jpg letter.docx notes.txt"), "stor\nstor\nstor\ndefN\n");
        EXPECT_EQ(testpki::run("unzip -t " + path, &out), 0) << out;
        expectXmlsecVerifies(path, {"report.pdf", "photo.jpg", "letter.docx", "notes.txt"});
    }
    testpki::run("rm -rf " + base);
}
