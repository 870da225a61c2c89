// The Mobile-ID and Smart-ID signers against the mock signing service over HTTPS.

#include "../../core/base/ApplicationTestMain.h"

#include "Configuration.h"
#include "Corvania.h"
#include "LogFolder.h"
#include "MobileProgress.h"
#include "RemoteSession.h"
#include "RemoteTest.h"
#include "Settings.h"
#include "SmartIDProgress.h"
#include "WaitDialog.h"
#include "WarningDialog.h"

#include <scrivo/Exception.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QRegularExpression>
#include <QtCore/QUuid>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>

using namespace RemoteTest;

// Lets a scripted reply be a column of a test table: replies_data() stores one in each row and
// replies() fetches it back by this type.
Q_DECLARE_METATYPE(TestServer::Response)

namespace {

// trySign() joins this with a row's short method name, so the tables can say "rsa-sha256" and the
// signer still gets a full signature-method URI.
const QString Xmldsig = QStringLiteral("http://www.w3.org/2001/04/xmldsig-more#");
const QString PersonalCode = QString::fromUtf8(corvania::mobileUser.code);
// Held without a leading plus sign; sign() expects the Mobile-ID request to carry it with the plus
// added.
const QString Phone = QString::fromUtf8(corvania::phone);

// Fills the digest with one value and sets both end bytes apart from it, so a digest sent
// shortened or reversed does not compare equal. digestOf(32) gives 0x11, thirty bytes of 0x5A,
// then 0x22. The size must be at least 1, because front() and back() need an element.
std::vector<unsigned char> digestOf(int size, unsigned char first = 0x11, unsigned char last = 0x22)
{
	std::vector<unsigned char> d(size_t(size), 0x5A);
	d.front() = first;
	d.back() = last;
	return d;
}

// Reads the size from the end of the method name: 48 bytes for "ecdsa-sha384", 64 for
// "rsa-sha512". Any other name counts as SHA-256 with 32 bytes, so a table row with a new digest
// needs a branch here.
int digestSize(const QString &method)
{
	if(method.endsWith(QLatin1String("384")))
		return 48;
	if(method.endsWith(QLatin1String("512")))
		return 64;
	return 32;
}

// Sorted, so the expected lists must be written in alphabetical order. Comparing whole lists
// catches an additional key in a request as well as a missing one.
QStringList keys(const QJsonObject &o)
{
	QStringList k = o.keys();
	k.sort();
	return k;
}

// Verifies sig over digest with the certificate's key (RSA PKCS#1 v1.5, ECDSA r||s).
bool verifies(const scrivo::X509Cert &cert, const QString &method, const std::vector<unsigned char> &digest,
	std::vector<unsigned char> sig)
{
	// The get0 call lends the key, which still belongs to the certificate, so it is not freed
	// here.
	EVP_PKEY *key = X509_get0_pubkey(cert.handle());
	if(EVP_PKEY_get_base_id(key) == EVP_PKEY_EC)
	{
		// The service's ECDSA signature is r and s, each filling half of the bytes: 32 and 32 for
		// P-256, 48 and 48 for P-384. OpenSSL verifies the DER form, so the two numbers are packed
		// into that first.
		const size_t half = sig.size() / 2;
		ECDSA_SIG *es = ECDSA_SIG_new();
		// set0 hands both new numbers over to es, and ECDSA_SIG_free() below releases them with
		// it. Freeing them separately would be a double free.
		ECDSA_SIG_set0(es, BN_bin2bn(sig.data(), int(half), nullptr), BN_bin2bn(sig.data() + half, int(half), nullptr));
		// Must start as null: i2d_ECDSA_SIG() then allocates the buffer itself, and OPENSSL_free()
		// returns it once the bytes are copied into sig.
		unsigned char *der = nullptr;
		const int len = i2d_ECDSA_SIG(es, &der);
		sig.assign(der, der + len);
		OPENSSL_free(der);
		ECDSA_SIG_free(es);
	}
	EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key, nullptr);
	EVP_PKEY_verify_init(ctx);
	// The hash is told from the digest's length: 48 is SHA-384, 64 is SHA-512, and anything else
	// is taken as SHA-256. The caller must therefore pass a digest whose size fits the method.
	const EVP_MD *md = digest.size() == 48 ? EVP_sha384() : digest.size() == 64 ? EVP_sha512() : EVP_sha256();
	EVP_PKEY_CTX_set_signature_md(ctx, md);
	// The padding is set for RSA only, since an elliptic-curve key has no such setting.
	if(method.startsWith(QLatin1String("rsa")))
		EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
	// Takes the finished digest and does not hash it again. The result is 1 for a match, 0 for a
	// mismatch and may be negative for other errors, so only a comparison with 1 means success.
	const int ok = EVP_PKEY_verify(ctx, sig.data(), sig.size(), digest.data(), digest.size());
	EVP_PKEY_CTX_free(ctx);
	return ok == 1;
}

// The result of one signing as plain values, so a test can check an exception's code and text, or
// the signature, after the call. The code stays -1 when nothing was thrown.
struct Outcome
{
	bool threw = false;
	int code = -1;
	std::string message;
	std::vector<unsigned char> signature;
};

// Turns a scrivo::Exception into an Outcome, because an exception must not leave a test function.
// Another exception type is not caught here. The signer must have passed its init() first, which
// the callers check.
Outcome trySign(const scrivo::Signer &signer, const QString &method, const std::vector<unsigned char> &digest)
{
	Outcome o;
	try
	{
		o.signature = signer.sign((Xmldsig + method).toStdString(), digest);
	}
	catch(const scrivo::Exception &e)
	{
		o.threw = true;
		o.code = e.code();
		o.message = e.msg();
	}
	return o;
}

} // namespace

// Qt Test calls each slot once for every row that the slot with the same name and "_data" fills
// in. init() and cleanup() run around every row, so each row has its own service, window and
// watcher, and changes to the mock do not reach the next one.
class RemoteSigningTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void init();
	void cleanup();

	void sign_data();
	void sign();
	void unsupportedMethod_data();
	void unsupportedMethod();
	void results_data();
	void results();
	void certificateStep_data();
	void certificateStep();
	void replies_data();
	void replies();
	void failures_data();
	void failures();
	void network_data();
	void network();
	void relyingParty_data();
	void relyingParty();
	void displayText_data();
	void displayText();
	void smartIdPathSegments();
	void certificateInSignatureReply();
	void wrongVcBeatsSignature();
	void pollPacing();
	void cancelAbortsRequest_data();
	void cancelAbortsRequest();
	void mobileTimeLineCancels();
	void smartIdBarStopsFull();
	void smartIdDelayedShow_data();
	void smartIdDelayedShow();
	void waitDialogHiddenWhileShown_data();
	void waitDialogHiddenWhileShown();
	void destroyWhileShown();
	void otherReportEnding();
	void retranslate();
	void logHoldsNoIdentifiers();

private:
	std::unique_ptr<scrivo::Signer> makeSigner(bool sid);
	// The sid value must be the one the signer was made with, as it selects the type the signer is
	// cast to.
	bool initSigner(scrivo::Signer &signer, bool sid, const QString &code = PersonalCode);
	void addServiceRows(const char *name, const std::function<void(QTestData &)> &fill = {});
	testpki::Issued issued(const QString &key) const;
	// Signs and expects a silent cancel after exactly one report with text.
	void signCancelledAfterReport(const scrivo::Signer &signer, const QString &text, bool details = false);

	// Stays for the whole run, while init() rebuilds the three objects below for every row.
	// Members are destroyed in reverse order, which matches cleanup(): the watcher goes before the
	// window it observes, and the window before the service.
	Env env;
	std::unique_ptr<MockService> mock;
	std::unique_ptr<MainWindow> host;
	std::unique_ptr<Watcher> watcher;
};

void RemoteSigningTest::initTestCase()
{
	// When this check fails, Qt Test runs none of the test functions.
	QVERIFY(env.setUp());
}

void RemoteSigningTest::init()
{
	// Set again for every row, because the environment outlives a test and some tests choose
	// another divisor: 2 in pollPacing(), 30 in mobileTimeLineCancels(), 25 in
	// smartIdBarStopsFull() and 4 in smartIdDelayedShow().
	qputenv("QSCRIVO_REMOTE_TIME_DIVISOR", "10");
	mock = std::make_unique<MockService>(env.certs);
	// The default signer has the RSA key. sign() replaces it with the key of its row before the
	// signer asks for the certificate.
	mock->setSigner(testpki::Pki::instance().qualified);
	QVERIFY(mock->start());
	// Comes after start(), so the configuration gets the base address of a service that is already
	// running. network() installs another configuration over this one for some of its faults.
	QVERIFY(env.installConfig(mock->base()));
	host = std::make_unique<MainWindow>();
	host->show();
	// The watcher is given the window, so the window has to exist first. Tests read the reports
	// and the number of shown dialogs from it, and hook into the progress dialog through
	// onProgress.
	watcher = std::make_unique<Watcher>(host.get());
}

