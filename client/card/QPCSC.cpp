#include "QPCSC.h"

#include "QPCSC_p.h"
#include "SCardApi.h"
#include "ThreadSanitizer.h"

#include <vector>

Q_LOGGING_CATEGORY(scardLog, "QPCSC.SCard")
Q_LOGGING_CATEGORY(apduLog, "QPCSC.APDU")

namespace {

LONG logged(const char *call, LONG result)
{
	qCDebug(scardLog).nospace().noquote() << call << ": 0x" << QByteArray::number(quint32(result), 16);
	return result;
}

// Results that mean the context lost its service (stopped or restarted).
bool serviceGone(LONG result)
{
	switch(result)
	{
	case LONG(SCARD_E_NO_SERVICE):
	case LONG(SCARD_E_SERVICE_STOPPED):
	case LONG(SCARD_F_COMM_ERROR):
	case LONG(SCARD_E_INVALID_HANDLE):
		return true;
	default:
		return false;
	}
}

QByteArray readerList(SCARDCONTEXT context, LONG *result = nullptr)
{
	SCardApi *api = SCardApi::instance();
	DWORD size = 0;
	LONG rv = logged("SCardListReaders", api->listReaders(context, nullptr, &size));
	if(result)
		*result = rv;
	if(rv != SCARD_S_SUCCESS || size == 0)
		return {};
	QByteArray list(qsizetype(size), '\0');
	rv = logged("SCardListReaders", api->listReaders(context, list.data(), &size));
	if(result)
		*result = rv;
	if(rv != SCARD_S_SUCCESS)
		return {};
	list.resize(qsizetype(qMin<DWORD>(size, DWORD(list.size()))));
	return list;
}

QStringList readerNames(const QByteArray &list)
{
	QStringList result;
	for(const QByteArray &name: list.split('\0'))
	{
		if(!name.isEmpty())
			result.append(QString::fromLocal8Bit(name));
	}
	return result;
}

}

QPCSC::QPCSC()
	: d(new Private)
{
	const_cast<QLoggingCategory &>(scardLog()).setEnabled(QtDebugMsg, qEnvironmentVariableIsSet("PCSC_DEBUG"));
	const_cast<QLoggingCategory &>(apduLog()).setEnabled(QtDebugMsg, qEnvironmentVariableIsSet("APDU_DEBUG"));
	serviceRunning();
}

QPCSC::~QPCSC()
{
	// The instance goes at program exit, after the receivers' event loops: what the monitor
	// announces from now on would stay queued for nobody.
	disconnect(this, nullptr, nullptr, nullptr);
	requestInterruption();
	{
		QMutexLocker lock(&d->mutex);
		d->condition.wakeAll();
	}
	// A cancel that comes just before the monitor begins its wait would be lost, so it is
	// repeated until the thread has ended.
	while(!wait(100))
	{
		if(SCARDCONTEXT context = d->monitorContext.load())
			logged("SCardCancel", SCardApi::instance()->cancel(context));
	}
	// The thread's last steps come before what follows (the sanitizer does not see wait()).
	ThreadSanitizer::takeOver(this);
	if(d->context)
		logged("SCardReleaseContext", SCardApi::instance()->releaseContext(d->context));
	delete d;
}

QPCSC *QPCSC::instance()
{
	static QPCSC pcsc;
	return &pcsc;
}

QByteArray QPCSC::listReaders()
{
	if(!serviceRunning())
		return {};
	QMutexLocker lock(&d->contextMutex);
	return readerList(d->context);
}

QStringList QPCSC::readers()
{
	return readerNames(listReaders());
}

QPCSC::Context::Context()
{
	SCARDCONTEXT context = 0;
	if(logged("SCardEstablishContext", SCardApi::instance()->establishContext(SCARD_SCOPE_USER, &context)) == SCARD_S_SUCCESS)
		handle = context;
}

QPCSC::Context::~Context()
{
	if(handle)
		logged("SCardReleaseContext", SCardApi::instance()->releaseContext(SCARDCONTEXT(handle)));
}

QStringList QPCSC::Context::readers() const
{
	return handle ? readerNames(readerList(SCARDCONTEXT(handle))) : QStringList();
}

bool QPCSC::serviceRunning()
{
	QMutexLocker lock(&d->contextMutex);
	SCardApi *api = SCardApi::instance();
	if(d->context && logged("SCardIsValidContext", api->isValidContext(d->context)) == SCARD_S_SUCCESS)
	{
		// The validity check is answered by the client library alone; a stopped or restarted
		// service shows only when it is asked.
		DWORD size = 0;
		if(!serviceGone(logged("SCardListReaders", api->listReaders(d->context, nullptr, &size))))
			return true;
		logged("SCardReleaseContext", api->releaseContext(d->context));
	}
	d->context = 0;
	if(logged("SCardEstablishContext", api->establishContext(SCARD_SCOPE_USER, &d->context)) != SCARD_S_SUCCESS)
		d->context = 0;
	return d->context != 0;
}

