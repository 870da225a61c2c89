/*
 * Runs the program's network layer against a local TestServer, which plays a web service, a TLS
 * host or an HTTP proxy. The tests cover the size limit of LimitedNAM, the certificate trust that
 * CheckConnection builds from the central configuration, and how its blocking check() reports
 * errors. Certificates are generated once in initTestCase(). The application proxy, the default
 * TLS configuration and the installed Configuration are process-wide, so cleanup() resets them
 * after each test row.
 */
#include "ApplicationTestMain.h"

#include "CheckConnection.h"
#include "ConfigFixture.h"
#include "Configuration.h"
#include "LimitedNAM.h"
#include "SystemInfo.h"
#include "TestServer.h"
#include "WaitFor.h"

#include <QtCore/QDate>
#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QStandardPaths>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QSslConfiguration>
#include <QtTest/QSignalSpy>

#include <zlib.h>

#include <memory>

using namespace ConfigFixture;

namespace {

QByteArray gzip(const QByteArray &data)
{
	// Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer instead of its
	// own format, to match the Content-Encoding that limit() sends.
	z_stream z{};
	deflateInit2(&z, 9, Z_DEFLATED, 16 + 15, 9, Z_DEFAULT_STRATEGY);
	// deflateBound gives an upper bound for the compressed size, so one deflate call with Z_FINISH
	// can take all the input. The buffer is cut to the bytes really written afterwards.
	QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))), 0);
	z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
	z.avail_in = uInt(data.size());
	z.next_out = reinterpret_cast<Bytef*>(out.data());
	z.avail_out = uInt(out.size());
	deflate(&z, Z_FINISH);
	out.resize(qsizetype(z.total_out));
	deflateEnd(&z);
	return out;
}

QNetworkReply *finish(QNetworkReply *reply)
{
	// A reply that has already finished does not signal again, so waiting for it would use up the
	// full 20 seconds. The same reply comes back after a timeout too, so a caller that must know
	// has to ask isFinished().
	if(!reply->isFinished())
	{
		QSignalSpy done(reply, &QNetworkReply::finished);
		done.wait(20000);
	}
	return reply;
}

} // namespace

class NetworkTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void cleanup();
	void limit_data();
	void limit();
	void pinning_data();
	void pinning();
	void sslConfigurationKeepsDefaults();
	void userAgent();
	void check_data();
	void check();
	void checkTimesOut();
	void checkRefusingProxy_data();
	void checkRefusingProxy();
	void checkProxyAuthentication();
	void checkOnWorkerThread();
	void errorDetails_data();
	void errorDetails();
	void applicationOs();

private:
	void installBundle(const QStringList &certs);
	// Folder of the generated certificates: NAME.pem and NAME.key for the server side, NAME.der
	// for bundle entries.
	QString certs;
	QTemporaryDir dir;
	TestServer http;
	// The default TLS configuration as it was before any test added a CA to it; cleanup() puts it
	// back.
	QSslConfiguration defaults;
};

