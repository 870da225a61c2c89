/*
 * Lets the first start of the program hold a lock and receive text from later ones. isClient()
 * tries the lock once and fixes the role; the holder listens on a local socket, to which
 * sendMessage() connects in a client. A message is a 4-byte big-endian length and UTF-8 text,
 * answered with one ack byte. shutdown(), which the destructor also calls, gives up socket and
 * lock for good.
 */
#include "QtLocalPeer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QtEndian>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(peerLog, "qscrivo4.QtLocalPeer", QtInfoMsg)

namespace {

constexpr char ack = '\x06';

// A folder that is no link, belongs to this user and that nobody else may enter.
bool isPrivateFolder(const QString &path)
{
	struct stat st {};
	return !path.isEmpty() && lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)
		&& st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

// The user id the kernel recorded for the other end; on failure -1, which the caller's comparison
// with getuid() rejects.
uid_t peerUid(QLocalSocket *socket)
{
	struct ucred cred {};
	socklen_t len = sizeof(cred);
	if(getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
		return uid_t(-1);
	return cred.uid;
}

}

class QtLocalPeer::Private
{
public:
	QString folder;
	QString name;
	int lockFd = -1;
	enum { Undecided, Primary, Client, Closed } role = Undecided;
	QLocalServer *server = nullptr;

	QString path(const char *suffix) const
	{
		return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name + QLatin1String(suffix);
	}
};

QtLocalPeer::QtLocalPeer(QObject *parent, const QString &id, const QString &folder)
	: QObject(parent)
	, d(new Private)
{
	QString key = id;
	if(key.isEmpty())
		key = QCoreApplication::applicationFilePath();
	d->folder = folder.isEmpty() ? defaultFolder() : folder;
	// The hash turns an id such as a path with slashes into 16 hex digits that fit in a file name.
	d->name = QStringLiteral("qscrivo4-%1")
		.arg(QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16)));
}

QtLocalPeer::~QtLocalPeer()
{
	shutdown();
	delete d;
}

QString QtLocalPeer::defaultFolder()
{
	const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
	if(isPrivateFolder(runtime))
		return runtime;
	const QString own = QDir::tempPath() + QStringLiteral("/qscrivo4-%1").arg(getuid());
	// A folder that exists already may be someone else's or a link, so it still has to pass the
	// check below.
	if(mkdir(QFile::encodeName(own).constData(), 0700) != 0 && errno != EEXIST)
		return {};
	if(isPrivateFolder(own))
		return own;
	qCWarning(peerLog) << "No private folder for the single-instance lock";
	return {};
}

QString QtLocalPeer::socketPath() const
{
	return d->path(".socket");
}

QString QtLocalPeer::lockPath() const
{
	return d->path(".lock");
}

