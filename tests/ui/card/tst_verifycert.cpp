// The PIN and certificate panel: what it shows for each state of the card data and the
// certificate, and the action each of its buttons announces.
#include "CardCerts.h"
#include "CardPki.h"
#include "Corvania.h"

#include "Clock.h"
#include "Label.h"
#include "VerifyCert.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>
#include <QtSvgWidgets/QSvgWidget>
#include <QtTest/QtTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

namespace {

// The state of a card as a test row describes it. The defaults are a card in normal use, so a row
// sets only what differs.
struct Card
{
	// Tries left for each code; zero means blocked.
	int tries1 = 3, tries2 = 3, triesPuk = 3;
	bool change1 = false, change2 = false, pukChangeable = true;
	// Stands for a token without card data: data() then returns an empty QSmartCardData, whatever
	// the other fields say.
	bool null = false;
};

// What a person sees on the panel, one part per visible element; the expiry date reads "<date>".
QString describe(VerifyCert *panel)
{
	// The results are cast without a check, so the names must match the object names in the panel.
	auto child = [panel](const char *name) { return panel->findChild<QWidget *>(QLatin1String(name)); };
	QStringList parts;
	if(const QString name = panel->findChild<QLabel *>(QStringLiteral("name"))->text(); !name.isEmpty())
		parts.append(name);
	// The date is taken from the panel's own certificate and swapped for a placeholder, so the
	// expected texts do not depend on the day of the run. With no certificate the date is empty
	// and the swap is skipped, as an empty search text would match at every position.
	const QString date = panel->certificate().expiryDate().toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
	for(const char *name: {"validUntil", "info"})
	{
		auto *label = static_cast<Label *>(child(name));
		if(!label->isHidden())
			parts.append(QStringLiteral("%1: %2 [%3]").arg(QLatin1String(name),
				date.isEmpty() ? label->text() : QString(label->text()).replace(date, QStringLiteral("<date>")), label->label()));
	}
	// The "active" property is what marks the button as filled.
	auto *button = static_cast<QToolButton *>(child("changePIN"));
	if(!button->isHidden())
		parts.append(QStringLiteral("button: ") + button->text() +
			(button->property("active").toBool() ? QStringLiteral(" (filled)") : QString()));
	auto *icon = static_cast<QSvgWidget *>(child("nameIcon"));
	if(!icon->isHidden())
	{
		// The icon as drawn, against each of the two that the panel uses.
		auto draw = [](QSvgRenderer *renderer) {
			// Filled before drawing because a new QImage holds undefined pixels, and two drawings
			// of one icon could then differ.
			QImage image(24, 24, QImage::Format_ARGB32);
			image.fill(Qt::transparent);
			QPainter painter(&image);
			renderer->render(&painter);
			return image;
		};
		const QImage shown = draw(icon->renderer());
		// Stays "other" when the drawing matches neither icon, which makes the row fail with a
		// readable text.
		QString which = QStringLiteral("other");
		for(const char *kind: {"error", "warning"})
		{
			QSvgRenderer expected(QStringLiteral(":/images/icon_alert_large_%1.svg").arg(QLatin1String(kind)));
			// A missing resource gives an invalid renderer and a blank image. Without this test a
			// blank panel icon would be taken for a match.
			if(expected.isValid() && draw(&expected) == shown)
				which = QLatin1String(kind);
		}
		parts.append(QStringLiteral("icon: ") + which);
	}
	// The frame and the links in it are hidden separately. A visible frame with every link hidden
	// gives "links: " with nothing after it, which the PUK rows expect.
	if(!child("links")->isHidden())
	{
		QStringList links;
		for(const char *name: {"forgotPinLink", "details", "checkCert"})
			if(!child(name)->isHidden())
				links.append(QLatin1String(name));
		parts.append(QStringLiteral("links: ") + links.join(QLatin1Char(',')));
	}
	return parts.join(QStringLiteral(" | "));
}

} // namespace

// Needed so that QTest can keep a Card in a data column; it must stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Card)

