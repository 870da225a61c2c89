#pragma once

#include <QtCore/QObject>
#include <QtCore/QVariantMap>
#include <QtNetwork/QSslCertificate>

// Finds recipient certificates ("userCertificate;binary") in one LDAP directory over TLS.
// Keeps its connection between searches and drops it after an idle time; results are
// polled on the calling thread and never block it on the network for more than the
// connection time-out.
class LdapSearch : public QObject
{
	Q_OBJECT
public:
	// url: "ldaps://host:port/base" or "ldap://host:port/base" (StartTLS); the path, without
	// its leading "/", is the search base. caFile: PEM file of the trusted CAs, may be empty.
	LdapSearch(const QString &url, const QString &caFile, QObject *parent = nullptr);
	~LdapSearch() override;

	// Starts one subtree search; the outcome arrives as searchResult or error.
	void search(const QString &filter, const QVariantMap &userData);

Q_SIGNALS:
	// resultCount counts entries, result holds every certificate value of them.
	void searchResult(const QList<QSslCertificate> &result, int resultCount, const QVariantMap &userData);
	void error(const QString &title, const QString &details);

private:
	bool connectServer();
	void pollResult(int msgId);
	void reportError(const char *title, int code);
	void unbindIdle();

	class Private;
	Private *d;
};
