#pragma once

#include <QtCore/QObject>
#include <QtNetwork/QSslCertificate>

#include <memory>

// The online status of one certificate, asked of its issuer's OCSP responder: the issuer
// certificate comes from the CA-issuers address of the certificate's Authority Information
// Access, the request (SHA-1 certificate ID and a nonce) goes to its OCSP address, and the
// signed answer is checked against the issuer. An object runs one check and reports once.
class CertStatusCheck final: public QObject
{
	Q_OBJECT
public:
	enum CertStatus
	{
		Good,
		Revoked,
		Unknown,
		VerifyFailed,
		CheckFailed,
	};
	Q_ENUM(CertStatus)

	// Time allowed for each of the two requests, in milliseconds.
	static constexpr int requestTimeout = 10000;
	// Clock difference tolerated in the response's times, in seconds.
	static constexpr long maxClockSkew = 5 * 60;
	// Age after which a response without nextUpdate is stale, in seconds.
	static constexpr long maxAge = 24 * 60 * 60;

	explicit CertStatusCheck(const QSslCertificate &cert, QObject *parent = nullptr);
	~CertStatusCheck() final;

	bool isRunning() const;
	// Starts the check; finished follows once, also for a check that cannot begin.
	void start();

	// The responder and CA-issuers addresses of the certificate (the last of each kind);
	// empty when absent.
	static QString ocspUrl(const QSslCertificate &cert);
	static QString issuerUrl(const QSslCertificate &cert);

signals:
	void finished(CertStatusCheck::CertStatus status);

private:
	class Private;
	std::unique_ptr<Private> d;
};
