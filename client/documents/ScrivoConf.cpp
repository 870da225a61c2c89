/*
 * Answers the signature library's configuration queries from the user's settings and the central
 * configuration, with the XmlConfV5 value as the usual fallback. Construction takes over the
 * one-time debug log setting, registers a hook for later changes, drops a redundant time-stamping
 * address and then applies the proxy to Qt's own network classes. The debug log path is guarded by
 * a mutex per object, the registered instance by a static one. The answer about an expired trusted
 * list is kept once for the whole process.
 */
#include "ScrivoConf.h"

#include "ApplicationServices.h"
#include "Configuration.h"
#include "GuiThread.h"
#include "LogFolder.h"
#include "SVArcaLogger.h"
#include "Settings.h"
#include "WarningDialog.h"

#include <scrivo/Exception.h>

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QLoggingCategory>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkProxyFactory>
#include <QtWidgets/QApplication>

#include <openssl/crypto.h>

#include <condition_variable>
#include <mutex>
#include <optional>

Q_LOGGING_CATEGORY(scrivoConfLog, "qscrivo4.ScrivoConf")

namespace {

const QString DebugLogName = QStringLiteral("libscrivopp.log");

std::string toStd(const QString &text)
{
	return text.toUtf8().toStdString();
}

std::optional<scrivo::X509Cert> certFromBase64(const QByteArray &base64)
{
	// fromBase64 skips characters outside its alphabet instead of failing, so damaged text usually
	// shows up only when the certificate constructor rejects the bytes. Empty input gives no
	// certificate and no log entry.
	const QByteArray der = QByteArray::fromBase64(base64);
	if(der.isEmpty())
		return std::nullopt;
	try
	{
		return scrivo::X509Cert(reinterpret_cast<const unsigned char *>(der.constData()), size_t(der.size()));
	}
	catch(const scrivo::Exception &e)
	{
		qCWarning(scrivoConfLog) << "Not a certificate:" << e.msg().c_str();
		return std::nullopt;
	}
}

// A service address: the user's own when chosen and stored, else the central one, else
// the library's.
template<class Custom>
std::string serviceUrl(const Custom &custom, const Settings::Option<QString> &url, const char *centralKey, std::string base)
{
	// Both are needed: with the custom switch on but no address stored, the central address is
	// still used.
	if(custom.value() && url.isSet())
		return toStd(url.value());
	const QJsonValue central = ApplicationServices::centralConfigValue(centralKey);
	return central.isString() ? toStd(central.toString()) : base;
}

// A stored time-stamping address equal to the central one is no choice of the user's.
void cleanUpTimeStampUrl()
{
	// While a copy is stored, serviceUrl would keep returning it even after the central address
	// has changed, if the custom switch is on. Clearing it lets the central value through.
	const QJsonValue central = ApplicationServices::centralConfigValue("TSA-URL");
	if(central.isString() && Settings::TSA_URL.isSet() && Settings::TSA_URL.value() == central.toString())
		Settings::TSA_URL.clear();
}

// The one-time question whether an expired trusted list may be used, shared by every
// thread that asks: the first asks the user, the others wait for that answer.
struct ExpiredListNotice
{
	// Moves from NotAsked to Asking and then to Shown or NotShown, where it stays until the
	// process ends.
	enum State { NotAsked, Asking, Shown, NotShown };
	std::mutex mutex;
	std::condition_variable answered;
	State state = NotAsked;
};

ExpiredListNotice &expiredListNotice()
{
	static ExpiredListNotice notice;
	return notice;
}

bool showExpiredListNotice()
{
	// Without a GUI application no notice can be shown, and the answer is then that the expired
	// list may not be used.
	if(!qobject_cast<QApplication *>(QCoreApplication::instance()))
		return false;
	// The lambda returns nothing and open does not wait for the user, so the bool comes from
	// GuiThread::run itself and is no choice made in the dialog.
	return GuiThread::run([] {
		WarningDialog::create()
			->withTitle(QCoreApplication::translate("ScrivoConf", "The renewal of Trust Service status List has failed"))
			->withText(QCoreApplication::translate("Application",
				"Trust Service status List is used for digital signature validation. "
				"Please check your internet connection and make sure you have the latest Scrivo4 Client software package installed. "
				"An expired Trust Service List (TSL) will be used for signature validation. "
				"<a href=\"https://www.id.torvik.example/en/article/trust-service-list\">Additional information</a>"))
			->open();
	});
}

} // namespace

class ScrivoConf::Private
{
public:
	// Guards debugLog; mutable so that the const getters can lock it.
	mutable std::mutex mutex;
	std::optional<std::string> debugLog;

