#include "LdapSearch.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>
#include <QtCore/QUrl>

#include <ldap.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

Q_LOGGING_CATEGORY(ldapLog, "qscrivo4.LdapSearch")

namespace {

// Environment overrides of the idle time, the connection and result time-outs and the
// poll interval, read only when set (tests use shorter times).
int timing(const char *variable, int fallback)
{
	bool ok = false;
	const int value = qEnvironmentVariableIntValue(variable, &ok);
	return ok && value > 0 ? value : fallback;
}

int idleMs() { return timing("QSCRIVO_TEST_LDAP_IDLE_MS", 240000); }
int timeoutMs() { return timing("QSCRIVO_TEST_LDAP_TIMEOUT_MS", 5000); }
int searchLimitMs() { return timing("QSCRIVO_TEST_LDAP_SEARCH_MS", 30000); }
int pollMs() { return timing("QSCRIVO_TEST_LDAP_POLL_MS", 1000); }

const char attribute[] = "userCertificate;binary";

// libldap bounds the TCP connection and each request, but not a TLS handshake that the
// peer never answers. Once the socket is connected, this watchdog shuts it down when the
// set-up (handshake, StartTLS, bind) has not ended within the time-out, which makes the
// blocked call fail.
// libldap writes to its sockets without suppressing SIGPIPE: a server that closed the
// connection would end the program. While an instance lives, SIGPIPE is blocked for this
// thread; one raised meanwhile is taken off again.
class NoSigPipe
{
public:
	NoSigPipe()
	{
		sigemptyset(&pipe);
		sigaddset(&pipe, SIGPIPE);
		sigset_t pending;
		sigpending(&pending);
		wasPending = sigismember(&pending, SIGPIPE) == 1;
		pthread_sigmask(SIG_BLOCK, &pipe, &old);
	}
	~NoSigPipe()
	{
		if(!wasPending)
		{
			const timespec zero {0, 0};
			while(sigtimedwait(&pipe, nullptr, &zero) == SIGPIPE) {}
		}
		pthread_sigmask(SIG_SETMASK, &old, nullptr);
	}
	NoSigPipe(const NoSigPipe &) = delete;
	NoSigPipe &operator=(const NoSigPipe &) = delete;

private:
	sigset_t pipe {};
	sigset_t old {};
	bool wasPending = false;
};

class ConnectWatchdog
{
public:
	explicit ConnectWatchdog(int ms)
		: timeout(ms)
		, thread([this] { watch(); })
	{}
	~ConnectWatchdog()
	{
		disarm();
		thread.join();
	}

	// The connection's socket is open (libldap's connection callback).
	void armed(int socket)
	{
		std::lock_guard<std::mutex> lock(m);
		fd = socket;
		deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
		cv.notify_all();
	}
	// The socket is about to be closed, or the set-up ended.
	void released()
	{
		std::lock_guard<std::mutex> lock(m);
		fd = -1;
	}
	void disarm()
	{
		std::lock_guard<std::mutex> lock(m);
		fd = -1;
		done = true;
		cv.notify_all();
	}

private:
	void watch()
	{
		std::unique_lock<std::mutex> lock(m);
		while(!done)
		{
			if(fd < 0)
				cv.wait(lock);
			else if(cv.wait_until(lock, deadline) == std::cv_status::timeout && !done && fd >= 0)
			{
				::shutdown(fd, SHUT_RDWR);
				fd = -1;
			}
		}
	}

	const int timeout;
	std::mutex m;
	std::condition_variable cv;
	std::chrono::steady_clock::time_point deadline;
	int fd = -1;
	bool done = false;
	std::thread thread;
};

}

class LdapSearch::Private
{
public:
	struct Pending
	{
		QTimer *timer = nullptr;
		QVariantMap userData;
		QElapsedTimer started;
	};

	LDAP *ldap = nullptr;
	ConnectWatchdog *watchdog = nullptr;
	ldap_conncb callbacks {
		[](LDAP *, Sockbuf *sb, LDAPURLDesc *, sockaddr *, ldap_conncb *cb) -> int {
			auto *p = static_cast<Private *>(cb->lc_arg);
			int fd = -1;
			if(p->watchdog && ber_sockbuf_ctrl(sb, LBER_SB_OPT_GET_FD, &fd) == 1)
				p->watchdog->armed(fd);
			return 0;
		},
		[](LDAP *, Sockbuf *, ldap_conncb *cb) {
			auto *p = static_cast<Private *>(cb->lc_arg);
			if(p->watchdog)
				p->watchdog->released();
		},
		this,
	};
	QUrl url;
	QByteArray caFile;
	QTimer *idle = nullptr;
	std::map<int, Pending> pending;

	// Frees the handle without sending anything more on its connection.
	void destroy()
	{
		if(ldap)
			ldap_destroy(ldap);
		ldap = nullptr;
	}

	void unbind()
	{
		NoSigPipe guard;
		if(ldap)
			ldap_unbind_ext_s(ldap, nullptr, nullptr);
		ldap = nullptr;
	}

