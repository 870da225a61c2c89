// The identity-card page end to end: a real pcscd with the virtual readers and emulated
// cards of both kinds, the tokens in SoftHSM behind the test PKCS#11 module, the program's
// token manager, and the main window. Codes are changed, blocked and unblocked on the card;
// cards come, go and are chosen in the card list; certificates are viewed, saved and checked
// online against a local issuer server and "openssl ocsp".
#include "CardCerts.h"
#include "CardPki.h"
#include "Corvania.h"
#include "DialogDriver.h"
#include "OpenSslOcsp.h"
#include "PinUnblockFiller.h"
#include "SoftHsm.h"
#include "TestModule.h"
#include "TestServer.h"
#include "SilenceWatch.h"
#include "ThreadSignalSpy.h"
#include "VCard.h"

#include "Application.h"
#include "CardPopup.h"
#include "CardWidget.h"
#include "CertificateDetails.h"
#include "FadeInNotification.h"
#include "InfoStack.h"
#include "MainWindow.h"
#include "MainWindowForm.h"
#include "NoCardInfo.h"
#include "PageIcon.h"
#include "QPCSC.h"
#include "QPCSCReader.h"
#include "QSigner.h"
#include "Settings.h"
#include "SslCertificate.h"
#include "VerifyCert.h"
#include "WarningDialog.h"
#include "WarningItem.h"
#include "WarningList.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace {

const QString idemiaAtr = QStringLiteral("3BDB960080B1FE451F830012233F536549440F9000F1");
const QString thalesAtr = QStringLiteral("3BFF9600008031FE438031B85365494464B085051012233F1D");
// The holders of the cards in the two readers; their surnames label their tokens.
const corvania::Person &holderA = corvania::holder;
const corvania::Person &holderB = corvania::secondHolder;
const QString surnameA = QString::fromUtf8(holderA.surname);
const QString surnameB = QString::fromUtf8(holderB.surname);

// The named label must exist below parent, because the result of the lookup is used directly.
QString text(QWidget *parent, const char *name)
{
	return parent->findChild<QLabel *>(QLatin1String(name))->text();
}

QToolButton *button(QWidget *parent, const char *name)
{
	return parent->findChild<QToolButton *>(QLatin1String(name));
}

// The emulated card takes its certificates as hex text inside JSON.
QByteArray hex(const QSslCertificate &cert)
{
	return cert.toDer().toHex();
}

} // namespace

// Everything costly is built once in initTestCase(): certificates, responder, tokens and virtual
// readers. Each test then puts cards in through insert() and changes which tokens are visible
// through the flags below, and cleanup() empties the readers again. The flags take effect only
// when writeTokens() hands them to the test module.
class CardPageTest: public QObject
{
	Q_OBJECT
private slots:
	void initTestCase();
	void cleanupTestCase();
	void init();
	void cleanup();
	void insertFillsPage_data();
	void insertFillsPage();
	void changePin2_data();
	void changePin2();
	void blockAndUnblockPin2_data();
	void blockAndUnblockPin2();
	void blockedPuk_data();
	void blockedPuk();
	void foreignCard();
	void lumoId();
	void eSealFromTheList();
	void twoCards();
	void certificateSaved();
	void onlineCheck();
	void cardPulledDuringRead();
	void silentCardDuringPinChange_data();
	void silentCardDuringPinChange();
	void readerStates();

private:
	QJsonObject cardA(const QString &kind, const QSslCertificate &auth = {}, const QSslCertificate &sign = {}) const;
	void writeTokens();
	void refreshTokens();
	void insert(int reader, const QJsonObject &card);
	void remove(int reader);
	// Waits until the page shows the card data of this surname.
	bool waitForData(const QString &surname);
	QStringList notices() const;
	VerifyCert *panel(QSmartCardData::PinType type) const { return ui->accordion->panel(type); }

	// Declared first and so destroyed last: the CA files and the token files live in this
	// directory, and the members below still use it.
	QTemporaryDir dir;
	std::unique_ptr<CardPki> pki;
	TestServer http;
	std::unique_ptr<OpenSslOcsp> responder;
	QSslCertificate onlineAuth, onlineSign;
	std::unique_ptr<SoftHsm> hsm;
	std::unique_ptr<TestModule> module;
	std::unique_ptr<VCard> vcard;
	// Index 0 is the authentication key and index 1 the signing key of the card.
	QList<SoftHsm::Key> keysA, keysB;
	SoftHsm::Key sealKey, otherKey;
	// Which readers hold a card as far as the test knows, by reader number. writeTokens() shows a
	// card's token only while its entry is true.
	bool inserted[2] = {false, false};
	bool showSeal = false, showOther = false;
	// The reader name reported for the OTHER token; foreignCard() sets it to a real reader to put
	// that token in the card's place.
	QString otherReader = QStringLiteral("Torvik eToken 2");
	// Keeps the token of holder A hidden even while the card is in reader 0.
	bool hideA = false;
	QSigner *signer = nullptr;
	// Created by the application's start and found in initTestCase(), but deleted by
	// cleanupTestCase().
	MainWindow *window = nullptr;
	Ui::MainWindow *ui = nullptr;
};

