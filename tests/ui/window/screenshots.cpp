// Shows the main window on a real X display (Xvfb) and saves PNGs into <build>/screenshots
// for a person to look at: each page, the container and card bars, the open dropdown of the
// main action, the page badges, the logo notice, and every introduction page, in both
// languages. From the same pictures it cuts the introduction's step pictures into
// <build>/screenshots/intro (scripts/intro-pictures copies them into the resources).

#include "Application.h"
#include "CardCerts.h"
#include "CDocumentModel.h"
#include "Corvania.h"
#include "CryptoDoc.h"
#include "DocumentModel.h"
#include "FadeInNotification.h"
#include "FirstRun.h"
#include "MainAction.h"
#include "MainWindow.h"
#include "MainWindowForm.h"
#include "PinPopup.h"
#include "Screenshots.h"
#include "Scrivo.h"
#include "TokenData.h"
#include "WarningList.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QStackedWidget>

#include <cstdio>

using namespace torvik::qscrivo4;
using Screenshots::save;
using Screenshots::settle;

namespace {

// The size of the introduction's picture frames.
const QSize introSize(298, 216);

void saveIntro(const QPixmap &shot, const QRect &area, const QString &name, const QString &lang)
{
	QDir().mkpath(Screenshots::folder() + QStringLiteral("/intro"));
	save(shot.copy(area).scaled(introSize, Qt::KeepAspectRatio, Qt::SmoothTransformation),
		QStringLiteral("intro/intro_%1_%2").arg(name, lang));
}

// The part of the window that shows widget, widened to the pictures' proportions around
// its centre and kept inside the window.
QRect around(QWidget *window, QWidget *widget, int width)
{
	const int height = width * introSize.height() / introSize.width();
	QRect r(0, 0, width, height);
	r.moveCenter(QRect(widget->mapTo(window, QPoint()), widget->size()).center());
	r.moveLeft(qBound(0, r.left(), window->width() - width));
	r.moveTop(qBound(0, r.top(), window->height() - height));
	return r;
}

// An identity card with its two certificates; PIN2 is blocked.
struct Card
{
	TokenData token;
	QSmartCardData data;
};

Card makeCard(const QString &dir)
{
	CardPki pki(dir);
	const QSslCertificate auth = pki.issue(cardcerts::leaf(cardcerts::IdCard, false));
	Card card;
	card.token.setCard(QStringLiteral("AB0012345"));
	card.token.setReader(QStringLiteral("Virtual PCD 00 00"));
	card.token.setCert(auth);
	QSmartCardDataPrivate *d = card.data.write();
	d->card = card.token.card();
	d->reader = card.token.reader();
	d->data[QSmartCardData::Surname] = QString::fromUtf8(corvania::holder.surname);
	d->data[QSmartCardData::GivenNames] = QString::fromUtf8(corvania::holder.given);
	d->data[QSmartCardData::Citizenship] = QStringLiteral("XQA");
	d->data[QSmartCardData::PersonalCode] = QString::fromUtf8(corvania::holder.code);
	d->data[QSmartCardData::DocumentNumber] = card.token.card();
	d->data[QSmartCardData::Expiry] = QDateTime::currentDateTime().addYears(3);
	d->authCert = auth;
	d->signCert = pki.issue(cardcerts::leaf(cardcerts::IdCard, true));
	d->retry = {{QSmartCardData::Pin1Type, 3}, {QSmartCardData::Pin2Type, 0}, {QSmartCardData::PukType, 3}};
	return card;
}

void windowShots(Application &app, const QString &lang, const QString &dir, const Card &card, bool first)
{
	app.applyLanguage(lang);
	auto *w = new MainWindow;
	w->move(40, 40);
	w->show();
	settle(w);
	Ui::MainWindow *ui = w->form();
	if(first)
	{
		// Faded in over 400 ms, then held.
		QTest::qWait(500);
		save(w, QStringLiteral("window-logo-notice"));
	}
	qDeleteAll(w->findChildren<FadeInNotification*>());

	QPixmap shot = w->grab();
	save(shot, QStringLiteral("window-signIntro-%1").arg(lang));
	saveIntro(shot, around(w, ui->signIntroButton, 560), QStringLiteral("sign-select"), lang);
	w->selectPage(MainWindow::CryptoIntro);
	shot = w->grab();
	save(shot, QStringLiteral("window-cryptoIntro-%1").arg(lang));
	saveIntro(shot, around(w, ui->cryptoIntroButton, 560), QStringLiteral("crypto-select"), lang);

	// A new signature container with two files, its bars and the card's three actions.
	Scrivo *doc = Scrivo::create(dir + QStringLiteral("/contract.asice"), w);
	for(const char *name : {"contract.pdf", "annex.txt"})
		doc->documentModel()->addFile(dir + QLatin1Char('/') + QLatin1String(name), QStringLiteral("application/octet-stream"));
	ui->signContainerPage->transition(doc);
	ui->signContainerPage->showMainAction({SignWithCard, SignWithMobileId, SignWithSmartId});
	ui->warnings->showWarning(WarningText(UnknownSignatureWarning, 1));
	ui->warnings->showWarning(WarningText(AsicsXadesWarning));
	w->selectPage(MainWindow::SignDetails);
	settle(w);
	save(w, QStringLiteral("window-signDetails-bars-%1").arg(lang));
	ui->warnings->closeWarnings(MainWindow::SignDetails);
	settle(w);
	shot = w->grab();
	save(shot, QStringLiteral("window-signDetails-%1").arg(lang));
	auto *action = ui->signContainerPage->findChild<MainAction*>();
	if(action)
	{
		action->showDropdown();
		settle(w);
		shot = w->grab();
		save(shot, QStringLiteral("window-dropdown-%1").arg(lang));
		saveIntro(shot, around(w, action, 600), QStringLiteral("sign-sign"), lang);
		action->hideDropdown();
	}

	// The encrypted-container page of a container not yet encrypted: two files, the card
	// holder as recipient.
	auto *crypto = new CryptoDoc(w);
	crypto->clear(dir + QStringLiteral("/contract.arca2"), 2);
	for(const char *name : {"contract.pdf", "annex.txt"})
		crypto->documentModel()->addFile(dir + QLatin1Char('/') + QLatin1String(name));
	crypto->addKey(CryptoDoc::Key(card.token.cert()));
	ui->cryptoContainerPage->transition(crypto, card.token.cert());
	ui->warnings->showWarning(WarningText(UnsupportedEncryptionWarning));
	w->selectPage(MainWindow::CryptoDetails);
	settle(w);
	save(w, QStringLiteral("window-cryptoDetails-bars-%1").arg(lang));
	ui->warnings->closeWarnings(MainWindow::CryptoDetails);
	settle(w);
	shot = w->grab();
	save(shot, QStringLiteral("window-cryptoDetails-%1").arg(lang));
	if(auto *right = ui->cryptoContainerPage->findChild<QWidget*>(QStringLiteral("rightPane")))
		saveIntro(shot, around(w, right, 560), QStringLiteral("crypto-recipient"), lang);
	if(auto *encrypt = ui->cryptoContainerPage->findChild<MainAction*>())
		saveIntro(shot, around(w, encrypt, 600), QStringLiteral("crypto-encrypt"), lang);

	// The identity-card page without a card, then with one whose PIN2 is blocked (its bar
	// and badge come with it); warning and error badges on the other page buttons.
	w->selectPage(MainWindow::MyEid);
	w->updateMyEidToken(TokenData());
	settle(w);
	save(w, QStringLiteral("window-myEid-%1").arg(lang));
	w->updateMyEidToken(card.token);
	w->updateMyEid(card.data);
	ui->signature->warning = true;
	ui->signature->updateBadge();
	ui->crypto->error = true;
	ui->crypto->updateBadge();
	settle(w);
	shot = w->grab();
	save(shot, QStringLiteral("window-myEid-card-%1").arg(lang));
	save(ui->navBar, QStringLiteral("window-badges-%1").arg(lang));
	saveIntro(shot, around(w, ui->accordion, 620), QStringLiteral("eid-manage"), lang);
	saveIntro(shot, around(w, ui->infoStack, 620), QStringLiteral("eid-info"), lang);

	// The PIN2 question of a signing.
	auto *pin = new PinPopup(QSmartCardData::Pin2Type, PinPopup::PinFlags(0), card.data.signCert(), w);
	pin->open();
	settle(pin);
	const QPixmap question = pin->grab();
	save(question, QStringLiteral("pin2-%1").arg(lang));
	saveIntro(question, question.rect(), QStringLiteral("sign-pin"), lang);
	pin->reject();

	// The introduction, page by page.
	auto *intro = new FirstRun(w);
	intro->open();
	settle(intro);
	auto *stack = intro->findChild<QStackedWidget*>(QStringLiteral("stack"));
	for(int page = 0; stack && page < stack->count(); ++page)
	{
		stack->setCurrentIndex(page);
		settle(intro);
		save(intro, QStringLiteral("firstrun-%1-%2").arg(page).arg(lang));
	}
	intro->close();
	w->close();
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

int main(int argc, char *argv[])
{
	Application app(argc, argv);
	app.applyLook();
	QTemporaryDir temp;
	const QString dir = temp.filePath(QStringLiteral("Documents"));
	QDir().mkpath(dir);
	for(const char *name : {"contract.pdf", "annex.txt"})
	{
		QFile file(dir + QLatin1Char('/') + QLatin1String(name));
		if(!file.open(QFile::WriteOnly) || file.write("content\n") != 8)
			return 1;
	}
	const Card card = makeCard(temp.path());
	windowShots(app, QStringLiteral("en"), dir, card, true);
	windowShots(app, QStringLiteral("xq"), dir, card, false);
	app.applyLanguage(QStringLiteral("en"));
	return Screenshots::failures ? 1 : 0;
}
