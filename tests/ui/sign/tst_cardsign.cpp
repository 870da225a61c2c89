// Signing with the identity card through the main window: real pcscd with the virtual reader
// and an emulated card, SoftHSM behind the test PKCS#11 module, the library's trust services
// on 127.0.0.1. A PIN entry cancelled on an opened signed PDF drops the container made for
// the signing (no file left) and shows the PDF again; a signature the library refuses leaves
// the new container unsigned; a certificate of the trust services' CA on the card's signing key
// makes a valid long-term signature, saved.
#include "../../core/base/ApplicationTestMain.h"
#include "ConfigFixture.h"
#include "Corvania.h"
#include "PinFiller.h"
#include "ScrivoLibrary.h"
#include "SignedContainers.h"
#include "SoftHsm.h"
#include "TestModule.h"
#include "TestServer.h"
#include "TrustServices.h"
#include "VCard.h"
#include "WarningCapture.h"
#include "WindowNotices.h"
#include "WindowServices.h"

#include "Actions.h"
#include "CredentialStore.h"
#include "DocSignature.h"
#include "MainWindow.h"
#include "MemoryCredentialStore.h"
#include "QSigner.h"
#include "Scrivo.h"
#include "SslCertificate.h"
#include "WaitDialog.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QStackedWidget>

using namespace torvik::qscrivo4;

class CardSignTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void cancelledPinOnPdf();
	void untrustedCard();
	void trustedCard();

private:
	// Makes the token with this certificate the signing one, as the card pop-up does.
	bool selectSignCert(const QSslCertificate &cert);

	QTemporaryDir dir;
	std::unique_ptr<SoftHsm> hsm;
	std::unique_ptr<TestModule> module;
	std::unique_ptr<VCard> vcard;
	std::unique_ptr<testservices::TrustServices> services;
	TestServer config;
	QSigner *signer = nullptr;
	QList<SoftHsm::Key> keys;
	// The card's signing certificate (keys[1]), issued by the trust services' CA.
	testpki::Issued trusted;
};

void CardSignTest::initTestCase()
{
	QVERIFY(dir.isValid());
	CredentialStore::setInstance(std::make_unique<MemoryCredentialStore>());
	const QString atr = QStringLiteral("3BDB960080B1FE451F830012233F536549440F9000F1");
	qputenv("QSCRIVO_PKCS11_MODULES", QStringLiteral("%1=%2").arg(SoftHsm::testModulePath(), atr).toLocal8Bit());
	module = std::make_unique<TestModule>(dir.path());
	hsm = std::make_unique<SoftHsm>(dir.path());
	const CK_SLOT_ID slot = hsm->initToken(QString::fromUtf8(corvania::holder.surname), QStringLiteral("1234"));
	QVERIFY(slot);
	const QStringList idCard{QLatin1String(SslCertificate::tspPolicyArc) + QLatin1String(".1.2")};
	keys = hsm->addCardKeys(slot, QStringLiteral("1234"), idCard);
	// The card's signing certificate comes from the trust services' CA (its responder in the
	// AIA); a second signing key keeps a certificate of the fixture's own CA, which no trusted
	// list knows.
	services = std::make_unique<testservices::TrustServices>();
	trusted = services->issueSigner(corvania::holder.surname, keys[1].publicEvp, true, corvania::holder.serialNumber(),
		{idCard.first().toStdString()});
	const std::vector<unsigned char> trustedDer = trusted.cert.der();
	keys[1].certDer = QByteArray(reinterpret_cast<const char *>(trustedDer.data()), qsizetype(trustedDer.size()));
	keys[1].cert = QSslCertificate(keys[1].certDer, QSsl::Der);
	QVERIFY(!keys[1].cert.isNull());
	QVERIFY(hsm->replaceCertificate(slot, QStringLiteral("1234"), keys[1].id, keys[1].certDer));
	SoftHsm::CertOptions sign;
	sign.keyUsage = QStringLiteral("nonRepudiation");
	sign.policies = idCard;
	keys.append(hsm->addKey(slot, QStringLiteral("1234"), SoftHsm::P384, "\x03", sign));
	QVERIFY(!keys[2].certDer.isEmpty());
	hsm->finish();
	module->set({{QStringLiteral("slot_description"), VCard::readerName(0)}, {QStringLiteral("token_serial"), QStringLiteral("AB0012345")}});

	// The configuration names the time-stamping and validation services; its own address answers.
	config.setResponse("/config.json", QByteArray());
	QVERIFY(config.start());
	QVERIFY(scrivolibrary::start(dir.filePath(QStringLiteral("library"))));
	QVERIFY(ConfigFixture::installBuiltIn(dir.filePath(QStringLiteral("conf")), ConfigFixture::document(1, serviceMembers(*services)),
		QUrl(config.base() + QStringLiteral("/config.json"))));

	vcard = std::make_unique<VCard>();
	signer = new QSigner(this);
	vcard->setCard(0, QJsonObject{
		{QStringLiteral("kind"), QStringLiteral("idemia")},
		{QStringLiteral("records"), QJsonArray{corvania::holder.surname, corvania::holder.given, "N", "XQ", "08 01 1980", corvania::holder.code, "AB0012345", "31 12 2030"}},
		{QStringLiteral("auth"), QString::fromLatin1(keys[0].certDer.toHex())},
		{QStringLiteral("sign"), QString::fromLatin1(keys[1].certDer.toHex())},
	});
	vcard->insert(0);
	// The authentication key and both signing keys.
	QTRY_COMPARE_WITH_TIMEOUT(signer->cache().size(), 3, 30000);
	QVERIFY(!signer->signToken().isEmpty());
}

