#pragma once

// A local key-capsule server for the program's key-server transport, with the central
// configuration that points the program at it: "ARCA2-CONF" maps serverId to the server's
// "POST" and "FETCH" addresses, "ARCA2-DEFAULT-KEYSERVER" is serverId and "CERT-BUNDLE"
// holds the test CA that issued the servers' certificate (and the card's). The central
// configuration's own address is a local HTTP server, or a closed port.
//
// Use: after CardToken::start(), LocalKeyServer keys(card.hsm(), dir); keys.start();
// the server's faults: keys.server().setSendFault(...).

#include "KeyCapsuleServer.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <memory>

class SoftHsm;
namespace httplib { class Server; }

class LocalKeyServer
{
public:
	static constexpr const char *serverId = "4c0c2a4e-1dd2-4c6b-9a1e-5e8a7e2f0001";

	LocalKeyServer(SoftHsm &hsm, const QString &dir);
	~LocalKeyServer();

	// Starts the servers and installs the central configuration (reachable).
	bool start();
	// Installs the central configuration again, with its address reachable or a closed port,
	// with or without the test CA in "CERT-BUNDLE"; extra members are added to the document
	// (JSON text without braces).
	bool installCentral(bool reachable, const QByteArray &extra = {}, bool bundle = true);

	arcatest::KeyCapsuleServer &server() { return *keys; }
	QByteArray caDerBase64() const { return caDer.toBase64(); }

private:
	QString dir;
	QByteArray caDer;
	std::unique_ptr<arcatest::KeyCapsuleServer> keys;
	std::unique_ptr<httplib::Server> central;
	std::thread centralThread;
	int centralPort = 0;
	int serial = 1;
};
