/*
 * Runs the application's main window, which holds at most one signature document and one crypto
 * document and switches between their pages and the card page. Files from dialogs, drops and the
 * pages meet in openFiles, which decides from the page and the open document whether to open, add
 * or wrap them; the install methods then swap the document in and show it. Action codes from the
 * container pages go through onSignAction and onCryptoAction, and card changes from the token
 * manager refresh the selector and the card page. Opening, settings and page actions can wait in
 * nested event loops, so they hold a Busy guard: meanwhile drops are refused and closing is put
 * off until the last guard ends.
 */
#include "MainWindow.h"

#include "ApplicationServices.h"
#include "CardPopup.h"
#include "CheckConnection.h"
#include "Clock.h"
#include "Configuration.h"
#include "CDocumentModel.h"
#include "CryptoDoc.h"
#include "DocSignature.h"
#include "DocumentModel.h"
#include "FadeInNotification.h"
#include "FileDialog.h"
#include "MainAction.h"
#include "MobileProgress.h"
#include "Overlay.h"
#include "QPCSC.h"
#include "QSigner.h"
#include "RoleAddressDialog.h"
#include "Scrivo.h"
#include "Settings.h"
#include "SettingsDialog.h"
#include "SmartIDProgress.h"
#include "SslCertificate.h"
#include "VerifyCert.h"
#include "WaitDialog.h"
#include "WarningDialog.h"
#include "MainWindowForm.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QMimeData>
#include <QtWidgets/QDialogButtonBox>
#include <QtGui/QCloseEvent>
#include <QtGui/QDragEnterEvent>

#include <utility>

using namespace torvik::qscrivo4;

// With QtInfoMsg as the threshold, info messages are on by default and debug messages are off.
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
		// Web links and other non-file URLs are dropped here, since toLocalFile() gives no path
		// for them.
		if(url.scheme() != QLatin1String("file"))
			continue;
		const QFileInfo info(url.toLocalFile());
		// isFile() is false for folders and for paths that do not exist, so a drag of folders
		// alone gives an empty list and is refused by the drag handlers.
		if(info.isFile())
			files.append(info.absoluteFilePath());
	}
	return files;
}

// Uses deleteLater, so the overlays go once control is back in the event loop and not in the
// middle of the drag event being handled.
void removeOverlays(QWidget *window)
{
	for(Overlay *overlay : window->findChildren<Overlay*>())
		overlay->deleteLater();
}

// Every file added to a container here gets this media type, whatever its content.
const QString octetStream = QStringLiteral("application/octet-stream");

enum class FileKind : quint8 { Signature, Crypto, Other };

// Sorts a file by its last suffix, without regard to case: "a.ASICE" is Signature and "a.arca2" is
// Crypto, while "a.asice.txt" has the suffix "txt" and goes on to the PDF test. A path that is not
// an existing file is Other.
FileKind fileKind(const QString &file)
{
	const QFileInfo info(file);
	if(!info.isFile())
		return FileKind::Other;
	static const QStringList signature {QStringLiteral("vsig"), QStringLiteral("scrv"), QStringLiteral("asice"),
		QStringLiteral("sce"), QStringLiteral("asics"), QStringLiteral("scs"), QStringLiteral("edoc"), QStringLiteral("adoc")};
	const QString suffix = info.suffix().toLower();
	if(signature.contains(suffix))
		return FileKind::Signature;
	if(suffix == QLatin1String("arca") || suffix == QLatin1String("arca2"))
		return FileKind::Crypto;
	// No suffix matched, so the PDF check decides; a PDF that is not signed counts as an ordinary
	// file.
	return FileDialog::isSignedPDF(file) ? FileKind::Signature : FileKind::Other;
}

// The container version given to CryptoDoc::clear for new crypto containers, read from the
// settings on each call so that a changed setting counts for the next container.
int cryptoVersion()
{
	return Settings::ARCA2_DEFAULT.value() ? 2 : 1;
}

// The application's token manager, also the signature library's signer for the card.
QSigner *tokenSigner()
{
	return QSigner::instance();
}

// Forgets a document before deleting it: nothing its destruction reaches finds it again.
template<class Document>
void dropDocument(Document *&document)
{
	// Deleting null does nothing, so callers need not check whether a document is open.
	delete std::exchange(document, nullptr);
}

}