QStringList QPCSC::stateNames(unsigned long state)
{
	static const std::pair<unsigned long, const char *> names[] = {
		{SCARD_STATE_IGNORE, "IGNORE"},
		{SCARD_STATE_CHANGED, "CHANGED"},
		{SCARD_STATE_UNKNOWN, "UNKNOWN"},
		{SCARD_STATE_UNAVAILABLE, "UNAVAILABLE"},
		{SCARD_STATE_EMPTY, "EMPTY"},
		{SCARD_STATE_PRESENT, "PRESENT"},
		{SCARD_STATE_ATRMATCH, "ATRMATCH"},
		{SCARD_STATE_EXCLUSIVE, "EXCLUSIVE"},
		{SCARD_STATE_INUSE, "INUSE"},
		{SCARD_STATE_MUTE, "MUTE"},
	};
	QStringList result;
	for(const auto &[bit, name]: names)
	{
		if(state & bit)
			result.append(QLatin1String(name));
	}
	return result;
}

void QPCSC::run()
{
	SCardApi *api = SCardApi::instance();
	SCARDCONTEXT context = 0;
	auto establish = [&] {
		if(logged("SCardEstablishContext", api->establishContext(SCARD_SCOPE_USER, &context)) != SCARD_S_SUCCESS)
			context = 0;
	};
	// Pauses unless the thread is asked to end; false when it is.
	auto pause = [this](unsigned long ms) {
		QMutexLocker lock(&d->mutex);
		if(isInterruptionRequested())
			return false;
		ThreadSanitizer::wait(d->condition, d->mutex, QDeadlineTimer(qint64(ms)));
		return true;
	};

	establish();
	std::vector<QByteArray> names;
	std::vector<SCARD_READERSTATE> list;
	while(!isInterruptionRequested())
	{
		if(!context)
			establish();
		LONG rv = SCARD_S_SUCCESS;
		const QByteArray raw = context ? readerList(context, &rv) : QByteArray();
		if(raw.isEmpty())
		{
			if(context && serviceGone(rv))
			{
				// The service went away: start over with a new context once it is back.
				logged("SCardReleaseContext", api->releaseContext(context));
				context = 0;
				names.clear();
				list.clear();
			}
			if(!pause(5000))
				break;
			continue;
		}
		for(const QByteArray &name: raw.split('\0'))
		{
			if(name.isEmpty())
				break;
			if(std::find(names.cbegin(), names.cend(), name) != names.cend())
				continue;
			names.push_back(name);
			list.push_back(SCARD_READERSTATE{});
		}
		if(list.empty())
		{
			if(!pause(5000))
				break;
			continue;
		}
		for(size_t i = 0; i < list.size(); ++i)
			list[i].szReader = names[i].constData();

		d->monitorContext = context;
		rv = logged("SCardGetStatusChange", api->getStatusChange(context, 5000, list.data(), DWORD(list.size())));
		if(rv != SCARD_S_SUCCESS)
		{
			// A failure that is not the time-out would repeat at once: wait a little.
			if(rv != LONG(SCARD_E_TIMEOUT) && rv != LONG(SCARD_E_CANCELLED) && !pause(500))
				break;
			continue;
		}
		for(size_t i = 0; i < list.size();)
		{
			SCARD_READERSTATE &state = list[i];
			if(!(state.dwEventState & SCARD_STATE_CHANGED))
			{
				++i;
				continue;
			}
			if((state.dwCurrentState ^ state.dwEventState) & SCARD_STATE_PRESENT)
				emit cardChanged();
			state.dwCurrentState = state.dwEventState;
			const QStringList stateList = stateNames(state.dwEventState);
			qCDebug(scardLog).noquote() << "New state: " << names[i] << stateList;
			emit statusChanged(QString::fromLocal8Bit(names[i]), stateList);
			if(state.dwEventState & (SCARD_STATE_IGNORE | SCARD_STATE_UNKNOWN))
			{
				names.erase(names.begin() + qsizetype(i));
				list.erase(list.begin() + qsizetype(i));
				for(size_t j = 0; j < list.size(); ++j)
					list[j].szReader = names[j].constData();
			}
			else
				++i;
		}
	}
	d->monitorContext = 0;
	if(context)
		logged("SCardReleaseContext", api->releaseContext(context));
	ThreadSanitizer::handOver(this);
}
