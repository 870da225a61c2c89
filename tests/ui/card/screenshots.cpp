// Shows the identity-card page on a real X display (Xvfb) and saves one PNG per state into
// <build>/screenshots for a person to look at: the four reader and card status lines, a
// valid card, activation needed, PIN2 blocked, PIN1 and PUK blocked, certificates that
// expire soon or have expired, a Lumo-ID, an e-seal, a foreign card, two cards with the card
// list open, each dialog of the online status check, and the signature details per status.

#include "Application.h"
#include "CardCerts.h"
#include "CardPki.h"
#include "Corvania.h"
#include "Screenshots.h"
#include "ScriptedSignature.h"
#include "TestServer.h"

#include "FadeInNotification.h"
#include "DocSignature.h"
#include "Scrivo.h"
#include "MainWindow.h"
#include "MainWindowForm.h"
#include "NoCardInfo.h"
#include "Settings.h"
#include "SignatureDialog.h"
#include "VerifyCert.h"
#include "WarningDialog.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QToolButton>

#include <openssl/ocsp.h>

using Screenshots::onScreen;
using Screenshots::save;
using Screenshots::saveSizes;
using Screenshots::saveWindow;
using Screenshots::settle;

namespace {

// Builds a token by hand, since no token manager runs here. The e-seal and the second card pass
// their own reader name.
TokenData token(const QString &card, const QSslCertificate &cert, const QString &reader = QStringLiteral("Virtual PCD 00 00"))
{
	TokenData t;
	t.setCard(card);
	t.setReader(reader);
	t.setCert(cert);
	return t;
}

using cardcerts::Codes;

// The document's expiry is taken from the authentication certificate, so a pair of expired
// certificates also gives an expired card.
QSmartCardData cardData(const QSslCertificate &auth, const QSslCertificate &sign, const Codes &codes = {})
{
	return cardcerts::cardData(auth, sign, codes, auth.expiryDate().toLocalTime());
}

} // namespace

