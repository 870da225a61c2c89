// The card tile, the card list, the reader status line, the holder panel and the expander,
// and the identity-card page as the main window fills it from hand-made card data: warning
// bars, badges, notices and the e-seal and Lumo-ID layouts.
#include "ApplicationTestMain.h"
#include "CardCerts.h"
#include "CardPki.h"
#include "Corvania.h"

#include "Accordion.h"
#include "CardPopup.h"
#include "CardWidget.h"
#include "ContainerPage.h"
#include "Clock.h"
#include "InfoStack.h"
#include "Label.h"
#include "MainWindow.h"
#include "MainWindowForm.h"
#include "NoCardInfo.h"
#include "PageIcon.h"
#include "VerifyCert.h"
#include "WarningItem.h"
#include "WarningList.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

namespace {

// The name has to match a QLabel somewhere below parent, at whatever depth; the found pointer is
// used as it is, so a renamed label in a form must be renamed here too.
QString text(QWidget *parent, const char *name)
{
	return parent->findChild<QLabel *>(QLatin1String(name))->text();
}

// Asks isHidden(), not isVisible(): the answer is the widget's own state, so it holds even when a
// parent is not on screen. The same rule on names applies as for text().
bool hidden(QWidget *parent, const char *name)
{
	return parent->findChild<QWidget *>(QLatin1String(name))->isHidden();
}

// Builds what a reader would report about a card. The default reader serves the tests with one
// card; those with a second card pass another name to keep the two apart.
TokenData token(const QString &card, const QSslCertificate &cert, const QString &reader = QStringLiteral("Virtual PCD 00 00"))
{
	TokenData t;
	t.setCard(card);
	t.setCert(cert);
	t.setReader(reader);
	return t;
}

} // namespace

using cardcerts::Codes;
// Lets Codes travel in a QVariant, which the test data table of warnings() needs for its column.
// The macro has to stand at global scope, outside the unnamed namespace above.
Q_DECLARE_METATYPE(Codes)

class CardWidgetsTest: public QObject
{
	Q_OBJECT
private slots:
	// QtTest runs the private slots in the order they are declared. initTestCase() and
	// cleanupTestCase() frame the whole run, init() goes before each test and each data row, and a
	// slot ending in _data fills the table for its namesake.
	void initTestCase();
	void cleanupTestCase();
	void init();
	void cardTile_data();
	void cardTile();
	void tileEvents();
	void cardList();
	void readerStatus_data();
	void readerStatus();
	void holderPanel();
	void expander();
	void warnings_data();
	void warnings();
	void expiry_data();
	void expiry();
	void tokens();
	void eSeal_data();
	void eSeal();
	void lumoId();
	void otherCardClearsPanels();

private:
	QSslCertificate issue(cardcerts::Kind kind, bool signing, const QDateTime &until = {});
	QSmartCardData card(const Codes &codes, const QSslCertificate &auth, const QSslCertificate &sign) const;
	QList<WarningType> shownWarnings() const;

	// Declared before pki, which works in this directory: members are destroyed in reverse order,
	// so the directory is removed last.
	QTemporaryDir dir;
	std::unique_ptr<CardPki> pki;
	// One window serves the whole run, so what a test leaves on the page can reach the next one;
	// init() takes the card's data off in between.
	std::unique_ptr<MainWindow> window;
	// Borrowed from window in initTestCase() and not deleted here.
	Ui::MainWindow *ui = nullptr;
	// The moment every validity period in these tests is counted from, cut to a whole second.
	QDateTime now;
	// The identity card's pair, issued once and shared by the tests; a test that needs another
	// validity or kind issues its own.
	QSslCertificate auth, sign;
};

// Takes the ready-made leaf for the kind and sets its end of validity before pki signs it. Left
// out, until is a null QDateTime and is passed on as such.
QSslCertificate CardWidgetsTest::issue(cardcerts::Kind kind, bool signing, const QDateTime &until)
{
	CardPki::Leaf leaf = cardcerts::leaf(kind, signing);
	leaf.validUntil = until;
	return pki->issue(leaf);
}

void CardWidgetsTest::initTestCase()
{
	// A failure here ends initTestCase(), and QtTest then skips the tests, which could not do
	// without the certificates.
	QVERIFY(dir.isValid());
	// QSignalSpy can record an argument only if its type is known to the meta-type system;
	// warnings() reads an SslCertificate out of certChanged.
	qRegisterMetaType<SslCertificate>();
	pki = std::make_unique<CardPki>(dir.path());
	// Expiry is measured to the second against a fixed clock.
	now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
	// Set before the certificates are issued and the window is made, so that both go by the same
	// moment. Certificates carry no fractions of a second; with milliseconds left in now, the rows
	// of expiry() that lie one second apart would no longer be exact.
	Clock::setNow(now);
	auth = issue(cardcerts::IdCard, false);
	sign = issue(cardcerts::IdCard, true);
	window = std::make_unique<MainWindow>();
	// The unique_ptr owns the window. Were it to delete itself on closing, cleanupTestCase() would
	// delete it a second time.
	window->setAttribute(Qt::WA_DeleteOnClose, false);
	ui = window->form();
	// isVisible() is true only if the parents are shown as well, and warnings() asks it of the
	// badge.
	window->show();
	window->selectPage(MainWindow::MyEid);
}