// Takes down what init() built in the opposite order. Qt Test also calls it after a failed row, so
// a test may return at any failed check without tidying up.
void RemoteSigningTest::cleanup()
{
	watcher.reset();
	// Signers' dialogs and reports go with the window.
	host.reset();
	// Objects released with deleteLater() go only when this event is delivered. Sending it here
	// removes them while the service still exists and before the next row starts.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	mock.reset();
	// relyingParty(), displayText() and logHoldsNoIdentifiers() write settings, which would
	// otherwise change the requests of later rows.
	clearSettings();
	WaitDialog::destroyShared();
	// The caller owns the configuration it takes, so it is deleted here. A null pointer would be
	// harmless to delete.
	delete Application::takeConfiguration();
}

// Maps the key column of sign_data() to a certificate with its key. Every name other than "p256"
// and "p384" gives the RSA one.
testpki::Issued RemoteSigningTest::issued(const QString &key) const
{
	if(key == QLatin1String("p256"))
		return testpki::Pki::instance().qualifiedEc;
	if(key == QLatin1String("p384"))
		return env.p384;
	return testpki::Pki::instance().qualified;
}

std::unique_ptr<scrivo::Signer> RemoteSigningTest::makeSigner(bool sid)
{
	if(sid)
		return std::make_unique<SmartIDProgress>(host.get());
	return std::make_unique<MobileProgress>(host.get());
}

// The casts are unchecked, so a sid that differs from the one given to makeSigner() is undefined
// behaviour. The Smart-ID file name is fixed here, and sign() expects its shortened form in the
// display text; displayText() calls init() itself to use other names.
bool RemoteSigningTest::initSigner(scrivo::Signer &signer, bool sid, const QString &code)
{
	if(sid)
		return static_cast<SmartIDProgress&>(signer).init(QStringLiteral("XQ"), code, QStringLiteral("contract-final.asice"));
	return static_cast<MobileProgress&>(signer).init(code, Phone);
}

// Needs an initialised signer and a watcher with no reports so far, since it counts to exactly
// one. The text must match in full, while details only says whether the report has any. A failed
// check returns from this helper alone, and the calling test goes on.
void RemoteSigningTest::signCancelledAfterReport(const scrivo::Signer &signer, const QString &text, bool details)
{
	const Outcome o = trySign(signer, QStringLiteral("rsa-sha256"), digestOf(32));
	QVERIFY(o.threw);
	QCOMPARE(o.code, int(scrivo::Exception::PINCanceled));
	QCOMPARE(o.message, std::string("Signing canceled"));
	QCOMPARE(watcher->reports.size(), 1);
	QCOMPARE(watcher->reports[0].title, QStringLiteral("Failed to sign container"));
	QCOMPARE(watcher->reports[0].text, text);
	QCOMPARE(!watcher->reports[0].details.isEmpty(), details);
}

void RemoteSigningTest::sign_data()
{
	QTest::addColumn<bool>("sid");
	QTest::addColumn<QString>("key");
	QTest::addColumn<QString>("method");
	QTest::addColumn<QString>("hashType");
	// How many replies say that the session is still running before the last one. With 0 the first
	// query already gets the ending.
	QTest::addColumn<int>("running");
	QTest::newRow("Mobile-ID RSA SHA-256") << false << "rsa" << "rsa-sha256" << "SHA256" << 2;
	QTest::newRow("Mobile-ID RSA SHA-512") << false << "rsa" << "rsa-sha512" << "SHA512" << 0;
	QTest::newRow("Mobile-ID P-256 ECDSA SHA-256") << false << "p256" << "ecdsa-sha256" << "SHA256" << 1;
	QTest::newRow("Mobile-ID P-384 ECDSA SHA-384") << false << "p384" << "ecdsa-sha384" << "SHA384" << 1;
	// The Smart-ID rows use RSA alone, because unsupportedMethod_data() lists its ECDSA methods as
	// refused.
	QTest::newRow("Smart-ID RSA SHA-256") << true << "rsa" << "rsa-sha256" << "SHA256" << 2;
	QTest::newRow("Smart-ID RSA SHA-384") << true << "rsa" << "rsa-sha384" << "SHA384" << 0;
	QTest::newRow("Smart-ID RSA SHA-512") << true << "rsa" << "rsa-sha512" << "SHA512" << 1;
}

void RemoteSigningTest::sign()
{
	QFETCH(bool, sid);
	QFETCH(QString, key);
	QFETCH(QString, method);
	QFETCH(QString, hashType);
	QFETCH(int, running);
	const testpki::Issued signerKey = issued(key);
	// Has to come before initSigner(), which fetches the certificate that is compared below and
	// whose key must verify the signature.
	mock->setSigner(signerKey);
	// Also set before initSigner(), so the session of Smart-ID's certificate choice runs through
	// the same number of replies as the signature's.
	mock->running = running;

	auto signer = makeSigner(sid);
	QVERIFY(initSigner(*signer, sid));
	QVERIFY(signer->cert() == signerKey.cert);

	const std::vector<unsigned char> digest = digestOf(digestSize(method));
	const Outcome o = trySign(*signer, method, digest);
	QVERIFY2(!o.threw, o.message.c_str());
	QVERIFY(verifies(signerKey.cert, method, digest, o.signature));
	QVERIFY(watcher->reports.isEmpty());
	// One show belongs to the signature. Smart-ID also waits for a session during init(), but that
	// one ends too soon here for its delayed dialog to appear, as smartIdDelayedShow() checks.
	QCOMPARE(watcher->progressShown, 1);
	// The dialog can still be found after signing, as it lives as long as its signer. Both
	// services use the same object name for it, and the code shown must be computed from the very
	// digest that was signed.
	const QString shown = label(host->findChild<QDialog*>(QStringLiteral("MobileProgress")), "code")->text();
	QCOMPARE(shown, sid ? SmartIDProgress::verificationCode(digest) : MobileProgress::controlCode(digest));

	// Every request goes through the proxy with the nil relying party, as indented UTF-8 JSON.
	const QString nil = QStringLiteral("00000000-0000-0000-0000-000000000000");
	for(const MockService::Call &c : mock->calls)
	{
		QCOMPARE(c.route, sid ? QByteArray("proxy/sid") : QByteArray("proxy/mid"));
		QVERIFY(c.headers.value("user-agent").startsWith("qscrivo4/"));
		// A status query has its one parameter in the address, so the checks of content type and
		// JSON below are for POST requests.
		if(c.method != "POST")
		{
			QCOMPARE(c.query, QByteArray("timeoutMs=10000"));
			continue;
		}
		QVERIFY(c.headers.value("content-type").startsWith("application/json"));
		QCOMPARE(c.json.value(QLatin1String("relyingPartyUUID")).toString(), nil);
		QCOMPARE(c.json.value(QLatin1String("relyingPartyName")).toString(), QStringLiteral("Torvik Scrivo"));
		QVERIFY(c.body.startsWith("{\n    \""));
	}
	// The services get the digest itself in Base64, not a hash of it: 32 bytes become 44
	// characters.
	const QByteArray hash = QByteArray(reinterpret_cast<const char*>(digest.data()), qsizetype(digest.size())).toBase64();
	if(sid)
	{
		const auto choice = mock->callsOf(MockService::SidCertificateChoice);
		QCOMPARE(choice.size(), 1);
		// The person is named in the path by "PNO", the country given to init(), a hyphen and the
		// personal code. The body therefore has no key for the code.
		QCOMPARE(choice[0].path, QByteArray("/certificatechoice/etsi/PNOXQ-") + PersonalCode.toLatin1());
		QCOMPARE(keys(choice[0].json), (QStringList{"certificateLevel", "nonce", "relyingPartyName", "relyingPartyUUID"}));
		QCOMPARE(choice[0].json.value(QLatin1String("certificateLevel")).toString(), QStringLiteral("QUALIFIED"));
		const QString nonce = choice[0].json.value(QLatin1String("nonce")).toString();
		// Thirty lower-case hex digits, which stand for 15 bytes. The value differs between
		// requests, so only its form can be checked.
		QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{30}$")).match(nonce).hasMatch(), qPrintable(nonce));
		const auto sig = mock->callsOf(MockService::SidSignature);
		QCOMPARE(sig.size(), 1);
		// The signature is asked for by document number, which the signer learns in the
		// certificate step, and no longer by personal code.
		QCOMPARE(sig[0].path, QByteArray("/signature/document/") + mock->documentNumber.toLatin1());
		QCOMPARE(keys(sig[0].json), (QStringList{"allowedInteractionsOrder", "certificateLevel", "hash", "hashType",
			"relyingPartyName", "relyingPartyUUID"}));
		QCOMPARE(sig[0].json.value(QLatin1String("hash")).toString().toLatin1(), hash);
		QCOMPARE(sig[0].json.value(QLatin1String("hashType")).toString(), hashType);
		const QJsonArray order = sig[0].json.value(QLatin1String("allowedInteractionsOrder")).toArray();
		QCOMPARE(order.size(), 1);
		QCOMPARE(keys(order[0].toObject()), (QStringList{"displayText200", "type"}));
		QCOMPARE(order[0][QLatin1String("type")].toString(), QStringLiteral("confirmationMessageAndVerificationCodeChoice"));
		// The base name "contract-final" is cut to its first and last three characters around
		// three dots, and the suffix stays whole: "con...nal.asice".
		QCOMPARE(order[0][QLatin1String("displayText200")].toString(), QStringLiteral("Sign document con...nal.asice"));
		// Each session is queried until it ends: running + 1 queries for the signature.
		const auto status = mock->callsOf(MockService::SidStatus);
		// Doubled because the certificate choice has a session of its own with the same count. A
		// row with running 2 gives 3 queries for each session, 6 in all.
		QCOMPARE(status.size(), 2 * (running + 1));
		for(const auto &c : status)
			QVERIFY(c.path.startsWith("/session/"));
	}
	else
	{
		const auto cert = mock->callsOf(MockService::MidCertificate);
		QCOMPARE(cert.size(), 1);
		QCOMPARE(keys(cert[0].json), (QStringList{"nationalIdentityNumber", "phoneNumber", "relyingPartyName", "relyingPartyUUID"}));
		QCOMPARE(cert[0].json.value(QLatin1String("phoneNumber")).toString(), QLatin1Char('+') + Phone);
		QCOMPARE(cert[0].json.value(QLatin1String("nationalIdentityNumber")).toString(), PersonalCode);
		const auto sig = mock->callsOf(MockService::MidSignature);
		QCOMPARE(sig.size(), 1);
		QCOMPARE(keys(sig[0].json), (QStringList{"displayText", "displayTextFormat", "hash", "hashType", "language",
			"nationalIdentityNumber", "phoneNumber", "relyingPartyName", "relyingPartyUUID"}));
		QCOMPARE(sig[0].json.value(QLatin1String("hash")).toString().toLatin1(), hash);
		QCOMPARE(sig[0].json.value(QLatin1String("hashType")).toString(), hashType);
		QCOMPARE(sig[0].json.value(QLatin1String("language")).toString(), QStringLiteral("ENG"));
		QCOMPARE(sig[0].json.value(QLatin1String("displayText")).toString(), QStringLiteral("Sign document"));
		QCOMPARE(sig[0].json.value(QLatin1String("displayTextFormat")).toString(), QStringLiteral("UCS-2"));
		const auto status = mock->callsOf(MockService::MidStatus);
		// Not doubled as for Smart-ID: the Mobile-ID certificate comes in the direct reply to its
		// request, so the signature's session is the only one that is queried.
		QCOMPARE(status.size(), running + 1);
		for(const auto &c : status)
			QVERIFY(c.path.startsWith("/signature/session/"));
	}
}