bool QtLocalPeer::isClient()
{
	if(d->role != Private::Undecided)
		return d->role == Private::Client;
	// Set before the steps that can fail: a peer without a folder, lock file or server stays
	// Primary, and later calls keep returning false.
	d->role = Private::Primary;
	if(d->folder.isEmpty())
		return false; // nowhere to meet: every start runs on its own
	// O_CLOEXEC keeps the descriptor out of programs started from here, which would otherwise hold
	// the lock after this process ends.
	d->lockFd = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
	if(d->lockFd < 0)
	{
		qCWarning(peerLog) << "Cannot open the instance lock" << lockPath();
		return false;
	}
	// Does not wait for the holder. The kernel frees the lock when its process ends, even in a
	// crash.
	if(flock(d->lockFd, LOCK_EX | LOCK_NB) != 0)
	{
		::close(d->lockFd);
		d->lockFd = -1;
		d->role = Private::Client;
		return true;
	}

	// The lock is ours: a socket left behind is stale.
	QLocalServer::removeServer(socketPath());
	d->server = new QLocalServer(this);
	d->server->setSocketOptions(QLocalServer::UserAccessOption);
	if(!d->server->listen(socketPath()))
	{
		qCWarning(peerLog) << "Cannot listen on" << socketPath() << d->server->errorString();
		return false;
	}
	connect(d->server, &QLocalServer::newConnection, this, [this] {
		while(QLocalSocket *socket = d->server->nextPendingConnection())
		{
			const uid_t uid = peerUid(socket);
			if(uid != getuid())
			{
				qCWarning(peerLog) << "Dropped a message from user id" << uid;
				socket->abort();
				socket->deleteLater();
				continue;
			}
			// A child of the socket, so it goes away with it and cannot fire on a deleted one.
			auto *deadline = new QTimer(socket);
			deadline->setSingleShot(true);
			connect(deadline, &QTimer::timeout, socket, [socket] {
				qCWarning(peerLog) << "Dropped a message that did not arrive in time";
				socket->abort();
				socket->deleteLater();
			});
			deadline->start(readDeadline);
			connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
			connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
				if(socket->bytesAvailable() < 4)
					return;
				uchar header[4];
				// Data may come in pieces. Peeking leaves the length in the buffer, so every call
				// starts from the same place until all is there: a 5-byte text needs 9 bytes
				// available.
				socket->peek(reinterpret_cast<char*>(header), 4);
				const quint32 size = qFromBigEndian<quint32>(header);
				if(size > maxMessageSize)
				{
					qCWarning(peerLog) << "Dropped a message of" << size << "bytes";
					socket->abort();
					socket->deleteLater();
					return;
				}
				if(socket->bytesAvailable() < 4 + qint64(size))
					return;
				socket->skip(4);
				const QString message = QString::fromUtf8(socket->read(size));
				// One message per connection: later data no longer reaches this slot.
				socket->disconnect(this);
				socket->write(&ack, 1);
				socket->flush();
				socket->disconnectFromServer();
				// Handled after this slot, so that a nested event loop in a receiver does not
				// run inside the socket's signal.
				QMetaObject::invokeMethod(this, [this, message] {
					Q_EMIT messageReceived(message);
				}, Qt::QueuedConnection);
			});
			// Data that came before the slot was connected may give no further signal, so the slot
			// is run once by hand.
			Q_EMIT socket->readyRead();
		}
	});
	return false;
}

bool QtLocalPeer::sendMessage(const QString &message, int timeout)
{
	// If the role is still open, this call decides it: a peer that finds the lock free becomes the
	// primary and sends nothing.
	if(!isClient())
		return false;
	const QByteArray data = message.toUtf8();
	if(data.size() > maxMessageSize)
		return false;
	// One deadline spans connecting, writing and waiting for the answer, not one timeout for each.
	QDeadlineTimer deadline(timeout);
	QLocalSocket socket;
	// The primary may have taken the lock but not be listening yet.
	for(;;)
	{
		socket.connectToServer(socketPath());
		if(socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime()))))
			break;
		if(deadline.hasExpired())
			return false;
		QThread::msleep(50);
	}
	uchar header[4];
	qToBigEndian<quint32>(quint32(data.size()), header);
	socket.write(reinterpret_cast<const char*>(header), 4);
	socket.write(data);
	// write() only queues; the waiting here sends the data without an event loop.
	while(socket.bytesToWrite() > 0)
	{
		if(deadline.hasExpired() || !socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
			return false;
	}
	while(socket.bytesAvailable() < 1)
	{
		if(deadline.hasExpired() || !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
			return false;
	}
	char reply = 0;
	// The primary acknowledges before it emits messageReceived(), so true means the text arrived,
	// not that it was acted on.
	return socket.getChar(&reply) && reply == ack;
}

void QtLocalPeer::shutdown()
{
	if(d->server)
	{
		d->server->close();
		delete d->server;
		d->server = nullptr;
		// Done while the lock is still held; after its release this could delete the socket of a
		// new primary.
		QLocalServer::removeServer(socketPath());
	}
	if(d->lockFd >= 0)
	{
		flock(d->lockFd, LOCK_UN);
		::close(d->lockFd);
		d->lockFd = -1;
	}
	// Keeps a later isClient() from taking the lock again.
	d->role = Private::Closed;
}
