// The online status check of the card's certificates against real servers on 127.0.0.1:
// "openssl ocsp" over the test CA's index, and a TestServer that serves the issuer
// certificate and the answers "openssl ocsp" cannot make (stale, not yet valid, another
// nonce, another signer, server errors, silence, untrusted TLS). Runs in a private network
// namespace.
#include "CardCerts.h"
#include "CardPki.h"
#include "OpenSslOcsp.h"
#include "TestServer.h"

#include "CertStatusCheck.h"
#include "CheckConnection.h"
#include "VerifyCert.h"
#include "WarningDialog.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include <openssl/ocsp.h>

#include <functional>

namespace {

// What the TestServer's responder address does for one case.
struct Ocsp
{
	// Respond lets the PKI build an answer from the request it got, Raw sends body and status as
	// they stand, and Hang leaves the request without an answer.
	enum Kind { Respond, Raw, Hang };
	Kind kind = Respond;
	CardPki::Answer answer;
	QByteArray body;
	int status = 200;

	// With no argument the std::function is empty and must not be called, so the test before the
	// call keeps the answer at its defaults. A row passes a lambda that changes just the fields it
	// is about.
	static Ocsp respond(std::function<void(CardPki::Answer &)> change = {})
	{
		Ocsp o;
		if(change)
			change(o.answer);
		return o;
	}
	static Ocsp raw(const QByteArray &body, int status = 200)
	{
		Ocsp o;
		o.kind = Raw;
		o.body = body;
		o.status = status;
		return o;
	}
};

// Returns standard output and standard error as one text, after waiting at most 30 seconds. The
// exit code is not handed back, so a caller has to judge by the text.
QString runOpenssl(const QStringList &args)
{
	QProcess p;
	p.setProcessChannelMode(QProcess::MergedChannels);
	p.start(QStringLiteral("openssl"), args);
	p.waitForFinished(30000);
	return QString::fromLocal8Bit(p.readAll());
}

// Searches the whole tree below parent, so the dialog must be a descendant of it. A dialog that
// exists but is hidden is passed over, and nullptr means none is up, which lets the QTRY macros
// poll this function.
WarningDialog *shownDialog(QWidget *parent)
{
	for(WarningDialog *w: parent->findChildren<WarningDialog *>())
		if(w->isVisible())
			return w;
	return nullptr;
}

} // namespace

// Needed for an Ocsp to be stored in a QtTest data column and fetched again. It specialises a Qt
// template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Ocsp)

class CertStatusTest: public QObject
{
	Q_OBJECT
private slots:
	void initTestCase();
	void status_data();
	void status();
	void request();
	void dialog_data();
	void dialog();
	void oneCheckAtATime();
	void panelChangedDuringCheck_data();
	void panelChangedDuringCheck();

private:
	QSslCertificate leaf(cardcerts::Kind kind, bool signing, const QString &issuerUrl, const QString &ocspUrl,
		bool indexed = true);

	// Members are destroyed in reverse order: the responder goes first, then the PKI, and the
	// directory they work with is removed last.
	QTemporaryDir dir;
	std::unique_ptr<CardPki> pki;
	std::unique_ptr<OpenSslOcsp> responder;
	// The request counts in the tests are taken from http alone; what reaches https or "openssl
	// ocsp" does not show up in them.
	TestServer http, https;
	// Read by the handler when a request to /ocsp arrives, so a test has to set it before it
	// starts a check.
	Ocsp current;
	// Run by the handler before it makes the answer, while the check is still waiting for it.
	// Leave it empty when a test is done, as it may refer to that test's local variables.
	std::function<void()> duringAnswer;
	// Keyed by kind and case, such as "auth revoked" or "ldap issuer"; the data tables name
	// certificates by these keys.
	QHash<QString, QSslCertificate> certs;
};

QSslCertificate CertStatusTest::leaf(cardcerts::Kind kind, bool signing, const QString &issuerUrl,
	const QString &ocspUrl, bool indexed)
{
	CardPki::Leaf l = cardcerts::leaf(kind, signing);
	l.issuerUrl = issuerUrl;
	l.ocspUrl = ocspUrl;
	l.indexed = indexed;
	return pki->issue(l);
}

