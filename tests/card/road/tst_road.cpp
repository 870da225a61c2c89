// The road of a card signing with real pcscd, the virtual reader and an emulated card: the
// card is inserted, its token found, its data read, the PIN entered, a digest signed and
// verified; and the card model's code changes against the emulated card.
#include "Corvania.h"
#include "OpenSslCheck.h"
#include "PinFiller.h"
#include "PinUnblockFiller.h"
#include "SoftHsm.h"
#include "TestModule.h"
#include "ThreadSignalSpy.h"
#include "VCard.h"
#include "FakeSCard.h"

#include "FadeInNotification.h"
#include "PinUnblock.h"
#include "QPCSC.h"
#include "QPCSCReader.h"
#include "QPKCS11.h"
#include "QPKCS11Library.h"
#include "QSigner.h"
#include "QSmartCard.h"
#include "SslCertificate.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <openssl/x509.h>

#include <atomic>

namespace {

const QString idemiaAtr = QStringLiteral("3BDB960080B1FE451F830012233F536549440F9000F1");
const QString thalesAtr = QStringLiteral("3BFF9600008031FE438031B85365494464B085051012233F1D");

QStringList notices(QWidget *parent)
{
	QStringList result;
	for(FadeInNotification *n: parent->findChildren<FadeInNotification*>())
		result.append(n->text());
	return result;
}

} // namespace

class Road: public QObject
{
	Q_OBJECT
private slots:
	void initTestCase();
	void cleanupTestCase();
	void cleanup();
	void insertReadSignRemove();
	void moduleChoice();
	void pinChange_data();
	void pinChange();
	void pinpadChange_data();
	void pinpadChange();
	void reloadCard();

private:
	QJsonObject cardConfig(const QString &atr = {}) const;
	void insertCard();

	QTemporaryDir dir;
	std::unique_ptr<SoftHsm> hsm;
	std::unique_ptr<TestModule> module;
	std::unique_ptr<VCard> vcard;
	QSigner *signer = nullptr;
	QList<SoftHsm::Key> keys;
	QWidget window;
};

void Road::initTestCase()
{
	QVERIFY(dir.isValid());
	// The emulated IDEMIA card's module is the test module; a Thales card's is missing; there is
	// no default module: without a card there is no token at all.
	qputenv("QSCRIVO_PKCS11_MODULES", QStringLiteral("/nonexistent/thales-pkcs11.so=%1;%2=%3;/nonexistent/default-pkcs11.so")
		.arg(thalesAtr, SoftHsm::testModulePath(), idemiaAtr).toLocal8Bit());
	module = std::make_unique<TestModule>(dir.path());
	hsm = std::make_unique<SoftHsm>(dir.path());
	const CK_SLOT_ID slot = hsm->initToken(QString::fromUtf8(corvania::holder.surname), QStringLiteral("1234"));
	QVERIFY(slot);
	const QStringList idCard { QLatin1String(SslCertificate::tspPolicyArc) + QLatin1String(".1.2") };
	keys = hsm->addCardKeys(slot, QStringLiteral("1234"), idCard);
	hsm->finish();
	// The token stands in the virtual reader, and is the card of document AB0012345.
	module->set({ { QStringLiteral("slot_description"), VCard::readerName(0) },
		{ QStringLiteral("token_serial"), QStringLiteral("AB0012345") } });

	vcard = std::make_unique<VCard>();
	window.resize(600, 400);
	window.show();
}

void Road::cleanupTestCase()
{
	delete signer;
	signer = nullptr;
	vcard.reset();
}

void Road::cleanup()
{
	// A case that failed half-way leaves no card behind for the next one.
	for(int reader: {0, 1})
	{
		vcard->remove(reader);
		QTRY_VERIFY_WITH_TIMEOUT(!QPCSCReader(VCard::readerName(reader), QPCSC::instance()).isPresent(), 10000);
	}
}