MainWindow::MainWindow()
	: ui(new Ui::MainWindow)
{
	ui->setupUi(this);
	// An accepted close deletes the window, so it has to be created with new, and nothing may use
	// it after that.
	setAttribute(Qt::WA_DeleteOnClose);
	setAcceptDrops(true);
	ui->signIntroButton->setFocus();
	// changeEvent reads this property to set the text again after a language change;
	// setNoReaderText replaces it later.
	ui->noReaderInfoText->setProperty("currenttext", ui->noReaderInfoText->text());
	ui->version->setText(versionText());
	connect(ui->version, &QPushButton::clicked, this, [this] { whenIdle([this] { showSettings(5); }); });
	ui->coatOfArms->load(QStringLiteral(":/images/Logo_small.svg"));
	// The button ids are page numbers, so the idToggled handler below can switch on them directly.
	ui->pageButtonGroup->setId(ui->signature, SignIntro);
	ui->pageButtonGroup->setId(ui->crypto, CryptoIntro);
	ui->pageButtonGroup->setId(ui->myEid, MyEid);
	// Switching buttons sends this signal twice, once for the button released and once for the one
	// pressed. Only the pressed one chooses a page.
	connect(ui->pageButtonGroup, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
		if(!checked)
			return;
		switch(id)
		{
		// A tab leads back to its open document; the intro page is for when there is none.
		case SignIntro: selectPage(digiDoc ? SignDetails : SignIntro); break;
		case CryptoIntro: selectPage(cryptoDoc ? CryptoDetails : CryptoIntro); break;
		case MyEid: selectPage(MyEid); break;
		default: break;
		}
	});
	connect(ui->help, &QToolButton::clicked, qApp, &ApplicationServices::openHelp);
	connect(ui->settings, &QToolButton::clicked, this, [this] { whenIdle([this] { showSettings(0); }); });

	QSigner *signer = tokenSigner();
	if(signer)
	{
		connect(signer, &QSigner::cacheChanged, this, &MainWindow::updateSelector);
		// cardChanged also has an overload taking a certificate and a blocked flag, used by
		// updateMyEid, so the token overload is named explicitly.
		connect(signer, &QSigner::signDataChanged, ui->signContainerPage, qOverload<const TokenData &>(&ContainerPage::cardChanged));
		connect(signer, &QSigner::authDataChanged, ui->cryptoContainerPage, qOverload<const TokenData &>(&ContainerPage::cardChanged));
		connect(signer->smartCard(), &QSmartCard::tokenChanged, this, &MainWindow::updateMyEidToken);
		connect(signer->smartCard(), &QSmartCard::dataChanged, this, &MainWindow::updateMyEid);
	}
	connect(ui->signIntroButton, &QPushButton::clicked, this, [this] { whenIdle([this] { openFileDialog(true); }); });
	connect(ui->cryptoIntroButton, &QPushButton::clicked, this, [this] { whenIdle([this] { openFileDialog(false); }); });
	// What the pages send comes from what the user started there, already under the
	// window's guard (MainWindow::userAction), or is a notice of theirs: it runs, marked busy.
	connect(ui->signContainerPage, &ContainerPage::action, this, [this](int code, const QString &idCode, const QString &info2) {
		const Busy busy(this);
		onSignAction(code, idCode, info2);
	});
	// No guard is needed in this slot, since openFiles takes its own.
	connect(ui->signContainerPage, &ContainerPage::addFiles, this, [this](const QStringList &files) { openFiles(files); });
	connect(ui->signContainerPage, &ContainerPage::warning, this, [this](const WarningText &warning) {
		ui->warnings->showWarning(warning);
		// The badge flag stays set until the page sends ClearSignatureWarnings.
		ui->signature->warning = true;
		ui->signature->updateBadge();
	});
	connect(ui->cryptoContainerPage, &ContainerPage::action, this, [this](int code) {
		const Busy busy(this);
		onCryptoAction(code);
	});
	connect(ui->cryptoContainerPage, &ContainerPage::addFiles, this, [this](const QStringList &files) { openFiles(files); });
	connect(ui->cryptoContainerPage, &ContainerPage::warning, this, [this](const WarningText &warning) {
		ui->warnings->showWarning(warning);
		ui->crypto->warning = true;
		ui->crypto->updateBadge();
	});
	connect(ui->accordion, &Accordion::changePinClicked, this, [this](QSmartCardData::PinType type, QSmartCard::PinAction action) {
		whenIdle([&] { pinAction(type, action); });
	});
	// A click on the card tile toggles the selector, whose toggled signal opens or closes the card
	// popup.
	connect(ui->cardInfo, &CardWidget::selected, ui->selector, &QToolButton::toggle);
	// The top bar and the card page start from the current state, an empty one without a
	// token manager, never from the form's unfilled card tile.
	ui->signContainerPage->cardChanged(signer ? signer->signToken() : TokenData());
	ui->cryptoContainerPage->cardChanged(signer ? signer->authToken() : TokenData());
	updateMyEidToken(signer ? signer->smartCard()->token() : TokenData());
	updateMyEid(signer ? signer->smartCard()->data() : QSmartCardData());
}

MainWindow::~MainWindow()
{
	// The pages hear their documents go; the window no longer listens.
	ui->signContainerPage->disconnect(this);
	ui->cryptoContainerPage->disconnect(this);
	// This frees the form structure, not the widgets, which are children of the window and live
	// until the base class destructor. The pages therefore still exist while the documents below
	// are deleted, and becameIdle sees a null form.
	delete std::exchange(ui, nullptr);
	dropDocument(digiDoc);
	dropDocument(cryptoDoc);
}

// Guards nest by counting. openFileDialog raises the count to 1 and openFiles, called inside it,
// to 2; becameIdle runs when the outer guard brings it back to 0. A widget outside any MainWindow
// gives a guard that does nothing.
MainWindow::Busy::Busy(QWidget *widget)
	: window(of(widget))
{
	if(window)
		++window->busy;
}

MainWindow::Busy::~Busy()
{
	if(window && --window->busy == 0)
		window->becameIdle();
}

// Starts at the widget itself and climbs its parents, so a dialog or page can find the window it
// belongs to. Gives null for a null widget or one outside a MainWindow.
MainWindow *MainWindow::of(const QWidget *widget)
{
	for(const QWidget *w = widget; w; w = w->parentWidget())
		if(auto *window = qobject_cast<MainWindow*>(const_cast<QWidget*>(w)))
			return window;
	return nullptr;
}