	void setDebugLog(bool enable)
	{
		// The path is prepared before the lock is taken, so logLevel and logFile do not wait for
		// file work. It stays empty when the log is off or cannot be opened.
		std::optional<std::string> path;
		if(enable)
		{
			// Only into the private log folder, and only to a regular file of this user.
			QFile probe;
			// The probe only tests that the file can be opened for appending and closes at the end
			// of this block; the library gets the path, in the encoding used for file names.
			if(LogFolder::open(probe, DebugLogName, QIODevice::Append))
				path = QFile::encodeName(LogFolder::filePath(DebugLogName)).toStdString();
			else
				qCWarning(scrivoConfLog) << "The signature library's debug log cannot be opened";
		}
		// The encrypted-container library logs in detail while the debug log is on.
		SVArcaLogger::instance()->setMinLevel(enable ? libarca::DEBUG : libarca::WARNING);
		std::lock_guard<std::mutex> lock(mutex);
		debugLog = std::move(path);
	}

	// Held by the hook for the whole of setDebugLog and by the destructor while it clears hooked,
	// so a Private cannot be destroyed in the middle of a call.
	static inline std::mutex hookMutex;
	static inline Private *hooked = nullptr;
};

ScrivoConf::ScrivoConf()
	: scrivo::XmlConfV5({}, {})
	, d(std::make_unique<Private>())
{
	d->setDebugLog(Settings::LIBSCRIVOPP_DEBUG);
	// A one-time log: this run only.
	Settings::LIBSCRIVOPP_DEBUG.assign(false);
	{
		std::lock_guard<std::mutex> lock(Private::hookMutex);
		// Registered after the setting was reset above, so that reset cannot reach this object
		// through the hook and end the log just started.
		Private::hooked = d.get();
	}
	Settings::LIBSCRIVOPP_DEBUG.hook = [](const bool &enable) {
		std::lock_guard<std::mutex> lock(Private::hookMutex);
		if(Private::hooked)
			Private::hooked->setDebugLog(enable);
	};
	setTSLOnlineDigest(true);
	cleanUpTimeStampUrl();
	// The lambda uses nothing of this object, because the connection lasts as long as the
	// Configuration and may outlive it. As a direct connection it runs on the thread that emits
	// finished.
	if(auto *app = qobject_cast<ApplicationServices*>(QCoreApplication::instance()); app && app->conf())
		QObject::connect(app->conf(), &Configuration::finished, app->conf(), [](bool changed, const QString &) {
			if(changed)
				cleanUpTimeStampUrl();
		}, Qt::DirectConnection);
	// Runs inside the constructor, so the virtual getters called through this are those of
	// ScrivoConf, not of a derived class.
	applyApplicationProxy(this);
}

ScrivoConf::~ScrivoConf()
{
	std::lock_guard<std::mutex> lock(Private::hookMutex);
	// When a newer instance has registered itself, destroying the older one leaves the hook in
	// place.
	if(Private::hooked == d.get())
	{
		Private::hooked = nullptr;
		Settings::LIBSCRIVOPP_DEBUG.hook = {};
	}
}

int ScrivoConf::logLevel() const
{
	std::lock_guard<std::mutex> lock(d->mutex);
	return d->debugLog ? 4 : XmlConfV5::logLevel();
}

std::string ScrivoConf::logFile() const
{
	{
		// The inner block releases the mutex before the base class is asked.
		std::lock_guard<std::mutex> lock(d->mutex);
		if(d->debugLog)
			return *d->debugLog;
	}
	return XmlConfV5::logFile();
}

std::string ScrivoConf::proxyHost() const
{
	// The proxy getters share this pattern: 0 gives an empty value, 1 the system proxy's, and any
	// other number the stored setting or, when none is set, the library's.
	switch(Settings::PROXY_CONFIG.value())
	{
	case 0: return {};
	case 1: return toStd(systemProxy().hostName());
	default: return Settings::PROXY_HOST.isSet() ? toStd(Settings::PROXY_HOST) : XmlConfV5::proxyHost();
	}
}

std::string ScrivoConf::proxyPort() const
{
	switch(Settings::PROXY_CONFIG.value())
	{
	case 0: return {};
	case 1: return std::to_string(systemProxy().port());
	default: return Settings::PROXY_PORT.isSet() ? toStd(Settings::PROXY_PORT) : XmlConfV5::proxyPort();
	}
}

std::string ScrivoConf::proxyUser() const
{
	switch(Settings::PROXY_CONFIG.value())
	{
	case 0: return {};
	case 1: return toStd(systemProxy().user());
	default: return Settings::PROXY_USER.isSet() ? toStd(Settings::PROXY_USER) : XmlConfV5::proxyUser();
	}
}

std::string ScrivoConf::proxyPass() const
{
	switch(Settings::PROXY_CONFIG.value())
	{
	case 0: return {};
	case 1: return toStd(systemProxy().password());
	default:
		// The credential store first; a clear-text value of an older version moves there.
		return Settings::PROXY_PASS.isSet() ? toStd(Settings::PROXY_PASS) : XmlConfV5::proxyPass();
	}
}

std::string ScrivoConf::TSUrl() const
{
	return serviceUrl(Settings::TSA_URL_CUSTOM, Settings::TSA_URL, "TSA-URL", XmlConfV5::TSUrl());
}

std::string ScrivoConf::verifyServiceUri() const
{
	return serviceUrl(Settings::KALVO_URL_CUSTOM, Settings::KALVO_URL, "KALVO-URL", XmlConfV5::verifyServiceUri());
}

