// Compressing writers beside the commands that do the same work, in one run:
//   compression_bench [MiB] [small files] [threads] [sets]
// (1024 MiB, 1000 small files, one thread per core and the sets text,random,small by default;
// data and results go to $TMPDIR). Data sets: text-like data (the machine's licence texts, documentation and
// headers and the project's own, concatenated and repeated to the size), random bytes of
// the same size, and many small text files. For each:
// - .arca2 encryption against tar | pigz -6 -p N | openssl enc -chacha20 (N: the threads the
//   library uses) and against the same pipeline with gzip -6; decryption against the
//   pipeline run backwards;
// - ASiC-E signing against pigz -6 -p N of the files followed by openssl dgst -sha256 of them,
//   also with the pigz output synced to the disk (as a saved container is; the target uses
//   that one); validation against openssl dgst -sha256;
// every step in a process of its own, with its peak RSS.
// Targets: encryption and signing of text at least 0.9 of the pigz command's speed; of random
// data, and its validation, at least 0.8 of openssl dgst -sha256; validation of text (which
// inflates one stream) at least 0.8 of gzip -dc | openssl dgst -sha256; peak RSS under 64 MiB.
// The small files are timed beside the same commands, without speed targets.
#include <arca/Arca2Reader.h>
#include <arca/Arca2Writer.h>
#include <arca/CryptoBackend.h>
#include <arca/IStreamSource.h>
#include <arca/MultiDataConsumer.h>
#include <arca/MultiDataSource.h>
#include <arca/OStreamConsumer.h>
#include <arca/Recipient.h>
#include <arca/ZConsumer.h>

#include "ChildRun.h"
#include "SoftSigner.h"
#include "TestPki.h"
#include "TestTsl.h"

#include <scrivo/Conf.h>
#include <scrivo/Container.h>
#include <scrivo/Library.h>

#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace libarca;
namespace fs = std::filesystem;

namespace {

// The content key comes from a fixed 32-byte secret: the figures are about the streams.
class BenchBackend : public CryptoBackend {
public:
    result_t decryptKey(std::vector<uint8_t> &, const std::vector<uint8_t> &, bool, unsigned) override
    {
        return NOT_IMPLEMENTED;
    }
    result_t secret(std::vector<uint8_t> &dst, unsigned) override
    {
        dst.assign(32, 0x5a);
        return OK;
    }
};

// The files of a data set, one after the other.
class FilesSource : public MultiDataSource {
public:
    explicit FilesSource(const std::vector<fs::path> &files) : files(files) {}
    result_t read(uint8_t *dst, size_t size) override { return file ? file->read(dst, size) : 0; }
    bool isError() override { return file && file->isError(); }
    bool isEof() override { return !file || file->isEof(); }
    result_t next(std::string &name, int64_t &size) override
    {
        if (index == files.size())
            return END_OF_STREAM;
        const fs::path &p = files[index++];
        file = std::make_unique<IStreamSource>(p.string());
        name = p.filename().string();
        size = int64_t(fs::file_size(p));
        return OK;
    }

private:
    std::vector<fs::path> files;
    size_t index = 0;
    std::unique_ptr<IStreamSource> file;
};

class DirConsumer : public MultiDataConsumer {
public:
    explicit DirConsumer(const fs::path &dir) : dir(dir) {}
    using DataConsumer::write;
    result_t write(const uint8_t *src, size_t size) override
    {
        out.write(reinterpret_cast<const char *>(src), std::streamsize(size));
        return out ? result_t(size) : OUTPUT_STREAM_ERROR;
    }
    result_t close() override
    {
        out.close();
        return out ? OK : OUTPUT_STREAM_ERROR;
    }
    bool isError() override { return !out; }
    result_t open(const std::string &name, int64_t) override
    {
        out.close();
        out.clear();
        out.open(dir / fs::path(name).filename(), std::ios::binary | std::ios::trunc);
        return out ? OK : OUTPUT_STREAM_ERROR;
    }

private:
    fs::path dir;
    std::ofstream out;
};

Run shell(const std::string &command)
{
    return measure([&] {
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    });
}

bool isText(const std::string &data)
{
    size_t odd = 0;
    for (unsigned char c : data)
        if (c == 0)
            return false;
        else if (c < 0x09 || (c > 0x0d && c < 0x20))
            ++odd;
    return odd * 100 < data.size() + 1;
}

std::string readSmallFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Text files under root, in name order, until limit bytes.
void gather(const fs::path &root, const std::vector<std::string> &extensions, uint64_t limit, std::string &out)
{
    std::error_code ec;
    if (!fs::exists(root, ec))
        return;
    std::vector<fs::path> paths;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        if (!it->is_regular_file(ec) || it->is_symlink(ec))
            continue;
        const std::string ext = it->path().extension().string(), name = it->path().filename().string();
        bool wanted = extensions.empty();
        for (const std::string &e : extensions)
            wanted = wanted || ext == e || name.rfind(e, 0) == 0;
        if (wanted && it->file_size(ec) < (4 << 20))
            paths.push_back(it->path());
    }
    std::sort(paths.begin(), paths.end());
    const uint64_t start = out.size();
    for (const fs::path &p : paths) {
        if (out.size() - start >= limit)
            break;
        std::string data = readSmallFile(p);
        if (isText(data))
            out += data;
    }
}

