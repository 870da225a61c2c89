/*
 * Fixes the behaviour of the byte streams, the result code texts and the logger. Data flows from a
 * DataSource into a DataConsumer, mostly through writeAll, and the same return value carries
 * either a byte count or an error code. Vectors, files and standard streams are tried with a
 * computed byte pattern, while small fakes count reads or fail at once to show where loops end.
 * The logging tests send messages through the current logger and compare the captured lines.
 */
#include <arca/ConsoleLogger.h>
#include <arca/DataConsumer.h>
#include <arca/IStreamSource.h>
#include <arca/Logger.h>
#include <arca/MultiDataSource.h>
#include <arca/OStreamConsumer.h>
#include <arca/ResultCode.h>
#include <arca/VectorConsumer.h>
#include <arca/VectorSource.h>

#include "CaptureLogger.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

using namespace libarca;

namespace {

// The second term shifts each block of 256 bytes against the one before: index 0 gives 0, and
// index 256 gives 1792 + 1, which is 1 after the cast. A plain multiple of 7 would repeat every
// 256 bytes.
std::vector<uint8_t> pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 7 + (i >> 8));
    return v;
}

// Counts reads so that loop ends can be checked.
class CountingSource : public VectorSource {
public:
    using VectorSource::VectorSource;
    result_t read(uint8_t *dst, size_t size) override
    {
        // Counted before the call is passed on, so reads that return 0 or fail are included.
        ++reads;
        return VectorSource::read(dst, size);
    }
    int reads = 0;
};

// The same counter for a file, which notices its end only by trying to read past the last byte.
class CountingFileSource : public IStreamSource {
public:
    using IStreamSource::IStreamSource;
    result_t read(uint8_t *dst, size_t size) override
    {
        ++reads;
        return IStreamSource::read(dst, size);
    }
    int reads = 0;
};

// Reports an error but never the end of data, so a loop that waits only for isEof would not stop.
// It leaves seek alone, which exposes the default of the base class.
class FailingSource : public DataSource {
public:
    result_t read(uint8_t *, size_t) override { return INPUT_STREAM_ERROR; }
    bool isError() override { return true; }
    bool isEof() override { return false; }
};

// Refuses each write and the close, so a copy into it must end with its error code.
class FailingConsumer : public DataConsumer {
public:
    result_t write(const uint8_t *, size_t) override { return OUTPUT_STREAM_ERROR; }
    result_t close() override { return OUTPUT_STREAM_ERROR; }
    bool isError() override { return true; }
};

std::string tempPath(const char *name)
{
    // The variable may be unset, in which case getenv returns null and /tmp is used.
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/" + name;
}

} // namespace

TEST(ResultCodes, TextsOfTheTable)
{
    const std::pair<result_t, const char *> table[] = {
        {OK, "OK"},
        {END_OF_STREAM, "End of stream"},
        {NOT_IMPLEMENTED, "Method not implemented"},
        {NOT_SUPPORTED, "Method not supported"},
        {WRONG_ARGUMENTS, "Wrong arguments to a method"},
        {WORKFLOW_ERROR, "Wrong workflow sequence"},
        {IO_ERROR, "Input/Output error"},
        {OUTPUT_ERROR, "Output error"},
        {OUTPUT_STREAM_ERROR, "Output stream error"},
        {INPUT_ERROR, "Input error"},
        {INPUT_STREAM_ERROR, "Input stream error"},
        {WRONG_KEY, "Wrong key"},
        {DATA_FORMAT_ERROR, "Invalid data format"},
        {CRYPTO_ERROR, "Cryptography error"},
        {ZLIB_ERROR, "ZLib error"},
        {PKCS11_ERROR, "PKCS11 error"},
        {HASH_MISMATCH, "Hash mismatch"},
        {CONFIGURATION_ERROR, "Configuration error"},
        {NOT_FOUND, "Object not found"},
        {INTERNAL_ERROR, "Internal error"},
        {UNSPECIFIED_ERROR, "Unspecified error"},
    };
    for (const auto &[code, text] : table)
        EXPECT_EQ(resultCodeText(code), text) << code;
    // The numbers themselves are pinned as well, since the table above compares only through the
    // names.
    EXPECT_EQ(NOT_IMPLEMENTED, -100);
    EXPECT_EQ(HASH_MISMATCH, -114);
    EXPECT_EQ(UNSPECIFIED_ERROR, -199);
    // Values that are not in the table, including gaps between known codes, give an empty text.
    for (result_t unknown : {2, -1, -99, -118, -198, -201, -300})
        EXPECT_TRUE(resultCodeText(unknown).empty()) << unknown;
}