void MainWindow::becameIdle()
{
	// Nothing holds a document now: the pages follow the card as it is.
	if(ui)
	{
		ui->signContainerPage->applyDeferredCard();
		ui->cryptoContainerPage->applyDeferredCard();
	}
	// The flag is cleared before the retry, so one postponed close leads to one new attempt: a
	// user who then cancels the save question is not asked again and again.
	if(!std::exchange(closePending, false))
		return;
	// From the event loop: the operation that held the window is still on the stack here.
	QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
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

// Shows a page and brings the tab button, warnings, drop rule and card selector in line with it.
// Does nothing when the page is already shown, so callers that change a document in place must
// refresh the drop rule themselves.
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
	// Has to follow setChecked. Checking a button runs the idToggled handler, which calls
	// selectPage again and may pick another page, such as SignDetails while a document is open.
	// Setting the index afterwards makes the requested page win.
	ui->startScreen->setCurrentIndex(page);
	ui->warnings->updateVisibility(page);
	adjustDrops();
	updateSelector();
}

// Drops are taken on both intro pages, on the signature page while the document has no signatures,
// and on the crypto page while the container is not encrypted. Must run again whenever the page or
// one of these states changes.
void MainWindow::adjustDrops()
{
	switch(ui->startScreen->currentIndex())
	{
	case SignIntro:
	case CryptoIntro: setAcceptDrops(true); break;
	case SignDetails: setAcceptDrops(!digiDoc || digiDoc->signatures().isEmpty()); break;
	case CryptoDetails: setAcceptDrops(!cryptoDoc || !cryptoDoc->isEncrypted()); break;
	default: setAcceptDrops(false); break;
	}
}