QJsonObject Road::cardConfig(const QString &atr) const
{
	QJsonObject card {
		{ QStringLiteral("kind"), QStringLiteral("idemia") },
		{ QStringLiteral("records"), QJsonArray { corvania::holder.surname, corvania::holder.given, "N", "XQ", "08 01 1980",
			corvania::holder.code, "AB0012345", "31 12 2030" } },
		{ QStringLiteral("auth"), QString::fromLatin1(keys[0].certDer.toHex()) },
		{ QStringLiteral("sign"), QString::fromLatin1(keys[1].certDer.toHex()) },
	};
	if(!atr.isEmpty())
		card.insert(QStringLiteral("atr"), atr);
	return card;
}

void Road::insertCard()
{
	vcard->setCard(0, cardConfig());
	vcard->insert(0);
}

void Road::insertReadSignRemove()
{
	signer = new QSigner(this);
	// Sent from the token thread.
	ThreadSignalSpy cache(signer, &QSigner::cacheChanged);
	ThreadSignalSpy auth(signer, &QSigner::authDataChanged), sign(signer, &QSigner::signDataChanged);
	ThreadSignalSpy data(signer->smartCard(), &QSmartCard::dataChanged);
	// The first pass (without card) finds nothing.
	QTest::qWait(300);
	QVERIFY(signer->cache().isEmpty());

	insertCard();
	// The regular passes are ten minutes apart here: only the card change can wake the thread.
	QTRY_VERIFY_WITH_TIMEOUT(cache.size() == 1 && auth.size() == 1 && sign.size() == 1, 30000);
	const TokenData signToken = signer->signToken();
	QCOMPARE(signToken.card(), QStringLiteral("AB0012345"));
	QCOMPARE(signToken.reader(), VCard::readerName(0));
	QCOMPARE(signToken.cert(), keys[1].cert);
	QCOMPARE(signer->authToken().cert(), keys[0].cert);

	// The card model reads the card in that reader.
	QTRY_VERIFY_WITH_TIMEOUT(!data.isEmpty(), 10000);
	const QSmartCardData card = signer->smartCard()->data();
	QCOMPARE(card.card(), QStringLiteral("AB0012345"));
	QCOMPARE(card.reader(), VCard::readerName(0));
	QCOMPARE(card.data(QSmartCardData::Surname).toString(), QString::fromUtf8(corvania::holder.surname));
	QCOMPARE(card.data(QSmartCardData::PersonalCode).toString(), QString::fromUtf8(corvania::holder.code));
	QCOMPARE(card.data(QSmartCardData::BirthDate).toDate(), QDate(1980, 1, 8));
	QCOMPARE(card.authCert(), keys[0].cert);
	QCOMPARE(card.signCert(), keys[1].cert);
	QCOMPARE(int(card.retryCount(QSmartCardData::Pin2Type)), 3);

	// The signature library asks for the certificate, then signs a digest.
	QVERIFY(signer->cert().der() == std::vector<unsigned char>(keys[1].certDer.cbegin(), keys[1].certDer.cend()));
	PinFiller filler({ QStringLiteral("1234") });
	const QByteArray digest = QCryptographicHash::hash("SignedInfo", QCryptographicHash::Sha384);
	data.clear();
	const std::vector<unsigned char> in(digest.cbegin(), digest.cend());
	const std::vector<unsigned char> out = signer->sign("http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha384", in);
	QCOMPARE(filler.seen.size(), 1);
	QCOMPARE(filler.seen.first().labelPin, QStringLiteral("For using sign certificate enter PIN2"));
	EVP_PKEY *pub = check::publicKey(keys[1].cert);
	QVERIFY(check::verify(pub, nullptr, digest, QByteArray(reinterpret_cast<const char*>(out.data()), qsizetype(out.size()))));
	EVP_PKEY_free(pub);
	// Releasing the token read the counters again.
	QTRY_VERIFY_WITH_TIMEOUT(!data.isEmpty(), 10000);

	// Removing the card empties the list and both choices.
	cache.clear();
	auth.clear();
	sign.clear();
	vcard->remove(0);
	QTRY_VERIFY_WITH_TIMEOUT(cache.size() == 1 && auth.size() == 1 && sign.size() == 1, 30000);
	QVERIFY(signer->cache().isEmpty());
	QVERIFY(auth.first().first().value<TokenData>().isEmpty());
	QVERIFY(signer->signToken().isEmpty());
	QTRY_VERIFY(signer->smartCard()->token().isEmpty());
	QVERIFY(signer->smartCard()->data().isNull());
	// The other cases drive the card model and the module choice alone.
	delete signer;
	signer = nullptr;
	QTest::qWait(200);
}