bool CardSignTest::selectSignCert(const QSslCertificate &cert)
{
	for(const TokenData &t: signer->cache())
	{
		if(t.cert() != cert)
			continue;
		signer->selectCard(t);
		return signer->signToken().cert() == cert && t.card() == QLatin1String("AB0012345");
	}
	return false;
}

void CardSignTest::cleanupTestCase()
{
	delete signer;
	signer = nullptr;
	vcard.reset();
	scrivolibrary::stop();
	services.reset();
}

void CardSignTest::cancelledPinOnPdf()
{
	const QString pdf = dir.filePath(QStringLiteral("signed.pdf"));
	QVERIFY(writeSignedPdf(*services, pdf));
	const QByteArray before = ConfigFixture::readFile(pdf);
	MainWindow w;
	w.setAttribute(Qt::WA_DeleteOnClose, false);
	w.show();
	WarningCapture warnings;
	// The consent to online validation, each time the PDF is opened.
	warnings.answers = {0x4000};
	w.openFiles({pdf});
	QVERIFY(w.findChild<Scrivo*>() && w.findChild<Scrivo*>()->isPDF());
	warnings.clear();
	warnings.answers = {0x4000};
	PinFiller filler({QString()});
	w.onSignAction(SignWithCard, QString::fromUtf8(corvania::holder.code), {});
	QCOMPARE(filler.seen.size(), 1);
	QCOMPARE(filler.seen.first().labelPin, QStringLiteral("For using sign certificate enter PIN2"));
	// The cancel is no error to report; the PDF is opened again.
	QCOMPARE(warnings.titles(), QStringList{QStringLiteral("Send document to Kalvo")});
	auto *doc = w.findChild<Scrivo*>();
	QVERIFY(doc);
	QVERIFY(doc->isPDF());
	QCOMPARE(doc->fileName(), pdf);
	QCOMPARE(w.findChildren<Scrivo*>().size(), 1);
	QCOMPARE(w.form()->startScreen->currentIndex(), int(MainWindow::SignDetails));
	QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("signed.asice"))));
	QCOMPARE(ConfigFixture::readFile(pdf), before);
	QVERIFY(notices(w).isEmpty());
	w.close();
}