// Runs once before the tests. The order matters: the servers must listen before their addresses
// can be written into certificates, and the responder is made last, when certificates have been
// issued and revoked.
void CertStatusTest::initTestCase()
{
	QVERIFY(dir.isValid());
	pki = std::make_unique<CardPki>(dir.path());
	QVERIFY(http.start());
	QHash<QByteArray, TestServer::Response> files;
	auto file = [&files](const QByteArray &path, const QByteArray &body, int status = 200) {
		files[path].body = body;
		files[path].status = status;
	};
	file("/ca.der", pki->caDer());
	file("/foreign.der", pki->foreignCaDer());
	file("/garbage.der", "this is not a certificate");
	// The body is the right certificate, so only the status 500 can make the check refuse it.
	file("/error.der", pki->caDer(), 500);
	file("/empty.der", QByteArray());
	// Starts with the real issuer certificate and goes on with 2 MiB of filler, so the size is
	// what sets it apart from /ca.der.
	file("/huge.der", pki->caDer() + QByteArray(2 * 1024 * 1024, 'x'));
	// The handler takes its own copy of files, so paths must be added before this point. Through
	// this it reads current and duringAnswer afresh at each request. A path that is not in the
	// table gets a 404.
	http.setHandler([this, files](const TestServer::Request &request) {
		if(request.path != "/ocsp")
			return files.value(request.path, TestServer::Response{404, "not found", {}, true, false, 0});
		if(duringAnswer)
			duringAnswer();
		TestServer::Response r;
		switch(current.kind)
		{
		case Ocsp::Respond: r.body = pki->respond(request.body, current.answer); break;
		case Ocsp::Raw: r.body = current.body; r.status = current.status; break;
		case Ocsp::Hang: r.hang = true; break;
		}
		r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/ocsp-response")));
		return r;
	});
	// An HTTPS server whose certificate nobody trusts.
	QCOMPARE(QProcess::execute(QStringLiteral("python3"),
		{QStringLiteral(QSCRIVO_SOURCE_DIR "/tests/core/base/make-certs.py"), dir.path() + QStringLiteral("/tls")}), 0);
	// The two files were just written by make-certs.py; the exit code 0 checked above says that it
	// ran to its end.
	QVERIFY(https.setTls(dir.path() + QStringLiteral("/tls/self.pem"), dir.path() + QStringLiteral("/tls/self.key")));
	QVERIFY(https.start());
	https.setResponse("/ca.der", pki->caDer());
	// Chosen long before the responder is made, because the port is part of the address inside the
	// certificates.
	const quint16 ocspPort = OpenSslOcsp::freePort();

	using namespace cardcerts;
	const QString ca = http.base() + QStringLiteral("/ca.der");
	// Two responders are in use: ocsp leads to "openssl ocsp", which answers from the index, and
	// local leads to the handler above, which answers as current says.
	const QString ocsp = OpenSslOcsp::url(ocspPort);
	const QString local = http.base() + QStringLiteral("/ocsp");
	struct Made { const char *name; Kind kind; bool signing; };
	for(const Made &m: {Made{"auth", IdCard, false}, Made{"sign", IdCard, true}, Made{"seal", Seal, true},
			Made{"sealAuth", Seal, false}})
	{
		const QString name = QLatin1String(m.name);
		certs[name + QStringLiteral(" good")] = leaf(m.kind, m.signing, ca, ocsp);
		certs[name + QStringLiteral(" revoked")] = leaf(m.kind, m.signing, ca, ocsp);
		// Revoking changes the PKI's records, not the certificate, so the copy in certs stays the
		// one to check.
		pki->revoke(certs[name + QStringLiteral(" revoked")]);
		// Left out of the index, so "openssl ocsp" knows nothing of it and answers unknown.
		certs[name + QStringLiteral(" unknown")] = leaf(m.kind, m.signing, ca, ocsp, false);
		// Without a responder address the check fails on its own, so the dialog tests get a
		// failure without waiting for a timeout.
		certs[name + QStringLiteral(" failed")] = leaf(m.kind, m.signing, ca, QString());
		certs[name + QStringLiteral(" local")] = leaf(m.kind, m.signing, ca, local);
	}
	certs[QStringLiteral("no addresses")] = leaf(IdCard, false, QString(), QString());
	certs[QStringLiteral("issuer only")] = leaf(IdCard, false, ca, QString());
	certs[QStringLiteral("OCSP only")] = leaf(IdCard, false, QString(), local);
	// The port is that of the running HTTP server, so the scheme is what is wrong with this
	// address, not a missing listener.
	certs[QStringLiteral("ftp responder")] = leaf(IdCard, false, ca, QStringLiteral("ftp://127.0.0.1:%1/ocsp").arg(http.serverPort()));
	// This and the ldap certificate have a working responder address, so the expected count of 0
	// shows that a bad issuer address stops the check before the responder is asked.
	certs[QStringLiteral("file issuer")] = leaf(IdCard, false, QStringLiteral("file:///etc/passwd"), local);
	certs[QStringLiteral("ldap issuer")] = leaf(IdCard, false, QStringLiteral("ldap://127.0.0.1/cn=ca"), local);
	// The word is both the key and the file name: "huge" makes the certificate "huge issuer",
	// whose issuer address ends in /huge.der.
	for(const char *name: {"garbage", "error", "empty", "huge", "foreign"})
		certs[QLatin1String(name) + QStringLiteral(" issuer")] =
			leaf(IdCard, false, http.base() + QStringLiteral("/%1.der").arg(QLatin1String(name)), local);
	certs[QStringLiteral("untrusted issuer")] = leaf(IdCard, false, https.base() + QStringLiteral("/ca.der"), local);
	// Issued by another CA: the downloaded issuer did not sign it.
	CardPki::Leaf foreign = cardcerts::leaf(IdCard, false);
	foreign.issuerUrl = ca;
	foreign.ocspUrl = local;
	// Its issuer address gives a proper CA certificate, but one whose key did not sign this leaf.
	certs[QStringLiteral("other issuer")] = pki->issueForeign(foreign);
	responder = std::make_unique<OpenSslOcsp>(*pki, ocspPort);
}