void CardWidgetsTest::cleanupTestCase()
{
	// Widgets must be gone before the application object is, so the window is destroyed here and
	// not left to this object's destructor.
	window.reset();
	Clock::setNow({});
}

void CardWidgetsTest::init()
{
	// Empty card data take away the card's bars and its badge, so each row starts from the same
	// page. A bar that does not belong to the card would survive this; the test that raises one
	// has to close it.
	window->updateMyEid(QSmartCardData());
}

// The date handed on is the same for every card, so two cards made here differ only in their codes
// and certificates.
QSmartCardData CardWidgetsTest::card(const Codes &codes, const QSslCertificate &authCert, const QSslCertificate &signCert) const
{
	return cardcerts::cardData(authCert, signCert, codes, now.addDays(1000));
}

QList<WarningType> CardWidgetsTest::shownWarnings() const
{
	QList<WarningType> result;
	// Goes through the child widgets, so a bar that was merely hidden and not removed would still
	// be counted. The order is that of the children, and the callers compare it too.
	for(WarningItem *item: ui->warnings->findChildren<WarningItem *>())
		result.append(item->type());
	return result;
}

void CardWidgetsTest::cardTile_data()
{
	QTest::addColumn<QSslCertificate>("cert");
	QTest::addColumn<QString>("name");
	QTest::addColumn<QString>("code");
	QTest::addColumn<QString>("type");

	using namespace cardcerts;
	// The holder's name is a std::string, while the column holds a QString.
	const QString name = QString::fromStdString(corvania::holder.name());
	QTest::newRow("ID-card") << auth << name << corvania::holder.code << "ID-card";
	QTest::newRow("Lumo-ID") << issue(LumoId, false) << name << corvania::holder.code << "Lumo-ID";
	QTest::newRow("e-seal") << issue(Seal, true) << "Torvik Test Seal" << "NTRXQ-12345678" << "e-Seal";
	QTest::newRow("e-seal authentication") << issue(Seal, false) << "Torvik Test Seal" << "NTRXQ-12345678"
		<< "Authentication certificate";
	// The seal's leaf with its extensions replaced as a whole: it has the seal policy, and
	// keyEncipherment is its one key usage. The tile must name it by that usage and not as an
	// authentication certificate.
	CardPki::Leaf encryption = leaf(Seal, false);
	encryption.extensions = CertEntries{{"certificatePolicies", policy(Seal)}, {"keyUsage", "keyEncipherment"}};
	QTest::newRow("e-seal encryption") << pki->issue(encryption) << "Torvik Test Seal" << "NTRXQ-12345678"
		<< "Certificate for Encryption";
	// This subject has no code of its own, just CN and O. The markup and the ampersands are there
	// to show that the name reaches the label unchanged.
	CardPki::Leaf organisation = leaf(Foreign, true);
	organisation.subject = CertEntries{{"CN", "Smith & <b>Sons</b>"}, {"O", "A & B"}};
	// Issued ahead of its row because the expected code comes from the certificate itself: the
	// tile falls back to the serial number without colons, so 1a:2b:3c would be shown as 1a2b3c.
	const QSslCertificate org = pki->issue(organisation);
	QTest::newRow("organisation, markup in its name") << org << "Smith & <b>Sons</b>"
		<< QString::fromLatin1(org.serialNumber()).remove(QLatin1Char(':')) << "ID-card";
}

