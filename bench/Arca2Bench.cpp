// Version-2 container throughput and peak memory beside tar | gzip -6 | openssl chacha20.
//   arca2_bench [MiB]   (default 1024; data and results go to $TMPDIR)
#include <arca/Arca2Reader.h>
#include <arca/Arca2Writer.h>
#include <arca/CryptoBackend.h>
#include <arca/IStreamSource.h>
#include <arca/MultiDataConsumer.h>
#include <arca/MultiDataSource.h>
#include <arca/OStreamConsumer.h>
#include <arca/Recipient.h>

#include "ChildRun.h"

#include <openssl/rand.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace libarca;
namespace fs = std::filesystem;

namespace {

// The content key comes from a fixed 32-byte secret: the figures are about the streams.
class BenchBackend : public CryptoBackend {
public:
    // Returns an error if called: the one recipient used here is made with makeSymmetric, and its
    // key material comes from secret() instead.
    result_t decryptKey(std::vector<uint8_t> &, const std::vector<uint8_t> &, bool, unsigned) override
    {
        return NOT_IMPLEMENTED;
    }
    // Ignores the requested index and gives the same bytes on each call. Encryption and decryption
    // run in separate child processes, each with its own BenchBackend, so this constant is what
    // lets the second derive the same keys as the first.
    result_t secret(std::vector<uint8_t> &dst, unsigned) override
    {
        dst.assign(32, 0x5a);
        return OK;
    }
};

// Presents one file as a sequence with a single entry. The stream is opened in the constructor,
// next() hands out the name and size once and then END_OF_STREAM, and done is never reset, so an
// object serves one pass.
class OneFileSource : public MultiDataSource {
public:
    OneFileSource(const fs::path &path) : path(path), file(path.string()) {}
    result_t read(uint8_t *dst, size_t size) override { return file.read(dst, size); }
    bool isError() override { return file.isError(); }
    bool isEof() override { return file.isEof(); }
    result_t next(std::string &name, int64_t &size) override
    {
        if (done)
            return END_OF_STREAM;
        done = true;
        name = path.filename().string();
        size = int64_t(fs::file_size(path));
        return OK;
    }

private:
    fs::path path;
    IStreamSource file;
    bool done = false;
};

// Writes each entry to a file in dir, reusing one ofstream. A failed write leaves the stream's
// error state set, so isError() keeps reporting it until the next open().
class DirConsumer : public MultiDataConsumer {
public:
    explicit DirConsumer(const fs::path &dir) : dir(dir) {}
    using DataConsumer::write;
    result_t write(const uint8_t *src, size_t size) override
    {
        out.write(reinterpret_cast<const char *>(src), std::streamsize(size));
        return out ? result_t(size) : OUTPUT_STREAM_ERROR;
    }
    // Closing flushes what the ofstream still buffers, so a write error in the last bytes may only
    // show up here.
    result_t close() override
    {
        out.close();
        return out ? OK : OUTPUT_STREAM_ERROR;
    }
    bool isError() override { return !out; }
    result_t open(const std::string &name, int64_t) override
    {
        // Closing a stream with no open file sets failbit, as happens on the first entry; clear()
        // must therefore come after close(), and it also drops errors left by the previous entry.
        out.close();
        out.clear();
        // Only the last path component is kept, so "a/b.txt" becomes dir/b.txt; a later entry with
        // the same file name replaces the earlier one.
        out.open(dir / fs::path(name).filename(), std::ios::binary | std::ios::trunc);
        return out ? OK : OUTPUT_STREAM_ERROR;
    }

private:
    fs::path dir;
    std::ofstream out;
};

// A shell pipeline; the peak is that of its largest process, the CPU time that of all.
Run measureShell(const std::string &command)
{
    // The shell reports the status of the last command in the pipeline: openssl when encrypting,
    // tar when decrypting. 128 stands for a shell that did not exit normally.
    return measure([&] {
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    });
}

void makeRandom(const fs::path &path, uint64_t size)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<uint8_t> buf(1 << 20);
    // done advances by whole buffers while the write is capped at what remains: for 1.5 MiB the
    // second pass writes 512 KiB, then done is 2 MiB and the loop ends.
    for (uint64_t done = 0; done < size; done += buf.size()) {
        RAND_bytes(buf.data(), int(buf.size()));
        out.write(reinterpret_cast<char *>(buf.data()), std::streamsize(std::min<uint64_t>(buf.size(), size - done)));
    }
}

// The fixed seed makes the text identical from run to run for a given size, so compression results
// can be compared.
void makeText(const fs::path &path, uint64_t size)
{
    static const char *words[] = {"the", "container", "of", "encrypted", "files", "is", "read", "by", "a",
                                  "recipient", "with", "card", "and", "password", "key", "server", "document",
                                  "signature", "national", "identity", "holder", "certificate", "data", "time",
                                  "2026", "report", "page", "section", "table", "number", "value", "zlib"};
    std::mt19937_64 rng(42);
    std::ofstream out(path, std::ios::binary);
    std::string line;
    uint64_t written = 0;
    while (written < size) {
        line.clear();
        // Gives 6 to 15 words a line.
        int n = 6 + int(rng() % 10);
        for (int i = 0; i < n; ++i) {
            line += words[rng() % (sizeof words / sizeof *words)];
            line += (i + 1 < n) ? ' ' : '.';
        }
        line += (rng() % 8 == 0) ? "\n\n" : "\n";
        // The last line is cut so that the file has exactly size bytes, which main() relies on
        // when it checks the decrypted length.
        size_t take = size_t(std::min<uint64_t>(line.size(), size - written));
        out.write(line.data(), std::streamsize(take));
        written += take;
    }
}

