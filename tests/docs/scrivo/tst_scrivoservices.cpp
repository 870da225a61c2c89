// The signature-container document against the trust services on 127.0.0.1: signing with
// "time-stamp" and with DefaultLTA gives valid signatures, extension in place and the wrap
// with their dialogs, a PDF validated online after consent, and an SCRV file unwrapped from
// its time-stamped ASiC-S with the cut-off flag; a failing service shows its message and
// leaves the container as it was, a silent responder leaves the status unknown.

#include "ApplicationTestMain.h"
#include "ConfigFixture.h"
#include "Corvania.h"
#include "DialogDriver.h"
#include "ScrivoLibrary.h"
#include "SignedContainers.h"
#include "TestServer.h"
#include "TrustServices.h"
#include "WarningCapture.h"

#include "CredentialStore.h"
#include "DocSignature.h"
#include "DocumentModel.h"
#include "MemoryCredentialStore.h"
#include "QSigner.h"
#include "Scrivo.h"
#include "ScrivoConf.h"
#include "Settings.h"

#include <scrivo/Container.h>
#include <scrivo/Library.h>
#include <scrivo/OnlineValidation.h>

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QFileDialog>
#include <QtTest/QtTest>

using signedcontainers::File;

namespace {

std::string path8(const QString &path) { return QFile::encodeName(path).toStdString(); }

QByteArray base64(const scrivo::X509Cert &cert)
{
	const std::vector<unsigned char> der = cert.der();
	return QByteArray(reinterpret_cast<const char *>(der.data()), qsizetype(der.size())).toBase64();
}

const std::vector<File> TwoFiles{{"first.txt", "first file\n"}, {"second.bin", std::string("\0\1\2 second", 10)}};

// The validation service names the signer "SURNAME,GIVEN".
const std::string SignedBy = std::string(corvania::holder.surname) + ',' + corvania::holder.given;

const std::string PassedPdf = R"({"signatures": [{"id": "p1", "indication": "TOTAL-PASSED", "qualified": true,
	"format": "PAdES_BASELINE_LT", "signedBy": ")" + SignedBy + R"(", "bestSignatureTime": "2024-05-01T10:00:05Z"}]})";

} // namespace

class ScrivoServicesTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void init();
	void signWithTimeStamp_data();
	void signWithTimeStamp();
	void signNotQualifiedIsRestricted();
	void signFailuresAreShownAndAddNothing_data();
	void signFailuresAreShownAndAddNothing();
	void responderDownIsUnknown();
	void containerWarningInTheStatus();
	void extendInPlace_data();
	void extendInPlace();
	void extendWraps();
	void extendFailuresChangeNothing_data();
	void extendFailuresChangeNothing();
	void pdfValidatedAfterConsent_data();
	void pdfValidatedAfterConsent();
	void scrvUnwrappedWithCutoff_data();
	void scrvUnwrappedWithCutoff();

private:
	QString file(const QString &name) const { return dir.filePath(name); }
	// A container of two files signed through the library by who with the profile.
	QString signedBy(const QString &name, const std::vector<std::pair<const testpki::Issued *, std::string>> &signers)
	{
		auto c = scrivo::Container::createPtr(path8(file(name)));
		for(const File &f : TwoFiles)
			c->addDataFile(f.name, std::vector<unsigned char>(f.content.begin(), f.content.end()),
				f.name == "first.txt" ? "text/plain" : "application/octet-stream");
		for(const auto &[who, profile] : signers)
		{
			SoftSigner signer(*who);
			signer.setProfile(profile);
			c->sign(&signer);
		}
		c->save();
		return file(name);
	}

	QTemporaryDir dir;
	std::unique_ptr<testservices::TrustServices> services;
	TestServer config;
	QSigner *signer = nullptr;
};