void Road::moduleChoice()
{
	// No card: the default module of this table does not exist.
	QVERIFY(!QPKCS11::reload());
	// A card whose ATR differs in one byte selects nothing.
	QString other = idemiaAtr;
	other[other.size() - 1] = QLatin1Char('0');
	vcard->setCard(0, cardConfig(other));
	vcard->insert(0);
	QTRY_VERIFY_WITH_TIMEOUT(QPCSCReader(VCard::readerName(0), QPCSC::instance()).isPresent(), 10000);
	QVERIFY(!QPKCS11::reload());
	vcard->remove(0);
	QTRY_VERIFY_WITH_TIMEOUT(!QPCSCReader(VCard::readerName(0), QPCSC::instance()).isPresent(), 10000);

	// A Thales card first (its module is missing) and the IDEMIA card in the second reader:
	// the reader whose module loads decides.
	QJsonObject thales = cardConfig(thalesAtr);
	thales.insert(QStringLiteral("kind"), QStringLiteral("thales"));
	vcard->setCard(0, thales);
	vcard->insert(0);
	vcard->setCard(1, cardConfig());
	vcard->insert(1);
	QTRY_VERIFY_WITH_TIMEOUT(QPCSCReader(VCard::readerName(0), QPCSC::instance()).isPresent(), 10000);
	QTRY_VERIFY_WITH_TIMEOUT(QPCSCReader(VCard::readerName(1), QPCSC::instance()).isPresent(), 10000);
	std::shared_ptr<QPKCS11Library> lib = QPKCS11::reload();
	QVERIFY(lib);
	QCOMPARE(lib->loadedPath, SoftHsm::testModulePath());
	vcard->remove(0);
	vcard->remove(1);
	// pcscd watches each reader on its own: one reader seen empty says nothing of the other.
	QTRY_VERIFY_WITH_TIMEOUT(!QPCSCReader(VCard::readerName(0), QPCSC::instance()).isPresent(), 10000);
	QTRY_VERIFY_WITH_TIMEOUT(!QPCSCReader(VCard::readerName(1), QPCSC::instance()).isPresent(), 10000);
}

void Road::pinChange_data()
{
	QTest::addColumn<int>("type");
	QTest::addColumn<int>("action");
	QTest::addColumn<QString>("first");
	QTest::addColumn<QString>("code");
	QTest::addColumn<bool>("result");
	QTest::addColumn<QString>("notice");
	QTest::addColumn<QString>("codeAfter");

	QTest::newRow("change PIN1") << 1 << int(QSmartCard::ChangeWithPin) << "1234" << "2580" << false << "PIN1 changed!" << "2580";
	QTest::newRow("unblock PIN2") << 2 << int(QSmartCard::UnblockWithPuk) << "12345678" << "13579" << true
		<< "PIN2 has been changed and the certificate has been unblocked!" << "13579";
	QTest::newRow("wrong PUK") << 1 << int(QSmartCard::UnblockWithPuk) << "87654321" << "2580" << false
		<< "Wrong PUK code. You can try 2 more time(s)." << "1234";
	QTest::newRow("cancelled") << 1 << int(QSmartCard::ChangeWithPin) << QString() << QString() << false << QString() << "1234";
	QTest::newRow("PUK with the PUK") << 3 << int(QSmartCard::ChangeWithPuk) << QString() << QString() << false << QString() << "12345678";
	QTest::newRow("change PUK") << 3 << int(QSmartCard::ChangeWithPin) << "12345678" << "24681357" << false << "PUK changed!" << "24681357";
}

