// Shows the main window on a real X display (Xvfb) and saves PNGs into <build>/screenshots
// for a person to look at: each page, the container and card bars, the open dropdown of the
// main action, the page badges, the logo notice, and every introduction page, in both
// languages. From the same pictures it cuts the introduction's step pictures into
// <build>/screenshots/intro (scripts/intro-pictures copies them into the resources).

#include "Application.h"
#include "CardCerts.h"
#include "ComboBox.h"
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
#include "SslCertificate.h"
#include "TokenData.h"
#include "WarningList.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QPainter>
#include <QtWidgets/QStackedWidget>

#include <cstdio>

using namespace torvik::qscrivo4;
using Screenshots::onScreen;
using Screenshots::save;
using Screenshots::saveSizes;
using Screenshots::saveWindow;
using Screenshots::settle;

namespace {

// The size of the introduction's picture frames.
const QSize introSize(298, 216);
// The window's size for the introduction's pictures: its pages have the frames' proportions.
const QSize introWindow(1025, 730);

// A picture for the introduction, padded with white to the frames' proportions (never
// stretched) and scaled to them.
void saveIntro(const QPixmap &picture, const QString &name, const QString &lang)
{
	QSize padded = picture.size();
	if(padded.width() * introSize.height() < padded.height() * introSize.width())
		padded.setWidth(padded.height() * introSize.width() / introSize.height());
	else
		padded.setHeight(padded.width() * introSize.height() / introSize.width());
	QPixmap canvas(padded);
	canvas.fill(Qt::white);
	QPainter(&canvas).drawPixmap((padded.width() - picture.width()) / 2, (padded.height() - picture.height()) / 2, picture);
	QDir().mkpath(Screenshots::folder() + QStringLiteral("/intro"));
	save(canvas.scaled(introSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
		QStringLiteral("intro/intro_%1_%2").arg(name, lang));
}

QRect rectIn(QWidget *window, QWidget *widget)
{
	return QRect(widget->mapTo(window, QPoint()), widget->size());
}

// A part of the window in the pictures' proportions: width wide, its top-left corner at
// from, kept inside the window.
QRect part(QWidget *window, QPoint from, int width)
{
	QRect r(from, QSize(width, width * introSize.height() / introSize.width()));
	r.moveLeft(qBound(0, r.left(), window->width() - r.width()));
	r.moveTop(qBound(0, r.top(), window->height() - r.height()));
	return r;
}

// The part of the window that shows widget, widened to the pictures' proportions around
// its centre and kept inside the window.
QRect around(QWidget *window, QWidget *widget, int width)
{
	QRect r = part(window, QPoint(), width);
	r.moveCenter(rectIn(window, widget).center());
	return part(window, r.topLeft(), width);
}

// The part of the window that area gives, grabbed at the introduction's size; the window
// gets its size back.
QPixmap introPart(QWidget *window, const std::function<QRect()> &area)
{
	const QSize size = window->size();
	window->resize(introWindow);
	settle(window);
	const QPixmap shot = window->grab(area());
	window->resize(size);
	settle(window);
	return shot;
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
	w->move(0, 0);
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
	// Without a token manager the card's tile is set as the selector sets it.
	auto showCard = [&] {
		ui->noCardInfo->hide();
		ui->cardInfo->show();
		ui->cardInfo->update(card.token, false);
	};

	saveWindow(w, QStringLiteral("window-signIntro-%1").arg(lang));
	saveIntro(w->grab(around(w, ui->signIntroButton, 560)), QStringLiteral("sign-select"), lang);
	w->selectPage(MainWindow::CryptoIntro);
	settle(w);
	saveWindow(w, QStringLiteral("window-cryptoIntro-%1").arg(lang));
	saveIntro(w->grab(around(w, ui->cryptoIntroButton, 560)), QStringLiteral("crypto-select"), lang);

	// A new signature container with two files, its bars and the card's three actions.
	Scrivo *doc = Scrivo::create(dir + QStringLiteral("/contract.asice"), w);
	for(const char *name : {"contract.pdf", "annex.txt"})
		doc->documentModel()->addFile(dir + QLatin1Char('/') + QLatin1String(name), QStringLiteral("application/octet-stream"));
	// The card in the reader signs: without a token manager the page is told as the signer
	// tells it.
	ui->signContainerPage->cardChanged(SslCertificate(card.data.signCert()), false);
	ui->signContainerPage->transition(doc);
	ui->signContainerPage->showMainAction({SignWithCard, SignWithMobileId, SignWithSmartId});
	ui->warnings->showWarning(WarningText(UnknownSignatureWarning, 1));
	ui->warnings->showWarning(WarningText(AsicsXadesWarning));
	w->selectPage(MainWindow::SignDetails);
	showCard();
	settle(w);
	saveWindow(w, QStringLiteral("window-signDetails-bars-%1").arg(lang));
	ui->warnings->closeWarnings(MainWindow::SignDetails);
	settle(w);
	saveWindow(w, QStringLiteral("window-signDetails-%1").arg(lang));
	if(auto *action = ui->signContainerPage->findChild<MainAction*>())
	{
		action->showDropdown();
		settle(w);
		saveWindow(w, QStringLiteral("window-dropdown-%1").arg(lang));
		// The whole page: the files by name and the ways to sign.
		saveIntro(introPart(w, [&] { return rectIn(w, ui->startScreen); }), QStringLiteral("sign-sign"), lang);
		action->hideDropdown();
	}

	// The encrypted-container page of a container not yet encrypted: two files, the card
	// holder as recipient.
	auto *crypto = new CryptoDoc(w);
	crypto->clear(dir + QStringLiteral("/contract.arca2"), 2);
	for(const char *name : {"contract.pdf", "annex.txt"})
		crypto->documentModel()->addFile(dir + QLatin1Char('/') + QLatin1String(name));
	crypto->addKey(CryptoDoc::Key(card.token.cert()));
	ui->cryptoContainerPage->cardChanged(SslCertificate(card.token.cert()), false);
	ui->cryptoContainerPage->transition(crypto, card.token.cert());
	ui->warnings->showWarning(WarningText(UnsupportedEncryptionWarning));
	w->selectPage(MainWindow::CryptoDetails);
	showCard();
	settle(w);
	saveWindow(w, QStringLiteral("window-cryptoDetails-bars-%1").arg(lang));
	ui->warnings->closeWarnings(MainWindow::CryptoDetails);
	settle(w);
	saveWindow(w, QStringLiteral("window-cryptoDetails-%1").arg(lang));
	if(auto *right = ui->cryptoContainerPage->findChild<QWidget*>(QStringLiteral("rightPane")))
		saveIntro(w->grab(part(w, rectIn(w, right).topLeft(), right->width())), QStringLiteral("crypto-recipient"), lang);
	saveIntro(introPart(w, [&] { return rectIn(w, ui->startScreen); }), QStringLiteral("crypto-encrypt"), lang);

	// The identity-card page without a card, then with one whose PIN2 is blocked (its bar
	// and badge come with it); warning and error badges on the other page buttons.
	w->selectPage(MainWindow::MyEid);
	w->updateMyEidToken(TokenData());
	settle(w);
	saveWindow(w, QStringLiteral("window-myEid-%1").arg(lang));
	w->updateMyEidToken(card.token);
	w->updateMyEid(card.data);
	showCard();
	ui->signature->warning = true;
	ui->signature->updateBadge();
	ui->crypto->error = true;
	ui->crypto->updateBadge();
	settle(w);
	saveWindow(w, QStringLiteral("window-myEid-card-%1").arg(lang));
	save(ui->navBar, QStringLiteral("window-badges-%1").arg(lang));
	// The PIN1 and PIN2 panels, two thirds of the accordion.
	saveIntro(introPart(w, [&] { return part(w, rectIn(w, ui->accordion).topLeft(), ui->accordion->width() * 2 / 3); }),
		QStringLiteral("eid-manage"), lang);
	saveIntro(introPart(w, [&] { return part(w, rectIn(w, ui->infoStack).topLeft(), 560); }), QStringLiteral("eid-info"), lang);

	// The PIN2 question of a signing.
	auto *pin = new PinPopup(QSmartCardData::Pin2Type, PinPopup::PinFlags(0), card.data.signCert(), w);
	pin->open();
	settle(pin);
	const QPixmap question = pin->grab();
	save(question, QStringLiteral("pin2-%1").arg(lang));
	saveSizes(w, QStringLiteral("pin2-window-%1").arg(lang), [w] { return onScreen(w); }, pin);
	saveIntro(question, QStringLiteral("sign-pin"), lang);
	pin->reject();

	// The introduction, page by page, and its language list.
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
	if(auto *languages = intro->findChild<ComboBox*>(QStringLiteral("lang")); stack && languages)
	{
		stack->setCurrentIndex(0);
		languages->showPopup();
		QWidget *list = languages->findChild<QWidget*>(QStringLiteral("popup"));
		if(list)
			settle(list);
		save(onScreen(intro), QStringLiteral("firstrun-0-languages-%1").arg(lang));
		languages->hidePopup();
	}
	intro->close();
	w->close();
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

int main(int argc, char *argv[])
{
	Application app(argc, argv);
	app.applyAppearance();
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