void ScrivoServicesTest::initTestCase()
{
	QVERIFY(dir.isValid());
	CredentialStore::setInstance(std::make_unique<MemoryCredentialStore>());
	services = std::make_unique<testservices::TrustServices>();
	// The central configuration names the services; its own address answers, so that the
	// consent to online validation is asked.
	config.setResponse("/config.json", QByteArray());
	QVERIFY(config.start());
	const QByteArray members = "\"TSL-CERTS\": [\"" + base64(testpki::Pki::instance().tsl.cert) + "\"], "
		"\"TSL-URL\": \"" + QByteArray::fromStdString(services->tslUrl()) + "\", "
		"\"TSA-URL\": \"" + QByteArray::fromStdString(services->tsaUrl()) + "\", "
		"\"KALVO-URL\": \"" + QByteArray::fromStdString(services->validationUrl()) + "\", "
		"\"KALVO-CERT\": \"" + base64(services->tlsServer().cert) + "\"";
	QVERIFY(ConfigFixture::installBuiltIn(file(QStringLiteral("conf")), ConfigFixture::document(1, members),
		QUrl(config.base() + QStringLiteral("/config.json"))));
	auto *conf = new ScrivoConf;
	scrivo::Conf::init(conf);
	services->writeCache(conf->TSLCache());
	scrivo::initialize("qscrivo4-test");
	onLibraryInitialized(nullptr);
	// The token manager only names the program to the services here.
	signer = new QSigner(this);
}

void ScrivoServicesTest::cleanupTestCase()
{
	delete signer;
	signer = nullptr;
	scrivo::terminate();
	scrivo::Conf::init(nullptr);
	services.reset();
}

void ScrivoServicesTest::init()
{
	Settings::DEFAULT_LTA.clear();
	services->setValidationReply(200, PassedPdf);
	services->tsaHttpStatus = 200;
	services->tsaClockOffset = 0;
	services->ocspHttpStatus = 200;
}

void ScrivoServicesTest::signWithTimeStamp_data()
{
	QTest::addColumn<bool>("lta");
	QTest::addColumn<QString>("profile");
	QTest::newRow("time-stamp") << false << "BES/time-stamp";
	QTest::newRow("DefaultLTA") << true << "BES/time-stamp-archive";
}

void ScrivoServicesTest::signWithTimeStamp()
{
	QFETCH(bool, lta);
	QFETCH(QString, profile);
	Settings::DEFAULT_LTA.assign(lta);
	const QString path = QString::fromStdString(signedcontainers::make(path8(file(QStringLiteral("sign-%1.asice").arg(lta))), TwoFiles, {}));
	Scrivo doc;
	QVERIFY(doc.open(path, nullptr));
	SoftSigner soft(services->qualified());
	WarningCapture capture;
	QVERIFY(doc.sign(QString::fromUtf8(corvania::city), {}, {}, QStringLiteral("XQ"), QStringLiteral("Director"), &soft));
	QVERIFY2(capture.seen.isEmpty(), qPrintable(capture.titles().join(QLatin1String(", "))));
	QCOMPARE(doc.signatures().size(), 1);
	const DocSignature s = doc.signatures().first();
	QCOMPARE(int(s.status()), int(DocSignature::Valid));
	QCOMPARE(s.profile(), profile);
	QVERIFY(s.signingTime().isValid());
	QCOMPARE(s.hashValue().size(), 32);
	QVERIFY(doc.save());
	QCOMPARE(QString::fromStdString(signedcontainers::checkSaved(path8(path), {services->qualified().cert})), QString());
	Scrivo again;
	QVERIFY(again.open(path, nullptr));
	QCOMPARE(again.signatures().size(), 1);
	QCOMPARE(int(again.signatures().first().status()), int(DocSignature::Valid));
	QCOMPARE(again.signatures().first().signature()->ArchiveTimeStamps().size(), size_t(lta ? 1 : 0));
}