void CardWidgetsTest::cardTile()
{
	QFETCH(QSslCertificate, cert);
	QFETCH(QString, name);
	QFETCH(QString, code);
	QFETCH(QString, type);
	CardWidget tile;
	QCOMPARE(tile.objectName(), QStringLiteral("CardWidget"));
	// A tile that has not been given a token yet already names a card type.
	QCOMPARE(text(&tile, "cardStatus"), QStringLiteral("ID-card"));
	tile.show();
	const TokenData t = token(QStringLiteral("card"), cert);
	tile.update(t, false);
	QCOMPARE(tile.token(), t);
	auto *cardName = tile.findChild<QLabel *>(QStringLiteral("cardName"));
	QCOMPARE(cardName->text(), name);
	// Shown as it stands, once: no markup, no entities.
	QCOMPARE(cardName->textFormat(), Qt::PlainText);
	QCOMPARE(cardName->accessibleName(), name.toLower());
	// The bar after the code is a separator for the eye; the accessible name below is the bare
	// code, so that a screen reader does not read the bar out.
	QCOMPARE(text(&tile, "cardCode"), code + QStringLiteral("   |"));
	QCOMPARE(tile.findChild<QLabel *>(QStringLiteral("cardCode"))->accessibleName(), code);
	QCOMPARE(text(&tile, "cardStatus"), type + QStringLiteral(" in reader"));
	// Same token, other flag: the ending of the status line depends on the flag alone.
	tile.update(t, true);
	QCOMPARE(text(&tile, "cardStatus"), type + QStringLiteral(" is selected"));

	// An entry of the card list names the type alone.
	CardWidget entry(true, nullptr);
	// The flag is true here as well, yet no "is selected" may follow the type.
	entry.update(t, true);
	QCOMPARE(text(&entry, "cardStatus"), type);
}

void CardWidgetsTest::tileEvents()
{
	CardWidget tile;
	// mouseClick() without a position presses the centre of the widget, so the tile gets a
	// definite size first.
	tile.resize(355, 65);
	tile.show();
	const TokenData t = token(QStringLiteral("AB0012345"), auth);
	tile.update(t, true);
	QSignalSpy selected(&tile, &CardWidget::selected);
	QTest::mouseClick(&tile, Qt::LeftButton);
	QCOMPARE(selected.size(), 1);
	// The signal carries the whole token, so the receiver need not ask the tile which card was
	// meant.
	QCOMPARE(selected.first().first().value<TokenData>(), t);
	// A language change sets the texts again, with the flag last given.
	tile.findChild<QLabel *>(QStringLiteral("cardStatus"))->setText(QStringLiteral("stale"));
	// sendEvent() delivers before it returns, so the event can live on the stack. The stale text
	// set above proves that the handler wrote the label.
	QEvent change(QEvent::LanguageChange);
	QCoreApplication::sendEvent(&tile, &change);
	QCOMPARE(text(&tile, "cardStatus"), QStringLiteral("ID-card is selected"));
}

void CardWidgetsTest::cardList()
{
	// Has to be declared before popup: the popup is then destroyed first and leaves its parent.
	// The other way round, the parent would try to delete an object on the stack.
	QWidget parent;
	const TokenData first = token(QStringLiteral("AB0012345"), auth);
	const TokenData second = token(QStringLiteral("Torvik Test Seal-1"), issue(cardcerts::Seal, true), QStringLiteral("Virtual PCD 00 01"));
	CardPopup popup({first, second}, &parent);
	QCOMPARE(popup.objectName(), QStringLiteral("CardPopup"));
	// findChildren() gives the children in the order they were added, so the entries can be
	// checked against the order of the tokens passed in.
	const QList<CardWidget *> entries = popup.findChildren<CardWidget *>();
	QCOMPARE(entries.size(), 2);
	QCOMPARE(entries.at(0)->token(), first);
	QCOMPARE(entries.at(1)->token(), second);
	QCOMPARE(text(entries.at(1), "cardStatus"), QStringLiteral("e-Seal"));
	QCOMPARE(entries.at(0)->cursor().shape(), Qt::PointingHandCursor);
	parent.show();
	popup.show();
	QSignalSpy activated(&popup, &CardPopup::activated);
	// The second entry is clicked, not the first, so a popup that always reported its first token
	// would fail.
	QTest::mouseClick(entries.at(1), Qt::LeftButton);
	QCOMPARE(activated.size(), 1);
	QCOMPARE(activated.first().first().value<TokenData>(), second);
}

void CardWidgetsTest::readerStatus_data()
{
	// An int, so that the table can also hold a number that is none of the named states;
	// readerStatus() casts it back.
	QTest::addColumn<int>("status");
	QTest::addColumn<QString>("text");
	QTest::newRow("no card") << int(NoCardInfo::NoCard) << "No card in reader";
	QTest::newRow("no service") << int(NoCardInfo::NoPCSC)
		<< "The PCSC service, required for using the ID-card, is not working. Check your computer settings.";
	QTest::newRow("no reader") << int(NoCardInfo::NoReader) << "No readers found";
	QTest::newRow("loading") << int(NoCardInfo::Loading) << "Loading data";
	// A value outside the named states falls back to the text for an empty reader.
	QTest::newRow("unknown value") << 7 << "No card in reader";
}