// Mobile-ID signs with ECDSA and is refused here for its digests only, whereas Smart-ID is refused
// for ECDSA with each of the three digests that it accepts with RSA.
void RemoteSigningTest::unsupportedMethod_data()
{
	QTest::addColumn<bool>("sid");
	QTest::addColumn<QString>("method");
	QTest::newRow("Mobile-ID RSA SHA-224") << false << "rsa-sha224";
	QTest::newRow("Mobile-ID ECDSA SHA-224") << false << "ecdsa-sha224";
	QTest::newRow("Mobile-ID RSA SHA-1") << false << "rsa-sha1";
	QTest::newRow("Smart-ID RSA SHA-224") << true << "rsa-sha224";
	QTest::newRow("Smart-ID ECDSA SHA-256") << true << "ecdsa-sha256";
	QTest::newRow("Smart-ID ECDSA SHA-384") << true << "ecdsa-sha384";
	QTest::newRow("Smart-ID ECDSA SHA-512") << true << "ecdsa-sha512";
}

void RemoteSigningTest::unsupportedMethod()
{
	QFETCH(bool, sid);
	QFETCH(QString, method);
	auto signer = makeSigner(sid);
	QVERIFY(initSigner(*signer, sid));
	// initSigner() has already made requests, so the count is taken after it. An unsupported
	// method must be refused before a further request is sent or the dialog shows.
	const qsizetype before = mock->calls.size();
	// All rows pass 32 bytes, whatever digest the method names. The expected message shows that
	// the signer objects to the method.
	const Outcome o = trySign(*signer, method, digestOf(32));
	QVERIFY(o.threw);
	QCOMPARE(o.message, std::string("Unsupported digest method"));
	QCOMPARE(mock->calls.size(), before);
	QCOMPARE(watcher->progressShown, 0);
}

void RemoteSigningTest::results_data()
{
	QTest::addColumn<bool>("sid");
	QTest::addColumn<QString>("result");
	QTest::addColumn<QString>("text");
	// A known ending has its own text, and an unknown one is shown by name. Names come from the
	// service and are escaped, so "<b>X</b>" appears as typed and is not taken as markup.
	const QList<std::pair<const char*, const char*>> mid {
		{"NOT_MID_CLIENT", "User is not a mobile-ID client"},
		{"NOT_FOUND", "User is not a mobile-ID client"},
		{"NOT_ACTIVE", "User is not a mobile-ID client"},
		{"USER_CANCELLED", "User denied or cancelled"},
		{"TIMEOUT", "Your mobile-ID transaction has expired. Please try again."},
		{"PHONE_ABSENT", "Phone is not in coverage area"},
		{"DELIVERY_ERROR", "Request sending error"},
		{"SIM_ERROR", "SIM error"},
		{"SIGNATURE_HASH_MISMATCH", "Your mobile-ID transaction has failed. Please contact your mobile network operator."},
		{"SOMETHING_NEW", "Service result:SOMETHING_NEW"},
		{"<b>X</b>", "Service result:&lt;b&gt;X&lt;/b&gt;"},
	};
	for(const auto &[result, text] : mid)
		QTest::addRow("Mobile-ID %s", result) << false << result << text;
	// Unknown endings have a space after the colon here, unlike the Mobile-ID texts above. An
	// empty ending is unknown too and must still give a report.
	const QList<std::pair<const char*, const char*>> sid {
		{"USER_REFUSED", "User denied or cancelled"},
		{"USER_REFUSED_CERT_CHOICE", "User denied or cancelled"},
		{"USER_REFUSED_DISPLAYTEXTANDPIN", "User denied or cancelled"},
		{"USER_REFUSED_VC_CHOICE", "User denied or cancelled"},
		{"USER_REFUSED_CONFIRMATIONMESSAGE", "User denied or cancelled"},
		{"USER_REFUSED_CONFIRMATIONMESSAGE_WITH_VC_CHOICE", "User denied or cancelled"},
		{"TIMEOUT", "Your Smart-ID transaction has expired or user account not found."},
		{"REQUIRED_INTERACTION_NOT_SUPPORTED_BY_APP", "You need to update your Smart-ID application to sign documents in Scrivo4 Client."},
		{"WRONG_VC", "Error: an incorrect control code was chosen"},
		{"DOCUMENT_UNUSABLE", "Your Smart-ID transaction has failed. Please check your Smart-ID application or contact Smart-ID customer support."},
		{"SOMETHING_NEW", "Service result: SOMETHING_NEW"},
		{"", "Service result: "},
		{"a&b", "Service result: a&amp;b"},
	};
	for(const auto &[result, text] : sid)
		QTest::addRow("Smart-ID %s", result) << true << result << text;
}

void RemoteSigningTest::results()
{
	QFETCH(bool, sid);
	QFETCH(QString, result);
	QFETCH(QString, text);
	auto signer = makeSigner(sid);
	QVERIFY(initSigner(*signer, sid));
	// Set after initSigner(), so that the certificate step has already succeeded and the ending
	// meets the signature session.
	mock->result = result;
	mock->running = 1;
	signCancelledAfterReport(*signer, text);
	// After a report progress() must find nothing although the signer still exists. After a cancel
	// it does find the dialog, which destroyWhileShown() relies on.
	QVERIFY(!progress(host.get()));
}

