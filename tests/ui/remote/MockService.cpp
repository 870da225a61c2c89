/*
 * Plays the server side of both signing protocols. Each request goes from the TLS server to
 * handle(), which sorts it into a Kind and answers with the oldest scripted reply of that kind, or
 * else lets protocol() act the service. Signing and certificate-choice requests open a session
 * there; status requests find it by id, count it down and end it through finish(). Each handled
 * request is logged in calls, however it was answered. A signer must be set before a certificate
 * or signature is asked for.
 */
#include "MockService.h"

#include "SoftSigner.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

MockService::MockService(const QString &certDir, const QString &cert)
{
	server.setTls(certDir + QLatin1Char('/') + cert + QStringLiteral(".pem"), certDir + QLatin1Char('/') + cert + QStringLiteral(".key"));
	server.setHandler([this](const TestServer::Request &r) { return handle(r); });
}

bool MockService::start()
{
	// The clock starts before the server listens, since handle() stamps requests with it and
	// elapsed() is undefined on a timer not started.
	clock.start();
	return server.start();
}

QString MockService::base() const
{
	return server.base();
}

void MockService::script(Kind kind, const TestServer::Response &reply)
{
	// Replies queue up per kind, so several calls serve as many successive requests in the order
	// given.
	scripted[kind].append(reply);
}

TestServer::Response MockService::json(const QByteArray &body, int status)
{
	TestServer::Response r;
	r.status = status;
	r.body = body;
	r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json;charset=UTF-8")));
	return r;
}

QList<MockService::Call> MockService::callsOf(Kind kind) const
{
	QList<Call> out;
	for(const Call &c : calls)
	{
		if(c.kind == kind)
			out.append(c);
	}
	return out;
}

TestServer::Response MockService::handle(const TestServer::Request &request)
{
	Call call;
	call.method = request.method;
	call.headers = request.headers;
	call.body = request.body;
	call.json = QJsonDocument::fromJson(request.body).object();
	call.at = clock.elapsed();
	const QList<QByteArray> target = request.path.split('?');
	call.query = target.value(1);
	const QList<QByteArray> segments = target.value(0).split('/');
	// "", route, service, rest...
	call.route = segments.value(1) + '/' + segments.value(2);
	// "/sk/mid/signature/session/abc?timeoutMs=500" gives route "sk/mid" and path
	// "/signature/session/abc". Split again, that path has four parts, the first empty, which
	// makes a GET a MidStatus. The route plays no part in choosing the kind.
	call.path = '/' + segments.mid(3).join('/');
	const bool post = call.method == "POST";
	const QList<QByteArray> p = call.path.split('/');
	if(post && call.path == "/certificate")
		call.kind = MidCertificate;
	else if(post && call.path == "/signature")
		call.kind = MidSignature;
	else if(!post && p.size() == 4 && p[1] == "signature" && p[2] == "session")
		call.kind = MidStatus;
	else if(post && p.size() == 4 && p[1] == "certificatechoice" && p[2] == "etsi")
		call.kind = SidCertificateChoice;
	else if(post && p.size() == 4 && p[1] == "signature" && p[2] == "document")
		call.kind = SidSignature;
	else if(!post && p.size() == 3 && p[1] == "session")
		call.kind = SidStatus;

	TestServer::Response reply;
	// A scripted reply bypasses protocol(), so it neither opens a session nor uses up a RUNNING
	// turn.
	if(QList<TestServer::Response> &queue = scripted[call.kind]; !queue.isEmpty())
		reply = queue.takeFirst();
	else
		reply = protocol(call);
	// This is the planned time, not a measured one: a request at 100 with a delay of 50 gets 150,
	// and a hanging reply keeps -1.
	call.answeredAt = reply.hang ? -1 : call.at + reply.delayMs;
	calls.append(call);
	return reply;
}