// The requests column counts what reaches http: 0 when the check gives up before fetching there, 1
// for the issuer certificate alone, 2 when the local responder was asked as well. CheckFailed
// stands for no usable answer or issuer certificate, VerifyFailed for one that was read but did
// not pass verification.
void CertStatusTest::status_data()
{
	QTest::addColumn<QString>("cert");
	QTest::addColumn<Ocsp>("ocsp");
	QTest::addColumn<int>("expected");
	QTest::addColumn<int>("requests");

	using C = CertStatusCheck;
	using A = CardPki::Answer;
	// A default Ocsp would answer normally. In rows that expect 0 or 1 requests it is not used,
	// and a check that wrongly went on to the local responder would show in the count.
	const Ocsp none;
	// "openssl ocsp" over the index.
	QTest::newRow("good") << "auth good" << none << int(C::Good) << 1;
	QTest::newRow("good signing") << "sign good" << none << int(C::Good) << 1;
	QTest::newRow("revoked") << "auth revoked" << none << int(C::Revoked) << 1;
	QTest::newRow("unknown") << "auth unknown" << none << int(C::Unknown) << 1;
	QTest::newRow("seal good") << "seal good" << none << int(C::Good) << 1;
	QTest::newRow("seal revoked") << "seal revoked" << none << int(C::Revoked) << 1;

	// Answers made here.
	QTest::newRow("delegated responder") << "auth local" << Ocsp::respond() << int(C::Good) << 2;
	QTest::newRow("signed by the CA") << "auth local" << Ocsp::respond([](A &a) { a.signer = CardPki::ByCa; }) << int(C::Good) << 2;
	QTest::newRow("revoked here") << "auth local" << Ocsp::respond([](A &a) { a.status = V_OCSP_CERTSTATUS_REVOKED; })
		<< int(C::Revoked) << 2;
	QTest::newRow("unknown here") << "auth local" << Ocsp::respond([](A &a) { a.status = V_OCSP_CERTSTATUS_UNKNOWN; })
		<< int(C::Unknown) << 2;
	// The answer is properly signed but is about a different certificate, so it says nothing about
	// this one and counts as Unknown, not Good.
	QTest::newRow("another certificate's answer") << "auth local" << Ocsp::respond([](A &a) { a.otherCert = true; })
		<< int(C::Unknown) << 2;
	// A responder may leave the nonce out, and the answer is then accepted. The next row differs
	// in that a nonce is present but wrong, and that is refused.
	QTest::newRow("no nonce") << "auth local" << Ocsp::respond([](A &a) { a.nonce = CardPki::NoNonce; }) << int(C::Good) << 2;
	QTest::newRow("another nonce") << "auth local" << Ocsp::respond([](A &a) { a.nonce = CardPki::OtherNonce; })
		<< int(C::VerifyFailed) << 2;
	// Verification comes before the status: a revocation in an answer that fails it must not be
	// reported as Revoked.
	QTest::newRow("another nonce, revoked") << "auth local" << Ocsp::respond([](A &a) {
		a.nonce = CardPki::OtherNonce;
		a.status = V_OCSP_CERTSTATUS_REVOKED;
	}) << int(C::VerifyFailed) << 2;
	// Times are seconds relative to now. This answer was made two hours ago and ran out one hour
	// ago.
	QTest::newRow("stale") << "auth local" << Ocsp::respond([](A &a) { a.thisUpdate = -7200; a.nextUpdate = -3600; })
		<< int(C::VerifyFailed) << 2;
	QTest::newRow("not yet valid") << "auth local" << Ocsp::respond([](A &a) { a.thisUpdate = 3600; a.nextUpdate = 7200; })
		<< int(C::VerifyFailed) << 2;
	// Small clock differences are tolerated: 120 seconds in the future passes, while 3600 seconds
	// in the row above does not.
	QTest::newRow("clock a little ahead") << "auth local" << Ocsp::respond([](A &a) { a.thisUpdate = 120; })
		<< int(C::Good) << 2;
	// A nextUpdate of 0 leaves the field out, so the age of thisUpdate decides: 3600 seconds is
	// accepted, and 172800 seconds in the next row is too old.
	QTest::newRow("no nextUpdate, an hour old") << "auth local" << Ocsp::respond([](A &a) { a.thisUpdate = -3600; a.nextUpdate = 0; })
		<< int(C::Good) << 2;
	QTest::newRow("no nextUpdate, two days old") << "auth local" << Ocsp::respond([](A &a) {
		a.thisUpdate = -2 * 86400;
		a.nextUpdate = 0;
	}) << int(C::VerifyFailed) << 2;
	// Without a nonce the times are what is left to tell an old answer from a new one, so they
	// must still be enforced.
	QTest::newRow("no nonce, stale") << "auth local" << Ocsp::respond([](A &a) {
		a.nonce = CardPki::NoNonce;
		a.thisUpdate = -2 * 86400;
		a.nextUpdate = -86400;
	}) << int(C::VerifyFailed) << 2;
	QTest::newRow("foreign signer") << "auth local" << Ocsp::respond([](A &a) { a.signer = CardPki::ByForeign; })
		<< int(C::VerifyFailed) << 2;
	QTest::newRow("responder without OCSP signing") << "auth local"
		<< Ocsp::respond([](A &a) { a.signer = CardPki::ByResponderNoEku; }) << int(C::VerifyFailed) << 2;
	// Such a response carries an error status and no signed content, so there is nothing to verify
	// and the result is CheckFailed.
	QTest::newRow("try later") << "auth local" << Ocsp::respond([](A &a) { a.responseStatus = OCSP_RESPONSE_STATUS_TRYLATER; })
		<< int(C::CheckFailed) << 2;
	QTest::newRow("garbage answer") << "auth local" << Ocsp::raw("not an OCSP response") << int(C::CheckFailed) << 2;
	QTest::newRow("empty answer") << "auth local" << Ocsp::raw(QByteArray()) << int(C::CheckFailed) << 2;
	QTest::newRow("server error") << "auth local" << Ocsp::raw("oops", 500) << int(C::CheckFailed) << 2;
	// The count is still 2, because the request does arrive; the check then ends by its own
	// timeout, which makes this row a slow one.
	Ocsp hang;
	hang.kind = Ocsp::Hang;
	QTest::newRow("never answered") << "auth local" << hang << int(C::CheckFailed) << 2;

	// The addresses and the issuer certificate.
	QTest::newRow("no addresses") << "no addresses" << none << int(C::CheckFailed) << 0;
	QTest::newRow("issuer only") << "issuer only" << none << int(C::CheckFailed) << 0;
	QTest::newRow("OCSP only") << "OCSP only" << none << int(C::CheckFailed) << 0;
	QTest::newRow("ftp responder") << "ftp responder" << none << int(C::CheckFailed) << 0;
	QTest::newRow("file issuer") << "file issuer" << none << int(C::CheckFailed) << 0;
	QTest::newRow("ldap issuer") << "ldap issuer" << none << int(C::CheckFailed) << 0;
	QTest::newRow("issuer not a certificate") << "garbage issuer" << none << int(C::CheckFailed) << 1;
	QTest::newRow("issuer server error") << "error issuer" << none << int(C::CheckFailed) << 1;
	QTest::newRow("issuer empty") << "empty issuer" << none << int(C::CheckFailed) << 1;
	QTest::newRow("issuer too large") << "huge issuer" << none << int(C::CheckFailed) << 1;
	// The downloaded file is a well-formed certificate, so reading it succeeds and the mismatch
	// with the leaf is found afterwards, before the responder is asked.
	QTest::newRow("issuer is another CA") << "foreign issuer" << none << int(C::VerifyFailed) << 1;
	QTest::newRow("issued by another CA") << "other issuer" << none << int(C::VerifyFailed) << 1;
	// The download goes to https, which is not counted. The 0 therefore shows that the local
	// responder was not asked after the TLS failure.
	QTest::newRow("untrusted HTTPS issuer") << "untrusted issuer" << none << int(C::CheckFailed) << 0;
}

