/*
 * Keeps the trusted lists on disk and in memory and judges certificates by them. Trust starts from
 * the configured certificates, which verify the list of lists; its pointers then carry the
 * certificates that verify each territory's list. TrustStore::load optionally refreshes the cached
 * files, reads them back with full verification and publishes the services under a mutex, while
 * readers of the store wait as long as the state is Loading. checkCertificate takes a copy of
 * those services, builds a chain to one of their certificates and requires a suitable service to
 * have been granted at the given time.
 */
#include "TrustStore.h"

#include "Causes.h"
#include "Crypto.h"
#include "Http.h"
#include "FileUtil.h"
#include "Log.h"
#include "XmlUtil.h"

#include <algorithm>
#include <condition_variable>
#include <openssl/x509.h>
#include <cstring>
#include <mutex>

namespace scrivo {

namespace svc {
// Service types are compared as whole strings. checkCertificate maps the CA types to signing, the
// TSA types to time-stamping and the OCSP types to OCSP responders; readServices drops a service
// whose current type is not among these.
const char CA_QC[] = "http://uri.etsi.org/TrstSvc/Svctype/CA/QC";
const char CA_PKC[] = "http://uri.etsi.org/TrstSvc/Svctype/CA/PKC";
const char TSA[] = "http://uri.etsi.org/TrstSvc/Svctype/TSA";
const char TSA_QTST[] = "http://uri.etsi.org/TrstSvc/Svctype/TSA/QTST";
const char TSA_TSS_QC[] = "http://uri.etsi.org/TrstSvc/Svctype/TSA/TSS-QC";
const char OCSP[] = "http://uri.etsi.org/TrstSvc/Svctype/Certstatus/OCSP";
const char OCSP_QC[] = "http://uri.etsi.org/TrstSvc/Svctype/Certstatus/OCSP/QC";
}

namespace {

const char TSL_NS[] = "http://uri.etsi.org/02231/v2#";
const char TSLX_NS[] = "http://uri.etsi.org/02231/v2/additionaltypes#";
const char TSL_MIME[] = "application/vnd.etsi.tsl+xml";
// Bounds both the cached file that is read and the body that is downloaded.
const size_t MAX_LIST_SIZE = 64 * 1024 * 1024;

// Any status not named here, including an empty one, counts as not granted.
bool isGrantedStatus(const std::string &status)
{
    static const char *const granted[] = {
        "http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/granted",
        "http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/recognisedatnationallevel",
        // Statuses of lists before the 2016 scheme.
        "http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/undersupervision",
        "http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/supervisionincessation",
        "http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/accredited",
        "http://uri.etsi.org/TrstSvc/Svcstatus/undersupervision",
        "http://uri.etsi.org/TrstSvc/Svcstatus/supervisionincessation",
        "http://uri.etsi.org/TrstSvc/Svcstatus/accredited",
    };
    for(const char *g: granted)
        if(status == g)
            return true;
    return false;
}

bool isKnownServiceType(const std::string &type)
{
    for(const char *t: {svc::CA_QC, svc::CA_PKC, svc::TSA, svc::TSA_QTST, svc::TSA_TSS_QC, svc::OCSP, svc::OCSP_QC})
        if(type == t)
            return true;
    return false;
}

// Gathers the certificates of every DigitalId. Identities given in another form, such as a subject
// name, add nothing, so the result can be empty.
std::vector<X509Cert> digitalIds(const xmlNode *identity)
{
    std::vector<X509Cert> certs;
    for(xmlNode *id: xml::children(identity, TSL_NS, "DigitalId"))
        for(xmlNode *c: xml::children(id, TSL_NS, "X509Certificate"))
        {
            try {
                certs.emplace_back(xml::fromBase64(xml::text(c)));
            } catch(const Exception &) {
                // an unreadable identity is skipped
            }
        }
    return certs;
}

void checkExpiry(const tsl::List &list, const std::string &path, const Conf &conf)
{
    // parseList sets closed when NextUpdate is absent or unreadable, so such a list is handled
    // like one whose date has passed. The configuration can turn the error into a warning.
    if(list.closed || list.nextUpdate < std::time(nullptr))
    {
        if(!conf.allowExpiredTrustList())
            THROW_SCRIVO(Exception::ValidationDataMissing, "Trusted list " + path + " has expired" +
                (list.closed ? std::string() : " (next update was due " + tsl::formatTime(list.nextUpdate) + ")"));
        LOG_WARN("Using expired trusted list " << path);
    }
}

// The expiry is judged after the signature, so the date it relies on is one that a configured or
// pointed-to signer has vouched for.
tsl::List readList(const std::string &path, const std::vector<X509Cert> &signers, const Conf &conf)
{
    std::vector<unsigned char> data;
    if(!file::readFile(path, data, MAX_LIST_SIZE))
        THROW_SCRIVO(Exception::ValidationDataMissing, "Failed to read trusted list " + path);
    tsl::List list = tsl::parseList(data, path);
    tsl::verifyEnveloped(list.doc.get(), signers, path);
    checkExpiry(list, path, conf);
    return list;
}

} // namespace

// Relies on history being sorted newest first, as readServices leaves it: the first entry that
// does not start after t is the one in force at t. With starts 300, 200 and 100 and t = 250, the
// entry of 300 is skipped and that of 200 decides. A t before the oldest start gives false and
// leaves typeAt untouched.
bool TrustService::grantedAt(std::time_t t, std::string *typeAt) const
{
    for(const auto &[start, value]: history)
    {
        if(start > t)
            continue;
        // Each value is "status|type", because a service can change its type over time. Without a
        // bar the whole value is the status and the service's current type applies.
        size_t bar = value.find('|');
        std::string status = value.substr(0, bar);
        if(typeAt)
            *typeAt = bar == std::string::npos ? type : value.substr(bar + 1);
        return isGrantedStatus(status);
    }
    return false;
}

// The mutex guards state and services together, so a reader never sees a state that belongs to
// another set of services. The condition is signalled whenever the state is set to something other
// than Loading.
struct TrustStore::Private
{
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    State state = State::Empty;
    std::vector<TrustService> services;
};

TrustStore::TrustStore() : d(std::make_unique<Private>()) {}

TrustStore &TrustStore::instance()
{
    static TrustStore store;
    return store;
}

// After this call services() blocks until load or reset changes the state, so one of them must
// follow. No notification is needed, as waiters only wait for Loading to end.
void TrustStore::setLoading()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->state = State::Loading;
}