void CardWidgetsTest::readerStatus()
{
	QFETCH(int, status);
	QFETCH(QString, text);
	NoCardInfo info;
	// Before the first update() the state and the text differ: the state is Loading, while the
	// label still says that there is no card.
	QCOMPARE(info.status(), NoCardInfo::Loading);
	// The column is called text too, and QFETCH makes a local variable of it that hides the
	// helper; the leading :: reaches the function.
	QCOMPARE(::text(&info, "cardStatus"), QStringLiteral("No card in reader"));
	info.update(NoCardInfo::Status(status));
	QCOMPARE(::text(&info, "cardStatus"), text);
	QCOMPARE(info.accessibleDescription(), text);
	// Emptied, so that the text can come back only through the language change, and for the state
	// last set.
	info.findChild<QLabel *>(QStringLiteral("cardStatus"))->clear();
	QEvent change(QEvent::LanguageChange);
	QCoreApplication::sendEvent(&info, &change);
	QCOMPARE(::text(&info, "cardStatus"), text);
}

void CardWidgetsTest::holderPanel()
{
	InfoStack stack;
	stack.show();
	QCOMPARE(stack.objectName(), QStringLiteral("InfoStack"));
	// Type, expiry and texts are handed over first, and one update() follows before the labels are
	// read.
	stack.setCertType(SslCertificate::IDCardType);
	stack.setExpiry(now.addDays(10));
	const QString surname = QString::fromUtf8(corvania::holder.surname);
	const QString code = QString::fromUtf8(corvania::holder.code);
	stack.setTexts(QString::fromUtf8(corvania::holder.given) + QStringLiteral(" <i>MIREN</i>"), surname, code,
		QStringLiteral("XQA"), QStringLiteral("AB0012345"));
	stack.update();
	QCOMPARE(text(&stack, "valueGivenNames"), QString::fromUtf8(corvania::holder.given) + QStringLiteral(" <i>MIREN</i>"));
	QCOMPARE(stack.findChild<QLabel *>(QStringLiteral("valueGivenNames"))->textFormat(), Qt::PlainText);
	auto *expiry = stack.findChild<Label *>(QStringLiteral("valueExpiryDate"));
	QCOMPARE(expiry->text(), now.addDays(10).toString(QStringLiteral("dd.MM.yyyy")));
	// Ten days left still counts as good in this panel, although expiry() expects a warning bar
	// from 105 days on.
	QCOMPARE(expiry->label(), QStringLiteral("good"));
	QCOMPARE(text(&stack, "labelGivenNames"), QStringLiteral("Given names"));
	QCOMPARE(text(&stack, "labelCitizenship"), QStringLiteral("Citizenship"));
	QVERIFY(!hidden(&stack, "labelDocument"));
	QVERIFY(!hidden(&stack, "labelCitizenship"));

	// Expired; no citizenship.
	stack.setExpiry(now.addSecs(-1));
	// The last two texts, citizenship and document number, are empty. An empty citizenship has to
	// take its caption along, or a caption would stand without a value.
	stack.setTexts(QString::fromUtf8(corvania::holder.given), surname, code, QString(), QString());
	stack.update();
	QCOMPARE(expiry->label(), QStringLiteral("error"));
	QVERIFY(hidden(&stack, "labelCitizenship"));
	QVERIFY(hidden(&stack, "valueCitizenship"));

	// Tab order: row by row, caption before value, left before right.
	QStringList order;
	// Follows the focus chain from the first caption. The chain is a ring, so the walk is cut
	// after 12 steps, six captions with their values. If the first label is not found, the list
	// stays empty and the comparison fails.
	QWidget *w = stack.findChild<QWidget *>(QStringLiteral("labelGivenNames"));
	for(int i = 0; i < 12 && w; ++i, w = w->nextInFocusChain())
		order.append(w->objectName());
	QCOMPARE(order, QStringList({"labelGivenNames", "valueGivenNames", "labelSurname", "valueSurname",
		"labelPersonalCode", "valuePersonalCode", "labelCitizenship", "valueCitizenship",
		"labelExpiryDate", "valueExpiryDate", "labelDocument", "valueDocument"}));

	// No update() follows: clearData() has to empty the labels by itself, along with the stored
	// type and expiry.
	stack.clearData();
	QCOMPARE(stack.certType(), 0);
	QVERIFY(stack.expiry().isNull());
	for(const char *name: {"valueGivenNames", "valueSurname", "valuePersonalCode", "valueCitizenship", "valueExpiryDate", "valueDocument"})
		QCOMPARE(text(&stack, name), QString());
}

