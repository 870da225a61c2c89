#include "MainWindow.h"

#include "Application.h"
#include "CardPopup.h"
#include "Clock.h"
#include "FadeInNotification.h"
#include "FileDialog.h"
#include "MainAction.h"
#include "Overlay.h"
#include "QPCSC.h"
#include "QSigner.h"
#include "Scrivo.h"
#include "SettingsDialog.h"
#include "SslCertificate.h"
#include "VerifyCert.h"
#include "MainWindowForm.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QMimeData>
#include <QtGui/QCloseEvent>
#include <QtGui/QDragEnterEvent>

#include <utility>

Q_LOGGING_CATEGORY(mainWindowLog, "qscrivo4.MainWindow", QtInfoMsg)

namespace {

// The existing regular files a drag brings, in URL order.
QStringList dropFiles(const QMimeData *data)
{
	QStringList files;
	if(!data)
		return files;
	for(const QUrl &url : data->urls())
	{
		if(url.scheme() != QLatin1String("file"))
			continue;
		const QFileInfo info(url.toLocalFile());
		if(info.isFile())
			files.append(info.absoluteFilePath());
	}
	return files;
}

void removeOverlays(QWidget *window)
{
	for(Overlay *overlay : window->findChildren<Overlay*>())
		overlay->deleteLater();
}

// Forgets a document before deleting it: nothing its destruction reaches finds it again.
template<class Document>
void dropDocument(Document *&document)
{
	delete std::exchange(document, nullptr);
}

}

MainWindow::MainWindow()
	: ui(new Ui::MainWindow)
{
	ui->setupUi(this);
	setAttribute(Qt::WA_DeleteOnClose);
	setAcceptDrops(true);
	ui->signIntroButton->setFocus();
	ui->noReaderInfoText->setProperty("currenttext", ui->noReaderInfoText->text());
	ui->version->setText(versionText());
	connect(ui->version, &QPushButton::clicked, this, [this] { whenIdle([this] { showSettings(5); }); });
	ui->coatOfArms->load(QStringLiteral(":/images/Logo_small.svg"));
	ui->pageButtonGroup->setId(ui->signature, SignIntro);
	ui->pageButtonGroup->setId(ui->crypto, CryptoIntro);
	ui->pageButtonGroup->setId(ui->myEid, MyEid);
	connect(ui->pageButtonGroup, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
		if(!checked)
			return;
		switch(id)
		{
		case SignIntro: selectPage(digiDoc ? SignDetails : SignIntro); break;
		case CryptoIntro: selectPage(cryptoDoc ? CryptoDetails : CryptoIntro); break;
		case MyEid: selectPage(MyEid); break;
		default: break;
		}
	});
	connect(ui->help, &QToolButton::clicked, qApp, &Application::openHelp);
	connect(ui->settings, &QToolButton::clicked, this, [this] { whenIdle([this] { showSettings(0); }); });

	auto *app = qobject_cast<Application*>(qApp);
	QSigner *signer = app ? app->signer() : nullptr;
	if(signer)
	{
		connect(signer, &QSigner::cacheChanged, this, &MainWindow::updateSelector);
		connect(signer, &QSigner::signDataChanged, ui->signContainerPage, qOverload<const TokenData &>(&ContainerPage::cardChanged));
		connect(signer, &QSigner::authDataChanged, ui->cryptoContainerPage, qOverload<const TokenData &>(&ContainerPage::cardChanged));
		connect(signer->smartCard(), &QSmartCard::tokenChanged, this, &MainWindow::updateMyEidToken);
		connect(signer->smartCard(), &QSmartCard::dataChanged, this, &MainWindow::updateMyEid);
	}
	connect(ui->signIntroButton, &QPushButton::clicked, this, [this] { whenIdle([this] { openFileDialog(true); }); });
	connect(ui->cryptoIntroButton, &QPushButton::clicked, this, [this] { whenIdle([this] { openFileDialog(false); }); });
	connect(ui->signContainerPage, &ContainerPage::action, this, [this](int code, const QString &idCode, const QString &info2) {
		whenIdle([&] { onSignAction(code, idCode, info2); });
	});
	connect(ui->signContainerPage, &ContainerPage::addFiles, this, [this](const QStringList &files) {
		whenIdle([&] { openFiles(files); });
	});
	connect(ui->signContainerPage, &ContainerPage::warning, this, [this](const WarningText &warning) {
		ui->warnings->showWarning(warning);
		ui->signature->warning = true;
		ui->signature->updateBadge();
	});
	connect(ui->cryptoContainerPage, &ContainerPage::action, this, [this](int code) {
		whenIdle([&] { onCryptoAction(code); });
	});
	connect(ui->cryptoContainerPage, &ContainerPage::addFiles, this, [this](const QStringList &files) {
		whenIdle([&] { openFiles(files); });
	});
	connect(ui->cryptoContainerPage, &ContainerPage::warning, this, [this](const WarningText &warning) {
		ui->warnings->showWarning(warning);
		ui->crypto->warning = true;
		ui->crypto->updateBadge();
	});
	connect(ui->accordion, &Accordion::changePinClicked, this, [this](QSmartCardData::PinType type, QSmartCard::PinAction action) {
		whenIdle([&] { pinAction(type, action); });
	});
	connect(ui->cardInfo, &CardWidget::selected, ui->selector, &QToolButton::toggle);
	if(signer)
	{
		ui->signContainerPage->cardChanged(signer->signToken());
		ui->cryptoContainerPage->cardChanged(signer->authToken());
		updateMyEidToken(signer->smartCard()->token());
		updateMyEid(signer->smartCard()->data());
	}
}

