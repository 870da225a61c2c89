#pragma once

// A test CA for identity-card certificates, made at test time: a CA with an OCSP responder
// certificate, leaves with chosen subject, validity, usages, policies and Authority
// Information Access addresses, the index file of "openssl ocsp", and OCSP responses built
// with OpenSSL's OCSP calls for what that responder cannot make.

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtNetwork/QSslCertificate>

#include <memory>

using CertEntries = QList<QPair<QByteArray, QByteArray>>;

class CardPki
{
public:
	struct Leaf
	{
		CertEntries subject;
		CertEntries extensions;      // OpenSSL configuration syntax, e.g. {"keyUsage", "nonRepudiation"}
		qint64 notBefore = -3600;    // seconds from now
		qint64 notAfter = 365LL * 24 * 3600;
		QDateTime validUntil;        // in place of notAfter when valid, to the second
		QString issuerUrl;           // CA-issuers address; none when empty
		QString ocspUrl;             // OCSP address; none when empty
		bool indexed = true;         // listed in index.txt (else "openssl ocsp" answers unknown)
	};

	enum Signer
	{
		ByCa,                // the issuing CA itself
		ByResponder,         // the CA's delegated responder (OCSP signing)
		ByForeign,           // a responder of another CA
		ByResponderNoEku,    // a CA-issued certificate without OCSP signing
	};
	enum Nonce
	{
		CopyNonce,
		NoNonce,
		OtherNonce,
	};
	struct Answer
	{
		int status = 0;              // V_OCSP_CERTSTATUS_GOOD, _REVOKED, _UNKNOWN
		Signer signer = ByResponder;
		Nonce nonce = CopyNonce;
		qint64 thisUpdate = -60;     // seconds from now
		qint64 nextUpdate = 3600;    // seconds from now; 0 leaves it out
		bool otherCert = false;      // answers for a certificate that was not asked about
		int responseStatus = 0;      // OCSP_RESPONSE_STATUS_*, 0 successful
	};

	// Writes ca.pem, ca.der, ocsp.pem, ocsp.key and index.txt into dir.
	explicit CardPki(const QString &dir);
	~CardPki();
	CardPki(const CardPki &) = delete;
	CardPki &operator=(const CardPki &) = delete;

	QSslCertificate issue(const Leaf &leaf);
	// Marks the certificate revoked in index.txt ("R" line) instead of valid.
	void revoke(const QSslCertificate &cert);
	// A certificate like the given leaf, signed by an unrelated CA.
	QSslCertificate issueForeign(const Leaf &leaf);

	QByteArray caDer() const;
	QByteArray foreignCaDer() const;
	QString dir() const;
	QString caPem() const { return dir() + QStringLiteral("/ca.pem"); }
	QString responderPem() const { return dir() + QStringLiteral("/ocsp.pem"); }
	QString responderKey() const { return dir() + QStringLiteral("/ocsp.key"); }
	QString index() const { return dir() + QStringLiteral("/index.txt"); }

	// An OCSP response to the DER request (an empty request gives an answer for no request).
	QByteArray respond(const QByteArray &request, const Answer &answer) const;

private:
	class Private;
	std::unique_ptr<Private> d;
};
