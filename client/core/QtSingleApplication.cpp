/*
 * Creates the peer on the first isRunning or sendMessage and passes its messages on; after
 * shutdownPeer the next such call creates a new one.
 */
#include "QtSingleApplication.h"

#include "QtLocalPeer.h"

QtSingleApplication::QtSingleApplication(int &argc, char **argv)
	: QApplication(argc, argv)
{}

QtSingleApplication::~QtSingleApplication()
{
	// Ends the peer while the QApplication base still exists.
	shutdownPeer();
}

bool QtSingleApplication::isRunning()
{
	if(!m_peer)
	{
		m_peer = new QtLocalPeer(this);
		connect(m_peer, &QtLocalPeer::messageReceived, this, &QtSingleApplication::messageReceived);
	}
	return m_peer->isClient();
}

bool QtSingleApplication::sendMessage(const QString &message, int timeout)
{
	return isRunning() && m_peer->sendMessage(message, timeout);
}

void QtSingleApplication::shutdownPeer()
{
	delete m_peer;
	m_peer = nullptr;
}

QtLocalPeer *QtSingleApplication::peer() const
{
	return m_peer;
}
