#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QMetaType>
#include <QtCore/QStringList>
#include <QtNetwork/QSslCertificate>

#include <arca/PolicyArcs.h>

// The program's functions over a certificate: subject fields, key usages with their
// display texts, policies, the national card type and the holder's personal code.
class SslCertificate: public QSslCertificate
{
	Q_DECLARE_TR_FUNCTIONS(SslCertificate)
public:
	enum KeyUsage {
		DigitalSignature = 0,
		NonRepudiation,
		KeyEncipherment,
		DataEncipherment,
		KeyAgreement,
		KeyCertificateSign,
		CRLSign,
		EncipherOnly,
		DecipherOnly,
	};
	enum EnhancedKeyUsage {
		All = 0,
		ClientAuth,
		ServerAuth,
		EmailProtect,
		OCSPSign,
		TimeStamping,
	};
	enum CertType {
		NoType = 0,
		LumoIDType = 0x01,
		IDCardType = 0x02,
		MobileIDType = 0x04,
		EsealType = 0x10,
		EKorvenType = 0x40,
	};

	// Certificate-policy arcs of the home country's certification services, shared with
	// the encrypted-container library.
	static constexpr const char *tspLegacyPolicyArc = libarca::tspLegacyPolicyArc.data();
	static constexpr const char *tspPolicyArc = libarca::tspPolicyArc.data();
	static constexpr const char *idCardPolicyArc = libarca::idCardPolicyArc.data();

	SslCertificate() = default;
	SslCertificate(const QSslCertificate &cert);

	QString subjectInfo(const QByteArray &tag) const;
	QString subjectInfo(QSslCertificate::SubjectInfo field) const;
	QByteArray authorityKeyIdentifier() const;
	QHash<EnhancedKeyUsage, QString> enhancedKeyUsage() const;
	QHash<KeyUsage, QString> keyUsage() const;
	QStringList policies() const;
	int type() const;
	QString personalCode() const;
	bool isOrganization() const;
	QString toString(const QString &format) const;
};

Q_DECLARE_METATYPE(SslCertificate)