void Road::pinChange()
{
	QFETCH(int, type);
	QFETCH(int, action);
	QFETCH(QString, first);
	QFETCH(QString, code);
	QFETCH(bool, result);
	QFETCH(QString, notice);
	QFETCH(QString, codeAfter);

	insertCard();
	QSmartCard model;
	QSmartCard *smartCard = &model;
	QSignalSpy data(smartCard, &QSmartCard::dataChanged);
	TokenData token;
	token.setCard(QStringLiteral("AB0012345"));
	token.setReader(VCard::readerName(0));
	QTRY_VERIFY_WITH_TIMEOUT(QPCSCReader(VCard::readerName(0), QPCSC::instance()).isPresent(), 10000);
	smartCard->reloadCard(token, true);
	QCOMPARE(data.size(), 1);

	for(FadeInNotification *n: window.findChildren<FadeInNotification*>())
		delete n;
	PinUnblockFiller filler({{first, code}});
	QCOMPARE(smartCard->pinChange(QSmartCardData::PinType(type), QSmartCard::PinAction(action), &window), result);
	QCOMPARE(notices(&window), notice.isEmpty() ? QStringList() : QStringList { notice });
	QCOMPARE(filler.handled == 1, !(type == 3 && action == QSmartCard::ChangeWithPuk));
	const QJsonObject state = vcard->state(0);
	QCOMPARE(state.value(QStringLiteral("codes")).toObject().value(QString::number(type)).toString(), codeAfter);
	// The counters shown afterwards are the card's, and an operation that reached the card
	// announces them.
	const int firstType = action == QSmartCard::ChangeWithPin ? type : 3;
	const int tries = state.value(QStringLiteral("tries")).toObject().value(QString::number(firstType)).toInt();
	QCOMPARE(int(smartCard->data().retryCount(QSmartCardData::PinType(firstType))), tries);
	const bool reached = !notice.isEmpty();
	QCOMPARE(data.size(), reached ? 2 : 1);
	if(reached)
		QCOMPARE(int(data.last().first().value<QSmartCardData>().retryCount(QSmartCardData::PinType(firstType))), tries);
	vcard->remove(0);
	QTRY_VERIFY_WITH_TIMEOUT(!QPCSCReader(VCard::readerName(0), QPCSC::instance()).isPresent(), 10000);
}

void Road::pinpadChange_data()
{
	QTest::addColumn<QString>("sw");
	QTest::addColumn<QString>("notice");
	QTest::newRow("changed") << "9000" << "PIN1 changed!";
	QTest::newRow("timeout") << "6400" << "PIN1 timeout";
	QTest::newRow("cancelled on the pad") << "6401" << QString();
	QTest::newRow("new codes differ") << "6402" << "New PIN1 codes doesn't match";
	QTest::newRow("length") << "6403" << "PIN1 length has to be between 4 and 12";
	QTest::newRow("same code") << "6A80" << "Old and new PIN1 has to be different!";
	QTest::newRow("other") << "6F00" << "Changing PIN1 failed";
}