class VerifyCertTest: public QObject
{
	Q_OBJECT
private slots:
	void initTestCase();
	void cleanupTestCase();
	void states_data();
	void states();
	void actions_data();
	void actions();
	void languageChange();

private:
	QSmartCardData data(const Card &card, const QSslCertificate &auth, const QSslCertificate &sign) const;

	QTemporaryDir dir;
	std::unique_ptr<CardPki> pki;
	// Test certificates by the names used in the data rows. An unknown name, such as the empty
	// one, yields a null certificate, and that is how a row says that there is none.
	QHash<QString, QSslCertificate> certs;
	QDateTime now;
};

// Fixes the clock and issues the certificates around that moment, so the limits in whole days do
// not shift while the tests run.
void VerifyCertTest::initTestCase()
{
	QVERIFY(dir.isValid());
	// Whole days are counted from a fixed moment.
	now = QDateTime::currentDateTime().addSecs(-1);
	// Cut to whole seconds, as the dates in a certificate carry no fractions.
	now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
	Clock::setNow(now);
	// The small, negative distance from the real time to the fixed one. It is added to both ends
	// of each certificate, so the offsets below can be read as counted from the fixed moment.
	const qint64 ahead = QDateTime::currentDateTime().secsTo(now);
	pki = std::make_unique<CardPki>(dir.path());
	using namespace cardcerts;
	// Issues a certificate and files it under the name. Unless told otherwise it became valid one
	// day before the fixed moment.
	auto make = [&](const char *name, Kind kind, bool signing, qint64 notAfter, qint64 notBefore = -86400) {
		certs[QLatin1String(name)] = pki->issue(leaf(kind, signing, notAfter + ahead, notBefore + ahead));
	};
	const qint64 day = 86400;
	make("auth", IdCard, false, 3 * 365 * day);
	make("sign", IdCard, true, 3 * 365 * day);
	// The extra hour keeps the count at 105 whole days even if a few seconds are lost on the way.
	// Together with the 106-day certificate it marks both sides of the limit for the expiry
	// warning.
	make("auth 105 days", IdCard, false, 105 * day + 3600);
	make("auth 106 days", IdCard, false, 106 * day + 3600);
	make("sign 105 days", IdCard, true, 105 * day + 3600);
	make("auth expired", IdCard, false, -3600, -365 * day);
	// Starts an hour from now, so it lies outside its validity period without having run out.
	make("sign not yet valid", IdCard, true, 365 * day, 3600);
	make("seal", Seal, true, 3 * 365 * day);
	make("seal auth", Seal, false, 3 * 365 * day);
	CardPki::Leaf encryption = leaf(IdCard, false);
	// Key agreement as the only key usage is what makes the panel call it a certificate for
	// encryption.
	encryption.extensions = CertEntries{{"keyUsage", "keyAgreement"}};
	certs[QStringLiteral("encryption")] = pki->issue(encryption);
}

void VerifyCertTest::cleanupTestCase()
{
	// The fixed moment is set through a static call and belongs to no test object, so it is
	// replaced here with an invalid time.
	Clock::setNow({});
}

// Builds the card data that a reader would deliver, by writing straight into its private part.
// Both certificates may be null.
QSmartCardData VerifyCertTest::data(const Card &card, const QSslCertificate &auth, const QSslCertificate &sign) const
{
	QSmartCardData result;
	if(card.null)
		return result;
	QSmartCardDataPrivate *d = result.write();
	d->card = QStringLiteral("AB0012345");
	d->data[QSmartCardData::Surname] = QString::fromUtf8(corvania::holder.surname);
	d->authCert = auth;
	d->signCert = sign;
	d->retry[QSmartCardData::Pin1Type] = quint8(card.tries1);
	d->retry[QSmartCardData::Pin2Type] = quint8(card.tries2);
	d->retry[QSmartCardData::PukType] = quint8(card.triesPuk);
	d->changeRequired[QSmartCardData::Pin1Type] = card.change1;
	d->changeRequired[QSmartCardData::Pin2Type] = card.change2;
	d->pukChangeable = card.pukChangeable;
	return result;
}