void MainWindow::showSettings(int page)
{
	// The dialog lives on the stack below while its exec() runs. A call that arrives during that
	// loop finds it as a child and turns its page, so a second one is not stacked on top.
	if(auto *open = findChild<SettingsDialog*>())
	{
		open->showPage(page);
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
	// PDF files join the document filter only when the configuration has a value for KalvoUrl. The
	// user can still pick one through "All Files", which comes first in the list.
	if(signature && !ApplicationServices::libraryConfigValue(ApplicationServices::KalvoUrl).toString().isEmpty())
		patterns += QStringLiteral(" *.pdf");
	const QString filter = QCoreApplication::translate("QFileDialog", "All Files (*)") + QStringLiteral(";;")
		+ QCoreApplication::translate("FileDialog", "Documents (%1)").arg(patterns);
	// Held until the method returns, so there is no idle moment between choosing the files and
	// opening them.
	const Busy busy(this);
	const QStringList files = FileDialog::getOpenFileNames(this, tr("Select documents"), QString(), filter);
	if(!files.isEmpty())
		openFiles(files);
}

// Routes files by page and by open document. On the crypto pages an unencrypted container takes
// them in, an encrypted one leads to the question about a new container, and with none open a
// single file is examined while several go into a new container. The other pages, the card page
// included, follow the same scheme with the signature document.
void MainWindow::openFiles(const QStringList &files, bool addToShown, bool forceCreate)
{
	qCInfo(mainWindowLog).noquote() << "Open files" << files.join(QLatin1String(", ")) << "add" << addToShown << "sign" << forceCreate;
	if(files.isEmpty())
		return;
	// Opening, creating and saving wait in nested loops: nothing else starts meanwhile.
	const Busy busy(this);
	const int page = ui->startScreen->currentIndex();
	if(page == CryptoIntro || page == CryptoDetails)
	{
		if(cryptoDoc && !cryptoDoc->isEncrypted())
			addToCrypto(files);
		else if(cryptoDoc)
			askNewContainer(files, true);
		else if(files.size() == 1)
			openSingle(files.first(), forceCreate, Target::Crypto);
		else
			newCrypto(files);
		return;
	}
	if(!digiDoc)
	{
		// The card page has no document kind of its own, so the file decides: a lone "a.arca"
		// opens as a crypto container there, but on the signature page it is put into a new
		// signature container.
		if(files.size() == 1)
			openSingle(files.first(), forceCreate, page == MyEid ? Target::MyEid : Target::Signature);
		else
			newSignature(files);
	}
	else if(digiDoc->state() == SigDraft || digiDoc->state() == SigUnsigned)
		addToSignature(files);
	else
		askNewContainer(files, false);
}

// Opens a container whose kind fits the target and puts any other file into a new container of the
// target's kind. "a.asice" on the crypto page becomes content of a new crypto container; on the
// signature page it is opened, or wrapped in a new one with forceCreate. For MyEid both kinds fit,
// and ordinary files go into a signature container.
void MainWindow::openSingle(const QString &file, bool forceCreate, Target target)
{
	switch(fileKind(file))
	{
	case FileKind::Signature:
		if(target == Target::Crypto)
			newCrypto({file});
		else if(forceCreate)
			newSignature({file});
		else
			openSignature(file);
		break;
	case FileKind::Crypto:
		if(target == Target::Signature)
			newSignature({file});
		else if(forceCreate)
			newCrypto({file});
		else
			openCrypto(file);
		break;
	case FileKind::Other:
		if(target == Target::Crypto)
			newCrypto({file});
		else
			newSignature({file});
		break;
	}
}

void MainWindow::openSignature(const QString &file)
{
	auto doc = std::make_unique<Scrivo>(this);
	// The new document replaces the open one only after it has opened, so a failed open leaves the
	// window as it was.
	if(doc->open(file, this))
		installSignature(std::move(doc));
}

void MainWindow::openCrypto(const QString &file)
{
	auto doc = std::make_unique<CryptoDoc>(this);
	if(doc->open(file))
		installCrypto(std::move(doc));
}

// Takes the file name suggestion from nameFrom, or from the first file if that is empty, so files
// must not be empty. Cancelling the name dialog leaves the open document alone.
void MainWindow::newSignature(const QStringList &files, const QString &nameFrom)
{
	const QString name = FileDialog::createNewFileName(nameFrom.isEmpty() ? files.first() : nameFrom, true, this);
	if(name.isEmpty())
		return;
	std::unique_ptr<Scrivo> doc(Scrivo::create(name, this));
	bool added = false;
	// addFile stands on the left of the || so that it runs for each file; the other way round, the
	// first success would skip all files after it. One accepted file is enough to keep the
	// container.
	for(const QString &file : files)
		added = doc->documentModel()->addFile(file, octetStream) || added;
	if(added)
		installSignature(std::move(doc));
}

void MainWindow::newCrypto(const QStringList &files, const QString &nameFrom)
{
	auto doc = std::make_unique<CryptoDoc>(this);
	const QString name = FileDialog::createNewFileName(nameFrom.isEmpty() ? files.first() : nameFrom, false, this);
	if(name.isEmpty())
		return;
	doc->clear(name, cryptoVersion());
	bool added = false;
	// As in newSignature, addFile comes first in the || so that an earlier success does not skip
	// the rest.
	for(const QString &file : files)
		added = doc->documentModel()->addFile(file, octetStream) || added;
	if(added)
		installCrypto(std::move(doc));
}

void MainWindow::addToSignature(const QStringList &files)
{
	// Files cannot join a PDF directly, so it is first wrapped in a new container. On success wrap
	// has replaced digiDoc, and the loop below adds to that new container; if the user cancels,
	// nothing is added.
	if(digiDoc->isPDF() && !wrap(digiDoc->fileName(), true))
		return;
	for(const QString &file : files)
		digiDoc->documentModel()->addFile(file, octetStream);
	selectPage(SignDetails);
}

void MainWindow::addToCrypto(const QStringList &files)
{
	for(const QString &file : files)
		cryptoDoc->documentModel()->addFile(file, octetStream);
	selectPage(CryptoDetails);
}

// Needs an open document of the kind asked for and at least one file; openFiles makes sure of
// both.
void MainWindow::askNewContainer(const QStringList &files, bool crypto)
{
	auto *dialog = WarningDialog::create(this);
	if(crypto)
		dialog->withTitle(tr("Files can not be added to the cryptocontainer"))
			->withText(tr("The system will create a new container which shall contain the cypto-document and the files you wish to add."));
	else
		dialog->withTitle(tr("Files can not be added to the signed container"))
			->withText(tr("The system will create a new container which shall contain the signed document and the files you wish to add."));
	dialog->setCancelText(WarningDialog::Cancel)->addButton(tr("Continue"), QDialogButtonBox::Ok);
	if(dialog->exec() != QDialogButtonBox::Ok)
		return;
	// The shown container goes first into the new one, which is named after the first file
	// added, never after the container it is made from.
	QStringList contents = files;
	// With "a.asice" shown and "b.txt" and "c.txt" added, the contents are a.asice, b.txt, c.txt
	// and the name suggestion comes from b.txt.
	contents.prepend(crypto ? cryptoDoc->fileName() : digiDoc->fileName());
	if(crypto)
		newCrypto(contents, files.first());
	else
		newSignature(contents, files.first());
}

bool MainWindow::installSignature(std::unique_ptr<Scrivo> doc)
{
	// On false the old document stays open and the new one is already destroyed, since resetScrivo
	// took it over.
	if(!resetScrivo(std::move(doc)))
		return false;
	ui->signContainerPage->transition(digiDoc);
	selectPage(SignDetails);
	return true;
}

bool MainWindow::installCrypto(std::unique_ptr<CryptoDoc> doc)
{
	// Asks only when files would be lost, that is when the container is unencrypted and not empty.
	// Any answer but Remove keeps it, and the new document is then destroyed with its unique_ptr.
	if(cryptoDoc && !cryptoDoc->isEncrypted() && cryptoDoc->documentModel()->rowCount() > 0
		&& WarningDialog::create(this)
			->withText(tr("The files added to the crypto container are not encrypted yet. Remove the container with them?"))
			->setCancelText(WarningDialog::Cancel)
			->addButton(WarningDialog::Remove, QDialogButtonBox::Discard, true)
			->exec() != QDialogButtonBox::Discard)
		return false;
	dropDocument(cryptoDoc);
	cryptoDoc = doc.release();
	// Without a token manager the page gets a null certificate.
	const QSslCertificate auth = tokenSigner() ? tokenSigner()->authToken().cert() : QSslCertificate();
	ui->cryptoContainerPage->transition(cryptoDoc, auth);
	selectPage(CryptoDetails);
	return true;
}

// Replaces the signature document, or just closes it when doc is null, as CancelContainer and
// closeEvent do. Returns false if the user cancels or saving fails; the old document then stays
// open. An unmodified document is replaced without a question.
bool MainWindow::resetScrivo(std::unique_ptr<Scrivo> doc)
{
	if(digiDoc && digiDoc->isModified())
	{
		auto *dialog = WarningDialog::create(this);
		if(digiDoc->state() == SigDraft)
			dialog->withText(tr("You've added file(s) to container, but these are not signed yet. Keep the unsigned container or remove it?"))
				->addButton(WarningDialog::Remove, QDialogButtonBox::Discard, true)
				->addButton(tr("Keep"), QDialogButtonBox::Save);
		else
			dialog->withText(tr("You've changed the open container but have not saved any changes. Save the changes or close without saving?"))
				->addButton(tr("Do not save"), QDialogButtonBox::Discard, true)
				->addButton(tr("Save"), QDialogButtonBox::Save);
		// Cancel, Escape or closing the question keeps the document and its changes.
		dialog->setCancelText(WarningDialog::Cancel);
		switch(dialog->exec())
		{
		case QDialogButtonBox::Save:
			// A failed save must not go on to the drop below, or the changes would be lost.
			if(!digiDoc->save())
				return false;
			break;
		case QDialogButtonBox::Discard:
			break;
		default:
			return false;
		}
	}
	dropDocument(digiDoc);
	digiDoc = doc.release();
	// The connection ends with the document, so replacing it leaves no old connections behind.
	if(digiDoc)
		connect(digiDoc, &Scrivo::stateChanged, this, &MainWindow::adjustDrops);
	return true;
}

// Makes a new signature container and installs it. With wrapFile the file itself goes in; without
// it the files of the open crypto container go in, and file merely suggests the name. Returns
// false, with the open documents kept, when the user cancels or nothing could be added.
bool MainWindow::wrap(const QString &file, bool wrapFile)
{
	const QString name = FileDialog::createNewFileName(file, true, this);
	if(name.isEmpty())
		return false;
	std::unique_ptr<Scrivo> doc(Scrivo::create(name, this));
	if(wrapFile)
		doc->documentModel()->addFile(file, octetStream);
	else if(cryptoDoc)
		doc->documentModel()->addTempFiles(cryptoDoc->documentModel());
	// A container that got no file is not kept.
	if(doc->documentModel()->rowCount() == 0)
		return false;
	// This replaces digiDoc, so callers must read the member again afterwards. It comes before the
	// crypto container is dropped, so a refusal here loses nothing.
	if(!installSignature(std::move(doc)))
		return false;
	// The encrypted container's files went into the new one.
	if(!wrapFile)
		dropDocument(cryptoDoc);
	return true;
}

void MainWindow::updateSelector()
{
	auto *app = qobject_cast<ApplicationServices*>(qApp);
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
		// Starting with the current card keeps it out of the list of others, and each card is
		// listed once. With A current and the cache holding A, B and another token of B, at most
		// one entry for B results.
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
			// Signing pages offer tokens with the NonRepudiation key usage and crypto pages those
			// without it. The card page goes by certificate type, whose values are bit flags.
			case SignDetails: keep = cert.keyUsage().contains(SslCertificate::NonRepudiation); break;
			case CryptoIntro:
			case CryptoDetails: keep = !cert.keyUsage().contains(SslCertificate::NonRepudiation); break;
			default: keep = cert.type() & (SslCertificate::IDCardType | SslCertificate::LumoIDType | SslCertificate::EsealType); break;
			}
			if(!keep)
				continue;
			others.append(token);
			// A card is noted only once one of its tokens is kept, so a token that fails the
			// filter does not hide a fitting one of the same card later in the cache.
			cards.append(token.card());
		}
	}

	ui->noCardInfo->setVisible(current.isEmpty());
	ui->selector->setHidden(others.isEmpty());
	// Done while the old toggled connection still exists, so that unchecking closes an open popup.
	// After the disconnect below it would stay with an outdated list.
	ui->selector->setChecked(false);
	// isHidden() tells the widget's own setting even before the window is shown; isVisible() would
	// be false then.
	ui->cardInfo->setVisible(ui->noCardInfo->isHidden());
	ui->cardInfo->setCursor(ui->selector->isHidden() ? Qt::ArrowCursor : Qt::PointingHandCursor);
	ui->cardInfo->update(current, others.size() > 1);
	QPCSC *pcsc = QPCSC::instance();
	// The service is checked first, since without it an empty reader list says nothing about the
	// readers.
	if(!pcsc->serviceRunning())
		ui->noCardInfo->update(NoCardInfo::NoPCSC);
	else if(pcsc->readers().isEmpty())
		ui->noCardInfo->update(NoCardInfo::NoReader);
	else
		ui->noCardInfo->update(NoCardInfo::NoCard);

	// The slot holds its own copy of the card list, so the old connection must go before a new one
	// is made; otherwise each update would add another popup with an old list. The link from the
	// card tile to the selector is not touched.
	disconnect(ui->selector, &QToolButton::toggled, this, nullptr);
	if(!others.isEmpty())
		connect(ui->selector, &QToolButton::toggled, this, [this, others](bool checked) { showCardPopup(checked, others); });
}

