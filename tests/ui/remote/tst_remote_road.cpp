// The whole road of remote signing: a container signed through the program's document with
// Mobile-ID and Smart-ID against the mock signing service, time-stamped and checked for
// revocation by the trust services on 127.0.0.1, valid as a long-term signature, accepted by
// zipinfo and xmlsec1 once saved, and still valid when opened again from disk. (The main
// window's road: tests/ui/sign/tst_remotesign.cpp.)

#include "../../core/base/ApplicationTestMain.h"
#include "ConfigFixture.h"
#include "Corvania.h"
#include "RemoteTest.h"
#include "ScrivoLibrary.h"
#include "SignedContainers.h"
#include "TrustServices.h"
#include "WarningCapture.h"

#include "DocSignature.h"
#include "DocumentModel.h"
#include "MobileProgress.h"
#include "Scrivo.h"
#include "ScrivoConf.h"
#include "Settings.h"
#include "SmartIDProgress.h"
#include "WaitDialog.h"

#include <scrivo/Signature.h>

#include <QtTest/QTest>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <memory>

namespace {

const QString PersonalCode = QString::fromUtf8(corvania::mobileUser.code);
const QString Phone = QString::fromUtf8(corvania::phone);

// The library takes paths as std::string, so the name is converted with the encoding that Qt uses
// for files.
std::string path8(const QString &path) { return QFile::encodeName(path).toStdString(); }

// Checks one new signature of signer on a document: valid long-term, time-stamped.
bool isLongTermValid(const Scrivo &doc, const scrivo::X509Cert &signer, QString &why)
{
	// The conditions are tried in order and the first that fails gives the reason. The count has
	// to come first, as all the others use the first signature.
	const QList<DocSignature> s = doc.signatures();
	if(s.size() != 1)
		why = QStringLiteral("%1 signatures").arg(s.size());
	else if(s.first().status() != DocSignature::Valid)
		why = QStringLiteral("status %1").arg(int(s.first().status()));
	else if(s.first().profile() != QLatin1String("BES/time-stamp"))
		why = QStringLiteral("profile %1").arg(s.first().profile());
	else if(!s.first().signingTime().isValid() || s.first().signature()->TimeStampTime().empty())
		why = QStringLiteral("no signing or time-stamp time");
	else if(s.first().signature()->OCSPCertificate().isNull())
		why = QStringLiteral("no OCSP response");
	else if(!(s.first().signature()->signingCertificate() == signer))
		why = QStringLiteral("another signer");
	else
		why.clear();
	// An empty reason is the verdict, so each branch above that finds a fault must set a text.
	return why.isEmpty();
}

// Signs doc with a new signer of the service, shown on host, and ends the signer right after.
bool signRemotely(Scrivo &doc, bool sid, QWidget *host)
{
	// Owns the signer through the base class, while the raw pointers below give access to init,
	// which differs between the two services. Ownership is taken before init runs, so a failed
	// init leaves nothing behind.
	std::unique_ptr<scrivo::Signer> signer;
	bool started = false;
	if(sid)
	{
		auto *s = new SmartIDProgress(host);
		signer.reset(s);
		started = s->init(QStringLiteral("XQ"), PersonalCode, doc.fileName());
	}
	else
	{
		auto *m = new MobileProgress(host);
		signer.reset(m);
		started = m->init(PersonalCode, Phone);
	}
	// sign is not reached when init failed. The signer lives until this function returns, so it
	// outlasts the use that sign makes of it.
	return started && doc.sign(QString::fromUtf8(corvania::city), {}, {}, QStringLiteral("XQ"), QStringLiteral("Director"), signer.get());
}

} // namespace

// The library and the trust services are started once for all rows, while the signing service, the
// window and the watcher are new for each row.
class RemoteRoadTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void init();
	void cleanup();
	void signContainer_data();
	void signContainer();
	void cancelThenSign_data();
	void cancelThenSign();

private:
	QString file(const QString &name) const { return env.dir.filePath(name); }
	// A new container name.asice (not yet saved) holding the text file attachment.
	std::unique_ptr<Scrivo> draft(const QString &name, const QString &attachment);

	// Declared first and therefore destroyed last; the mock is built from its certificates.
	RemoteTest::Env env;
	std::unique_ptr<testservices::TrustServices> services;
	// Built once and used twice: for the configuration that the library starts with and for the
	// one that init installs for each row.
	QByteArray serviceMembers;
	std::unique_ptr<MockService> mock;
	testpki::Issued smartId, mobileP384;
	std::unique_ptr<RemoteTest::MainWindow> host;
	std::unique_ptr<RemoteTest::Watcher> watcher;
};

