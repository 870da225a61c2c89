/*
 * Shows one warning as a bar whose content follows from its kind and counter, both fixed at
 * construction. lookupText maps the kind to text, web address, object name and page, and runs
 * again on a language change. A click on the action opens the web address if there is one and
 * otherwise runs the warning's callback. The page number is read from outside to decide when the
 * bar is shown or deleted, and a press on the bar itself normally removes it.
 */
#include "WarningItem.h"

#include "MainWindow.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QDesktopServices>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

WarningItem::WarningItem(WarningText warning, QWidget *parent)
	: StyledWidget(parent)
	, m_text(new QLabel(this))
	, m_action(new QToolButton(this))
	, m_type(warning.type)
	, m_counter(warning.counter)
	, m_callback(std::move(warning.callback))
{
	setObjectName(QStringLiteral("WarningItem"));
	resize(914, 40);
	setMinimumSize(914, 40);
	// The background hangs on the object name, so lookupText turns a bar into an error bar by
	// renaming it to WarningItemError.
	setStyleSheet(QStringLiteral(
		"#WarningItem { background-color: #FAE7C9; }\n"
		"#WarningItemError { background-color: #FAC9C9; }\n"
		"QLabel, QToolButton { color: #003168; font-family: Roboto, Helvetica; font-size: 14px; }"));
	auto *layout = new QHBoxLayout(this);
	layout->setObjectName(QStringLiteral("horizontalLayout"));
	layout->setSpacing(0);
	layout->setContentsMargins(12, 0, 12, 0);
	m_text->setObjectName(QStringLiteral("warningText"));
	m_text->setFocusPolicy(Qt::TabFocus);
	m_text->setWordWrap(true);
	m_action->setObjectName(QStringLiteral("warningAction"));
	m_action->setCursor(Qt::PointingHandCursor);
	// Right-to-left direction places the link icon after the text instead of before it.
	m_action->setLayoutDirection(Qt::RightToLeft);
	m_action->setStyleSheet(QStringLiteral("text-decoration: underline solid #003168;\nborder: none;"));
	m_action->setIcon(QIcon(QStringLiteral(":/images/icon_link.svg")));
	m_action->setIconSize(QSize(20, 20));
	m_action->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
	m_action->setText(tr("More information"));
	layout->addWidget(m_text, 1);
	layout->addWidget(m_action);
	// Comes after the default action text, which some kinds replace, and needs m_type and
	// m_counter to be set already.
	lookupText();
	connect(m_action, &QToolButton::clicked, this, &WarningItem::onActionClicked);
}

WarningItem::~WarningItem() = default;

WarningType WarningItem::type() const
{
	return m_type;
}

int WarningItem::page() const
{
	return m_page;
}

QString WarningItem::url() const
{
	return m_url;
}

