#pragma once

// Collects the "QPCSC.APDU" log lines of a test and silences "QPCSC.SCard"; every other
// message goes on to the handler that was installed before.

#include <QtCore/QMutex>
#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

#include <utility>

namespace apdulog {

inline QStringList messages;
inline QMutex mutex;
inline QtMessageHandler previousHandler = nullptr;

inline void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
	if(context.category && qstrcmp(context.category, "QPCSC.APDU") == 0)
	{
		QMutexLocker lock(&mutex);
		messages.append(message);
		return;
	}
	if(context.category && qstrcmp(context.category, "QPCSC.SCard") == 0)
		return;
	previousHandler(type, context, message);
}

inline void start() { previousHandler = qInstallMessageHandler(capture); }
inline void stop() { qInstallMessageHandler(previousHandler); }

inline QStringList take()
{
	QMutexLocker lock(&mutex);
	return std::exchange(messages, {});
}

} // namespace apdulog