// The order matters throughout: the port is chosen before the certificates that name it, the
// certificates are issued and revoked before the responder starts, and the tokens are complete
// before a card can make the program load the module.
void CardPageTest::initTestCase()
{
	QVERIFY(dir.isValid());
	auto *app = qobject_cast<Application *>(qApp);
	QVERIFY(app && app->signer());
	signer = app->signer();

	// Card certificates with the addresses of a local issuer server and responder.
	pki = std::make_unique<CardPki>(dir.path());
	QVERIFY(http.start());
	const QByteArray caDer = pki->caDer();
	// The certificate is captured by value, because the server goes on answering long after this
	// function and its locals are gone.
	http.setHandler([caDer](const TestServer::Request &request) {
		TestServer::Response r;
		if(request.path == "/ca.der")
			r.body = caDer;
		else
			r.status = 404;
		return r;
	});
	const quint16 ocspPort = OpenSslOcsp::freePort();
	CardPki::Leaf auth = cardcerts::leaf(cardcerts::IdCard, false);
	CardPki::Leaf sign = cardcerts::leaf(cardcerts::IdCard, true);
	for(CardPki::Leaf *l: {&auth, &sign})
	{
		l->issuerUrl = http.base() + QStringLiteral("/ca.der");
		l->ocspUrl = OpenSslOcsp::url(ocspPort);
	}
	onlineAuth = pki->issue(auth);
	onlineSign = pki->issue(sign);
	// Only the signing certificate is revoked, which is why onlineCheck() expects one valid and
	// one invalid answer from the same card.
	pki->revoke(onlineSign);
	responder = std::make_unique<OpenSslOcsp>(*pki, ocspPort);

	// The tokens: two identity cards, an e-seal token and a token of no card type.
	module = std::make_unique<TestModule>(dir.path());
	hsm = std::make_unique<SoftHsm>(dir.path());
	// Every token exists before the module is first loaded: it sees the tokens of its start.
	QHash<QString, CK_SLOT_ID> tokenSlots;
	for(const QString &label: {surnameA, surnameB, QStringLiteral("SEAL"), QStringLiteral("OTHER")})
	{
		// A slot number of 0 counts as failure in the check below.
		tokenSlots[label] = hsm->initToken(label, QStringLiteral("1234"));
		QVERIFY(tokenSlots[label]);
	}
	const QStringList idCard{QString::fromLatin1(cardcerts::policy(cardcerts::IdCard))};
	// Makes both keys of one card in the token labelled with the holder's surname, the label by
	// which writeTokens() later addresses it. The authentication key gets id 1 and the signing key
	// id 2.
	auto card = [&](const corvania::Person &holder) {
		const QString label = QString::fromUtf8(holder.surname);
		SoftHsm::CertOptions a;
		a.givenName = QString::fromUtf8(holder.given);
		a.surname = label;
		a.serialNumber = QString::fromStdString(holder.serialNumber());
		a.keyUsage = QStringLiteral("digitalSignature,keyAgreement");
		a.extendedKeyUsage = QStringLiteral("clientAuth");
		a.policies = idCard;
		// The signing certificate starts as a copy, so holder and policy are the same; only the
		// usages differ, and the client authentication usage must be cleared.
		SoftHsm::CertOptions s = a;
		s.keyUsage = QStringLiteral("nonRepudiation");
		s.extendedKeyUsage.clear();
		return QList<SoftHsm::Key>{hsm->addKey(tokenSlots[label], QStringLiteral("1234"), SoftHsm::P256, "\x01", a),
			hsm->addKey(tokenSlots[label], QStringLiteral("1234"), SoftHsm::P256, "\x02", s)};
	};
	keysA = card(holderA);
	keysB = card(holderB);
	SoftHsm::CertOptions seal;
	seal.givenName.clear();
	seal.surname.clear();
	seal.commonName = QStringLiteral("Torvik Test Seal");
	seal.serialNumber = QStringLiteral("NTRXQ-12345678");
	seal.keyUsage = QStringLiteral("nonRepudiation");
	seal.policies = QStringList{QString::fromLatin1(cardcerts::policy(cardcerts::Seal))};
	sealKey = hsm->addKey(tokenSlots[QStringLiteral("SEAL")], QStringLiteral("1234"), SoftHsm::P256, "\x03", seal);
	// Copied from the e-seal, so the key usage stays nonRepudiation. Without a policy, the
	// certificate marks no known card type.
	SoftHsm::CertOptions plain = seal;
	plain.commonName = QStringLiteral("Plain Signer");
	plain.serialNumber = QStringLiteral("PNOXQ-49001010000");
	plain.policies.clear();
	otherKey = hsm->addKey(tokenSlots[QStringLiteral("OTHER")], QStringLiteral("1234"), SoftHsm::P256, "\x04", plain);
	for(const SoftHsm::Key &key: {keysA[0], keysA[1], keysB[0], keysB[1], sealKey, otherKey})
		QVERIFY(!key.certDer.isEmpty());
	hsm->finish();
	// Nothing is inserted or shown yet, so this first setting hides all four tokens.
	writeTokens();

	vcard = std::make_unique<VCard>();
	// The program's own start has already made the main window, so the test looks it up among the
	// top-level widgets instead of making a second one.
	for(QWidget *w: QApplication::topLevelWidgets())
		if(auto *main = qobject_cast<MainWindow *>(w))
			window = main;
	QVERIFY(window);
	// cleanupTestCase() deletes the window, so closing it must not.
	window->setAttribute(Qt::WA_DeleteOnClose, false);
	ui = window->form();
	window->resize(1100, 800);
	window->show();
	window->selectPage(MainWindow::MyEid);
}

void CardPageTest::cleanupTestCase()
{
	// The window goes before the virtual cards do, so it is not there to react when the readers
	// are torn down.
	delete window;
	window = nullptr;
	vcard.reset();
}

// Runs before each test and each data row. It undoes flags a former test may have left set and
// removes old notices, since the tests compare the complete list from notices().
void CardPageTest::init()
{
	showSeal = showOther = hideA = false;
	otherReader = QStringLiteral("Torvik eToken 2");
	window->selectPage(MainWindow::MyEid);
	// findChildren() returns a list of its own, so deleting the widgets does not disturb the loop.
	for(FadeInNotification *n: ui->topBar->findChildren<FadeInNotification *>())
		delete n;
}

// Runs after each test, also a failed one. It waits until the token manager has dropped the cards,
// as the next test would otherwise start with a token of this one.
void CardPageTest::cleanup()
{
	for(int reader: {0, 1})
		remove(reader);
	// The cache is emptied by the token manager in its own time after the card has left, hence the
	// long limit.
	QTRY_VERIFY_WITH_TIMEOUT(signer->cache().isEmpty(), 30000);
	QTRY_VERIFY_WITH_TIMEOUT(signer->smartCard()->token().isEmpty(), 30000);
	// The page has seen it too: nothing of this test's card is left on it.
	QTRY_VERIFY_WITH_TIMEOUT(!ui->noReaderInfo->isHidden() && text(ui->infoStack, "valueSurname").isEmpty() &&
		panel(QSmartCardData::PukType)->cardData().isNull() && ui->cardInfo->token().isEmpty(), 30000);
}