void TrustStore::reset()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->state = State::Empty;
    d->services.clear();
    // Releases readers that were waiting for a load; they get the state Empty and no services.
    d->changed.notify_all();
}

// Blocks while a load is under way, then returns a copy made under the lock. The caller can work
// on it at length while another thread reloads or resets the store.
std::vector<TrustService> TrustStore::services(State *state) const
{
    std::unique_lock<std::mutex> lock(d->mutex);
    d->changed.wait(lock, [this] { return d->state != State::Loading; });
    if(state)
        *state = d->state;
    return d->services;
}

namespace {

/// The published digest of a list: the list's address with the extension ".sha2".
std::string digestUrl(const std::string &url)
{
    size_t slash = url.rfind('/');
    size_t dot = url.rfind('.');
    // Only a dot after the last slash starts an extension: "lists/eu.xml" gives "lists/eu.sha2",
    // while in "a.b/list" the dot belongs to a directory and the result is "a.b/list.sha2".
    return (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? url.substr(0, dot) : url) + ".sha2";
}

/// The digest a ".sha2" file holds: Base64 or hexadecimal SHA-256.
std::vector<unsigned char> readPublishedDigest(const std::vector<unsigned char> &body)
{
    std::string text(body.begin(), body.end());
    text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }), text.end());
    // The two forms cannot be confused: 32 bytes take 64 characters in hexadecimal but 44 in
    // padded Base64. White space, such as a final line break, has been removed before the length
    // is tested.
    if(text.size() == 64 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos)
    {
        std::vector<unsigned char> out;
        // Two digits make one byte, so "0a" gives 10. The test above has already ruled out
        // characters that would make stoi throw.
        for(size_t i = 0; i < 64; i += 2)
            out.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
        return out;
    }
    std::vector<unsigned char> out = xml::fromBase64(text);
    if(out.size() != 32)
        THROW_SCRIVO(Exception::ServiceUrlInvalid, "The published digest is not a SHA-256 digest");
    return out;
}