void Road::pinpadChange()
{
	QFETCH(QString, sw);
	QFETCH(QString, notice);
	// The virtual reader gets a PIN pad: the change goes to the reader's keypad.
	FakeSCard fake;
	fake.features = FakeSCard::feature(0x06, 0x42330006) + FakeSCard::feature(0x07, 0x42330007);
	std::atomic<bool> promptSeen { false };
	QString promptText;
	QByteArray sent;
	fake.onControl = [&](SCARDHANDLE, DWORD code, const QByteArray &input, QByteArray &reply) {
		if(code != 0x42330007)
			return LONG(SCARD_E_UNSUPPORTED_FEATURE);
		sent = input;
		QDeadlineTimer deadline(10000);
		while(!promptSeen && !deadline.hasExpired())
			QThread::msleep(5);
		reply = QByteArray::fromHex(sw.toLatin1());
		return LONG(SCARD_S_SUCCESS);
	};
	QTimer poll;
	connect(&poll, &QTimer::timeout, this, [&] {
		for(QWidget *w: QApplication::topLevelWidgets())
			if(auto *p = qobject_cast<PinPopup*>(w); p && p->isVisible() && !promptSeen)
			{
				promptText = p->findChild<QLabel*>(QStringLiteral("text"))->text();
				promptSeen = true;
			}
	});
	poll.start(10);

	insertCard();
	QTRY_VERIFY_WITH_TIMEOUT(QPCSCReader(VCard::readerName(0), QPCSC::instance()).isPresent(), 10000);
	QSmartCard model;
	TokenData token;
	token.setCard(QStringLiteral("AB0012345"));
	token.setReader(VCard::readerName(0));
	model.reloadCard(token, true);
	QVERIFY(model.data().isPinpad());
	for(FadeInNotification *n: window.findChildren<FadeInNotification*>())
		delete n;
	QVERIFY(!model.pinChange(QSmartCardData::Pin1Type, QSmartCard::ChangeWithPin, &window));
	QVERIFY(promptSeen);
	QCOMPARE(promptText, QStringLiteral("To change PIN1 on a PinPad reader the old PIN1 code has to be entered first and then the new PIN1 code twice."));
	// Both code templates are fill bytes for the reader to overwrite.
	QVERIFY(sent.contains(QByteArray(24, '\xff')));
	QCOMPARE(notices(&window), notice.isEmpty() ? QStringList() : QStringList { notice });
	vcard->remove(0);
	QTRY_VERIFY_WITH_TIMEOUT(!QPCSCReader(VCard::readerName(0), QPCSC::instance()).isPresent(), 10000);
}

void Road::reloadCard()
{
	// The card stands in the second reader.
	vcard->setCard(1, cardConfig());
	vcard->insert(1);
	QTRY_VERIFY_WITH_TIMEOUT(QPCSCReader(VCard::readerName(1), QPCSC::instance()).isPresent(), 10000);
	QSmartCard card;
	QSignalSpy tokens(&card, &QSmartCard::tokenChanged), data(&card, &QSmartCard::dataChanged);

	// No reader: default data, no read.
	TokenData noReader;
	noReader.setCard(QStringLiteral("AB0012345"));
	card.reloadCard(noReader, false);
	QCOMPARE(tokens.size(), 1);
	QCOMPARE(data.size(), 0);
	QVERIFY(card.data().isNull());

	// A reader description cut short resolves to the reader's full name; of two that start
	// the same, the one listed last.
	TokenData token;
	token.setCard(QStringLiteral("AB0012345"));
	token.setReader(VCard::readerName(0).left(12) + QStringLiteral("..."));
	vcard->clearLog(1);
	card.reloadCard(token, false);
	QCOMPARE(data.size(), 1);
	QCOMPARE(card.data().reader(), VCard::readerName(1));
	const int reads = vcard->log(1).size();
	QVERIFY(reads > 0);
	// The same card again reads nothing, unless the counters are asked for.
	card.reloadCard(token, false);
	QCOMPARE(tokens.size(), 3);
	QCOMPARE(data.size(), 1);
	QCOMPARE(vcard->log(1).size(), reads);
	card.reloadCard(token, true);
	QCOMPARE(data.size(), 2);
	QVERIFY(vcard->log(1).size() > reads);

	// A description that matches no reader reads no card.
	TokenData other;
	other.setCard(QStringLiteral("XX0000000"));
	other.setReader(QStringLiteral("No such reader..."));
	card.reloadCard(other, false);
	QCOMPARE(data.size(), 2);
	QVERIFY(card.data().isNull());
	vcard->remove(1);
}

QTEST_MAIN(Road)
#include "tst_road.moc"