// The tokens of the cards in the readers, and of the e-seal and other token when shown.
void CardPageTest::writeTokens()
{
	// The module's setting says hidden, not visible, so the value is turned round: a visible token
	// gets "0".
	auto shown = [](bool visible) { return visible ? QStringLiteral("0") : QStringLiteral("1"); };
	// Keys have the form setting@token label. The whole set is written on each call, so nothing
	// from an earlier state lingers.
	module->set({
		{QStringLiteral("slot_description@") + surnameA, VCard::readerName(0)},
		{QStringLiteral("token_serial@") + surnameA, QStringLiteral("AB0012345")},
		{QStringLiteral("slots_hidden@") + surnameA, shown(inserted[0] && !hideA)},
		{QStringLiteral("slot_description@") + surnameB, VCard::readerName(1)},
		{QStringLiteral("token_serial@") + surnameB, QStringLiteral("AB7654321")},
		{QStringLiteral("slots_hidden@") + surnameB, shown(inserted[1])},
		{QStringLiteral("slot_description@SEAL"), QStringLiteral("Torvik eToken")},
		{QStringLiteral("slots_hidden@SEAL"), shown(showSeal)},
		{QStringLiteral("slot_description@OTHER"), otherReader},
		{QStringLiteral("slots_hidden@OTHER"), shown(showOther)},
		// SoftHSM's free slot.
		{QStringLiteral("slots_hidden@"), QStringLiteral("1")},
	});
}

// Describes the card of holder A for the virtual reader. A null certificate is replaced by the one
// from the SoftHSM token, so card and token normally agree. The document number in the records is
// the same AB0012345 that writeTokens() gives as the token's serial.
QJsonObject CardPageTest::cardA(const QString &kind, const QSslCertificate &auth, const QSslCertificate &sign) const
{
	return {
		{QStringLiteral("kind"), kind},
		{QStringLiteral("records"), QJsonArray{holderA.surname, holderA.given, "N", "XQA", "08 01 1980", holderA.code, "AB0012345", "31 12 2030"}},
		{QStringLiteral("auth"), QString::fromLatin1(hex(auth.isNull() ? keysA[0].cert : auth))},
		{QStringLiteral("sign"), QString::fromLatin1(hex(sign.isNull() ? keysA[1].cert : sign))},
	};
}

// For tokens that come without a card being moved, such as the e-seal. insert() and remove() do
// without the signal, as the reader itself reports the change there.
void CardPageTest::refreshTokens()
{
	writeTokens();
	// As the reader monitor does on a card change: the token manager looks again at once.
	Q_EMIT QPCSC::instance()->cardChanged();
}

void CardPageTest::insert(int reader, const QJsonObject &card)
{
	// The token is made visible before the card goes in. The program may look for tokens as soon
	// as it notices the card, and would otherwise find none.
	inserted[reader] = true;
	writeTokens();
	vcard->setCard(reader, card);
	vcard->insert(reader);
}

void CardPageTest::remove(int reader)
{
	// Doing nothing for an empty reader lets a test take its card out itself and cleanup() call
	// this again.
	if(!inserted[reader])
		return;
	inserted[reader] = false;
	writeTokens();
	vcard->remove(reader);
}

// Both conditions are needed: the surname tells whose data is shown, and the PUK panel's data
// shows that the card itself was read. Events are served between the looks, so signals from the
// token thread can arrive. Returns false after 30 seconds, leaving the caller to fail on its own
// line.
bool CardPageTest::waitForData(const QString &surname)
{
	QDeadlineTimer deadline(30000);
	while(!deadline.hasExpired())
	{
		if(text(ui->infoStack, "valueSurname") == surname && !panel(QSmartCardData::PukType)->cardData().isNull())
			return true;
		QTest::qWait(20);
	}
	return false;
}

// Gives the texts of all notices still present in the top bar, including older ones. A test that
// expects one notice has to delete the earlier ones first.
QStringList CardPageTest::notices() const
{
	QStringList result;
	for(FadeInNotification *n: ui->topBar->findChildren<FadeInNotification *>())
		result.append(n->text());
	return result;
}

// The rows are also used by the other tests that run once per card kind, which call this function
// from their own _data functions.
void CardPageTest::insertFillsPage_data()
{
	QTest::addColumn<QString>("kind");
	QTest::newRow("IDEMIA") << "idemia";
	QTest::newRow("Thales") << "thales";
}

