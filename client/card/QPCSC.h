#pragma once

#include <QtCore/QLoggingCategory>
#include <QtCore/QStringList>
#include <QtCore/QThread>

Q_DECLARE_LOGGING_CATEGORY(scardLog)
Q_DECLARE_LOGGING_CATEGORY(apduLog)

// The process's PC/SC context and the monitor thread that announces reader and card
// changes.
class QPCSC: public QThread
{
	Q_OBJECT
public:
	~QPCSC() override;

	static QPCSC *instance();

	QByteArray listReaders();
	QStringList readers();
	bool serviceRunning();

	static QStringList stateNames(unsigned long state);

	// A PC/SC context of its own, for a thread that talks to readers beside the token thread:
	// the PC/SC library runs the calls on one context one at a time, so a connect there that
	// waits for another's transaction would hold up that transaction's next command.
	class Context
	{
	public:
		Context();
		~Context();
		Q_DISABLE_COPY(Context)
		// The service answered.
		bool isValid() const { return handle != 0; }
		QStringList readers() const;

	private:
		friend class QPCSCReader;
		qint64 handle = 0;
	};

signals:
	void statusChanged(const QString &reader, const QStringList &state);
	void cardChanged();

private:
	QPCSC();
	Q_DISABLE_COPY(QPCSC)
	void run() override;

	class Private;
	Private *d;
	friend class QPCSCReader;
};