void MainWindow::showCardPopup(bool checked, const QList<TokenData> &tokens)
{
	if(!checked)
	{
		// Popups are found by object name, here and in mouseReleaseEvent, so CardPopup has to
		// carry exactly this one.
		for(CardPopup *popup: findChildren<CardPopup*>(QStringLiteral("CardPopup")))
			popup->deleteLater();
		return;
	}
	auto *popup = new CardPopup(tokens, this);
	if(QWidget *tile = findChild<CardWidget*>(QStringLiteral("cardInfo")))
	{
		// Places the popup just below the tile. For a tile 60 pixels high the offset is 59 + 2 =
		// 61, which leaves one free row between them.
		popup->move(tile->mapTo(this, QPoint(0, tile->height() - 1)) + QPoint(0, 2));
		popup->setMinimumWidth(tile->width());
		popup->adjustSize();
	}
	auto *app = qobject_cast<ApplicationServices*>(qApp);
	if(QSigner *signer = app ? app->signer() : nullptr)
		connect(popup, &CardPopup::activated, signer, &QSigner::selectCard);
	// Unchecking the selector comes back to this method with checked false, which removes the
	// popup.
	connect(popup, &CardPopup::activated, this, [this] { ui->selector->setChecked(false); });
	popup->show();
	popup->raise();
}

