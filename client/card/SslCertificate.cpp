/*
 * Answers questions about a certificate that Qt's class leaves open. Subject texts come from Qt,
 * while usages, policies and the key identifier are read by encoding the certificate to DER and
 * decoding it again with OpenSSL on each call. The card type is derived from the policies first
 * and from the qualified-certificate statements, read by scrivo, second. Nothing is cached, so
 * callers that need a result repeatedly should keep it.
 */
#include "SslCertificate.h"

#include <QtCore/QDebug>
#include <QtCore/QRegularExpression>

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include <scrivo/Exception.h>
#include <scrivo/X509Cert.h>

namespace {

struct X509Deleter { void operator()(X509 *x) const { X509_free(x); } };
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

// Gives an owned OpenSSL copy, or null for a null certificate or DER that OpenSSL cannot decode.
// d2i_X509 moves the pointer it is given, hence the separate variable p.
X509Ptr parse(const QSslCertificate &cert)
{
	if(cert.isNull())
		return {};
	const QByteArray der = cert.toDer();
	const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
	return X509Ptr(d2i_X509(nullptr, &p, long(der.size())));
}

// T must be the type OpenSSL decodes for this nid, because the cast is unchecked. The result is a
// decoded copy that the returned pointer releases with the given function; it is null when there
// is no certificate or no such extension.
template<typename T, typename F>
std::unique_ptr<T, F> extension(const X509Ptr &x, int nid, F free)
{
	if(!x)
		return {nullptr, free};
	return {static_cast<T *>(X509_get_ext_d2i(x.get(), nid, nullptr, nullptr)), free};
}

}

SslCertificate::SslCertificate(const QSslCertificate &cert)
	: QSslCertificate(cert)
{}

QString SslCertificate::subjectInfo(const QByteArray &tag) const
{
	if(isNull())
		return {};
	// A field can occur several times in a subject: given names "ANN" and "MARY" become "ANN
	// MARY".
	return QSslCertificate::subjectInfo(tag).join(QLatin1Char(' '));
}

QString SslCertificate::subjectInfo(QSslCertificate::SubjectInfo field) const
{
	if(isNull())
		return {};
	return QSslCertificate::subjectInfo(field).join(QLatin1Char(' '));
}

QByteArray SslCertificate::authorityKeyIdentifier() const
{
	X509Ptr x = parse(*this);
	if(!x)
		return {};
	// The identifier still belongs to x, so its bytes are copied into the result before x is
	// freed.
	const ASN1_OCTET_STRING *id = X509_get0_authority_key_id(x.get());
	if(!id)
		return {};
	return QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(id)), ASN1_STRING_length(id));
}

QHash<SslCertificate::EnhancedKeyUsage, QString> SslCertificate::enhancedKeyUsage() const
{
	QHash<EnhancedKeyUsage, QString> result;
	X509Ptr x = parse(*this);
	if(!x)
		return result;
	auto eku = extension<EXTENDED_KEY_USAGE>(x, NID_ext_key_usage, [](EXTENDED_KEY_USAGE *e) {
		sk_ASN1_OBJECT_pop_free(e, ASN1_OBJECT_free);
	});
	// Without this extension the certificate's purposes are not restricted, which is reported as
	// All. An undecodable certificate has already returned an empty hash above.
	if(!eku)
	{
		result.insert(All, tr("All application policies"));
		return result;
	}
	for(int i = 0; i < sk_ASN1_OBJECT_num(eku.get()); ++i)
	{
		switch(OBJ_obj2nid(sk_ASN1_OBJECT_value(eku.get(), i)))
		{
		case NID_client_auth: result.insert(ClientAuth, tr("Proves your identity to a remote computer")); break;
		case NID_server_auth: result.insert(ServerAuth, tr("Ensures the identity of a remote computer")); break;
		case NID_email_protect: result.insert(EmailProtect, tr("Protects email messages")); break;
		case NID_OCSP_sign: result.insert(OCSPSign, tr("OCSP signing")); break;
		case NID_time_stamp: result.insert(TimeStamping, tr("Time Stamping")); break;
		// Unlisted purposes are skipped, so an extension holding only such purposes gives an empty
		// hash, not All.
		default: break;
		}
	}
	return result;
}