void NetworkTest::initTestCase()
{
	QVERIFY(dir.isValid());
	certs = dir.filePath(QStringLiteral("certs"));
	// The certificates are made anew for each run, so python3 must be on the path; without it the
	// whole test case stops here.
	QCOMPARE(QProcess::execute(QStringLiteral("python3"), {QStringLiteral(QSCRIVO_TEST_DIR "/make-certs.py"), certs}), 0);
	QVERIFY(!makeKey(dir.path(), QStringLiteral("prime256v1")).isEmpty());
	QSettings user(QSettings::UserScope, QStringLiteral("Torvik"), QStringLiteral("qscrivo4"));
	user.setValue(QStringLiteral("LastCheck"), QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
	user.setValue(QStringLiteral("LastVersion"), QStringLiteral("4.11.0.0"));
	QVERIFY(http.start());
	defaults = QSslConfiguration::defaultConfiguration();
}

void NetworkTest::cleanup()
{
	// Qt calls this after each data row, also after a failed one, so a proxy or an added CA cannot
	// change the outcome of the next row.
	QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
	QSslConfiguration::setDefaultConfiguration(defaults);
	delete Application::takeConfiguration();
}

void NetworkTest::installBundle(const QStringList &names)
{
	// Builds the inside of a JSON array: the first entry starts with a quote, later ones with a
	// comma and a quote. Two names give "A", "B"; no names give an empty array, which the empty
	// bundle row relies on.
	QByteArray bundle;
	for(const QString &name : names)
		bundle += (bundle.isEmpty() ? "\"" : ", \"") + readFile(certs + QLatin1Char('/') + name + QStringLiteral(".der")).toBase64() + '"';
	const QByteArray doc = document(1, "\"CERT-BUNDLE\": [" + bundle + "]");
	QVERIFY(installBuiltIn(dir.path(), doc));
	// Makes sure the document is in force with all its entries. Otherwise a row that expects a
	// refusal could pass merely because its bundle was never loaded.
	QCOMPARE(Application::centralConfigValue("CERT-BUNDLE").toArray().size(), names.size());
}

void NetworkTest::limit_data()
{
	QTest::addColumn<qint64>("size");
	QTest::addColumn<QByteArray>("contentLength"); // announced length; empty: none, the body ends with the connection
	QTest::addColumn<bool>("compressed");
	QTest::addColumn<bool>("delivered");
	const qint64 limit = LimitedNAM::Limit;
	QTest::newRow("limit, no length") << limit << QByteArray() << false << true;
	QTest::newRow("limit, with length") << limit << QByteArray::number(limit) << false << true;
	QTest::newRow("limit + 1, no length") << limit + 1 << QByteArray() << false << false;
	// Only 16 bytes are sent, so the refusal has to come from the announced length and not from
	// counting the body.
	QTest::newRow("announced limit + 1") << qint64(16) << QByteArray::number(limit + 1) << false << false;
	QTest::newRow("2 MiB with length") << 2 * limit << QByteArray::number(2 * limit) << false << false;
	QTest::newRow("small gzip") << qint64(100000) << QByteArray("auto") << true << true;
	// Zero bytes shrink about a thousandfold, so 16 times the limit travels as a small fraction of
	// the limit. Only counting the unpacked bytes can catch it.
	QTest::newRow("gzip bomb") << 16 * limit << QByteArray("auto") << true << false;
	QTest::newRow("gzip bomb, no length") << 16 * limit << QByteArray() << true << false;
}

void NetworkTest::limit()
{
	QFETCH(qint64, size);
	QFETCH(QByteArray, contentLength);
	QFETCH(bool, compressed);
	QFETCH(bool, delivered);
	const QByteArray plain(size, compressed ? '\0' : 'x');
	TestServer::Response r;
	r.body = compressed ? gzip(plain) : plain;
	if(compressed)
		r.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
	// The column has three forms: "auto" sets the server's contentLength flag, a number is sent as
	// a literal header even if it contradicts the body, and an empty value does neither.
	r.contentLength = contentLength == "auto";
	if(!contentLength.isEmpty() && contentLength != "auto")
		r.headers.append(qMakePair(QByteArray("Content-Length"), contentLength));
	http.setResponse("/limit", r);

	LimitedNAM nam;
	// The reply is declared after the manager and is therefore destroyed first, while the manager
	// still exists.
	std::unique_ptr<QNetworkReply> reply(finish(nam.get(QNetworkRequest(QUrl(http.base() + QStringLiteral("/limit"))))));
	QVERIFY(reply->isFinished());
	if(delivered)
	{
		QCOMPARE(reply->error(), QNetworkReply::NoError);
		QCOMPARE(reply->readAll(), plain);
	}
	else
	{
		QVERIFY(reply->error() != QNetworkReply::NoError);
		// For compressed rows any error will do; only plain bodies must end as a cancelled
		// operation.
		if(!compressed)
			QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
		// What was read before the abort may still be there, but at most one byte more than the
		// limit.
		QVERIFY(reply->readAll().size() <= LimitedNAM::Limit + 1);
	}
}

void NetworkTest::pinning_data()
{
	QTest::addColumn<QString>("serverCert");
	QTest::addColumn<QStringList>("bundle");
	QTest::addColumn<QString>("extra");
	QTest::addColumn<bool>("trusted");
	// Each row names the certificate the server presents, the entries of CERT-BUNDLE and an
	// optional extra certificate for setupNAM(). A row is trusted if one of the entries signed the
	// server's certificate or is that certificate.
	QTest::newRow("chain to a bundled CA") << "server" << QStringList{"ca"} << "" << true;
	QTest::newRow("chain to the extra CA") << "server" << QStringList{} << "ca" << true;
	QTest::newRow("pinned leaf of an unknown CA") << "pinned" << QStringList{"ca", "pinned"} << "" << true;
	QTest::newRow("pinned by the extra certificate") << "pinned" << QStringList{"ca"} << "pinned" << true;
	QTest::newRow("self-signed, listed") << "self" << QStringList{"self"} << "" << true;
	// The bundle holds another server's certificate here: a pin counts only for the very
	// certificate it names.
	QTest::newRow("unknown CA, not pinned") << "pinned" << QStringList{"ca", "server"} << "" << false;
	QTest::newRow("self-signed, not listed") << "self" << QStringList{"ca"} << "" << false;
	QTest::newRow("empty bundle") << "server" << QStringList{} << "" << false;
	// From here on the certificate is signed by a bundled CA or pinned itself, and must still fail
	// for its date or its host name.
	QTest::newRow("expired, chained") << "expired" << QStringList{"ca"} << "" << false;
	QTest::newRow("expired, pinned") << "expired" << QStringList{"expired"} << "" << false;
	QTest::newRow("wrong host, chained") << "wronghost" << QStringList{"ca"} << "" << false;
	QTest::newRow("wrong host, pinned") << "wronghost" << QStringList{"wronghost"} << "" << false;
}

void NetworkTest::pinning()
{
	QFETCH(QString, serverCert);
	QFETCH(QStringList, bundle);
	QFETCH(QString, extra);
	QFETCH(bool, trusted);
	// The platform's own trust must not matter: give it the test root.
	QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
	ssl.addCaCertificates(certs + QStringLiteral("/ca.pem"));
	QSslConfiguration::setDefaultConfiguration(ssl);
	installBundle(bundle);
	TestServer server;
	QVERIFY(server.setTls(certs + QLatin1Char('/') + serverCert + QStringLiteral(".pem"), certs + QLatin1Char('/') + serverCert + QStringLiteral(".key")));
	QVERIFY(server.start());
	server.setResponse("/service", "hello");

	QNetworkRequest request(QUrl(server.base() + QStringLiteral("/service")));
	// The extra certificate has the same form as a bundle entry, Base64 of the DER data; an empty
	// array means there is none.
	const QByteArray extraCert = extra.isEmpty() ? QByteArray() : readFile(certs + QLatin1Char('/') + extra + QStringLiteral(".der")).toBase64();
	// setupNAM() also writes to the request, for example its User-Agent, so it has to run before
	// get(request).
	std::unique_ptr<LimitedNAM> nam(CheckConnection::setupNAM(request, extraCert));
	// Without a parent the unique_ptr is the sole owner, so nothing deletes the manager a second
	// time.
	QCOMPARE(nam->parent(), nullptr);
	std::unique_ptr<QNetworkReply> reply(finish(nam->get(request)));
	if(trusted)
	{
		QCOMPARE(reply->error(), QNetworkReply::NoError);
		QCOMPARE(reply->readAll(), QByteArray("hello"));
		QCOMPARE(server.requests.value(0).headers.value("user-agent"), CheckConnection::userAgent());
	}
	else
	{
		QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
		// The handshake fails before any HTTP is sent, so the server must not have seen a request.
		QVERIFY(server.requests.isEmpty());
	}
}

void NetworkTest::sslConfigurationKeepsDefaults()
{
	installBundle({QStringLiteral("ca"), QStringLiteral("pinned")});
	const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
	const QSslConfiguration ssl = CheckConnection::sslConfiguration(readFile(certs + QStringLiteral("/self.der")).toBase64());
	const QList<QSslCertificate> cas = ssl.caCertificates();
	// The two bundle entries come first, in document order, and the extra certificate last. A
	// count of 3 also shows that no platform CA was mixed in.
	QCOMPARE(cas.size(), 3);
	QCOMPARE(cas.at(0), QSslCertificate(readFile(certs + QStringLiteral("/ca.der")), QSsl::Der));
	QCOMPARE(cas.at(1), QSslCertificate(readFile(certs + QStringLiteral("/pinned.der")), QSsl::Der));
	QCOMPARE(cas.at(2), QSslCertificate(readFile(certs + QStringLiteral("/self.der")), QSsl::Der));
	// The pinned list belongs to the returned copy only; other connections of the process keep the
	// default CAs.
	QCOMPARE(QSslConfiguration::defaultConfiguration().caCertificates(), before.caCertificates());
	QCOMPARE(ssl.protocol(), before.protocol());
	// An entry that is no certificate trusts nothing.
	QVERIFY(CheckConnection::sslConfiguration("bm90IGEgY2VydA==").caCertificates().value(2).isNull());
}

void NetworkTest::userAgent()
{
	QCOMPARE(CheckConnection::userAgent(), QStringLiteral("qscrivo4/4.11.0.0 (%1)").arg(::applicationOs()).toUtf8());
	QNetworkRequest request;
	// The header is set on the request that is passed in, so the caller's own object carries it
	// afterwards.
	std::unique_ptr<LimitedNAM> nam(CheckConnection::setupNAM(request));
	QCOMPARE(request.rawHeader("User-Agent"), CheckConnection::userAgent());
}

void NetworkTest::check_data()
{
	QTest::addColumn<QString>("serverCert");
	QTest::addColumn<QString>("trust"); // added to the platform's trusted CAs
	QTest::addColumn<int>("error");
	// With an empty serverCert the server gets no TLS setup and its base address is plain http.
	QTest::newRow("plain http") << "" << "" << int(QNetworkReply::NoError);
	QTest::newRow("trusted chain") << "server" << "ca" << int(QNetworkReply::NoError);
	// Unlike in pinning(), no bundle is installed: trust comes from the default TLS configuration
	// that check() extends from this column.
	QTest::newRow("pinned leaf") << "pinned" << "pinned" << int(QNetworkReply::NoError);
	QTest::newRow("untrusted") << "pinned" << "ca" << int(QNetworkReply::SslHandshakeFailedError);
	QTest::newRow("expired, pinned") << "expired" << "expired" << int(QNetworkReply::SslHandshakeFailedError);
	QTest::newRow("not found") << "server" << "ca" << int(QNetworkReply::ContentNotFoundError);
}

void NetworkTest::check()
{
	QFETCH(QString, serverCert);
	QFETCH(QString, trust);
	QFETCH(int, error);
	if(!trust.isEmpty())
	{
		QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
		ssl.addCaCertificates(certs + QLatin1Char('/') + trust + QStringLiteral(".pem"));
		QSslConfiguration::setDefaultConfiguration(ssl);
	}
	TestServer server;
	if(!serverCert.isEmpty())
		QVERIFY(server.setTls(certs + QLatin1Char('/') + serverCert + QStringLiteral(".pem"), certs + QLatin1Char('/') + serverCert + QStringLiteral(".key")));
	QVERIFY(server.start());
	// In the row for a missing page no response is registered, and the server's answer to an
	// unknown path has to arrive as ContentNotFoundError.
	if(error != QNetworkReply::ContentNotFoundError)
		server.setResponse("/config.json", "{}");
	CheckConnection probe;
	// The server lives on this same thread, so check() can get its answer only by running an event
	// loop while it blocks.
	QCOMPARE(probe.check(QUrl(server.base() + QStringLiteral("/config.json"))), error == QNetworkReply::NoError);
	QCOMPARE(int(probe.error), error);
	if(error == QNetworkReply::NoError)
	{
		QCOMPARE(probe.errorDetails(), QString());
		// The probe asks for the headers only, so the configuration itself is not downloaded.
		QCOMPARE(server.requests.value(0).method, QByteArray("HEAD"));
	}
	else
	{
		QCOMPARE(probe.errorDetails(), QStringLiteral("Cannot connect to certificate status service!"));
		QVERIFY(!probe.errorString.isEmpty());
	}
}

void NetworkTest::checkTimesOut()
{
	TestServer::Response silent;
	// The server takes the request and stays silent, so nothing but the probe's own timeout can
	// end the wait.
	silent.hang = true;
	http.setResponse("/silent", silent);
	CheckConnection probe;
	// Checks the default first, then shortens it so that the test does not have to sit it out.
	QCOMPARE(probe.timeout, 10000);
	probe.timeout = 300;
	QVERIFY(!probe.check(QUrl(http.base() + QStringLiteral("/silent"))));
	QCOMPARE(probe.error, QNetworkReply::TimeoutError);
	QVERIFY(!probe.errorString.isEmpty());
	QCOMPARE(probe.errorDetails(), QStringLiteral("Cannot connect to certificate status service!"));
}

void NetworkTest::checkRefusingProxy_data()
{
	QTest::addColumn<QString>("scheme");
	QTest::newRow("http") << "http";
	QTest::newRow("https") << "https";
}

void NetworkTest::checkRefusingProxy()
{
	QFETCH(QString, scheme);
	// A port that nothing listens on: take one and close it again.
	quint16 port = 0;
	{
		QTcpServer probe;
		// Port 0 lets the system pick a free port. The listener closes at the end of this block,
		// before the port is used as a proxy address.
		QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
		port = probe.serverPort();
	}
	QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port));
	CheckConnection probe;
	// Requests to loopback addresses never use a proxy: name a host that only the proxy
	// would resolve.
	QVERIFY(!probe.check(QUrl(scheme + QStringLiteral("://config.test.invalid/config.json"))));
	QCOMPARE(probe.error, QNetworkReply::ProxyConnectionRefusedError);
	QCOMPARE(probe.errorDetails(), QStringLiteral("Check proxy settings"));

	// Without the proxy the same refusal is the server's own.
	QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
	// The same probe is used again, so this also shows that a new check replaces the error of the
	// one before.
	QVERIFY(!probe.check(QUrl(QStringLiteral("http://127.0.0.1:%1/config.json").arg(port))));
	QCOMPARE(probe.error, QNetworkReply::ConnectionRefusedError);
}