/// Brings the cached copy of one list up to date from url. A list replaces the cached one
/// only when it verifies with one of signers, is of the territory and has a sequence number
/// at least that of the cached one; it is written beside the cached file and renamed over it.
/// Returns the list in effect afterwards; throws when there is none.
tsl::List refreshList(const Conf &conf, const std::string &url, const std::string &path, const std::string &territory,
                      const std::vector<X509Cert> &signers)
{
    std::unique_ptr<tsl::List> cached;
    std::vector<unsigned char> cachedBytes;
    try {
        if(file::readFile(path, cachedBytes, MAX_LIST_SIZE))
        {
            // cached is set before the signature is checked, so the handler below must drop it
            // again when verification throws. The raw bytes stay in cachedBytes for the comparison
            // with the published digest.
            cached = std::make_unique<tsl::List>(tsl::parseList(cachedBytes, path));
            tsl::verifyEnveloped(cached->doc.get(), signers, path);
            if(!territory.empty() && cached->territory != territory)
                cached.reset();
        }
    } catch(const Exception &e) {
        LOG_WARN("Cached trusted list " << path << " is not usable: " << e.msg());
        cached.reset();
    }
    // A list is left alone for a day after its file was last written or touched, provided its next
    // update is still to come. An expired or undated list is asked for again regardless of the
    // file's age.
    const bool current = cached && !cached->closed && cached->nextUpdate > std::time(nullptr);
    const long long age = file::ageSeconds(path);
    // With no address to fetch from, a verified cached copy is returned even if it has expired;
    // readList applies the expiry rule when load reads the file.
    if(url.empty() || (current && age >= 0 && age < 24 * 3600))
    {
        if(!cached)
            THROW_SCRIVO(Exception::ValidationDataMissing, "No trusted list " + path);
        return std::move(*cached);
    }
    try {
        http::Request request;
        request.service = http::Service::TrustedList;
        request.timeout = std::max(1, conf.TSLTimeOut());
        // The digest saves a download only when there is a verified copy to keep, so without one
        // the list is fetched directly.
        if(cached && conf.TSLOnlineDigest())
        {
            request.url = digestUrl(url);
            request.maxSize = 1024;
            std::vector<unsigned char> published;
            try {
                published = readPublishedDigest(http::send(request).body);
            } catch(const Exception &e) {
                LOG_WARN("No published digest of " << url << ": " << e.msg());
            }
            // If the digest could not be had, published is empty and cannot equal a 32-byte
            // SHA-256 value, so the full download follows.
            if(published == crypto::digest(EVP_sha256(), cachedBytes))
            {
                // Unchanged: not fetched again.
                file::touch(path);
                return std::move(*cached);
            }
        }
        request.url = url;
        request.maxSize = MAX_LIST_SIZE;
        request.accept = {TSL_MIME, "application/xml", "text/xml"};
        std::vector<unsigned char> body = http::send(request).body;
        tsl::List list = tsl::parseList(body, url);
        // The downloaded bytes must pass the signature and territory checks before anything is
        // written, so a bad reply leaves the cached file as it was.
        tsl::verifyEnveloped(list.doc.get(), signers, url);
        if(!territory.empty() && list.territory != territory)
            THROW_SCRIVO(Exception::ValidationDataMissing, "Trusted list " + url + " is of territory " + list.territory + ", not " + territory);
        // Guards against being served an older list. With 42 cached, 41 is refused and the cached
        // list stays in effect, while another 42 is accepted and replaces the file.
        if(cached && list.sequenceNumber < cached->sequenceNumber)
        {
            LOG_WARN("Trusted list " << url << " has sequence number " << list.sequenceNumber << ", older than the cached "
                     << cached->sequenceNumber);
            return std::move(*cached);
        }
        file::makePath(file::dirName(path), 0700);
        file::writeFileAtomic(path, body, 0644);
        LOG_INFO("Trusted list " << path << " updated from " << url << " (sequence number " << list.sequenceNumber << ")");
        return list;
    } catch(const Exception &e) {
        // Network, parsing, signature and file errors raised as Exception all end here. A verified
        // cached copy hides the failure from the caller; without one the exception goes on.
        LOG_WARN("Trusted list " << url << " not updated: " << e.msg());
        if(!cached)
            throw;
        return std::move(*cached);
    }
}

} // namespace

// The list of lists comes first, because its pointers give the address, territory and signer
// certificates of the others. Its own failure is thrown to the caller, whereas one failing
// territory is logged and the rest are still refreshed.
void TrustStore::update(const Conf &conf)
{
    const std::string cache = conf.TSLCache();
    std::vector<X509Cert> lotlCerts = conf.TSLCerts();
    // The empty territory turns off the territory check for the list of lists.
    tsl::List lotl = refreshList(conf, conf.TSLUrl(), cache + "/eu-lotl.xml", {}, lotlCerts);
    for(const tsl::Pointer &pointer: lotl.pointers)
    {
        try {
            refreshList(conf, pointer.location, cache + "/" + pointer.territory + ".xml", pointer.territory, pointer.certs);
        } catch(const Exception &e) {
            LOG_WARN("Trusted list of " << pointer.territory << " not available: " << e.msg());
        }
    }
}