TEST(Streams, ErrorTextsOfSourcesAndConsumers)
{
    std::vector<uint8_t> data;
    VectorSource src(data);
    EXPECT_EQ(src.errorText(INPUT_ERROR), "DataConsumer: Input error");
    EXPECT_EQ(src.errorText(INPUT_STREAM_ERROR), "DataConsumer: Intput stream error");
    EXPECT_EQ(src.errorText(OK), "");
    // A code that is not one of the source's own input errors falls back to the internal error
    // text. Consumers do the same with input codes, as checked below.
    EXPECT_EQ(src.errorText(-111), "DataConsumer: Internal error");
    VectorConsumer dst(data);
    EXPECT_EQ(dst.errorText(OUTPUT_ERROR), "DataConsumer: Output error");
    EXPECT_EQ(dst.errorText(OUTPUT_STREAM_ERROR), "DataConsumer: Output stream error");
    EXPECT_EQ(dst.errorText(OK), "");
    EXPECT_EQ(dst.errorText(INPUT_ERROR), "DataConsumer: Internal error");
    // Position 0 equals the size of the empty vector, and seeking to the very end is allowed.
    EXPECT_EQ(src.seek(0), OK);
    FailingSource failing;
    EXPECT_EQ(failing.seek(0), NOT_IMPLEMENTED);
}

TEST(Streams, VectorSourceSeekAndRead)
{
    std::vector<uint8_t> data = pattern(10);
    VectorSource src(data);
    uint8_t buf[32];
    EXPECT_EQ(src.read(buf, 4), 4);
    EXPECT_EQ(0, memcmp(buf, data.data(), 4));
    EXPECT_FALSE(src.isEof());
    // Asking for more than is left returns the remainder: 10 bytes minus the 4 already read gives
    // 6.
    EXPECT_EQ(src.read(buf, 32), 6);
    EXPECT_EQ(0, memcmp(buf, data.data() + 4, 6));
    EXPECT_EQ(src.read(buf, 32), 0);
    EXPECT_TRUE(src.isEof());
    EXPECT_FALSE(src.isError());
    EXPECT_EQ(src.seek(10), OK);
    EXPECT_EQ(src.read(buf, 1), 0);
    // Position 10 is the end and valid, 11 lies beyond it and is refused. The next seek shows that
    // neither the failed seek nor the reached end blocks further use.
    EXPECT_EQ(src.seek(11), INPUT_STREAM_ERROR);
    EXPECT_EQ(src.seek(3), OK);
    EXPECT_EQ(src.read(buf, 1), 1);
    EXPECT_EQ(buf[0], data[3]);
}

TEST(Streams, WriteAllCopiesEveryChunk)
{
    // The sizes lie around the chunk size of 65536 bytes: none, one byte, one short of a chunk,
    // exact multiples, and a partial last chunk.
    for (size_t size : {size_t(0), size_t(1), size_t(65535), size_t(65536), size_t(3 * 65536), size_t(200001)}) {
        std::vector<uint8_t> data = pattern(size);
        CountingSource src(data);
        std::vector<uint8_t> out;
        VectorConsumer dst(out);
        EXPECT_EQ(dst.writeAll(src), result_t(size));
        EXPECT_EQ(out, data);
        // A vector source knows its end: no empty read at all.
        EXPECT_EQ(src.reads, int((size + 65535) / 65536));
    }
}

// writeAll returns the code of whichever side failed, not the number of bytes copied so far.
TEST(Streams, WriteAllStopsAtFirstFailure)
{
    FailingSource bad;
    std::vector<uint8_t> out;
    VectorConsumer dst(out);
    EXPECT_EQ(dst.writeAll(bad), INPUT_STREAM_ERROR);
    std::vector<uint8_t> data = pattern(100);
    VectorSource src(data);
    FailingConsumer sink;
    EXPECT_EQ(sink.writeAll(src), OUTPUT_STREAM_ERROR);
}

