#pragma once

// The central-configuration members that point the recipient picker at test directories:
// "LDAP-PERSON-URLS", "LDAP-CORP-URL", "LDAP-CERTS" (left out when ldapCas is empty) and
// "CERT-BUNDLE".

#include <QtCore/QStringList>
#include <QtNetwork/QSslCertificate>

namespace DirectoryConfig {

inline QByteArray base64List(const QList<QSslCertificate> &certs)
{
	QByteArrayList items;
	for(const QSslCertificate &c : certs)
		items.append('"' + c.toDer().toBase64() + '"');
	return '[' + items.join(", ") + ']';
}

inline QByteArray members(const QStringList &personUrls, const QString &companyUrl,
	const QList<QSslCertificate> &ldapCas, const QList<QSslCertificate> &bundle)
{
	QByteArrayList persons;
	for(const QString &url : personUrls)
		persons.append('"' + url.toUtf8() + '"');
	QByteArray m = "\"LDAP-PERSON-URLS\": [" + persons.join(", ") + "], "
		"\"LDAP-CORP-URL\": \"" + companyUrl.toUtf8() + "\", "
		"\"CERT-BUNDLE\": " + base64List(bundle);
	if(!ldapCas.isEmpty())
		m += ", \"LDAP-CERTS\": " + base64List(ldapCas);
	return m;
}

}
