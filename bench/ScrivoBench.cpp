// Signing and validating ASiC-E containers, beside sha256sum of the same data, with the peak
// RSS of each step (each step runs in a process of its own):
//   scrivo_bench [MiB] [small files]      (1024 MiB and 1000 files of 4 KiB by default)
// Cases: one file of random bytes (stored), the same size of zeros (deflated to a small
// container), and many small files. Signing is create, add, sign and save; validating is
// open and validate every signature. The data is made at run time in a temporary folder.
// Targets: both steps stream the data (peak RSS under 64 MiB at 1 GiB) and reach at least
// 0.8 of sha256sum's throughput.
#include "ChildRun.h"
#include "SoftSigner.h"
#include "TestPki.h"
#include "TestTsl.h"

#include <scrivo/Conf.h>
#include <scrivo/Container.h>

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeData(const std::string &path, unsigned long long size, bool random)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if(fd < 0)
        return false;
    std::vector<unsigned char> block(1 << 20, 0);
    bool ok = true;
    for(unsigned long long done = 0; ok && done < size; done += block.size())
    {
        size_t n = size_t(std::min<unsigned long long>(block.size(), size - done));
        if(random)
            RAND_bytes(block.data(), int(n));
        ok = ::write(fd, block.data(), n) == ssize_t(n);
    }
    return ::close(fd) == 0 && ok;
}

int sign(const std::string &container, const std::vector<std::string> &files)
{
    try {
        auto c = scrivo::Container::createPtr(container);
        for(const std::string &f: files)
            c->addDataFile(f, "application/octet-stream");
        SoftSigner signer(testpki::Pki::instance().qualifiedEc);
        c->sign(&signer);
        c->save();
    } catch(const scrivo::Exception &e) {
        std::fprintf(stderr, "sign: %s\n", e.msg().c_str());
        return 1;
    }
    return 0;
}

int validate(const std::string &container)
{
    try {
        auto c = scrivo::Container::openPtr(container);
        for(const scrivo::Signature *s: c->signatures())
        {
            // A sound signature without revocation data: only "status unknown" may remain.
            try {
                s->validate(scrivo::Signature::POLv2);
            } catch(const scrivo::Exception &e) {
                for(const scrivo::Exception &cause: e.causes())
                    if(cause.code() != scrivo::Exception::CertificateUnknown)
                    {
                        std::fprintf(stderr, "validate: %s\n", cause.msg().c_str());
                        return 1;
                    }
            }
        }
    } catch(const scrivo::Exception &e) {
        std::fprintf(stderr, "validate: %s\n", e.msg().c_str());
        return 1;
    }
    return 0;
}

struct Figures {
    bool ok = true;
};

void report(const char *name, const char *step, const Run &r, double mib, double reference, bool big, Figures &f)
{
    double rate = r.seconds > 0 ? mib / r.seconds : 0;
    double ratio = reference > 0 ? rate / reference : 0;
    double rss = r.peakKiB / 1024.0;
    bool meets = r.status == 0 && ratio >= 0.8 && (!big || rss < 64);
    f.ok = f.ok && meets;
    std::printf("%-14s %-10s %8.2f s %9.1f MiB/s %6.2fx %8.1f MiB  %s\n", name, step, r.seconds, rate, ratio, rss,
                r.status ? "FAILED" : meets ? "meets target" : "misses target");
}

} // namespace

int main(int argc, char **argv)
{
    const unsigned long long mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const int smallCount = argc > 2 ? std::atoi(argv[2]) : 1000;
    const std::string dir = testpki::tempDir("scrivo-bench");
    const std::string cache = dir + "/tsl";
    ::mkdir(cache.c_str(), 0700);
    testtsl::writeStandardCache(cache);
    scrivo::Conf::init(new testtsl::TestConf(cache));
    scrivo::initialize("scrivo-bench");

    struct Case { const char *name; std::vector<std::string> files; double mib; bool big; };
    std::vector<Case> cases;
    Case random{"random", {dir + "/random.bin"}, double(mib), true};
    Case zeros{"zeros", {dir + "/zeros.bin"}, double(mib), true};
    Case small{"small files", {}, 0, false};
    if(!writeData(random.files[0], mib << 20, true) || !writeData(zeros.files[0], mib << 20, false))
        return std::perror("data"), 1;
    ::mkdir((dir + "/small").c_str(), 0700);
    for(int i = 0; i < smallCount; ++i)
    {
        small.files.push_back(dir + "/small/f" + std::to_string(i) + ".bin");
        if(!writeData(small.files.back(), 4096, true))
            return std::perror("data"), 1;
    }
    small.mib = smallCount * 4096.0 / (1 << 20);
    cases = {random, zeros, small};

    std::printf("%-14s %-10s %10s %15s %7s %12s\n", "case", "step", "time", "throughput", "ratio", "peak RSS");
    Figures figures;
    for(const Case &c: cases)
    {
        std::string list;
        for(const std::string &f: c.files)
            list += " " + f;
        Run reference = measure([&] { return std::system(("sha256sum" + list + " > /dev/null").c_str()) == 0 ? 0 : 1; });
        double referenceRate = c.mib / reference.seconds;
        std::printf("%-14s %-10s %8.2f s %9.1f MiB/s %6.2fx %8.1f MiB\n", c.name, "sha256sum", reference.seconds,
                    referenceRate, 1.0, reference.peakKiB / 1024.0);
        std::string container = dir + "/" + std::string(c.name).substr(0, 5) + ".asice";
        report(c.name, "sign", measure([&] { return sign(container, c.files); }), c.mib, referenceRate, c.big, figures);
        struct stat st {};
        ::stat(container.c_str(), &st);
        report(c.name, "validate", measure([&] { return validate(container); }), c.mib, referenceRate, c.big, figures);
        std::printf("%-14s container of %.1f MiB\n", c.name, double(st.st_size) / (1 << 20));
    }
    scrivo::terminate();
    testpki::run("rm -rf " + dir);
    std::printf("%s\n", figures.ok ? "all targets met" : "some targets missed");
    return figures.ok ? 0 : 1;
}
