/*
 * Gives the base classes their default behaviour and runs the library's start and end. initialize
 * records the application's names, installs a configuration if there is none and loads the trust
 * store, in the calling thread or, when a callback is given, in a loader thread. g_libMutex guards
 * the two strings and the loader handle. Threads are joined only after it is released, since a
 * callback that asks for appInfo or userAgent needs the same mutex. terminate ends the loader
 * first and resets the trust store afterwards.
 */
#include <scrivo/Container.h>

#include <scrivo/Conf.h>

#include "Log.h"
#include "TrustStore.h"

#include <mutex>
#include <thread>

namespace scrivo {

const std::string Signature::POLv1 = "POLv1";
const std::string Signature::POLv2 = "POLv2";

Signature::Signature() = default;
Signature::~Signature() = default;
// A signature class that does not override these getters returns empty values, so callers must
// read empty as not available.
std::string Signature::OCSPProducedAt() const { return {}; }
std::string Signature::TimeStampTime() const { return {}; }
X509Cert Signature::OCSPCertificate() const { return {}; }
X509Cert Signature::TimeStampCertificate() const { return {}; }
std::string Signature::policy() const { return {}; }
std::string Signature::SPUri() const { return {}; }
std::string Signature::city() const { return {}; }
std::string Signature::stateOrProvince() const { return {}; }
std::string Signature::postalCode() const { return {}; }
std::string Signature::countryName() const { return {}; }
std::vector<std::string> Signature::signerRoles() const { return {}; }
std::string Signature::signedBy() const { return {}; }
std::vector<unsigned char> Signature::messageImprint() const { return {}; }
std::vector<Signature::TSAInfo> Signature::ArchiveTimeStamps() const { return {}; }
// Without a policy the signature is validated under POLv2.
void Signature::validate() const { validate(POLv2); }

DataFile::DataFile() = default;
DataFile::~DataFile() = default;
ContainerOpenCB::~ContainerOpenCB() = default;
Container::Container() = default;
Container::~Container() = default;
std::vector<Exception> Container::warnings() const { return {}; }

namespace {
std::mutex g_libMutex;
std::string g_appInfo = "libscrivopp";
std::string g_userAgent;
std::thread g_loader;
}

void initialize(const std::string &appInfo, InitializeCallback callback)
{
    initialize(appInfo, {}, std::move(callback));
}

namespace {

/// Ends a loader thread: waits for it, or lets it run out when it is the calling thread
/// (initialize or terminate called from the completion callback).
void finishLoader(std::thread &loader)
{
    if(!loader.joinable())
        return;
    // A thread that joins itself would wait for its own end; join reports this by throwing.
    if(loader.get_id() == std::this_thread::get_id())
        loader.detach();
    else
        loader.join();
}

void runCallback(const InitializeCallback &callback, const Exception *e)
{
    // An exception must not leave the loading thread (that would end the process).
    try {
        callback(e);
    } catch(const std::exception &x) {
        LOG_ERROR("Initialization callback failed: " << x.what());
    } catch(...) {
        LOG_ERROR("Initialization callback failed");
    }
}

} // namespace

void initialize(const std::string &appInfo, const std::string &userAgent, InitializeCallback callback)
{
    std::thread previous;
    {
        std::lock_guard<std::mutex> lock(g_libMutex);
        g_appInfo = appInfo;
        g_userAgent = userAgent.empty() ? appInfo + " libscrivopp/" + version() : userAgent;
        // A configuration that the application installed earlier is kept.
        if(!Conf::instance())
            Conf::init(new XmlConfV5);
        // The handle is moved out under the lock and ended after it, so that a running callback
        // can still take the mutex and finish.
        previous = std::move(g_loader);
    }
    finishLoader(previous);
    TrustStore::instance().setLoading();
    auto load = [] {
        Conf *conf = Conf::instance();
        ConfV5 fallback;
        TrustStore::instance().load(conf ? *conf : fallback);
    };
    // Without a callback the load runs here, and its exceptions go straight to the caller.
    if(!callback)
    {
        load();
        return;
    }
    // Captures copies, because the thread can outlive this call and its parameters.
    auto body = [load, callback] {
        // Each path calls the callback once: with null after success, otherwise with a pointer to
        // a local exception that is valid only during the call.
        try {
            load();
        } catch(const Exception &e) {
            LOG_WARN("Trusted lists: " << e.msg());
            runCallback(callback, &e);
            return;
        } catch(const std::exception &e) {
            Exception wrapped(__FILE__, __LINE__, std::string("Failed to load trusted lists: ") + e.what());
            runCallback(callback, &wrapped);
            return;
        } catch(...) {
            Exception wrapped(__FILE__, __LINE__, "Failed to load trusted lists");
            runCallback(callback, &wrapped);
            return;
        }
        runCallback(callback, nullptr);
    };
    std::thread loader;
    try {
        loader = std::thread(body);
    } catch(...) {
        TrustStore::instance().reset(); // no thread: nothing is loading
        throw;
    }
    std::thread stale;
    {
        std::lock_guard<std::mutex> lock(g_libMutex);
        // A concurrent initialize may have stored its loader meanwhile.
        stale = std::move(g_loader);
        // Assigning to a std::thread that is still joinable ends the process, so the old handle is
        // moved out first and joined after the lock.
        g_loader = std::move(loader);
    }
    finishLoader(stale);
}

void terminate()
{
    std::thread loader;
    {
        std::lock_guard<std::mutex> lock(g_libMutex);
        loader = std::move(g_loader);
    }
    finishLoader(loader);
    // Comes after the join, so a loader cannot fill the store again. When terminate runs inside
    // the callback the thread is only detached, but its load has ended by then.
    TrustStore::instance().reset();
}

std::string appInfo()
{
    std::lock_guard<std::mutex> lock(g_libMutex);
    return g_appInfo;
}

std::string userAgent()
{
    std::lock_guard<std::mutex> lock(g_libMutex);
    return g_userAgent;
}

std::string version()
{
    return "1.0.0";
}

} // namespace scrivo
