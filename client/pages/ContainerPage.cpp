/*
 * Shows one container, signed or encrypted, and turns clicks into work on its document. The two
 * transition methods bind a document: they connect the widgets to it, clear and refill the panes,
 * and let updatePanes choose the buttons for its state. Operations that change signatures or
 * encryption end in transition again, so the page is rebuilt from the document. Card changes come
 * in through cardChanged, which stores the card's facts in d and emits certChanged, on which the
 * bound document's main action is chosen anew. Dialogs and waits can outlive the document, so
 * handlers recheck it through a QPointer.
 */
#include "ContainerPage.h"

#include "AddRecipients.h"
#include "AddressItem.h"
#include "ApplicationServices.h"
#include "CDocumentModel.h"
#include "DocumentModel.h"
#include "DocSignature.h"
#include "FileDialog.h"
#include "FileList.h"
#include "Item.h"
#include "MainAction.h"
#include "MainWindow.h"
#include "MobileDialog.h"
#include "PasswordDialog.h"
#include "PrintSheet.h"
#include "QSigner.h"
#include "Scrivo.h"
#include "Settings.h"
#include "SignatureItem.h"
#include "SmartIDDialog.h"
#include "SslCertificate.h"
#include "TokenData.h"
#include "WaitDialog.h"
#include "WarningDialog.h"

#include <QtCore/QEvent>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QSaveFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QMetaMethod>
#include <QtCore/QUrlQuery>
#include <QtGui/QDesktopServices>
#include <QtPrintSupport/QPrintPreviewDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <openssl/crypto.h>

#include <algorithm>
#include <map>

using namespace torvik::qscrivo4;

namespace {

// Kept untranslated, so that retranslate() can look the text up again after a language change. The
// context given here must be the class whose tr() does the lookup.
const char *const cancelDefault = QT_TRANSLATE_NOOP("ContainerPage", "Cancel");
const char *const startText = QT_TRANSLATE_NOOP("ContainerPage", "Start");
const char *const encryptText = QT_TRANSLATE_NOOP("ContainerPage", "Encrypt");
const char *const signText = QT_TRANSLATE_NOOP("ContainerPage", "Sign");

// Connects signal of sender to slot for the shown document: the connection ends with the
// document, and an earlier one of the same signal for that document is dropped first.
template<class Sender, class Signal, class Slot>
void connectFor(Sender *sender, Signal signal, QObject *doc, Slot slot)
{
	// An empty QMetaMethod stands for any slot of doc. Binding by lambda leaves nothing else to
	// name the old connection by, and without this step a second transition of the same document
	// would make one click act twice.
	QObject::disconnect(sender, QMetaMethod::fromSignal(signal), doc, QMetaMethod());
	QObject::connect(sender, signal, doc, slot);
}

// The same for what the user starts on page: it runs under the window's busy guard.
template<class Sender, class Signal, class Slot>
void connectAction(QWidget *page, Sender *sender, Signal signal, QObject *doc, Slot slot)
{
	connectFor(sender, signal, doc, MainWindow::userAction(page, std::move(slot)));
}

QPushButton *navigationButton(QWidget *parent, const char *name)
{
	auto *button = new QPushButton(parent);
	button->setObjectName(QLatin1String(name));
	button->setCursor(Qt::PointingHandCursor);
	return button;
}

} // namespace

class ContainerPage::Private
{
public:
	QVBoxLayout *layout = nullptr;
	QWidget *containerHeader = nullptr;
	QHBoxLayout *containerHeaderLayout = nullptr;
	QLabel *container = nullptr;
	QLabel *containerFile = nullptr;
	QPushButton *changeLocation = nullptr;
	QHBoxLayout *containerListsLayout = nullptr;
	FileList *leftPane = nullptr;
	ItemList *rightPane = nullptr;
	QWidget *navigationArea = nullptr;
	QHBoxLayout *navigationAreaLayout = nullptr;
	// Empty room at the right end of the button row, kept free for mainAction, which lies over the
	// page's corner outside the layouts.
	QSpacerItem *actionSpacer = nullptr;
	QPushButton *cancel = nullptr;
	QPushButton *convert = nullptr;
	QPushButton *saveAs = nullptr;
	QPushButton *email = nullptr;
	QPushButton *summary = nullptr;
	QPushButton *save = nullptr;
	QPushButton *extend = nullptr;

	MainAction *mainAction = nullptr;
	// Personal code from the card's certificate. Empty means that there is no card to sign with,
	// and showSigningButton() then offers only the remote methods.
	QString cardCode;
	QString filePath;
	// These two point at untranslated texts; updatePanes() switches them by state and
	// retranslate() shows them in the current language.
	const char *cancelText = cancelDefault;
	const char *convertText = encryptText;
	// Whether the main action is possible for the shown document. For an encrypted container it
	// holds the answer of canDecrypt(), for a plain one that is to be encrypted it is true.
	bool canSign = false;
	bool seal = false;
	// The certificate is outside its validity period or blacklisted. This stops signing with the
	// card, but showMainAction() does not consult it for decryption.
	bool certInvalid = false;
	// Blocked PIN as the token says, and as the card data say for the certificate they
	// came with; the card action is blocked when either says so.
	bool tokenBlocked = false;
	bool cardBlocked = false;
	QSslCertificate cardDataCert;
	// Card changes held back while the window was busy, in their order.
	QList<std::function<void()>> deferredCard;

	bool blocked() const { return tokenBlocked || cardBlocked; }