// Licence texts, documentation and headers of the machine and of this project.
std::string corpus()
{
    std::string text;
    gather("/usr/share/common-licenses", {}, 4 << 20, text);
    gather(QSCRIVO_SOURCE_DIR, {".md", ".h"}, 8 << 20, text);
    gather("/usr/share/doc", {"copyright", "README", ".txt", ".html", ".md"}, 16 << 20, text);
    gather("/usr/include", {".h", ".hpp"}, 32 << 20, text);
    return text;
}

void writeRepeated(const fs::path &path, const std::string &text, uint64_t size)
{
    std::ofstream out(path, std::ios::binary);
    for (uint64_t done = 0; done < size;) {
        size_t n = size_t(std::min<uint64_t>(text.size(), size - done));
        out.write(text.data(), std::streamsize(n));
        done += n;
    }
}

void writeRandom(const fs::path &path, uint64_t size)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<uint8_t> buf(1 << 20);
    for (uint64_t done = 0; done < size; done += buf.size()) {
        RAND_bytes(buf.data(), int(buf.size()));
        out.write(reinterpret_cast<char *>(buf.data()), std::streamsize(std::min<uint64_t>(buf.size(), size - done)));
    }
}

std::string quoted(const std::vector<fs::path> &files)
{
    std::string list;
    for (const fs::path &f : files)
        list += " '" + f.string() + "'";
    return list;
}

struct Verdict {
    bool ok = true;
};

// One line: the step, its figures and, beside a reference, the speed ratio and the target.
void line(const char *set, const char *step, const Run &r, double mib, const Run *ref, const char *refName,
          double target, bool library, Verdict &v)
{
    double ratio = ref && r.seconds > 0 ? ref->seconds / r.seconds : 0;
    double rss = r.peakKiB / 1024.0;
    std::printf("%-7s %-34s %8.2f s %8.1f MiB/s  cpu %7.2f s  RSS %6.1f MiB", set, step, r.seconds,
                r.seconds > 0 ? mib / r.seconds : 0.0, r.cpu, rss);
    if (ref)
        std::printf("  %5.2fx %s", ratio, refName);
    if (r.status)
        std::printf("  FAILED (%d)", r.status);
    if (library) {
        bool meets = r.status == 0 && rss < 64 && (target <= 0 || ratio >= target);
        v.ok = v.ok && meets;
        if (target > 0)
            std::printf("  [target %.1fx, RSS < 64 MiB: %s]", target, meets ? "met" : "MISSED");
        else
            std::printf("  [RSS < 64 MiB: %s]", meets ? "met" : "MISSED");
    }
    std::printf("\n");
}

double mibOf(const std::vector<fs::path> &files)
{
    uint64_t total = 0;
    for (const fs::path &f : files)
        total += fs::file_size(f);
    return double(total) / 1048576.0;
}

} // namespace