void ScrivoServicesTest::signNotQualifiedIsRestricted()
{
	const QString path = QString::fromStdString(signedcontainers::make(path8(file(QStringLiteral("plain.asice"))), TwoFiles, {}));
	Scrivo doc;
	QVERIFY(doc.open(path, nullptr));
	SoftSigner soft(services->plain());
	WarningCapture capture;
	QVERIFY(doc.sign({}, {}, {}, {}, {}, &soft));
	QCOMPARE(int(doc.signatures().first().status()), int(DocSignature::Restricted));
}

void ScrivoServicesTest::signFailuresAreShownAndAddNothing_data()
{
	QTest::addColumn<bool>("revokedSigner");
	QTest::addColumn<int>("tsaStatus");
	QTest::addColumn<int>("ocspStatus");
	QTest::addColumn<long>("tsaClock");
	QTest::addColumn<QString>("text");
	QTest::newRow("time-stamping refused") << false << 403 << 200 << 0L << "Check your Time-Stamping service access settings.";
	QTest::newRow("no time-stamping at that path") << false << 404 << 200 << 0L << "Signing service URL is incorrect.";
	QTest::newRow("responder fails") << false << 200 << 502 << 0L << "Please check your internet connection and network settings.";
	QTest::newRow("too many requests") << false << 429 << 200 << 0L
		<< "The limit for digital signatures per month has been reached for this IP address.";
	QTest::newRow("revoked") << true << 200 << 200 << 0L << "Certificate status revoked";
	QTest::newRow("time-stamp an hour ahead") << false << 200 << 200 << 3600L << "Please check your computer time.";
}

void ScrivoServicesTest::signFailuresAreShownAndAddNothing()
{
	QFETCH(bool, revokedSigner);
	QFETCH(int, tsaStatus);
	QFETCH(int, ocspStatus);
	QFETCH(long, tsaClock);
	QFETCH(QString, text);
	const QString path = QString::fromStdString(signedcontainers::make(path8(file(QStringLiteral("failing.asice"))), TwoFiles, {}));
	const std::vector<std::string> entries = signedcontainers::entries(path8(path));
	Scrivo doc;
	QVERIFY(doc.open(path, nullptr));
	services->tsaHttpStatus = tsaStatus;
	services->ocspHttpStatus = ocspStatus;
	services->tsaClockOffset = tsaClock;
	SoftSigner soft(revokedSigner ? services->revoked() : services->qualified());
	WarningCapture capture;
	QVERIFY(!doc.sign({}, {}, {}, {}, {}, &soft));
	QCOMPARE(capture.titles(), QStringList{"Failed to sign container"});
	QVERIFY2(capture.seen.first().text.startsWith(text), qPrintable(capture.seen.first().text));
	QVERIFY(!capture.seen.first().details.isEmpty());
	QVERIFY(doc.signatures().isEmpty());
	QVERIFY(!doc.isModified());
	// Nothing half made stays in the container: saving writes it as it was.
	QVERIFY(doc.save());
	QCOMPARE(signedcontainers::entries(path8(path)), entries);
	Scrivo again;
	QVERIFY(again.open(path, nullptr));
	QVERIFY(again.signatures().isEmpty());
}

void ScrivoServicesTest::responderDownIsUnknown()
{
	// A signature without revocation data is asked about at open: no answer is no verdict.
	const QString path = signedBy(QStringLiteral("asked.asice"), {{&services->qualified(), "BES"}});
	services->ocspHttpStatus = 503;
	Scrivo doc;
	QVERIFY(doc.open(path, nullptr));
	QCOMPARE(int(doc.signatures().first().status()), int(DocSignature::Unknown));
	services->ocspHttpStatus = 200;
	Scrivo again;
	QVERIFY(again.open(path, nullptr));
	QCOMPARE(int(again.signatures().first().status()), int(DocSignature::Valid));
}