void RemoteSigningTest::certificateStep_data()
{
	QTest::addColumn<bool>("sid");
	QTest::addColumn<QString>("certificateResult");
	QTest::addColumn<QByteArray>("reply"); // scripted first reply; empty: the protocol's
	QTest::addColumn<QString>("text");
	QTest::newRow("Mobile-ID not a client") << false << "NOT_FOUND" << QByteArray() << "User is not a mobile-ID client";
	QTest::newRow("Mobile-ID phone number format") << false << "OK"
		<< QByteArray(R"j({"error": "phoneNumber must contain of + and numbers(8-30)"})j") << "Please include correct country code.";
	QTest::newRow("Mobile-ID service error text") << false << "OK"
		<< QByteArray(R"({"error": "Bad <request>"})") << "Bad &lt;request&gt;";
	QTest::newRow("Mobile-ID OK without certificate") << false << "OK"
		<< QByteArray(R"({"result": "OK"})") << "Failed to parse JSON content";
	// The reply has no result, so the report ends with an empty ending after the colon. A session
	// id is not followed in the Mobile-ID certificate step.
	QTest::newRow("Mobile-ID session in a certificate reply") << false << "OK"
		<< QByteArray(R"({"sessionID": "abc"})") << "Service result:";
	// Only the beginning of the text stands here. certificateStep() compares beginnings, and for
	// this text it also wants a reason after the colon.
	QTest::newRow("Mobile-ID unreadable certificate") << false << "OK"
		<< QByteArray(R"({"result": "OK", "cert": "AAAA"})") << "Failed to parse certificate: ";
	// The session id becomes part of the status query's path, so one that could alter the address
	// counts as unusable, just like a missing one. Put in as it is, "a?x=1" would end the path
	// after "a" and start a query, and ".." would climb one level.
	QTest::newRow("Smart-ID no session id") << true << "OK" << QByteArray(R"({"state": "RUNNING"})") << "Failed to parse JSON content";
	QTest::newRow("Smart-ID empty session id") << true << "OK" << QByteArray(R"({"sessionID": ""})") << "Failed to parse JSON content";
	QTest::newRow("Smart-ID session id ..") << true << "OK" << QByteArray(R"({"sessionID": ".."})") << "Failed to parse JSON content";
	QTest::newRow("Smart-ID session id with a slash") << true << "OK" << QByteArray(R"({"sessionID": "a/b"})") << "Failed to parse JSON content";
	QTest::newRow("Smart-ID session id with a query") << true << "OK" << QByteArray(R"({"sessionID": "a?x=1"})") << "Failed to parse JSON content";
	QTest::newRow("Smart-ID session id a number") << true << "OK" << QByteArray(R"({"sessionID": 12})") << "Failed to parse JSON content";
}

void RemoteSigningTest::certificateStep()
{
	QFETCH(bool, sid);
	QFETCH(QString, certificateResult);
	QFETCH(QByteArray, reply);
	QFETCH(QString, text);
	mock->certificateResult = certificateResult;
	// With an empty reply the mock answers by its protocol and uses certificateResult. Otherwise
	// the scripted reply takes the place of the first one.
	if(!reply.isEmpty())
		mock->script(sid ? MockService::SidCertificateChoice : MockService::MidCertificate, MockService::json(reply));
	auto signer = makeSigner(sid);
	// A failure in this step is reported by init() itself, which returns false and throws nothing.
	// The signer must be left without a certificate.
	QVERIFY(!initSigner(*signer, sid));
	QVERIFY(signer->cert().isNull());
	QCOMPARE(watcher->reports.size(), 1);
	QVERIFY2(watcher->reports[0].text.startsWith(text), qPrintable(watcher->reports[0].text));
	if(text == QLatin1String("Failed to parse certificate: "))
		QVERIFY(watcher->reports[0].text.size() > text.size());
	// The report ends the step: nothing is asked after it.
	QCOMPARE(mock->calls.size(), 1);
}

void RemoteSigningTest::replies_data()
{
	QTest::addColumn<bool>("sid");
	QTest::addColumn<int>("kind");
	QTest::addColumn<TestServer::Response>("reply");
	QTest::addColumn<QString>("text");
	QTest::addColumn<bool>("details");
	// Builds a reply with a free choice of content type, for the rows that test this header. The
	// other rows use MockService::json().
	auto with = [](const QByteArray &body, const QByteArray &type) {
		TestServer::Response r;
		r.body = body;
		r.headers.append(qMakePair(QByteArray("Content-Type"), type));
		return r;
	};
	const QString generic = QStringLiteral("Failed to send request. %1 service has encountered technical errors. Please try again later.");
	for(bool sid : {false, true})
	{
		const char *s = sid ? "Smart-ID" : "Mobile-ID";
		// The kind is kept as an int because the column is declared as int and the type of each
		// value put in a row has to match it. replies() casts it back.
		const int status = sid ? MockService::SidStatus : MockService::MidStatus;
		// The body "{}" would give a parse error by itself, as the row for the empty object shows.
		// Getting the header's text instead proves that the content type is checked first, and
		// with regard to case.
		QTest::addRow("%s content type in other case", s) << sid << status << with("{}", "Application/JSON")
			<< "Invalid content type header Application/JSON" << false;
		QTest::addRow("%s content type text/html", s) << sid << status << with("{}", "text/<html>")
			<< "Invalid content type header text/&lt;html&gt;" << false;
		QTest::addRow("%s empty object", s) << sid << status << MockService::json("{}") << "Failed to parse JSON content" << false;
		QTest::addRow("%s broken JSON", s) << sid << status << MockService::json("{\"state\": ") << "Failed to parse JSON content" << false;
		QTest::addRow("%s JSON array", s) << sid << status << MockService::json("[1, 2]") << "Failed to parse JSON content" << false;
		// The filler alone is exactly 1 MiB, so the JSON around it takes the body just over the
		// limit. The body is otherwise a valid running state, which leaves its size as the only
		// reason to fail.
		QTest::addRow("%s over 1 MiB", s) << sid << status
			<< MockService::json("{\"state\": \"RUNNING\", \"x\": \"" + QByteArray(1024 * 1024, 'x') + "\"}")
			<< generic.arg(QLatin1String(s)) << true;
		// The services differ in form: Smart-ID nests the ending in an object as endResult, while
		// Mobile-ID gives it as a plain string. An OK without a usable signature must fail in
		// both.
		QTest::addRow("%s OK without signature", s) << sid << status
			<< MockService::json(sid ? R"({"state": "COMPLETE", "result": {"endResult": "OK"}})" : R"({"state": "COMPLETE", "result": "OK"})")
			<< "Failed to parse JSON content" << false;
		QTest::addRow("%s OK with an empty signature", s) << sid << status
			<< MockService::json(sid ? R"({"state": "COMPLETE", "result": {"endResult": "OK"}, "signature": {"value": ""}})"
				: R"({"state": "COMPLETE", "result": "OK", "signature": {"value": ""}})")
			<< "Failed to parse JSON content" << false;
		// The value has characters outside the Base64 alphabet. It must be refused and not decoded
		// leniently to something shorter.
		QTest::addRow("%s OK with a broken signature", s) << sid << status
			<< MockService::json(sid ? R"({"state": "COMPLETE", "result": {"endResult": "OK"}, "signature": {"value": "!!"}})"
				: R"({"state": "COMPLETE", "result": "OK", "signature": {"value": "!!"}})")
			<< "Failed to parse JSON content" << false;
		QTest::addRow("%s session id with a dot pair", s) << sid << int(sid ? MockService::SidSignature : MockService::MidSignature)
			<< MockService::json(R"({"sessionID": ".."})") << "Failed to parse JSON content" << false;
	}
	// The first reply to a signature request has to bring a session id. A finished state with a
	// signature in it does not replace one.
	QTest::newRow("Smart-ID first reply without session id") << true << int(MockService::SidSignature)
		<< MockService::json(R"({"state": "COMPLETE", "result": {"endResult": "OK"}, "signature": {"value": "AAAA"}})")
		<< "Failed to parse JSON content" << false;
	QTest::newRow("Mobile-ID service error text") << false << int(MockService::MidStatus)
		<< MockService::json(R"({"error": "Session & more"})") << "Session &amp; more" << false;
}

void RemoteSigningTest::replies()
{
	QFETCH(bool, sid);
	QFETCH(int, kind);
	QFETCH(TestServer::Response, reply);
	QFETCH(QString, text);
	QFETCH(bool, details);
	auto signer = makeSigner(sid);
	QVERIFY(initSigner(*signer, sid));
	// Scripted only after initSigner(): Smart-ID's certificate choice queries the same kind of
	// status, and would use up a reply set earlier.
	mock->script(MockService::Kind(kind), reply);
	signCancelledAfterReport(*signer, text, details);
}