// Takes the untranslated source text, marked with QT_TR_NOOP at the call, and keeps it in the
// property so that changeEvent can translate it anew. It is stored as Latin-1, so the source text
// must fit that.
void MainWindow::setNoReaderText(const char *text)
{
	ui->noReaderInfoText->setProperty("currenttext", QLatin1String(text));
	ui->noReaderInfoText->setText(tr(text));
}

void MainWindow::updateMyEidToken(const TokenData &token)
{
	// The card the tile showed before this token came.
	const QString shownCard = ui->cardInfo->token().card();
	// This rewrites the card tile, so the previous card number has to be read before it.
	updateSelector();
	ui->myEid->error = false;
	ui->myEid->warning = false;
	ui->myEid->updateBadge();
	ui->warnings->closeWarnings(MyEid);

	const SslCertificate cert(token.cert());
	const int type = cert.type();
	// Type 0 means the certificate is of no known kind, as with an empty token. The hint then
	// takes the place of the card data.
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
	// Set for any card, but seen only for type 0, because noReaderInfo is hidden for the known
	// kinds.
	setNoReaderText(QT_TR_NOOP("The card in the card reader is not an Corvanian ID-card"));
	// A new notice about the same card keeps the panels, so they do not empty while its data is
	// unchanged.
	if(token.card() != shownCard)
		ui->accordion->clear();
	// Other cards are filled in by updateMyEid when their data arrives.
	if(!(type & SslCertificate::EsealType))
		return;

	// An e-seal token: its certificate is all there is to show.
	ui->infoStack->setCertType(type);
	ui->infoStack->setExpiry(cert.expiryDate());
	ui->infoStack->setTexts(cert.toString(QStringLiteral("CN")), cert.toString(QStringLiteral("O")),
		cert.personalCode(), cert.toString(QStringLiteral("C")), QString());
	ui->infoStack->update();
	ui->accordion->clear();
	// The token has one certificate, so one panel is shown: PIN2 if its key usage includes
	// NonRepudiation, otherwise PIN1. The PUK panel is hidden as well.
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

// Fills the card page from the card's data and works out its warnings afresh. Also called after a
// successful PIN action, so that retry counts and warnings follow the change.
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
		// A PIN panel is shown when its certificate is present; the PUK panel does not depend on
		// one.
		for(const Panel &p: {Panel{QSmartCardData::Pin1Type, !data.authCert().isNull()},
				Panel{QSmartCardData::Pin2Type, !data.signCert().isNull()}, Panel{QSmartCardData::PukType, true}})
		{
			VerifyCert *panel = ui->accordion->panel(p.type);
			panel->setVisible(p.shown);
			if(p.shown)
				panel->update(p.type, data);
		}
	}
	// Old badges and warnings go before new ones are worked out, so repeated calls do not pile up
	// and a removed card leaves none behind.
	ui->myEid->warning = false;
	ui->myEid->error = false;
	ui->myEid->updateBadge();
	ui->warnings->closeWarnings(MyEid);
	if(data.isNull())
		return;

	// A counter the card did not tell blocks nothing.
	auto none = [&data](QSmartCardData::PinType type) {
		return data.hasRetryCount(type) && data.retryCount(type) == 0;
	};
	const bool none1 = none(QSmartCardData::Pin1Type);
	const bool none2 = none(QSmartCardData::Pin2Type);
	const bool nonePuk = none(QSmartCardData::PukType);
	const bool c1 = data.pinChangeRequired(QSmartCardData::Pin1Type);
	const bool c2 = data.pinChangeRequired(QSmartCardData::Pin2Type);
	const bool pukChangeable = data.pukChangeable();
	// A PIN cannot be used when it has no tries left or must be changed first. The signature page
	// is told about PIN2 and the crypto page about PIN1.
	const bool blocked1 = c1 || none1;
	const bool blocked2 = c2 || none2;
	ui->myEid->warning = blocked1 || blocked2 || nonePuk;
	ui->myEid->updateBadge();
	ui->signContainerPage->cardChanged(SslCertificate(data.signCert()), blocked2);
	ui->cryptoContainerPage->cardChanged(SslCertificate(data.authCert()), blocked1);

	// Builds the callback a warning runs when its action is chosen. The values are captured by
	// copy because it outlives this call, and this-> is needed as the parameter hides the method's
	// name.
	auto action = [this](QSmartCardData::PinType type, QSmartCard::PinAction pinAction) {
		return [this, type, pinAction] { this->pinAction(type, pinAction); };
	};
	// A pending PIN1 change replaces the other PIN warnings. Otherwise PIN1 and PIN2 are judged
	// separately, and both can show one.
	if(c1)
		ui->warnings->showWarning(WarningText(ActivateCardWarning));
	else
	{
		if(none1 && nonePuk)
			ui->warnings->showWarning(WarningText(pukChangeable ? Pin1BlockedNewCodesWarning : Pin1BlockedNewDocumentWarning));
		else if(none1)
			ui->warnings->showWarning(WarningText(UnblockPin1Warning, action(QSmartCardData::Pin1Type, QSmartCard::UnblockWithPuk)));
		// Must come before the plain none2 and c2 cases, which would also match. With no PIN2
		// tries left the old PIN cannot start the activation, so this case uses the PUK.
		if(none2 && c2)
			ui->warnings->showWarning(WarningText(ActivatePin2WithPukWarning, action(QSmartCardData::Pin2Type, QSmartCard::ActivateWithPuk)));
		else if(none2 && nonePuk)
			ui->warnings->showWarning(WarningText(pukChangeable ? Pin2BlockedNewCodesWarning : Pin2BlockedNewDocumentWarning));
		else if(none2)
			ui->warnings->showWarning(WarningText(UnblockPin2Warning, action(QSmartCardData::Pin2Type, QSmartCard::UnblockWithPuk)));
		else if(c2)
			ui->warnings->showWarning(WarningText(ChangePin2Warning, action(QSmartCardData::Pin2Type, QSmartCard::ActivateWithPin)));
	}

	// The sooner-expiring certificate counts; without certificates nothing is shown.
	qint64 left = 9158400;
	const QDateTime now = Clock::now();
	for(const QSslCertificate &cert: {data.authCert(), data.signCert()})
	{
		// A null certificate has no valid expiry date, and secsTo() gives 0 for that, which would
		// be shown as expired.
		if(!cert.isNull())
			left = qMin(left, now.secsTo(cert.expiryDate().toLocalTime()));
	}
	// The limit 9072000 is 105 days in seconds, and left starts at 9158400, which is 106 days.
	// With 30 days to go left is 2592000 and the warning shows; with 200 days, or no certificates,
	// it stays at 9158400 and nothing shows. At or past expiry it is 0 or less, which is the
	// error.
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
	auto *app = qobject_cast<ApplicationServices*>(qApp);
	QSigner *signer = app ? app->signer() : nullptr;
	// The data is read again only after a successful action; a cancelled or failed one leaves the
	// page as it is.
	if(signer && signer->smartCard()->pinChange(type, action, ui->topBar))
		updateMyEid(signer->smartCard()->data());
}

