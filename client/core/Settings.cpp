/*
 * Reads and writes the options through QSettings, keeps secrets apart from them and defines each
 * option with its key and default. Each access makes its own short-lived QSettings object, so
 * callers share none. An ordinary option asks locked and read, then takes its constant or provider
 * default; providers look into the central configuration, another key or the locale. A secret is
 * looked for in the memory of this run, then in the credential store and last in the settings
 * file, so value, assign and clear must agree about these three places.
 */
#include "Settings.h"

#include "ApplicationServices.h"
#include "CredentialStore.h"
#include "MemoryCredentialStore.h"

#include <QtCore/QJsonValue>
#include <QtCore/QLocale>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtNetwork/QNetworkProxyFactory>

namespace {

// Fall-back addresses of the maker's services when the central configuration has none.
const QString SigningProxy = QStringLiteral("https://signproxy.torvik.example");
// Has to stay above the options: ARCA2_GET and ARCA2_POST append their ports to it during static
// initialization, which runs from top to bottom within a file.
const QString KeyServerHost = QStringLiteral("https://keys.torvik.example");

// A missing value or one that is not a JSON string gives fallback. An empty JSON string counts as
// a value and is returned as it is.
QString centralString(const char *key, const QString &fallback)
{
	const QJsonValue v = ApplicationServices::centralConfigValue(key);
	return v.isString() ? v.toString() : fallback;
}

// Only a JSON true or false counts; a number or a quoted "true" gives fallback.
bool centralBool(const char *key, bool fallback)
{
	return ApplicationServices::centralConfigValue(key).toBool(fallback);
}

// Secrets that the credential store refused are kept here for the run.
MemoryCredentialStore &sessionSecrets()
{
	// Built on the first call, so it does not depend on the order in which static objects are
	// initialized.
	static MemoryCredentialStore store;
	return store;
}

} // namespace

// Together with application() this decides where QSettings keeps the values; with another name the
// stored options are no longer found.
QString Settings::organization() { return QStringLiteral("Torvik"); }
QString Settings::application() { return QStringLiteral("qscrivo4"); }

// Looks in the system scope only, so a user's own settings can neither set nor lift a lock. For
// "ProxyHost" the key is "ProxyHost_LOCK"; when it is absent the option is not locked.
bool Settings::locked(const QString &key)
{
	QSettings s(QSettings::SystemScope, organization(), application());
	return convert<bool>(s.value(key + QLatin1String("_LOCK"), false));
}

// Returns false and leaves value untouched when the key is missing. A user-scope QSettings falls
// back to the system scope, so an unlocked system value acts as a preset below the user's own;
// with systemScope the user's value is never looked at.
bool Settings::read(const QString &key, bool systemScope, QVariant &value)
{
	QSettings s(systemScope ? QSettings::SystemScope : QSettings::UserScope, organization(), application());
	if(!s.contains(key))
		return false;
	value = s.value(key);
	return true;
}

// True also for a key that only the system scope has, because of the same fallback as in read.
bool Settings::contains(const QString &key)
{
	return QSettings(QSettings::UserScope, organization(), application()).contains(key);
}

// Does not look at the lock: for a locked key the value is stored, but reads go on using the
// system scope.
void Settings::write(const QString &key, const QVariant &value)
{
	QSettings(QSettings::UserScope, organization(), application()).setValue(key, value);
}

// Removes the user's value only; a system value under the same key then shows through again.
void Settings::remove(const QString &key)
{
	QSettings(QSettings::UserScope, organization(), application()).remove(key);
}

// The memory of this run comes first because assign puts a secret there when the credential store
// did not take it, which makes it the newest one.
QString Settings::SecretOption::value() const
{
	if(isLocked())
	{
		// A locked secret comes from the system scope alone; when none is there the result is
		// empty, and the user's secret is not used instead.
		QVariant v;
		return Settings::read(key, true, v) ? convert<QString>(v) : QString();
	}
	QString secret;
	if(sessionSecrets().read(key, secret) == CredentialStore::Ok)
		return secret;
	CredentialStore *store = CredentialStore::instance();
	if(store && store->read(key, secret) == CredentialStore::Ok)
		return secret;
	QSettings s(QSettings::UserScope, organization(), application());
	if(!s.contains(key))
		return {};
	secret = convert<QString>(s.value(key));
	// From here contains sees the user's own settings only. Without this a secret preset in the
	// system scope would be copied into the user's credential store.
	s.setFallbacksEnabled(false);
	// An older clear-text value moves to the credential store; it leaves the file
	// only once the store has confirmed the write.
	if(store && s.contains(key) && store->write(key, secret))
	{
		s.remove(key);
		// Brings the removal to the disk now, so that the clear text does not stay there longer
		// than needed.
		s.sync();
	}
	return secret;
}