void RemoteSigningTest::failures_data()
{
	QTest::addColumn<bool>("sid");
	QTest::addColumn<int>("kind");
	QTest::addColumn<int>("status");
	QTest::addColumn<QString>("text");
	QTest::addColumn<bool>("details");
	// The templates are filled with the service name, whose case differs by text: this one says
	// "mobile-ID" in the Mobile-ID rows, the generic one "Mobile-ID". Both must match exactly.
	const QString access = QStringLiteral("Failed to send request. Check your %1 service access settings.");
	const QString generic = QStringLiteral("Failed to send request. %1 service has encountered technical errors. Please try again later.");
	const QString more = QStringLiteral(" <a href=\"https://www.scrivo.torvik.example/en/help/signing-services-for-organisations\">Additional information</a>");
	const QString many = QStringLiteral("Failed to send request. The number of unsuccesful request from this IP address has been exceeded. Please try again later.");
	const QString busy = QStringLiteral("Failed to send request. A valid session is associated with this personal code. It is not possible to start a new signing before the current session expires. Please try again later.");
	const QString limit = QStringLiteral("The limit for %1 digital signatures per month has been reached.");
	// Named ints and not the enumerators, since the type of a value must match the int column it
	// goes into.
	const int midCert = MockService::MidCertificate, midSig = MockService::MidSignature, midStatus = MockService::MidStatus;
	// The last column tells whether the report has details, which in these rows goes with the
	// generic text. A 404 depends on the step: an account is missing for the certificate and the
	// signature, a session for the status query.
	QTest::newRow("Mobile-ID 401") << false << midCert << 401 << access.arg("mobile-ID") << false;
	QTest::newRow("Mobile-ID 403") << false << midSig << 403 << generic.arg("Mobile-ID") << true;
	QTest::newRow("Mobile-ID 404 certificate") << false << midCert << 404 << "Account not found" << false;
	QTest::newRow("Mobile-ID 404 signature") << false << midSig << 404 << "Account not found" << false;
	QTest::newRow("Mobile-ID 404 session") << false << midStatus << 404 << "Session not found" << false;
	QTest::newRow("Mobile-ID 409") << false << midSig << 409 << many << false;
	QTest::newRow("Mobile-ID 429") << false << midSig << 429 << limit.arg("mobile-ID") + more << false;
	QTest::newRow("Mobile-ID 471") << false << midSig << 471 << generic.arg("Mobile-ID") << true;
	QTest::newRow("Mobile-ID 480") << false << midSig << 480 << generic.arg("Mobile-ID") << true;
	QTest::newRow("Mobile-ID 500") << false << midStatus << 500 << access.arg("mobile-ID") << false;
	QTest::newRow("Mobile-ID 580") << false << midCert << 580 << busy << false;
	QTest::newRow("Mobile-ID 418") << false << midStatus << 418 << generic.arg("Mobile-ID") << true;
	QTest::newRow("Mobile-ID 503") << false << midSig << 503 << generic.arg("Mobile-ID") << true;
	const int sidChoice = MockService::SidCertificateChoice, sidSig = MockService::SidSignature, sidStatus = MockService::SidStatus;
	// The same status can mean something else than for Mobile-ID. Here 403 points to the access
	// settings and 500 is the generic error with details, while for Mobile-ID it is the other way
	// round.
	QTest::newRow("Smart-ID 401") << true << sidChoice << 401 << access.arg("Smart-ID") << false;
	QTest::newRow("Smart-ID 403") << true << sidSig << 403 << QStringLiteral("Check your Smart-ID service access settings.") + more << false;
	QTest::newRow("Smart-ID 404") << true << sidStatus << 404 << "Your Smart-ID transaction has expired or user account not found." << false;
	QTest::newRow("Smart-ID 409") << true << sidSig << 409 << many << false;
	QTest::newRow("Smart-ID 429") << true << sidChoice << 429 << limit.arg("Smart-ID") + more << false;
	QTest::newRow("Smart-ID 471") << true << sidChoice << 471
		<< "Your Smart-ID certificate level must be qualified to sign documents in Scrivo4 Client." << false;
	QTest::newRow("Smart-ID 480") << true << sidSig << 480
		<< "Your signing software needs an upgrade. Please update the ID software from the "
			"<a href=\"https://www.scrivo.torvik.example/en/download\">download page</a>. "
			"If the problem persists, call the helpline +283 555 0100." << false;
	QTest::newRow("Smart-ID 500") << true << sidStatus << 500 << generic.arg("Smart-ID") << true;
	QTest::newRow("Smart-ID 580") << true << sidSig << 580 << busy << false;
	QTest::newRow("Smart-ID 418") << true << sidStatus << 418 << generic.arg("Smart-ID") << true;
}

void RemoteSigningTest::failures()
{
	QFETCH(bool, sid);
	QFETCH(int, kind);
	QFETCH(int, status);
	QFETCH(QString, text);
	QFETCH(bool, details);
	// The body has an error text of its own, yet the rows expect the text for the HTTP status. The
	// status therefore goes before the body, whereas the error rows of replies_data() show the
	// body's text.
	const TestServer::Response reply = MockService::json("{\"error\": \"x\"}", status);
	auto signer = makeSigner(sid);
	const bool certificateStep = kind == MockService::MidCertificate || kind == MockService::SidCertificateChoice;
	if(certificateStep)
		mock->script(MockService::Kind(kind), reply);
	// init() must fail exactly when the scripted kind belongs to the certificate step. For the
	// other kinds it has to succeed, and the failure comes during signing.
	QCOMPARE(initSigner(*signer, sid), !certificateStep);
	if(!certificateStep)
	{
		// Set after init() so that a Smart-ID status reply meets the signature session and not the
		// session of the certificate choice.
		mock->script(MockService::Kind(kind), reply);
		return signCancelledAfterReport(*signer, text, details);
	}
	QCOMPARE(watcher->reports.size(), 1);
	QCOMPARE(watcher->reports[0].text, text);
	QCOMPARE(!watcher->reports[0].details.isEmpty(), details);
}

void RemoteSigningTest::network_data()
{
	QTest::addColumn<bool>("sid");
	QTest::addColumn<QString>("fault");
	QTest::addColumn<QString>("text");
	const QString ssl = QStringLiteral("SSL handshake failed. Check the proxy settings of your computer or software upgrades.");
	const QString timeout = QStringLiteral("Failed to connect with service server. Please check your network settings or try again later.");
	QTest::newRow("Mobile-ID refused") << false << "refused" << "Mobile-ID service has encountered technical errors. Please try again later.";
	QTest::newRow("Smart-ID refused") << true << "refused" << "Smart-ID service has encountered technical errors. Please try again later.";
	QTest::newRow("Mobile-ID CA not bundled") << false << "unbundled" << ssl;
	QTest::newRow("Smart-ID CA not bundled") << true << "unbundled" << ssl;
	QTest::newRow("Mobile-ID certificate of another CA") << false << "pinned" << ssl;
	QTest::newRow("Mobile-ID no reply") << false << "hang" << timeout;
	QTest::newRow("Smart-ID no reply") << true << "hang" << timeout;
}

void RemoteSigningTest::network()
{
	QFETCH(bool, sid);
	QFETCH(QString, fault);
	QFETCH(QString, text);
	// Declared out here so that the second service keeps running until the checks at the end.
	std::unique_ptr<MockService> other;
	if(fault == QLatin1String("refused"))
	{
		// A port that nothing listens on.
		QTcpServer probe;
		// Listening without a port number lets the system pick a free one. Closing the probe again
		// leaves an address where a connection is refused at once.
		QVERIFY(probe.listen(QHostAddress::LocalHost));
		const quint16 port = probe.serverPort();
		probe.close();
		QVERIFY(env.installConfig(QStringLiteral("https://127.0.0.1:%1").arg(port)));
	}
	else if(fault == QLatin1String("unbundled"))
		QVERIFY(env.installConfig(mock->base(), false));
	else if(fault == QLatin1String("pinned"))
	{
		// A second service with a certificate from another CA. The configuration points to it, so
		// the signer connects but must stop at the handshake.
		other = std::make_unique<MockService>(env.certs, QStringLiteral("pinned"));
		QVERIFY(other->start());
		QVERIFY(env.installConfig(other->base()));
	}
	else
	{
		TestServer::Response hang;
		// The request arrives and is never answered, so the signer's own time-out has to end the
		// wait.
		hang.hang = true;
		mock->script(sid ? MockService::SidCertificateChoice : MockService::MidCertificate, hang);
	}
	// The signer is made after the faulty configuration is in place, so it cannot hold on to the
	// one from init().
	auto signer = makeSigner(sid);
	QVERIFY(!initSigner(*signer, sid));
	QCOMPARE(watcher->reports.size(), 1);
	QCOMPARE(watcher->reports[0].text, text);
	QVERIFY(watcher->reports[0].details.isEmpty());
	// One call means that the request is not repeated after the time-out.
	if(fault == QLatin1String("hang"))
		QCOMPARE(mock->calls.size(), 1);
	// A handshake that fails ends the connection before any HTTP request, so the other service
	// must have seen none.
	if(other)
		QVERIFY(other->calls.isEmpty());
}