void MainWindow::onSignAction(int action, const QString &idCode, const QString &info2)
{
	switch(action)
	{
	// Closes without a question, while CancelContainer goes through resetScrivo and may ask about
	// unsaved changes.
	case CloseContainer:
		dropDocument(digiDoc);
		selectPage(SignIntro);
		break;
	case CancelContainer:
		if(resetScrivo(nullptr))
			selectPage(SignIntro);
		else if(digiDoc)
			ui->signContainerPage->setHeader(digiDoc->fileName());
		break;
	case ConvertContainer:
		convertToCrypto();
		break;
	case SignWithCard:
	case SignWithMobileId:
	case SignWithSmartId:
	case SignWithSeal:
		signDocument(action, idCode, info2);
		break;
	case ClearSignatureWarnings:
		ui->signature->warning = false;
		ui->signature->updateBadge();
		ui->warnings->closeWarnings(SignDetails);
		break;
	default:
		break;
	}
	// selectPage returns early when the page stays the same, so the drop rule is brought up to
	// date here after each action.
	adjustDrops();
}

// Signs the open document and saves it. The connection check and the role dialog come first, so
// ending there changes nothing.
void MainWindow::signDocument(int code, const QString &idCode, const QString &info2)
{
	if(!digiDoc)
		return;
	Configuration *conf = ApplicationServices::configuration();
	CheckConnection connection;
	// Without a configuration object the standard source's address is tested instead.
	if(!connection.check(conf ? conf->url() : Configuration::Source::standard().url))
	{
		FadeInNotification::error(ui->topBar, tr("Check internet connection"), 65);
		return;
	}
	QString city, state, zip, country, role;
	if(RoleAddressDialog(this).get(city, country, state, zip, role) == 0)
		return;
	// From here on, every way out has to call destroyShared(), or the wait dialog stays up.
	WaitDialog::showWithText(this, tr("Signing"));
	// A PDF is signed inside a new container; when the signing fails, the PDF comes back.
	QString pdf;
	if(digiDoc->isPDF())
	{
		// A non-empty pdf also tells failed() that there is a PDF to bring back.
		pdf = digiDoc->fileName();
		if(!wrap(pdf, true))
		{
			WaitDialog::destroyShared();
			return;
		}
	}
	auto failed = [this, &pdf] {
		if(!pdf.isEmpty())
		{
			// Dropped first and without a question, so that openFiles finds no open document and
			// opens the PDF alone. Otherwise it would add the PDF to the container that failed.
			dropDocument(digiDoc);
			openFiles({pdf});
		}
		WaitDialog::destroyShared();
	};
	// The remote signers wait for their service in their own dialogs; they go right after
	// the signing, whatever its result.
	std::unique_ptr<scrivo::Signer> remote;
	// Not owned: it points either into remote or to the token manager. It stays null when a remote
	// signer's init fails, which counts as a failed signing.
	scrivo::Signer *signer = nullptr;
	switch(code)
	{
	case SignWithMobileId:
	{
		auto *mobile = new MobileProgress(this);
		remote.reset(mobile);
		if(mobile->init(idCode, info2))
			signer = mobile;
		break;
	}
	case SignWithSmartId:
	{
		auto *smartId = new SmartIDProgress(this);
		remote.reset(smartId);
		// The argument order differs from the Mobile-ID call above: info2 comes first here, then
		// idCode.
		if(smartId->init(info2, idCode, digiDoc->fileName()))
			signer = smartId;
		break;
	}
	default:
		signer = tokenSigner();
		break;
	}
	const bool signedOk = signer && digiDoc->sign(city, state, zip, country, role, signer);
	// For the remote methods signer points to a deleted object after this and must not be used.
	remote.reset();
	if(!signedOk)
	{
		failed();
		return;
	}
	// A failed save does not go through failed(): the signed container stays open, so the
	// signature is not thrown away.
	if(!digiDoc->save())
	{
		WaitDialog::destroyShared();
		return;
	}
	ui->signContainerPage->transition(digiDoc);
	FadeInNotification::success(ui->topBar, tr("The container has been successfully signed!"));
	WaitDialog::destroyShared();
}