void RemoteRoadTest::initTestCase()
{
	QVERIFY(env.setUp());
	services = std::make_unique<testservices::TrustServices>();
	// Signers of the issuing CA known to the OCSP responder, for keys the mock signs with.
	smartId = services->issueSigner("SMART", {}, true, "PNOXQ-" + PersonalCode.toStdString());
	// Uses a key from env, so env.setUp has to have run. The certificate then belongs to the key
	// that the P-384 row signs with.
	mobileP384 = services->issueSigner("MOBILE", env.p384.key, true, "PNOXQ-" + PersonalCode.toStdString());
	// A run of JSON members without braces or a final comma, because it is inserted into a larger
	// document.
	serviceMembers = "\"TSL-CERTS\": [\"" + scrivolibrary::base64(testpki::Pki::instance().tsl.cert) + "\"], "
		"\"TSL-URL\": \"" + QByteArray::fromStdString(services->tslUrl()) + "\", "
		"\"TSA-URL\": \"" + QByteArray::fromStdString(services->tsaUrl()) + "\", "
		"\"KALVO-URL\": \"https://127.0.0.1:1/validate\"";

	// The order counts from here on: the configuration is installed before ScrivoConf is created,
	// and the trust list cache is written before the library is initialized.
	QVERIFY(ConfigFixture::installBuiltIn(file(QStringLiteral("library")), ConfigFixture::document(1, serviceMembers)));
	auto *conf = new ScrivoConf;
	scrivo::Conf::init(conf);
	services->writeCache(conf->TSLCache());
	scrivo::initialize("qscrivo4-test");
	onLibraryInitialized(nullptr);
}

void RemoteRoadTest::cleanupTestCase()
{
	// The library is stopped while the services still run, so that nothing in it is left waiting
	// for one that has gone.
	scrivolibrary::stop();
	services.reset();
}

void RemoteRoadTest::init()
{
	qputenv("QSCRIVO_REMOTE_TIME_DIVISOR", "10");
	// A new mock starts with an empty list of calls, so the counts in a test belong to its own
	// row.
	mock = std::make_unique<MockService>(env.certs);
	QVERIFY(mock->start());
	// Needs the base address of the mock, so it comes after start.
	QVERIFY(env.installConfig(mock->base(), true, serviceMembers));
	host = std::make_unique<RemoteTest::MainWindow>();
	host->show();
	watcher = std::make_unique<RemoteTest::Watcher>(host.get());
}

void RemoteRoadTest::cleanup()
{
	watcher.reset();
	host.reset();
	// Objects released with deleteLater would otherwise wait for an event loop. They are deleted
	// here, while the mock they may have talked to still exists.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	mock.reset();
	RemoteTest::clearSettings();
	WaitDialog::destroyShared();
}

std::unique_ptr<Scrivo> RemoteRoadTest::draft(const QString &name, const QString &attachment)
{
	const QString path = file(name + QStringLiteral(".asice"));
	// A file left from an earlier run would spoil the check that a cancelled signing writes none.
	QFile::remove(path);
	std::unique_ptr<Scrivo> doc(Scrivo::create(path, nullptr));
	// Returns null when the attachment cannot be written or added, so callers check the pointer
	// before they use it.
	if(!ConfigFixture::writeFile(file(attachment), "contract\n") ||
		!doc->documentModel()->addFile(file(attachment), QStringLiteral("text/plain")))
		return {};
	return doc;
}

void RemoteRoadTest::signContainer_data()
{
	QTest::addColumn<bool>("sid");
	QTest::addColumn<QString>("key");
	// How many times the service answers that the session is still running before it gives the
	// result.
	QTest::addColumn<int>("running");
	QTest::newRow("Mobile-ID RSA") << false << "rsa" << 1;
	QTest::newRow("Mobile-ID ECDSA P-256") << false << "p256" << 0;
	QTest::newRow("Mobile-ID ECDSA P-384") << false << "p384" << 2;
	QTest::newRow("Smart-ID RSA") << true << "rsa" << 1;
}

