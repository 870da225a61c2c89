/*
 * Holds the settings of a signer: method, production place, roles, profile and user agent. They
 * live in one private structure behind one mutex, which each setter and getter locks, and getters
 * return copies, so threads can share a signer without holding references into it.
 */
#include <scrivo/Signer.h>

#include <mutex>

using namespace scrivo;

struct Signer::Private
{
    mutable std::mutex mutex;
    std::string method, city, state, postalCode, country, profile, userAgent;
    std::vector<std::string> roles;
};

Signer::Signer() : d(std::make_unique<Private>()) {}
// Defined here, where Private is complete, because its deletion needs the full type.
Signer::~Signer() = default;

std::string Signer::method() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->method;
}

void Signer::setMethod(const std::string &method)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->method = method;
}

// Replaces all four parts under one lock. Each getter locks separately, so reading a matching set
// takes several calls with no setter running in between.
void Signer::setSignatureProductionPlace(const std::string &city, const std::string &stateOrProvince,
                                         const std::string &postalCode, const std::string &countryName)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->city = city;
    d->state = stateOrProvince;
    d->postalCode = postalCode;
    d->country = countryName;
}

std::string Signer::city() const { std::lock_guard<std::mutex> lock(d->mutex); return d->city; }
std::string Signer::stateOrProvince() const { std::lock_guard<std::mutex> lock(d->mutex); return d->state; }
std::string Signer::postalCode() const { std::lock_guard<std::mutex> lock(d->mutex); return d->postalCode; }
std::string Signer::countryName() const { std::lock_guard<std::mutex> lock(d->mutex); return d->country; }

void Signer::setSignerRoles(const std::vector<std::string> &signerRoles)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->roles = signerRoles;
}

// The copy is made before the lock is released, so a later setSignerRoles cannot affect it.
std::vector<std::string> Signer::signerRoles() const { std::lock_guard<std::mutex> lock(d->mutex); return d->roles; }

void Signer::setProfile(const std::string &profile)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->profile = profile;
}

std::string Signer::profile() const { std::lock_guard<std::mutex> lock(d->mutex); return d->profile; }

void Signer::setUserAgent(const std::string &userAgent)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->userAgent = userAgent;
}

std::string Signer::userAgent() const { std::lock_guard<std::mutex> lock(d->mutex); return d->userAgent; }
