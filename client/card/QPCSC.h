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
