// The document's signing roads with the application's token manager over a SoftHSM token
// (through the test PKCS#11 module), as the main window signs and the container page
// extends.

#include "ApplicationTestMain.h"
#include "Corvania.h"
#include "PinFiller.h"
#include "ScrivoLibrary.h"
#include "SoftHsm.h"
#include "TestModule.h"
#include "WarningCapture.h"

#include "DocSignature.h"
#include "QPCSC.h"
#include "QSigner.h"
#include "Scrivo.h"
#include "ScrivoConf.h"
#include "SslCertificate.h"

#include <scrivo/Library.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

namespace {

const testpki::Pki &pki() { return testpki::Pki::instance(); }

using scrivolibrary::sha256;

const std::vector<signedcontainers::File> Files{{"contract.txt", "the contract\n"}};
const QRegularExpression UserAgent(QStringLiteral("^qscrivo4/4\\.11\\.0\\.0 \\(.+\\) Devices: .*$"));

} // namespace

class SigningTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void signWithCard();
	void extendWithCard();

private:
	QString make(const QString &name, const std::vector<const testpki::Issued *> &signers)
	{
		return QString::fromStdString(signedcontainers::make(QFile::encodeName(dir.filePath(name)).toStdString(), Files, signers));
	}

	QTemporaryDir dir;
	std::unique_ptr<SoftHsm> hsm;
	std::unique_ptr<TestModule> module;
	QSigner *signer = nullptr;
};

void SigningTest::initTestCase()
{
	QVERIFY(dir.isValid());
	qputenv("QSCRIVO_PKCS11_MODULES", SoftHsm::testModulePath().toLocal8Bit());
	module = std::make_unique<TestModule>(dir.path());
	hsm = std::make_unique<SoftHsm>(dir.path());
	const CK_SLOT_ID slot = hsm->initToken(QStringLiteral("card"), QStringLiteral("1234"));
	QVERIFY(slot);
	const QStringList idCard{QLatin1String(SslCertificate::idCardPolicyArc) + QLatin1String(".1.1")};
	SoftHsm::CertOptions auth, sign;
	auth.keyUsage = QStringLiteral("digitalSignature,keyEncipherment");
	auth.policies = sign.policies = idCard;
	sign.keyUsage = QStringLiteral("nonRepudiation");
	hsm->addKey(slot, QStringLiteral("1234"), SoftHsm::RSA2048, "\x01", auth);
	hsm->addKey(slot, QStringLiteral("1234"), SoftHsm::RSA2048, "\x02", sign);
	hsm->finish();

	QVERIFY(scrivolibrary::start(dir.filePath(QStringLiteral("conf"))));

	signer = new QSigner(this);
	// What the PC/SC monitor does on a card change: the token is read at once.
	Q_EMIT QPCSC::instance()->cardChanged();
	QTRY_VERIFY_WITH_TIMEOUT(!signer->signToken().isEmpty(), 30000);
	QCOMPARE(QSigner::instance(), signer);
}

void SigningTest::cleanupTestCase()
{
	delete signer;
	signer = nullptr;
	scrivolibrary::stop();
	// The ended token thread frees Qt's record of it on its own way out.
	QTest::qWait(200);
}

void SigningTest::signWithCard()
{
	const QString path = make(QStringLiteral("unsigned.asice"), {});
	const QByteArray before = sha256(path);
	Scrivo doc;
	QVERIFY(doc.open(path, nullptr));
	WarningCapture capture;
	PinFiller filler({QStringLiteral("1234")});
	QVERIFY(!doc.sign(QString::fromUtf8(corvania::city), {}, {}, QStringLiteral("XQ"), QStringLiteral("Member"), signer));
	// The card's signer was configured for the library.
	QCOMPARE(signer->profile(), std::string("time-stamp"));
	QCOMPARE(signer->city(), std::string(corvania::city));
	QCOMPARE(signer->signerRoles(), std::vector<std::string>{"Member"});
	QVERIFY(UserAgent.match(QString::fromStdString(signer->userAgent())).hasMatch());
	// The card signed; the time-stamping service (a closed port here) cannot be reached, so
	// nothing is kept.
	QCOMPARE(capture.titles(), QStringList{"Failed to sign container"});
	QVERIFY(capture.seen.first().details.contains(QLatin1String("Time-stamping service")));
	QCOMPARE(filler.seen.size(), 1);
	QVERIFY(doc.signatures().isEmpty());
	QVERIFY(!doc.isModified());
	QCOMPARE(sha256(path), before);
}

void SigningTest::extendWithCard()
{
	const QString path = make(QStringLiteral("signed.asice"), {&pki().qualified});
	const QByteArray before = sha256(path);
	Scrivo doc;
	QVERIFY(doc.open(path, nullptr));
	signer->setUserAgent({});
	WarningCapture capture;
	QVERIFY(!doc.extend());
	QVERIFY(UserAgent.match(QString::fromStdString(signer->userAgent())).hasMatch());
	QCOMPARE(capture.titles(), QStringList{"Failed to extend container validity"});
	// The time-stamping service is on a closed port: the text names the network and the chain.
	QVERIFY(capture.seen.first().text.contains(QLatin1String("Please check the access to signing services and network settings.")));
	QVERIFY(capture.seen.first().text.contains(QLatin1String("Time-stamping service")));
	QCOMPARE(doc.signatures().size(), 1);
	QCOMPARE(doc.fileName(), path);
	QVERIFY(!doc.isModified());
	QCOMPARE(sha256(path), before);
}

QSCRIVO_TEST_MAIN(SigningTest)
#include "tst_signing.moc"