// A misplaced mimetype entry makes a valid signature valid with warnings, with the finding in
// its error text; saving the document writes the sound layout and the finding goes, a copy
// elsewhere leaves the document's own file, and the finding, as they are.
void ScrivoServicesTest::containerWarningInTheStatus()
{
	const QString sound = signedBy(QStringLiteral("mimetype-sound.asice"), {{&services->qualified(), "BES"}});
	const QString path = file(QStringLiteral("mimetype-moved.asice"));
	std::string log;
	QVERIFY2(testpki::run("python3 " QSCRIVO_SOURCE_DIR "/tests/scrivo/ziptool.py " + path8(sound) + " " + path8(path) + " move mimetype 1", &log) == 0, log.c_str());
	{
		Scrivo doc;
		QVERIFY(doc.open(sound, nullptr));
		QVERIFY(doc.containerWarnings().isEmpty());
		QCOMPARE(int(doc.signatures().first().status()), int(DocSignature::Valid));
		QCOMPARE(doc.signatures().first().lastError(), QString());
	}
	Scrivo doc;
	QVERIFY(doc.open(path, nullptr));
	QCOMPARE(doc.containerWarnings().size(), 1);
	QVERIFY2(doc.containerWarnings().first().contains(QLatin1String("is not the first entry")), qPrintable(doc.containerWarnings().first()));
	const DocSignature s = doc.signatures().first();
	QCOMPARE(int(s.status()), int(DocSignature::Warning));
	QVERIFY2(s.lastError().contains(QLatin1String("is not the first entry")), qPrintable(s.lastError()));

	QVERIFY(doc.saveAs(file(QStringLiteral("mimetype-copy.asice"))));
	QCOMPARE(signedcontainers::entries(path8(path)).front(), std::string("META-INF/manifest.xml"));
	QCOMPARE(doc.containerWarnings().size(), 1);
	QCOMPARE(int(doc.signatures().first().status()), int(DocSignature::Warning));

	QVERIFY(doc.save());
	QCOMPARE(signedcontainers::entries(path8(path)).front(), std::string("mimetype"));
	QVERIFY(doc.containerWarnings().isEmpty());
	QCOMPARE(int(doc.signatures().first().status()), int(DocSignature::Valid));
	QCOMPARE(doc.signatures().first().lastError(), QString());
}

void ScrivoServicesTest::extendInPlace_data()
{
	QTest::addColumn<bool>("allLongTerm");
	QTest::addColumn<QString>("text");
	QTest::newRow("all") << true << "All signatures extended successfully.";
	QTest::newRow("one of two") << false << "Extended 1 of 2 signatures.";
}

void ScrivoServicesTest::extendInPlace()
{
	QFETCH(bool, allLongTerm);
	QFETCH(QString, text);
	const QString path = signedBy(QStringLiteral("extend-%1.asice").arg(allLongTerm),
		{{&services->qualified(), "time-stamp"}, {&services->qualifiedEc(), allLongTerm ? "time-stamp" : "BES"}});
	Scrivo doc;
	QVERIFY(doc.open(path, nullptr));
	WarningCapture capture;
	QVERIFY(doc.extend());
	QCOMPARE(capture.titles(), QStringList{"Container validity extended"});
	QCOMPARE(capture.seen.first().text, text);
	QCOMPARE(doc.signatures().size(), 2);
	QCOMPARE(doc.signatures().first().profile(), QStringLiteral("BES/time-stamp-archive"));
	QCOMPARE(int(doc.signatures().first().status()), int(DocSignature::Valid));
	QCOMPARE(int(doc.signatures().last().status()), int(DocSignature::Valid));
	QVERIFY(!doc.isModified());
	// Saved in place, and independently sound.
	QCOMPARE(QString::fromStdString(signedcontainers::checkSaved(path8(path), {services->qualified().cert, services->qualifiedEc().cert})),
		QString());
	Scrivo again;
	QVERIFY(again.open(path, nullptr));
	QCOMPARE(again.signatures().first().signature()->ArchiveTimeStamps().size(), size_t(1));
}