MainWindow::~MainWindow()
{
	delete std::exchange(ui, nullptr);
	dropDocument(digiDoc);
}

MainWindow::Busy::Busy(QWidget *widget)
{
	for(QWidget *w = widget; w && !window; w = w->parentWidget())
		window = qobject_cast<MainWindow*>(w);
	if(window)
		++window->busy;
}

MainWindow::Busy::~Busy()
{
	if(!window || --window->busy > 0 || !std::exchange(window->closePending, false))
		return;
	// From the event loop: the operation that held the window is still on the stack here.
	QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
}

bool MainWindow::isBusy() const
{
	return busy > 0;
}

Ui::MainWindow *MainWindow::form() const
{
	return ui;
}

QString MainWindow::versionText() const
{
	return QStringLiteral("%1%2").arg(tr("Ver. "), QCoreApplication::applicationVersion());
}

void MainWindow::selectPage(Pages page)
{
	if(ui->startScreen->currentIndex() == page)
		return;
	switch(page)
	{
	case SignIntro:
	case SignDetails: ui->signature->setChecked(true); break;
	case MyEid: ui->myEid->setChecked(true); break;
	default: ui->crypto->setChecked(true); break;
	}
	ui->startScreen->setCurrentIndex(page);
	ui->warnings->updateVisibility(page);
	adjustDrops();
	updateSelector();
}

void MainWindow::adjustDrops()
{
	switch(ui->startScreen->currentIndex())
	{
	case SignIntro:
	case CryptoIntro: setAcceptDrops(true); break;
	// A document on the container pages decides once the document workflows are here.
	case SignDetails: setAcceptDrops(!digiDoc); break;
	case CryptoDetails: setAcceptDrops(!cryptoDoc); break;
	default: setAcceptDrops(false); break;
	}
}

void MainWindow::showSettings(int page)
{
	if(auto *open = findChild<SettingsDialog*>())
	{
		open->show();
		return;
	}
	const Busy busy(this);
	SettingsDialog dialog(page, this);
	connect(&dialog, &SettingsDialog::togglePrinting, ui->signContainerPage, &ContainerPage::togglePrinting);
	dialog.exec();
}

void MainWindow::openFileDialog(bool signature)
{
	QString patterns = signature ? QStringLiteral("*.vsig *.scrv *.asice *.sce *.asics *.scs *.edoc *.adoc") : QStringLiteral("*.arca *.arca2");
	if(signature && !Application::libraryConfigValue(Application::KalvoUrl).toString().isEmpty())
		patterns += QStringLiteral(" *.pdf");
	const QString filter = QCoreApplication::translate("QFileDialog", "All Files (*)") + QStringLiteral(";;")
		+ QCoreApplication::translate("FileDialog", "Documents (%1)").arg(patterns);
	const Busy busy(this);
	const QStringList files = FileDialog::getOpenFileNames(this, tr("Select documents"), QString(), filter);
	if(!files.isEmpty())
		openFiles(files);
}

void MainWindow::openFiles(const QStringList &files, bool addFile, bool forceCreate)
{
	qCInfo(mainWindowLog).noquote() << "Open files" << files.join(QLatin1String(", ")) << "add" << addFile << "sign" << forceCreate;
}

