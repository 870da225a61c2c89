#include "ContainerPage.h"

#include "Application.h"
#include "DocumentModel.h"
#include "FileDialog.h"
#include "FileList.h"
#include "Item.h"
#include "MainAction.h"
#include "MobileDialog.h"
#include "Settings.h"
#include "SmartIDDialog.h"
#include "SslCertificate.h"
#include "TokenData.h"
#include "WaitDialog.h"
#include "WarningDialog.h"

#include <QtCore/QEvent>
#include <QtCore/QFileInfo>
#include <QtCore/QMetaMethod>
#include <QtCore/QUrlQuery>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

using namespace torvik::qscrivo4;

namespace {

const char *const cancelDefault = QT_TRANSLATE_NOOP("ContainerPage", "Cancel");
const char *const startText = QT_TRANSLATE_NOOP("ContainerPage", "Start");
const char *const encryptText = QT_TRANSLATE_NOOP("ContainerPage", "Encrypt");
const char *const signText = QT_TRANSLATE_NOOP("ContainerPage", "Sign");

// Connects signal of sender to slot for the shown document: the connection ends with the
// document, and an earlier one of the same signal for that document is dropped first.
template<class Sender, class Signal, class Slot>
void connectFor(Sender *sender, Signal signal, QObject *doc, Slot slot)
{
	QObject::disconnect(sender, QMetaMethod::fromSignal(signal), doc, QMetaMethod());
	QObject::connect(sender, signal, doc, slot);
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
	QSpacerItem *actionSpacer = nullptr;
	QPushButton *cancel = nullptr;
	QPushButton *convert = nullptr;
	QPushButton *saveAs = nullptr;
	QPushButton *email = nullptr;
	QPushButton *summary = nullptr;
	QPushButton *save = nullptr;
	QPushButton *extend = nullptr;

	MainAction *mainAction = nullptr;
	QString cardCode;
	QString filePath;
	const char *cancelText = cancelDefault;
	const char *convertText = encryptText;
	bool canSign = false;
	bool seal = false;
	bool certInvalid = false;
	// Blocked PIN as the token says, and as the card data say for the certificate they
	// came with; the card action is blocked when either says so.
	bool tokenBlocked = false;
	bool cardBlocked = false;
	QSslCertificate cardDataCert;

	bool blocked() const { return tokenBlocked || cardBlocked; }

	void setActionSpace(int width) const
	{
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
	setStyleSheet(QStringLiteral(
		"#leftPane, #rightPane {\n"
		"background-color: white;\n"
		"}\n"
		"#leftPane {\n"
		"border-right: 1px solid #F3F5F7;\n"
		"}\n"
		"#containerHeader, #navigationArea {\n"
		"background-color: #F3F5F7;\n"
		"}\n"
		"#navigationArea {\n"
		"border-top: 1px solid #E7EAEF;\n"
		"}\n"
		"#containerHeader QLabel {\n"
		"font-family: Roboto, Helvetica;\n"
		"font-size: 14px;\n"
		"}\n"
		"#container {\n"
		"color: #415982;\n"
		"}\n"
		"#containerFile {\n"
		"color: #215081;\n"
		"text-decoration: underline;\n"
		"}\n"
		"#containerHeader QPushButton {\n"
		"font-family: Roboto, Helvetica;\n"
		"font-size: 14px;\n"
		"font-weight: 700;\n"
		"color: #2F70B6;\n"
		"border: none;\n"
		"padding: 9px 12px;\n"
		"border-radius: 4px;\n"
		"}\n"
		"#containerHeader QPushButton:hover, #containerHeader QPushButton:focus {\n"
		"background-color: #EAF1F8;\n"
		"}\n"
		"#containerHeader QPushButton:pressed {\n"
		"background-color: #BFD3E8;\n"
		"}\n"
		"#navigationArea QPushButton {\n"
		"font-family: Roboto, Helvetica;\n"
		"font-size: 12px;\n"
		"font-weight: 700;\n"
		"color: #2F70B6;\n"
		"border: none;\n"
		"padding: 10px 12px;\n"
		"border-radius: 4px;\n"
		"}\n"
		"#navigationArea QPushButton:hover, #navigationArea QPushButton:focus {\n"
		"background-color: #EAF1F8;\n"
		"}\n"
		"#navigationArea QPushButton:pressed {\n"
		"background-color: #BFD3E8;\n"
		"}\n"
		"#navigationArea QPushButton:default {\n"
		"color: #AD2A45;\n"
		"}\n"
		"#navigationArea QPushButton:default:hover, #navigationArea QPushButton:default:focus {\n"
		"background-color: #F5EBED;\n"
		"}\n"
		"#navigationArea QPushButton:default:pressed {\n"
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

	d->mainAction = new MainAction(this);
	d->mainAction->resize(d->mainAction->sizeHint());
	d->mainAction->move(width() - d->mainAction->width(), height() - d->mainAction->height());

	d->leftPane->init(ItemFile, QT_TRANSLATE_NOOP("ItemList", "Container files"));
	d->leftPane->setContainerPath(d->filePath);
	d->containerFile->installEventFilter(this);
	d->summary->hide();
	d->extend->hide();

	connect(d->mainAction, &MainAction::action, this, &ContainerPage::handleAction);
	connect(d->cancel, &QPushButton::clicked, this, [this] {
		window()->setWindowFilePath(QString());
		window()->setWindowTitle(tr("Scrivo4 Client"));
		Q_EMIT action(CancelContainer);
	});
	connect(d->convert, &QPushButton::clicked, this, [this] { Q_EMIT action(ConvertContainer); });
	connect(d->leftPane, &FileList::addFiles, this, &ContainerPage::addFiles);
	connect(d->email, &QPushButton::clicked, this, &ContainerPage::mail);
	connect(d->containerFile, &QLabel::linkActivated, this, &ContainerPage::browse);
}

ContainerPage::~ContainerPage()
{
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
	if(watched == d->containerFile && (event->type() == QEvent::Resize || event->type() == QEvent::LanguageChange))
		elideFileName();
	return QWidget::eventFilter(watched, event);
}

void ContainerPage::setHeader(const QString &path)
{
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
	Application::setMailAttachment(info.absoluteFilePath());
	QDesktopServices::openUrl(url);
}

void ContainerPage::cardChanged(const TokenData &token)
{
	d->tokenBlocked = token.data(QStringLiteral("blocked")).toBool();
	// The card data's value belongs to their card.
	if(token.cert() != d->cardDataCert)
		d->cardBlocked = false;
	applyCard(token.cert());
}

void ContainerPage::cardChanged(const SslCertificate &cert, bool blocked)
{
	d->cardBlocked = blocked;
	d->cardDataCert = cert;
	applyCard(cert);
}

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

void ContainerPage::clear(int code)
{
	d->leftPane->clear();
	d->rightPane->clear();
	Q_EMIT action(code);
}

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
	if(auto *button = d->mainAction->findChild<QPushButton*>(QStringLiteral("mainAction")))
		button->setEnabled(enabled);
}

void ContainerPage::showDecryptAction()
{
	showMainAction({d->seal ? DecryptWithToken : DecryptWithCard});
}

void ContainerPage::updatePanes(ContainerState state, CryptoDoc * /*doc*/)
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
	d->cancel->setText(tr(d->cancelText));
	d->convert->setText(tr(d->convertText));
}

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
	Q_EMIT action(code, idCode, info2);
}

void ContainerPage::removeFile(DocumentModel *model, int row)
{
	if(model->rowCount() > 1)
	{
		d->leftPane->removeItem(row);
		return;
	}
	if(WarningDialog::create(this)
			->withTitle(tr("You are about to delete the last file in the container"))
			->withText(tr("It is removed along with the container."))
			->setCancelText(WarningDialog::Cancel)
			->resetCancelStyle(false)
			->addButton(WarningDialog::Remove, QDialogButtonBox::Ok, true)
			->exec() != QDialogButtonBox::Ok)
		return;
	window()->setWindowFilePath(QString());
	window()->setWindowTitle(QCoreApplication::translate("MainWindow", "Scrivo4 Client"));
	if(QFile::exists(model->containerFileName()))
		QFile::remove(model->containerFileName());
	Q_EMIT action(CloseContainer);
}