int main(int argc, char *argv[])
{
	Application app(argc, argv);
	app.applyAppearance();
	QTemporaryDir temp;
	CardPki pki(temp.path());

	// The issuer server and a responder that answers as the current case says.
	TestServer server;
	if(!server.start())
		return 1;
	// The handler below captures this by reference and reads it when a request arrives. Changing
	// it between two checks therefore changes the next response without setting a new handler.
	CardPki::Answer answer;
	const QByteArray ca = pki.caDer();
	server.setHandler([&](const TestServer::Request &request) {
		TestServer::Response r;
		if(request.path == "/ca.der")
			r.body = ca;
		else if(request.path == "/ocsp")
			r.body = pki.respond(request.body, answer);
		else
			r.status = 404;
		return r;
	});
	// Times are seconds from now: the defaults run from one day ago to three years ahead. Both
	// addresses come from server.base(), so certificates are issued after the server has started.
	auto issue = [&](cardcerts::Kind kind, bool signing, qint64 notAfter = 3LL * 365 * 86400, qint64 notBefore = -86400) {
		CardPki::Leaf leaf = cardcerts::leaf(kind, signing, notAfter, notBefore);
		leaf.issuerUrl = server.base() + QStringLiteral("/ca.der");
		leaf.ocspUrl = server.base() + QStringLiteral("/ocsp");
		return pki.issue(leaf);
	};
	const QSslCertificate auth = issue(cardcerts::IdCard, false), sign = issue(cardcerts::IdCard, true);

	auto *w = new MainWindow;
	// The window is deleted by hand at the end of main(), so closing it must not delete it first.
	w->setAttribute(Qt::WA_DeleteOnClose, false);
	w->move(40, 40);
	w->resize(1100, 820);
	w->show();
	settle(w);
	// The once-per-process logo notice would cover the page.
	for(FadeInNotification *notice: w->findChildren<FadeInNotification *>())
		delete notice;
	Ui::MainWindow *ui = w->form();
	// Without a token manager the top bar has no card to show; the tile is set as the
	// selector would set it for this token.
	auto tile = [&](const TokenData &t, bool selected = false) {
		ui->noCardInfo->hide();
		ui->cardInfo->show();
		ui->cardInfo->update(t, selected);
	};
	w->selectPage(MainWindow::MyEid);

	// The status line of the top bar, without a card.
	w->updateMyEidToken(TokenData());
	w->updateMyEid(QSmartCardData());
	struct Status { NoCardInfo::Status status; const char *name; };
	for(const Status &s: {Status{NoCardInfo::NoCard, "nocard"}, Status{NoCardInfo::NoPCSC, "nopcsc"},
			Status{NoCardInfo::NoReader, "noreader"}, Status{NoCardInfo::Loading, "loading"}})
	{
		// The status is pushed straight into the widget, so no card service or reader is needed
		// for these pictures.
		ui->noCardInfo->update(s.status);
		settle(w);
		saveWindow(w, QStringLiteral("card-status-%1").arg(QLatin1String(s.name)));
	}

	auto page = [&](const TokenData &t, const QSmartCardData &data, const QString &name) {
		// The token goes in before its data. With null data the page is drawn from the token
		// alone, as for the e-seal and the foreign card.
		w->updateMyEidToken(t);
		if(!data.isNull())
			w->updateMyEid(data);
		tile(t);
		settle(w);
		saveWindow(w, QStringLiteral("card-page-%1").arg(name));
	};
	const TokenData card = token(QStringLiteral("AB0012345"), sign);
	page(card, cardData(auth, sign), QStringLiteral("valid"));
	// The lambda is called on the spot to get a Codes that differs from the defaults in one field.
	page(card, cardData(auth, sign, [] { Codes c; c.change1 = true; return c; }()), QStringLiteral("activation-needed"));
	page(card, cardData(auth, sign, [] { Codes c; c.tries2 = 0; return c; }()), QStringLiteral("pin2-blocked"));
	page(card, cardData(auth, sign, [] { Codes c; c.tries1 = 0; c.triesPuk = 0; return c; }()), QStringLiteral("pin1-puk-blocked"));
	page(card, cardData(issue(cardcerts::IdCard, false, 30 * 86400), issue(cardcerts::IdCard, true, 30 * 86400)),
		QStringLiteral("expiring"));
	// Valid from 400 days ago until yesterday, so the certificate has run out but was once valid.
	const QSslCertificate expiredAuth = issue(cardcerts::IdCard, false, -86400, -400 * 86400);
	page(card, cardData(expiredAuth, issue(cardcerts::IdCard, true, -86400, -400 * 86400)), QStringLiteral("expired"));
	const QSslCertificate lumo = issue(cardcerts::LumoId, false);
	page(token(QStringLiteral("AB0012345"), lumo), cardData(lumo, issue(cardcerts::LumoId, true)), QStringLiteral("lumo-id"));
	const QSslCertificate seal = issue(cardcerts::Seal, true);
	// page() does not pass on null data, so the data of the card before is cleared here.
	w->updateMyEid(QSmartCardData());
	page(token(QStringLiteral("Torvik Test Seal-1"), seal, QStringLiteral("Torvik eToken")), QSmartCardData(), QStringLiteral("e-seal"));
	page(token(QStringLiteral("XX1234567"), issue(cardcerts::Foreign, false)), QSmartCardData(), QStringLiteral("foreign"));

	// Two cards (and an e-seal token) with the card list open.
	w->updateMyEidToken(card);
	w->updateMyEid(cardData(auth, sign));
	CardPki::Leaf other = cardcerts::leaf(cardcerts::IdCard, true);
	// Another holder's subject gives the list entry a name different from the selected card's.
	other.subject = cardcerts::person(corvania::secondHolder.given, corvania::secondHolder.surname, corvania::secondHolder.code);
	tile(card, true);
	ui->selector->show();
	ui->selector->setChecked(true);
	w->showCardPopup(true, {token(QStringLiteral("AB7654321"), pki.issue(other), QStringLiteral("Virtual PCD 00 01")),
		token(QStringLiteral("Torvik Test Seal-1"), seal, QStringLiteral("Torvik eToken"))});
	settle(w);
	saveWindow(w, QStringLiteral("card-page-two-cards-list"));
	w->showCardPopup(false, {});
	// No event loop runs at this level, so pending deleteLater() calls are carried out here,
	// before the next pictures.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

	// The online status check's dialogs.
	auto check = [&](VerifyCert *panel, const QString &name) {
		// The click starts the check, and its dialog later appears as a child of the panel. It is
		// polled every 20 ms for up to 20 seconds, with events served in between.
		panel->findChild<QToolButton *>(QStringLiteral("checkCert"))->click();
		QDeadlineTimer deadline(20000);
		WarningDialog *dialog = nullptr;
		while(!(dialog = panel->findChild<WarningDialog *>()) && !deadline.hasExpired())
			QTest::qWait(20);
		if(!dialog)
		{
			std::fprintf(stderr, "no dialog for %s\n", qPrintable(name));
			// A missing dialog is counted and the run goes on, so the other pictures are still
			// made; main() then returns 1.
			++Screenshots::failures;
			return;
		}
		settle(dialog);
		save(dialog, QStringLiteral("card-check-%1").arg(name));
		dialog->close();
		// The old dialog has to be gone before the same panel is checked again, or findChild()
		// would return it at once and the wrong result would be saved.
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	};
	VerifyCert *authBox = ui->accordion->panel(QSmartCardData::Pin1Type);
	VerifyCert *signBox = ui->accordion->panel(QSmartCardData::Pin2Type);
	answer = {};
	check(authBox, QStringLiteral("good"));
	answer.status = V_OCSP_CERTSTATUS_REVOKED;
	check(signBox, QStringLiteral("revoked"));
	answer.status = V_OCSP_CERTSTATUS_UNKNOWN;
	check(authBox, QStringLiteral("unknown"));
	// Back to the defaults first, so that the status is good again and the nonce is the one thing
	// wrong with the response.
	answer = {};
	answer.nonce = CardPki::OtherNonce;
	check(authBox, QStringLiteral("failed"));
	answer = {};
	// The card's data is cleared before the e-seal token is set; its certificate is then checked
	// through the PIN2 panel.
	w->updateMyEid(QSmartCardData());
	w->updateMyEidToken(token(QStringLiteral("Torvik Test Seal-1"), seal, QStringLiteral("Torvik eToken")));
	check(signBox, QStringLiteral("seal-good"));

	// The signature details, one per status.
	std::unique_ptr<Scrivo> doc(Scrivo::create(temp.filePath(QStringLiteral("contract.asice")), nullptr));
	struct Verdict { const char *name; std::vector<int> newer, older; const char *profile; };
	// "restricted" and "unknown" share code 6 under the newer policy. They differ under the older
	// one, which passes the first and fails the second with code 8. "timestamp" has no causes and
	// differs from "valid" by its profile.
	for(const Verdict &v: {Verdict{"valid", {}, {}, "BES"}, Verdict{"warning", {12}, {}, "BES"},
			Verdict{"restricted", {6}, {}, "BES"}, Verdict{"invalid", {51}, {}, "BES"},
			Verdict{"unknown", {6}, {8}, "BES"}, Verdict{"timestamp", {}, {}, "TimeStampToken"}})
	{
		auto s = std::make_shared<ScriptedSignature>();
		s->newerCauses = v.newer;
		s->olderCauses = v.older;
		s->prof = v.profile;
		s->signing = libraryCert(sign);
		s->method = "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256";
		s->policyId = "1.3.6.1.4.1.10015.1000.3.2.1";
		s->spUri = "https://www.example.org/policy.pdf";
		// The times are in a believable order: claimed 09:59:58, time stamp 10:00:05, OCSP
		// response 10:00:07.
		s->tsTime = s->trusted = "2024-03-01T10:00:05Z";
		s->claimed = "2024-03-01T09:59:58Z";
		s->ocspTime = "2024-03-01T10:00:07Z";
		s->ts = s->ocsp = libraryCert(auth);
		// 32 bytes is the length of a SHA-256 digest. The first byte, 0x01, is one that hex output
		// has to pad to two digits.
		s->imprint = std::vector<unsigned char>(32, 0xAB);
		s->imprint[0] = 0x01;
		s->cityName = corvania::city;
		s->country = "XQ";
		s->roles = {"Chief officer"};
		auto *dialog = new SignatureDialog(DocSignature(s, doc.get()), w);
		// open() returns at once, unlike exec(), so the dialog can be pictured while it is up.
		dialog->open();
		settle(dialog);
		save(dialog, QStringLiteral("signature-details-%1").arg(QLatin1String(v.name)));
		saveSizes(w, QStringLiteral("signature-details-%1-window").arg(QLatin1String(v.name)), [w] { return onScreen(w); }, dialog);
		dialog->close();
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	}
	// The DocSignature objects were given a raw pointer to this document, so it goes only after
	// the last dialog is closed.
	doc.reset();
	delete w;
	return Screenshots::failures ? 1 : 0;
}