void CardPageTest::insertFillsPage()
{
	QFETCH(QString, kind);
	// What the page held when the token came and when the data came (right after the
	// window's own handlers, which were connected first).
	QStringList seen;
	// With this as context object, the lambda runs in the test's thread even if the signal is sent
	// from another one, so it may look at widgets.
	QMetaObject::Connection tokenSeen = connect(signer->smartCard(), &QSmartCard::tokenChanged, this, [&](const TokenData &t) {
		seen.append(QStringLiteral("token %1: panels %2").arg(t.card(),
			panel(QSmartCardData::Pin2Type)->certificate().isNull() ? QStringLiteral("empty") : QStringLiteral("filled")));
	});
	QMetaObject::Connection dataSeen = connect(signer->smartCard(), &QSmartCard::dataChanged, this, [&](const QSmartCardData &d) {
		seen.append(QStringLiteral("data %1: panels %2").arg(d.card(),
			panel(QSmartCardData::Pin2Type)->certificate().isNull() ? QStringLiteral("empty") : QStringLiteral("filled")));
	});
	insert(0, cardA(kind));
	QVERIFY(waitForData(surnameA));
	QTRY_VERIFY(seen.contains(QStringLiteral("data AB0012345: panels filled")));
	// Both lambdas write to the local list, so the connections end before it does.
	disconnect(tokenSeen);
	disconnect(dataSeen);
	// The token is announced first, and at that moment the panels must be empty; certificates
	// appear only with the data.
	QCOMPARE(seen.first(), QStringLiteral("token AB0012345: panels empty"));

	QVERIFY(!ui->cardInfo->isHidden());
	QVERIFY(ui->noCardInfo->isHidden());
	QVERIFY(ui->selector->isHidden());
	QCOMPARE(text(ui->cardInfo, "cardName"), QString::fromStdString(holderA.name()));
	// The tile puts a separator after the code, three spaces and a bar, so the label is more than
	// the code itself.
	QCOMPARE(text(ui->cardInfo, "cardCode"), QString::fromUtf8(holderA.code) + QStringLiteral("   |"));
	QCOMPARE(text(ui->cardInfo, "cardStatus"), QStringLiteral("ID-card in reader"));
	QCOMPARE(ui->cardInfo->cursor().shape(), Qt::ArrowCursor);
	QVERIFY(ui->noReaderInfo->isHidden());
	QCOMPARE(text(ui->infoStack, "valueGivenNames"), QString::fromUtf8(holderA.given));
	QCOMPARE(text(ui->infoStack, "valuePersonalCode"), QString::fromUtf8(holderA.code));
	QCOMPARE(text(ui->infoStack, "valueCitizenship"), QStringLiteral("XQA"));
	QCOMPARE(text(ui->infoStack, "valueDocument"), QStringLiteral("AB0012345"));
	// The card's record holds "31 12 2030"; the page puts dots in place of the spaces.
	QCOMPARE(text(ui->infoStack, "valueExpiryDate"), QStringLiteral("31.12.2030"));
	QCOMPARE(text(panel(QSmartCardData::Pin1Type), "name"), QStringLiteral("Authentication certificate"));
	QCOMPARE(text(panel(QSmartCardData::Pin2Type), "name"), QStringLiteral("Signing certificate"));
	// The certificate on the panel is compared with the key made in the token, not just checked
	// for being there.
	QCOMPARE(panel(QSmartCardData::Pin2Type)->certificate(), keysA[1].cert);
	QCOMPARE(button(panel(QSmartCardData::Pin2Type), "changePIN")->text(), QStringLiteral("Change PIN2"));
	VerifyCert *puk = panel(QSmartCardData::PukType);
	if(kind == QLatin1String("thales"))
	{
		QVERIFY(button(puk, "changePIN")->isHidden());
		QVERIFY(text(puk, "info").startsWith(QLatin1String("The PUK code cannot be changed on the ID-card in the reader.")));
	}
	else
		QCOMPARE(button(puk, "changePIN")->text(), QStringLiteral("Change PUK"));
	// A fresh card with full counters must raise no warning and no badge on the page's icon.
	QCOMPARE(ui->warnings->findChildren<WarningItem *>().size(), 0);
	QVERIFY(!ui->myEid->badge()->isVisible());

	// Taken out: the connect-reader notice.
	remove(0);
	// The removal reaches the page by way of the token manager, so it is waited for; the checks
	// after it rely on that update being done.
	QTRY_VERIFY_WITH_TIMEOUT(!ui->noReaderInfo->isHidden(), 30000);
	QVERIFY(ui->infoStack->isHidden());
	QVERIFY(ui->accordion->isHidden());
	QCOMPARE(ui->noReaderInfoText->text(), QStringLiteral("Connect the card reader to your computer and insert your ID card into the reader"));
	QVERIFY(ui->cardInfo->isHidden());
	QVERIFY(!ui->noCardInfo->isHidden());
	QCOMPARE(text(ui->noCardInfo, "cardStatus"), QStringLiteral("No card in reader"));
	QVERIFY(panel(QSmartCardData::Pin2Type)->certificate().isNull());
}

void CardPageTest::changePin2_data()
{
	insertFillsPage_data();
}

void CardPageTest::changePin2()
{
	QFETCH(QString, kind);
	insert(0, cardA(kind));
	QVERIFY(waitForData(surnameA));
	// The filler must exist before the click: the click does not return until the code dialog is
	// closed. The pair is the present PIN2 and the new one.
	PinUnblockFiller filler({{QStringLiteral("12345"), QStringLiteral("52741")}});
	button(panel(QSmartCardData::Pin2Type), "changePIN")->click();
	QCOMPARE(filler.handled, 1);
	QCOMPARE(notices(), QStringList{QStringLiteral("PIN2 changed!")});
	const QJsonObject state = vcard->state(0);
	// The code is read back from the emulated card, so a page that merely claims success does not
	// pass.
	QCOMPARE(state.value(QLatin1String("codes")).toObject().value(QLatin1String("2")).toString(), QStringLiteral("52741"));
	QCOMPARE(text(panel(QSmartCardData::Pin2Type), "info"), QString());
}

void CardPageTest::blockAndUnblockPin2_data()
{
	insertFillsPage_data();
}

