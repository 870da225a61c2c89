/*
 * Supplies the library's settings through one shared object. Conf and ConfV5 return fixed
 * defaults, and XmlConfV5 overlays them with values read from a system XML file and a per-user XML
 * file. Construction loads both files into maps; after that a getter looks its key up there and
 * falls back to the inherited default when the key is absent. Setters change the maps under the
 * object's mutex and rewrite the user file, except for passwords, which stay in memory. Conf::init
 * has to install an object before instance() returns anything but null, and a separate mutex
 * guards that pointer.
 */
#include <scrivo/Conf.h>

#include <scrivo/Exception.h>

#include "FileUtil.h"
#include "Log.h"
#include "XmlUtil.h"

#include <libxml/tree.h>

#include <openssl/crypto.h>

#include <cstdlib>
#include <map>
#include <mutex>

using namespace scrivo;

namespace {
std::mutex g_confMutex;

// A variable that is set but empty counts as unset; otherwise an empty XDG_CACHE_HOME would give a
// path that starts at the file system root.
std::string envOr(const char *name, const std::string &fallback)
{
    const char *value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

std::string homeDir()
{
    return envOr("HOME", "/tmp");
}
} // namespace

std::unique_ptr<Conf> Conf::s_instance;

Conf::Conf() = default;
Conf::~Conf() = default;

// Takes ownership of conf and deletes the previous object, so pointers obtained earlier from
// instance() dangle once a different object is installed. Null removes the current configuration.
void Conf::init(Conf *conf)
{
    std::lock_guard<std::mutex> lock(g_confMutex);
    // Resetting a unique_ptr to the pointer it already holds would delete the object and keep its
    // address, so installing the same object again must do nothing.
    if(s_instance.get() != conf)
        s_instance.reset(conf);
}

// The lock covers only the read of the pointer. Ownership stays with s_instance, so the caller
// must not delete the result.
Conf *Conf::instance()
{
    std::lock_guard<std::mutex> lock(g_confMutex);
    return s_instance.get();
}

// These defaults are also the fallbacks of the XmlConfV5 getters, so changing one here changes the
// result wherever the files leave that key out.
int Conf::logLevel() const { return 2; }
std::string Conf::logFile() const { return {}; }
std::string Conf::libscrivoConf() const { return "/etc/libscrivopp/scrivo.conf"; }
std::string Conf::certsPath() const { return "/usr/share/libscrivopp/certs"; }
std::string Conf::xsdPath() const { return "/usr/share/libscrivopp/schema"; }
std::string Conf::PKCS11Driver() const { return "opensc-pkcs11.so"; }
std::string Conf::proxyHost() const { return {}; }
std::string Conf::proxyPort() const { return {}; }
std::string Conf::proxyUser() const { return {}; }
std::string Conf::proxyPass() const { return {}; }
bool Conf::proxyForceSSL() const { return false; }
bool Conf::proxyTunnelSSL() const { return true; }
std::string Conf::digestUri() const { return "http://www.w3.org/2001/04/xmlenc#sha256"; }
std::string Conf::signatureDigestUri() const { return "http://www.w3.org/2001/04/xmlenc#sha256"; }
std::string Conf::ocsp(const std::string &) const { return {}; }
std::string Conf::TSUrl() const { return {}; }
std::string Conf::verifyServiceUri() const { return {}; }
std::string Conf::PKCS12Cert() const { return {}; }
std::string Conf::PKCS12Pass() const { return {}; }
bool Conf::PKCS12Disable() const { return false; }
bool Conf::allowExpiredTrustList() const { return false; }
bool Conf::TSLAutoUpdate() const { return true; }
// With XDG_CACHE_HOME unset and HOME=/home/u this gives /home/u/.cache/libscrivopp/tsl.
std::string Conf::TSLCache() const
{
    return envOr("XDG_CACHE_HOME", homeDir() + "/.cache") + "/libscrivopp/tsl";
}
std::vector<X509Cert> Conf::TSLCerts() const { return {}; }
bool Conf::TSLOnlineDigest() const { return true; }
int Conf::TSLTimeOut() const { return 10; }
std::string Conf::TSLUrl() const { return {}; }
X509Cert Conf::verifyServiceCert() const { return X509Cert(); }
std::vector<std::string> Conf::OCSPTMProfiles() const { return {}; }

ConfV5::ConfV5() = default;
ConfV5::~ConfV5() = default;

// Null both when nothing is installed and when the installed object is a Conf that does not derive
// from ConfV5.
ConfV5 *ConfV5::instance()
{
    return dynamic_cast<ConfV5 *>(Conf::instance());
}

// Wraps the single verifyServiceCert() in a list. A certificate that tests false gives an empty
// list, not a list with one unusable entry.
std::vector<X509Cert> ConfV5::validationServiceCerts() const
{
    X509Cert cert = verifyServiceCert();
    return cert ? std::vector<X509Cert>{cert} : std::vector<X509Cert>{};
}

std::vector<X509Cert> ConfV5::timeStampCerts() const { return {}; }

// Keys of the configuration files.
namespace {
const char LOG_LEVEL[] = "log.level";
const char LOG_FILE[] = "log.file";
const char PKCS11_DRIVER[] = "pkcs11.driver.path";
const char PROXY_HOST[] = "proxy.host";
const char PROXY_PORT[] = "proxy.port";
const char PROXY_USER[] = "proxy.user";
const char PROXY_PASS[] = "proxy.pass";
const char PROXY_FORCE_SSL[] = "proxy.forceSSL";
const char PROXY_TUNNEL_SSL[] = "proxy.tunnelSSL";
const char DIGEST_URI[] = "signer.digestUri";
const char SIGNATURE_DIGEST_URI[] = "signer.signatureDigestUri";
const char TS_URL[] = "ts.url";
const char VERIFY_SERVICE_URI[] = "verify.serviceUri";
const char PKCS12_CERT[] = "pkcs12.cert";
const char PKCS12_PASS[] = "pkcs12.pass";
const char PKCS12_DISABLE[] = "pkcs12.disable";
const char TSL_AUTOUPDATE[] = "tsl.autoupdate";
const char TSL_CACHE[] = "tsl.cache";
const char TSL_ONLINE_DIGEST[] = "tsl.onlineDigest";
const char TSL_TIMEOUT[] = "tsl.timeOut";
const char TSL_URL[] = "tsl.url";

// Compares text, not addresses, because key is a std::string. load() uses this to refuse passwords
// from the user file and set() to keep them out of it, so a new password key has to be added here
// too.
bool isSecret(const std::string &key) { return key == PROXY_PASS || key == PKCS12_PASS; }
} // namespace

struct XmlConfV5::Private
{
    // Mutable so that the const getters can lock it. It is not recursive: code that already holds
    // it must read the maps directly and not through get().
    mutable std::mutex mutex;
    std::map<std::string, std::string> system;   // system file
    std::map<std::string, std::string> user;     // user file, written by the setters
    std::map<std::string, std::string> secrets;  // set in this process only
    std::map<std::string, std::string> ocsp;     // issuer CN -> responder

