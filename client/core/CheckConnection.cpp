/*
 * Probes whether a service address answers and prepares TLS settings for service requests. check
 * sends a HEAD request and blocks in a local event loop until the reply finishes or the timer
 * aborts it; it then leaves the outcome in error and errorString, which errorDetails turns into
 * advice for the user. setupNAM combines sslConfiguration and userAgent for callers that send
 * their own requests. acceptPinned is connected both to the probe's manager and to those from
 * setupNAM.
 */
#include "CheckConnection.h"

#include "ApplicationServices.h"
#include "LimitedNAM.h"
#include "SystemInfo.h"

#include <QtCore/QEventLoop>
#include <QtCore/QJsonArray>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkProxyFactory>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslCertificate>

Q_LOGGING_CATEGORY(connectionLog, "qscrivo4.CheckConnection")

bool CheckConnection::check(const QUrl &url)
{
	QNetworkAccessManager nam;
	QObject::connect(&nam, &QNetworkAccessManager::sslErrors, &nam, &CheckConnection::acceptPinned);
	QNetworkReply *reply = nam.head(QNetworkRequest(url));
	QEventLoop loop;
	QTimer timer;
	timer.setSingleShot(true);
	// An aborted reply reports a cancelled operation, so the timeout has to be remembered
	// separately and written over that error below. abort also makes the reply emit finished,
	// which ends the loop.
	bool timedOut = false;
	QObject::connect(&timer, &QTimer::timeout, reply, [reply, &timedOut] {
		timedOut = true;
		reply->abort();
	});
	QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
	if(!reply->isFinished())
	{
		timer.start(timeout);
		loop.exec();
	}
	// A loop that could not run (the application is quitting) ends the probe here.
	if(!reply->isFinished())
		reply->abort();
	error = reply->error();
	errorString = reply->errorString();
	// Through an HTTP proxy the only connection made is the one to the proxy, but the
	// network layer reports its refusal as a plain (or, for TLS, unknown) error.
	if(error == QNetworkReply::ConnectionRefusedError ||
		(error == QNetworkReply::UnknownNetworkError && errorString == QLatin1String("Proxy connection refused")))
	{
		const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
		// Without a real proxy for this address the refusal came from the server itself, and the
		// error stays as it is.
		if(!proxies.isEmpty() && proxies.first().type() != QNetworkProxy::NoProxy && proxies.first().type() != QNetworkProxy::DefaultProxy)
			error = QNetworkReply::ProxyConnectionRefusedError;
	}
	if(timedOut)
	{
		error = QNetworkReply::TimeoutError;
		errorString = tr("The connection timed out");
	}
	delete reply;
	return error == QNetworkReply::NoError;
}

QString CheckConnection::errorDetails() const
{
	switch(error)
	{
	case QNetworkReply::NoError:
		return {};
	case QNetworkReply::ProxyConnectionRefusedError:
	case QNetworkReply::ProxyConnectionClosedError:
	case QNetworkReply::ProxyNotFoundError:
	case QNetworkReply::ProxyTimeoutError:
		return tr("Check proxy settings");
	case QNetworkReply::ProxyAuthenticationRequiredError:
		return tr("Check proxy username and password");
	default:
		return tr("Cannot connect to certificate status service!");
	}
}

QSslConfiguration CheckConnection::sslConfiguration(const QByteArray &extra)
{
	QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
	QList<QSslCertificate> trusted;
	const QJsonArray bundle = ApplicationServices::centralConfigValue("CERT-BUNDLE").toArray();
	for(const QJsonValue &c : bundle)
		trusted.append(QSslCertificate(QByteArray::fromBase64(c.toString().toLatin1()), QSsl::Der));
	if(!extra.isEmpty())
		trusted.append(QSslCertificate(QByteArray::fromBase64(extra), QSsl::Der));
	// Replaces the default CA list instead of adding to it. With neither a bundle nor extra the
	// list is empty, and no issuer is trusted.
	ssl.setCaCertificates(trusted);
	return ssl;
}

LimitedNAM *CheckConnection::setupNAM(QNetworkRequest &request, const QByteArray &extra)
{
	request.setSslConfiguration(sslConfiguration(extra));
	request.setRawHeader("User-Agent", userAgent());
	auto *nam = new LimitedNAM;
	QObject::connect(nam, &QNetworkAccessManager::sslErrors, nam, &CheckConnection::acceptPinned);
	return nam;
}

void CheckConnection::acceptPinned(QNetworkReply *reply, const QList<QSslError> &errors)
{
	const QSslConfiguration ssl = reply->sslConfiguration();
	const QSslCertificate peer = ssl.peerCertificate();
	// Pinned means that the server's own certificate, not merely its issuer, is in the CA list
	// that sslConfiguration filled.
	const bool pinned = !peer.isNull() && ssl.caCertificates().contains(peer);
	QList<QSslError> accepted;
	for(const QSslError &e : errors)
	{
		switch(e.error())
		{
		// Just these chain errors can be waived for a pinned certificate. Others, such as an
		// expired certificate or a wrong host name, are logged and stay out of accepted, so they
		// still end the connection.
		case QSslError::SelfSignedCertificateInChain:
		case QSslError::UnableToGetLocalIssuerCertificate:
		case QSslError::UnableToVerifyFirstCertificate:
		case QSslError::CertificateUntrusted:
			if(pinned)
			{
				accepted.append(e);
				continue;
			}
			break;
		default:
			break;
		}
		qCDebug(connectionLog) << "SSL Error:" << e.error() << e.certificate().subjectInfo(QSslCertificate::CommonName);
	}
	if(!accepted.isEmpty())
		reply->ignoreSslErrors(accepted);
}

QByteArray CheckConnection::userAgent()
{
	return QStringLiteral("%1/%2 (%3)").arg(QCoreApplication::applicationName(),
		QCoreApplication::applicationVersion(), applicationOs()).toUtf8();
}