void CardPageTest::blockAndUnblockPin2()
{
	QFETCH(QString, kind);
	insert(0, cardA(kind));
	QVERIFY(waitForData(surnameA));
	VerifyCert *signBox = panel(QSmartCardData::Pin2Type);
	// One notice per wrong attempt, starting from three tries: two left, one left, blocked.
	const QStringList expected{QStringLiteral("Wrong PIN2 code. You can try 2 more times."),
		QStringLiteral("Wrong PIN2 code. You can try 1 more time."), QStringLiteral("PIN2 blocked")};
	for(const QString &notice: expected)
	{
		// Each round compares the whole list of notices, so the one from the round before has to
		// go first.
		for(FadeInNotification *n: ui->topBar->findChildren<FadeInNotification *>())
			delete n;
		// Only the present code is wrong; the new one is acceptable, so the attempt gets as far as
		// the card and uses up a try.
		PinUnblockFiller filler({{QStringLiteral("99999"), QStringLiteral("52741")}});
		button(signBox, "changePIN")->click();
		QCOMPARE(filler.handled, 1);
		QCOMPARE(notices(), QStringList{notice});
	}
	// The card's own counter is at zero, so the texts checked next describe a code that is really
	// blocked.
	QCOMPARE(vcard->state(0).value(QLatin1String("tries")).toObject().value(QLatin1String("2")).toInt(), 0);
	// The blocked code shows at once: the filled "Unblock" button and the bar.
	QCOMPARE(button(signBox, "changePIN")->text(), QStringLiteral("Unblock"));
	QVERIFY(button(signBox, "changePIN")->property("active").toBool());
	QCOMPARE(text(signBox, "info"), QStringLiteral("PIN2 has been blocked because PIN2 code has been entered incorrectly 3 times. Unblock to reuse PIN2."));
	QList<WarningItem *> bars = ui->warnings->findChildren<WarningItem *>();
	QCOMPARE(bars.size(), 1);
	QCOMPARE(bars.first()->type(), UnblockPin2Warning);
	QVERIFY(ui->myEid->warning);

	// Unblocked with the PUK from the bar's link.
	for(FadeInNotification *n: ui->topBar->findChildren<FadeInNotification *>())
		delete n;
	// For unblocking, the pair is the PUK followed by the new PIN2.
	PinUnblockFiller filler({{QStringLiteral("12345678"), QStringLiteral("13579")}});
	bars.first()->findChild<QToolButton *>(QStringLiteral("warningAction"))->click();
	QCOMPARE(filler.handled, 1);
	QCOMPARE(notices(), QStringList{QStringLiteral("PIN2 has been changed and the certificate has been unblocked!")});
	const QJsonObject state = vcard->state(0);
	// Unblocking restores the full three tries and sets the new code in one go.
	QCOMPARE(state.value(QLatin1String("tries")).toObject().value(QLatin1String("2")).toInt(), 3);
	QCOMPARE(state.value(QLatin1String("codes")).toObject().value(QLatin1String("2")).toString(), QStringLiteral("13579"));
	// The new counters are on the page.
	QCOMPARE(button(signBox, "changePIN")->text(), QStringLiteral("Change PIN2"));
	QVERIFY(!button(signBox, "changePIN")->property("active").toBool());
	// The panel holds its own copy of the card data, which must have been read again after the
	// unblocking.
	QCOMPARE(signBox->cardData().retryCount(QSmartCardData::Pin2Type), quint8(3));
	QCOMPARE(ui->warnings->findChildren<WarningItem *>().size(), 0);
	QVERIFY(!ui->myEid->warning);
}

void CardPageTest::blockedPuk_data()
{
	QTest::addColumn<QString>("kind");
	// The warning type travels as an int, so the column needs no metatype for the enum.
	QTest::addColumn<int>("bar");
	// The same blocked codes lead to different advice by card kind: new codes for the one, a new
	// document for the other.
	QTest::newRow("IDEMIA, new codes") << "idemia" << int(Pin2BlockedNewCodesWarning);
	QTest::newRow("Thales, new document") << "thales" << int(Pin2BlockedNewDocumentWarning);
}

void CardPageTest::blockedPuk()
{
	QFETCH(QString, kind);
	QFETCH(int, bar);
	QJsonObject card = cardA(kind);
	// The keys are code numbers: "2" is PIN2 and "3" the PUK. Both counters are zero before the
	// card is inserted, so no wrong entries are needed.
	card.insert(QStringLiteral("tries"), QJsonObject{{"2", 0}, {"3", 0}});
	insert(0, card);
	QVERIFY(waitForData(surnameA));
	VerifyCert *puk = panel(QSmartCardData::PukType);
	QVERIFY(text(puk, "info").startsWith(QLatin1String("PUK code is blocked because the PUK code has been entered 3 times incorrectly.")));
	QVERIFY(button(puk, "changePIN")->isHidden());
	VerifyCert *signBox = panel(QSmartCardData::Pin2Type);
	// Unlike in blockAndUnblockPin2(), the text ends without the advice to unblock and the button
	// is hidden, because unblocking takes a working PUK.
	QCOMPARE(text(signBox, "info"), QStringLiteral("PIN2 has been blocked because PIN2 code has been entered incorrectly 3 times."));
	QVERIFY(button(signBox, "changePIN")->isHidden());
	const QList<WarningItem *> bars = ui->warnings->findChildren<WarningItem *>();
	// Two blocked codes still give one bar, not one for each.
	QCOMPARE(bars.size(), 1);
	QCOMPARE(int(bars.first()->type()), bar);
}

void CardPageTest::foreignCard()
{
	// The card in the reader carries a token of no national card type.
	hideA = true;
	showOther = true;
	// The token takes the name of reader 0, so the program finds it where the card is.
	otherReader = VCard::readerName(0);
	// The emulated card is the usual one, which is enough to get the module loaded; what makes it
	// foreign is the token seen in its reader.
	insert(0, cardA(QStringLiteral("idemia")));
	QTRY_COMPARE_WITH_TIMEOUT(ui->noReaderInfoText->text(), QStringLiteral("The card in the card reader is not an Corvanian ID-card"), 30000);
	QVERIFY(!ui->noReaderInfo->isHidden());
	QVERIFY(ui->infoStack->isHidden());
	QVERIFY(ui->accordion->isHidden());
	// The tile still names the token's holder, although the page shows no data.
	QCOMPARE(text(ui->cardInfo, "cardName"), QStringLiteral("Plain Signer"));
}

void CardPageTest::lumoId()
{
	CardPki::Leaf auth = cardcerts::leaf(cardcerts::LumoId, false);
	CardPki::Leaf sign = cardcerts::leaf(cardcerts::LumoId, true);
	// The records are the same as in the other tests, expiry date included. The certificates alone
	// make the page replace that date with a message.
	insert(0, cardA(QStringLiteral("idemia"), pki->issue(auth), pki->issue(sign)));
	QVERIFY(waitForData(surnameA));
	QCOMPARE(text(ui->infoStack, "valueExpiryDate"), QStringLiteral("You're using digital identity card"));
}