// Each row gives the panel type (1 for PIN1, 2 for PIN2, 3 for PUK), the card, the names of the
// two certificates and the text that describe() must return.
void VerifyCertTest::states_data()
{
	QTest::addColumn<int>("pinType");
	QTest::addColumn<Card>("card");
	QTest::addColumn<QString>("auth");
	QTest::addColumn<QString>("sign");
	QTest::addColumn<QString>("expected");

	const Card ok;
	Card activate, blocked2, blocked2Puk, change2, pukBlocked, pukFixed, pukBlockedFixed, nullCard, blocked1;
	activate.change1 = true;
	blocked1.tries1 = 0;
	blocked2.tries2 = 0;
	blocked2Puk.tries2 = 0;
	blocked2Puk.triesPuk = 0;
	change2.change2 = true;
	pukBlocked.triesPuk = 0;
	pukFixed.pukChangeable = false;
	pukBlockedFixed.triesPuk = 0;
	pukBlockedFixed.pukChangeable = false;
	nullCard.null = true;

	const QString valid = QStringLiteral("validUntil: Certificate is valid until <date> [good]");
	const QString soon = QStringLiteral("validUntil: Certificate is valid until <date> [warning]");
	const QString allLinks = QStringLiteral("links: forgotPinLink,details,checkCert");
	const QString noForgot = QStringLiteral("links: details,checkCert");
	// arg() replaces both places of %1, so blocked.arg(2) names PIN2 twice.
	const QString blocked = QStringLiteral("PIN%1 has been blocked because PIN%1 code has been entered incorrectly 3 times.");
	const QString eToken = QStringLiteral("info: PIN can be changed only using eToken utility []");

	QTest::newRow("nothing") << 1 << nullCard << "" << "" << "";
	QTest::newRow("PIN1") << 1 << ok << "auth" << "sign" << QStringList{"Authentication certificate", valid, "button: Change PIN1", allLinks}.join(" | ");
	QTest::newRow("PIN2") << 2 << ok << "auth" << "sign" << QStringList{"Signing certificate", valid, "button: Change PIN2", allLinks}.join(" | ");
	QTest::newRow("PIN1 for encryption") << 1 << ok << "encryption" << "sign"
		<< QStringList{"Certificate for Encryption", valid, "button: Change PIN1", allLinks}.join(" | ");
	// The PIN1 change flag means that the card is not activated. It shows on both PIN panels and
	// takes away the button and the forgotten-PIN link.
	QTest::newRow("activate, PIN1") << 1 << activate << "auth" << "sign" << QStringList{"Authentication certificate", valid,
		"info: The ID-card must be activated in order to authenticate [warning]", "icon: warning", noForgot}.join(" | ");
	QTest::newRow("activate, PIN2") << 2 << activate << "auth" << "sign" << QStringList{"Signing certificate", valid,
		"info: The ID-card must be activated in order to sign [warning]", "icon: warning", noForgot}.join(" | ");
	// Activation comes before blocking: the text is the same as in the row above, although PIN2
	// has no tries left.
	QTest::newRow("activate, PIN2 blocked too") << 2 << [] { Card c; c.change1 = true; c.tries2 = 0; return c; }()
		<< "auth" << "sign" << QStringList{"Signing certificate", valid,
		"info: The ID-card must be activated in order to sign [warning]", "icon: warning", noForgot}.join(" | ");
	// A blocked PIN with a usable PUK turns the button into a filled Unblock button, and the
	// forgotten-PIN link goes away.
	QTest::newRow("PIN1 blocked") << 1 << blocked1 << "auth" << "sign" << QStringList{"Authentication certificate", valid,
		"info: " + blocked.arg(1) + " Unblock to reuse PIN1. [warning]", "button: Unblock (filled)", "icon: warning", noForgot}.join(" | ");
	QTest::newRow("PIN2 blocked") << 2 << blocked2 << "auth" << "sign" << QStringList{"Signing certificate", valid,
		"info: " + blocked.arg(2) + " Unblock to reuse PIN2. [warning]", "button: Unblock (filled)", "icon: warning", noForgot}.join(" | ");
	// With the PUK blocked as well there is nothing to unblock with, so the button and the advice
	// disappear and the state rises from warning to error.
	QTest::newRow("PIN2 and PUK blocked") << 2 << blocked2Puk << "auth" << "sign" << QStringList{"Signing certificate", valid,
		"info: " + blocked.arg(2) + " [error]", "icon: error", noForgot}.join(" | ");
	// PIN1 itself still works, so the panel shows no message; only the forgotten-PIN link, which
	// needs the PUK, is dropped.
	QTest::newRow("PUK blocked, PIN1 panel") << 1 << pukBlocked << "auth" << "sign"
		<< QStringList{"Authentication certificate", valid, "button: Change PIN1", noForgot}.join(" | ");
	QTest::newRow("PIN2 to be changed") << 2 << change2 << "auth" << "sign" << QStringList{"Signing certificate", valid,
		"info: PIN2 code must be changed in order to sign [warning]", "button: Change PIN2", "icon: warning", allLinks}.join(" | ");
	// Unlike the PIN1 flag, the PIN2 flag affects its own panel only.
	QTest::newRow("PIN2 change flag on the PIN1 panel") << 1 << change2 << "auth" << "sign"
		<< QStringList{"Authentication certificate", valid, "button: Change PIN1", allLinks}.join(" | ");
	// At 105 days the date label and the icon turn to warning, and at 106 days, in the next row,
	// they do not.
	QTest::newRow("105 days left") << 1 << ok << "auth 105 days" << "sign" << QStringList{"Authentication certificate", soon,
		"button: Change PIN1", "icon: warning", allLinks}.join(" | ");
	QTest::newRow("106 days left") << 1 << ok << "auth 106 days" << "sign" << QStringList{"Authentication certificate", valid,
		"button: Change PIN1", allLinks}.join(" | ");
	QTest::newRow("105 days left, PIN2 blocked") << 2 << blocked2 << "auth" << "sign 105 days" << QStringList{"Signing certificate", soon,
		"info: " + blocked.arg(2) + " Unblock to reuse PIN2. [warning]", "button: Unblock (filled)", "icon: warning", noForgot}.join(" | ");
	// An expired certificate loses the link for checking its status, but the PIN can still be
	// changed.
	QTest::newRow("expired") << 1 << ok << "auth expired" << "sign" << QStringList{"Authentication certificate",
		"validUntil: Certificate has expired! [error]", "info: PIN1 can not be used because the certificate has expired. [error]",
		"button: Change PIN1", "icon: error", "links: forgotPinLink,details"}.join(" | ");
	// The panel uses the same texts before the validity period as after it.
	QTest::newRow("not yet valid") << 2 << ok << "auth" << "sign not yet valid" << QStringList{"Signing certificate",
		"validUntil: Certificate has expired! [error]", "info: PIN2 can not be used because the certificate has expired. [error]",
		"button: Change PIN2", "icon: error", "links: forgotPinLink,details"}.join(" | ");
	// The blocked PIN wins over the expiry in the message and the icon, while the date label still
	// reports the expiry. Both conditions take away a link, which leaves only the details.
	QTest::newRow("expired and blocked") << 1 << blocked1 << "auth expired" << "sign" << QStringList{"Authentication certificate",
		"validUntil: Certificate has expired! [error]", "info: " + blocked.arg(1) + " Unblock to reuse PIN1. [warning]",
		"button: Unblock (filled)", "icon: warning", "links: details"}.join(" | ");
	QTest::newRow("e-seal token") << 2 << nullCard << "" << "seal" << QStringList{"Signing certificate", valid, eToken, noForgot}.join(" | ");
	QTest::newRow("e-seal authentication token") << 1 << nullCard << "seal auth" << ""
		<< QStringList{"Authentication certificate", valid, eToken, noForgot}.join(" | ");
	// A seal certificate settles the panel by itself: neither blocked codes here nor a pending
	// activation in the next row changes what is shown.
	QTest::newRow("e-seal, codes blocked") << 2 << blocked2Puk << "auth" << "seal" << QStringList{"Signing certificate", valid,
		eToken, noForgot}.join(" | ");
	QTest::newRow("e-seal, to be activated") << 2 << activate << "auth" << "seal" << QStringList{"Signing certificate", valid,
		eToken, noForgot}.join(" | ");
	QTest::newRow("PUK") << 3 << ok << "auth" << "sign" << QStringList{"PUK code",
		"validUntil: The PUK code is located in your envelope []", "button: Change PUK", "links: "}.join(" | ");
	// With nothing to change there is no button, and the link frame is hidden altogether.
	QTest::newRow("PUK that cannot be changed") << 3 << pukFixed << "auth" << "sign" << QStringList{"PUK code",
		"validUntil: The PUK code is located in your envelope []",
		"info: The PUK code cannot be changed on the ID-card in the reader.<br />"
		"If you have forgotten the PUK code of your ID-card, you can view it in the self-service portal of the Police and Border Guard Board.<br />"
		"<a href=\"https://www.torvik.example/en/scrivo4/pin-and-puk-security-recommendations\">Additional information</a> []"}.join(" | ");
	// The start that both blocked PUK texts share. What follows depends on whether the PUK can be
	// changed: a visit to the service center, or a new document.
	const QString pukBlockedText = QStringLiteral("info: PUK code is blocked because the PUK code has been entered 3 times incorrectly.<br/>"
		"You can not unblock the PUK code yourself.<br/>"
		"As long as the PUK code is blocked, all eID options can be used, except PUK-code.<br/>");
	QTest::newRow("PUK blocked") << 3 << pukBlocked << "auth" << "sign" << QStringList{"PUK code", pukBlockedText +
		"Please visit the service center to obtain new codes.<br/>"
		"<a href=\"https://www.idboard.example/en/instructions/reminders-for-card-holders\">Additional information</a> [error]",
		"icon: error"}.join(" | ");
	QTest::newRow("PUK blocked, cannot be changed") << 3 << pukBlockedFixed << "auth" << "sign" << QStringList{"PUK code", pukBlockedText +
		"A new document must be requested to receive the new PUK code.<br/>"
		"<a href=\"https://www.idboard.example/en/instructions/applying-for-an-id-card\">Additional information</a> [error]",
		"icon: error"}.join(" | ");
	// The PUK panel must look the same without certificates, as nothing on it depends on them.
	QTest::newRow("PUK, no certificates") << 3 << ok << "" << "" << QStringList{"PUK code",
		"validUntil: The PUK code is located in your envelope []", "button: Change PUK", "links: "}.join(" | ");
}

