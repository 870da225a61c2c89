#pragma once

// Certificate templates of the card kinds the pages tell apart: identity card, digital
// identity document (Lumo-ID), e-seal and a foreign card, for CardPki::issue.

#include "CardPki.h"
#include "Corvania.h"
#include "QSmartCardData.h"
#include "SslCertificate.h"

namespace cardcerts {

enum Kind { IdCard, LumoId, Seal, Foreign };

inline CertEntries person(const QByteArray &given = corvania::holder.given,
	const QByteArray &surname = corvania::holder.surname, const QByteArray &code = corvania::holder.code)
{
	return {{"C", "XQ"}, {"CN", surname + ',' + given + ',' + code}, {"SN", surname}, {"GN", given},
		{"serialNumber", "PNOXQ-" + code}};
}

inline QByteArray policy(Kind kind)
{
	switch(kind)
	{
	case IdCard: return QByteArray(SslCertificate::tspPolicyArc) + ".1.1.1";
	case LumoId: return QByteArray(SslCertificate::tspPolicyArc) + ".1.1.3";
	case Seal: return QByteArray(SslCertificate::tspLegacyPolicyArc) + ".7.1";
	case Foreign: break;
	}
	return "1.3.6.1.4.1.99999.1";
}

// The authentication certificate (TLS client, key agreement), or with signing the
// non-repudiation one; validity in seconds from now.
inline CardPki::Leaf leaf(Kind kind, bool signing, qint64 notAfter = 3LL * 365 * 86400, qint64 notBefore = -86400)
{
	CardPki::Leaf l;
	l.subject = kind == Seal ?
		CertEntries{{"C", "XQ"}, {"O", "Torvik Test Ltd"}, {"CN", "Torvik Test Seal"}, {"serialNumber", "NTRXQ-12345678"}} :
		person();
	l.extensions = {{"certificatePolicies", policy(kind)}};
	if(signing)
		l.extensions.append(CertEntries::value_type("keyUsage", "critical,nonRepudiation"));
	else
	{
		l.extensions.append(CertEntries::value_type("keyUsage", "critical,digitalSignature,keyAgreement"));
		l.extensions.append(CertEntries::value_type("extendedKeyUsage", "clientAuth,emailProtection"));
	}
	l.notBefore = notBefore;
	l.notAfter = notAfter;
	return l;
}

// Retry counters and first-change flags of hand-made card data.
struct Codes
{
	int tries1 = 3, tries2 = 3, triesPuk = 3;
	bool change1 = false, change2 = false, pukChangeable = true;
};

// The data of the holder's card AB0012345 in the first virtual reader (corvania::holder).
inline QSmartCardData cardData(const QSslCertificate &auth, const QSslCertificate &sign, const Codes &codes,
	const QDateTime &expiry)
{
	QSmartCardData data;
	QSmartCardDataPrivate *d = data.write();
	d->card = QStringLiteral("AB0012345");
	d->reader = QStringLiteral("Virtual PCD 00 00");
	d->data[QSmartCardData::Surname] = QString::fromUtf8(corvania::holder.surname);
	d->data[QSmartCardData::GivenNames] = QString::fromUtf8(corvania::holder.given);
	d->data[QSmartCardData::Citizenship] = QStringLiteral("XQA");
	d->data[QSmartCardData::PersonalCode] = QString::fromUtf8(corvania::holder.code);
	d->data[QSmartCardData::DocumentNumber] = QStringLiteral("AB0012345");
	d->data[QSmartCardData::Expiry] = expiry;
	d->authCert = auth;
	d->signCert = sign;
	d->retry[QSmartCardData::Pin1Type] = quint8(codes.tries1);
	d->retry[QSmartCardData::Pin2Type] = quint8(codes.tries2);
	d->retry[QSmartCardData::PukType] = quint8(codes.triesPuk);
	d->changeRequired[QSmartCardData::Pin1Type] = codes.change1;
	d->changeRequired[QSmartCardData::Pin2Type] = codes.change2;
	d->pukChangeable = codes.pukChangeable;
	return data;
}

} // namespace cardcerts