	Pending take(int msgId)
	{
		auto it = pending.find(msgId);
		if(it == pending.end())
			return {};
		Pending p = it->second;
		pending.erase(it);
		p.timer->deleteLater();
		return p;
	}
};

LdapSearch::LdapSearch(const QString &url, const QString &caFile, QObject *parent)
	: QObject(parent)
	, d(new Private)
{
	d->url = QUrl(url, QUrl::TolerantMode);
	d->caFile = QFile::encodeName(caFile);
	d->idle = new QTimer(this);
	d->idle->setSingleShot(true);
	connect(d->idle, &QTimer::timeout, this, &LdapSearch::unbindIdle);
}

LdapSearch::~LdapSearch()
{
	d->unbind();
	delete d;
}

bool LdapSearch::connectServer()
{
	const QString scheme = d->url.scheme().toLower();
	const bool startTls = scheme == QLatin1String("ldap");
	if(!startTls && scheme != QLatin1String("ldaps"))
	{
		reportError(QT_TR_NOOP("Failed to init ldap"), LDAP_PARAM_ERROR);
		return false;
	}
	const QByteArray address = d->url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
		QUrl::RemoveFragment).toString().toUtf8();
	const int ms = timeoutMs();
	NoSigPipe guard;
	// Longer than the request time-out, so that a request that times out reports so.
	ConnectWatchdog watchdog(2 * ms);
	d->watchdog = &watchdog;
	auto release = qScopeGuard([this, &watchdog] {
		watchdog.disarm();
		d->watchdog = nullptr;
	});
	auto fail = [this, &watchdog](const char *title, int code) {
		watchdog.disarm();
		d->destroy();
		reportError(title, code);
		return false;
	};
	// Every option is set on this handle only; the new TLS context then takes them, so
	// directories with different CA files in one process never share a trust setting.
	int rc = ldap_initialize(&d->ldap, address.constData());
	if(rc != LDAP_SUCCESS)
		return fail(QT_TR_NOOP("Failed to init ldap"), rc);
	const int version = LDAP_VERSION3;
	if((rc = ldap_set_option(d->ldap, LDAP_OPT_PROTOCOL_VERSION, &version)) != LDAP_OPT_SUCCESS)
		return fail(QT_TR_NOOP("Failed to set ldap version"), rc);
	const timeval timeout {ms / 1000, (ms % 1000) * 1000};
	// The network time-out bounds the TCP connection, the other one every synchronous
	// request (StartTLS, bind); the watchdog bounds the TLS handshake. Referrals are not
	// followed: they would open connections to servers nobody chose.
	if((rc = ldap_set_option(d->ldap, LDAP_OPT_NETWORK_TIMEOUT, &timeout)) != LDAP_OPT_SUCCESS ||
		(rc = ldap_set_option(d->ldap, LDAP_OPT_TIMEOUT, &timeout)) != LDAP_OPT_SUCCESS ||
		(rc = ldap_set_option(d->ldap, LDAP_OPT_REFERRALS, LDAP_OPT_OFF)) != LDAP_OPT_SUCCESS ||
		(rc = ldap_set_option(d->ldap, LDAP_OPT_CONNECT_CB, &d->callbacks)) != LDAP_OPT_SUCCESS)
		return fail(QT_TR_NOOP("Failed to init ldap"), rc);
	if(!d->caFile.isEmpty() &&
		(rc = ldap_set_option(d->ldap, LDAP_OPT_X_TLS_CACERTFILE, d->caFile.constData())) != LDAP_OPT_SUCCESS)
		return fail(QT_TR_NOOP("Failed to set ldap CA cert"), rc);
	const int demand = LDAP_OPT_X_TLS_DEMAND;
	const int client = 0;
	if((rc = ldap_set_option(d->ldap, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand)) != LDAP_OPT_SUCCESS ||
		(rc = ldap_set_option(d->ldap, LDAP_OPT_X_TLS_NEWCTX, &client)) != LDAP_OPT_SUCCESS)
		return fail(QT_TR_NOOP("Failed to start ssl"), rc);
	if((rc = ldap_connect(d->ldap)) != LDAP_SUCCESS)
		return fail(QT_TR_NOOP("Failed to init ldap"), rc);
	// A plain connection carries nothing before TLS is up.
	if(startTls && (rc = ldap_start_tls_s(d->ldap, nullptr, nullptr)) != LDAP_SUCCESS)
		return fail(QT_TR_NOOP("Failed to start ssl"), rc);
	berval anonymous {0, nullptr};
	if((rc = ldap_sasl_bind_s(d->ldap, nullptr, LDAP_SASL_SIMPLE, &anonymous, nullptr, nullptr, nullptr)) != LDAP_SUCCESS)
		return fail(QT_TR_NOOP("Failed to init ldap"), rc);
	return true;
}