void MainWindow::convertToCrypto()
{
	if(!digiDoc)
		return;
	const QString name = FileDialog::createNewFileName(digiDoc->fileName(), false, this);
	if(name.isEmpty())
		return;
	auto doc = std::make_unique<CryptoDoc>(this);
	doc->clear(name, cryptoVersion());
	// A signed container goes in whole, which keeps its signatures; in any other state its files
	// are taken out and added one by one.
	if(digiDoc->state() == SigSigned)
		doc->documentModel()->addFile(digiDoc->fileName(), octetStream);
	else
		doc->documentModel()->addTempFiles(digiDoc->documentModel());
	if(doc->documentModel()->rowCount() == 0)
		return;
	const QSslCertificate auth = tokenSigner() ? tokenSigner()->authToken().cert() : QSslCertificate();
	// The current authentication certificate, if there is one, is entered as the first key.
	if(!auth.isNull())
		doc->addKey(CryptoDoc::Key(auth));
	// The signature document is dropped only after the crypto container is in place, so a refusal
	// here leaves it open.
	if(!installCrypto(std::move(doc)))
		return;
	dropDocument(digiDoc);
	FadeInNotification::success(ui->topBar, tr("Converted to crypto container!"));
}

void MainWindow::onCryptoAction(int action)
{
	switch(action)
	{
	case CloseContainer:
	case CancelContainer:
		dropDocument(cryptoDoc);
		selectPage(CryptoIntro);
		break;
	case ConvertContainer:
		// On success wrap has already dropped the crypto container and shown the signature page,
		// so only the notice is left to do.
		if(cryptoDoc && wrap(cryptoDoc->fileName(), false))
			FadeInNotification::success(ui->topBar, tr("Converted to signed document!"));
		break;
	case EncryptionDone:
		FadeInNotification::success(ui->topBar, tr("Encryption succeeded!"));
		break;
	case DecryptionDone:
		FadeInNotification::success(ui->topBar, tr("Decryption succeeded!"));
		break;
	case ClearCryptoWarnings:
		ui->crypto->warning = false;
		ui->crypto->updateBadge();
		ui->warnings->closeWarnings(CryptoDetails);
		break;
	default:
		break;
	}
	// After encryption the same page must stop taking drops, and after decryption it may take them
	// again.
	adjustDrops();
}

void MainWindow::changeEvent(QEvent *event)
{
	if(event->type() == QEvent::LanguageChange)
	{
		// Puts the form's own texts back, so the texts set at run time have to be set again after
		// it.
		ui->retranslateUi(this);
		ui->noReaderInfoText->setText(tr(ui->noReaderInfoText->property("currenttext").toString().toUtf8().constData()));
		ui->version->setText(versionText());
		setWindowTitle(windowFilePath().isEmpty() ? tr("Scrivo4 Client")
			: FileDialog::normalized(QFileInfo(windowFilePath()).fileName()));
		// Closes an open card popup, whose texts would otherwise stay in the old language.
		ui->selector->setChecked(false);
	}
	QWidget::changeEvent(event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
	if(isBusy())
	{
		// becameIdle repeats the close when the running operation has ended.
		closePending = true;
		event->ignore();
		return;
	}
	// A changed signature document is offered for saving first; kept, or not saved, the
	// window stays.
	{
		// The question runs a nested loop, and the guard keeps a second close or a drop from
		// starting inside it.
		const Busy busy(this);
		if(!resetScrivo(nullptr))
		{
			event->ignore();
			return;
		}
	}
	// Unlike the signature document, the crypto container is dropped without a question.
	dropDocument(cryptoDoc);
	ui->startScreen->setCurrentIndex(SignIntro);
	QWidget::closeEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
	// source() is set for a drag that began inside this application, and those are refused.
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
	// Checked again because an operation may have started since the drag entered. A busy window is
	// treated like a drop without files.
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
	// A click that no child widget takes ends up here, so clicking beside the card popup or the
	// action dropdown closes them.
	for(QObject *popup : findChildren<QObject*>(QStringLiteral("CardPopup")))
		popup->deleteLater();
	if(auto *action = ui->signContainerPage->findChild<MainAction*>())
		action->hideDropdown();
	QWidget::mouseReleaseEvent(event);
}

void MainWindow::showEvent(QShowEvent *event)
{
	// Static, so the logo appears once per run of the program and not once per window.
	static bool logoShown = false;
	if(!logoShown)
	{
		logoShown = true;
		// The notice is 166 by 94 pixels and sits 181 - 166 = 15 pixels from the right edge and
		// 164 - 94 = 70 from the bottom. In a window 1000 wide it spans 819 to 985.
		auto *notice = new FadeInNotification(this, QRect(width() - 181, height() - 164, 166, 94), 3, QString());
		// Keeps the keyboard focus on the button chosen in the constructor.
		notice->setFocusPolicy(Qt::NoFocus);
		auto *logo = new QSvgWidget(QStringLiteral(":/images/funding_logo.svg"), notice);
		logo->resize(166, 94);
		notice->start(400);
	}
	QWidget::showEvent(event);
}