QHash<SslCertificate::KeyUsage, QString> SslCertificate::keyUsage() const
{
	QHash<KeyUsage, QString> result;
	X509Ptr x = parse(*this);
	auto bits = extension<ASN1_BIT_STRING>(x, NID_key_usage, ASN1_BIT_STRING_free);
	if(!bits)
		return result;
	// The KeyUsage values double as bit numbers of the extension: bit 1 is NonRepudiation.
	// Reordering the enum would therefore misread certificates. Bits beyond the end of a short bit
	// string read as 0.
	for(int n = DigitalSignature; n <= DecipherOnly; ++n)
	{
		if(!ASN1_BIT_STRING_get_bit(bits.get(), n))
			continue;
		switch(KeyUsage(n))
		{
		case DigitalSignature: result.insert(DigitalSignature, tr("Digital signature")); break;
		case NonRepudiation: result.insert(NonRepudiation, tr("Non repudiation")); break;
		case KeyEncipherment: result.insert(KeyEncipherment, tr("Key encipherment")); break;
		case DataEncipherment: result.insert(DataEncipherment, tr("Data encipherment")); break;
		case KeyAgreement: result.insert(KeyAgreement, tr("Key agreement")); break;
		case KeyCertificateSign: result.insert(KeyCertificateSign, tr("Key certificate sign")); break;
		case CRLSign: result.insert(CRLSign, tr("CRL sign")); break;
		case EncipherOnly: result.insert(EncipherOnly, tr("Encipher only")); break;
		case DecipherOnly: result.insert(DecipherOnly, tr("Decipher only")); break;
		}
	}
	return result;
}

QStringList SslCertificate::policies() const
{
	QStringList result;
	X509Ptr x = parse(*this);
	auto list = extension<CERTIFICATEPOLICIES>(x, NID_certificate_policies, CERTIFICATEPOLICIES_free);
	if(!list)
		return result;
	for(int i = 0; i < sk_POLICYINFO_num(list.get()); ++i)
	{
		const POLICYINFO *info = sk_POLICYINFO_value(list.get(), i);
		char buf[50] = {};
		// The last argument, 1, forces the dotted number even where OpenSSL knows a name; type()
		// compares these numbers as text.
		if(!info || OBJ_obj2txt(buf, sizeof(buf), info->policyid, 1) <= 0)
			continue;
		result.append(QString::fromLatin1(buf));
	}
	return result;
}