void CardSignTest::untrustedCard()
{
	// The PIN is typed and the second signing key signs, but no trusted list knows its
	// certificate's issuer: the document says so, and the new container stays as it was,
	// unsigned and unsaved.
	QVERIFY(selectSignCert(keys[2].cert));
	const QString txt = dir.filePath(QStringLiteral("a.txt"));
	QVERIFY(ConfigFixture::writeFile(txt, "a\n"));
	MainWindow w;
	w.setAttribute(Qt::WA_DeleteOnClose, false);
	w.show();
	w.openFiles({txt});
	auto *doc = w.findChild<Scrivo*>();
	QVERIFY(doc);
	WarningCapture warnings;
	PinFiller filler({QStringLiteral("1234")});
	w.onSignAction(SignWithCard, QString::fromUtf8(corvania::holder.code), {});
	QCOMPARE(filler.seen.size(), 1);
	QCOMPARE(warnings.titles(), QStringList{QStringLiteral("Failed to sign container")});
	QVERIFY(warnings.seen.first().details.contains(QLatin1String("is not known from the trusted lists")));
	QCOMPARE(w.findChild<Scrivo*>(), doc);
	QVERIFY(doc->signatures().isEmpty());
	QCOMPARE(doc->state(), SigDraft);
	QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("a.asice"))));
	QVERIFY(notices(w).isEmpty());
	QVERIFY(!WaitDialog::shared());
	warnings.answers = {0x800000};
	w.close();
}

void CardSignTest::trustedCard()
{
	// The card's key signs under the trust services' CA: the responder and the time-stamping
	// service answer, and the container is saved with a valid long-term signature.
	QVERIFY(selectSignCert(keys[1].cert));
	const QString txt = dir.filePath(QStringLiteral("card.txt"));
	const QString container = dir.filePath(QStringLiteral("card.asice"));
	QVERIFY(ConfigFixture::writeFile(txt, "card\n"));
	MainWindow w;
	w.setAttribute(Qt::WA_DeleteOnClose, false);
	w.show();
	w.openFiles({txt});
	QVERIFY(w.findChild<Scrivo*>());
	const int ocsp = services->ocspRequests, tsa = services->tsaRequests;
	WarningCapture warnings;
	PinFiller filler({QStringLiteral("1234")});
	w.onSignAction(SignWithCard, QString::fromUtf8(corvania::holder.code), {});
	QCOMPARE(filler.seen.size(), 1);
	QCOMPARE(filler.seen.first().labelPin, QStringLiteral("For using sign certificate enter PIN2"));
	QVERIFY2(warnings.seen.isEmpty(), qPrintable(warnings.titles().join(QLatin1String(", "))));
	QCOMPARE(notices(w), QStringList{QStringLiteral("The container has been successfully signed!")});
	QVERIFY(!WaitDialog::shared());
	QVERIFY(services->ocspRequests > ocsp);
	QVERIFY(services->tsaRequests > tsa);

	auto *doc = w.findChild<Scrivo*>();
	QVERIFY(doc);
	QCOMPARE(doc->fileName(), container);
	QVERIFY(!doc->isModified());
	QCOMPARE(w.form()->startScreen->currentIndex(), int(MainWindow::SignDetails));
	const auto checkSignature = [this](const Scrivo &d) {
		QCOMPARE(d.signatures().size(), 1);
		const DocSignature s = d.signatures().first();
		QCOMPARE(int(s.status()), int(DocSignature::Valid));
		QCOMPARE(s.profile(), QStringLiteral("BES/time-stamp"));
		QCOMPARE(s.cert(), keys[1].cert);
	};
	checkSignature(*doc);
	if(QTest::currentTestFailed())
		return;
	const std::string path = QFile::encodeName(container).toStdString();
	QCOMPARE(QString::fromStdString(signedcontainers::checkSaved(path, {trusted.cert})), QString());

	// Valid again when opened from the saved file.
	Scrivo reopened;
	QVERIFY(reopened.open(container, nullptr));
	checkSignature(reopened);
	if(QTest::currentTestFailed())
		return;
	QVERIFY(warnings.seen.isEmpty());
	w.close();
}

QSCRIVO_TEST_MAIN(CardSignTest)
#include "tst_cardsign.moc"
