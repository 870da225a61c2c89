/*
 * Answers HTTP requests for the tests from a table of canned responses or from a handler function.
 * Each accepted connection becomes a plain or a TLS socket, depending on whether a certificate is
 * loaded, and serve() then collects bytes until one request is complete, records it and writes the
 * reply. The work is driven by the event loop of the server's thread, so a test has to let that
 * loop run. setTls() belongs before start(), since the certificate also decides the scheme that
 * base() reports.
 */
#include "TestServer.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtNetwork/QSslSocket>

TestServer::TestServer(QObject *parent)
	: QTcpServer(parent)
{}

bool TestServer::setTls(const QString &certFile, const QString &keyFile)
{
	QFile c(certFile), k(keyFile);
	if(!c.open(QFile::ReadOnly) || !k.open(QFile::ReadOnly))
		return false;
	cert = QSslCertificate(&c, QSsl::Pem);
	key = QSslKey(&k, QSsl::Ec, QSsl::Pem);
	return !cert.isNull() && !key.isNull();
}

bool TestServer::start()
{
	// Port 0 lets the system pick a free port, which base() reads back, so base() is useful only
	// after this call.
	return listen(QHostAddress::LocalHost, 0);
}

QString TestServer::base() const
{
	return QStringLiteral("%1://127.0.0.1:%2").arg(cert.isNull() ? QStringLiteral("http") : QStringLiteral("https")).arg(serverPort());
}

void TestServer::setResponse(const QByteArray &path, const Response &response)
{
	responses[path] = response;
}

void TestServer::setResponse(const QByteArray &path, const QByteArray &body, int status)
{
	Response r;
	r.body = body;
	r.status = status;
	responses[path] = r;
}

void TestServer::setHandler(Handler h)
{
	handler = std::move(h);
}

void TestServer::incomingConnection(qintptr descriptor)
{
	if(cert.isNull())
	{
		auto *socket = new QTcpSocket(this);
		socket->setSocketDescriptor(descriptor);
		serve(socket);
		return;
	}
	auto *socket = new QSslSocket(this);
	socket->setSocketDescriptor(descriptor);
	socket->setLocalCertificate(cert);
	socket->setPrivateKey(key);
	socket->setPeerVerifyMode(QSslSocket::VerifyNone);
	connect(socket, &QSslSocket::sslErrors, socket, [socket] { socket->ignoreSslErrors(); });
	connect(socket, &QAbstractSocket::errorOccurred, socket, [socket] { socket->deleteLater(); });
	// serve() connects readyRead before the handshake starts, so no decrypted data can arrive
	// unnoticed.
	serve(socket);
	socket->startServerEncryption();
}

void TestServer::serve(QTcpSocket *socket)
{
	auto buffer = std::make_shared<QByteArray>();
	auto done = std::make_shared<bool>(false);
	connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
	connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, done] {
		buffer->append(socket->readAll());
		const qsizetype end = buffer->indexOf("\r\n\r\n");
		// One readyRead may carry only part of a request, so the buffer outlives the call. Once
		// done is set, later bytes get no second answer.
		if(*done || end < 0)
			return;
		const QList<QByteArray> lines = buffer->left(end).split('\n');
		Request request;
		const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
		request.method = first.value(0);
		request.path = first.value(1);
		for(qsizetype i = 1; i < lines.size(); ++i)
		{
			const qsizetype colon = lines[i].indexOf(':');
			if(colon > 0)
				request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
		}
		const qsizetype length = request.headers.value("content-length").toLongLong();
		// With the blank line found at 30 and a length of 10, the buffer needs 44 bytes. A missing
		// Content-Length counts as 0.
		if(buffer->size() - end - 4 < length)
			return;
		request.body = buffer->mid(end + 4, length);
		*done = true;
		buffer->clear();
		requests.append(request);
		// The lookup drops the query, so /a?x=1 finds /a, while the recorded path keeps it.
		const Response r = handler ? handler(request)
			: responses.value(request.path.split('?').value(0), Response{404, "not found", {}, true, false});
		if(r.hang)
			return;
		QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\nConnection: close\r\n";
		for(const auto &[name, value] : r.headers)
			head += name + ": " + value + "\r\n";
		if(r.contentLength)
			head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
		head += "\r\n";
		// HEAD gets the Content-Length of the full body but no body. The QPointer covers a client
		// that left during the delay.
		auto answer = [socket = QPointer<QTcpSocket>(socket), head, body = request.method != "HEAD" ? r.body : QByteArray()] {
			if(!socket || socket->state() != QAbstractSocket::ConnectedState)
				return;
			socket->write(head);
			socket->write(body);
			socket->disconnectFromHost();
		};
		if(r.delayMs > 0)
			QTimer::singleShot(r.delayMs, socket, answer);
		else
			answer();
	});
}