	void setActionSpace(int width) const
	{
		// changeSize() alone has no visible effect: the layout must be invalidated to take the new
		// width into account.
		actionSpacer->changeSize(width, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
		navigationAreaLayout->invalidate();
	}
};

ContainerPage::ContainerPage(QWidget *parent)
	: QWidget(parent)
	, d(new Private)
{
	setObjectName(QStringLiteral("ContainerPage"));
	resize(914, 491);
	// Each rule names the page's own parts, so that none reaches a dialog the page opens.
	setStyleSheet(QStringLiteral(
		"ContainerPage > #leftPane, ContainerPage > #rightPane {\n"
		"background-color: white;\n"
		"}\n"
		"ContainerPage > #leftPane {\n"
		"border-right: 1px solid #F3F5F7;\n"
		"}\n"
		"ContainerPage > #containerHeader, ContainerPage > #navigationArea {\n"
		"background-color: #F3F5F7;\n"
		"}\n"
		"ContainerPage > #navigationArea {\n"
		"border-top: 1px solid #E7EAEF;\n"
		"}\n"
		"ContainerPage > #containerHeader > QLabel {\n"
		"font-family: Roboto, Helvetica;\n"
		"font-size: 14px;\n"
		"}\n"
		"ContainerPage > #containerHeader > #container {\n"
		"color: #415982;\n"
		"}\n"
		"ContainerPage > #containerHeader > #containerFile {\n"
		"color: #215081;\n"
		"text-decoration: underline;\n"
		"}\n"
		"ContainerPage > #containerHeader > QPushButton {\n"
		"font-family: Roboto, Helvetica;\n"
		"font-size: 14px;\n"
		"font-weight: 700;\n"
		"color: #2F70B6;\n"
		"border: none;\n"
		"padding: 9px 12px;\n"
		"border-radius: 4px;\n"
		"}\n"
		"ContainerPage > #containerHeader > QPushButton:hover, ContainerPage > #containerHeader > QPushButton:focus {\n"
		"background-color: #EAF1F8;\n"
		"}\n"
		"ContainerPage > #containerHeader > QPushButton:pressed {\n"
		"background-color: #BFD3E8;\n"
		"}\n"
		"ContainerPage > #navigationArea > QPushButton {\n"
		"font-family: Roboto, Helvetica;\n"
		"font-size: 12px;\n"
		"font-weight: 700;\n"
		"color: #2F70B6;\n"
		"border: none;\n"
		"padding: 10px 12px;\n"
		"border-radius: 4px;\n"
		"}\n"
		"ContainerPage > #navigationArea > QPushButton:hover, ContainerPage > #navigationArea > QPushButton:focus {\n"
		"background-color: #EAF1F8;\n"
		"}\n"
		"ContainerPage > #navigationArea > QPushButton:pressed {\n"
		"background-color: #BFD3E8;\n"
		"}\n"
		"ContainerPage > #navigationArea > QPushButton:default {\n"
		"color: #AD2A45;\n"
		"}\n"
		"ContainerPage > #navigationArea > QPushButton:default:hover, ContainerPage > #navigationArea > QPushButton:default:focus {\n"
		"background-color: #F5EBED;\n"
		"}\n"
		"ContainerPage > #navigationArea > QPushButton:default:pressed {\n"
		"background-color: #E1C1C6;\n"
		"}\n"));

	d->layout = new QVBoxLayout(this);
	d->layout->setObjectName(QStringLiteral("ContainerPageLayout"));
	d->layout->setSpacing(0);
	d->layout->setContentsMargins(0, 0, 0, 0);

	d->containerHeader = new QWidget(this);
	d->containerHeader->setObjectName(QStringLiteral("containerHeader"));
	d->containerHeader->setAttribute(Qt::WA_StyledBackground);
	d->containerHeader->setFixedHeight(40);
	d->containerHeader->setMinimumWidth(914);
	d->containerHeaderLayout = new QHBoxLayout(d->containerHeader);
	d->containerHeaderLayout->setObjectName(QStringLiteral("containerHeaderLayout"));
	d->containerHeaderLayout->setSpacing(4);
	d->containerHeaderLayout->setContentsMargins(12, 0, 12, 0);
	d->container = new QLabel(d->containerHeader);
	d->container->setObjectName(QStringLiteral("container"));
	d->container->setFocusPolicy(Qt::TabFocus);
	d->containerFile = new QLabel(d->containerHeader);
	d->containerFile->setObjectName(QStringLiteral("containerFile"));
	d->containerFile->setFocusPolicy(Qt::TabFocus);
	d->containerFile->setContextMenuPolicy(Qt::NoContextMenu);
	// elideFileName() wraps the path in an anchor. Rich text together with mouse-accessible links
	// makes a click on it emit linkActivated, which leads to browse().
	d->containerFile->setTextFormat(Qt::RichText);
	d->containerFile->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
	// The elided path takes what the header leaves.
	d->containerFile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
	d->changeLocation = new QPushButton(d->containerHeader);
	d->changeLocation->setObjectName(QStringLiteral("changeLocation"));
	d->changeLocation->setCursor(Qt::PointingHandCursor);
	d->changeLocation->setIcon(QIcon(QStringLiteral(":/images/icon_Edit.svg")));
	d->changeLocation->setIconSize(QSize(16, 16));
	d->containerHeaderLayout->addWidget(d->container);
	d->containerHeaderLayout->addWidget(d->containerFile, 1);
	d->containerHeaderLayout->addWidget(d->changeLocation);
	d->layout->addWidget(d->containerHeader);

	d->containerListsLayout = new QHBoxLayout;
	d->containerListsLayout->setObjectName(QStringLiteral("containerListsLayout"));
	d->containerListsLayout->setSpacing(0);
	d->leftPane = new FileList(this);
	d->leftPane->setObjectName(QStringLiteral("leftPane"));
	d->rightPane = new ItemList(this);
	d->rightPane->setObjectName(QStringLiteral("rightPane"));
	d->containerListsLayout->addWidget(d->leftPane);
	d->containerListsLayout->addWidget(d->rightPane);
	d->layout->addLayout(d->containerListsLayout);

	d->navigationArea = new QWidget(this);
	d->navigationArea->setObjectName(QStringLiteral("navigationArea"));
	d->navigationArea->setAttribute(Qt::WA_StyledBackground);
	d->navigationArea->setFixedHeight(40);
	d->navigationArea->setMinimumWidth(914);
	d->navigationAreaLayout = new QHBoxLayout(d->navigationArea);
	d->navigationAreaLayout->setObjectName(QStringLiteral("navigationAreaLayout"));
	d->navigationAreaLayout->setSpacing(16);
	d->navigationAreaLayout->setContentsMargins(24, 0, 32, 0);
	d->cancel = navigationButton(d->navigationArea, "cancel");
	// The default state also selects the :default rules of the style sheet, which set this button
	// apart by colour.
	d->cancel->setDefault(true);
	d->cancel->setIcon(QIcon(QStringLiteral(":/images/icon_arrow_left.svg")));
	d->cancel->setIconSize(QSize(14, 14));
	d->convert = navigationButton(d->navigationArea, "convert");
	d->saveAs = navigationButton(d->navigationArea, "saveAs");
	d->email = navigationButton(d->navigationArea, "email");
	d->summary = navigationButton(d->navigationArea, "summary");
	d->save = navigationButton(d->navigationArea, "save");
	d->extend = navigationButton(d->navigationArea, "extend");
	d->navigationAreaLayout->addWidget(d->cancel);
	d->navigationAreaLayout->addStretch(1);
	for(QPushButton *button : {d->convert, d->saveAs, d->email, d->summary, d->save, d->extend})
		d->navigationAreaLayout->addWidget(button);
	d->actionSpacer = new QSpacerItem(200, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
	d->navigationAreaLayout->addSpacerItem(d->actionSpacer);
	d->layout->addWidget(d->navigationArea);
	retranslate();

	// Not part of any layout: it is sized and moved to the bottom right corner by hand, above the
	// space that actionSpacer reserves.
	d->mainAction = new MainAction(this);
	d->mainAction->resize(d->mainAction->sizeHint());
	d->mainAction->move(width() - d->mainAction->width(), height() - d->mainAction->height());

	d->leftPane->init(ItemFile, QT_TRANSLATE_NOOP("ItemList", "Container files"));
	d->leftPane->setContainerPath(d->filePath);
	// The label is watched because its text depends on its width; see eventFilter().
	d->containerFile->installEventFilter(this);
	d->summary->hide();
	d->extend->hide();

	// What the user starts here waits for the window's other operations (MainWindow::Busy).
	connect(d->mainAction, &MainAction::action, this, MainWindow::userAction(this, [this](Actions code) { handleAction(code); }));
	connect(d->cancel, &QPushButton::clicked, this, MainWindow::userAction(this, [this] {
		window()->setWindowFilePath(QString());
		window()->setWindowTitle(tr("Scrivo4 Client"));
		Q_EMIT action(CancelContainer);
	}));
	connect(d->convert, &QPushButton::clicked, this, MainWindow::userAction(this, [this] { Q_EMIT action(ConvertContainer); }));
	connect(d->leftPane, &FileList::addFiles, this, &ContainerPage::addFiles);
	connect(d->email, &QPushButton::clicked, this, MainWindow::userAction(this, [this] { mail(); }));
	connect(d->containerFile, &QLabel::linkActivated, this, MainWindow::userAction(this, [this] { browse(); }));
}

ContainerPage::~ContainerPage()
{
	// Frees the struct alone. The widgets and layouts it points at belong to the page's widget
	// tree, which QWidget's destructor takes down afterwards.
	delete d;
}

void ContainerPage::retranslate()
{
	d->container->setText(tr("Container:"));
	d->changeLocation->setText(tr("Change"));
	d->convert->setText(tr(d->convertText));
	d->saveAs->setText(tr("Save as"));
	d->email->setText(tr("Send with e-mail"));
	d->summary->setText(tr("Print summary"));
	d->save->setText(tr("Save without signing"));
	d->extend->setText(tr("Extend signatures"));
	d->cancel->setText(tr(d->cancelText));
}

void ContainerPage::changeEvent(QEvent *event)
{
	if(event->type() == QEvent::LanguageChange)
		retranslate();
	QWidget::changeEvent(event);
}

bool ContainerPage::eventFilter(QObject *watched, QEvent *event)
{
	// A new width needs a new elision. The text set in response cannot start a resize loop,
	// because the label's horizontal size policy ignores its contents.
	if(watched == d->containerFile && (event->type() == QEvent::Resize || event->type() == QEvent::LanguageChange))
		elideFileName();
	return QWidget::eventFilter(watched, event);
}

void ContainerPage::setHeader(const QString &path)
{
	// Stored with native separators, as shown to the user and handed to the panes. An empty path
	// resets the window title to the program's name.
	d->filePath = QDir::toNativeSeparators(path);
	window()->setWindowFilePath(d->filePath);
	window()->setWindowTitle(path.isEmpty() ? tr("Scrivo4 Client") : QFileInfo(path).fileName());
	elideFileName();
}

void ContainerPage::elideFileName()
{
	// Elided as plain text, then escaped: the label shows the path literally.
	const QString path = d->containerFile->fontMetrics().elidedText(
		FileDialog::normalized(d->filePath), Qt::ElideMiddle, d->containerFile->width());
	d->containerFile->setText(QStringLiteral("<a href='#browse-Container' style='color:#215081'>%1</a>")
		.arg(path.toHtmlEscaped()));
}

void ContainerPage::browse() const
{
	if(!QFileInfo::exists(d->filePath))
		return;
	// With the file scheme, openUrl() would open the container itself; the browse scheme sends the
	// request to the handler of that scheme instead.
	QUrl url = QUrl::fromLocalFile(d->filePath);
	url.setScheme(QStringLiteral("browse"));
	QDesktopServices::openUrl(url);
}

void ContainerPage::mail() const
{
	const QFileInfo info(d->filePath);
	if(!info.exists())
		return;
	QUrlQuery query;
	query.addQueryItem(QStringLiteral("subject"), info.fileName());
	query.addQueryItem(QStringLiteral("attachment"), info.absoluteFilePath());
	QUrl url;
	url.setScheme(QStringLiteral("mailto"));
	url.setQuery(query);
	// The mail handler attaches only the file offered here.
	ApplicationServices::setMailAttachment(info.absoluteFilePath());
	QDesktopServices::openUrl(url);
}

// Returns true when the change was kept for later, and the caller must then leave without touching
// the page. A page outside a MainWindow, or in an idle one, gets false and applies the change at
// once.
bool ContainerPage::deferCard(std::function<void()> change)
{
	const MainWindow *window = MainWindow::of(this);
	if(!window || !window->isBusy())
		return false;
	d->deferredCard.append(std::move(change));
	return true;
}

void ContainerPage::applyDeferredCard()
{
	// The list is emptied before the replay. Each entry calls cardChanged() again, and if the
	// window has become busy meanwhile, the change is appended to the fresh list and not to the
	// one being walked.
	const QList<std::function<void()>> changes = std::exchange(d->deferredCard, {});
	for(const std::function<void()> &change : changes)
		change();
}

void ContainerPage::cardChanged(const TokenData &token)
{
	// An operation may hold the shown document on a worker: the page reads it only after.
	if(deferCard([this, token] { cardChanged(token); }))
		return;
	d->tokenBlocked = token.data(QStringLiteral("blocked")).toBool();
	// The card data's value belongs to their card.
	if(token.cert() != d->cardDataCert)
		d->cardBlocked = false;
	applyCard(token.cert());
}

void ContainerPage::cardChanged(const SslCertificate &cert, bool blocked)
{
	if(deferCard([this, cert, blocked] { cardChanged(cert, blocked); }))
		return;
	// The certificate is stored with the flag so that a later token update can tell whether the
	// flag still applies.
	d->cardBlocked = blocked;
	d->cardDataCert = cert;
	applyCard(cert);
}

// Fills in the card's facts and only then emits certChanged. The slots that the transitions
// connect to it read seal, cardCode and certInvalid, so emitting earlier would choose the action
// from the previous card.
void ContainerPage::applyCard(const SslCertificate &cert)
{
	Q_EMIT d->rightPane->idChanged(cert);
	d->seal = cert.type() & SslCertificate::EsealType;
	const QDateTime now = QDateTime::currentDateTimeUtc();
	d->certInvalid = now < cert.effectiveDate() || now > cert.expiryDate() || cert.isBlacklisted();
	d->cardCode = cert.personalCode();
	Q_EMIT certChanged(cert);
}

void ContainerPage::togglePrinting(bool enable)
{
	d->summary->setVisible(enable);
}

// Empties both panes and emits the code, by which the receiver drops the warnings of that kind. It
// runs at the start of a transition and again when the document is destroyed.
void ContainerPage::clear(int code)
{
	d->leftPane->clear();
	d->rightPane->clear();
	Q_EMIT action(code);
}

// The card or seal comes first when there is one, followed by the remote methods. With canSign
// false the button disappears and its reserved space shrinks to one pixel.
void ContainerPage::showSigningButton()
{
	QList<Actions> actions;
	if(!d->cardCode.isEmpty())
		actions.append(d->seal ? SignWithSeal : SignWithCard);
	actions << SignWithMobileId << SignWithSmartId;
	if(!d->canSign)
	{
		d->mainAction->hide();
		d->setActionSpace(1);
		return;
	}
	showMainAction(actions);
}

void ContainerPage::showMainAction(const QList<Actions> &actions)
{
	d->mainAction->showActions(actions);
	const bool card = actions.contains(SignWithCard) || actions.contains(SignWithSeal);
	const bool remote = actions.contains(SignWithMobileId) || actions.contains(SignWithSmartId);
	// The cases are alternatives. Long-term encryption needs nothing more than canSign, encryption
	// for recipients needs at least one address row, and decryption needs an unblocked PIN.
	// Signing with only remote methods on offer ignores the card. If a card is on offer, its state
	// decides: a card with an expired certificate disables the button although Mobile-ID is in the
	// list too.
	const bool enabled = d->canSign && (actions.contains(EncryptLongTerm)
		|| (actions.contains(EncryptContainer) && std::any_of(d->rightPane->items().cbegin(),
			d->rightPane->items().cend(), [](const Item *item) { return item->inherits("AddressItem"); }))
		|| (!d->blocked() && (actions.contains(DecryptWithCard) || actions.contains(DecryptWithToken)))
		|| (remote && !card)
		|| (card && !d->blocked() && !d->certInvalid));
	setMainActionEnabled(enabled);
	d->setActionSpace(198);
}

void ContainerPage::setMainActionEnabled(bool enabled)
{
	// The button is looked up by object name inside MainAction; if none is found, the call has no
	// effect.
	if(auto *button = d->mainAction->findChild<QPushButton*>(QStringLiteral("mainAction")))
		button->setEnabled(enabled);
}

// canSign must already hold the result of canDecrypt() for the current certificate, because
// showMainAction() reads it to enable the button.
void ContainerPage::showDecryptAction()
{
	showMainAction({d->seal ? DecryptWithToken : DecryptWithCard});
}

// Sets which buttons and panes belong to the state. doc is used for a plain encryption container
// only, where the recipients decide the action; the signature states are called without it.
void ContainerPage::updatePanes(ContainerState state, CryptoDoc *doc)
{
	d->leftPane->stateChange(state);
	d->rightPane->stateChange(state);
	d->save->setVisible(state == SigDraft);
	d->rightPane->setHidden(state == SigDraft);
	switch(state)
	{
	case SigDraft:
		d->changeLocation->show();
		d->cancelText = cancelDefault;
		d->saveAs->hide();
		d->email->hide();
		d->summary->hide();
		d->extend->hide();
		d->rightPane->clear();
		// A draft has no signatures to show, so the right pane is emptied and hidden and signing
		// becomes the main action.
		showSigningButton();
		break;
	case SigUnsigned:
		d->changeLocation->show();
		d->cancelText = startText;
		d->saveAs->show();
		d->email->show();
		d->summary->setVisible(Settings::SHOW_PRINT_SUMMARY.value());
		d->extend->hide();
		d->rightPane->init(ItemSignature, QT_TRANSLATE_NOOP("ItemList", "Container is not signed"));
		break;
	case SigSigned:
		d->changeLocation->hide();
		d->cancelText = startText;
		d->saveAs->show();
		d->email->show();
		d->summary->setVisible(Settings::SHOW_PRINT_SUMMARY.value());
		d->extend->show();
		d->rightPane->init(ItemSignature, QT_TRANSLATE_NOOP("ItemList", "Container signatures"));
		break;
	case CryptoPlain:
		d->changeLocation->show();
		d->cancelText = startText;
		d->convertText = signText;
		d->convert->show();
		d->saveAs->hide();
		d->email->hide();
		d->extend->hide();
		if(doc)
			showEncryptAction(doc);
		break;
	case CryptoEncrypted:
		d->changeLocation->hide();
		d->cancelText = startText;
		d->convertText = signText;
		d->convert->hide();
		d->saveAs->show();
		d->email->show();
		d->extend->hide();
		showDecryptAction();
		break;
	default:
		break;
	}
	// The switch changed only the pointers, so the visible texts are set here, once for all
	// states.
	d->cancel->setText(tr(d->cancelText));
	d->convert->setText(tr(d->convertText));
}

// Collects the signer's details for the signing codes and passes other codes on unchanged.
// Cancelling a dialog ends the action without a signal. For a card, idCode is the personal code
// and info2 stays empty; for the remote methods info2 carries the phone number or the country.
void ContainerPage::handleAction(Actions code)
{
	QString idCode, info2;
	switch(code)
	{
	case SignWithCard:
	case SignWithSeal:
		idCode = d->cardCode;
		break;
	case SignWithMobileId:
	{
		MobileDialog dlg(this);
		if(dlg.exec() != QDialog::Accepted)
			return;
		idCode = dlg.idCode();
		info2 = dlg.phoneNo();
		break;
	}
	case SignWithSmartId:
	{
		SmartIDDialog dlg(this);
		if(dlg.exec() != QDialog::Accepted)
			return;
		idCode = dlg.idCode();
		info2 = dlg.country();
		break;
	}
	default:
		Q_EMIT action(code);
		return;
	}
	for(Item *item : d->rightPane->items())
	{
		auto *row = qobject_cast<SignatureItem*>(item);
		// Rows without a signer code are skipped, so an empty code cannot match another empty one.
		if(!row || row->signerCode().isEmpty() || row->signerCode() != idCode)
			continue;
		if(WarningDialog::create(this)
				->withTitle(tr("The document has already been signed by you"))
				->addButton(tr("Continue signing"), QDialogButtonBox::Ok)
				->exec() != QDialogButtonBox::Ok)
			return;
		// One confirmation is enough, even if the same person signed several times. Leaving the
		// loop also means that no item is touched after the dialog's event loop has run.
		break;
	}
	Q_EMIT action(code, idCode, info2);
}

void ContainerPage::removeFile(QObject *doc, DocumentModel *model, int row, const QString &storedFile)
{
	// With more than one file left, only the row goes. A container cannot be left without files
	// this way: removing the last one closes it, after a confirmation.
	if(model->rowCount() > 1)
	{
		d->leftPane->removeItem(row);
		return;
	}
	// The dialog runs its own event loop, during which the document may be destroyed; the guard is
	// tested after the user's answer and before anything is deleted.
	QPointer<QObject> document(doc);
	if(WarningDialog::create(this)
			->withTitle(tr("You are about to delete the last file in the container"))
			->withText(tr("It is removed along with the container."))
			->setCancelText(WarningDialog::Cancel)
			->resetCancelStyle(false)
			->addButton(WarningDialog::Remove, QDialogButtonBox::Ok, true)
			->exec() != QDialogButtonBox::Ok || !document)
		return;
	window()->setWindowFilePath(QString());
	window()->setWindowTitle(QCoreApplication::translate("MainWindow", "Scrivo4 Client"));
	// Only a file the document itself wrote or came from goes: a new container whose name
	// points at another file leaves that file alone.
	if(!storedFile.isEmpty() && QFile::exists(storedFile))
		QFile::remove(storedFile);
	Q_EMIT action(CloseContainer);
}

void ContainerPage::transition(Scrivo *doc)
{
	// The connections are made with doc as their context, so they vanish with it. On a repeated
	// transition the helper functions replace them instead of adding a second set.
	connectAction(this, d->leftPane, &ItemList::removed, doc, [this, doc](int row) {
		removeFile(doc, doc->documentModel(), row, doc->storedFile());
	});
	connectFor(this, &ContainerPage::certChanged, doc, [this] { showSigningButton(); });
	connectAction(this, d->summary, &QPushButton::clicked, doc, [this, doc] { printSummary(doc); });
	connectAction(this, d->changeLocation, &QPushButton::clicked, doc, [this, doc] { moveContainer(doc); });
	connectAction(this, d->extend, &QPushButton::clicked, doc, [this, doc] { extendSignatures(doc); });
	connectAction(this, d->save, &QPushButton::clicked, doc, [this, doc] { saveContainer(doc); });
	connectAction(this, d->saveAs, &QPushButton::clicked, doc, [this, doc] { saveCopy(doc); });
	connectAction(this, d->rightPane, &ItemList::removed, doc, [this, doc](int row) { removeSignature(doc, row); });
	// An ordinary connect() would pile up on each rebuild. Dropping the old one first keeps it to
	// a single clear() when the document goes.
	QObject::disconnect(doc, &QObject::destroyed, this, nullptr);
	connect(doc, &QObject::destroyed, this, [this] { clear(ClearSignatureWarnings); });

	clear(ClearSignatureWarnings);
	// Problems are counted by type, so that the user sees one warning per type and not one per
	// row. A time-stamp and two signatures with the same error type give one warning with the
	// count 3.
	std::map<WarningType, int> counts;
	setHeader(doc->fileName());
	d->leftPane->init(ItemFile, QT_TRANSLATE_NOOP("ItemList", "Container files"));
	d->leftPane->setContainerPath(d->filePath);

	const QList<DocSignature> timestamps = doc->timestamps();
	if(!timestamps.isEmpty())
	{
		auto *title = new QLabel(d->rightPane->itemLayout()->parentWidget());
		title->setAlignment(Qt::AlignCenter);
		title->setStyleSheet(QStringLiteral("border-bottom: 1px solid #E7EAEF; color: #003168; font-size: 22px; padding: 16px 0px;"));
		d->rightPane->setTitle(title, QT_TRANSLATE_NOOP("ItemList", "Container timestamps"));
		d->rightPane->itemLayout()->insertWidget(0, title);
		setTabOrder(d->rightPane, title);
		setTabOrder(title, d->rightPane->listHeader());
		for(const DocSignature &timestamp : timestamps)
		{
			auto *row = new SignatureItem(timestamp, d->rightPane);
			// The position is looked up anew for each row, because every insertion pushes the
			// header down. If the header is at index 1, the first time-stamp goes to 1 and the
			// second to 2, so they stay in order between title and header.
			d->rightPane->addWidget(row, d->rightPane->itemLayout()->indexOf(d->rightPane->header()), title);
			setTabOrder(row->lastTabWidget(), d->rightPane->listHeader());
			if(row->errorType() != NoWarning)
				++counts[row->errorType()];
		}
	}
	for(const DocSignature &signature : doc->signatures())
	{
		auto *row = new SignatureItem(signature, d->rightPane);
		d->rightPane->addWidget(row);
		if(row->errorType() != NoWarning)
			++counts[row->errorType()];
	}
	for(const auto &[type, count] : counts)
		Q_EMIT warning(WarningText(type, count));
	if(doc->fileName().endsWith(QLatin1String("scrv"), Qt::CaseInsensitive))
		Q_EMIT warning(WarningText(ScrvContainerWarning));
	// Held in one variable because both iterators below must come from the same list.
	const QList<DocSignature> signatures = doc->signatures();
	if(doc->mediaType() == QLatin1String("application/vnd.etsi.asic-s+zip")
			&& std::any_of(signatures.cbegin(), signatures.cend(), [](const DocSignature &s) { return s.isBES(); }))
		Q_EMIT warning(WarningText(AsicsXadesWarning));
	if(doc->isCades())
		Q_EMIT warning(WarningText(CadesWarning));
	if(!doc->containerWarnings().isEmpty())
		Q_EMIT warning(WarningText(ContainerWarning));

	// Settled before showSigningButton() is called, which reads it. A single empty file is enough
	// to rule signing out, and the loop stops there so that the warning appears once.
	d->canSign = doc->isSupported() || doc->isPDF();
	DocumentModel *model = doc->documentModel();
	for(int row = 0; row < model->rowCount(); ++row)
	{
		if(model->fileSize(row) == 0)
		{
			Q_EMIT warning(WarningText(EmptyFileWarning));
			d->canSign = false;
			break;
		}
	}
	showSigningButton();
	d->leftPane->setModel(model);
	updatePanes(doc->state());
}

// Returns true when target is the file itself, after telling the user, so the callers can use it
// as a last reason to stop. The message is opened without waiting for an answer.
bool ContainerPage::refuseOwnFile(const QString &target, const QString &file, const char *text)
{
	if(!FileDialog::samePath(target, file))
		return false;
	WarningDialog::create(this)
		->withTitle(FileDialog::tr("Failed to save file"))
		->withText(tr(text).arg(FileDialog::normalized(QDir::toNativeSeparators(file)).toHtmlEscaped()))
		->open();
	return true;
}

void ContainerPage::removeSignature(Scrivo *doc, int row)
{
	// Rows of a wrapping container's time-stamps come first and are never removed.
	const int index = row - int(doc->timestamps().size());
	if(index < 0)
		return;
	QPointer<Scrivo> document(doc);
	WaitDialog::showWithText(this, tr("Removing signature"));
	// Closes the wait dialog on every way out of the method, early returns included.
	auto done = qScopeGuard([] { WaitDialog::destroyShared(); });
	if(!doc->removeSignature(unsigned(index)) || !document)
		return;
	doc->save();
	// Rebuilt from the document: the rows, the header and the warnings of what is left.
	if(document)
		transition(doc);
}

void ContainerPage::moveContainer(Scrivo *doc)
{
	QPointer<Scrivo> document(doc);
	const QString from = doc->fileName();
	const QString target = FileDialog::getSaveFileName(this, FileDialog::tr("Move file"), from);
	// The order of the tests counts: the own-file message may appear only when a target was chosen
	// and the document still exists.
	if(target.isEmpty() || !document || refuseOwnFile(target, from,
			QT_TRANSLATE_NOOP("ContainerPage", "The container %1 cannot be moved onto itself.")))
		return;
	// For a draft only the name changes; the file appears under it when the container is saved.
	if(doc->state() == SigDraft)
	{
		doc->setFileName(target);
		setHeader(target);
		return;
	}
	// Unsaved changes would be lost by moving the old file, so the container is written to the
	// target first and the old file removed after that succeeded. If the removal fails, both files
	// remain, the page shows the new one and the user is told.
	if(doc->isModified())
	{
		if(!doc->save(target) || !document)
			return;
		if(!QFile::remove(from))
			WarningDialog::create(this)
				->withTitle(tr("Failed to move file"))
				->withText(tr("The container was saved as %1, but %2 could not be removed.")
					.arg(FileDialog::normalized(QDir::toNativeSeparators(doc->fileName())).toHtmlEscaped(),
						FileDialog::normalized(QDir::toNativeSeparators(from)).toHtmlEscaped()))
				->open();
		setHeader(doc->fileName());
		return;
	}
	// An unmodified container is moved as a file. The document learns its new name only after the
	// move succeeded, so on failure it still refers to the existing file.
	if(!FileDialog::replaceFile(from, target))
	{
		WarningDialog::create(this)
			->withTitle(tr("Failed to move file"))
			->withText(tr("%1 could not be moved to %2.")
				.arg(FileDialog::normalized(QDir::toNativeSeparators(from)).toHtmlEscaped(),
					FileDialog::normalized(QDir::toNativeSeparators(target)).toHtmlEscaped()))
			->open();
		return;
	}
	doc->setFileName(target);
	setHeader(target);
}

void ContainerPage::saveContainer(Scrivo *doc)
{
	QPointer<Scrivo> document(doc);
	if(!doc->save() || !document)
		return;
	// Saving can turn the draft into another state, so the header and the buttons are set again
	// from the document.
	setHeader(doc->fileName());
	updatePanes(doc->state());
}

void ContainerPage::saveCopy(Scrivo *doc)
{
	QPointer<Scrivo> document(doc);
	const QString target = FileDialog::getSaveFileName(this, FileDialog::tr("Save file"), doc->fileName());
	if(target.isEmpty() || !document || refuseOwnFile(target, doc->fileName(),
			QT_TRANSLATE_NOOP("ContainerPage", "A copy of the container %1 cannot replace the container itself.")))
		return;
	doc->saveAs(target);
}

void ContainerPage::extendSignatures(Scrivo *doc)
{
	QPointer<Scrivo> document(doc);
	if(WarningDialog::create(this)
			->withTitle(tr("Extend signatures"))
			->withText(tr("All signatures in the container will be extended to LTA format."))
			->addButton(tr("Extend"), QDialogButtonBox::Yes)
			->exec() != QDialogButtonBox::Yes || !document)
		return;
	WaitDialog::showWithText(this, tr("Extend signatures"));
	auto done = qScopeGuard([] { WaitDialog::destroyShared(); });
	// The signature rows show the old state after an extension; the transition reads them again
	// from the document.
	if(doc->extend() && document)
		transition(doc);
}

void ContainerPage::printSummary(Scrivo *doc)
{
	auto *dialog = new QPrintPreviewDialog(this);
	dialog->setAttribute(Qt::WA_DeleteOnClose);
	dialog->printer()->setPageSize(QPageSize(QPageSize::A4));
	dialog->printer()->setPageOrientation(QPageLayout::Portrait);
	dialog->setMinimumHeight(700);
	// The preview asks for its pages through this signal, possibly several times, and the sheet is
	// drawn anew for each request. With doc as the context, no request reaches a destroyed
	// document.
	connect(dialog, &QPrintPreviewDialog::paintRequested, doc, [doc](QPrinter *printer) { PrintSheet sheet(doc, printer); });
	dialog->setWindowModality(Qt::WindowModal);
	dialog->open();
}

// Encrypted containers

void ContainerPage::transition(CryptoDoc *doc, const QSslCertificate &cert)
{
	connectAction(this, d->leftPane, &ItemList::removed, doc, [this, doc](int row) {
		removeFile(doc, doc->documentModel(), row, doc->storedFile());
	});
	connectAction(this, d->rightPane, &ItemList::add, doc, [this, doc] { chooseRecipients(doc); });
	connectAction(this, d->rightPane, &ItemList::removed, doc, [this, doc](int row) { removeRecipient(doc, row); });
	// For a container still to be encrypted the card does not matter, so the shown action stays.
	// For an encrypted one each card change asks again whether this certificate opens it.
	connectFor(this, &ContainerPage::certChanged, doc, [this, doc](const SslCertificate &c) {
		if(!doc->isEncrypted())
		{
			d->canSign = true;
			return;
		}
		d->canSign = doc->canDecrypt(c);
		showDecryptAction();
	});
	connectAction(this, d->changeLocation, &QPushButton::clicked, doc, [this, doc] { moveTarget(doc); });
	connectAction(this, d->saveAs, &QPushButton::clicked, doc, [this, doc] { saveCopy(doc); });
	connectAction(this, d->mainAction, &MainAction::action, doc, [this, doc](Actions code) { handleCryptoAction(doc, code); });
	disconnect(doc, &QObject::destroyed, this, nullptr);
	connect(doc, &QObject::destroyed, this, [this] { clear(ClearCryptoWarnings); });

	clear(ClearCryptoWarnings);
	// The certificate is consulted for an encrypted container only, which is why callers may pass
	// a null one after decryption.
	d->canSign = doc->isEncrypted() ? doc->canDecrypt(cert) : true;
	setHeader(doc->fileName());
	d->leftPane->init(ItemFile, QT_TRANSLATE_NOOP("ItemList", "Encrypted files"));
	d->leftPane->setContainerPath(d->filePath);
	d->rightPane->init(ItemAddress, QT_TRANSLATE_NOOP("ItemList", "Recipients"));
	bool unsupported = false;
	for(const CryptoDoc::Key &key : doc->keys())
	{
		const libarca::Lock &lock = key.lock;
		// A key with a certificate counts as supported. One without it is unsupported if its lock
		// is invalid or lacks a label or an encrypted key; however many there are, one warning is
		// given.
		unsupported = unsupported || (key.cert.isNull() &&
			(lock.type == libarca::Lock::INVALID || lock.label.empty() || lock.encrypted_fmk.empty()));
		addRecipientRow(doc, key);
	}
	if(unsupported)
		Q_EMIT warning(WarningText(UnsupportedEncryptionWarning, 0));
	d->leftPane->setModel(doc->documentModel());
	updatePanes(doc->isEncrypted() ? CryptoEncrypted : CryptoPlain, doc);
}

void ContainerPage::addRecipientRow(CryptoDoc *doc, const CryptoDoc::Key &key)
{
	auto *row = new AddressItem(key, AddressItem::ContainerRecipient, d->rightPane);
	d->rightPane->addWidget(row);
	// The key is captured by value: the reference belongs to the caller's loop and would be gone
	// when the user clicks. The row is the sender, so removing the row ends the connection.
	connect(row, &AddressItem::decrypt, doc, MainWindow::userAction(this, [this, doc, key] { decryptWithPassword(doc, key); }));
}

// Chooses between the two ways to encrypt. With recipients it is EncryptContainer. Without them,
// an unencrypted document of version 2 offers EncryptLongTerm, which asks for a password; with
// another version the button stays visible but disabled until a recipient is added.
void ContainerPage::showEncryptAction(CryptoDoc *doc)
{
	Actions action = EncryptContainer;
	bool enabled = true;
	if(doc->keys().isEmpty())
	{
		if(doc->isEncrypted() || doc->version() != 2)
			enabled = false;
		else
			action = EncryptLongTerm;
	}
	d->mainAction->showActions({action});
	setMainActionEnabled(enabled);
	d->setActionSpace(198);
}

// Runs beside handleAction(), which receives the same signal and only passes these codes on; the
// work on the document is done here. Codes that do not concern encryption are ignored.
void ContainerPage::handleCryptoAction(CryptoDoc *doc, Actions code)
{
	switch(code)
	{
	case EncryptContainer: encrypt(doc, false); break;
	case EncryptLongTerm: encrypt(doc, true); break;
	case DecryptWithCard:
	case DecryptWithToken: decrypt(doc, nullptr, {}); break;
	default: break;
	}
}

namespace {

// Overwrites the bytes where they are kept, also when other copies share them.
void wipe(QByteArray &secret)
{
	// constData() avoids the detach that data() would cause on shared bytes: a detach would clean
	// a new copy and leave the old one in memory. Empty arrays are skipped because there is
	// nothing to overwrite.
	if(!secret.isEmpty())
		OPENSSL_cleanse(const_cast<char *>(secret.constData()), size_t(secret.size()));
	secret.clear();
}

}

void ContainerPage::encrypt(CryptoDoc *doc, bool longTerm)
{
	QPointer<CryptoDoc> document(doc);
	if(longTerm)
	{
		PasswordDialog dialog(PasswordDialog::Encrypt, this);
		if(dialog.exec() != QDialog::Accepted || !document)
			return;
		WaitDialog::showWithText(this, tr("Encrypting"));
		auto done = qScopeGuard([] { WaitDialog::destroyShared(); });
		// Held in a local variable so that it can be wiped as soon as encrypt() returns, whether
		// or not it succeeded.
		QByteArray secret = dialog.secret();
		const bool ok = doc->encrypt(doc->fileName(), dialog.label(), secret);
		wipe(secret);
		if(ok && document)
		{
			transition(doc, QSslCertificate());
			Q_EMIT action(EncryptionDone);
		}
		return;
	}
	WaitDialog::showWithText(this, tr("Encrypting"));
	auto done = qScopeGuard([] { WaitDialog::destroyShared(); });
	if(doc->encrypt(doc->fileName()) && document)
	{
		// The card's certificate is passed on so that the rebuilt page can tell at once whether
		// this card could decrypt the new container. Without a signer a null certificate takes its
		// place.
		QSigner *signer = QSigner::instance();
		transition(doc, signer ? signer->authToken().cert() : QSslCertificate());
		Q_EMIT action(EncryptionDone);
	}
}

// Serves both ways of decrypting: the card passes no lock and an empty secret, a password passes
// the chosen lock. On failure the page stays as it was.
void ContainerPage::decrypt(CryptoDoc *doc, const libarca::Lock *lock, const QByteArray &secret)
{
	QPointer<CryptoDoc> document(doc);
	WaitDialog::showWithText(this, tr("Decrypting"));
	auto done = qScopeGuard([] { WaitDialog::destroyShared(); });
	if(doc->decrypt(lock, secret) && document)
	{
		transition(doc, QSslCertificate());
		Q_EMIT action(DecryptionDone);
	}
}

void ContainerPage::decryptWithPassword(CryptoDoc *doc, const CryptoDoc::Key &key)
{
	if(key.lock.type != libarca::Lock::PASSWORD)
		return;
	const auto label = libarca::Lock::parseLabel(key.lock.label);
	const auto named = label.find("label");
	PasswordDialog dialog(PasswordDialog::Decrypt, this);
	// The entry named label is shown when the lock's label has one; otherwise the whole label text
	// is used.
	dialog.setLabel(QString::fromStdString(named != label.cend() ? named->second : key.lock.label));
	QPointer<CryptoDoc> document(doc);
	if(dialog.exec() != QDialog::Accepted || !document)
		return;
	QByteArray secret = dialog.secret();
	decrypt(doc, &key.lock, secret);
	// decrypt() returns only when the work is over, so the password is no longer needed here.
	wipe(secret);
}

void ContainerPage::chooseRecipients(CryptoDoc *doc)
{
	QPointer<CryptoDoc> document(doc);
	AddRecipients dialog(d->rightPane, this);
	if(dialog.exec() != QDialog::Accepted || !dialog.isUpdated() || !document)
		return;
	// Keys and rows are both rebuilt from the dialog's list in the same order, because
	// removeRecipient() uses a row's number as the index of its key.
	doc->clearKeys();
	d->rightPane->clear();
	for(const CryptoDoc::Key &key : dialog.keys())
	{
		doc->addKey(key);
		addRecipientRow(doc, key);
	}
	showEncryptAction(doc);
}

void ContainerPage::removeRecipient(CryptoDoc *doc, int row)
{
	if(!doc->isEncryptedWarning(QCoreApplication::translate("CryptoDoc", "Failed to remove key")) &&
		row >= 0 && row < doc->keys().size())
		doc->removeKey(row);
	d->rightPane->removeItem(row);
	// Removing a key can change the action: when the only recipient of an unencrypted version 2
	// document goes, EncryptContainer gives way to EncryptLongTerm.
	showEncryptAction(doc);
}

void ContainerPage::moveTarget(CryptoDoc *doc)
{
	QPointer<CryptoDoc> document(doc);
	const QString target = FileDialog::getSaveFileName(this, FileDialog::tr("Move file"), doc->fileName());
	// Encryption may have finished while the dialog was open, so the state is tested after it and
	// not before.
	if(target.isEmpty() || !document || doc->isEncrypted())
		return;
	// Nothing moves on disk: encryption writes the file under its new name.
	doc->setFileName(target);
	setHeader(target);
}

// Copies the file as it is on disk, without involving the document, so doc is not needed after its
// name has been read. Choosing the container itself as the target ends quietly.
void ContainerPage::saveCopy(CryptoDoc *doc)
{
	const QString source = doc->fileName();
	const QString target = FileDialog::getSaveFileName(this, FileDialog::tr("Save file"), source);
	if(target.isEmpty())
		return;
	if(FileDialog::samePath(target, source))
		return;
	// Through a temporary file beside the target: an existing target is replaced only by a
	// complete copy.
	QFile from(source);
	QSaveFile out(target);
	bool ok = from.open(QFile::ReadOnly) && out.open(QFile::WriteOnly);
	// A file of 150000 bytes is copied in blocks of 65536, 65536 and 18928. An empty block before
	// the end means a read error and, like a short write, stops the copy.
	while(ok && !from.atEnd())
	{
		const QByteArray block = from.read(1 << 16);
		ok = !block.isEmpty() && out.write(block) == block.size();
	}
	if(ok && out.commit())
		return;
	out.cancelWriting();
	// The source's error is shown if it has one; otherwise the failure came from the target.
	WarningDialog::create(this)
		->withTitle(FileDialog::tr("Failed to save file"))
		->withDetails(from.error() != QFile::NoError ? from.errorString() : out.errorString())
		->open();
}
