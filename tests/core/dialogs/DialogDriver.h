#pragma once

// Drives modal dialogs from inside their own event loops: each step waits until a
// widget of its type is the active modal widget, then acts on it.

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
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

// Chooses path in a file dialog through its own fields, as a user does: its folder, no row
// selected, the name typed into the name field. (selectFile leaves a name field that has
// the focus alone, and a selected row wins over the typed name: the dialog would answer its
// proposal.) Returns what the dialog now answers, for the test to compare.
inline QStringList chooseFile(QFileDialog *dialog, const QString &path)
{
	const QFileInfo info(path);
	dialog->setDirectory(info.absolutePath());
	for(const char *name : {"listView", "treeView"})
	{
		if(auto *view = dialog->findChild<QAbstractItemView*>(QLatin1String(name)); view && view->selectionModel())
			view->selectionModel()->clearSelection();
	}
	dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(info.fileName());
	return dialog->selectedFiles();
}