void MainWindow::updateSelector()
{
	auto *app = qobject_cast<Application*>(qApp);
	QSigner *signer = app ? app->signer() : nullptr;
	const int page = ui->startScreen->currentIndex();
	TokenData current;
	QList<TokenData> others;
	if(signer)
	{
		switch(page)
		{
		case SignIntro:
		case SignDetails: current = signer->signToken(); break;
		case CryptoIntro:
		case CryptoDetails: current = signer->authToken(); break;
		default: current = signer->smartCard()->token(); break;
		}
		QStringList cards{current.card()};
		for(const TokenData &token: signer->cache())
		{
			if(cards.contains(token.card()))
				continue;
			const SslCertificate cert(token.cert());
			bool keep = false;
			switch(page)
			{
			case SignIntro:
			case SignDetails: keep = cert.keyUsage().contains(SslCertificate::NonRepudiation); break;
			case CryptoIntro:
			case CryptoDetails: keep = !cert.keyUsage().contains(SslCertificate::NonRepudiation); break;
			default: keep = cert.type() & (SslCertificate::IDCardType | SslCertificate::LumoIDType | SslCertificate::EsealType); break;
			}
			if(!keep)
				continue;
			others.append(token);
			cards.append(token.card());
		}
	}

	ui->noCardInfo->setVisible(current.isEmpty());
	ui->selector->setHidden(others.isEmpty());
	ui->selector->setChecked(false);
	ui->cardInfo->setVisible(ui->noCardInfo->isHidden());
	ui->cardInfo->setCursor(ui->selector->isHidden() ? Qt::ArrowCursor : Qt::PointingHandCursor);
	ui->cardInfo->update(current, others.size() > 1);
	QPCSC *pcsc = QPCSC::instance();
	if(!pcsc->serviceRunning())
		ui->noCardInfo->update(NoCardInfo::NoPCSC);
	else if(pcsc->readers().isEmpty())
		ui->noCardInfo->update(NoCardInfo::NoReader);
	else
		ui->noCardInfo->update(NoCardInfo::NoCard);

	disconnect(ui->selector, &QToolButton::toggled, this, nullptr);
	if(!others.isEmpty())
		connect(ui->selector, &QToolButton::toggled, this, [this, others](bool checked) { showCardPopup(checked, others); });
}

void MainWindow::showCardPopup(bool checked, const QList<TokenData> &tokens)
{
	if(!checked)
	{
		for(CardPopup *popup: findChildren<CardPopup*>(QStringLiteral("CardPopup")))
			popup->deleteLater();
		return;
	}
	auto *popup = new CardPopup(tokens, this);
	if(QWidget *tile = findChild<CardWidget*>(QStringLiteral("cardInfo")))
	{
		popup->move(tile->mapTo(this, QPoint(0, tile->height() - 1)) + QPoint(0, 2));
		popup->setMinimumWidth(tile->width());
		popup->adjustSize();
	}
	auto *app = qobject_cast<Application*>(qApp);
	if(QSigner *signer = app ? app->signer() : nullptr)
		connect(popup, &CardPopup::activated, signer, &QSigner::selectCard);
	connect(popup, &CardPopup::activated, this, [this] { ui->selector->setChecked(false); });
	popup->show();
	popup->raise();
}

void MainWindow::setNoReaderText(const char *text)
{
	ui->noReaderInfoText->setProperty("currenttext", QLatin1String(text));
	ui->noReaderInfoText->setText(tr(text));
}