// Runs one check per row without any widgets and looks at its result, its number of signals and
// the requests it caused.
void CertStatusTest::status()
{
	QFETCH(QString, cert);
	QFETCH(Ocsp, ocsp);
	QFETCH(int, expected);
	QFETCH(int, requests);
	// QHash::value() gives a null certificate for an unknown key, so a misspelt name in the table
	// has to be caught here and not be taken for a failing check.
	QVERIFY(certs.contains(cert));
	current = ocsp;
	// The list keeps growing over the tests, so it is emptied for the counts to belong to this
	// row.
	http.requests.clear();

	CertStatusCheck check(certs.value(cert));
	QSignalSpy finished(&check, &CertStatusCheck::finished);
	check.start();
	QVERIFY(check.isRunning());
	// Nothing is reported before start() returned.
	QCOMPARE(finished.size(), 0);
	// The limit is 10 seconds beyond the check's own timeout, so in the "never answered" row it is
	// the check that gives up and not the spy.
	QVERIFY(finished.wait(CertStatusCheck::requestTimeout + 10000));
	QCOMPARE(finished.size(), 1);
	QCOMPARE(finished.first().first().value<CertStatusCheck::CertStatus>(), CertStatusCheck::CertStatus(expected));
	QVERIFY(!check.isRunning());
	// Requests that reached the TestServer (the issuer certificate, the local responder).
	QCOMPARE(int(http.requests.size()), requests);
	// Lets the event loop run on, so that a second finished signal, for instance from a late
	// network event, would be seen.
	QTest::qWait(50);
	QCOMPARE(finished.size(), 1);
}