void CardPageTest::eSealFromTheList()
{
	insert(0, cardA(QStringLiteral("idemia")));
	QVERIFY(waitForData(surnameA));
	// The e-seal token comes next to the selected card.
	showSeal = true;
	// No card moves here, so the token manager has to be told to look again.
	refreshTokens();
	QTRY_VERIFY_WITH_TIMEOUT(!ui->selector->isHidden(), 30000);
	// The pointing hand shows that the tile can be clicked; with a single card, insertFillsPage()
	// expects the plain arrow.
	QCOMPARE(ui->cardInfo->cursor().shape(), Qt::PointingHandCursor);
	// A click on the tile opens the list.
	QTest::mouseClick(ui->cardInfo, Qt::LeftButton);
	QVERIFY(ui->selector->isChecked());
	QTRY_VERIFY(window->findChild<CardPopup *>());
	CardPopup *popup = window->findChild<CardPopup *>();
	const QList<CardWidget *> entries = popup->findChildren<CardWidget *>();
	// The selected card is not offered in its own list, so the e-seal is the one entry.
	QCOMPARE(entries.size(), 1);
	QCOMPARE(text(entries.first(), "cardStatus"), QStringLiteral("e-Seal"));
	QTest::mouseClick(entries.first(), Qt::LeftButton);
	QVERIFY(!ui->selector->isChecked());
	// The popup goes away through the event loop, not within the click, so its end is waited for.
	QTRY_VERIFY(!window->findChild<CardPopup *>());

	// The e-seal token: its certificate is the page.
	QTRY_COMPARE_WITH_TIMEOUT(text(ui->infoStack, "labelGivenNames"), QStringLiteral("Name"), 30000);
	QCOMPARE(text(ui->infoStack, "valueGivenNames"), QStringLiteral("Torvik Test Seal"));
	QCOMPARE(text(ui->infoStack, "valuePersonalCode"), QStringLiteral("NTRXQ-12345678"));
	QVERIFY(ui->infoStack->findChild<QLabel *>(QStringLiteral("labelDocument"))->isHidden());
	// An e-seal has a signing certificate only, so the panels for PIN1 and the PUK have nothing to
	// show.
	QVERIFY(panel(QSmartCardData::Pin1Type)->isHidden());
	QVERIFY(panel(QSmartCardData::PukType)->isHidden());
	QCOMPARE(panel(QSmartCardData::Pin2Type)->certificate(), sealKey.cert);
	QCOMPARE(text(panel(QSmartCardData::Pin2Type), "info"), QStringLiteral("PIN can be changed only using eToken utility"));
	QCOMPARE(text(ui->cardInfo, "cardName"), QStringLiteral("Torvik Test Seal"));
}

void CardPageTest::twoCards()
{
	insert(0, cardA(QStringLiteral("idemia")));
	QVERIFY(waitForData(surnameA));
	// More tokens come while this card stays selected.
	showSeal = true;
	showOther = true;
	QJsonObject cardB{
		{QStringLiteral("kind"), QStringLiteral("thales")},
		{QStringLiteral("records"), QJsonArray{holderB.surname, holderB.given, "M", "XQA", "04 06 1985", holderB.code, "AB7654321", "31 12 2031"}},
		{QStringLiteral("auth"), QString::fromLatin1(hex(keysB[0].cert))},
		{QStringLiteral("sign"), QString::fromLatin1(hex(keysB[1].cert))},
	};
	// insert() writes all token settings, so the e-seal and the other token become visible along
	// with the second card.
	insert(1, cardB);
	// Each identity card adds two certificates, the e-seal and the other token one each: 2 + 2 + 1
	// + 1 = 6.
	QTRY_COMPARE_WITH_TIMEOUT(signer->cache().size(), 6, 30000);
	// Tokens that arrive later must not take the selection away from the first card.
	QCOMPARE(signer->smartCard()->token().card(), QStringLiteral("AB0012345"));
	const bool aFirst = true;
	QTRY_VERIFY(text(ui->cardInfo, "cardStatus") == QLatin1String("ID-card is selected"));

	// What each page offers: on the card page every other card and the e-seal.
	auto offered = [this] {
		// Opens the list, notes the names in it and closes it again. Pending deletions are then
		// carried out, or the next call could find the old popup and read stale entries.
		ui->selector->click();
		QStringList cards;
		if(CardPopup *popup = window->findChild<CardPopup *>())
		{
			for(CardWidget *entry: popup->findChildren<CardWidget *>())
				cards.append(text(entry, "cardName"));
		}
		ui->selector->click();
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		return cards;
	};
	window->updateSelector();
	const QString otherName = aFirst ? QString::fromStdString(holderB.name()) : QString::fromStdString(holderA.name());
	QStringList cards = offered();
	// The order in the popup is not part of the test. The expected list has to be in sorted order
	// as well, so the holder's name must sort before "Torvik Test Seal".
	cards.sort();
	QCOMPARE(cards, QStringList({otherName, QStringLiteral("Torvik Test Seal")}));
	QCOMPARE(text(ui->cardInfo, "cardStatus"), QStringLiteral("ID-card is selected"));
	window->selectPage(MainWindow::SignIntro);
	// For signing, the token of no card type is offered too: the second card, the e-seal and the
	// plain signer make three.
	QCOMPARE(offered().size(), 3);
	QCOMPARE(text(ui->cardInfo, "cardStatus"), QStringLiteral("ID-card is selected"));
	window->selectPage(MainWindow::CryptoIntro);
	// The e-seal and the plain signer have certificates for nonRepudiation alone, and this page
	// leaves both out. Only the cards' authentication certificates carry keyAgreement.
	QCOMPARE(offered(), QStringList{otherName});
	QCOMPARE(text(ui->cardInfo, "cardStatus"), QStringLiteral("ID-card in reader"));
	window->selectPage(MainWindow::MyEid);

	// The other card chosen from the list: empty panels until its data come.
	QStringList seen;
	QMetaObject::Connection tokenSeen = connect(signer->smartCard(), &QSmartCard::tokenChanged, this, [&](const TokenData &t) {
		seen.append(QStringLiteral("token %1: panels %2").arg(t.card(),
			panel(QSmartCardData::Pin2Type)->certificate().isNull() ? QStringLiteral("empty") : QStringLiteral("filled")));
	});
	ui->selector->click();
	QTRY_VERIFY(window->findChild<CardPopup *>());
	CardWidget *entry = nullptr;
	// Entries are picked by the name shown, as their position in the list is not fixed.
	for(CardWidget *w: window->findChild<CardPopup *>()->findChildren<CardWidget *>())
		if(text(w, "cardName") == otherName)
			entry = w;
	QVERIFY(entry);
	QTest::mouseClick(entry, Qt::LeftButton);
	QVERIFY(!ui->selector->isChecked());
	QVERIFY(waitForData(aFirst ? surnameB : surnameA));
	QTRY_VERIFY(!seen.isEmpty());
	disconnect(tokenSeen);
	// The first signal after the choice must be for the chosen card, with the former card's
	// certificate already gone from the panel. Otherwise one card's certificate would stand under
	// the other's name.
	QCOMPARE(seen.first(), QStringLiteral("token %1: panels empty").arg(aFirst ? QStringLiteral("AB7654321") : QStringLiteral("AB0012345")));
	QCOMPARE(text(ui->cardInfo, "cardName"), otherName);
	QTRY_VERIFY(!window->findChild<CardPopup *>());
}