// Returns a CertType value or a combination of its flags, so test single bits rather than
// comparing the whole. The first policy in certificate order that matches a table row decides, and
// later policies are not looked at.
int SslCertificate::type() const
{
	struct Prefix { const char *arc; const char *tail; int type; };
	// Rows are tried from top to bottom by prefix, so a longer tail has to stand before the
	// shorter one it begins with. A policy ending in ".1.1.4" would otherwise stop at ".1.1" and
	// come out as IDCardType instead of LumoIDType | EKorvenType.
	static const Prefix prefixes[] = {
		{tspLegacyPolicyArc, ".1.3", MobileIDType},
		{tspLegacyPolicyArc, ".11.1", MobileIDType},
		{tspLegacyPolicyArc, ".3.3", MobileIDType},
		{tspLegacyPolicyArc, ".3.11", MobileIDType},
		{tspLegacyPolicyArc, ".7.1", EsealType},
		{tspLegacyPolicyArc, ".7.3", EsealType},
		{tspLegacyPolicyArc, ".2.1", EsealType},
		{tspLegacyPolicyArc, ".3.7", EsealType},
		{tspPolicyArc, ".1.1.3", LumoIDType},
		{tspPolicyArc, ".1.2.3", LumoIDType},
		{tspPolicyArc, ".1.1.4", LumoIDType | EKorvenType},
		{tspPolicyArc, ".1.2.4", LumoIDType | EKorvenType},
		{tspPolicyArc, ".2.1.6", LumoIDType | EKorvenType},
		{tspPolicyArc, ".1.1", IDCardType},
		{tspPolicyArc, ".1.2", IDCardType},
		{tspPolicyArc, ".2.1", IDCardType},
		{idCardPolicyArc, ".1.1", IDCardType},
		{idCardPolicyArc, ".1.2", IDCardType},
		{idCardPolicyArc, ".2.1", IDCardType},
	};
	for(QString policy: policies())
	{
		// The comparison is made without this lead: 2.999.1.2.3 is matched as 1.2.3.
		policy.remove(QStringLiteral("2.999."));
		for(const Prefix &p: prefixes)
		{
			if(policy.startsWith(QLatin1String(p.arc) + QLatin1String(p.tail)))
				return p.type;
		}
	}

	// No policy matched, so the e-seal statement is the remaining clue. A parser exception is
	// logged and ends as NoType instead of reaching the caller.
	const QByteArray der = toDer();
	if(der.isEmpty())
		return NoType;
	try
	{
		const scrivo::X509Cert cert(std::vector<unsigned char>(der.cbegin(), der.cend()), scrivo::X509Cert::Der);
		for(const std::string &statement: cert.qcStatements())
		{
			if(statement == scrivo::X509Cert::QCT_ESEAL)
				return EsealType;
		}
	}
	catch(const scrivo::Exception &e)
	{
		qWarning() << "scrivo::X509Cert error:" << QString::fromStdString(e.msg());
	}
	return NoType;
}

QString SslCertificate::personalCode() const
{
	const QString value = subjectInfo(QByteArrayLiteral("serialNumber"));
	// Strips a prefix of three letters, two more characters and a dash: "PNOXX-12345" gives
	// "12345". A colon in third place is accepted as well, so "AB:XX-99" gives "99". Other values
	// come back whole. The size check keeps at(5) in range and ensures something follows the dash.
	if(value.size() > 6 && value.at(5) == QLatin1Char('-'))
	{
		static const QStringList types{
			QStringLiteral("PAS"), QStringLiteral("IDC"), QStringLiteral("PNO"),
			QStringLiteral("TAX"), QStringLiteral("TIN")};
		if(types.contains(value.left(3)) || value.at(2) == QLatin1Char(':'))
			return value.mid(6);
	}
	if(!value.isEmpty())
		return value;
	if(isNull())
		return {};
	// With no serialNumber in the subject, the certificate's own serial number stands in, without
	// separators: "0a:1b" becomes "0a1b".
	return QString::fromLatin1(serialNumber()).remove(QLatin1Char(':'));
}

// Decided by the absence of both given name and surname, so a null certificate also yields true.
bool SslCertificate::isOrganization() const
{
	return subjectInfo(QByteArrayLiteral("GN")).isEmpty() && subjectInfo(QByteArrayLiteral("SN")).isEmpty();
}

// Every run of letters in the format is taken as a subject field name, and one without a value
// vanishes; fixed text can only be made of other characters. With GN "Ann" and SN "Lee", "GN, SN"
// gives "Ann, Lee".
QString SslCertificate::toString(const QString &format) const
{
	static const QRegularExpression word(QStringLiteral("[a-zA-Z]+"));
	QString result = format;
	qsizetype pos = 0;
	for(QRegularExpressionMatch match = word.match(result, pos); match.hasMatch(); match = word.match(result, pos))
	{
		const QString name = match.captured();
		const QString value = name == QLatin1String("serialNumber") ?
			personalCode() : subjectInfo(name.toLatin1());
		result.replace(match.capturedStart(), match.capturedLength(), value);
		// Continue behind the inserted value, or its own letters would be looked up as field
		// names.
		pos = match.capturedStart() + value.size();
	}
	return result;
}