// Looks at what the check sends: first the GET for the issuer certificate, then the POST to the
// responder.
void CertStatusTest::request()
{
	current = Ocsp::respond();
	http.requests.clear();
	const QSslCertificate cert = certs.value(QStringLiteral("auth local"));
	CertStatusCheck check(cert);
	QSignalSpy finished(&check, &CertStatusCheck::finished);
	check.start();
	QVERIFY(finished.wait(20000));
	QCOMPARE(http.requests.size(), 2);

	const TestServer::Request get = http.requests.at(0);
	QCOMPARE(get.method, QByteArray("GET"));
	QCOMPARE(get.path, QByteArray("/ca.der"));
	QCOMPARE(get.headers.value("user-agent"), CheckConnection::userAgent());
	QVERIFY(get.headers.value("user-agent").startsWith(QCoreApplication::applicationName().toUtf8() + '/'));

	// A copy, not a reference: the second check below appends to http.requests, and this body is
	// compared after that.
	const TestServer::Request post = http.requests.at(1);
	QCOMPARE(post.method, QByteArray("POST"));
	QCOMPARE(post.headers.value("content-type"), QByteArray("application/ocsp-request"));
	QCOMPARE(post.headers.value("user-agent"), CheckConnection::userAgent());
	// The request as openssl reads it: one SHA-1 certificate ID of this certificate and a nonce.
	const QString file = dir.path() + QStringLiteral("/request.der");
	QFile f(file);
	QVERIFY(f.open(QFile::WriteOnly));
	f.write(post.body);
	// Closing writes out the buffered bytes, which must be in the file before openssl reads it.
	f.close();
	const QString text = runOpenssl({QStringLiteral("ocsp"), QStringLiteral("-reqin"), file, QStringLiteral("-req_text")});
	QVERIFY2(text.contains(QLatin1String("Hash Algorithm: sha1")), qPrintable(text));
	// Qt gives the serial as lower-case hex with colons and openssl prints it in upper case
	// without them, so "0a:1b" has to become "0A1B".
	const QString serial = QString::fromLatin1(cert.serialNumber()).remove(QLatin1Char(':')).toUpper();
	QVERIFY2(text.contains(QStringLiteral("Serial Number: %1").arg(serial)), qPrintable(text));
	QCOMPARE(text.count(QLatin1String("Certificate ID:")), 1);
	QVERIFY2(text.contains(QLatin1String("OCSP Nonce")), qPrintable(text));

	// Two requests never carry the same nonce.
	CertStatusCheck again(cert);
	QSignalSpy finishedAgain(&again, &CertStatusCheck::finished);
	again.start();
	QVERIFY(finishedAgain.wait(20000));
	QCOMPARE(http.requests.size(), 4);
	// Index 2 is the second check's GET and index 3 its POST. Both requests ask about the same
	// certificate, so the nonce is what makes the bodies differ.
	QVERIFY(http.requests.at(3).body != post.body);
}