void CardWidgetsTest::expander()
{
	Accordion accordion;
	accordion.show();
	QCOMPARE(accordion.objectName(), QStringLiteral("Accordion"));
	// The title is a check box whose state stands for the content: checked is open, unchecked is
	// closed.
	auto *title = accordion.findChild<QCheckBox *>(QStringLiteral("titleVerifyCert"));
	QCOMPARE(title->text(), QStringLiteral("PIN/PUK codes and certificates"));
	QVERIFY(title->isChecked());
	auto *content = accordion.findChild<QWidget *>(QStringLiteral("contentVerifyCert"));
	QVERIFY(content->isVisible());
	title->click();
	QVERIFY(!content->isVisible());

	QCOMPARE(accordion.panel(QSmartCardData::Pin1Type)->objectName(), QStringLiteral("authBox"));
	QCOMPARE(accordion.panel(QSmartCardData::Pin2Type)->objectName(), QStringLiteral("signBox"));
	QCOMPARE(accordion.panel(QSmartCardData::PukType)->objectName(), QStringLiteral("pukBox"));
	const QSmartCardData data = card(Codes(), auth, sign);
	QSignalSpy clicked(&accordion, &Accordion::changePinClicked);
	for(auto type: {QSmartCardData::Pin1Type, QSmartCardData::Pin2Type, QSmartCardData::PukType})
	{
		// Each panel learns its type and the card's data before its button is pressed, as both are
		// needed to tell whose code is to be changed.
		accordion.panel(type)->update(type, data);
		accordion.panel(type)->findChild<QToolButton *>(QStringLiteral("changePIN"))->click();
		// The spy is not emptied between rounds, so its size is the number of rounds so far. The
		// types count 1, 2, 3 in the order of the loop: after the PIN2 panel there are two
		// signals, and Pin2Type is 2.
		QCOMPARE(clicked.size(), int(type));
		QCOMPARE(clicked.last().at(0).value<QSmartCardData::PinType>(), type);
		QCOMPARE(clicked.last().at(1).value<QSmartCard::PinAction>(), QSmartCard::ChangeWithPin);
	}

	// Cleared: empty panels, the content open again.
	accordion.clear();
	// The click above left the content closed, so clear() has to open it again and not merely
	// leave it alone.
	QVERIFY(title->isChecked());
	QVERIFY(content->isVisible());
	for(auto type: {QSmartCardData::Pin1Type, QSmartCardData::Pin2Type, QSmartCardData::PukType})
	{
		QVERIFY(accordion.panel(type)->certificate().isNull());
		QVERIFY(accordion.panel(type)->cardData().isNull());
	}
}

void CardWidgetsTest::warnings_data()
{
	QTest::addColumn<Codes>("codes");
	QTest::addColumn<QList<WarningType>>("expected");
	QTest::addColumn<bool>("badge");
	QTest::addColumn<bool>("blocked1");
	QTest::addColumn<bool>("blocked2");

	// Each row starts from default codes, which are all usable, and changes just the fields it
	// names. What is not set in a row is therefore in order.
	auto codes = [](std::function<void(Codes &)> change) {
		Codes c;
		change(c);
		return c;
	};
	using L = QList<WarningType>;
	QTest::newRow("all usable") << Codes() << L() << false << false << false;
	QTest::newRow("card to be activated") << codes([](Codes &c) { c.change1 = true; })
		<< L{ActivateCardWarning} << true << true << false;
	// Activation outranks the rest: PIN2 and PUK have no tries left, yet the one bar is the one
	// for activating the card.
	QTest::newRow("to be activated, PIN2 blocked") << codes([](Codes &c) { c.change1 = true; c.tries2 = 0; c.triesPuk = 0; })
		<< L{ActivateCardWarning} << true << true << true;
	QTest::newRow("PIN1 blocked") << codes([](Codes &c) { c.tries1 = 0; }) << L{UnblockPin1Warning} << true << true << false;
	// With the PUK used up as well, pukChangeable decides the advice: false leads to a new
	// document, while the default in the next row leads to new codes.
	QTest::newRow("PIN1 and PUK blocked, new document") << codes([](Codes &c) { c.tries1 = 0; c.triesPuk = 0; c.pukChangeable = false; })
		<< L{Pin1BlockedNewDocumentWarning} << true << true << false;
	QTest::newRow("PIN1 and PUK blocked, new codes") << codes([](Codes &c) { c.tries1 = 0; c.triesPuk = 0; })
		<< L{Pin1BlockedNewCodesWarning} << true << true << false;
	QTest::newRow("all blocked, new document") << codes([](Codes &c) { c.tries1 = 0; c.tries2 = 0; c.triesPuk = 0; c.pukChangeable = false; })
		<< L{Pin1BlockedNewDocumentWarning, Pin2BlockedNewDocumentWarning} << true << true << true;
	QTest::newRow("all blocked, new codes") << codes([](Codes &c) { c.tries1 = 0; c.tries2 = 0; c.triesPuk = 0; })
		<< L{Pin1BlockedNewCodesWarning, Pin2BlockedNewCodesWarning} << true << true << true;
	QTest::newRow("PIN2 blocked") << codes([](Codes &c) { c.tries2 = 0; }) << L{UnblockPin2Warning} << true << false << true;
	// Both conditions for PIN2 hold, no tries and a pending first change. They give one joint bar,
	// not the unblock bar and the change bar together.
	QTest::newRow("PIN2 blocked before its first change") << codes([](Codes &c) { c.tries2 = 0; c.change2 = true; })
		<< L{ActivatePin2WithPukWarning} << true << false << true;
	QTest::newRow("PIN2 to be changed") << codes([](Codes &c) { c.change2 = true; }) << L{ChangePin2Warning} << true << false << true;
	QTest::newRow("both PINs blocked") << codes([](Codes &c) { c.tries1 = 0; c.tries2 = 0; })
		<< L{UnblockPin1Warning, UnblockPin2Warning} << true << true << true;
	// The one row with a badge but no bar: both PINs still work, so there is nothing to act on
	// yet.
	QTest::newRow("PUK blocked") << codes([](Codes &c) { c.triesPuk = 0; }) << L() << true << false << false;
}

