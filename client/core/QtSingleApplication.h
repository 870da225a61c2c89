#pragma once

#include <QtWidgets/QApplication>

class QtLocalPeer;

// An application that is one instance per user and program: later starts hand their message
// to the running one (QtLocalPeer) and end.
class QtSingleApplication : public QApplication
{
	Q_OBJECT
public:
	QtSingleApplication(int &argc, char **argv);
	~QtSingleApplication() override;

	// True when another instance runs; the first call creates the peer and decides.
	bool isRunning();
	// Hands message to the running instance; true when it acknowledged within timeout ms.
	bool sendMessage(const QString &message, int timeout = 5000);
	// Deletes the peer: the lock and the socket are freed and no message arrives any more.
	void shutdownPeer();
	QtLocalPeer *peer() const;

Q_SIGNALS:
	void messageReceived(const QString &message);

private:
	QtLocalPeer *m_peer = nullptr;
};
