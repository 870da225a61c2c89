#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QVariant>

#include <type_traits>

// Records a signal's calls, with their arguments, like QSignalSpy, but on the thread that made
// the spy. QSignalSpy records on the thread that sends: for a signal of the token or card
// monitor thread it would fill its list there while the test reads it on its own thread.
// Here a signal from another thread is queued to the spy's thread first; one sent on that
// thread is recorded at once, as QSignalSpy does.
class ThreadSignalSpy: public QList<QList<QVariant>>
{
public:
	template<class Sender, class... Args>
	ThreadSignalSpy(const Sender *sender, void (Sender::*signal)(Args...))
	{
		QObject::connect(sender, signal, &context, [this](Args... args) {
			append(QList<QVariant>{ QVariant::fromValue(std::decay_t<Args>(args))... });
		});
	}
	ThreadSignalSpy(const ThreadSignalSpy &) = delete;
	ThreadSignalSpy &operator=(const ThreadSignalSpy &) = delete;

private:
	QObject context;
};