// Throughput is counted on the uncompressed input, for decryption too. Ratios are baseline over
// this run, so above 1 is better: 10 s against 4 s prints 2.50x. A failed step is marked in its
// row and does not change the program's exit code.
void report(const char *what, const Run &r, uint64_t bytes, const Run *baseline)
{
    double mibs = double(bytes) / (1024.0 * 1024.0) / r.seconds;
    std::printf("  %-18s %8.2f s %8.1f MiB/s  cpu %7.2f s  peak RSS %6.1f MiB", what, r.seconds, mibs, r.cpu,
                r.peakKiB / 1024.0);
    if (baseline)
        std::printf("  speed %.2fx, cpu %.2fx of the pipeline", baseline->seconds / r.seconds, baseline->cpu / r.cpu);
    if (r.status)
        std::printf("  FAILED (%d)", r.status);
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    uint64_t size = mib << 20;
    const char *tmp = std::getenv("TMPDIR");
    // The process id keeps concurrent runs apart; an unset or empty TMPDIR falls back to /tmp.
    fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / ("arca2-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // Hex digits for openssl enc: 64 make the 32-byte key, and 8 + 24 make the 16-byte IV. Both
    // pipeline directions must use the same pair.
    const std::string key(64, '7'), iv = "01000000" + std::string(24, '3');

    std::printf("version-2 container, %llu MiB per data set, one file\n", (unsigned long long)mib);
    for (const char *kind : {"random", "text"}) {
        fs::path input = dir / (std::string(kind) + ".dat");
        if (std::string(kind) == "random")
            makeRandom(input, size);
        else
            makeText(input, size);
        fs::path container = dir / "out.arca";
        fs::path pipeOut = dir / "out.tgz.enc";
        fs::create_directories(dir / "x-lib");
        fs::create_directories(dir / "x-pipe");

        // With -C and the bare file name, the archive stores no directories, so extraction puts
        // the file directly into x-pipe.
        Run pipeEnc = measureShell("tar cf - -C '" + dir.string() + "' '" + input.filename().string() +
                                   "' | gzip -6 | openssl enc -chacha20 -K " + key + " -iv " + iv + " > '" +
                                   pipeOut.string() + "'");
        // All library objects are created inside the child, so their memory counts towards its
        // peak; only the exit code and the container file come back. crypto is declared before
        // writer because writer keeps a pointer to it and is destroyed first.
        Run libEnc = measure([&] {
            BenchBackend crypto;
            Arca2Writer writer(new OStreamConsumer(container.string()), true);
            writer.crypto = &crypto;
            OneFileSource src(input);
            return writer.encrypt(src, {Recipient::makeSymmetric("bench", 0)}) == 0 ? 0 : 1;
        });
        Run pipeDec = measureShell("openssl enc -d -chacha20 -K " + key + " -iv " + iv + " < '" + pipeOut.string() +
                                   "' | gzip -d | tar xf - -C '" + (dir / "x-pipe").string() + "'");
        // Exit code 2 means the file key could not be obtained, 1 that decryption itself failed.
        Run libDec = measure([&] {
            BenchBackend crypto;
            Arca2Reader reader(new IStreamSource(container.string()), true);
            reader.crypto = &crypto;
            std::vector<uint8_t> fmk;
            if (reader.getFMK(fmk, 0) != 0)
                return 2;
            DirConsumer out(dir / "x-lib");
            return reader.decrypt(fmk, &out) == 0 ? 0 : 1;
        });
        // Compares the length only, and only for the library's output.
        bool same = fs::file_size(dir / "x-lib" / input.filename()) == size;
        std::printf("%s data: container %.1f MiB, pipeline output %.1f MiB%s\n", kind,
                    double(fs::file_size(container)) / 1048576.0, double(fs::file_size(pipeOut)) / 1048576.0,
                    same ? "" : "  (decrypted size differs!)");
        report("pipeline encrypt", pipeEnc, size, nullptr);
        report("library encrypt", libEnc, size, &pipeEnc);
        report("pipeline decrypt", pipeDec, size, nullptr);
        report("library decrypt", libDec, size, &pipeDec);
        // Everything is removed before the next data set, which limits disk use to one set at a
        // time and keeps old output from being taken for new.
        fs::remove(input);
        fs::remove(container);
        fs::remove(pipeOut);
        fs::remove_all(dir / "x-lib");
        fs::remove_all(dir / "x-pipe");
    }
    fs::remove_all(dir);
    return 0;
}