void CertStatusTest::dialog_data()
{
	QTest::addColumn<QString>("cert");
	// Holds a QSmartCardData::PinType as a number: 1 in the authentication rows and 2 in the
	// signing rows.
	QTest::addColumn<int>("pinType");
	QTest::addColumn<QString>("title");
	QTest::addColumn<QString>("text");

	const QString readMore = QStringLiteral("Read more <a href=\"https://www.torvik.example/en/scrivo4/validity-of-id-card-certificates\">here</a>.");
	const QString cardInvalid = QStringLiteral("You need valid certificates to use your ID-card electronically. ") + readMore;
	const QString sealInvalid = QStringLiteral("A valid certificate is required for electronic use. ") + readMore;
	const QString failedTitle = QStringLiteral("Certificate status check failed");
	const QString failedText = QStringLiteral("Please check your internet connection.");
	// A valid certificate needs no explanation; the empty text means that dialog() expects the
	// label to be hidden.
	QTest::newRow("auth good") << "auth good" << 1 << "Your ID-card authentication certificate is valid" << QString();
	QTest::newRow("auth revoked") << "auth revoked" << 1 << "Your ID-card authentication certificate is not valid" << cardInvalid;
	QTest::newRow("auth unknown") << "auth unknown" << 1 << "Your ID-card authentication certificate status is unknown" << cardInvalid;
	QTest::newRow("auth failed") << "auth failed" << 1 << failedTitle << failedText;
	QTest::newRow("sign good") << "sign good" << 2 << "Your ID-card signing certificate is valid" << QString();
	QTest::newRow("sign revoked") << "sign revoked" << 2 << "Your ID-card signing certificate is not valid" << cardInvalid;
	QTest::newRow("sign unknown") << "sign unknown" << 2 << "Your ID-card signing certificate status is unknown" << cardInvalid;
	QTest::newRow("sign failed") << "sign failed" << 2 << failedTitle << failedText;
	// Seal titles do not mention an ID-card or the certificate's purpose, so the rows with PIN
	// type 1 further down expect the same words. The failure title and text are shared with the
	// ID-card.
	QTest::newRow("seal good") << "seal good" << 2 << "Certificate is valid" << QString();
	QTest::newRow("seal revoked") << "seal revoked" << 2 << "Certificate is not valid" << sealInvalid;
	QTest::newRow("seal unknown") << "seal unknown" << 2 << "Certificate status is unknown" << sealInvalid;
	QTest::newRow("seal failed") << "seal failed" << 2 << failedTitle << failedText;
	QTest::newRow("seal authentication good") << "sealAuth good" << 1 << "Certificate is valid" << QString();
	QTest::newRow("seal authentication revoked") << "sealAuth revoked" << 1 << "Certificate is not valid" << sealInvalid;
}