    // Wipes the passwords before the map frees their memory.
    ~Private()
    {
        for(auto &[key, value]: secrets)
            OPENSSL_cleanse(value.data(), value.size());
    }

    // Merges one file into a map; a file that is unreadable, empty or has another root element
    // changes nothing. No lock is taken, because only the constructor calls this, before other
    // threads can know the object. Responder entries from both files share the ocsp map, so the
    // user file, loaded second, replaces a system entry for the same issuer.
    void load(const std::string &path, std::map<std::string, std::string> &into, bool allowSecrets)
    {
        std::vector<unsigned char> data;
        if(path.empty() || !file::readFile(path, data, 1024 * 1024) || data.empty())
            return;
        xml::DocPtr doc;
        try {
            doc = xml::parse(data, path);
        } catch(const Exception &) {
            return; // a damaged file leaves the defaults in effect
        }
        xmlNode *root = xmlDocGetRootElement(doc.get());
        if(!xml::is(root, nullptr, "configuration"))
            return;
        for(xmlNode *node: xml::children(root))
        {
            if(xml::is(node, nullptr, "param"))
            {
                std::string name = xml::attr(node, "name");
                // Nameless parameters are dropped, and so are passwords unless the caller allows
                // them, which the constructor does for the system file alone.
                if(name.empty() || (isSecret(name) && !allowSecrets))
                    continue;
                // Assignment rather than insertion, so the last of several parameters with the
                // same name wins.
                into[name] = xml::text(node);
            }
            else if(xml::is(node, nullptr, "ocsp"))
                ocsp[xml::attr(node, "issuer")] = xml::text(node);
        }
    }

