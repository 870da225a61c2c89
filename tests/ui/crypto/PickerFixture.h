#pragma once

// Helpers of the recipient picker's tests: the central configuration that points it at
// test directories, and a search typed into its find field.

#include "ItemList.h"

#include <QtCore/QStringList>
#include <QtNetwork/QSslCertificate>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace PickerFixture {

inline QByteArray base64List(const QList<QSslCertificate> &certs)
{
	QByteArrayList items;
	for(const QSslCertificate &c : certs)
		items.append('"' + c.toDer().toBase64() + '"');
	return '[' + items.join(", ") + ']';
}

// "LDAP-PERSON-URLS", "LDAP-CORP-URL", "LDAP-CERTS" (left out when ldapCas is empty) and
// "CERT-BUNDLE".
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

// Types term into the picker's find field and presses "Search".
inline void startSearch(QWidget *picker, const QString &term)
{
	auto *left = picker->findChild<ItemList *>(QStringLiteral("leftPane"));
	auto *find = left->findChild<QLineEdit *>(QStringLiteral("txtFind"));
	find->setText(term);
	Q_EMIT find->textChanged(term);
	left->findChild<QPushButton *>(QStringLiteral("btnFind"))->click();
}

}
