#pragma once

// Certificate templates of the card kinds the pages tell apart: identity card, digital
// identity document (Lumo-ID), e-seal and a foreign card, for CardPki::issue.

#include "CardPki.h"
#include "SslCertificate.h"

namespace cardcerts {

enum Kind { IdCard, LumoId, Seal, Foreign };

inline CertEntries person(const QByteArray &given = "MARI", const QByteArray &surname = "MAASIKAS",
	const QByteArray &code = "38001085718")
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

} // namespace cardcerts
