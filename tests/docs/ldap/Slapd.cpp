/*
 * Sets up an OpenLDAP server as a child process and drives it through files, signals and its log.
 * The constructor only writes keys, certificates and slapd.conf. start() then fills the database
 * once, spawns the server and probes its ports until they accept. The process id links start(),
 * stop(), pause() and resume(), and zero means that no server runs. The counting methods keep no
 * state: each call reads slapd.log again and matches text in it. SilentListener needs no process,
 * just a listening socket.
 */
#include "Slapd.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

extern char **environ;

namespace {

bool writeFile(const QString &path, const QByteArray &data)
{
	QFile f(path);
	return f.open(QFile::WriteOnly | QFile::Truncate) && f.write(data) == data.size();
}

sockaddr_in loopback(quint16 port)
{
	sockaddr_in a {};
	a.sin_family = AF_INET;
	a.sin_port = htons(port);
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	return a;
}

// A port nobody listens on right now.
quint16 freePort()
{
	// Binding to port 0 lets the kernel choose, and getsockname() reads the choice back. The
	// socket is closed before the caller uses the number, so another process can take the port in
	// between; start() retries for that reason. The result is 0 if binding fails.
	const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in a = loopback(0);
	socklen_t len = sizeof(a);
	quint16 port = 0;
	if(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 &&
		::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
		port = ntohs(a.sin_port);
	::close(fd);
	return port;
}

// Completes a TCP handshake and hangs up at once. The server logs such a probe as a connection
// without a BIND.
bool accepts(quint16 port)
{
	const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in a = loopback(port);
	const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0;
	::close(fd);
	return ok;
}

// Starts a program without waiting for it and returns its process id, or -1 if the spawn failed.
// The first argument must be a full path, since posix_spawn does not search PATH. The caller has
// to reap the child with waitpid.
int run(const QStringList &args, const QString &log)
{
	// Owns the characters that argv points into, so it must outlive the spawn call.
	QList<QByteArray> bytes;
	for(const QString &a : args)
		bytes.append(QFile::encodeName(a));
	QList<char *> argv;
	for(QByteArray &b : bytes)
		argv.append(b.data());
	argv.append(nullptr);
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	const QByteArray logPath = QFile::encodeName(log);
	// Appending keeps the output of earlier runs, so the counts taken from slapd.log span a stop
	// and a new start. Standard error is duplicated from descriptor 1 afterwards, once that
	// already points to the log.
	posix_spawn_file_actions_addopen(&actions, 1, logPath.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
	posix_spawn_file_actions_adddup2(&actions, 1, 2);
	pid_t pid = 0;
	const int rc = posix_spawn(&pid, argv.at(0), &actions, nullptr, argv.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
	return rc == 0 ? pid : -1;
}

}

Slapd::Slapd(const QString &folder, const testca::Ca &ca, const Options &opts)
	: dir(folder)
	, options(opts)
{
	// Creates the server's folder along with db, so it has to come before the first file is
	// written.
	QDir().mkpath(path("db"));
	// ca.pem holds ca even when serverCa issues the certificate. A client that trusts ca.pem then
	// refuses this server.
	const testca::Issued server = (options.serverCa ? *options.serverCa : ca).server();
	writeFile(path("ca.pem"), ca.cert.toPem());
	writeFile(path("server.pem"), server.pem());
	writeFile(path("server.key"), server.privateKeyPem());
	QFile::setPermissions(path("server.key"), QFile::ReadOwner | QFile::WriteOwner);
	QByteArray conf =
		"include /etc/ldap/schema/core.schema\n"
		"include /etc/ldap/schema/cosine.schema\n"
		"include /etc/ldap/schema/inetorgperson.schema\n"
		"modulepath /usr/lib/ldap\n"
		"moduleload back_mdb\n"
		"pidfile " + QFile::encodeName(path("slapd.pid")) + "\n"
		"argsfile " + QFile::encodeName(path("slapd.args")) + "\n";
	if(options.tls)
		conf += "TLSCACertificateFile " + QFile::encodeName(path("ca.pem")) + "\n"
			"TLSCertificateFile " + QFile::encodeName(path("server.pem")) + "\n"
			"TLSCertificateKeyFile " + QFile::encodeName(path("server.key")) + "\n";
	// Stands before the database line, which makes it a global setting.
	if(options.sizeLimit > 0)
		conf += "sizelimit " + QByteArray::number(options.sizeLimit) + "\n";
	conf += "database mdb\n"
		"maxsize 104857600\n"
		"suffix \"c=XQ\"\n"
		"rootdn \"cn=admin,c=XQ\"\n"
		"rootpw secret\n"
		"directory " + QFile::encodeName(path("db")) + "\n"
		"access to * by * read\n";
	writeFile(path("slapd.conf"), conf);
}

Slapd::~Slapd()
{
	stop();
}

QString Slapd::path(const char *name) const
{
	return QDir(dir).filePath(QLatin1String(name));
}

bool Slapd::start(const QByteArray &ldif)
{
	if(!loaded)
	{
		// slapadd adds entries in file order, so the suffix entry goes ahead of the entries below
		// it.
		writeFile(path("data.ldif"), "dn: c=XQ\nobjectClass: country\nc: XQ\n\n" + ldif);
		const pid_t add = run({QStringLiteral("/usr/sbin/slapadd"), QStringLiteral("-f"), path("slapd.conf"),
			QStringLiteral("-l"), path("data.ldif")}, path("slapadd.log"));
		int status = 0;
		// The check for add <= 0 comes first because waitpid(-1) would wait for any child. Success
		// means a normal exit with status 0.
		if(add <= 0 || ::waitpid(add, &status, 0) != add || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
		{
			QFile f(path("slapadd.log"));
			std::fprintf(stderr, "slapadd failed:\n%s\n", f.open(QFile::ReadOnly) ? f.readAll().constData() : "");
			return false;
		}
		// A later start() skips slapadd, which would fail on entries that already exist.
		loaded = true;
	}
	for(int attempt = 0; attempt < 5; ++attempt)
	{
		// Ports from an earlier successful start are reused, so URLs handed out before stay valid.
		// They are zero on the first start and after a failed attempt.
		if(!port)
		{
			port = freePort();
			tlsPort = freePort();
		}
		QString listeners = QStringLiteral("ldap://127.0.0.1:%1/").arg(port);
		if(options.tls)
			listeners += QStringLiteral(" ldaps://127.0.0.1:%1/").arg(tlsPort);
		// The -d option also keeps slapd in the foreground, so this process id is that of the
		// server itself.
		pid = run({QStringLiteral("/usr/sbin/slapd"), QStringLiteral("-f"), path("slapd.conf"),
			QStringLiteral("-h"), listeners, QStringLiteral("-d"), QStringLiteral("256")}, path("slapd.log"));
		if(pid <= 0)
			return false;
		QElapsedTimer clock;
		clock.start();
		while(clock.elapsed() < 10000)
		{
			int status = 0;
			// An early exit, for example because a port was taken, ends the wait at once. The
			// child is reaped here, so pid is cleared and stop() is not called for it.
			if(::waitpid(pid, &status, WNOHANG) == pid)
			{
				pid = 0;
				break;
			}
			if(accepts(port) && (!options.tls || accepts(tlsPort)))
				return true;
			QThread::msleep(20);
		}
		// Still running after ten seconds without accepting: end it before trying other ports.
		if(pid)
			stop();
		port = tlsPort = 0; // taken meanwhile: other ports
	}
	return false;
}

// Does nothing without a server; kill() with 0 would signal the whole process group. SIGCONT goes
// first because a paused process handles SIGTERM only once it continues. Waiting for the exit
// frees the ports and the database before a new start.
void Slapd::stop()
{
	if(pid <= 0)
		return;
	::kill(pid, SIGCONT);
	::kill(pid, SIGTERM);
	int status = 0;
	::waitpid(pid, &status, 0);
	pid = 0;
}

bool Slapd::pause()
{
	if(pid <= 0 || ::kill(pid, SIGSTOP) != 0)
		return false;
	// The signal takes effect a little later: wait until every thread is stopped.
	QElapsedTimer clock;
	clock.start();
	while(clock.elapsed() < 10000)
	{
		bool stopped = true;
		const QStringList tasks = QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
		for(const QString &task : tasks)
		{
			QFile stat(QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(task));
			// The state follows the parenthesised command name.
			const QByteArray line = stat.open(QFile::ReadOnly) ? stat.readAll() : QByteArray();
			// The name itself may contain parentheses, hence the last one. In "7 (slapd) T 1" it
			// is at index 8 and the state at index 10.
			const int end = line.lastIndexOf(')');
			stopped = stopped && end > 0 && line.size() > end + 2 && line.at(end + 2) == 'T';
		}
		// An unreadable stat file counts as not stopped, and an empty task list proves nothing, so
		// both lead to another round.
		if(stopped && !tasks.isEmpty())
			return true;
		QThread::msleep(5);
	}
	return false;
}

bool Slapd::resume()
{
	return pid > 0 && ::kill(pid, SIGCONT) == 0;
}

QString Slapd::url(bool ldaps, const QString &base) const
{
	return QStringLiteral("%1://127.0.0.1:%2/%3").arg(ldaps ? QStringLiteral("ldaps") : QStringLiteral("ldap"))
		.arg(ldaps ? tlsPort : port).arg(base);
}

QString Slapd::caFile() const
{
	return path("ca.pem");
}

QByteArray Slapd::log() const
{
	QFile f(path("slapd.log"));
	return f.open(QFile::ReadOnly) ? f.readAll() : QByteArray();
}

int Slapd::count(const char *pattern) const
{
	const QString text = QString::fromUtf8(log());
	int n = 0;
	for(auto it = QRegularExpression(QLatin1String(pattern)).globalMatch(text); it.hasNext(); it.next())
		++n;
	return n;
}

int Slapd::binds() const { return count("op=\\d+ BIND "); }
int Slapd::searches() const { return count("op=\\d+ SRCH base="); }

int Slapd::closed() const
{
	// Only connections that bound: the readiness probes of start() do not count.
	const QString text = QString::fromUtf8(log());
	QSet<QString> bound;
	for(auto it = QRegularExpression(QStringLiteral("conn=(\\d+) op=\\d+ BIND ")).globalMatch(text); it.hasNext();)
		bound.insert(it.next().captured(1));
	int n = 0;
	// Adds 1 for a connection number found in the set and 0 otherwise.
	for(auto it = QRegularExpression(QStringLiteral("conn=(\\d+) fd=\\d+ closed")).globalMatch(text); it.hasNext();)
		n += bound.contains(it.next().captured(1));
	return n;
}

QByteArray Slapd::searchBases() const
{
	QByteArray bases;
	// Skipping five characters drops "SRCH " and leaves the line starting at "base=".
	for(const QByteArray &line : log().split('\n'))
		if(int i = line.indexOf("SRCH base="); i >= 0)
			bases += line.mid(i + 5) + '\n';
	return bases;
}

// Names are written in base64 (the double colon), which lets LDIF carry non-ASCII text.
// extensibleObject permits serialNumber, which inetOrgPerson does not list. The closing blank line
// separates the entry from the next one.
QByteArray Slapd::person(const QByteArray &dn, const QString &cn, const QByteArray &serialNumber,
	const QList<QByteArray> &certificates)
{
	QByteArray e = "dn: " + dn + "\nobjectClass: inetOrgPerson\nobjectClass: extensibleObject\n"
		"cn:: " + cn.toUtf8().toBase64() + "\nsn:: " + cn.toUtf8().toBase64() + "\n";
	if(!serialNumber.isEmpty())
		e += "serialNumber: " + serialNumber + "\n";
	for(const QByteArray &der : certificates)
		e += "userCertificate;binary:: " + der.toBase64() + "\n";
	return e + "\n";
}

QByteArray Slapd::organization(const QByteArray &dn, const QByteArray &o)
{
	return "dn: " + dn + "\nobjectClass: organization\no: " + o + "\n\n";
}

// accept() is never called: the kernel completes handshakes into the backlog, so a client connects
// and then waits in vain. port stays 0 if any step fails.
SilentListener::SilentListener()
{
	fd = ::socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in a = loopback(0);
	socklen_t len = sizeof(a);
	if(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 && ::listen(fd, 8) == 0 &&
		::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
		port = ntohs(a.sin_port);
}

SilentListener::~SilentListener()
{
	if(fd >= 0)
		::close(fd);
}