// Checks the same places as value, but ignores the lock and moves no older clear-text value.
bool Settings::SecretOption::isSet() const
{
	QString secret;
	if(sessionSecrets().read(key, secret) == CredentialStore::Ok)
		return true;
	CredentialStore *store = CredentialStore::instance();
	return (store && store->read(key, secret) == CredentialStore::Ok) || Settings::contains(key);
}

// All three places have to be emptied, since value would otherwise find the secret in the next
// one.
void Settings::SecretOption::clear() const
{
	Settings::remove(key);
	sessionSecrets().remove(key);
	if(CredentialStore *store = CredentialStore::instance())
		store->remove(key);
}

void Settings::SecretOption::assign(const QString &v) const
{
	// The clear-text copy of an older version is superseded in every case.
	Settings::remove(key);
	CredentialStore *store = CredentialStore::instance();
	if(v.isEmpty())
	{
		// An empty secret is treated like clear: nothing is stored, so no empty entry makes isSet
		// true.
		sessionSecrets().remove(key);
		if(store)
			store->remove(key);
		return;
	}
	if(store && store->write(key, v))
	{
		// value reads this memory first, so a secret left from an earlier refused write would hide
		// the one just stored.
		sessionSecrets().remove(key);
		return;
	}
	sessionSecrets().write(key, v);
	// The credential store may still hold the previous secret; left there, it would come back at
	// the next start, when the memory of this run is gone.
	if(store)
		store->remove(key);
}

const Settings::Option<bool> Settings::ARCA2_NOTIFICATION{QStringLiteral("ARCA2-NOTIFICATION"), false};
const Settings::Option<bool> Settings::MOBILE_SETTINGS{QStringLiteral("MobileSettings"), true};
const Settings::Option<bool> Settings::MID_ORDER{QStringLiteral("MIDOrder"), true};
const Settings::Option<bool> Settings::SMART_ID_SETTINGS{QStringLiteral("SmartIDSettings"), true};
const Settings::Option<bool> Settings::DEFAULT_LTA{QStringLiteral("DefaultLTA"), false};
Settings::Option<bool> Settings::LIBSCRIVOPP_DEBUG{QStringLiteral("LibscrivoppDebug"), false};
const Settings::Option<bool> Settings::SHOW_INTRO{QStringLiteral("showIntro"), true};
const Settings::Option<bool> Settings::SHOW_PRINT_SUMMARY{QStringLiteral("ShowPrintSummary"), false};
const Settings::Option<bool> Settings::ROLE_ADDRESS_INFO{QStringLiteral("RoleAddressInfo"), false};

// The provider runs at each use of the default, so a changed central configuration takes effect
// without a restart.
const Settings::Option<bool, Settings::BoolProvider> Settings::ARCA2_DEFAULT{QStringLiteral("ARCA2-DEFAULT"),
	[] { return centralBool("ARCA2-DEFAULT", false); }};
const Settings::Option<bool, Settings::BoolProvider> Settings::ARCA2_USE_KEYSERVER{QStringLiteral("ARCA2-USE-KEYSERVER"),
	[] { return centralBool("ARCA2-USE-KEYSERVER", true); }};
// Without a value of its own this follows another key: it is true as soon as MIDUUID has a stored
// value. The three options below do the same with their keys.
const Settings::Option<bool, Settings::BoolProvider> Settings::MIDUUID_CUSTOM{QStringLiteral("MIDUUID-CUSTOM"),
	[] { return Settings::contains(QStringLiteral("MIDUUID")); }};
const Settings::Option<bool, Settings::BoolProvider> Settings::SIDUUID_CUSTOM{QStringLiteral("SIDUUID-CUSTOM"),
	[] { return Settings::contains(QStringLiteral("SIDUUID")); }};
const Settings::Option<bool, Settings::BoolProvider> Settings::KALVO_URL_CUSTOM{QStringLiteral("KALVO-URL-CUSTOM"),
	[] { return Settings::contains(QStringLiteral("KALVO-URL")); }};
const Settings::Option<bool, Settings::BoolProvider> Settings::TSA_URL_CUSTOM{QStringLiteral("TSA-URL-CUSTOM"),
	[] { return Settings::contains(QStringLiteral("TSA-URL")); }};