// Puts one state on the panel and compares its description, then clears it and checks that no
// text, certificate or card data is left behind.
void VerifyCertTest::states()
{
	QFETCH(int, pinType);
	QFETCH(Card, card);
	QFETCH(QString, auth);
	QFETCH(QString, sign);
	QFETCH(QString, expected);
	QWidget window;
	auto *panel = new VerifyCert(&window);
	window.show();
	const QSmartCardData cardData = data(card, certs.value(auth), certs.value(sign));
	if(card.null)
	{
		// An e-seal token: the page sets type and certificate itself.
		panel->setPinType(QSmartCardData::PinType(pinType));
		// Type 1 takes the authentication certificate, any other type the signing one.
		panel->setCertificate(pinType == 1 ? certs.value(auth) : certs.value(sign));
		panel->refresh();
	}
	else
		panel->update(QSmartCardData::PinType(pinType), cardData);
	QCOMPARE(describe(panel), expected);
	QCOMPARE(panel->certificate(), card.null ? panel->certificate() : pinType == 1 ? cardData.authCert() : cardData.signCert());

	// Cleared, the panel is empty again.
	panel->clear();
	QCOMPARE(describe(panel), QString());
	QVERIFY(panel->certificate().isNull());
	QVERIFY(panel->cardData().isNull());
}