TEST(Streams, Skip)
{
    std::vector<uint8_t> data = pattern(200000);
    VectorSource src(data);
    // 70000 bytes are more than one chunk, so the count has to carry over; the next byte read must
    // be the one at index 70000.
    EXPECT_EQ(src.skip(70000), 70000);
    uint8_t b;
    EXPECT_EQ(src.read(&b, 1), 1);
    EXPECT_EQ(b, data[70000]);
    // Skipping past the end is no error: the result is what was left, here 200000 - 70001 =
    // 129999.
    EXPECT_EQ(src.skip(1000000), result_t(200000 - 70001));
    EXPECT_TRUE(src.isEof());
    FailingSource bad;
    EXPECT_EQ(bad.skip(5), INPUT_STREAM_ERROR);
}

// The blocks use one file in turn, and their braces matter: each stream is destroyed before the
// next block opens the path again.
TEST(Streams, FileStreams)
{
    std::string path = tempPath("arca-stream-file.bin");
    std::vector<uint8_t> data = pattern(150000);
    {
        OStreamConsumer out(path);
        EXPECT_EQ(out.write(data.data(), 100000), 100000);
        EXPECT_EQ(out.write(data.data() + 100000, 50000), 50000);
        EXPECT_EQ(out.close(), OK);
        EXPECT_FALSE(out.isError());
    }
    {
        IStreamSource in(path);
        std::vector<uint8_t> back;
        VectorConsumer dst(back);
        EXPECT_EQ(dst.writeAll(in), result_t(data.size()));
        EXPECT_EQ(back, data);
        EXPECT_TRUE(in.isEof());
        EXPECT_FALSE(in.isError());
        // A seek clears the end-of-file state.
        EXPECT_EQ(in.seek(149990), OK);
        uint8_t buf[20];
        // Only 10 bytes remain after position 149990 of 150000, so a request for 20 returns 10.
        EXPECT_EQ(in.read(buf, 20), 10);
        EXPECT_EQ(0, memcmp(buf, data.data() + 149990, 10));
    }
    {
        // A file of exactly two chunks ends after one extra read that returns 0.
        OStreamConsumer out(path);
        // The file held 150000 bytes before and gets 131072 now, so the read count below also
        // relies on the old content being cut off.
        EXPECT_EQ(out.write(data.data(), 2 * 65536), 2 * 65536);
        EXPECT_EQ(out.close(), OK);
    }
    {
        CountingFileSource in(path);
        std::vector<uint8_t> back;
        VectorConsumer dst(back);
        EXPECT_EQ(dst.writeAll(in), 2 * 65536);
        EXPECT_EQ(in.reads, 3);
    }
    {
        // Writing truncates an existing file.
        OStreamConsumer out(path);
        EXPECT_EQ(out.write(data.data(), 3), 3);
        EXPECT_EQ(out.close(), OK);
    }
    // Opening at the end makes tellg return the file size.
    std::ifstream check(path, std::ios::binary | std::ios::ate);
    EXPECT_EQ(check.tellg(), 3);
    std::remove(path.c_str());
}

// Both wrappers work on a stream owned by the test, which outlives them. With its bad bit set,
// reads, seeks, writes and the close must all report errors; a seek must not clear this state as
// it does for end of file.
TEST(Streams, BadStreamsFail)
{
    std::stringstream s("abc");
    s.setstate(std::ios::badbit);
    IStreamSource in(&s);
    uint8_t buf[4];
    EXPECT_EQ(in.read(buf, 4), INPUT_STREAM_ERROR);
    EXPECT_EQ(in.seek(0), INPUT_STREAM_ERROR);
    EXPECT_TRUE(in.isError());
    OStreamConsumer out(&s);
    EXPECT_EQ(out.write(buf, 4), OUTPUT_STREAM_ERROR);
    EXPECT_EQ(out.close(), OUTPUT_STREAM_ERROR);
    EXPECT_TRUE(out.isError());
}

