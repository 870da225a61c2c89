#include "LocalKeyServer.h"

#include "ConfigFixture.h"
#include "SoftHsm.h"

#include <QtNetwork/QSslCertificate>

#include <httplib.h>

LocalKeyServer::LocalKeyServer(SoftHsm &hsm, const QString &dir)
	: dir(dir)
{
	const auto [keyPem, certPem] = hsm.serverIdentity(QStringLiteral("127.0.0.1"));
	const QByteArray caPem = hsm.caCertPem();
	caDer = QSslCertificate(caPem, QSsl::Pem).toDer();
	keys = std::make_unique<arcatest::KeyCapsuleServer>(keyPem.toStdString(), certPem.toStdString(), caPem.toStdString());
	central = std::make_unique<httplib::Server>();
	central->Get("/config.json", [](const httplib::Request &, httplib::Response &res) {
		res.status = 200;
		res.set_content("{}", "application/json");
	});
}

LocalKeyServer::~LocalKeyServer()
{
	// The thread exists only if start() got as far as creating it; stop() makes its listen call
	// return, so that join() can finish.
	if(centralThread.joinable())
	{
		central->stop();
		centralThread.join();
	}
	keys->stop();
}

bool LocalKeyServer::start()
{
	if(!keys->start())
		return false;
	// Binding before the thread starts makes the chosen port known here, for installCentral() to
	// put into the address.
	centralPort = central->bind_to_any_port("127.0.0.1");
	if(centralPort <= 0)
		return false;
	centralThread = std::thread([this] { central->listen_after_bind(); });
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while(!central->is_running() && std::chrono::steady_clock::now() < deadline)
		std::this_thread::yield();
	if(!central->is_running())
		return false;
	return installCentral(true);
}

bool LocalKeyServer::installCentral(bool reachable, const QByteArray &extra, bool bundle)
{
	QByteArray members = "\"ARCA2-CONF\": {\"" + QByteArray(serverId) + "\": {\"NAME\": \"Local key server\", "
		"\"POST\": \"" + QByteArray::fromStdString(keys->sendUrl()) + "\", "
		"\"FETCH\": \"" + QByteArray::fromStdString(keys->fetchUrl()) + "\"}}, "
		"\"ARCA2-DEFAULT-KEYSERVER\": \"" + QByteArray(serverId) + "\", "
		"\"CERT-BUNDLE\": [" + (bundle ? "\"" + caDer.toBase64() + "\"" : QByteArray()) + "]";
	// The extra text follows a comma, so it must not begin with one itself.
	if(!extra.isEmpty())
		members += ", " + extra;
	const QUrl url = reachable ? QUrl(QStringLiteral("http://127.0.0.1:%1/config.json").arg(centralPort))
		: QUrl(QStringLiteral("https://127.0.0.1:1/config.json"));
	// Each installation takes the next serial, so start() uses 1 and a later call 2.
	return ConfigFixture::installBuiltIn(dir + QStringLiteral("/central"), ConfigFixture::document(serial++, members), url);
}
