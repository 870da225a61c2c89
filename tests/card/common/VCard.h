/*
 * Runs a Python card emulator as a child process and talks to it in strict question-and-answer
 * order. The constructor connects only after the child has printed its ready line. The helpers
 * that act on a reader go through op, which completes the arguments, and request, which blocks
 * until a line comes back. A failed start or a refused request surfaces as std::runtime_error, so
 * tests need no checks of their own.
 */
#pragma once

// Drives the emulated cards of tools/vcard.py from a test: starts the emulator, sends it
// one JSON request per line over its control socket and waits for the answer.

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QStringList>
#include <QtNetwork/QLocalSocket>

#include <stdexcept>

class VCard
{
public:
	VCard()
	{
		const QString dir = qEnvironmentVariable("TMPDIR", QDir::tempPath());
		// The process id keeps test programs that run at the same time apart: process 4242 uses
		// vcard-4242.sock.
		path = dir + QStringLiteral("/vcard-%1.sock").arg(QCoreApplication::applicationPid());
		// Only stderr is passed on to the test's own output; stdout must stay readable here for
		// the ready line.
		process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
		process.start(QStringLiteral("python3"), {
			QStringLiteral(QSCRIVO_SOURCE_DIR "/tests/card/tools/vcard.py"),
			QStringLiteral("--control"), path});
		if(!process.waitForStarted(10000))
			throw std::runtime_error("the card emulator does not start");
		// One deadline spans the whole loop, so output that arrives in pieces does not restart the
		// 20 seconds.
		QDeadlineTimer deadline(20000);
		while(!process.canReadLine() && !deadline.hasExpired())
			process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
		if(process.readLine().trimmed() != "ready")
			throw std::runtime_error("the card emulator is not ready");
		socket.connectToServer(path);
		if(!socket.waitForConnected(10000))
			throw std::runtime_error("no control connection to the card emulator");
	}

	~VCard()
	{
		if(socket.state() == QLocalSocket::ConnectedState)
		{
			socket.write("{\"op\":\"quit\"}\n");
			socket.waitForBytesWritten(5000);
			socket.waitForReadyRead(5000);
		}
		if(!process.waitForFinished(10000))
		{
			// Reached also when the process had already ended, as waitForFinished returns false
			// then too; kill does nothing in that case.
			process.kill();
			process.waitForFinished(5000);
		}
	}

	QJsonObject request(QJsonObject request)
	{
		socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
		QDeadlineTimer deadline(30000);
		while(!socket.canReadLine() && !deadline.hasExpired())
		{
			// A wait that merely timed out goes round again until the deadline; only a lost
			// connection ends the loop early.
			if(!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))) &&
				socket.state() != QLocalSocket::ConnectedState)
				break;
		}
		// Without a full answer the parse gives an empty object, whose missing ok reads as false
		// and throws below.
		const QJsonObject reply = QJsonDocument::fromJson(socket.readLine()).object();
		if(!reply.value(QLatin1String("ok")).toBool())
			throw std::runtime_error("card emulator: " + reply.value(QLatin1String("error")).toString().toStdString() +
				" for " + QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString());
		return reply;
	}

	QJsonObject op(const char *name, int reader, QJsonObject args = {})
	{
		// Inserted last, so these two replace keys of the same name in args.
		args.insert(QStringLiteral("op"), QLatin1String(name));
		args.insert(QStringLiteral("reader"), reader);
		return request(args);
	}

	void setCard(int reader, QJsonObject card) { op("card", reader, card); }
	void insert(int reader = 0) { op("insert", reader); }
	void remove(int reader = 0) { op("remove", reader); }
	void faults(int reader, const QJsonObject &set) { op("faults", reader, {{QStringLiteral("set"), set}}); }
	void clearLog(int reader = 0) { op("clearlog", reader); }
	// Pulls the card ("pull") or silences it ("silent") at the Nth command from now, "before"
	// the card runs it or "after" it ran it in place of the answer.
	void trigger(int reader, int at, const QString &action, const QString &when = QStringLiteral("before"))
	{
		op("trigger", reader, {{QStringLiteral("at"), at}, {QStringLiteral("action"), action}, {QStringLiteral("when"), when}});
	}
	QJsonObject state(int reader = 0) { return op("state", reader); }
	QStringList log(int reader = 0)
	{
		QStringList result;
		for(const QJsonValue &v: op("log", reader).value(QLatin1String("apdus")).toArray())
			result.append(v.toString());
		return result;
	}

	static QString readerName(int reader) { return QStringLiteral("Virtual PCD 00 %1").arg(reader, 2, 10, QLatin1Char('0')); }

private:
	QString path;
	QProcess process;
	QLocalSocket socket;
};