TEST(Streams, FilesThatCannotBeOpenedFail)
{
    // Reading a missing file fails instead of looping on an empty stream that never ends.
    IStreamSource missing(tempPath("does-not-exist.bin"));
    uint8_t buf[4];
    EXPECT_EQ(missing.read(buf, 4), INPUT_STREAM_ERROR);
    EXPECT_TRUE(missing.isError());
    std::vector<uint8_t> out;
    VectorConsumer dst(out);
    // The copy returns the error instead of 0, so a missing file cannot be taken for an empty one.
    EXPECT_EQ(dst.writeAll(missing), INPUT_STREAM_ERROR);
    // Writing into a folder that does not exist reports the loss.
    OStreamConsumer nowhere(tempPath("no-such-folder/out.bin"));
    EXPECT_EQ(nowhere.write(buf, 4), OUTPUT_STREAM_ERROR);
    // Close fails too, so a caller that checks only the last call still learns that nothing was
    // saved.
    EXPECT_EQ(nowhere.close(), OUTPUT_STREAM_ERROR);
    EXPECT_TRUE(nowhere.isError());
}

// The threshold is inclusive: with WARNING set, a WARNING passes and DEBUG is dropped. Each take()
// returns the collected lines and empties the list, so the second one holds only the new message.
TEST(Logging, ThresholdAndDispatch)
{
    arcatest::CaptureLogger capture(WARNING);
    log(DEBUG, "a/b.cpp", 1, "hidden");
    log(ERROR, "a/b.cpp", 2, "shown");
    log(WARNING, "a/b.cpp", 3, "edge");
    auto lines = capture.take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, "shown");
    EXPECT_EQ(lines[0].level, ERROR);
    EXPECT_EQ(lines[1].message, "edge");
    capture.setMinLevel(TRACE);
    ARCA_DEBUG("value {} and {}", 42, "x");
    lines = capture.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "value 42 and x");
    // The macro supplies the file and line of the place where it is used.
    EXPECT_NE(lines[0].file.find("StreamsTest.cpp"), std::string::npos);
    EXPECT_GT(lines[0].line, 0);
}

// Three formatting failures: too few arguments, a specifier that does not suit an integer, and an
// unclosed brace. In each case the raw format text is logged with its level and line, and no
// exception escapes, so a bad log call cannot break its caller.
TEST(Logging, BadFormatLogsTheFormatText)
{
    arcatest::CaptureLogger capture(TRACE);
    logFormat(ERROR, "f.cpp", 7, "two {} {} fields", 1);
    logFormat(ERROR, "f.cpp", 8, "bad {:q} spec", 1);
    logFormat(ERROR, "f.cpp", 9, "unclosed {", 1);
    auto lines = capture.take();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].message, "two {} {} fields");
    EXPECT_EQ(lines[1].message, "bad {:q} spec");
    EXPECT_EQ(lines[2].message, "unclosed {");
    EXPECT_EQ(lines[2].line, 9);
}

TEST(Logging, ConsoleLoggerLines)
{
    ConsoleLogger console;
    console.setMinLevel(TRACE);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // INFO goes to standard output, while DEBUG and ERROR go to standard error. The folder part of
    // the path is cut off; an empty file name drops the line number as well, but "dir/" leaves an
    // empty name and so prints ":3".
    console.logMessage(INFO, "a/b/Name.src", 42, "xyz");
    console.logMessage(DEBUG, "", 5, "plain");
    console.logMessage(ERROR, "dir/", 3, "noname");
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "Name.src:42 xyz\n");
    EXPECT_EQ(err, "plain\n:3 noname\n");
}

TEST(Logging, DefaultLoggerIsConsoleAtWarning)
{
    // Passing null brings back the default logger, so the test does not depend on which logger was
    // set before.
    setLogger(nullptr);
    EXPECT_EQ(logger()->minLevel(), WARNING);
    EXPECT_NE(dynamic_cast<ConsoleLogger *>(logger()), nullptr);
    testing::internal::CaptureStderr();
    log(DEBUG, "x.cpp", 1, "dropped");
    log(ERROR, "x.cpp", 2, "kept");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "x.cpp:2 kept\n");
}
