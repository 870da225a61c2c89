#pragma once

// Drives modal dialogs from inside their own event loops: each step waits until a
// widget of its type is the active modal widget, then acts on it.

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>

class DialogDriver : public QObject
{
public:
	explicit DialogDriver(int deadlineMs = 20000)
		: deadline(deadlineMs)
	{}

	template<class T>
	DialogDriver &then(std::function<void(T*)> fn)
	{
		steps.push_back([fn](QWidget *w) -> bool {
			if(T *t = qobject_cast<T*>(w))
			{
				fn(t);
				return true;
			}
			return false;
		});
		return *this;
	}

	// Starts polling; call before the code that opens the first dialog.
	void start()
	{
		clock.start();
		schedule();
	}

	bool done() const { return steps.empty() && !timedOut; }
	bool timedOut = false;

private:
	void schedule()
	{
		// Bound to this object: no poll runs after the driver is gone.
		QTimer::singleShot(10, this, [this] { poll(); });
	}

	void poll()
	{
		if(steps.empty())
			return;
		QWidget *w = QApplication::activeModalWidget();
		if(w && w != last && w->isVisible())
		{
			auto step = steps.front();
			last = w;
			steps.pop_front();
			// The next poller runs also inside a nested loop that this step opens.
			schedule();
			if(!step(w))
			{
				// Not the expected dialog: put the step back and look again.
				steps.push_front(step);
				last = nullptr;
			}
			return;
		}
		if(clock.elapsed() > deadline)
		{
			timedOut = true;
			steps.clear();
			if(w)
				w->close();
			return;
		}
		schedule();
	}

	std::deque<std::function<bool(QWidget*)>> steps;
	QPointer<QWidget> last;
	QElapsedTimer clock;
	int deadline;
};