void MainWindow::updateMyEidToken(const TokenData &token)
{
	// The card the tile showed before this token came.
	const QString shownCard = ui->cardInfo->token().card();
	updateSelector();
	ui->myEid->error = false;
	ui->myEid->warning = false;
	ui->myEid->updateBadge();
	ui->warnings->closeWarnings(MyEid);

	const SslCertificate cert(token.cert());
	const int type = cert.type();
	ui->infoStack->setHidden(type == 0);
	ui->accordion->setHidden(type == 0);
	ui->noReaderInfo->setVisible(type == 0);
	if(token.isEmpty())
	{
		ui->infoStack->clearData();
		ui->accordion->clear();
		setNoReaderText(QT_TR_NOOP("Connect the card reader to your computer and insert your ID card into the reader"));
		return;
	}
	setNoReaderText(QT_TR_NOOP("The card in the card reader is not an Corvanian ID-card"));
	if(token.card() != shownCard)
		ui->accordion->clear();
	if(!(type & SslCertificate::EsealType))
		return;

	// An e-seal token: its certificate is all there is to show.
	ui->infoStack->setCertType(type);
	ui->infoStack->setExpiry(cert.expiryDate());
	ui->infoStack->setTexts(cert.toString(QStringLiteral("CN")), cert.toString(QStringLiteral("O")),
		cert.personalCode(), cert.toString(QStringLiteral("C")), QString());
	ui->infoStack->update();
	ui->accordion->clear();
	const bool signing = cert.keyUsage().contains(SslCertificate::NonRepudiation);
	VerifyCert *auth = ui->accordion->panel(QSmartCardData::Pin1Type);
	VerifyCert *sign = ui->accordion->panel(QSmartCardData::Pin2Type);
	auth->setHidden(signing);
	sign->setVisible(signing);
	VerifyCert *panel = signing ? sign : auth;
	panel->setPinType(signing ? QSmartCardData::Pin2Type : QSmartCardData::Pin1Type);
	panel->setCertificate(cert);
	panel->refresh();
	ui->accordion->panel(QSmartCardData::PukType)->hide();
}

void MainWindow::updateMyEid(const QSmartCardData &data)
{
	if(data.isNull())
	{
		ui->infoStack->clearData();
		ui->accordion->clear();
	}
	else
	{
		ui->infoStack->setCertType(SslCertificate(data.authCert()).type());
		ui->infoStack->setExpiry(data.data(QSmartCardData::Expiry).toDateTime());
		ui->infoStack->setTexts(data.data(QSmartCardData::GivenNames).toString(), data.data(QSmartCardData::Surname).toString(),
			data.data(QSmartCardData::PersonalCode).toString(), data.data(QSmartCardData::Citizenship).toString(),
			data.data(QSmartCardData::DocumentNumber).toString());
		ui->infoStack->update();
		struct Panel { QSmartCardData::PinType type; bool shown; };
		for(const Panel &p: {Panel{QSmartCardData::Pin1Type, !data.authCert().isNull()},
				Panel{QSmartCardData::Pin2Type, !data.signCert().isNull()}, Panel{QSmartCardData::PukType, true}})
		{
			VerifyCert *panel = ui->accordion->panel(p.type);
			panel->setVisible(p.shown);
			if(p.shown)
				panel->update(p.type, data);
		}
	}
	ui->myEid->warning = false;
	ui->myEid->error = false;
	ui->myEid->updateBadge();
	ui->warnings->closeWarnings(MyEid);
	if(data.isNull())
		return;

	const int r1 = data.retryCount(QSmartCardData::Pin1Type);
	const int r2 = data.retryCount(QSmartCardData::Pin2Type);
	const int rPuk = data.retryCount(QSmartCardData::PukType);
	const bool c1 = data.pinChangeRequired(QSmartCardData::Pin1Type);
	const bool c2 = data.pinChangeRequired(QSmartCardData::Pin2Type);
	const bool pukChangeable = data.pukChangeable();
	const bool blocked1 = c1 || r1 == 0;
	const bool blocked2 = c2 || r2 == 0;
	ui->myEid->warning = blocked1 || blocked2 || rPuk == 0;
	ui->myEid->updateBadge();
	ui->signContainerPage->cardChanged(SslCertificate(data.signCert()), blocked2);
	ui->cryptoContainerPage->cardChanged(SslCertificate(data.authCert()), blocked1);

	auto action = [this](QSmartCardData::PinType type, QSmartCard::PinAction pinAction) {
		return [this, type, pinAction] { this->pinAction(type, pinAction); };
	};
	if(c1)
		ui->warnings->showWarning(WarningText(ActivateCardWarning));
	else
	{
		if(r1 == 0 && rPuk == 0)
			ui->warnings->showWarning(WarningText(pukChangeable ? Pin1BlockedNewCodesWarning : Pin1BlockedNewDocumentWarning));
		else if(r1 == 0)
			ui->warnings->showWarning(WarningText(UnblockPin1Warning, action(QSmartCardData::Pin1Type, QSmartCard::UnblockWithPuk)));
		if(r2 == 0 && c2)
			ui->warnings->showWarning(WarningText(ActivatePin2WithPukWarning, action(QSmartCardData::Pin2Type, QSmartCard::ActivateWithPuk)));
		else if(r2 == 0 && rPuk == 0)
			ui->warnings->showWarning(WarningText(pukChangeable ? Pin2BlockedNewCodesWarning : Pin2BlockedNewDocumentWarning));
		else if(r2 == 0)
			ui->warnings->showWarning(WarningText(UnblockPin2Warning, action(QSmartCardData::Pin2Type, QSmartCard::UnblockWithPuk)));
		else if(c2)
			ui->warnings->showWarning(WarningText(ChangePin2Warning, action(QSmartCardData::Pin2Type, QSmartCard::ActivateWithPin)));
	}

	// The sooner-expiring certificate counts; without certificates nothing is shown.
	qint64 left = 9158400;
	const QDateTime now = Clock::now();
	for(const QSslCertificate &cert: {data.authCert(), data.signCert()})
	{
		if(!cert.isNull())
			left = qMin(left, now.secsTo(cert.expiryDate().toLocalTime()));
	}
	if(left < 1)
	{
		ui->myEid->error = true;
		ui->myEid->updateBadge();
		ui->warnings->showWarning(WarningText(CertExpiredError));
	}
	else if(left <= 9072000)
	{
		ui->myEid->warning = true;
		ui->myEid->updateBadge();
		ui->warnings->showWarning(WarningText(CertExpiryWarning));
	}
}