void ScrivoServicesTest::extendWraps()
{
	const QString path = signedBy(QStringLiteral("wrap.asice"), {{&services->qualified(), "BES"}});
	const QString chosen = file(QStringLiteral("wrapped.asics"));
	const QByteArray before = scrivolibrary::sha256(path);
	// Cancelled at the save dialog: the document is left as it was.
	{
		Scrivo doc;
		QVERIFY(doc.open(path, nullptr));
		DialogDriver driver;
		driver.then<QFileDialog>([](QFileDialog *d) { d->reject(); });
		driver.start();
		WarningCapture capture;
		QVERIFY(!doc.extend());
		QVERIFY(driver.done());
		QCOMPARE(doc.fileName(), path);
		QCOMPARE(doc.signatures().size(), 1);
		QVERIFY(doc.timestamps().isEmpty());
		QVERIFY(!QFile::exists(chosen));
	}
	Scrivo doc;
	QVERIFY(doc.open(path, nullptr));
	DialogDriver driver;
	driver.then<QFileDialog>([chosen](QFileDialog *d) {
		chooseFile(d, chosen);
		static_cast<QDialog *>(d)->accept();
	});
	driver.start();
	WarningCapture capture;
	QVERIFY(doc.extend());
	QVERIFY(driver.done());
	QCOMPARE(capture.titles(), QStringList{"Container validity cannot be extended"});
	QCOMPARE(capture.seen.first().text, QStringLiteral("Failed to extend signatures and wrapped to timestamped container."));
	QCOMPARE(doc.fileName(), chosen);
	QVERIFY(!doc.isModified());
	QCOMPARE(signedcontainers::entries(path8(chosen)), (std::vector<std::string>{"mimetype", "wrap.asice", "META-INF/timestamp.tst"}));
	QCOMPARE(doc.signatures().size(), 1);
	QVERIFY(doc.signatures().first().isTimeStamp());
	QCOMPARE(int(doc.signatures().first().status()), int(DocSignature::Valid));
	QCOMPARE(scrivolibrary::sha256(path), before);
}

void ScrivoServicesTest::extendFailuresChangeNothing_data()
{
	QTest::addColumn<int>("tsaStatus");
	QTest::addColumn<QString>("text");
	QTest::newRow("refused") << 403 << "Check your Time-Stamping service access settings.";
	QTest::newRow("service fails") << 503 << "Please check the access to signing services and network settings.";
	QTest::newRow("no service at that path") << 404 << "Signing service URL is incorrect.";
}

void ScrivoServicesTest::extendFailuresChangeNothing()
{
	QFETCH(int, tsaStatus);
	QFETCH(QString, text);
	const QString path = signedBy(QStringLiteral("keep.asice"), {{&services->qualified(), "time-stamp"}});
	const QByteArray before = scrivolibrary::sha256(path);
	Scrivo doc;
	QVERIFY(doc.open(path, nullptr));
	services->tsaHttpStatus = tsaStatus;
	WarningCapture capture;
	QVERIFY(!doc.extend());
	QCOMPARE(capture.titles(), QStringList{"Failed to extend container validity"});
	QVERIFY2(capture.seen.first().text.startsWith(text), qPrintable(capture.seen.first().text));
	QCOMPARE(scrivolibrary::sha256(path), before);
	QCOMPARE(doc.signatures().size(), 1);
	QCOMPARE(doc.signatures().first().profile(), QStringLiteral("BES/time-stamp"));
	QVERIFY(doc.signatures().first().signature()->ArchiveTimeStamps().empty());
	services->tsaHttpStatus = 200;
	QCOMPARE(int(doc.signatures().first().status()), int(DocSignature::Valid));
}

void ScrivoServicesTest::pdfValidatedAfterConsent_data()
{
	QTest::addColumn<int>("answer");
	QTest::newRow("agreed") << 0x4000;
	QTest::newRow("refused") << 0;
}