void LdapSearch::search(const QString &filter, const QVariantMap &userData)
{
	NoSigPipe guard;
	const bool reused = d->ldap != nullptr;
	if(!reused && !connectServer())
		return;
	d->idle->start(idleMs());

	// The path without its "/" is the base; a bare "/" is no base either.
	const QString path = d->url.path(QUrl::FullyDecoded).mid(1);
	const QByteArray base = path.isEmpty() ? QByteArrayLiteral("c=XQ") : path.toUtf8();
	const QByteArray filterText = filter.toUtf8();
	char *attrs[] = {const_cast<char *>(attribute), nullptr};
	int msgId = 0;
	int rc = ldap_search_ext(d->ldap, base.constData(), LDAP_SCOPE_SUBTREE, filterText.constData(), attrs, 0,
		nullptr, nullptr, nullptr, 0, &msgId);
	if(rc == LDAP_SERVER_DOWN && reused && d->pending.empty())
	{
		// The kept connection died meanwhile: one new connection, one more try.
		d->destroy();
		if(!connectServer())
			return;
		rc = ldap_search_ext(d->ldap, base.constData(), LDAP_SCOPE_SUBTREE, filterText.constData(), attrs, 0,
			nullptr, nullptr, nullptr, 0, &msgId);
	}
	if(rc != LDAP_SUCCESS)
	{
		if(rc == LDAP_SERVER_DOWN && d->pending.empty())
			d->destroy();
		reportError(QT_TR_NOOP("Failed to init ldap search"), rc);
		return;
	}
	Private::Pending &p = d->pending[msgId];
	p.userData = userData;
	p.started.start();
	p.timer = new QTimer(this);
	connect(p.timer, &QTimer::timeout, this, [this, msgId] { pollResult(msgId); });
	p.timer->start(pollMs());
}

void LdapSearch::pollResult(int msgId)
{
	if(!d->ldap || d->pending.count(msgId) == 0)
		return;
	NoSigPipe guard;
	LDAPMessage *message = nullptr;
	timeval zero {0, 0};
	const int type = ldap_result(d->ldap, msgId, LDAP_MSG_ALL, &zero, &message);
	if(type == 0)
	{
		if(d->pending[msgId].started.elapsed() < searchLimitMs())
			return;
		ldap_abandon_ext(d->ldap, msgId, nullptr, nullptr);
		d->take(msgId);
		reportError(QT_TR_NOOP("Failed to get result"), LDAP_TIMEOUT);
		return;
	}
	if(type == -1)
	{
		int code = LDAP_SERVER_DOWN;
		ldap_get_option(d->ldap, LDAP_OPT_RESULT_CODE, &code);
		// The connection is gone: every search on it ends, the next one connects anew.
		QList<int> ids;
		for(const auto &[id, pending] : d->pending)
			ids.append(id);
		for(int id : ids)
			d->take(id);
		d->destroy();
		QPointer<LdapSearch> alive(this);
		for(int i = 0; i < ids.size() && alive; ++i)
			reportError(QT_TR_NOOP("Failed to get result"), code);
		return;
	}
	const Private::Pending p = d->take(msgId);
	if(type != LDAP_RES_SEARCH_ENTRY && type != LDAP_RES_SEARCH_RESULT)
	{
		ldap_msgfree(message);
		reportError(QT_TR_NOOP("Failed to get result"), type);
		return;
	}
	int code = LDAP_OTHER;
	const int parsed = ldap_parse_result(d->ldap, message, &code, nullptr, nullptr, nullptr, nullptr, 0);
	if(parsed != LDAP_SUCCESS || (code != LDAP_SUCCESS && code != LDAP_SIZELIMIT_EXCEEDED))
	{
		ldap_msgfree(message);
		reportError(QT_TR_NOOP("Failed to get result"), parsed != LDAP_SUCCESS ? parsed : code);
		return;
	}
	QList<QSslCertificate> result;
	const int count = ldap_count_entries(d->ldap, message);
	for(LDAPMessage *entry = ldap_first_entry(d->ldap, message); entry; entry = ldap_next_entry(d->ldap, entry))
	{
		BerElement *pos = nullptr;
		for(char *name = ldap_first_attribute(d->ldap, entry, &pos); name; name = ldap_next_attribute(d->ldap, entry, pos))
		{
			if(qstrcmp(name, attribute) == 0)
			{
				berval **values = ldap_get_values_len(d->ldap, entry, name);
				for(int i = 0; values && values[i]; ++i)
					result.append(QSslCertificate(QByteArray(values[i]->bv_val, int(values[i]->bv_len)), QSsl::Der));
				ldap_value_free_len(values);
			}
			ldap_memfree(name);
		}
		ber_free(pos, 0);
	}
	ldap_msgfree(message);
	qCDebug(ldapLog) << "Search result" << count << "entries" << result.size() << "certificates";
	Q_EMIT searchResult(result, count, p.userData);
}

void LdapSearch::reportError(const char *title, int code)
{
	const QString details = code == LDAP_SERVER_DOWN || code == LDAP_UNAVAILABLE ?
		tr("Check your internet connection!\nLDAP server is unavailable.") :
		tr("Error Code: %1 (%2)").arg(code).arg(QString::fromUtf8(ldap_err2string(code)));
	qCDebug(ldapLog) << title << code;
	Q_EMIT error(tr(title), details);
}

void LdapSearch::unbindIdle()
{
	// A search still waiting keeps the connection until it ends.
	if(!d->pending.empty())
	{
		d->idle->start(idleMs());
		return;
	}
	d->unbind();
}