// The action announced by the change button and by the forgotten-PIN link, for four states of each
// of the three codes.
void VerifyCertTest::actions_data()
{
	QTest::addColumn<int>("pinType");
	QTest::addColumn<int>("tries");
	QTest::addColumn<bool>("change");
	QTest::addColumn<int>("changeAction");
	QTest::addColumn<int>("forgotAction");
	for(int type: {1, 2, 3})
	{
		// The return type is spelled out because a lambda would otherwise return by value, and the
		// row must be filled through the reference that addRow() gives.
		auto row = [type](const char *name) -> QTestData & { return QTest::addRow("PIN type %d, %s", type, name); };
		row("usable") << type << 3 << false << int(QSmartCard::ChangeWithPin) << int(QSmartCard::ChangeWithPuk);
		// Only the main button switches to unblocking here; the link keeps its action, though it
		// is hidden on a blocked PIN panel.
		row("blocked") << type << 0 << false << int(QSmartCard::UnblockWithPuk) << int(QSmartCard::ChangeWithPuk);
		row("first change") << type << 2 << true << int(QSmartCard::ActivateWithPin) << int(QSmartCard::ActivateWithPuk);
		// Before the first change the PUK replaces the PIN once no tries are left, so both buttons
		// announce the same action.
		row("blocked before the first change") << type << 0 << true << int(QSmartCard::ActivateWithPuk) << int(QSmartCard::ActivateWithPuk);
	}
}