void CardWidgetsTest::warnings()
{
	QFETCH(Codes, codes);
	QFETCH(QList<WarningType>, expected);
	QFETCH(bool, badge);
	// A container bar stays: only the card's bars are replaced.
	ui->warnings->showWarning(WarningText(CadesWarning));
	// Both spies are set up before the update, since they record only what is emitted afterwards.
	// The signing page is to get the signing certificate, the crypto page the authentication one.
	QSignalSpy signPage(ui->signContainerPage, &ContainerPage::certChanged);
	QSignalSpy cryptoPage(ui->cryptoContainerPage, &ContainerPage::certChanged);
	window->updateMyEid(card(codes, auth, sign));
	// The container pages learn the card's certificates with their blocked state.
	QCOMPARE(signPage.size(), 1);
	QCOMPARE(signPage.first().first().value<SslCertificate>(), SslCertificate(sign));
	QCOMPARE(cryptoPage.size(), 1);
	QCOMPARE(cryptoPage.first().first().value<SslCertificate>(), SslCertificate(auth));
	QList<WarningType> shown = shownWarnings();
	// Fails if the container's bar is gone. It takes out one entry only, so a second copy of that
	// bar would show up in the comparison that follows.
	QVERIFY(shown.removeOne(CadesWarning));
	QCOMPARE(shown, expected);
	QCOMPARE(ui->myEid->warning, badge);
	// Codes raise the warning badge but not the error badge; that one is tested with expired
	// certificates in expiry().
	QVERIFY(!ui->myEid->error);
	QCOMPARE(ui->myEid->badge()->isVisible(), badge);
	// The same data again: the bars are raised anew, not doubled.
	window->updateMyEid(card(codes, auth, sign));
	shown = shownWarnings();
	QVERIFY(shown.removeOne(CadesWarning));
	QCOMPARE(shown, expected);
	// The container's bar is closed by hand, as card updates leave it alone and the list is
	// compared with an empty one below.
	ui->warnings->closeWarnings(1);
	// No card: no card bars, no badge.
	window->updateMyEid(QSmartCardData());
	QCOMPARE(shownWarnings(), QList<WarningType>());
	QVERIFY(!ui->myEid->warning);
}

void CardWidgetsTest::expiry_data()
{
	QTest::addColumn<qint64>("authLeft");
	QTest::addColumn<qint64>("signLeft");
	QTest::addColumn<QList<WarningType>>("expected");
	QTest::addColumn<bool>("warningBadge");
	QTest::addColumn<bool>("errorBadge");
	using L = QList<WarningType>;
	// 400 days, well past the 105-day limit, so the certificate with this time left raises no bar
	// of its own.
	const qint64 far = 400LL * 86400;
	// The limit is inclusive: a certificate that ends exactly at the fixed now is already expired,
	// while one second more, two rows down, makes it a warning.
	QTest::newRow("expires this second") << qint64(0) << far << L{CertExpiredError} << false << true;
	QTest::newRow("expired") << qint64(-86400) << far << L{CertExpiredError} << false << true;
	QTest::newRow("one second left") << qint64(1) << far << L{CertExpiryWarning} << true << false;
	// 105 * 86400 = 9072000 seconds is the last value that warns; the next row adds one second and
	// is quiet.
	QTest::newRow("105 days") << qint64(9072000) << far << L{CertExpiryWarning} << true << false;
	QTest::newRow("105 days and a second") << qint64(9072001) << far << L() << false << false;
	// The times are swapped here, so the signing certificate is seen to count as well and not just
	// the authentication one.
	QTest::newRow("the sooner one counts") << far << qint64(9072000) << L{CertExpiryWarning} << true << false;
	QTest::newRow("no certificates") << qint64(-1) << qint64(-1) << L() << false << false;
}