const Settings::Option<QString> Settings::ARCA2_UUID{QStringLiteral("ARCA2-UUID"), QString()};
const Settings::Option<QString> Settings::ARCA2_GET{QStringLiteral("ARCA2-GET"), KeyServerHost + QStringLiteral(":8444")};
const Settings::Option<QString> Settings::ARCA2_POST{QStringLiteral("ARCA2-POST"), KeyServerHost + QStringLiteral(":8443")};
const Settings::Option<QString> Settings::MIDUUID{QStringLiteral("MIDUUID"), QString()};
const Settings::Option<QString> Settings::MIDNAME{QStringLiteral("MIDNAME"), QStringLiteral("Torvik Scrivo")};
const Settings::Option<QString> Settings::MOBILE_CODE{QStringLiteral("MobileCode"), QString()};
const Settings::Option<QString> Settings::MOBILE_NUMBER{QStringLiteral("MobileNumber"), QString()};
const Settings::Option<QString> Settings::SIDUUID{QStringLiteral("SIDUUID"), QString()};
const Settings::Option<QString> Settings::SIDNAME{QStringLiteral("SIDNAME"), QStringLiteral("Torvik Scrivo")};
const Settings::Option<QString> Settings::SMART_ID{QStringLiteral("SmartID"), QString()};
const Settings::Option<QString> Settings::SMART_ID_COUNTRY{QStringLiteral("SmartIDCountry"), QStringLiteral("XQ")};
const Settings::Option<QString> Settings::KALVO_URL{QStringLiteral("KALVO-URL"), QString()};
const Settings::Option<QString> Settings::TSA_URL{QStringLiteral("TSA-URL"), QString()};
const Settings::Option<QString> Settings::DEFAULT_DIR{QStringLiteral("DefaultDir"), QString()};
// This default is worked out once, during static initialization, unlike those given as providers.
const Settings::Option<QString> Settings::LAST_PATH{QStringLiteral("lastPath"),
	QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)};
const Settings::Option<QString> Settings::PROXY_HOST{QStringLiteral("ProxyHost"), QString()};
const Settings::Option<QString> Settings::PROXY_PORT{QStringLiteral("ProxyPort"), QString()};
const Settings::Option<QString> Settings::PROXY_USER{QStringLiteral("ProxyUser"), QString()};
const Settings::SecretOption Settings::PROXY_PASS{QStringLiteral("ProxyPass")};

const Settings::Option<QString, Settings::StringProvider> Settings::ARCA2_DEFAULT_KEYSERVER{QStringLiteral("ARCA2-DEFAULT-KEYSERVER"),
	[] { return centralString("ARCA2-DEFAULT-KEYSERVER", QStringLiteral("00000000-0000-0000-0000-000000000000")); }};
const Settings::Option<QString, Settings::StringProvider> Settings::MID_PROXY_URL{QStringLiteral("MID-PROXY-URL"),
	[] { return centralString("MID-PROXY-URL", SigningProxy + QStringLiteral("/mid")); }};
const Settings::Option<QString, Settings::StringProvider> Settings::MID_SK_URL{QStringLiteral("MID-SK-URL"),
	[] { return centralString("MID-SK-URL", SigningProxy + QStringLiteral("/mid")); }};
// The central configuration uses another name than the settings: "SIDV2-PROXY-URL" there,
// "SID-PROXY-URL" here. SID_SK_URL differs in the same way.
const Settings::Option<QString, Settings::StringProvider> Settings::SID_PROXY_URL{QStringLiteral("SID-PROXY-URL"),
	[] { return centralString("SIDV2-PROXY-URL", SigningProxy + QStringLiteral("/sid/v2")); }};
const Settings::Option<QString, Settings::StringProvider> Settings::SID_SK_URL{QStringLiteral("SID-SK-URL"),
	[] { return centralString("SIDV2-SK-URL", SigningProxy + QStringLiteral("/sid/v2")); }};
// An exact entry "xq" at any place in the user's language list selects "xq", even behind other
// languages; otherwise it is "en".
const Settings::Option<QString, Settings::StringProvider> Settings::LANGUAGE{QStringLiteral("Language"),
	[] { return QLocale().uiLanguages().contains(QLatin1String("xq")) ? QStringLiteral("xq") : QStringLiteral("en"); }};

const Settings::Option<QByteArray> Settings::ARCA2_GET_CERT{QStringLiteral("ARCA2-GET-CERT"), QByteArray()};
const Settings::Option<QByteArray> Settings::ARCA2_POST_CERT{QStringLiteral("ARCA2-POST-CERT"), QByteArray()};
const Settings::Option<QByteArray> Settings::TSA_CERT{QStringLiteral("TSA-CERT"), QByteArray()};
// A central value that is missing or not a string ends as an empty array.
const Settings::Option<QByteArray, Settings::BytesProvider> Settings::KALVO_CERT{QStringLiteral("KALVO-CERT"),
	[] { return ApplicationServices::centralConfigValue("KALVO-CERT").toString().toLatin1(); }};

const Settings::Option<int> Settings::PROXY_CONFIG{QStringLiteral("ProxyConfig"), 0};

const QStringList Settings::SMARTID_COUNTRY_LIST{QStringLiteral("XQ"), QStringLiteral("XR"), QStringLiteral("XT")};

// Entries of other types, such as SOCKS or no proxy, are passed over, even when they stand before
// the HTTP one.
QNetworkProxy systemProxy()
{
	const QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery());
	for(const QNetworkProxy &proxy : proxies)
	{
		if(proxy.type() == QNetworkProxy::HttpProxy)
			return proxy;
	}
	return QNetworkProxy();
}