    // Returns true and fills value when a map has the key; otherwise value is left as it was and
    // the caller applies its fallback.
    bool get(const char *key, std::string &value) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The order sets the precedence. With proxy.host given as "a" in the system file and "b"
        // in the user file, the result is "b".
        for(const auto *map: {&secrets, &user, &system})
        {
            auto it = map->find(key);
            if(it != map->end())
            {
                value = it->second;
                return true;
            }
        }
        return false;
    }

    // A key stored with an empty value counts as found and returns the empty string, so a setter
    // can blank out a non-empty default.
    std::string str(const char *key, const std::string &fallback) const
    {
        std::string value;
        return get(key, value) ? value : fallback;
    }

    // The fallback applies only when the key is absent. Any stored text other than "true" or "1",
    // such as "yes" or "TRUE", reads as false.
    bool flag(const char *key, bool fallback) const
    {
        std::string value;
        if(!get(key, value))
            return fallback;
        return value == "true" || value == "1";
    }

    int number(const char *key, int fallback) const
    {
        std::string value;
        if(!get(key, value))
            return fallback;
        char *end = nullptr;
        long n = std::strtol(value.c_str(), &end, 10);
        // The whole text must be a number: "10" gives 10, while "10s" stops at the "s" and gives
        // the fallback. Empty text needs its own test, because strtol then leaves end on the
        // terminator as if all had been read. The range check comes before the narrowing to int.
        return end && *end == '\0' && !value.empty() && n >= -0x7FFFFFFF && n <= 0x7FFFFFFF ? int(n) : fallback;
    }

    // Stores a value and, for anything but a password, writes the user file while still holding
    // the mutex, so concurrent setters cannot interleave their saves.
    void set(const std::string &key, const std::string &value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if(isSecret(key))
        {
            auto it = secrets.find(key);
            // The old password is wiped first, since the assignment may free its buffer with the
            // text still in it.
            if(it != secrets.end())
                OPENSSL_cleanse(it->second.data(), it->second.size());
            secrets[key] = value;
            return;
        }
        auto it = user.find(key);
        // An unchanged value skips the file write. The comparison is with the user map only, so a
        // value equal to the system one is still recorded for the user.
        if(it != user.end() && it->second == value)
            return;
        user[key] = value;
        try {
            save();
        } catch(const Exception &e) {
            // The value stays in effect for this process.
            LOG_WARN("Failed to store the configuration: " << e.msg());
        }
    }

    // Called by set() with the mutex held, hence the direct use of the user map. Failures leave as
    // exceptions, which set() catches.
    void save() const
    {
        xml::DocPtr doc = xml::newDocument("configuration");
        xmlNodePtr root = xmlDocGetRootElement(doc.get());
        for(const auto &[key, value]: user)
        {
            // xmlNewTextChild escapes characters such as "&" in the value; xmlNewChild would
            // expect them to be escaped already, which matters for URLs with a query.
            xmlNodePtr param = xmlNewTextChild(root, nullptr, BAD_CAST "param", BAD_CAST value.c_str());
            xmlNewProp(param, BAD_CAST "name", BAD_CAST key.c_str());
        }
        std::vector<unsigned char> bytes = xml::serialize(doc.get());
        std::string path = XmlConfV5::userConfPath();
        // The directory has to exist before the file is written. Both modes give access to the
        // owner only.
        file::makePath(file::dirName(path), 0700);
        file::writeFileAtomic(path, bytes, 0600);
    }
};

// The second parameter is unnamed and has no effect. An empty path selects libscrivoConf(), and
// since this runs in a constructor, an override in a further derived class is not reached.
XmlConfV5::XmlConfV5(const std::string &path, const std::string &)
    : d(std::make_unique<Private>())
{
    d->load(path.empty() ? libscrivoConf() : path, d->system, true);
    d->load(userConfPath(), d->user, false);
}

XmlConfV5::~XmlConfV5() = default;

XmlConfV5 *XmlConfV5::instance()
{
    return dynamic_cast<XmlConfV5 *>(Conf::instance());
}

std::string XmlConfV5::userConfPath()
{
    return envOr("XDG_CONFIG_HOME", homeDir() + "/.config") + "/libscrivopp/scrivo.conf";
}