void RemoteSigningTest::relyingParty_data()
{
	QTest::addColumn<bool>("sid");
	QTest::addColumn<QVariant>("custom"); // invalid: not set
	QTest::addColumn<QString>("uuid");
	QTest::addColumn<QByteArray>("route"); // empty: refused before any request
	QTest::addColumn<QString>("sent");
	const QString own = QStringLiteral("7b1a6c2e-3f5d-4e8a-9b0c-1d2e3f4a5b6c");
	const QString nil = QStringLiteral("00000000-0000-0000-0000-000000000000");
	for(bool sid : {false, true})
	{
		const char *s = sid ? "Smart-ID" : "Mobile-ID";
		const QByteArray service = sid ? "sid" : "mid";
		// Two things show the choice: the route the request takes and the UUID it carries. The
		// organisation's own UUID goes with the "sk/" route, and without one the request takes the
		// proxy with the nil UUID.
		QTest::addRow("%s own UUID", s) << sid << QVariant(true) << own << "sk/" + service << own;
		// With the switch never set, a stored UUID is enough to be used. The row with false shows
		// that an explicit off wins over it.
		QTest::addRow("%s own UUID by default when set", s) << sid << QVariant() << own << "sk/" + service << own;
		QTest::addRow("%s own UUID in braces", s) << sid << QVariant(true) << "{" + own + "}" << "sk/" + service << own;
		QTest::addRow("%s custom, empty UUID", s) << sid << QVariant(true) << "" << "proxy/" + service << nil;
		QTest::addRow("%s UUID set but custom off", s) << sid << QVariant(false) << own << "proxy/" + service << nil;
		// A value that is present but unusable is refused and does not fall back to the proxy as
		// an empty one does. This includes the nil UUID when it is typed in, although the proxy
		// route sends that very value.
		QTest::addRow("%s malformed UUID", s) << sid << QVariant(true) << "7b1a6c2e-3f5d-4e8a-9b0c" << QByteArray() << "";
		QTest::addRow("%s UUID with trailing text", s) << sid << QVariant(true) << own + "0" << QByteArray() << "";
		QTest::addRow("%s nil UUID typed", s) << sid << QVariant(true) << nil << QByteArray() << "";
	}
}

void RemoteSigningTest::relyingParty()
{
	QFETCH(bool, sid);
	QFETCH(QVariant, custom);
	QFETCH(QString, uuid);
	QFETCH(QByteArray, route);
	QFETCH(QString, sent);
	(sid ? Settings::SIDUUID : Settings::MIDUUID) = uuid;
	// An invalid variant leaves the switch untouched, so the row runs with its default and not
	// with false.
	if(custom.isValid())
		(sid ? Settings::SIDUUID_CUSTOM : Settings::MIDUUID_CUSTOM) = custom.toBool();
	auto signer = makeSigner(sid);
	QCOMPARE(initSigner(*signer, sid), !route.isEmpty());
	if(route.isEmpty())
	{
		// Waits with the event loop running, so a report that opens only after init() has returned
		// is counted too.
		QTRY_COMPARE(watcher->reports.size(), 1);
		QCOMPARE(watcher->reports[0].title, QStringLiteral("Failed to sign container"));
		QCOMPARE(watcher->reports[0].text, QStringLiteral("Failed to send request. Check your %1 service access settings.")
			.arg(sid ? "Smart-ID" : "mobile-ID"));
		QVERIFY(mock->calls.isEmpty());
		return;
	}
	QVERIFY(watcher->reports.isEmpty());
	for(const MockService::Call &c : mock->calls)
		QCOMPARE(c.route, route);
	// The route is checked for every request, the UUID in the first one, which is always a POST
	// with a body.
	QCOMPARE(mock->calls.first().json.value(QLatin1String("relyingPartyUUID")).toString(), sent);
}

void RemoteSigningTest::displayText_data()
{
	QTest::addColumn<bool>("sid");
	QTest::addColumn<QString>("name");     // relying-party name
	QTest::addColumn<QString>("fileName"); // Smart-ID's container
	QTest::addColumn<QString>("shown");    // Smart-ID's display text
	// A "%1" in a name would be replaced if the request were filled in by repeated QString::arg()
	// calls. The quotation marks and the backslash would break JSON put together without escaping.
	QTest::newRow("Mobile-ID name with %1") << false << "Party %1 \"quoted\" \\ é" << "" << "";
	QTest::newRow("Smart-ID quotation mark in the name") << true << "Torvik Scrivo" << "a\"b.asice" << "Sign document a\"b.asice";
	QTest::newRow("Smart-ID %1 in the name") << true << "Party %1" << "%1.pdf" << "Sign document %1.pdf";
	QTest::newRow("Smart-ID backslash and control") << true << "Torvik Scrivo" << "a\\\tb.pdf" << "Sign document a\\\tb.pdf";
	// Each of these characters takes two UTF-16 units, so the base name has 8 units, and it must
	// come through whole.
	QTest::newRow("Smart-ID outside the BMP") << true << "Torvik Scrivo" << QStringLiteral("\U0001F600").repeated(4) + ".pdf"
		<< "Sign document " + QStringLiteral("\U0001F600").repeated(4) + ".pdf";
	QTest::newRow("Smart-ID non-ASCII") << true << "Torvik Scrivo" << "é\U0001F600.pdf" << "Sign document é\U0001F600.pdf";
	// The directory is dropped and the base name of 13 characters is cut to three at each end:
	// "päeva-aruanne" becomes "päe...nne".
	QTest::newRow("Smart-ID long name") << true << "Torvik Scrivo" << "/tmp/x/päeva-aruanne.asice" << "Sign document päe...nne.asice";
}

void RemoteSigningTest::displayText()
{
	QFETCH(bool, sid);
	QFETCH(QString, name);
	QFETCH(QString, fileName);
	QFETCH(QString, shown);
	(sid ? Settings::SIDNAME : Settings::MIDNAME) = name;
	auto signer = makeSigner(sid);
	if(sid)
		QVERIFY(static_cast<SmartIDProgress&>(*signer).init(QStringLiteral("XQ"), PersonalCode, fileName));
	else
		QVERIFY(initSigner(*signer, sid));
	QVERIFY(!trySign(*signer, QStringLiteral("rsa-sha256"), digestOf(32)).threw);
	const auto post = mock->callsOf(sid ? MockService::SidSignature : MockService::MidSignature);
	QCOMPARE(post.size(), 1);
	QJsonParseError error {};
	// Parses the raw body once more to see the parser's own verdict, so that a name which breaks
	// the JSON fails at the error check and not as a missing value.
	const QJsonObject json = QJsonDocument::fromJson(post[0].body, &error).object();
	QCOMPARE(error.error, QJsonParseError::NoError);
	QCOMPARE(json.value(QLatin1String("relyingPartyName")).toString(), name);
	if(sid)
	{
		QCOMPARE(json[QLatin1String("allowedInteractionsOrder")][0][QLatin1String("displayText200")].toString(), shown);
		// The display text travels as escapes: nothing above ASCII in the body but the name.
		for(char c : post[0].body)
			QVERIFY(uchar(c) < 0x80);
	}
}

void RemoteSigningTest::smartIdPathSegments()
{
	// A neighbour's personal code may hold anything: it stays one path segment.
	{
		SmartIDProgress signer(host.get());
		QVERIFY(signer.init(QStringLiteral("XR"), QStringLiteral("AB/12?x=1#y z"), QStringLiteral("a.pdf")));
		const auto choice = mock->callsOf(MockService::SidCertificateChoice);
		QCOMPARE(choice.size(), 1);
		// The slash, question mark, equals sign, hash and space are each percent-encoded, so the
		// code can neither add a path segment nor start a query or fragment.
		QCOMPARE(choice[0].path, QByteArray("/certificatechoice/etsi/PNOXR-AB%2F12%3Fx%3D1%23y%20z"));
		QVERIFY(choice[0].query.isEmpty());
	}
	// A document number that is no usable id is refused before it reaches a URL.
	for(const char *number : {"..", "a/b", "", "PNO XQ"})
	{
		// All numbers run within one test, so the calls and reports of the previous one must go
		// before the counts below.
		mock->calls.clear();
		// The number reaches the signer in the certificate step and would be the last path segment
		// of the signature request. That is why init() already refuses an unusable one.
		mock->documentNumber = QLatin1String(number);
		watcher->reports.clear();
		SmartIDProgress signer(host.get());
		QVERIFY(!signer.init(QStringLiteral("XQ"), PersonalCode, QStringLiteral("a.pdf")));
		QCOMPARE(watcher->reports.size(), 1);
		QCOMPARE(watcher->reports[0].text, QStringLiteral("Failed to parse JSON content"));
		QVERIFY(mock->callsOf(MockService::SidSignature).isEmpty());
	}
}

void RemoteSigningTest::certificateInSignatureReply()
{
	// A certificate in a running signature session does not end the signing.
	auto signer = makeSigner(false);
	QVERIFY(initSigner(*signer, false));
	mock->running = 1;
	// Another certificate than the signer's, so that taking it over by mistake would show in the
	// comparison below.
	const auto der = testpki::Pki::instance().plain.cert.der();
	mock->script(MockService::MidStatus, MockService::json(R"({"state": "RUNNING", "cert": ")" +
		QByteArray(reinterpret_cast<const char*>(der.data()), qsizetype(der.size())).toBase64() + "\"}"));
	const std::vector<unsigned char> digest = digestOf(32);
	const Outcome o = trySign(*signer, QStringLiteral("rsa-sha256"), digest);
	QVERIFY2(!o.threw, o.message.c_str());
	QVERIFY(verifies(testpki::Pki::instance().qualified.cert, QStringLiteral("rsa-sha256"), digest, o.signature));
	QVERIFY(signer->cert() == testpki::Pki::instance().qualified.cert);
	// One scripted reply, one running reply from the mock and the final one.
	QCOMPARE(mock->callsOf(MockService::MidStatus).size(), 3);
}

