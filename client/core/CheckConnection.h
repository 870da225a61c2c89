#pragma once

#include <QtCore/QCoreApplication>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QSslConfiguration>

class LimitedNAM;
class QNetworkRequest;

// The shared TLS set-up of the program's service connections and a reachability probe.
class CheckConnection
{
	Q_DECLARE_TR_FUNCTIONS(CheckConnection)
public:
	// Probes url with a HEAD request; fills error and errorString.
	bool check(const QUrl &url);
	QString errorDetails() const;

	// The default TLS configuration with the central "CERT-BUNDLE" (and extra, Base64 DER)
	// as the only trusted CAs.
	static QSslConfiguration sslConfiguration(const QByteArray &extra = {});
	// Prepares request (TLS set-up, User-Agent) and returns a new manager without parent
	// that applies the pinning rule.
	static LimitedNAM *setupNAM(QNetworkRequest &request, const QByteArray &extra = {});
	// Ignores the chain errors of reply when its peer certificate is one of its CAs.
	static void acceptPinned(QNetworkReply *reply, const QList<QSslError> &errors);
	// "qscrivo4/version (os)"
	static QByteArray userAgent();

	QNetworkReply::NetworkError error = QNetworkReply::NoError;
	QString errorString;
	// Milliseconds after which check gives up with QNetworkReply::TimeoutError.
	int timeout = 10000;
};