void NetworkTest::checkProxyAuthentication()
{
	// The test server plays a proxy that wants credentials.
	TestServer::Response auth;
	auth.status = 407;
	auth.headers.append(qMakePair(QByteArray("Proxy-Authenticate"), QByteArray("Basic realm=\"proxy\"")));
	// A client sends the whole URL in its request line to an HTTP proxy, so the response is
	// registered under the full address instead of a path.
	http.setResponse("http://config.test.invalid/config.json", auth);
	QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), http.serverPort()));
	CheckConnection probe;
	QVERIFY(!probe.check(QUrl(QStringLiteral("http://config.test.invalid/config.json"))));
	QCOMPARE(probe.error, QNetworkReply::ProxyAuthenticationRequiredError);
	QCOMPARE(probe.errorDetails(), QStringLiteral("Check proxy username and password"));
}

void NetworkTest::checkOnWorkerThread()
{
	http.setResponse("/config.json", "{}");
	// The address is worked out here, so the worker gets only a finished URL and does not touch
	// the server object.
	const QUrl url(http.base() + QStringLiteral("/config.json"));
	// The server lives on this thread and is served while waitFor waits.
	QVERIFY(waitFor([&url] { return CheckConnection().check(url); }));
}

void NetworkTest::errorDetails_data()
{
	QTest::addColumn<int>("error");
	QTest::addColumn<QString>("text");
	QTest::newRow("none") << 0 << "";
	// These are values of QNetworkReply::NetworkError: 101 to 104 are proxy connection failures,
	// and 105 is a proxy that wants authentication.
	for(int e : {101, 102, 103, 104})
		QTest::addRow("%d", e) << e << "Check proxy settings";
	QTest::newRow("105") << 105 << "Check proxy username and password";
	// Errors of the server, the connection and TLS share the general text. 99 and 106 lie on
	// either side of the proxy values and mark where the special texts end.
	for(int e : {1, 4, 6, 99, 106, 203})
		QTest::addRow("%d", e) << e << "Cannot connect to certificate status service!";
}

void NetworkTest::errorDetails()
{
	QFETCH(int, error);
	QFETCH(QString, text);
	CheckConnection c;
	// Setting the field is enough: the text follows from the error value alone, and no connection
	// is made.
	c.error = QNetworkReply::NetworkError(error);
	QCOMPARE(c.errorDetails(), text);
}

void NetworkTest::applicationOs()
{
	const QString os = ::applicationOs();
	QVERIFY(os.startsWith(QSysInfo::prettyProductName() + QStringLiteral(" (")));
	// The architecture the program was built for comes first, then that of the running system.
	QVERIFY(os.endsWith(QStringLiteral("(%1/%2)").arg(QSysInfo::buildCpuArchitecture(), QSysInfo::currentCpuArchitecture())));
#if defined(Q_PROCESSOR_X86_64)
	// A 64-bit x86 build can also run where the system reports another architecture, so the
	// literal text is compared only if both agree.
	if(QSysInfo::currentCpuArchitecture() == QLatin1String("x86_64"))
		QVERIFY(os.endsWith(QStringLiteral("(x86_64/x86_64)")));
#endif
}

QSCRIVO_TEST_MAIN(NetworkTest)
#include "tst_network.moc"