int main(int argc, char **argv)
{
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const int smallCount = argc > 2 ? std::atoi(argv[2]) : 1000;
    const unsigned threads = argc > 3 && std::atoi(argv[3]) > 0 ? unsigned(std::atoi(argv[3])) : ZConsumer::threads();
    const std::string chosen = "," + std::string(argc > 4 ? argv[4] : "text,random,small") + ",";
    ZConsumer::setThreads(threads);
    scrivo::setCompressionThreads(threads);
    const std::string n = std::to_string(threads);

    const char *tmp = std::getenv("TMPDIR");
    const fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / ("compression-bench-" + std::to_string(getpid()));
    fs::create_directories(dir / "small");
    const std::string key(64, '7'), iv = "01000000" + std::string(24, '3');
    std::string load;
    std::ifstream("/proc/loadavg") >> load;
    std::printf("cores %u, threads %u, load %s; %llu MiB per large data set, %d small files\n",
                std::thread::hardware_concurrency(), threads, load.c_str(), (unsigned long long)mib, smallCount);

    // The data is made in a process of its own, so that the corpus does not count in the peak
    // RSS of the steps (each a fork of this process).
    std::vector<fs::path> small;
    for (int i = 0; i < smallCount; ++i)
        small.push_back(dir / "small" / ("f" + std::to_string(i) + ".txt"));
    Run made = measure([&] {
        const std::string text = corpus();
        std::printf("text corpus: %.1f MiB of licences, documentation and headers\n", double(text.size()) / 1048576.0);
        std::fflush(stdout);
        writeRepeated(dir / "text.txt", text, mib << 20);
        writeRandom(dir / "random.bin", mib << 20);
        for (int i = 0; i < smallCount; ++i) {
            // 1 to 32 KiB slices of the corpus.
            size_t size = 1024 + size_t(i * 7919) % (31 * 1024), from = size_t(i) * 104729 % (text.size() - size);
            std::ofstream(small[size_t(i)], std::ios::binary).write(text.data() + from, std::streamsize(size));
        }
        return 0;
    });
    if (made.status)
        return 1;

    const std::string cache = (dir / "tsl").string();
    fs::create_directories(cache);
    testtsl::writeStandardCache(cache);
    scrivo::Conf::init(new testtsl::TestConf(cache));
    scrivo::initialize("compression-bench");
    testpki::Pki::instance(); // its keys are made once, before any step

    struct Set {
        const char *name;
        std::vector<fs::path> files;
        bool random;
    };
    const Set sets[] = {{"text", {dir / "text.txt"}, false}, {"random", {dir / "random.bin"}, true}, {"small", small, false}};
    Verdict verdict;
    for (const Set &set : sets) {
        if (chosen.find("," + std::string(set.name) + ",") == std::string::npos)
            continue;
        const double size = mibOf(set.files);
        const fs::path out = dir / "out";
        fs::create_directories(out);
        std::string names;
        for (const fs::path &f : set.files)
            names += " '" + fs::relative(f, dir).string() + "'";
        const std::string enc = " | openssl enc -chacha20 -K " + key + " -iv " + iv + " > '" + (out / "pipe").string() + "'";

        Run dgst = shell("openssl dgst -sha256" + quoted(set.files) + " > /dev/null");
        Run gzipPipe = shell("tar cf - -C '" + dir.string() + "'" + names + " | gzip -6" + enc);
        Run pigzPipe = shell("tar cf - -C '" + dir.string() + "'" + names + " | pigz -6 -p " + n + enc);
        const double pipeMiB = double(fs::file_size(out / "pipe")) / 1048576.0;
        const fs::path container = out / "c.arca2";
        Run encrypt = measure([&] {
            BenchBackend crypto;
            Arca2Writer writer(new OStreamConsumer(container.string()), true);
            writer.crypto = &crypto;
            FilesSource src(set.files);
            return writer.encrypt(src, {Recipient::makeSymmetric("bench", 0)}) == 0 ? 0 : 1;
        });
        const double containerMiB = double(fs::file_size(container)) / 1048576.0;
        fs::create_directories(out / "x-pipe");
        fs::create_directories(out / "x-lib");
        Run pipeDecrypt = shell("openssl enc -d -chacha20 -K " + key + " -iv " + iv + " < '" + (out / "pipe").string() +
                                "' | gzip -d | tar xf - -C '" + (out / "x-pipe").string() + "'");
        Run decrypt = measure([&] {
            BenchBackend crypto;
            Arca2Reader reader(new IStreamSource(container.string()), true);
            reader.crypto = &crypto;
            std::vector<uint8_t> fmk;
            if (reader.getFMK(fmk, 0) != 0)
                return 2;
            DirConsumer to(out / "x-lib");
            return reader.decrypt(fmk, &to) == 0 ? 0 : 1;
        });

        Run pigzDgst = shell("pigz -6 -p " + n + " -c" + quoted(set.files) + " > '" + (out / "files.gz").string() +
                             "' && openssl dgst -sha256" + quoted(set.files) + " > /dev/null");
        // A saved container is synced to the disk before it replaces the old one.
        Run pigzSyncDgst = shell("pigz -6 -p " + n + " -c" + quoted(set.files) + " > '" + (out / "files.gz").string() +
                                 "' && sync '" + (out / "files.gz").string() + "' && openssl dgst -sha256" +
                                 quoted(set.files) + " > /dev/null");
        // Validating deflated data inflates it, one stream after the other.
        Run inflateDgst = shell("gzip -dc '" + (out / "files.gz").string() + "' | openssl dgst -sha256 > /dev/null");
        const std::string asice = (out / "c.asice").string();
        Run sign = measure([&] {
            try {
                auto c = scrivo::Container::createPtr(asice);
                for (const fs::path &f : set.files)
                    c->addDataFile(f.string(), "application/octet-stream");
                SoftSigner signer(testpki::Pki::instance().qualifiedEc);
                c->sign(&signer);
                c->save();
            } catch (const scrivo::Exception &e) {
                std::fprintf(stderr, "sign: %s\n", e.msg().c_str());
                return 1;
            }
            return 0;
        });
        const double asiceMiB = double(fs::file_size(asice)) / 1048576.0;
        Run validate = measure([&] {
            try {
                auto c = scrivo::Container::openPtr(asice);
                for (const scrivo::Signature *s : c->signatures()) {
                    try {
                        s->validate(scrivo::Signature::POLv2);
                    } catch (const scrivo::Exception &e) {
                        // A sound signature without revocation data: only "status unknown" remains.
                        for (const scrivo::Exception &cause : e.causes())
                            if (cause.code() != scrivo::Exception::CertificateUnknown)
                                return 1;
                    }
                }
            } catch (const scrivo::Exception &e) {
                std::fprintf(stderr, "validate: %s\n", e.msg().c_str());
                return 1;
            }
            return 0;
        });

        std::printf("\n%s: %.1f MiB in %zu file(s); .arca2 %.1f MiB, gzip pipeline %.1f MiB, ASiC-E %.1f MiB\n",
                    set.name, size, set.files.size(), containerMiB, pipeMiB, asiceMiB);
        const bool big = !set.random && set.files.size() == 1;
        const std::string pigzName = "of tar|pigz -6 -p " + n + "|openssl enc";
        const std::string signRef = "of pigz -6 -p " + n + " + openssl dgst";
        line(set.name, "openssl dgst -sha256", dgst, size, nullptr, "", 0, false, verdict);
        line(set.name, "tar|gzip -6|openssl enc -chacha20", gzipPipe, size, nullptr, "", 0, false, verdict);
        line(set.name, ("tar|pigz -6 -p " + n + "|openssl enc -chacha20").c_str(), pigzPipe, size, nullptr, "", 0, false,
             verdict);
        if (set.random)
            line(set.name, ".arca2 encrypt", encrypt, size, &dgst, "of openssl dgst", 0.8, true, verdict);
        else
            line(set.name, ".arca2 encrypt", encrypt, size, &pigzPipe, pigzName.c_str(), big ? 0.9 : 0, true, verdict);
        line(set.name, ".arca2 encrypt", encrypt, size, &gzipPipe, "of tar|gzip -6|openssl enc", 0, false, verdict);
        line(set.name, "openssl enc -d|gzip -d|tar x", pipeDecrypt, size, nullptr, "", 0, false, verdict);
        line(set.name, ".arca2 decrypt", decrypt, size, &pipeDecrypt, "of the pipeline", 0, true, verdict);
        line(set.name, ("pigz -6 -p " + n + " + openssl dgst -sha256").c_str(), pigzDgst, size, nullptr, "", 0, false,
             verdict);
        line(set.name, ("pigz -6 -p " + n + " + sync + openssl dgst").c_str(), pigzSyncDgst, size, nullptr, "", 0, false,
             verdict);
        if (set.random)
            line(set.name, "ASiC-E sign", sign, size, &dgst, "of openssl dgst", 0.8, true, verdict);
        else
            line(set.name, "ASiC-E sign", sign, size, &pigzSyncDgst, (signRef + " + sync").c_str(), big ? 0.9 : 0, true,
                 verdict);
        line(set.name, "ASiC-E sign", sign, size, &pigzDgst, signRef.c_str(), 0, false, verdict);
        if (set.random) {
            line(set.name, "ASiC-E validate", validate, size, &dgst, "of openssl dgst", 0.8, true, verdict);
        } else {
            line(set.name, "gzip -dc | openssl dgst -sha256", inflateDgst, size, nullptr, "", 0, false, verdict);
            line(set.name, "ASiC-E validate", validate, size, &inflateDgst, "of gzip -dc|openssl dgst", big ? 0.8 : 0, true,
                 verdict);
            line(set.name, "ASiC-E validate", validate, size, &dgst, "of openssl dgst", 0, false, verdict);
        }
        fs::remove_all(out);
    }
    scrivo::terminate();
    fs::remove_all(dir);
    std::printf("\n%s\n", verdict.ok ? "all targets met" : "some targets missed");
    return verdict.ok ? 0 : 1;
}