void CardWidgetsTest::expiry()
{
	QFETCH(qint64, authLeft);
	QFETCH(qint64, signLeft);
	QFETCH(QList<WarningType>, expected);
	QFETCH(bool, warningBadge);
	QFETCH(bool, errorBadge);
	// -1: the card has no such certificate.
	const QSslCertificate a = authLeft < 0 && signLeft < 0 ? QSslCertificate() : issue(cardcerts::IdCard, false, now.addSecs(authLeft));
	// A certificate is left out only if both values are negative. The row "expired" has -86400 for
	// one and 400 days for the other, so both are issued, the first with its end a day in the
	// past.
	const QSslCertificate s = authLeft < 0 && signLeft < 0 ? QSslCertificate() : issue(cardcerts::IdCard, true, now.addSecs(signLeft));
	window->updateMyEid(card(Codes(), a, s));
	QCOMPARE(shownWarnings(), expected);
	QCOMPARE(ui->myEid->warning, warningBadge);
	QCOMPARE(ui->myEid->error, errorBadge);
	// Panels only for the certificates there are; the PUK panel always.
	QCOMPARE(ui->accordion->panel(QSmartCardData::Pin1Type)->isHidden(), a.isNull());
	QCOMPARE(ui->accordion->panel(QSmartCardData::Pin2Type)->isHidden(), s.isNull());
	QVERIFY(!ui->accordion->panel(QSmartCardData::PukType)->isHidden());
}

void CardWidgetsTest::tokens()
{
	QLabel *notice = ui->noReaderInfoText;
	// Nothing in any reader.
	window->updateMyEidToken(TokenData());
	QVERIFY(ui->infoStack->isHidden());
	QVERIFY(ui->accordion->isHidden());
	QVERIFY(!ui->noReaderInfo->isHidden());
	QCOMPARE(notice->text(), QStringLiteral("Connect the card reader to your computer and insert your ID card into the reader"));
	// The window keeps the notice in this property too, and the two must agree.
	QCOMPARE(notice->property("currenttext").toString(), notice->text());

	// A card of another country.
	CardPki::Leaf foreign = cardcerts::leaf(cardcerts::Foreign, false);
	window->updateMyEidToken(token(QStringLiteral("XX1234567"), pki->issue(foreign)));
	QVERIFY(ui->infoStack->isHidden());
	QVERIFY(!ui->noReaderInfo->isHidden());
	QCOMPARE(notice->text(), QStringLiteral("The card in the card reader is not an Corvanian ID-card"));
	// Overwritten, so that the next comparison shows the language change has chosen the notice for
	// a foreign card again, not the one for an empty reader.
	notice->setText(QStringLiteral("stale"));
	QEvent change(QEvent::LanguageChange);
	QCoreApplication::sendEvent(window.get(), &change);
	QCOMPARE(notice->text(), QStringLiteral("The card in the card reader is not an Corvanian ID-card"));

	// An identity card: panels, no notice; the badges start cleared.
	ui->myEid->error = true;
	// An error badge and a bar are raised by hand first; without them the checks at the end would
	// pass even if nothing were cleared.
	ui->myEid->updateBadge();
	ui->warnings->showWarning(WarningText(CertExpiredError));
	// The token alone has to bring up the panels and clear the badge and bars; no card data are
	// given in this step.
	window->updateMyEidToken(token(QStringLiteral("AB0012345"), sign));
	QVERIFY(!ui->infoStack->isHidden());
	QVERIFY(!ui->accordion->isHidden());
	QVERIFY(ui->noReaderInfo->isHidden());
	QVERIFY(!ui->myEid->error);
	QCOMPARE(shownWarnings(), QList<WarningType>());
}

void CardWidgetsTest::eSeal_data()
{
	QTest::addColumn<bool>("signing");
	QTest::newRow("signing seal") << true;
	QTest::newRow("authentication seal") << false;
}

