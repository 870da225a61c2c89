#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QTcpServer>

#include <functional>

// A small HTTP/1.1 server on 127.0.0.1 for the tests, with optional TLS. Every
// connection serves one request and is then closed.
class TestServer : public QTcpServer
{
	Q_OBJECT
public:
	struct Response
	{
		int status = 200;
		QByteArray body;
		QList<QPair<QByteArray, QByteArray>> headers;
		bool contentLength = true; // without it the end of the body is the end of the connection
		bool hang = false;         // read the request and never answer
		int delayMs = 0;           // answer this long after the request arrived
	};
	struct Request
	{
		QByteArray method, path;
		QHash<QByteArray, QByteArray> headers; // names in lower case
		QByteArray body;           // as long as its Content-Length says
	};
	// Answers every request in place of the table of setResponse.
	using Handler = std::function<Response(const Request &)>;

	explicit TestServer(QObject *parent = nullptr);
	// Serves TLS with the given PEM certificate and key files.
	bool setTls(const QString &certFile, const QString &keyFile);
	bool start();
	QString base() const; // "http(s)://127.0.0.1:port"
	void setResponse(const QByteArray &path, const Response &response);
	void setResponse(const QByteArray &path, const QByteArray &body, int status = 200);
	void setHandler(Handler handler);

	QList<Request> requests;

protected:
	void incomingConnection(qintptr socket) override;

private:
	void serve(QTcpSocket *socket);

	QHash<QByteArray, Response> responses;
	Handler handler;
	QSslCertificate cert;
	QSslKey key;
};