bool ScrivoConf::allowExpiredTrustList() const
{
	ExpiredListNotice &notice = expiredListNotice();
	std::unique_lock<std::mutex> lock(notice.mutex);
	if(notice.state == ExpiredListNotice::NotAsked)
	{
		notice.state = ExpiredListNotice::Asking;
		// Released while the notice is shown, so that other threads can enter, see Asking and
		// sleep on the condition variable instead of blocking on the mutex.
		lock.unlock();
		const bool shown = showExpiredListNotice();
		lock.lock();
		notice.state = shown ? ExpiredListNotice::Shown : ExpiredListNotice::NotShown;
		notice.answered.notify_all();
	}
	// The thread that showed the notice passes straight through, as it has already left Asking.
	// The predicate also covers spurious wake-ups and threads that arrive after the notification.
	notice.answered.wait(lock, [&notice] { return notice.state != ExpiredListNotice::Asking; });
	return notice.state == ExpiredListNotice::Shown;
}

std::vector<scrivo::X509Cert> ScrivoConf::TSLCerts() const
{
	std::vector<scrivo::X509Cert> certs = certList("TSL-CERTS");
	// The library's own certificates also serve when the central list exists but none of its
	// entries could be read.
	return certs.empty() ? XmlConfV5::TSLCerts() : certs;
}

std::string ScrivoConf::TSLUrl() const
{
	const QJsonValue central = ApplicationServices::centralConfigValue("TSL-URL");
	return central.isString() ? toStd(central.toString()) : XmlConfV5::TSLUrl();
}

scrivo::X509Cert ScrivoConf::verifyServiceCert() const
{
	if(std::optional<scrivo::X509Cert> cert = certFromBase64(Settings::KALVO_CERT))
		return *cert;
	return XmlConfV5::verifyServiceCert();
}

std::vector<scrivo::X509Cert> ScrivoConf::validationServiceCerts() const
{
	std::vector<scrivo::X509Cert> certs = certList("CERT-BUNDLE");
	// A null certificate converts to false and is not added.
	if(scrivo::X509Cert cert = verifyServiceCert())
		certs.push_back(std::move(cert));
	// The empty certificate at the end means the returned list is never empty, even when nothing
	// is configured; timeStampCerts does the same.
	certs.emplace_back();
	return certs;
}

std::vector<scrivo::X509Cert> ScrivoConf::timeStampCerts() const
{
	std::vector<scrivo::X509Cert> certs = certList("CERT-BUNDLE");
	if(std::optional<scrivo::X509Cert> cert = certFromBase64(Settings::TSA_CERT))
		certs.push_back(std::move(*cert));
	certs.emplace_back();
	return certs;
}

std::vector<scrivo::X509Cert> ScrivoConf::certList(const char *key)
{
	std::vector<scrivo::X509Cert> certs;
	const QJsonValue value = ApplicationServices::centralConfigValue(key);
	if(!value.isArray())
		return certs;
	// An unreadable entry is skipped and the rest are kept. An entry that is not a string turns
	// into empty text and is skipped too.
	for(const QJsonValue item : value.toArray())
	{
		if(std::optional<scrivo::X509Cert> cert = certFromBase64(item.toString().toLatin1()))
			certs.push_back(std::move(*cert));
	}
	return certs;
}

void ScrivoConf::applyApplicationProxy(const scrivo::Conf *conf)
{
	// Uses the same three cases as the proxy getters, here for Qt's own connections. Without a
	// conf the stored settings are read directly, with no library fallback.
	switch(Settings::PROXY_CONFIG.value())
	{
	case 0:
		QNetworkProxyFactory::setUseSystemConfiguration(false);
		QNetworkProxy::setApplicationProxy(QNetworkProxy());
		break;
	case 1:
		QNetworkProxyFactory::setUseSystemConfiguration(true);
		break;
	default:
	{
		QNetworkProxyFactory::setUseSystemConfiguration(false);
		std::string pass = conf ? conf->proxyPass() : toStd(Settings::PROXY_PASS);
		const QString user = conf ? QString::fromStdString(conf->proxyUser()) : Settings::PROXY_USER.value();
		const QString portText = conf ? QString::fromStdString(conf->proxyPort()) : Settings::PROXY_PORT.value();
		const QString host = conf ? QString::fromStdString(conf->proxyHost()) : Settings::PROXY_HOST.value();
		bool ok = false;
		uint port = portText.toUInt(&ok, 10);
		// "8080" is used as it is, while "abc" and "70000" become port 0. Without the range check
		// the cast to quint16 would turn 70000 into 4464.
		if(!ok || port > 65535)
			port = 0;
		QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, host, quint16(port),
			user, QString::fromStdString(pass)));
		// OPENSSL_cleanse is used because a plain memset on a string about to be destroyed may be
		// optimised away. It overwrites this local string, not the copy handed to the proxy.
		OPENSSL_cleanse(pass.data(), pass.size());
		break;
	}
	}
}
