// Long-term signatures against the trust services of the tests on 127.0.0.1 (time-stamping,
// OCSP, trusted lists), with the time per signature and the service requests it made:
//   scrivo_longterm_bench [signatures]      (50 by default)
// Steps: the trusted lists downloaded into an empty cache and verified; signing a one-file
// container with each profile (B-B, "time-stamp" = B-LT, "time-stamp-archive" = B-LTA);
// opening and validating each signature; extending the B-LT containers in place.
// Targets: a signature with embedded values (B-LT, B-LTA) validates without asking any
// service; signing B-LT asks one time-stamp and one OCSP response, B-LTA one time-stamp more.
// The OCSP responder runs `openssl ocsp` once per request, which dominates its share of the
// time: the figures compare the library's steps, they are no measure of a real responder.
#include "SoftSigner.h"
#include "TestPki.h"
#include "TestTsl.h"
#include "TrustServices.h"

#include <scrivo/Conf.h>
#include <scrivo/Container.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    std::vector<double> ms;
    int tsa = 0, ocsp = 0, failures = 0;
};

/// Runs job count times (with the index), timing each and counting the requests it caused.
Figures run(testservices::TrustServices &services, int count, const std::function<void(int)> &job)
{
    Figures f;
    const int tsa = services.tsaRequests, ocsp = services.ocspRequests;
    for(int i = 0; i < count; ++i)
    {
        auto start = Clock::now();
        try {
            job(i);
        } catch(const scrivo::Exception &e) {
            if(!f.failures++)
                std::fprintf(stderr, "%s\n", e.msg().c_str());
        }
        f.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    f.tsa = services.tsaRequests - tsa;
    f.ocsp = services.ocspRequests - ocsp;
    return f;
}

/// Prints one line; true when the requests per run are the expected ones.
bool report(const char *profile, const char *step, Figures f, double tsaPer, double ocspPer)
{
    std::sort(f.ms.begin(), f.ms.end());
    double sum = 0;
    for(double m: f.ms)
        sum += m;
    const double n = double(std::max<size_t>(f.ms.size(), 1));
    const bool meets = !f.failures && f.tsa == tsaPer * n && f.ocsp == ocspPer * n;
    std::printf("%-20s %-10s %9.1f %9.1f %9.1f %7.2f %7.2f  %s\n", profile, step, sum / n, f.ms[f.ms.size() / 2], f.ms.back(),
                f.tsa / n, f.ocsp / n, f.failures ? "FAILED" : meets ? "meets target" : "misses target");
    return meets;
}

void validateAll(const std::string &path)
{
    auto c = scrivo::Container::openPtr(path);
    for(const scrivo::Signature *s: c->signatures())
        s->validate(scrivo::Signature::POLv2);
}

} // namespace

int main(int argc, char **argv)
{
    const int count = std::max(1, argc > 1 ? std::atoi(argv[1]) : 50);
    testservices::TrustServices services;
    const std::string dir = testpki::tempDir("scrivo-longterm-bench");
    testpki::writeFile(dir + "/data.txt", std::string(64 * 1024, 'x'));
    auto *conf = new testtsl::TestConf(dir + "/tsl");
    conf->tslUrl = services.tslUrl();
    conf->tsUrl = services.tsaUrl();
    scrivo::Conf::init(conf);

    // The lists from an empty cache: both downloaded and verified before the callback.
    auto start = Clock::now();
    std::mutex mutex;
    std::condition_variable done;
    bool loaded = false, loadedOk = false;
    scrivo::initialize("scrivo-longterm-bench", [&](const scrivo::Exception *e) {
        std::lock_guard<std::mutex> lock(mutex);
        loaded = true;
        loadedOk = !e;
        done.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return loaded; });
    }
    const double listsMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("trusted lists from an empty cache: %.1f ms (%d + %d requests)  %s\n", listsMs,
                services.tslRequests("/eu-lotl.xml"), services.tslRequests("/XQ.xml"), loadedOk ? "loaded" : "FAILED");
    bool ok = loadedOk;

    std::printf("%-20s %-10s %9s %9s %9s %7s %7s\n", "profile", "step", "mean ms", "median", "max", "TSA/1", "OCSP/1");
    struct Profile { const char *name; double tsaSign, ocspSign, ocspValidate; };
    const Profile profiles[] = {
        {"BES", 0, 0, 1},                 // no revocation data: asked at validation
        {"time-stamp", 1, 1, 0},
        {"time-stamp-archive", 2, 1, 0},
    };
    for(const Profile &p: profiles)
    {
        auto path = [&](int i) { return dir + "/" + p.name + "-" + std::to_string(i) + ".asice"; };
        ok = report(p.name, "sign", run(services, count, [&](int i) {
            auto c = scrivo::Container::createPtr(path(i));
            c->addDataFile(dir + "/data.txt", "text/plain");
            SoftSigner signer(services.qualified());
            signer.setProfile(p.name);
            c->sign(&signer);
            c->save();
        }), p.tsaSign, p.ocspSign) && ok;
        ok = report(p.name, "validate", run(services, count, [&](int i) { validateAll(path(i)); }), 0, p.ocspValidate) && ok;
    }
    ok = report("time-stamp", "extend", run(services, count, [&](int i) {
        const std::string path = dir + "/time-stamp-" + std::to_string(i) + ".asice";
        auto c = scrivo::Container::openPtr(path);
        SoftSigner signer(services.qualified());
        unsigned int extended = 0;
        if(scrivo::Container::extendContainerValidity(*c, &signer, extended) || extended != 1)
            throw scrivo::Exception(__FILE__, __LINE__, "Not extended in place");
        c->save();
    }), 1, 0) && ok;

    scrivo::terminate();
    scrivo::Conf::init(nullptr);
    testpki::run("rm -rf " + dir);
    std::printf("%s\n", ok ? "all targets met" : "some targets missed");
    return ok ? 0 : 1;
}