// Goes through the panel as a user would: press the button, wait for the dialog, read it.
void CertStatusTest::dialog()
{
	QFETCH(QString, cert);
	QFETCH(int, pinType);
	QFETCH(QString, title);
	QFETCH(QString, text);
	QWidget window;
	window.resize(400, 400);
	auto *panel = new VerifyCert(&window);
	// As the card page gives an e-seal token's certificate: no card data.
	panel->setPinType(QSmartCardData::PinType(pinType));
	panel->setCertificate(certs.value(cert));
	panel->refresh();
	window.show();
	auto *button = panel->findChild<QToolButton *>(QStringLiteral("checkCert"));
	QVERIFY(!button->isHidden());
	button->click();
	QTRY_VERIFY_WITH_TIMEOUT(shownDialog(panel), 20000);
	WarningDialog *dialog = shownDialog(panel);
	QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("title"))->text(), title);
	auto *body = dialog->findChild<QLabel *>(QStringLiteral("text"));
	QCOMPARE(body->text(), text);
	// The label must be hidden as such, not just empty. isHidden() tells whether the widget itself
	// was hidden, apart from the state of its parents.
	QCOMPARE(body->isHidden(), text.isEmpty());
	// The button was disabled for the length of the check and has to be usable again by the time
	// the result is shown.
	QVERIFY(button->isEnabled());
	dialog->close();
}

void CertStatusTest::oneCheckAtATime()
{
	// A responder that stays silent keeps the first check running long enough to press the button
	// again.
	Ocsp slow;
	slow.kind = Ocsp::Hang;
	current = slow;
	http.requests.clear();
	QWidget window;
	auto *panel = new VerifyCert(&window);
	panel->setPinType(QSmartCardData::Pin1Type);
	panel->setCertificate(certs.value(QStringLiteral("auth local")));
	panel->refresh();
	window.show();
	auto *button = panel->findChild<QToolButton *>(QStringLiteral("checkCert"));
	button->click();
	QVERIFY(!button->isEnabled());
	// Waits until the issuer download and the OCSP request have both arrived, so the first check
	// is now stuck on the responder and further requests could only come from another check.
	QTRY_COMPARE(http.requests.size(), 2);
	// A second press while the first check waits does not start another.
	button->click();
	QMetaObject::invokeMethod(button, &QToolButton::click);
	// Gives a wrongly started second check time to send its issuer download, which would raise the
	// count above 2.
	QTest::qWait(200);
	QCOMPARE(http.requests.size(), 2);
	// The silent responder ends in the failure dialog once the request's time is up.
	QTRY_VERIFY_WITH_TIMEOUT(shownDialog(panel), CertStatusCheck::requestTimeout + 10000);
	QCOMPARE(shownDialog(panel)->findChild<QLabel *>(QStringLiteral("title"))->text(),
		QStringLiteral("Certificate status check failed"));
	QVERIFY(button->isEnabled());
	QCOMPARE(http.requests.size(), 2);
}

