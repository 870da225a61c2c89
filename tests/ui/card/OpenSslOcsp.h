#pragma once

// "openssl ocsp" as the test CA's responder: answers from the CA's index (valid, "R" revoked,
// unknown for a serial not listed) with the responder certificate. It reads the index when
// it starts: issue the certificates first, with the address of a port taken beforehand
// (freePort). Run inside a private network namespace (it listens on every address).

#include "CardPki.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtNetwork/QTcpServer>

#include <stdexcept>

class OpenSslOcsp
{
public:
	explicit OpenSslOcsp(const CardPki &pki, quint16 port)
	{
		process.setProcessChannelMode(QProcess::MergedChannels);
		process.start(QStringLiteral("openssl"), {QStringLiteral("ocsp"),
			QStringLiteral("-index"), pki.index(), QStringLiteral("-CA"), pki.caPem(),
			QStringLiteral("-rsigner"), pki.responderPem(), QStringLiteral("-rkey"), pki.responderKey(),
			QStringLiteral("-port"), QString::number(port), QStringLiteral("-nmin"), QStringLiteral("60"),
			QStringLiteral("-ignore_err")});
		if(!process.waitForStarted(10000))
			throw std::runtime_error("openssl ocsp does not start");
		// "ACCEPT [::]:PORT PID=N"
		static const QRegularExpression accept(QStringLiteral("ACCEPT .*:(\\d+)"));
		QDeadlineTimer deadline(10000);
		while(!deadline.hasExpired())
		{
			if(!process.canReadLine() && !process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
				continue;
			const QString line = QString::fromLocal8Bit(process.readLine());
			output += line;
			if(const QRegularExpressionMatch m = accept.match(line); m.hasMatch() && m.captured(1).toUShort() == port)
				return;
		}
		throw std::runtime_error("openssl ocsp does not listen: " + output.toStdString());
	}

	~OpenSslOcsp()
	{
		process.kill();
		process.waitForFinished(5000);
	}

	// A port nothing listens on now.
	static quint16 freePort()
	{
		QTcpServer probe;
		probe.listen(QHostAddress::LocalHost, 0);
		return probe.serverPort();
	}
	static QString url(quint16 port) { return QStringLiteral("http://127.0.0.1:%1/").arg(port); }

private:
	QProcess process;
	QString output;
};
