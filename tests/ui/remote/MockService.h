#pragma once

// A Mobile-ID and Smart-ID signing service on 127.0.0.1 over HTTPS, scripted per test.
// Both services answer under every base path ("/sk/mid", "/proxy/sid", ...): the first
// two path segments name the route, the rest is the service's own protocol. Signatures
// are made over the hash sent, with the key given by setSigner.

#include "Corvania.h"
#include "TestPki.h"
#include "TestServer.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QList>

class MockService : public QObject
{
	Q_OBJECT
public:
	enum Kind : quint8 {
		MidCertificate, MidSignature, MidStatus,
		SidCertificateChoice, SidSignature, SidStatus,
		Unknown,
	};
	Q_ENUM(Kind)

	struct Call
	{
		Kind kind = Unknown;
		QByteArray method;
		QByteArray route;   // "sk/mid", "proxy/sid", ...
		QByteArray path;    // below the route, without the query
		QByteArray query;
		QByteArray body;
		QJsonObject json;
		QHash<QByteArray, QByteArray> headers;
		qint64 at = 0;      // milliseconds since the mock started
		qint64 answeredAt = -1;
	};

	// certDir holds the TLS files of make-certs.py; cert is the server certificate used
	// ("server", "pinned", ...).
	explicit MockService(const QString &certDir, const QString &cert = QStringLiteral("server"));
	bool start();
	QString base() const;
	quint16 port() const { return server.serverPort(); }

	void setSigner(const testpki::Issued &issued) { signer = issued; }
	// The next request of kind gets this reply instead of the protocol's.
	void script(Kind kind, const TestServer::Response &reply);
	static TestServer::Response json(const QByteArray &body, int status = 200);

	// Protocol knobs.
	int running = 0;             // RUNNING replies of each session before it completes
	int holdMs = 0;              // a RUNNING reply is held this long (at most timeoutMs)
	QString result = QStringLiteral("OK"); // Mobile-ID result / Smart-ID endResult of an ending session
	QString certificateResult = QStringLiteral("OK"); // Mobile-ID certificate reply
	QJsonObject extra;           // members merged into every ending session's reply
	QString documentNumber = QString::fromStdString(corvania::mobileUser.serialNumber()) + QStringLiteral("-MOCK-Q");

	QList<Call> calls;
	QList<Call> callsOf(Kind kind) const;
	// The signature bytes given out last.
	QByteArray lastSignature;

private:
	struct Session
	{
		bool signature = false;
		QByteArray hash;
		QString hashType;
		int runningLeft = 0;
	};
	TestServer::Response handle(const TestServer::Request &request);
	TestServer::Response protocol(Call &call);
	TestServer::Response finish(Call &call, const Session &session);
	QByteArray signHash(const Session &session);

	TestServer server;
	QElapsedTimer clock;
	QHash<int, QList<TestServer::Response>> scripted;
	QHash<QString, Session> sessions;
	testpki::Issued signer;
	int nextId = 0;
};