void CertStatusTest::panelChangedDuringCheck_data()
{
	QTest::addColumn<int>("change");
	QTest::newRow("cleared") << 0;
	QTest::newRow("another certificate") << 1;
	QTest::newRow("panel deleted") << 2;
	QTest::newRow("same certificate again") << 3;
}

// The change is made from inside the server's handler, so it falls at a fixed point: the OCSP
// request has been sent and its answer does not exist yet.
void CertStatusTest::panelChangedDuringCheck()
{
	QFETCH(int, change);
	current = Ocsp::respond();
	QWidget window;
	// QPointer turns null when the panel is deleted, which case 2 relies on and the later checks
	// of panel test.
	QPointer<VerifyCert> panel = new VerifyCert(&window);
	const QSslCertificate cert = certs.value(QStringLiteral("auth local"));
	panel->setPinType(QSmartCardData::Pin1Type);
	panel->setCertificate(cert);
	panel->refresh();
	window.show();
	bool changed = false;
	// While the responder answers, the card is taken out, another card comes, or the page goes.
	duringAnswer = [&] {
		changed = true;
		switch(change)
		{
		case 0: panel->clear(); break;
		case 1:
			// The new certificate differs from the one being checked, so the pending answer must
			// not be shown for it.
			panel->setCertificate(certs.value(QStringLiteral("sign local")));
			panel->refresh();
			break;
		// Deletes the panel while its request is unanswered; the answer is still made afterwards
		// and finds nobody waiting.
		case 2: delete panel; break;
		// The panel is emptied in between, yet the same certificate is back when the answer comes,
		// so the result still applies.
		case 3:
			panel->clear();
			panel->setCertificate(cert);
			panel->refresh();
			break;
		}
	};
	panel->findChild<QToolButton *>(QStringLiteral("checkCert"))->click();
	QTRY_VERIFY_WITH_TIMEOUT(changed, 20000);
	// The lambda refers to local variables of this function, so it must not stay behind for a
	// later request.
	duringAnswer = {};
	if(change == 3)
	{
		// Still this certificate's panel: its answer is shown.
		QTRY_VERIFY_WITH_TIMEOUT(panel && shownDialog(panel), 20000);
		QCOMPARE(shownDialog(panel)->findChild<QLabel *>(QStringLiteral("title"))->text(),
			QStringLiteral("Your ID-card authentication certificate is valid"));
		return;
	}
	if(change == 2)
	{
		// The check went with its panel.
		QVERIFY(!panel);
		// Leaves time for the late answer to arrive, so that a use of the deleted panel or a stray
		// dialog would come out here.
		QTest::qWait(200);
	}
	else
	{
		// The check has ended; its answer belonged to no certificate on screen.
		QTRY_VERIFY_WITH_TIMEOUT(panel->findChild<QToolButton *>(QStringLiteral("checkCert"))->isEnabled(), 20000);
	}
	// Searches from the window because the panel may be gone. Hidden dialogs count too, so none
	// may even have been created.
	QCOMPARE(window.findChildren<WarningDialog *>().size(), 0);
}

// Creates the QApplication that the widgets need and runs the private slots. The moc file is
// included below because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_MAIN(CertStatusTest)
#include "tst_certstatus.moc"