void MainWindow::pinAction(QSmartCardData::PinType type, QSmartCard::PinAction action)
{
	auto *app = qobject_cast<Application*>(qApp);
	QSigner *signer = app ? app->signer() : nullptr;
	if(signer && signer->smartCard()->pinChange(type, action, ui->topBar))
		updateMyEid(signer->smartCard()->data());
}

void MainWindow::onSignAction(int action, const QString &idCode, const QString &info2)
{
	Q_UNUSED(idCode)
	Q_UNUSED(info2)
	qCDebug(mainWindowLog) << "Signature page action" << action;
}

void MainWindow::onCryptoAction(int action)
{
	qCDebug(mainWindowLog) << "Crypto page action" << action;
}

void MainWindow::changeEvent(QEvent *event)
{
	if(event->type() == QEvent::LanguageChange)
	{
		ui->retranslateUi(this);
		ui->noReaderInfoText->setText(tr(ui->noReaderInfoText->property("currenttext").toString().toUtf8().constData()));
		ui->version->setText(versionText());
		setWindowTitle(windowFilePath().isEmpty() ? tr("Scrivo4 Client")
			: FileDialog::normalized(QFileInfo(windowFilePath()).fileName()));
		ui->selector->setChecked(false);
	}
	QWidget::changeEvent(event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
	if(isBusy())
	{
		closePending = true;
		event->ignore();
		return;
	}
	ui->startScreen->setCurrentIndex(SignIntro);
	QWidget::closeEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
	if(isBusy() || event->source() || dropFiles(event->mimeData()).isEmpty())
	{
		event->ignore();
		return;
	}
	event->acceptProposedAction();
	if(!findChild<Overlay*>())
		new Overlay(this, this);
}

void MainWindow::dragLeaveEvent(QDragLeaveEvent *event)
{
	event->accept();
	removeOverlays(this);
}

void MainWindow::dropEvent(QDropEvent *event)
{
	removeOverlays(this);
	const QStringList files = isBusy() ? QStringList() : dropFiles(event->mimeData());
	if(files.isEmpty())
	{
		event->ignore();
		return;
	}
	event->acceptProposedAction();
	openFiles(files, true);
}

void MainWindow::mouseReleaseEvent(QMouseEvent *event)
{
	for(QObject *popup : findChildren<QObject*>(QStringLiteral("CardPopup")))
		popup->deleteLater();
	if(auto *action = ui->signContainerPage->findChild<MainAction*>())
		action->hideDropdown();
	QWidget::mouseReleaseEvent(event);
}

void MainWindow::showEvent(QShowEvent *event)
{
	static bool logoShown = false;
	if(!logoShown)
	{
		logoShown = true;
		auto *notice = new FadeInNotification(this, QRect(width() - 181, height() - 164, 166, 94), 3, QString());
		notice->setFocusPolicy(Qt::NoFocus);
		auto *logo = new QSvgWidget(QStringLiteral(":/images/funding_logo.svg"), notice);
		logo->resize(166, 94);
		notice->start(400);
	}
	QWidget::showEvent(event);
}