// The getters name ConfV5:: explicitly to obtain the inherited default; an unqualified call would
// dispatch back to the same getter and recurse without end.
int XmlConfV5::logLevel() const { return d->number(LOG_LEVEL, ConfV5::logLevel()); }
std::string XmlConfV5::logFile() const { return d->str(LOG_FILE, ConfV5::logFile()); }
std::string XmlConfV5::PKCS11Driver() const { return d->str(PKCS11_DRIVER, ConfV5::PKCS11Driver()); }
std::string XmlConfV5::proxyHost() const { return d->str(PROXY_HOST, ConfV5::proxyHost()); }
std::string XmlConfV5::proxyPort() const { return d->str(PROXY_PORT, ConfV5::proxyPort()); }
std::string XmlConfV5::proxyUser() const { return d->str(PROXY_USER, ConfV5::proxyUser()); }
std::string XmlConfV5::proxyPass() const { return d->str(PROXY_PASS, ConfV5::proxyPass()); }
bool XmlConfV5::proxyForceSSL() const { return d->flag(PROXY_FORCE_SSL, ConfV5::proxyForceSSL()); }
bool XmlConfV5::proxyTunnelSSL() const { return d->flag(PROXY_TUNNEL_SSL, ConfV5::proxyTunnelSSL()); }
std::string XmlConfV5::digestUri() const { return d->str(DIGEST_URI, ConfV5::digestUri()); }
std::string XmlConfV5::signatureDigestUri() const { return d->str(SIGNATURE_DIGEST_URI, ConfV5::signatureDigestUri()); }
// Locks by itself because get() does not search the ocsp map. The issuer must match the file's
// attribute exactly.
std::string XmlConfV5::ocsp(const std::string &issuer) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    auto it = d->ocsp.find(issuer);
    return it != d->ocsp.end() ? it->second : ConfV5::ocsp(issuer);
}
std::string XmlConfV5::TSUrl() const { return d->str(TS_URL, ConfV5::TSUrl()); }
std::string XmlConfV5::verifyServiceUri() const { return d->str(VERIFY_SERVICE_URI, ConfV5::verifyServiceUri()); }
std::string XmlConfV5::PKCS12Cert() const { return d->str(PKCS12_CERT, ConfV5::PKCS12Cert()); }
std::string XmlConfV5::PKCS12Pass() const { return d->str(PKCS12_PASS, ConfV5::PKCS12Pass()); }
bool XmlConfV5::PKCS12Disable() const { return d->flag(PKCS12_DISABLE, ConfV5::PKCS12Disable()); }
bool XmlConfV5::TSLAutoUpdate() const { return d->flag(TSL_AUTOUPDATE, ConfV5::TSLAutoUpdate()); }
std::string XmlConfV5::TSLCache() const { return d->str(TSL_CACHE, ConfV5::TSLCache()); }
bool XmlConfV5::TSLOnlineDigest() const { return d->flag(TSL_ONLINE_DIGEST, ConfV5::TSLOnlineDigest()); }
int XmlConfV5::TSLTimeOut() const { return d->number(TSL_TIMEOUT, ConfV5::TSLTimeOut()); }
std::string XmlConfV5::TSLUrl() const { return d->str(TSL_URL, ConfV5::TSLUrl()); }

// The setters turn their argument into the text that str(), flag() and number() read back, so
// booleans must be written as "true" or "false".
void XmlConfV5::setProxyHost(const std::string &host) { d->set(PROXY_HOST, host); }
void XmlConfV5::setProxyPort(const std::string &port) { d->set(PROXY_PORT, port); }
void XmlConfV5::setProxyUser(const std::string &user) { d->set(PROXY_USER, user); }
// Lasts only as long as this object: set() puts it among the secrets, and save() writes the user
// map alone.
void XmlConfV5::setProxyPass(const std::string &pass) { d->set(PROXY_PASS, pass); }
void XmlConfV5::setProxyTunnelSSL(bool enable) { d->set(PROXY_TUNNEL_SSL, enable ? "true" : "false"); }
void XmlConfV5::setPKCS12Cert(const std::string &cert) { d->set(PKCS12_CERT, cert); }
void XmlConfV5::setPKCS12Pass(const std::string &pass) { d->set(PKCS12_PASS, pass); }
void XmlConfV5::setPKCS12Disable(bool disable) { d->set(PKCS12_DISABLE, disable ? "true" : "false"); }
void XmlConfV5::setTSLOnlineDigest(bool enable) { d->set(TSL_ONLINE_DIGEST, enable ? "true" : "false"); }
void XmlConfV5::setTSLTimeOut(int timeOut) { d->set(TSL_TIMEOUT, std::to_string(timeOut)); }
void XmlConfV5::setTSUrl(const std::string &url) { d->set(TS_URL, url); }
void XmlConfV5::setVerifyServiceUri(const std::string &url) { d->set(VERIFY_SERVICE_URI, url); }