void VerifyCertTest::actions()
{
	QFETCH(int, pinType);
	QFETCH(int, tries);
	QFETCH(bool, change);
	QFETCH(int, changeAction);
	QFETCH(int, forgotAction);
	const auto type = QSmartCardData::PinType(pinType);
	// Starts from a card in normal use and then changes the tries and the flag of the tested code
	// only, so the other two codes cannot influence the result.
	QSmartCardData cardData = data(Card(), certs.value(QStringLiteral("auth")), certs.value(QStringLiteral("sign")));
	cardData.write()->retry[type] = quint8(tries);
	cardData.write()->changeRequired[type] = change;
	VerifyCert panel;
	panel.update(type, cardData);
	QSignalSpy spy(&panel, &VerifyCert::changePinClicked);
	// The panel is not shown, and some rows hide the link, but click() needs only an enabled
	// button. The order matters: signal 0 belongs to the main button and signal 1 to the link.
	panel.findChild<QToolButton *>(QStringLiteral("changePIN"))->click();
	panel.findChild<QToolButton *>(QStringLiteral("forgotPinLink"))->click();
	QCOMPARE(spy.size(), 2);
	QCOMPARE(spy.at(0).at(0).value<QSmartCard::PinAction>(), QSmartCard::PinAction(changeAction));
	QCOMPARE(spy.at(1).at(0).value<QSmartCard::PinAction>(), QSmartCard::PinAction(forgotAction));
}

// Overwrites two texts and then announces a language change. With no translator involved, the
// panel must return to exactly what it showed before.
void VerifyCertTest::languageChange()
{
	QWidget window;
	auto *panel = new VerifyCert(&window);
	window.show();
	QSmartCardData cardData = data(Card(), certs.value(QStringLiteral("auth")), certs.value(QStringLiteral("sign")));
	panel->update(QSmartCardData::Pin2Type, cardData);
	const QString before = describe(panel);
	// Texts set at run time are set again from their sources.
	panel->findChild<QLabel *>(QStringLiteral("name"))->setText(QStringLiteral("stale"));
	panel->findChild<QToolButton *>(QStringLiteral("details"))->setText(QStringLiteral("stale"));
	QEvent event(QEvent::LanguageChange);
	// sendEvent() delivers the event before it returns, so the texts can be compared at once.
	QCoreApplication::sendEvent(panel, &event);
	QCOMPARE(describe(panel), before);
	// describe() lists the links by object name, not by text, so their captions have to be
	// compared separately.
	QCOMPARE(panel->findChild<QToolButton *>(QStringLiteral("details"))->text(), QStringLiteral("Check the details of the certificate"));
	QCOMPARE(panel->findChild<QToolButton *>(QStringLiteral("checkCert"))->text(), QStringLiteral("Check certificate status"));
}

// QTEST_MAIN supplies the application object that widgets need. The moc output is included after
// it because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(VerifyCertTest)
#include "tst_verifycert.moc"
