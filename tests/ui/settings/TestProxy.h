#pragma once

// Runs proxy.py, the tests' HTTP CONNECT proxy on 127.0.0.1, and reads what it let through.

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStringList>

#include <stdexcept>

class TestProxy
{
public:
	// With a user name, only tunnels with these Basic credentials pass. mapping: host names
	// and the local "127.0.0.1:port" their tunnels go to.
	TestProxy(const QString &log, const QStringList &mapping, const QString &user = {}, const QString &password = {})
		: logFile(log)
	{
		QStringList args{QStringLiteral(QSCRIVO_TEST_DIR "/proxy.py"), QStringLiteral("--log"), log};
		for(const QString &map : mapping)
			args << QStringLiteral("--map") << map;
		if(!user.isEmpty())
			args << QStringLiteral("--user") << user << QStringLiteral("--password") << password;
		process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
		process.start(QStringLiteral("python3"), args);
		if(!process.waitForStarted(10000))
			throw std::runtime_error("the test proxy does not start");
		QDeadlineTimer deadline(20000);
		while(!process.canReadLine() && !deadline.hasExpired())
			process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
		const QByteArray ready = process.readLine().trimmed();
		if(!ready.startsWith("ready "))
			throw std::runtime_error("the test proxy is not ready");
		port = quint16(ready.mid(6).toUInt());
	}
	~TestProxy()
	{
		process.kill();
		process.waitForFinished(5000);
	}

	// The log's lines: "CONNECT host:port user" and "407 host:port".
	QStringList log() const
	{
		QFile f(logFile);
		if(!f.open(QFile::ReadOnly))
			return {};
		return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
	}
	void clearLog() const
	{
		QFile f(logFile);
		f.open(QFile::WriteOnly | QFile::Truncate);
	}

	quint16 port = 0;

private:
	QString logFile;
	QProcess process;
};