void CardPageTest::certificateSaved()
{
	insert(0, cardA(QStringLiteral("idemia")));
	QVERIFY(waitForData(surnameA));
	const QString target = dir.filePath(QStringLiteral("saved.cer"));
	QString shown;
	DialogDriver driver;
	// The steps are set up before the click that opens the first dialog. Pressing save inside this
	// step opens the file dialog, which the next step answers; only then does this one go on to
	// close the details.
	driver.then<CertificateDetails>([&](CertificateDetails *details) {
		shown = details->findChild<QWidget *>(QStringLiteral("lblCertInfo"))->property("plainText").toString();
		details->findChild<QPushButton *>(QStringLiteral("save"))->click();
		details->accept();
	});
	driver.then<QFileDialog>([&](QFileDialog *files) {
		chooseFile(files, target);
		// QFileDialog makes accept() protected, while it is public in QDialog, hence the cast.
		static_cast<QDialog *>(files)->accept();
	});
	driver.start();
	button(panel(QSmartCardData::Pin2Type), "details")->click();
	QVERIFY(driver.done());
	QVERIFY2(shown.contains(QString::fromStdString(holderA.cn())), qPrintable(shown));

	QProcess openssl;
	// The saved file is read by a separate program, so the test does not depend on Qt reading back
	// what Qt wrote.
	openssl.start(QStringLiteral("openssl"), {QStringLiteral("x509"), QStringLiteral("-in"), target, QStringLiteral("-noout"),
		QStringLiteral("-fingerprint"), QStringLiteral("-sha256")});
	QVERIFY(openssl.waitForFinished(30000));
	QCOMPARE(openssl.exitCode(), 0);
	// OpenSSL prints the digest as upper-case pairs with colons between them, so the expected
	// value is put into the same form.
	const QByteArray fingerprint = keysA[1].cert.digest(QCryptographicHash::Sha256).toHex(':').toUpper();
	QCOMPARE(openssl.readAllStandardOutput().trimmed(), "sha256 Fingerprint=" + fingerprint);
}

void CardPageTest::onlineCheck()
{
	// These two certificates carry the addresses of the local servers; the ones in the SoftHSM
	// tokens are not listed in the responder's index.
	insert(0, cardA(QStringLiteral("idemia"), onlineAuth, onlineSign));
	QVERIFY(waitForData(surnameA));
	struct Case { QSmartCardData::PinType type; QString title; };
	// The revoked signing certificate must give the "not valid" title, which shows that the answer
	// is taken from the responder's index and not just from the validity dates.
	for(const Case &c: {Case{QSmartCardData::Pin1Type, QStringLiteral("Your ID-card authentication certificate is valid")},
			Case{QSmartCardData::Pin2Type, QStringLiteral("Your ID-card signing certificate is not valid")}})
	{
		VerifyCert *box = panel(c.type);
		button(box, "checkCert")->click();
		// The answer comes over the network, so the dialog appears some time after the click.
		QTRY_VERIFY_WITH_TIMEOUT(box->findChild<WarningDialog *>(), 30000);
		WarningDialog *dialog = box->findChild<WarningDialog *>();
		QCOMPARE(text(dialog, "title"), c.title);
		dialog->close();
		QTRY_VERIFY(!box->findChild<WarningDialog *>());
	}
}

void CardPageTest::cardPulledDuringRead()
{
	// The card leaves right after the first counter of its read.
	// Sent from the token thread.
	ThreadSignalSpy tokens(signer->smartCard(), &QSmartCard::tokenChanged);
	ThreadSignalSpy data(signer->smartCard(), &QSmartCard::dataChanged);
	// The steps of insert() are written out here, because the fault has to be set after the card
	// is defined and before it goes in.
	vcard->setCard(0, cardA(QStringLiteral("idemia")));
	vcard->faults(0, {{QStringLiteral("pull_after_get_data"), true}});
	inserted[0] = true;
	writeTokens();
	vcard->insert(0);
	// The token must have been announced first; without that, the absence of data below would
	// prove nothing.
	QTRY_VERIFY_WITH_TIMEOUT(!tokens.isEmpty(), 30000);
	QTRY_VERIFY_WITH_TIMEOUT(!vcard->state(0).value(QLatin1String("inserted")).toBool(), 30000);
	// The card has already left by itself, but the test's flag still says it is in. This clears
	// the flag and hides the token.
	remove(0);
	QTRY_VERIFY_WITH_TIMEOUT(signer->smartCard()->token().isEmpty(), 30000);
	// Nothing was published: no zero counters, no blocked codes on the page.
	QCOMPARE(data.size(), 0);
	QVERIFY(signer->smartCard()->data().isNull());
	QVERIFY(panel(QSmartCardData::Pin2Type)->cardData().isNull());
	QCOMPARE(ui->warnings->findChildren<WarningItem *>().size(), 0);
}