void TrustStore::load(const Conf &conf)
{
    std::vector<TrustService> services;
    Exception problems(__FILE__, __LINE__, "Failed to load trusted lists");
    problems.setCode(Exception::ValidationDataMissing);
    // Services and state are replaced under one lock and the waiters woken, so every way out of
    // the load must pass through here. The services are moved out, which leaves the local vector
    // no longer usable for its contents.
    auto finish = [&](State state) {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->services = std::move(services);
        d->state = state;
        d->changed.notify_all();
    };
    try {
        if(conf.TSLAutoUpdate())
        {
            try {
                // A failed update does not end the load: the files already in the cache may still
                // be valid, and they are verified again below.
                update(conf);
            } catch(const Exception &e) {
                LOG_WARN("Trusted lists not updated: " << e.msg());
            }
        }
        std::string cache = conf.TSLCache();
        std::vector<X509Cert> lotlCerts = conf.TSLCerts();
        if(lotlCerts.empty())
            THROW_SCRIVO(Exception::ValidationDataMissing, "No certificates are configured for the list of trusted lists");
        tsl::List lotl = readList(cache + "/eu-lotl.xml", lotlCerts, conf);
        tsl::readServices(lotl, services);
        for(const tsl::Pointer &pointer: lotl.pointers)
        {
            std::string path = cache + "/" + pointer.territory + ".xml";
            // A territory whose list was never fetched is passed over without being recorded as a
            // problem.
            if(!file::fileExists(path))
                continue;
            try {
                tsl::List list = readList(path, pointer.certs, conf);
                // The file name is derived from the pointer, so the list's own territory is
                // compared with it. Otherwise a validly signed list under the wrong name would be
                // credited to another territory.
                if(list.territory != pointer.territory)
                    THROW_SCRIVO(Exception::ValidationDataMissing, "Trusted list " + path + " is of territory " + list.territory + ", not " + pointer.territory);
                tsl::readServices(list, services);
            } catch(const Exception &e) {
                LOG_WARN("Trusted list " << path << " not used: " << e.msg());
                // One unusable list does not stop the others. Its problem reaches the caller only
                // if no services are left at the end or the load fails as a whole.
                problems.addCause(e);
            }
        }
    } catch(const Exception &e) {
        problems.addCause(e);
        // Services collected before the failure are discarded, so the state Failed comes with an
        // empty set.
        services.clear();
        finish(State::Failed);
        throw problems;
    } catch(...) {
        // Whatever failed (a configuration override, memory), validations must not wait forever.
        services.clear();
        finish(State::Failed);
        throw;
    }
    // Sound lists may list nothing this library uses; lists that failed and left nothing fail.
    if(services.empty() && !problems.causes().empty())
    {
        finish(State::Failed);
        throw problems;
    }
    finish(State::Loaded);
}