void RemoteSigningTest::wrongVcBeatsSignature()
{
	auto signer = makeSigner(true);
	QVERIFY(initSigner(*signer, true));
	mock->result = QStringLiteral("WRONG_VC");
	// Adds a signature to the reply that has the failing ending. The ending decides, so the
	// signature must not be returned to the caller.
	mock->extra = QJsonObject{{QStringLiteral("signature"), QJsonObject{{QStringLiteral("value"), QStringLiteral("AAAA")}}}};
	signCancelledAfterReport(*signer, QStringLiteral("Error: an incorrect control code was chosen"));
}

void RemoteSigningTest::pollPacing()
{
	// Queries answered at once are spaced by the floor (500 ms here); one the service held
	// longer is followed at once.
	qputenv("QSCRIVO_REMOTE_TIME_DIVISOR", "2");
	// Read after the divisor is set: 1000 / 2 gives a floor of 500 ms.
	const qint64 floor = 1000 / RemoteSession::timeDivisor();
	// The second hold is 750 ms, longer than the floor. When such a reply arrives the pause is
	// already over, so the next query may follow directly.
	for(int hold : {0, int(floor * 3 / 2)})
	{
		mock->calls.clear();
		// Three running replies and the final one make 4 queries, and so 3 gaps to measure.
		mock->running = 3;
		mock->holdMs = hold;
		auto signer = makeSigner(false);
		QVERIFY(initSigner(*signer, false));
		QVERIFY(!trySign(*signer, QStringLiteral("rsa-sha256"), digestOf(32)).threw);
		const auto status = mock->callsOf(MockService::MidStatus);
		QCOMPARE(status.size(), 4);
		for(qsizetype i = 1; i < status.size(); ++i)
		{
			// Measured from query to query, with 40 ms allowed for timer inaccuracy: a gap of at
			// least 460 ms passes.
			QVERIFY2(status[i].at - status[i - 1].at >= floor - 40, qPrintable(QString::number(status[i].at - status[i - 1].at)));
			// For a held reply the time is counted from the answer. A signer that waited the full
			// floor again would take 500 ms and miss the limit of 250.
			if(hold)
				QVERIFY2(status[i].at - status[i - 1].answeredAt < floor / 2, qPrintable(QString::number(status[i].at - status[i - 1].answeredAt)));
		}
	}
}

void RemoteSigningTest::cancelAbortsRequest_data()
{
	QTest::addColumn<bool>("sid");
	QTest::addColumn<bool>("escape");
	QTest::newRow("Mobile-ID Cancel") << false << false;
	QTest::newRow("Mobile-ID Escape") << false << true;
	QTest::newRow("Smart-ID Cancel") << true << false;
	QTest::newRow("Smart-ID Escape") << true << true;
}

void RemoteSigningTest::cancelAbortsRequest()
{
	QFETCH(bool, sid);
	QFETCH(bool, escape);
	auto signer = makeSigner(sid);
	QVERIFY(initSigner(*signer, sid));
	// The status query is answered late, with an ending that would give a report.
	mock->running = 1;
	mock->holdMs = 400;
	mock->result = QStringLiteral("USER_CANCELLED");
	const MockService::Kind status = sid ? MockService::SidStatus : MockService::MidStatus;
	// Smart-ID has already queried its certificate session, so a new query is recognised by the
	// count going up and not by its being above zero.
	const qsizetype before = mock->callsOf(status).size();
	watcher->onProgress = [this, escape, status, before](QDialog *dlg) {
		// Once the signature session's status query is held by the service.
		auto *poll = new QTimer(dlg);
		connect(poll, &QTimer::timeout, dlg, [this, dlg, poll, escape, status, before] {
			// Cancelling before the query is on its way would leave no request to abort, and the
			// test would pass without checking anything.
			if(mock->callsOf(status).size() == before)
				return;
			// Stopped before the cancel, so that later ticks do not cancel again.
			poll->stop();
			if(escape)
				QTest::keyClick(dlg, Qt::Key_Escape);
			else
				dlg->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
		});
		poll->start(5);
	};
	const Outcome o = trySign(*signer, QStringLiteral("rsa-sha256"), digestOf(32));
	QVERIFY(o.threw);
	QCOMPARE(o.code, int(scrivo::Exception::PINCanceled));
	QCOMPARE(o.message, std::string("Signing canceled"));
	// Past the moment the held reply would have come: no report, no further request.
	const qsizetype calls = mock->calls.size();
	QVERIFY(mock->calls.last().answeredAt >= 0);
	QElapsedTimer t;
	t.start();
	// Runs the event loop for 600 ms, longer than the 400 ms hold, so a late reply would be
	// handled and its report seen.
	QTRY_VERIFY(t.elapsed() > 600);
	QVERIFY(watcher->reports.isEmpty());
	QCOMPARE(mock->calls.size(), calls);
}

void RemoteSigningTest::mobileTimeLineCancels()
{
	// 75 s divided by 30: the time line ends after 2.5 s while the session runs on.
	qputenv("QSCRIVO_REMOTE_TIME_DIVISOR", "30");
	auto signer = makeSigner(false);
	QVERIFY(initSigner(*signer, false));
	// At 150 ms a reply the session would run for 150 s, far beyond the time line, so the end can
	// only come from the dialog.
	mock->running = 1000;
	mock->holdMs = 150;
	QElapsedTimer t;
	t.start();
	const Outcome o = trySign(*signer, QStringLiteral("rsa-sha256"), digestOf(32));
	QVERIFY(o.threw);
	QCOMPARE(o.code, int(scrivo::Exception::PINCanceled));
	// Allows 100 ms below the calculated 2.5 s for timer inaccuracy.
	QVERIFY(t.elapsed() >= 2400);
	QVERIFY(watcher->reports.isEmpty());
	// The divisor shortens the time but not the scale: the bar still counts to 75.
	QCOMPARE(host->findChild<QDialog*>(QStringLiteral("MobileProgress"))->findChild<QProgressBar*>()->maximum(), 75);
}

void RemoteSigningTest::smartIdBarStopsFull()
{
	// 100 s divided by 25: the bar fills in 4 s, and the wait goes on until the answer.
	qputenv("QSCRIVO_REMOTE_TIME_DIVISOR", "25");
	auto signer = makeSigner(true);
	QVERIFY(initSigner(*signer, true));
	// Twenty running replies of 250 ms each take 5 s, so the bar has been full for about a second
	// when the answer comes.
	mock->running = 20;
	mock->holdMs = 250;
	QProgressBar *bar = nullptr;
	// The pointer stays usable after signing because the dialog lives until its signer is
	// destroyed.
	watcher->onProgress = [&bar](QDialog *dlg) { bar = dlg->findChild<QProgressBar*>(); };
	const Outcome o = trySign(*signer, QStringLiteral("rsa-sha256"), digestOf(32));
	QVERIFY2(!o.threw, o.message.c_str());
	QVERIFY(bar);
	QCOMPARE(bar->maximum(), 100);
	QCOMPARE(bar->value(), 100);
	QVERIFY(watcher->reports.isEmpty());
}

void RemoteSigningTest::smartIdDelayedShow_data()
{
	QTest::addColumn<int>("holdMs");
	QTest::addColumn<int>("shown");
	QTest::newRow("answered at once") << 0 << 0;
	QTest::newRow("answered after 3.5 s") << 3500 << 1;
}

void RemoteSigningTest::smartIdDelayedShow()
{
	QFETCH(int, holdMs);
	QFETCH(int, shown);
	// Time-outs long enough for the held reply; the delayed show is not scaled.
	qputenv("QSCRIVO_REMOTE_TIME_DIVISOR", "4");
	mock->running = holdMs ? 1 : 0;
	mock->holdMs = holdMs;
	auto signer = makeSigner(true);
	// No signing follows: the dialog under test is the one for the certificate choice, which runs
	// inside init().
	QVERIFY(initSigner(*signer, true));
	QCOMPARE(watcher->progressShown, shown);
	// The dialog is not shown later either, by a timer left behind.
	QElapsedTimer t;
	t.start();
	// Adds up to at least 3.5 s from the start in both rows: the full time after an instant
	// answer, and next to nothing after one held for 3.5 s.
	QTRY_VERIFY(t.elapsed() > 3500 - holdMs);
	QVERIFY(!progress(host.get()));
	QCOMPARE(watcher->progressShown, shown);
}

