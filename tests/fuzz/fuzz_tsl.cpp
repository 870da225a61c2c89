// A trusted list: the parser (services, pointers, times) and the verified load as the home
// territory's list beside a sound list of lists.
#include "FuzzScrivo.h"

#include "TrustStore.h"

#include <cstddef>
#include <cstdint>

namespace {
// Puts the same bytes through the trusted-list code twice: parsed directly, with the services read
// and the enveloped signature checked, then stored as XQ.xml in a prepared cache and loaded by the
// trust store. Each half catches its own exceptions, so a list the parser rejects still reaches
// the load.
std::string loadDir()
{
    return fuzz::workDir() + "/load";
}
fuzz::QuietConf *g_conf = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::startLibrary();
    ::mkdir(loadDir().c_str(), 0700);
    testtsl::writeStandardCache(loadDir());
    g_conf = new fuzz::QuietConf(loadDir());
    g_conf->allowExpired = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<unsigned char> bytes(data, data + size);
    try {
        scrivo::tsl::List list = scrivo::tsl::parseList(bytes, "input.xml");
        std::vector<scrivo::TrustService> services;
        scrivo::tsl::readServices(list, services);
        for(const scrivo::TrustService &s: services)
            (void)s.grantedAt(std::time(nullptr));
        // Comes after the services, so a failing signature does not keep them from being read.
        scrivo::tsl::verifyEnveloped(list.doc.get(), {testpki::Pki::instance().tsl.cert}, "input.xml");
    } catch(const scrivo::Exception &) {
    }
    fuzz::writeInput(data, size, "load/XQ.xml");
    try {
        scrivo::TrustStore::instance().load(*g_conf);
    } catch(const scrivo::Exception &) {
    }
    return 0;
}
