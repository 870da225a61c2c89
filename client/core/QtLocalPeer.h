#pragma once

#include <QtCore/QObject>

// The message channel between starts of the program by one user: a lock (flock) and a local
// socket in a folder only that user can reach (XDG_RUNTIME_DIR, else a folder of the user's
// own under the temporary folder). The first peer to take the lock is the primary and
// receives; every later one is a client and sends. Connections from another user id are
// dropped, messages are capped in length and must arrive within a read deadline.
class QtLocalPeer : public QObject
{
	Q_OBJECT
public:
	// id names the lock and the socket (the program path by default); folder overrides the
	// folder choice (tests).
	explicit QtLocalPeer(QObject *parent = nullptr, const QString &id = QString(), const QString &folder = QString());
	~QtLocalPeer() override;

	// True when another peer holds the lock. The first call decides: a peer that takes the
	// lock starts listening and stays the primary until shutdown().
	bool isClient();
	// Sends message to the primary; true when the primary acknowledged it within timeout ms.
	bool sendMessage(const QString &message, int timeout);
	// Stops listening, removes the socket and frees the lock, so that a new start becomes the
	// primary. No message arrives afterwards.
	void shutdown();

	QString socketPath() const;
	QString lockPath() const;

	// Largest message accepted, in bytes; time a client has to deliver it, in milliseconds.
	static constexpr qint64 maxMessageSize = 4 * 1024 * 1024;
	static constexpr int readDeadline = 5000;

	// The folder the peers of this user meet in: XDG_RUNTIME_DIR when it is a folder that
	// belongs to the user and nobody else may enter, else "<temp>/qscrivo4-<uid>" under the
	// same checks (created when missing); empty when neither is usable.
	static QString defaultFolder();

Q_SIGNALS:
	void messageReceived(const QString &message);

private:
	class Private;
	Private *d;
};