void CardWidgetsTest::eSeal()
{
	QFETCH(bool, signing);
	const QSslCertificate seal = issue(cardcerts::Seal, signing);
	// The panels are first filled with an identity card. Otherwise the last check, that the unused
	// panel has no certificate, would hold without any clearing.
	window->updateMyEid(card(Codes(), auth, sign));
	window->updateMyEidToken(token(QStringLiteral("Torvik Test Seal-1"), seal));
	QWidget *stack = ui->infoStack;
	// The seal uses the same labels as the identity card with other captions, so both the captions
	// and the values have to change.
	QCOMPARE(text(stack, "labelGivenNames"), QStringLiteral("Name"));
	QCOMPARE(text(stack, "labelSurname"), QStringLiteral("Organization"));
	QCOMPARE(text(stack, "labelPersonalCode"), QStringLiteral("Serial"));
	QCOMPARE(text(stack, "labelCitizenship"), QStringLiteral("Country"));
	QCOMPARE(text(stack, "valueGivenNames"), QStringLiteral("Torvik Test Seal"));
	QCOMPARE(text(stack, "valueSurname"), QStringLiteral("Torvik Test Ltd"));
	QCOMPARE(text(stack, "valuePersonalCode"), QStringLiteral("NTRXQ-12345678"));
	QCOMPARE(text(stack, "valueCitizenship"), QStringLiteral("XQ"));
	QCOMPARE(text(stack, "valueDocument"), QString());
	QVERIFY(hidden(stack, "labelDocument"));
	QCOMPARE(text(stack, "valueExpiryDate"), seal.expiryDate().toString(QStringLiteral("dd.MM.yyyy")));

	VerifyCert *authBox = ui->accordion->panel(QSmartCardData::Pin1Type);
	VerifyCert *signBox = ui->accordion->panel(QSmartCardData::Pin2Type);
	// A seal has a single certificate, so one panel is shown: the PIN2 panel for signing, the PIN1
	// panel for authentication.
	VerifyCert *shown = signing ? signBox : authBox;
	QCOMPARE(authBox->isHidden(), signing);
	QCOMPARE(signBox->isHidden(), !signing);
	QVERIFY(ui->accordion->panel(QSmartCardData::PukType)->isHidden());
	QCOMPARE(shown->certificate(), seal);
	// The panel works from the certificate alone, without card data, so it has no PIN state to
	// show and offers no button for changing the PIN.
	QVERIFY(shown->cardData().isNull());
	QCOMPARE(shown->pinType(), signing ? QSmartCardData::Pin2Type : QSmartCardData::Pin1Type);
	QCOMPARE(text(shown, "info"), QStringLiteral("PIN can be changed only using eToken utility"));
	QVERIFY(hidden(shown, "changePIN"));
	// The other panel was cleared with the card's data.
	QVERIFY((signing ? authBox : signBox)->certificate().isNull());
}

void CardWidgetsTest::lumoId()
{
	const QSslCertificate lumo = issue(cardcerts::LumoId, false);
	window->updateMyEidToken(token(QStringLiteral("AB0012345"), lumo));
	// The token picks the layout, then the card data fill it; the notice in place of the date has
	// to survive this second step.
	window->updateMyEid(card(Codes(), lumo, issue(cardcerts::LumoId, true)));
	auto *expiry = ui->infoStack->findChild<Label *>(QStringLiteral("valueExpiryDate"));
	QCOMPARE(expiry->text(), QStringLiteral("You're using digital identity card"));
	// The text is no date, so it must carry neither the "good" nor the "error" style.
	QCOMPARE(expiry->label(), QString());
	QCOMPARE(text(ui->infoStack, "labelGivenNames"), QStringLiteral("Given names"));
	QVERIFY(!hidden(ui->infoStack, "labelDocument"));
}

void CardWidgetsTest::otherCardClearsPanels()
{
	window->updateMyEidToken(token(QStringLiteral("AB0012345"), sign));
	window->updateMyEid(card(Codes(), auth, sign));
	VerifyCert *signBox = ui->accordion->panel(QSmartCardData::Pin2Type);
	// Makes sure the panel is filled before the clearing is tested.
	QCOMPARE(signBox->certificate(), sign);
	QCOMPARE(text(ui->infoStack, "valueSurname"), QString::fromUtf8(corvania::holder.surname));
	// The tile shows this card (here without a token manager, the test puts it there): the
	// same card read again keeps its panels until the new data come.
	ui->cardInfo->update(token(QStringLiteral("AB0012345"), sign), false);
	// Whether the panels are kept depends on the token the tile holds: it equals the new one here,
	// so the certificate stays.
	window->updateMyEidToken(token(QStringLiteral("AB0012345"), sign));
	QCOMPARE(signBox->certificate(), sign);
	// Another card: empty panels until its data arrive.
	ui->cardInfo->update(token(QStringLiteral("AB0012345"), sign), false);
	const QSslCertificate otherSign = issue(cardcerts::IdCard, true);
	// Number, certificate and reader all differ from the tile's token. No card data follow, so the
	// panels have to be empty from the change of token alone; otherwise the old card's
	// certificates would stand under the new card.
	window->updateMyEidToken(token(QStringLiteral("AB7654321"), otherSign, QStringLiteral("Virtual PCD 00 01")));
	QVERIFY(signBox->certificate().isNull());
	QVERIFY(ui->accordion->panel(QSmartCardData::Pin1Type)->certificate().isNull());
	QVERIFY(ui->accordion->panel(QSmartCardData::PukType)->cardData().isNull());
}

// The class with Q_OBJECT is defined in a source file and not in a header, so its moc output has
// to be included at the end, after the class.
QSCRIVO_TEST_MAIN(CardWidgetsTest)
#include "tst_cardwidgets.moc"