TestServer::Response MockService::protocol(Call &call)
{
	auto newSession = [this](Session s) {
		const QString id = QStringLiteral("%1-session-%2").arg(QString::number(clock.elapsed()), QString::number(++nextId));
		sessions.insert(id, s);
		return json(QJsonDocument(QJsonObject{{QStringLiteral("sessionID"), id}}).toJson());
	};
	auto hashOf = [&call](Session &s) {
		s.hash = QByteArray::fromBase64(call.json.value(QLatin1String("hash")).toString().toLatin1());
		s.hashType = call.json.value(QLatin1String("hashType")).toString();
	};
	switch(call.kind)
	{
	case MidCertificate:
	{
		QJsonObject o {{QStringLiteral("result"), certificateResult}};
		if(certificateResult == QLatin1String("OK"))
		{
			const auto der = signer.cert.der();
			o.insert(QStringLiteral("cert"), QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(der.data()), qsizetype(der.size())).toBase64()));
		}
		return json(QJsonDocument(o).toJson());
	}
	case MidSignature:
	case SidSignature:
	case SidCertificateChoice:
	{
		if(call.kind == SidSignature && QUrl::fromPercentEncoding(call.path.split('/').value(3)) != documentNumber)
			return json("{\"error\": \"unknown document\"}", 404);
		Session s;
		s.signature = call.kind != SidCertificateChoice;
		// Copied when the session opens, so a later change of running affects new sessions only.
		s.runningLeft = running;
		if(s.signature)
			hashOf(s);
		return newSession(s);
	}
	case MidStatus:
	case SidStatus:
	{
		const QString id = QUrl::fromPercentEncoding(call.path.split('/').last());
		auto i = sessions.find(id);
		if(i == sessions.end())
			return json("{\"error\": \"session not found\"}", 404);
		// With running at 2, two status requests get RUNNING and the third completes. The session
		// is kept, so asking once more completes again.
		if(i->runningLeft > 0)
		{
			--i->runningLeft;
			TestServer::Response r = json("{\"state\": \"RUNNING\"}");
			// A missing timeoutMs reads as 0 and the reply is not held; holdMs 1000 with timeoutMs
			// 300 holds it for 300 ms.
			const int timeout = QUrlQuery(QString::fromLatin1(call.query)).queryItemValue(QStringLiteral("timeoutMs")).toInt();
			r.delayMs = qMin(holdMs, timeout);
			return r;
		}
		return finish(call, *i);
	}
	case Unknown:
		break;
	}
	return json("{\"error\": \"no such request\"}", 404);
}

TestServer::Response MockService::finish(Call &call, const Session &session)
{
	auto b64 = [](const QByteArray &data) { return QString::fromLatin1(data.toBase64()); };
	const auto der = signer.cert.der();
	const QByteArray cert(reinterpret_cast<const char*>(der.data()), qsizetype(der.size()));
	QJsonObject o {{QStringLiteral("state"), QStringLiteral("COMPLETE")}};
	const bool ok = result == QLatin1String("OK");
	// The state is COMPLETE for failures too, so the outcome lies in result alone: a plain string
	// for Mobile-ID, an object with endResult for Smart-ID.
	if(call.kind == MidStatus)
	{
		o.insert(QStringLiteral("result"), result);
		if(ok)
			o.insert(QStringLiteral("signature"), QJsonObject{{QStringLiteral("value"), b64(signHash(session))},
				{QStringLiteral("algorithm"), QStringLiteral("SHA256WithECEncryption")}});
	}
	else
	{
		o.insert(QStringLiteral("result"), QJsonObject{{QStringLiteral("endResult"), result},
			{QStringLiteral("documentNumber"), documentNumber}});
		if(ok && session.signature)
			o.insert(QStringLiteral("signature"), QJsonObject{{QStringLiteral("value"), b64(signHash(session))},
				{QStringLiteral("algorithm"), QStringLiteral("sha256WithRSAEncryption")}});
		else if(ok)
			o.insert(QStringLiteral("cert"), QJsonObject{{QStringLiteral("value"), b64(cert)},
				{QStringLiteral("certificateLevel"), QStringLiteral("QUALIFIED")}});
	}
	// Merged last, because insert() replaces an existing key: a test can override any member set
	// above.
	for(auto i = extra.begin(); i != extra.end(); ++i)
		o.insert(i.key(), i.value());
	return json(QJsonDocument(o).toJson());
}

QByteArray MockService::signHash(const Session &session)
{
	const std::vector<unsigned char> digest(session.hash.cbegin(), session.hash.cend());
	// A failed signing, such as one for an unsupported hash type, must not throw into the server's
	// handler; the reply then carries an empty signature.
	try
	{
		const auto sig = SoftSigner(signer).sign(session.hashType.toLower().toStdString(), digest);
		lastSignature = QByteArray(reinterpret_cast<const char*>(sig.data()), qsizetype(sig.size()));
	}
	catch(const scrivo::Exception &)
	{
		lastSignature.clear();
	}
	return lastSignature;
}