// Can run repeatedly, because the kind never changes and each run sets the same fields. It does
// not restore the default action text, so changeEvent does that first. Kinds that leave m_page
// alone keep its initial 4 and show on every page; kinds that leave m_url empty depend on the
// callback for their action.
void WarningItem::lookupText()
{
	auto blocked = [](int pin) {
		// The context "VerifyCert" and the exact source text have to match those in
		// VerifyCert::blockedText and unblockText, or the bar loses the translation it shares with
		// the panel.
		return QCoreApplication::translate("VerifyCert", "PIN%1 has been blocked because PIN%1 code has been entered incorrectly 3 times.").arg(pin);
	};
	auto unblock = [&blocked](int pin) {
		// The two-argument arg fills both places in one pass, so a percent marker inside the first
		// sentence could not be taken for the second place.
		return QStringLiteral("%1 %2").arg(blocked(pin), QCoreApplication::translate("VerifyCert", "Unblock to reuse PIN%1.").arg(pin));
	};
	// The addresses go through tr so that a translation can point to a page in its own language.
	// It must still begin with http, or onActionClicked will not open it.
	const QString newDocument = tr("https://www.idboard.example/en/instructions/applying-for-an-id-card");
	const QString newCodes = tr("https://www.idboard.example/en/instructions/reminders-for-card-holders");
	const QString signing = tr("https://www.torvik.example/en/scrivo4/digital-signing-and-electronic-signatures");
	const QString formats = tr("https://www.torvik.example/en/scrivo4/container-formats-life-cycle");
	switch(m_type)
	{
	case CertExpiredError:
		m_text->setText(tr("Certificates have expired!"));
		m_url = newDocument;
		setObjectName(QStringLiteral("WarningItemError"));
		break;
	case CertExpiryWarning:
		m_text->setText(tr("Certificates expire soon!"));
		m_url = newDocument;
		break;
	case Pin1BlockedNewDocumentWarning: m_text->setText(blocked(1)); m_url = newDocument; break;
	case Pin1BlockedNewCodesWarning: m_text->setText(blocked(1)); m_url = newCodes; break;
	case Pin2BlockedNewDocumentWarning: m_text->setText(blocked(2)); m_url = newDocument; break;
	case Pin2BlockedNewCodesWarning: m_text->setText(blocked(2)); m_url = newCodes; break;
	// No web address is set for the unblock kinds, which is what lets a click reach the callback.
	case UnblockPin1Warning:
		m_text->setText(unblock(1));
		m_action->setText(QCoreApplication::translate("VerifyCert", "Unblock"));
		break;
	case UnblockPin2Warning:
	case ActivatePin2WithPukWarning:
		m_text->setText(unblock(2));
		m_action->setText(QCoreApplication::translate("VerifyCert", "Unblock"));
		break;
	case ChangePin2Warning:
		m_text->setText(tr("Signing with an ID-card isn't possible yet. PIN%1 code must be changed in order to sign.").arg(2));
		m_action->setText(tr("Additional information"));
		m_url = tr("https://www.torvik.example/en/scrivo4/changing-pin-and-puk-codes");
		break;
	case ActivateCardWarning:
		m_text->setText(tr("Authentication and signing with the ID-card isn't possible yet. "
			"ID-card must be activated in the Identity Documents Board's self-service portal."));
		m_action->setText(tr("Activate ID-card"));
		m_url = tr("https://www.idboard.example/en/self-service");
		break;
	case InvalidSignatureError:
		// The counter goes in as the number for %n, which also picks the plural form: with a
		// counter of 2 the text reads "2 signatures are not valid!".
		m_text->setText(tr("%n signatures are not valid!", nullptr, m_counter));
		m_url = signing;
		setObjectName(QStringLiteral("WarningItemError"));
		m_page = 1;
		break;
	case InvalidTimestampError:
		m_text->setText(tr("%n timestamps are not valid!", nullptr, m_counter));
		m_url = signing;
		setObjectName(QStringLiteral("WarningItemError"));
		m_page = 1;
		break;
	case UnknownSignatureWarning:
		m_text->setText(tr("%n signatures are unknown!", nullptr, m_counter));
		m_url = signing;
		m_page = 1;
		break;
	case UnknownTimestampWarning:
		m_text->setText(tr("%n timestamps are unknown!", nullptr, m_counter));
		m_url = signing;
		m_page = 1;
		break;
	case AsicsXadesWarning:
		m_text->setText(tr("This ASiC-S container contains XAdES signature. You are not allowed to add or remove signatures to this container."));
		m_url = formats;
		m_page = 1;
		break;
	case CadesWarning:
		m_text->setText(tr("This container contains CAdES signature. You are not allowed to add or remove signatures to this container."));
		m_url = formats;
		m_page = 1;
		break;
	case ScrvContainerWarning:
		m_text->setText(tr("The current file is a Scrivo container that is not supported officially any longer. You are not allowed to add or remove signatures to this container."));
		m_url = formats;
		m_page = 1;
		break;
	case UnsupportedEncryptionWarning:
		m_text->setText(tr("The encrypted container contains a cryptographic algorithm or recipient type that is not supported in this Scrivo4 application version. Please make sure that you are using the latest Scrivo4 application version."));
		m_url = tr("https://www.torvik.example/en/scrivo4/installing-the-software");
		m_page = 3;
		break;
	case EmptyFileWarning:
		m_text->setText(tr("An empty file is attached to the container. Remove the empty file from the container to sign."));
		// This kind has neither an address nor a text of its own for the action, so the button is
		// hidden.
		m_action->hide();
		m_page = 1;
		break;
	case ContainerWarning:
		m_text->setText(tr("The container does not declare its type as the standard requires: its mimetype entry is missing, misplaced or altered. Other programs may fail to open it."));
		m_url = formats;
		m_page = 1;
		break;
	default:
		break;
	}
}

// The address goes first: a warning with both an address and a callback opens the page and does
// not run the callback. With neither, the click does nothing.
void WarningItem::onActionClicked()
{
	if(m_url.startsWith(QLatin1String("http")))
		QDesktopServices::openUrl(QUrl(m_url, QUrl::TolerantMode));
	else if(m_callback)
	{
		// A card operation waits for the card and its dialogs: under the window's busy guard.
		// Its own copy: the bar may be closed by what it runs.
		const std::function<void()> callback = m_callback;
		MainWindow::whenIdle(this, callback);
	}
}

// Reacts to any mouse button. deleteLater lets the event finish before the bar goes, and accepting
// it keeps the press from travelling on to the parent. An empty-file bar stays, but closeWarnings
// for its page still deletes it.
void WarningItem::mousePressEvent(QMouseEvent *event)
{
	if(m_type != EmptyFileWarning)
		deleteLater();
	event->accept();
}

void WarningItem::changeEvent(QEvent *event)
{
	if(event->type() == QEvent::LanguageChange)
	{
		// Back to the default first: lookupText replaces it for some kinds only, and the others
		// would keep the old language.
		m_action->setText(tr("More information"));
		lookupText();
	}
	StyledWidget::changeEvent(event);
}
