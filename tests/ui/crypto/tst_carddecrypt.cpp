// Decrypting with the identity card through the main window while the card is pulled and put
// back: real pcscd with the virtual reader and an emulated card, SoftHSM behind the test
// PKCS#11 module. The decryption's worker is held where it starts; the window sees the card go
// and come back (the token manager's tokens and the card's data read again over PC/SC), but
// the encrypted container page follows only once the decryption has returned, and the
// decryption ends with the card's PIN.
#include "ApplicationTestMain.h"
#include "PinFiller.h"
#include "SoftHsm.h"
#include "TestModule.h"
#include "VCard.h"
#include "WarningCapture.h"
#include "../common/WorkerGate.h"

#include "CDocumentModel.h"
#include "ContainerPage.h"
#include "CredentialStore.h"
#include "CryptoDoc.h"
#include "MainAction.h"
#include "MainWindow.h"
#include "MainWindowForm.h"
#include "MemoryCredentialStore.h"
#include "QSigner.h"
#include "Settings.h"
#include "SslCertificate.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>

class CardDecryptTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void cardOutAndInDuringDecryption();

private:
	QTemporaryDir dir;
	std::unique_ptr<SoftHsm> hsm;
	std::unique_ptr<TestModule> module;
	std::unique_ptr<VCard> vcard;
	QSigner *signer = nullptr;
	QList<SoftHsm::Key> keys;
};

void CardDecryptTest::initTestCase()
{
	QVERIFY(dir.isValid());
	qRegisterMetaType<SslCertificate>();
	CredentialStore::setInstance(std::make_unique<MemoryCredentialStore>());
	Settings::ARCA2_USE_KEYSERVER.assign(false);
	const QString atr = QStringLiteral("3BDB960080B1FE451F830012233F536549440F9000F1");
	qputenv("QSCRIVO_PKCS11_MODULES", QStringLiteral("%1=%2").arg(SoftHsm::testModulePath(), atr).toLocal8Bit());
	module = std::make_unique<TestModule>(dir.path());
	hsm = std::make_unique<SoftHsm>(dir.path());
	const CK_SLOT_ID slot = hsm->initToken(QStringLiteral("ID CARD"), QStringLiteral("1234"));
	QVERIFY(slot);
	keys = hsm->addCardKeys(slot, QStringLiteral("1234"), {QLatin1String(SslCertificate::idCardPolicyArc) + QLatin1String(".1.1")});
	hsm->finish();
	QCOMPARE(keys.size(), 2);
	module->set({{QStringLiteral("slot_description"), VCard::readerName(0)}, {QStringLiteral("token_serial"), QStringLiteral("XQ1234567")}});

	vcard = std::make_unique<VCard>();
	signer = new QSigner(this);
	vcard->setCard(0, QJsonObject{
		{QStringLiteral("kind"), QStringLiteral("idemia")},
		{QStringLiteral("records"), QJsonArray{"VARDANE", "ILO", "N", "XQ", "01 01 1990", "90001010003", "XQ1234567", "31 12 2030"}},
		{QStringLiteral("auth"), QString::fromLatin1(keys[0].certDer.toHex())},
		{QStringLiteral("sign"), QString::fromLatin1(keys[1].certDer.toHex())},
	});
	vcard->insert(0);
	QTRY_COMPARE_WITH_TIMEOUT(signer->cache().size(), 2, 30000);
	QTRY_COMPARE_WITH_TIMEOUT(signer->authToken().cert(), keys[0].cert, 30000);
}

void CardDecryptTest::cleanupTestCase()
{
	delete signer;
	signer = nullptr;
	vcard.reset();
}

void CardDecryptTest::cardOutAndInDuringDecryption()
{
	const QString path = dir.filePath(QStringLiteral("for the card.arca2"));
	{
		QFile report(dir.filePath(QStringLiteral("report.txt")));
		QVERIFY(report.open(QFile::WriteOnly) && report.write("quarterly report\n") == 17);
		report.close();
		CryptoDoc doc;
		doc.clear(path, 2);
		QVERIFY(doc.documentModel()->addFile(dir.filePath(QStringLiteral("report.txt"))));
		doc.addKey(CryptoDoc::Key(keys[0].cert));
		QVERIFY(doc.encrypt());
	}
	MainWindow w;
	w.setAttribute(Qt::WA_DeleteOnClose, false);
	w.show();
	QVERIFY(QTest::qWaitForWindowExposed(&w));
	Ui::MainWindow *ui = w.form();
	w.selectPage(MainWindow::CryptoIntro);
	w.openFiles({path});
	QPointer<CryptoDoc> doc = w.findChild<CryptoDoc*>();
	QVERIFY(doc && doc->isEncrypted());
	QSignalSpy certs(ui->cryptoContainerPage, &ContainerPage::certChanged);
	// Queued after the window's own slots: once these ran, the window has seen the change.
	int tokens = 0, cardData = 0;
	QObject seen;
	connect(signer->smartCard(), &QSmartCard::tokenChanged, &seen, [&tokens] { ++tokens; });
	connect(signer->smartCard(), &QSmartCard::dataChanged, &seen, [&cardData] { ++cardData; });

	WarningCapture warnings;
	PinFiller pins({QStringLiteral("1234")});
	WorkerGate gate;
	gate.arm();
	bool held = false;
	QString during;
	QTimer watch;
	connect(&watch, &QTimer::timeout, &watch, [&] {
		if(gate.held() == 0)
			return;
		watch.stop();
		held = true;
		const int tokensBefore = tokens;
		vcard->remove(0);
		if(!QTest::qWaitFor([&] { return tokens > tokensBefore && signer->authToken().isEmpty(); }, 30000))
			during = QStringLiteral("the window did not see the card go");
		const int dataBefore = cardData;
		vcard->insert(0);
		if(during.isEmpty() && !QTest::qWaitFor([&] { return cardData > dataBefore && signer->authToken().cert() == keys[0].cert; }, 30000))
			during = QStringLiteral("the window did not read the card again");
		if(during.isEmpty() && !certs.isEmpty())
			during = QStringLiteral("the page looked at the container while it was being decrypted");
		gate.release();
	});
	watch.start(10);
	ui->cryptoContainerPage->findChild<MainAction*>()->findChild<QPushButton*>(QStringLiteral("mainAction"))->click();
	QVERIFY(held);
	QVERIFY2(during.isEmpty(), qPrintable(during));
	// Decrypted with the card that came back.
	QVERIFY2(doc && !doc->isEncrypted(), qPrintable(warnings.titles().join(QLatin1Char(','))));
	QCOMPARE(pins.seen.size(), 1);
	QCOMPARE(doc->documentModel()->rowCount(), 1);
	QCOMPARE(doc->documentModel()->data(0), QStringLiteral("report.txt"));
	// Now the page has followed the card, out and in, in order.
	QVERIFY(certs.size() >= 2);
	QVERIFY(certs.first().first().value<SslCertificate>().isNull());
	QCOMPARE(QSslCertificate(certs.last().first().value<SslCertificate>()), keys[0].cert);
	QVERIFY(warnings.seen.isEmpty());
	w.close();
}

QSCRIVO_TEST_MAIN(CardDecryptTest)
#include "tst_carddecrypt.moc"
