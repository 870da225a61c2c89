#include "MainWindow.h"

#include "Application.h"
#include "FadeInNotification.h"
#include "FileDialog.h"
#include "MainAction.h"
#include "Overlay.h"
#include "QSigner.h"
#include "SettingsDialog.h"
#include "MainWindowForm.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QMimeData>
#include <QtGui/QCloseEvent>
#include <QtGui/QDragEnterEvent>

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
	connect(ui->version, &QPushButton::clicked, this, [this] { showSettings(5); });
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
	connect(ui->settings, &QToolButton::clicked, this, [this] { showSettings(0); });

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
	connect(ui->signIntroButton, &QPushButton::clicked, this, [this] { openFileDialog(true); });
	connect(ui->cryptoIntroButton, &QPushButton::clicked, this, [this] { openFileDialog(false); });
	connect(ui->signContainerPage, &ContainerPage::action, this, &MainWindow::onSignAction);
	connect(ui->signContainerPage, &ContainerPage::addFiles, this, [this](const QStringList &files) { openFiles(files); });
	connect(ui->signContainerPage, &ContainerPage::warning, this, [this](const WarningText &warning) {
		ui->warnings->showWarning(warning);
		ui->signature->warning = true;
		ui->signature->updateBadge();
	});
	connect(ui->cryptoContainerPage, &ContainerPage::action, this, [this](int code) { onCryptoAction(code); });
	connect(ui->cryptoContainerPage, &ContainerPage::addFiles, this, [this](const QStringList &files) { openFiles(files); });
	connect(ui->cryptoContainerPage, &ContainerPage::warning, this, [this](const WarningText &warning) {
		ui->warnings->showWarning(warning);
		ui->crypto->warning = true;
		ui->crypto->updateBadge();
	});
	connect(ui->accordion, &Accordion::changePinClicked, this, &MainWindow::pinAction);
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
	delete ui;
	ui = nullptr;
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
	const QStringList files = FileDialog::getOpenFileNames(this, tr("Select documents"), QString(), filter);
	if(!files.isEmpty())
		openFiles(files);
}

void MainWindow::openFiles(const QStringList &files, bool addFile, bool forceCreate)
{
	qCInfo(mainWindowLog).noquote() << "Open files" << files.join(QLatin1String(", ")) << "add" << addFile << "sign" << forceCreate;
}

void MainWindow::updateSelector()
{}

void MainWindow::updateMyEidToken(const TokenData &token)
{
	Q_UNUSED(token)
}

void MainWindow::updateMyEid(const QSmartCardData &data)
{
	Q_UNUSED(data)
}

void MainWindow::pinAction(QSmartCardData::PinType type, QSmartCard::PinAction action)
{
	qCDebug(mainWindowLog) << "PIN action" << type << action;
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
	ui->startScreen->setCurrentIndex(SignIntro);
	QWidget::closeEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
	if(event->source() || dropFiles(event->mimeData()).isEmpty())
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
	const QStringList files = dropFiles(event->mimeData());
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