void CardPageTest::silentCardDuringPinChange_data()
{
	insertFillsPage_data();
}

// The card stops answering right after it ran the change of PIN2: the window goes on painting
// and serving its timers, pulling the card ends the wait, and once the card is back the page
// shows what the card holds.
void CardPageTest::silentCardDuringPinChange()
{
	QFETCH(QString, kind);
	insert(0, cardA(kind));
	QVERIFY(waitForData(surnameA));
	// After the document number read: (IDEMIA: the QSCD application,) CHANGE REFERENCE DATA.
	const int change = kind == QLatin1String("thales") ? 4 : 5;
	// "after" lets the card carry out the command before it falls silent. PIN2 is thus really
	// changed, although the program never hears so.
	vcard->trigger(0, change, QStringLiteral("silent"), QStringLiteral("after"));

	// The watch is given the way to take the card out; that is what ends the wait, so it has to be
	// running before the click.
	SilenceWatch watch(*vcard, ui->infoStack, [this] { remove(0); });
	PinUnblockFiller filler({{QStringLiteral("12345"), QStringLiteral("52741")}});
	button(panel(QSmartCardData::Pin2Type), "changePIN")->click();
	watch.stop();
	QCOMPARE(filler.handled, 1);
	// Makes sure the change ended because the card was pulled and not for some earlier reason.
	QVERIFY(watch.pulled);
	QCOMPARE(notices(), QStringList{QStringLiteral("Changing PIN2 failed")});
	// Counters the card could not tell show nothing blocked.
	QCOMPARE(ui->warnings->findChildren<WarningItem *>().size(), 0);
	QVERIFY(!button(panel(QSmartCardData::Pin2Type), "changePIN")->property("active").toBool());
	// The token thread, held off while the card worked, sees the card gone.
	QTRY_VERIFY_WITH_TIMEOUT(!ui->noReaderInfo->isHidden(), 30000);

	// The same card back: it ran the change, and the page shows its counters.
	QTRY_VERIFY_WITH_TIMEOUT(!QPCSCReader(VCard::readerName(0), QPCSC::instance()).isPresent(), 10000);
	inserted[0] = true;
	// insert() is not used here, since it would define the card anew with the old PIN2. The card
	// has to come back as it was left.
	writeTokens();
	vcard->insert(0);
	QVERIFY(waitForData(surnameA));
	const QJsonObject state = vcard->state(0);
	// The notice reported a failure, yet the card holds the new code, 52741.
	QCOMPARE(state.value(QLatin1String("codes")).toObject().value(QLatin1String("2")).toString(), QStringLiteral("52741"));
	// The page is compared with the counter the card reports, not with a fixed number.
	QCOMPARE(panel(QSmartCardData::Pin2Type)->cardData().retryCount(QSmartCardData::Pin2Type),
		quint8(state.value(QLatin1String("tries")).toObject().value(QLatin1String("2")).toInt()));
	QCOMPARE(button(panel(QSmartCardData::Pin2Type), "changePIN")->text(), QStringLiteral("Change PIN2"));
}

void CardPageTest::readerStates()
{
	// Names a program that starts and stops the card service; the test cannot run without it.
	const QString ctl = qEnvironmentVariable("QSCRIVO_PCSCD_CTL");
	QVERIFY(!ctl.isEmpty());
	// QTRY_COMPARE evaluates its expression again on each try, so the window is made to look at
	// the reader state anew every time.
	auto status = [this] {
		window->updateSelector();
		return text(ui->noCardInfo, "cardStatus");
	};
	QTRY_COMPARE(status(), QStringLiteral("No card in reader"));
	QCOMPARE(QProcess::execute(ctl, {QStringLiteral("stop")}), 0);
	QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("The PCSC service, required for using the ID-card, is not working. Check your computer settings."), 30000);
	// The label's text must also reach screen readers.
	QCOMPARE(ui->noCardInfo->accessibleDescription(), text(ui->noCardInfo, "cardStatus"));
	// The service now runs but offers no reader, which the page must tell apart from a service
	// that is down.
	QCOMPARE(QProcess::execute(ctl, {QStringLiteral("start"), QStringLiteral("--no-reader")}), 0);
	QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("No readers found"), 30000);
	// Restarted with its readers, so that the service is left as it was found and the last state
	// can be checked.
	QCOMPARE(QProcess::execute(ctl, {QStringLiteral("stop")}), 0);
	QCOMPARE(QProcess::execute(ctl, {QStringLiteral("start")}), 0);
	QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("No card in reader"), 30000);
}

int main(int argc, char *argv[])
{
	// Both card kinds load the test module; without a card no module loads.
	qputenv("QSCRIVO_PKCS11_MODULES", QStringLiteral("%1=%2;%1=%3;/nonexistent/default-pkcs11.so")
		.arg(SoftHsm::testModulePath(), idemiaAtr, thalesAtr).toLocal8Bit());
	// The environment is set above, before the application object exists, so the list of modules
	// is in place when the program starts. Each of its first two entries ties the module's path to
	// one card's ATR.
	Application app(argc, argv);
	app.setAttribute(Qt::AA_Use96Dpi, true);
	// The program as it starts: its token manager, its main window, no introduction.
	Settings::SHOW_INTRO.assign(false);
	// Starting creates the token manager and the main window that initTestCase() looks for, so it
	// has to come before the tests run.
	if(!app.start())
		return 1;
	CardPageTest test;
	QTEST_SET_MAIN_SOURCE_PATH
	return QTest::qExec(&test, argc, argv);
}

#include "tst_cardpage.moc"
