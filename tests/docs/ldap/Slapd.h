#pragma once

// A real slapd on 127.0.0.1 in a private folder: slapd.conf with the core, cosine and
// inetorgperson schemas over back_mdb, entries loaded with slapadd, a server certificate of
// a test CA, started with "-d 256" so that its log shows each connection, BIND and SRCH,
// and stopped by its process id.

#include "TestCa.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <sys/types.h>

class Slapd
{
public:
	struct Options
	{
		bool tls = true;                 // TLS certificate, ldaps listener and StartTLS
		int sizeLimit = 0;               // slapd's size limit; 0 keeps its default
		const testca::Ca *serverCa = nullptr; // issues the server certificate (default: the CA given)
	};

	// Writes everything below dir; ca issues the server certificate and is the trusted CA.
	Slapd(const QString &dir, const testca::Ca &ca, const Options &options);
	Slapd(const QString &dir, const testca::Ca &ca) : Slapd(dir, ca, Options()) {}
	~Slapd();
	Slapd(const Slapd &) = delete;
	Slapd &operator=(const Slapd &) = delete;

	// Loads the suffix entry "c=XQ" and ldif with slapadd, then starts slapd and waits until
	// it accepts connections. Starting again after stop keeps the ports and the data.
	bool start(const QByteArray &ldif = {});
	void stop();
	// Freezes and thaws the server (SIGSTOP, SIGCONT): connections stay, nothing answers.
	bool pause();
	bool resume();

	// "ldap://127.0.0.1:P/base" (StartTLS) or "ldaps://127.0.0.1:P2/base".
	QString url(bool ldaps, const QString &base = {}) const;
	// The PEM file of the CA that the server certificate was checked against.
	QString caFile() const;
	// The server's log so far, and the number of BIND and SRCH operations in it.
	QByteArray log() const;
	int binds() const;
	int searches() const;
	// Connections that bound and that the server then saw closed.
	int closed() const;
	// One "base=... scope=... filter=..." line per search.
	QByteArray searchBases() const;

	// One LDIF entry below the suffix with an optional serial number and certificates.
	static QByteArray person(const QByteArray &dn, const QString &cn, const QByteArray &serialNumber,
		const QList<QByteArray> &certificates);
	// An organisation entry, to hold persons below it.
	static QByteArray organization(const QByteArray &dn, const QByteArray &o);

	quint16 port = 0;
	quint16 tlsPort = 0;

private:
	QString path(const char *name) const;
	int count(const char *pattern) const;

	QString dir;
	Options options;
	pid_t pid = 0;
	bool loaded = false;
};

// A TCP listener on 127.0.0.1 that accepts connections and never answers.
class SilentListener
{
public:
	SilentListener();
	~SilentListener();
	quint16 port = 0;

private:
	int fd = -1;
};