void ScrivoServicesTest::pdfValidatedAfterConsent()
{
	QFETCH(int, answer);
	const QString path = file(QStringLiteral("signed.pdf"));
	QVERIFY(ConfigFixture::writeFile(path, "%PDF-1.7\n/SubFilter /ETSI.CAdES.detached\n%%EOF\n"));
	const int sent = services->validationRequests;
	WarningCapture capture;
	capture.answers = {answer};
	Scrivo doc;
	QCOMPARE(doc.open(path, nullptr), answer == 0x4000);
	QCOMPARE(capture.titles(), QStringList{"Send document to Kalvo"});
	if(answer != 0x4000)
	{
		QCOMPARE(services->validationRequests.load(), sent);
		return;
	}
	QCOMPARE(services->validationRequests.load(), sent + 1);
	QVERIFY(doc.isPDF());
	QCOMPARE(doc.signatures().size(), 1);
	const DocSignature s = doc.signatures().first();
	QCOMPARE(int(s.status()), int(DocSignature::Valid));
	QCOMPARE(s.profile(), QStringLiteral("PAdES_BASELINE_LT"));
	QCOMPARE(s.signerName(), QString::fromStdString(SignedBy));
	QCOMPARE(s.signingTime(), QDateTime(QDate(2024, 5, 1), QTime(10, 0, 5), Qt::UTC));
}

void ScrivoServicesTest::scrvUnwrappedWithCutoff_data()
{
	QTest::addColumn<QString>("stamped");
	QTest::addColumn<bool>("cutoff");
	QTest::newRow("a second before") << "2018-06-30T23:59:59Z" << true;
	QTest::newRow("at the cut-off") << "2018-07-01T00:00:00Z" << false;
}

void ScrivoServicesTest::scrvUnwrappedWithCutoff()
{
	QFETCH(QString, stamped);
	QFETCH(bool, cutoff);
	const std::string scrv = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<scrv:ScrvFile xmlns:scrv=\"") +
		scrivo::online::SCRV_NAMESPACE + "\" version=\"1\"><scrv:DataFile Id=\"D0\" Filename=\"contract.txt\" MimeType=\"text/plain\">"
		"aGVsbG8K</scrv:DataFile><scrv:Signature Id=\"S0\"/><scrv:Signature Id=\"S1\"/></scrv:ScrvFile>\n";
	const QDateTime at = QDateTime::fromString(stamped, Qt::ISODate);
	const std::string token = services->timeStampToken(scrv, std::time_t(at.toSecsSinceEpoch()));
	QVERIFY(!token.empty());
	const QString path = file(QStringLiteral("old-%1.asics").arg(cutoff));
	testpki::writeZip(path8(path), {{"mimetype", scrivo::Container::MIMETYPE_ASIC_S}, {"contract.scrv", scrv},
		{"META-INF/timestamp.tst", token}});
	services->setValidationReply(200, R"({"signatures": [{"id": "S0", "indication": "TOTAL-PASSED", "qualified": true},
		{"id": "S1", "indication": "TOTAL-PASSED", "qualified": true}]})");
	WarningCapture capture;
	capture.answers = {0x4000};
	Scrivo doc;
	QVERIFY(doc.open(path, nullptr));
	QCOMPARE(capture.titles(), QStringList{"Send document to Kalvo"});
	// The SCRV file's files and signatures are shown; the wrapper's signature is its time-stamp.
	QCOMPARE(doc.documentModel()->rowCount(), 1);
	QCOMPARE(doc.documentModel()->data(0), QStringLiteral("contract.txt"));
	QCOMPARE(doc.signatures().size(), 2);
	for(const DocSignature &s : doc.signatures())
	{
		QCOMPARE(s.archivedBeforeCutoff(), cutoff);
		QCOMPARE(int(s.status()), int(DocSignature::Valid));
	}
	QCOMPARE(doc.timestamps().size(), 1);
	QVERIFY(doc.timestamps().first().isTimeStamp());
	QVERIFY(!doc.timestamps().first().archivedBeforeCutoff());
	QCOMPARE(doc.timestamps().first().signingTime(), at);
}

QSCRIVO_TEST_MAIN(ScrivoServicesTest)
#include "tst_scrivoservices.moc"