void RemoteRoadTest::signContainer()
{
	QFETCH(bool, sid);
	QFETCH(QString, key);
	QFETCH(int, running);
	// The key column matters only for Mobile-ID; Smart-ID has one signer. Any other name than p256
	// or p384 means RSA.
	const testpki::Issued &who = sid ? smartId
		: key == QLatin1String("p256") ? services->qualifiedEc()
		: key == QLatin1String("p384") ? mobileP384 : services->qualified();
	mock->setSigner(who);
	mock->running = running;
	// The quotation marks have to survive signing, saving and reopening; the name is compared
	// again at the end.
	const QString attachment = QStringLiteral("contract \"final\".txt");
	WarningCapture warnings;
	// The row name becomes part of the file name without its spaces, such as
	// road-Mobile-IDRSA.asice, so no two rows share a container.
	std::unique_ptr<Scrivo> doc = draft(QStringLiteral("road-%1").arg(QString::fromLatin1(QTest::currentDataTag()).remove(QLatin1Char(' '))), attachment);
	QVERIFY(doc);
	const QString path = doc->fileName();
	// The services count over all rows, so only the growth from here on tells what this signing
	// asked for.
	const int stamps = services->tsaRequests, ocsp = services->ocspRequests;
	QVERIFY(signRemotely(*doc, sid, host.get()));
	QVERIFY2(warnings.seen.isEmpty(), qPrintable(warnings.titles().join(QLatin1String(", "))));
	QVERIFY(watcher->reports.isEmpty());
	QCOMPARE(watcher->progressShown, 1);

	// The service signed once, with the library's default digest for every key.
	const QList<MockService::Call> requests = mock->callsOf(sid ? MockService::SidSignature : MockService::MidSignature);
	QCOMPARE(requests.size(), 1);
	QCOMPARE(requests.first().json.value(QLatin1String("hashType")).toString(), QStringLiteral("SHA256"));
	// Each session is asked once more than it answers running: with 2 running answers Mobile-ID
	// makes 3 calls. Smart-ID goes through two sessions, certificate choice and signature, so 1
	// running answer makes 2 * 2 = 4.
	QCOMPARE(mock->callsOf(sid ? MockService::SidStatus : MockService::MidStatus).size(), sid ? 2 * (1 + running) : 1 + running);
	QVERIFY(!mock->lastSignature.isEmpty());
	// The long-term data came from the trust services.
	QVERIFY(services->tsaRequests > stamps);
	QVERIFY(services->ocspRequests > ocsp);

	QString why;
	QVERIFY2(isLongTermValid(*doc, who.cert, why), qPrintable(why));
	QVERIFY(doc->save());
	// An empty string means that no complaint was found; otherwise the comparison prints the
	// complaint.
	QCOMPARE(QString::fromStdString(signedcontainers::checkSaved(path8(path), {who.cert})), QString());
	const std::vector<std::string> entries = signedcontainers::entries(path8(path));
	QCOMPARE(std::count_if(entries.cbegin(), entries.cend(), [](const std::string &e) {
		// rfind with position 0 can match only at the start, so this counts the entries that begin
		// with the prefix.
		return e.rfind("META-INF/signatures", 0) == 0;
	}), 1);
	// The first document is gone before the container is opened again, so what follows rests on
	// the file alone.
	doc.reset();

	Scrivo again;
	QVERIFY(again.open(path, nullptr));
	QCOMPARE(again.documentModel()->rowCount(), 1);
	QCOMPARE(again.documentModel()->data(0), attachment);
	QVERIFY2(isLongTermValid(again, who.cert, why), qPrintable(why));
	QVERIFY(warnings.seen.isEmpty());
}

void RemoteRoadTest::cancelThenSign_data()
{
	QTest::addColumn<bool>("sid");
	QTest::newRow("Mobile-ID") << false;
	QTest::newRow("Smart-ID") << true;
}

void RemoteRoadTest::cancelThenSign()
{
	QFETCH(bool, sid);
	const testpki::Issued &who = sid ? smartId : services->qualified();
	mock->setSigner(who);
	WarningCapture warnings;
	// The flag is written as a number, which gives cancelled-0 and cancelled-1.
	std::unique_ptr<Scrivo> doc = draft(QStringLiteral("cancelled-%1").arg(sid), QStringLiteral("cancelled.txt"));
	QVERIFY(doc);
	const QString path = doc->fileName();

	// The user gives up while the service waits for the PIN: nothing is said, nothing is added.
	mock->running = 1000;
	mock->holdMs = 20;
	watcher->onProgress = [](QDialog *dialog) {
		// Clicked from the event loop rather than inside the callback, so that the dialog is
		// already running when the cancel arrives.
		QTimer::singleShot(0, dialog, [dialog] { dialog->findChild<QPushButton*>(QStringLiteral("cancel"))->click(); });
	};
	// False covers both ways to stop: init giving up or sign failing. In either case no warning
	// and no report may appear.
	QVERIFY(!signRemotely(*doc, sid, host.get()));
	QVERIFY2(warnings.seen.isEmpty(), qPrintable(warnings.titles().join(QLatin1String(", "))));
	QVERIFY(watcher->reports.isEmpty());
	QVERIFY(doc->signatures().isEmpty());
	QCOMPARE(doc->documentModel()->rowCount(), 1);
	// The draft was never saved, so a file here could only come from the cancelled signing.
	QVERIFY(!QFile::exists(path));

	// Signed again at once: the one signature of the container is sound.
	watcher->onProgress = {};
	mock->running = 0;
	mock->holdMs = 0;
	// The same document is used again on purpose: a half-made signature left by the cancel would
	// show up as a second one in the check below.
	QVERIFY(signRemotely(*doc, sid, host.get()));
	QVERIFY(warnings.seen.isEmpty());
	QString why;
	QVERIFY2(isLongTermValid(*doc, who.cert, why), qPrintable(why));
	QVERIFY(doc->save());
	QCOMPARE(QString::fromStdString(signedcontainers::checkSaved(path8(path), {who.cert})), QString());
}

QSCRIVO_TEST_MAIN(RemoteRoadTest)
#include "tst_remote_road.moc"