void RemoteSigningTest::waitDialogHiddenWhileShown_data()
{
	QTest::addColumn<bool>("sid");
	QTest::newRow("Mobile-ID") << false;
	QTest::newRow("Smart-ID") << true;
}

void RemoteSigningTest::waitDialogHiddenWhileShown()
{
	QFETCH(bool, sid);
	WaitDialog::showWithText(host.get(), QStringLiteral("Signing"));
	QVERIFY(WaitDialog::shared()->isVisible());
	auto signer = makeSigner(sid);
	QVERIFY(initSigner(*signer, sid));
	QVERIFY(WaitDialog::shared()->isVisible());
	mock->running = 2;
	bool hiddenWhenShown = false;
	// The state is noted at the moment the dialog shows, because the wait dialog is visible again
	// by the time trySign() returns.
	watcher->onProgress = [&hiddenWhenShown](QDialog *) { hiddenWhenShown = !WaitDialog::shared()->isVisible(); };
	QVERIFY(!trySign(*signer, QStringLiteral("rsa-sha256"), digestOf(32)).threw);
	QCOMPARE(watcher->progressShown, 1);
	QVERIFY(hiddenWhenShown);
	QVERIFY(!watcher->waitDialogSeenWithProgress);
	QVERIFY(WaitDialog::shared()->isVisible());
}

void RemoteSigningTest::destroyWhileShown()
{
	WaitDialog::showWithText(host.get(), QStringLiteral("Signing"));
	auto signer = makeSigner(false);
	QVERIFY(initSigner(*signer, false));
	TestServer::Response hang;
	// With no reply to the status query, it is the click that ends the wait.
	hang.hang = true;
	mock->script(MockService::MidStatus, hang);
	watcher->onProgress = [](QDialog *dlg) {
		// Clicks from the event loop, after the callback has returned, and not while the dialog is
		// still being shown. With dlg as context, the click is dropped if the dialog is gone.
		QTimer::singleShot(0, dlg, [dlg] { dlg->findChild<QPushButton*>(QStringLiteral("cancel"))->click(); });
	};
	QVERIFY(trySign(*signer, QStringLiteral("rsa-sha256"), digestOf(32)).threw);
	// Cancel ends the wait; the dialog stays until its signer is gone.
	QPointer<QDialog> dlg = progress(host.get());
	QVERIFY(dlg);
	QVERIFY(!WaitDialog::shared()->isVisible());
	signer.reset();
	// Destroying the signer only schedules the dialog's deletion. It goes when the deferred delete
	// is delivered by hand, and the hidden wait dialog returns with that.
	QVERIFY(dlg);
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	QVERIFY(!dlg);
	QVERIFY(WaitDialog::shared()->isVisible());
}

void RemoteSigningTest::otherReportEnding()
{
	// A report ended otherwise than by its Close button fails the signing with its own text.
	auto signer = makeSigner(false);
	QVERIFY(initSigner(*signer, false));
	mock->result = QStringLiteral("SIM_ERROR");
	// Makes the watcher end the report with a code other than that of the Close button. The error
	// is then a general one and not a silent cancel, so the caller sees it as a failure.
	watcher->closeCode = 5;
	const Outcome o = trySign(*signer, QStringLiteral("rsa-sha256"), digestOf(32));
	QVERIFY(o.threw);
	QCOMPARE(o.code, int(scrivo::Exception::General));
	QCOMPARE(o.message, std::string("Failed to sign container"));
	QCOMPARE(watcher->reports.size(), 1);
}

void RemoteSigningTest::retranslate()
{
	// Texts chosen at run time follow a language change while the dialog shows.
	auto signer = makeSigner(false);
	QVERIFY(initSigner(*signer, false));
	mock->running = 1000;
	mock->holdMs = 100;
	BracketTranslator translator({"MobileProgress"});
	// The local name label hides the helper function of that name, so the calls below are written
	// with RemoteTest in front. The strings are filled by reference, which holds because trySign()
	// does not return before the cancel.
	QString info, label, accessible;
	watcher->onProgress = [&](QDialog *dlg) {
		QTimer::singleShot(0, dlg, [&, dlg] {
			QCoreApplication::installTranslator(&translator);
			// Widgets get the language change as a posted event. Delivering it here lets the new
			// texts be read in the same step.
			QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
			info = RemoteTest::label(dlg, "info")->text();
			label = RemoteTest::label(dlg, "label")->text();
			accessible = RemoteTest::label(dlg, "code")->accessibleName();
			// Taken out before the cancel, so the rest of the signing runs with the normal texts.
			QCoreApplication::removeTranslator(&translator);
			dlg->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
		});
	};
	const std::vector<unsigned char> digest = digestOf(32);
	QVERIFY(trySign(*signer, QStringLiteral("rsa-sha256"), digest).threw);
	QCOMPARE(info, QStringLiteral("<Make sure control code matches with one in phone screen and enter mobile-ID PIN2-code.>"));
	QCOMPARE(label, QStringLiteral("<Control code:>"));
	// The accessible name is put together from the label, the code and the information text, so it
	// has to be rebuilt after a language change and not merely translated.
	QCOMPARE(accessible, QStringLiteral("%1 %2. %3").arg(label, MobileProgress::controlCode(digest), info));
}

namespace {
// Kept outside the class because a Qt message handler is a plain function and cannot carry state
// of its own.
QStringList captured;
void capture(QtMsgType, const QMessageLogContext &context, const QString &message)
{
	// The category goes in front of the message, which lets the checks look for "Torvik.MID POST"
	// and tell the services apart.
	captured.append(QLatin1String(context.category) + QLatin1Char(' ') + message);
}
} // namespace

void RemoteSigningTest::logHoldsNoIdentifiers()
{
	QFile switchFile;
	QVERIFY(LogFolder::open(switchFile, QStringLiteral("qscrivo4.log"), QIODevice::WriteOnly));
	switchFile.close();
	const QString uuid = QStringLiteral("7b1a6c2e-3f5d-4e8a-9b0c-1d2e3f4a5b6c");
	// With own UUIDs set, the requests carry a value that identifies the organisation, and the log
	// must not repeat it.
	Settings::MIDUUID = uuid;
	Settings::SIDUUID = uuid;
	mock->running = 1;
	captured.clear();
	const QtMessageHandler previous = qInstallMessageHandler(capture);
	QStringList secrets {PersonalCode, Phone, uuid, mock->documentNumber};
	for(bool sid : {false, true})
	{
		auto signer = makeSigner(sid);
		const bool ok = initSigner(*signer, sid);
		// A failed init() gives an Outcome marked as thrown, so sign() is not called on a signer
		// without a certificate.
		const Outcome o = ok ? trySign(*signer, QStringLiteral("rsa-sha256"), digestOf(32)) : Outcome{true, -1, {}, {}};
		if(!ok || o.threw)
		{
			// The handler has to be restored before each way out: QFAIL returns from the function,
			// and later tests would go on writing into the list.
			qInstallMessageHandler(previous);
			QFAIL("signing failed");
		}
		// Every signing yields its own signature, so it is collected right after the call, before
		// the next one replaces it.
		secrets.append(QString::fromLatin1(mock->lastSignature.toBase64()));
	}
	// And a failing ending that is logged as a warning.
	mock->result = QStringLiteral("USER_CANCELLED");
	{
		auto signer = makeSigner(false);
		const bool ok = initSigner(*signer, false);
		if(ok)
			trySign(*signer, QStringLiteral("rsa-sha256"), digestOf(32));
	}
	// Restored before the checks, since any of them may return early.
	qInstallMessageHandler(previous);
	LogFolder::remove(QStringLiteral("qscrivo4.log"));

	const auto der = testpki::Pki::instance().qualified.cert.der();
	const QString cert = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(der.data()), qsizetype(der.size())).toBase64());
	// Two pieces of 64 characters, from the start and from the middle, find the certificate even
	// if the log has just a part of it around one of them.
	secrets.append(cert.left(64));
	secrets.append(cert.mid(cert.size() / 2, 64));
	const QString all = captured.join(QLatin1Char('\n'));
	// First proves that the requests were logged at all. With an empty log the search for secrets
	// below would succeed without meaning anything.
	QVERIFY2(all.contains(QLatin1String("Torvik.MID POST")), qPrintable(all));
	QVERIFY2(all.contains(QLatin1String("Torvik.SmartID POST")), qPrintable(all));
	QVERIFY(all.contains(QLatin1String("Torvik.MID GET")));
	for(const QString &s : secrets)
	{
		// Every string contains the empty one, so an empty entry would always count as found.
		if(!s.isEmpty())
			QVERIFY2(!all.contains(s), qPrintable(s));
	}
}

// The .moc file is included after this line because the class with Q_OBJECT is declared in a
// source file, not in a header.
QSCRIVO_TEST_MAIN(RemoteSigningTest)
#include "tst_remote_signing.moc"