namespace tsl {

// Reads the fields only and verifies nothing; callers pass the result to verifyEnveloped before
// relying on it.
List parseList(const std::vector<unsigned char> &data, const std::string &name)
{
    List list;
    list.doc = xml::parse(data, name);
    xmlNode *root = xmlDocGetRootElement(list.doc.get());
    if(!xml::is(root, TSL_NS, "TrustServiceStatusList"))
        THROW_SCRIVO(Exception::ValidationDataMissing, "File " + name + " is not a trusted list");
    xmlNode *info = xml::child(root, TSL_NS, "SchemeInformation");
    list.territory = xml::text(xml::child(info, TSL_NS, "SchemeTerritory"));
    std::string sequence = xml::text(xml::child(info, TSL_NS, "TSLSequenceNumber"));
    // At most ten digits keep stoull from overflowing, and the second test is still needed because
    // 9999999999 has ten digits but exceeds 32 bits. Any other text leaves sequenceNumber at its
    // initial value.
    if(!sequence.empty() && sequence.size() <= 10 && sequence.find_first_not_of("0123456789") == std::string::npos &&
       std::stoull(sequence) <= 0xFFFFFFFFULL)
        list.sequenceNumber = unsigned(std::stoull(sequence));
    std::string next = xml::text(xml::child(xml::child(info, TSL_NS, "NextUpdate"), TSL_NS, "dateTime"));
    bool ok = false;
    list.nextUpdate = parseTime(next, &ok);
    list.closed = !ok;
    for(xmlNode *p: xml::children(xml::child(info, TSL_NS, "PointersToOtherTSL"), TSL_NS, "OtherTSLPointer"))
    {
        Pointer pointer;
        pointer.location = xml::text(xml::child(p, TSL_NS, "TSLLocation"));
        std::string mime;
        for(xmlNode *other: xml::children(xml::child(p, TSL_NS, "AdditionalInformation"), TSL_NS, "OtherInformation"))
        {
            if(xmlNode *t = xml::child(other, TSL_NS, "SchemeTerritory"))
                pointer.territory = xml::text(t);
            if(xmlNode *m = xml::child(other, TSLX_NS, "MimeType"))
                mime = xml::text(m);
        }
        // The MIME type selects the XML form of a list where other forms are also pointed to. A
        // pointer to the list's own territory is skipped, so a list that refers to itself is not
        // processed again.
        if(mime != TSL_MIME || pointer.territory.empty() || pointer.territory == list.territory)
            continue;
        // The territory names a file of the cache: letters only.
        if(pointer.territory.size() > 8 ||
           pointer.territory.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") != std::string::npos)
            continue;
        // All identities are merged, since a list may be signed with any one of several
        // certificates, for instance around a change of key.
        for(xmlNode *identity: xml::children(xml::child(p, TSL_NS, "ServiceDigitalIdentities"), TSL_NS, "ServiceDigitalIdentity"))
        {
            std::vector<X509Cert> some = digitalIds(identity);
            pointer.certs.insert(pointer.certs.end(), some.begin(), some.end());
        }
        list.pointers.push_back(std::move(pointer));
    }
    return list;
}

// Appends to out, so load can collect the services of several lists in one vector. A service of
// another type, or with no readable certificate, is left out because no chain could be tied to it.
void readServices(const List &list, std::vector<TrustService> &out)
{
    xmlNode *root = xmlDocGetRootElement(list.doc.get());
    for(xmlNode *tsp: xml::children(xml::child(root, TSL_NS, "TrustServiceProviderList"), TSL_NS, "TrustServiceProvider"))
        for(xmlNode *service: xml::children(xml::child(tsp, TSL_NS, "TSPServices"), TSL_NS, "TSPService"))
        {
            xmlNode *info = xml::child(service, TSL_NS, "ServiceInformation");
            TrustService ts;
            ts.territory = list.territory;
            ts.type = xml::text(xml::child(info, TSL_NS, "ServiceTypeIdentifier"));
            if(!isKnownServiceType(ts.type))
                continue;
            xmlNode *names = xml::child(info, TSL_NS, "ServiceName");
            ts.name = xml::text(xml::child(names, TSL_NS, "Name"));
            ts.certs = digitalIds(xml::child(info, TSL_NS, "ServiceDigitalIdentity"));
            if(ts.certs.empty())
                continue;
            // The current status goes in as a history entry of its own, so grantedAt needs to look
            // in one place only. It is added before the older entries, and the stable sort keeps
            // it ahead of one with the same starting time.
            ts.history.emplace_back(parseTime(xml::text(xml::child(info, TSL_NS, "StatusStartingTime"))),
                                    xml::text(xml::child(info, TSL_NS, "ServiceStatus")) + "|" + ts.type);
            for(xmlNode *h: xml::children(xml::child(service, TSL_NS, "ServiceHistory"), TSL_NS, "ServiceHistoryInstance"))
                ts.history.emplace_back(parseTime(xml::text(xml::child(h, TSL_NS, "StatusStartingTime"))),
                                        xml::text(xml::child(h, TSL_NS, "ServiceStatus")) + "|" +
                                        xml::text(xml::child(h, TSL_NS, "ServiceTypeIdentifier")));
            std::stable_sort(ts.history.begin(), ts.history.end(),
                [](const auto &a, const auto &b) { return a.first > b.first; });
            out.push_back(std::move(ts));
        }
}

// Returns 0 when the text does not have the expected form. As 0 is also a valid time, only ok
// tells the two apart; it is false as well when a field is outside its range, although a value is
// then still returned.
std::time_t parseTime(const std::string &text, bool *ok)
{
    // xsd:dateTime: YYYY-MM-DDThh:mm:ss, optional fraction, then Z, +hh:mm, -hh:mm or nothing (UTC).
    if(ok)
        *ok = false;
    const size_t n = text.size();
    auto digits = [&](size_t pos, size_t count, int &value) {
        if(pos + count > n)
            return false;
        value = 0;
        for(size_t i = pos; i < pos + count; ++i)
        {
            if(text[i] < '0' || text[i] > '9')
                return false;
            value = value * 10 + (text[i] - '0');
        }
        return true;
    };
    auto at = [&](size_t pos, char c) { return pos < n && text[pos] == c; };
    int y = 0, mo = 0, da = 0, h = 0, mi = 0, s = 0;
    if(!digits(0, 4, y) || !at(4, '-') || !digits(5, 2, mo) || !at(7, '-') || !digits(8, 2, da) || !at(10, 'T') ||
       !digits(11, 2, h) || !at(13, ':') || !digits(14, 2, mi) || !at(16, ':') || !digits(17, 2, s))
        return 0;
    // The fixed part from the year to the seconds is 19 characters long. A fraction after it must
    // have at least one digit and is dropped.
    size_t pos = 19;
    if(at(pos, '.'))
    {
        size_t start = ++pos;
        while(pos < n && text[pos] >= '0' && text[pos] <= '9')
            ++pos;
        if(pos == start)
            return 0;
    }
    long offset = 0;
    if(at(pos, 'Z'))
        ++pos;
    else if(at(pos, '+') || at(pos, '-'))
    {
        int oh = 0, om = 0;
        if(!digits(pos + 1, 2, oh) || !at(pos + 3, ':') || !digits(pos + 4, 2, om) || oh > 14 || om > 59)
            return 0;
        // Local time is ahead of UTC for a plus sign, so the offset is subtracted at the end:
        // 02:00:00+02:00 gives an offset of 7200 seconds and thus 00:00:00 UTC. A minus sign makes
        // it negative, and subtracting it adds the hours.
        offset = (oh * 3600L + om * 60L) * (text[pos] == '+' ? 1 : -1);
        pos += 6;
    }
    // Anything left over after the zone makes the whole text invalid.
    if(pos != n)
        return 0;
    struct tm tm {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = da;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // A second of 60 is accepted for leap seconds.
    if(ok)
        *ok = mo >= 1 && mo <= 12 && da >= 1 && da <= 31 && h <= 23 && mi <= 59 && s <= 60;
    return timegm(&tm) - offset;
}

std::string formatTime(std::time_t t)
{
    struct tm tm {};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof(buf), "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Verifies in two steps: every reference must match the document's digest, and the signature value
// over SignedInfo, which holds those digests, must verify with one of certs. Only together do they
// tie the content to a signer. Returns normally on success and throws otherwise; an empty certs
// can never succeed.
void verifyEnveloped(xmlDocPtr doc, const std::vector<X509Cert> &certs, const std::string &name)
{
    xmlNode *root = xmlDocGetRootElement(doc);
    std::vector<xmlNode *> sigs = xml::children(root, ns::DS, "Signature");
    if(sigs.size() != 1)
        THROW_SCRIVO(Exception::SignatureFormatError, "Trusted list " + name + " must carry exactly one signature");
    xmlNode *sig = sigs.front();
    xmlNode *signedInfo = xml::child(sig, ns::DS, "SignedInfo");
    std::string c14n = xml::attr(xml::child(signedInfo, ns::DS, "CanonicalizationMethod"), "Algorithm");
    std::string method = xml::attr(xml::child(signedInfo, ns::DS, "SignatureMethod"), "Algorithm");
    std::vector<xmlNode *> refs = xml::children(signedInfo, ns::DS, "Reference");
    crypto::SignatureMethod sm{};
    if(!signedInfo || !xml::isC14NMethod(c14n) || !crypto::signatureMethodByUri(method, sm))
        THROW_SCRIVO(Exception::SignatureFormatError, "Trusted list " + name + " has an unsupported signature");
    bool coversDocument = false;
    for(xmlNode *ref: refs)
    {
        std::string uri = xml::attr(ref, "URI");
        std::string rootId = xml::attr(root, "Id");
        // Two forms of reference cover the whole list: an empty URI that is actually present, and
        // "#" followed by the root's Id, such as "#L1" for the Id "L1". A reference to a mere part
        // would leave the rest of the list unsigned.
        if(!(uri.empty() && xml::hasAttr(ref, "URI")) && !(!rootId.empty() && uri == "#" + rootId))
            THROW_SCRIVO(Exception::SignatureFormatError, "Trusted list " + name + " signs something other than the whole list");
        bool enveloped = false;
        std::vector<std::string> prefixes;
        // Canonical XML 1.0 is the default of XML Signature when no transform names a method; a
        // later canonicalization transform replaces it along with its prefixes.
        std::string refC14n = xml::C14N10;
        for(xmlNode *t: xml::children(xml::child(ref, ns::DS, "Transforms"), ns::DS, "Transform"))
        {
            std::string alg = xml::attr(t, "Algorithm");
            if(alg == "http://www.w3.org/2000/09/xmldsig#enveloped-signature")
                enveloped = true;
            else if(xml::isC14NMethod(alg))
            {
                refC14n = alg;
                prefixes = xml::inclusivePrefixes(t);
            }
            else
                THROW_SCRIVO(Exception::SignatureFormatError, "Trusted list " + name + " uses an unsupported transform " + alg);
        }
        // The signature lies inside the element it signs and cannot cover its own value, so the
        // transform that takes it out is required.
        if(!enveloped)
            THROW_SCRIVO(Exception::SignatureFormatError, "Trusted list " + name + " signature is not enveloped");
        std::string digestUri = xml::attr(xml::child(ref, ns::DS, "DigestMethod"), "Algorithm");
        crypto::Bytes actual = crypto::digest(digestUri, xml::canonicalize(doc, nullptr, sig, refC14n, prefixes));
        if(actual != xml::fromBase64(xml::text(xml::child(ref, ns::DS, "DigestValue"))))
            THROW_SCRIVO(Exception::DigestMismatch, "Trusted list " + name + " has been changed after signing");
        coversDocument = true;
    }
    // Without any reference the loop above checks nothing, and the signature value would say
    // nothing about the list.
    if(!coversDocument)
        THROW_SCRIVO(Exception::SignatureFormatError, "Trusted list " + name + " signature has no reference");
    crypto::Bytes digest = crypto::digest(sm.md, xml::canonicalize(doc, signedInfo, nullptr, c14n,
        xml::inclusivePrefixes(xml::child(signedInfo, ns::DS, "CanonicalizationMethod"))));
    crypto::Bytes value = xml::fromBase64(xml::text(xml::child(sig, ns::DS, "SignatureValue")));
    for(const X509Cert &cert: certs)
    {
        // A certificate that is null or whose key cannot be read is passed over, and the next one
        // is tried.
        EVP_PKEY *key = cert ? X509_get0_pubkey(cert.handle()) : nullptr;
        if(key && crypto::verify(key, sm, digest, value))
            return;
    }
    THROW_SCRIVO(Exception::SignatureValueInvalid, "Trusted list " + name + " is not signed by a configured certificate");
}

} // namespace tsl
} // namespace scrivo

#include <scrivo/Signature.h>

#include <openssl/x509_vfy.h>

namespace scrivo {

namespace {
bool hasKeyUsage(const X509Cert &cert, X509Cert::KeyUsage usage)
{
    std::vector<X509Cert::KeyUsage> usages = cert.keyUsage();
    return std::find(usages.begin(), usages.end(), usage) != usages.end();
}
} // namespace

// Returns the findings instead of throwing them; an empty result means the certificate is
// accepted. The steps run from the certificate's own usage through the chain to the service's
// status, and a failure to establish trust ends them early. builtChain, if given, is filled once a
// chain has been built, even if later findings follow.
Exception::Causes checkCertificate(const X509Cert &cert, const std::vector<X509Cert> &untrusted,
    std::time_t at, const std::string &policy, CertPurpose purpose, std::vector<X509Cert> *builtChain)
{
    Exception::Causes causes;
    TrustStore::State state = TrustStore::State::Empty;
    // Waits for a load in progress. State and services come from the same locked moment.
    std::vector<TrustService> services = TrustStore::instance().services(&state);
    bool signing = purpose == CertPurpose::Signing;
    auto wanted = [purpose](const std::string &type) {
        switch(purpose)
        {
        case CertPurpose::Signing: return type == svc::CA_QC || type == svc::CA_PKC;
        case CertPurpose::TimeStamping: return type == svc::TSA || type == svc::TSA_QTST || type == svc::TSA_TSS_QC;
        case CertPurpose::Ocsp: return type == svc::OCSP || type == svc::OCSP_QC;
        }
        return false;
    };

    // A certificate without a key usage extension is not restricted by it, so only a non-empty
    // usage that lacks both bits is a finding here.
    if(signing && !hasKeyUsage(cert, X509Cert::NonRepudiation) && !hasKeyUsage(cert, X509Cert::DigitalSignature) &&
       !cert.keyUsage().empty())
        causes.push_back(SCRIVO_CAUSE(Exception::CertificateInvalid, "Certificate " + cert.subjectName("CN") + " may not be used for signing"));
    if(purpose == CertPurpose::TimeStamping)
    {
        // A time-stamping unit's certificate is reserved for that purpose (RFC 3161).
        std::vector<std::string> eku = cert.extendedKeyUsage();
        if(std::find(eku.begin(), eku.end(), "1.3.6.1.5.5.7.3.8") == eku.end())
            causes.push_back(SCRIVO_CAUSE(Exception::CertificateInvalid, "Certificate " + cert.subjectName("CN") + " may not be used for time-stamping"));
    }
    if(state != TrustStore::State::Loaded)
    {
        causes.push_back(SCRIVO_CAUSE(Exception::ValidationDataMissing, "Trusted lists are not loaded: the certificate's trust cannot be established"));
        return causes;
    }

    X509_STORE *store = X509_STORE_new();
    // A service is taken in if its type suits the purpose now or did at some time in its history.
    // This choice is deliberately wide: whether it was granted with that type at the time in
    // question is decided after the chain is built.
    for(const TrustService &s: services)
        if(wanted(s.type) || std::any_of(s.history.begin(), s.history.end(),
               [&](const auto &h) { return wanted(h.second.substr(h.second.find('|') + 1)); }))
            for(const X509Cert &c: s.certs)
                X509_STORE_add_cert(store, c.handle());
    STACK_OF(X509) *chainIn = sk_X509_new_null();
    // The stack borrows the certificates from untrusted without taking references, so it is freed
    // below without its elements. X509_STORE_add_cert, by contrast, takes its own reference.
    for(const X509Cert &c: untrusted)
        sk_X509_push(chainIn, c.handle());
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store, cert.handle(), chainIn);
    X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx);
    // Lets a listed certificate end the chain even if it is not self-signed. Trusted lists often
    // name an issuing CA and not its root, and without this flag such a chain would count as
    // incomplete.
    X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
    // Validity periods are judged at the given time and not the present one, so a certificate that
    // has since expired can still pass for an older signature.
    X509_VERIFY_PARAM_set_time(param, at);
    int ok = X509_verify_cert(ctx);
    std::vector<X509Cert> chain;
    if(ok == 1)
    {
        // The built chain belongs to ctx, so its certificates are gathered before ctx is freed.
        STACK_OF(X509) *built = X509_STORE_CTX_get0_chain(ctx);
        for(int i = 0; i < sk_X509_num(built); ++i)
            chain.emplace_back(sk_X509_value(built, i));
    }
    else
    {
        int err = X509_STORE_CTX_get_error(ctx);
        std::string text = X509_verify_cert_error_string(err);
        switch(err)
        {
        // These errors mean that the path did not reach a listed certificate, which is reported as
        // a missing issuer. Others, such as an expired certificate, are reported as an invalid
        // certificate.
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            causes.push_back(SCRIVO_CAUSE(Exception::CertificateIssuerMissing,
                "No trust anchor in the trusted lists for " + cert.subjectName("CN") + ": " + text));
            break;
        default:
            causes.push_back(SCRIVO_CAUSE(Exception::CertificateInvalid,
                "Certificate " + cert.subjectName("CN") + " is not valid at " + tsl::formatTime(at) + ": " + text));
        }
    }
    X509_STORE_CTX_free(ctx);
    sk_X509_free(chainIn);
    X509_STORE_free(store);
    if(ok != 1)
        return causes;
    if(builtChain)
        *builtChain = chain;

    // The service behind the chain, granted at the time.
    bool granted = false, qualifiedService = false;
    // The chain includes the certificate itself, so a service that lists an end certificate
    // directly, as a time-stamping unit may be, is matched as well. The type in force at the time
    // must suit the purpose, not just the current one.
    for(const X509Cert &c: chain)
        for(const TrustService &s: services)
        {
            if(std::find(s.certs.begin(), s.certs.end(), c) == s.certs.end())
                continue;
            std::string typeAt;
            if(s.grantedAt(at, &typeAt) && wanted(typeAt))
            {
                granted = true;
                if(typeAt == svc::CA_QC || typeAt == svc::TSA_QTST)
                    qualifiedService = true;
            }
        }
    if(!granted)
    {
        causes.push_back(SCRIVO_CAUSE(Exception::CertificateIssuerMissing,
            "The trust service behind " + cert.subjectName("CN") + " was not granted at " + tsl::formatTime(at)));
        return causes;
    }
    // The qualified policy adds its demands for signing only: a granted qualified CA service, the
    // compliance statement in the certificate, and the non-repudiation usage. Here an absent key
    // usage extension is a finding, unlike in the general check above.
    if(signing && policy == Signature::POLv2)
    {
        std::vector<std::string> qc = cert.qcStatements();
        if(!qualifiedService)
            causes.push_back(SCRIVO_CAUSE(Exception::NotQualified, "The certificate was not issued by a qualified CA service"));
        if(std::find(qc.begin(), qc.end(), X509Cert::QC_COMPLIANT) == qc.end())
            causes.push_back(SCRIVO_CAUSE(Exception::NotQualified, "The certificate is not a qualified certificate"));
        if(!hasKeyUsage(cert, X509Cert::NonRepudiation))
            causes.push_back(SCRIVO_CAUSE(Exception::NotQualified, "The certificate lacks the non-repudiation key usage"));
    }
    return causes;
}

// Builds the DER form of IssuerSerial: a SEQUENCE of the issuer as GeneralNames and the serial
// number as INTEGER. It is put together from the inside out, since each length must be known
// before its header can be written.
std::vector<unsigned char> issuerSerialDer(const X509Cert &cert)
{
    auto der = [](unsigned char tag, const std::vector<unsigned char> &content) {
        std::vector<unsigned char> out{tag};
        size_t len = content.size();
        // Lengths below 128 take one byte. Longer ones take a byte with the top bit set that
        // counts the length bytes, followed by those bytes with the highest first: 200 becomes 81
        // C8, and 300 becomes 82 01 2C.
        if(len < 0x80)
            out.push_back(static_cast<unsigned char>(len));
        else
        {
            std::vector<unsigned char> bytes;
            for(; len; len >>= 8)
                bytes.insert(bytes.begin(), static_cast<unsigned char>(len & 0xFF));
            out.push_back(static_cast<unsigned char>(0x80 | bytes.size()));
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
        out.insert(out.end(), content.begin(), content.end());
        return out;
    };
    auto encode = [](auto *obj, auto fn) {
        // The first call only asks for the length and the second writes. The second advances the
        // pointer it is given, so p is a copy of the buffer's start; a failed first call yields an
        // empty vector.
        int len = fn(obj, nullptr);
        std::vector<unsigned char> out(size_t(len > 0 ? len : 0), 0);
        unsigned char *p = out.data();
        if(len > 0)
            fn(obj, &p);
        return out;
    };
    std::vector<unsigned char> name = encode(X509_get_issuer_name(cert.handle()),
        [](const X509_NAME *n, unsigned char **p) { return i2d_X509_NAME(n, p); });
    std::vector<unsigned char> serial = encode(X509_get0_serialNumber(cert.handle()),
        [](const ASN1_INTEGER *n, unsigned char **p) { return i2d_ASN1_INTEGER(n, p); });
    // 0xA4 is the explicit context tag 4, which marks a directoryName within GeneralName; the
    // SEQUENCE around it is the GeneralNames list with that single entry.
    std::vector<unsigned char> generalNames = der(0x30, der(0xA4, name));
    generalNames.insert(generalNames.end(), serial.begin(), serial.end());
    return der(0x30, generalNames);
}

} // namespace scrivo
