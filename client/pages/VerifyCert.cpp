/*
 * Draws one panel for a PIN or the PUK and turns its buttons into signals, dialogs and an online
 * status check. update stores the type, the card data and the matching certificate in Private, and
 * refresh derives the look from those three, so a change to one of them needs a refresh before the
 * screen agrees. Clicks read the same stored state again instead of trusting the button's text,
 * and the two PIN buttons merely announce an action. The status check is asynchronous, runs one at
 * a time, and its answer is dropped when the stored certificate has changed meanwhile.
 */
#include "VerifyCert.h"

#include "CertStatusCheck.h"
#include "CertificateDetails.h"
#include "Clock.h"
#include "Label.h"
#include "SslCertificate.h"
#include "StylePolish.h"
#include "WarningDialog.h"

#include <QtCore/QEvent>
#include <QtSvgWidgets/QSvgWidget>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

namespace {

// The selectors match the object names set in the constructor, so a renamed widget loses its look.
// The bracketed ones match the values of the properties label and active, which lets one widget
// change colours without a new style sheet.
const char panelStyle[] = R"(
#name {
	color: #003168;
	font-family: Roboto, Helvetica;
	font-size: 18px;
	font-weight: 700;
}
#info, #validUntil {
	color: #091A36;
	font-family: Roboto, Helvetica;
	font-size: 12px;
	padding: 2px 10px;
	border-radius: 8px;
	background-color: #F3F5F7;
}
#info[label="error"], #validUntil[label="error"] {
	color: #AD2A45;
	background-color: #F5EBED;
}
#info[label="warning"], #validUntil[label="warning"] {
	color: #83612D;
	background-color: #FDF7EE;
}
#info[label="good"], #validUntil[label="good"] {
	color: #1A641B;
	background-color: #EAF8EA;
}
#changePIN {
	color: #2F70B6;
	border: 1px solid #2F70B6;
	border-radius: 4px;
	padding: 11px 12px;
	font-family: Roboto, Helvetica;
	font-size: 14px;
	font-weight: bold;
	background-color: white;
}
#changePIN:hover, #changePIN:focus {
	background-color: #EAF1F8;
}
#changePIN:pressed {
	background-color: #BFD3E8;
}
#changePIN[active="true"] {
	color: white;
	background-color: #2F70B6;
}
#changePIN[active="true"]:hover, #changePIN[active="true"]:focus {
	background-color: #2B66A6;
}
#changePIN[active="true"]:pressed {
	background-color: #215081;
}
#forgotPinLink, #details, #checkCert {
	color: #2F70B6;
	border: none;
	font-family: Roboto, Helvetica;
	font-size: 14px;
	text-decoration: underline;
}
#forgotPinLink:hover, #forgotPinLink:focus, #details:hover, #details:focus, #checkCert:hover, #checkCert:focus {
	background-color: #EAF1F8;
}
#forgotPinLink:pressed, #details:pressed, #checkCert:pressed {
	background-color: #BFD3E8;
}
)";

const QString errorIcon = QStringLiteral(":/images/icon_alert_large_error.svg");
const QString warningIcon = QStringLiteral(":/images/icon_alert_large_warning.svg");

// More than this many whole days left: the certificate is shown in the good style.
constexpr qint64 warningDays = 105;

// The name doubles as the style sheet selector that gives the button its link look.
QToolButton *linkButton(const QString &name, QWidget *parent)
{
	auto *button = new QToolButton(parent);
	button->setObjectName(name);
	button->setCursor(Qt::PointingHandCursor);
	return button;
}

} // namespace

class VerifyCert::Private
{
public:
	QSvgWidget *nameIcon = nullptr;
	QLabel *name = nullptr;
	Label *validUntil = nullptr;
	Label *info = nullptr;
	QToolButton *changePIN = nullptr;
	QWidget *links = nullptr;
	QToolButton *forgotPinLink = nullptr;
	QToolButton *details = nullptr;
	QToolButton *checkCert = nullptr;

	// These three fields are the state that refresh draws from. update replaces them together,
	// while setPinType and setCertificate change one each.
	QSmartCardData::PinType pinType = QSmartCardData::Pin1Type;
	QSmartCardData cardData;
	SslCertificate cert;
	// Non-null while a status check runs, which keeps a second one from starting; back to null
	// when the answer arrives.
	CertStatusCheck *check = nullptr;

	// Sets the two texts that do not depend on the card's state. The others are written by
	// refresh, so a language change needs both calls.
	void retranslate()
	{
		details->setText(VerifyCert::tr("Check the details of the certificate"));
		checkCert->setText(VerifyCert::tr("Check certificate status"));
	}
};

VerifyCert::VerifyCert(QWidget *parent)
	: StyledWidget(parent)
	, d(std::make_unique<Private>())
{
	setObjectName(QStringLiteral("VerifyCert"));
	resize(305, 264);
	setMinimumWidth(305);
	setStyleSheet(QLatin1String(panelStyle));

	auto *layout = new QVBoxLayout(this);
	layout->setObjectName(QStringLiteral("VerifyCertLayout"));
	layout->setSpacing(5);
	layout->setContentsMargins(5, 20, 5, 20);

	auto *nameLayout = new QHBoxLayout;
	nameLayout->setObjectName(QStringLiteral("nameLayout"));
	nameLayout->setSpacing(0);
	// The icon sits at the right end of its own stretching layout, directly beside the name. The
	// spacer on the other side, item 2 of nameLayout, gets the same stretch of 1, which keeps the
	// name centred.
	auto *nameRightLayout = new QHBoxLayout;
	nameRightLayout->setObjectName(QStringLiteral("nameRightLayout"));
	nameRightLayout->setSpacing(0);
	nameRightLayout->setContentsMargins(0, 0, 0, 0);
	nameRightLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
	d->nameIcon = new QSvgWidget(this);
	d->nameIcon->setObjectName(QStringLiteral("nameIcon"));
	d->nameIcon->setFixedSize(24, 24);
	nameRightLayout->addWidget(d->nameIcon);
	nameLayout->addLayout(nameRightLayout, 1);
	d->name = new QLabel(this);
	d->name->setObjectName(QStringLiteral("name"));
	d->name->setFocusPolicy(Qt::TabFocus);
	d->name->setTextFormat(Qt::RichText);
	d->name->setAlignment(Qt::AlignCenter);
	nameLayout->addWidget(d->name);
	nameLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
	nameLayout->setStretch(2, 1);
	layout->addLayout(nameLayout);

	d->validUntil = new Label(this);
	d->validUntil->setObjectName(QStringLiteral("validUntil"));
	d->validUntil->setFocusPolicy(Qt::TabFocus);
	d->validUntil->setAlignment(Qt::AlignCenter);
	layout->addWidget(d->validUntil, 0, Qt::AlignHCenter);
	layout->addItem(new QSpacerItem(20, 6, QSizePolicy::Minimum, QSizePolicy::Expanding));

	d->info = new Label(this);
	d->info->setObjectName(QStringLiteral("info"));
	d->info->setFocusPolicy(Qt::TabFocus);
	d->info->setAlignment(Qt::AlignCenter);
	d->info->setWordWrap(true);
	d->info->setOpenExternalLinks(true);
	d->info->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
	layout->addWidget(d->info);

	d->changePIN = new QToolButton(this);
	d->changePIN->setObjectName(QStringLiteral("changePIN"));
	d->changePIN->setCursor(Qt::PointingHandCursor);
	d->changePIN->setProperty("active", false);
	layout->addWidget(d->changePIN, 0, Qt::AlignHCenter);
	layout->addItem(new QSpacerItem(20, 6, QSizePolicy::Minimum, QSizePolicy::Expanding));

	d->links = new QWidget(this);
	d->links->setObjectName(QStringLiteral("links"));
	d->links->setFixedHeight(57);
	auto *linksLayout = new QVBoxLayout(d->links);
	linksLayout->setObjectName(QStringLiteral("linksLayout"));
	linksLayout->setSpacing(0);
	linksLayout->setContentsMargins(0, 0, 0, 0);
	d->forgotPinLink = linkButton(QStringLiteral("forgotPinLink"), d->links);
	d->details = linkButton(QStringLiteral("details"), d->links);
	d->checkCert = linkButton(QStringLiteral("checkCert"), d->links);
	for(QToolButton *button: {d->forgotPinLink, d->details, d->checkCert})
		linksLayout->addWidget(button, 0, Qt::AlignHCenter);
	layout->addWidget(d->links);

	d->retranslate();
	connect(d->changePIN, &QToolButton::clicked, this, &VerifyCert::onChangePinClicked);
	connect(d->forgotPinLink, &QToolButton::clicked, this, &VerifyCert::onForgotPinClicked);
	connect(d->details, &QToolButton::clicked, this, &VerifyCert::onDetailsClicked);
	connect(d->checkCert, &QToolButton::clicked, this, &VerifyCert::checkCertificateStatus);
	// Must come after all widgets exist, because it hides them; the panel then stays blank until
	// there is something to draw.
	clear();
}

VerifyCert::~VerifyCert() = default;

QSmartCardData::PinType VerifyCert::pinType() const
{
	return d->pinType;
}

// Stores the type without redrawing: the clicks use it at once, but the panel shows it after the
// next refresh.
void VerifyCert::setPinType(QSmartCardData::PinType type)
{
	d->pinType = type;
}

QSslCertificate VerifyCert::certificate() const
{
	return d->cert;
}

// Leaves the type and the card data alone and does not redraw, so a refresh has to follow.
void VerifyCert::setCertificate(const QSslCertificate &cert)
{
	d->cert = cert;
}

QSmartCardData VerifyCert::cardData() const
{
	return d->cardData;
}

// arg replaces both %1 markers with the same number, so blockedText(2) names PIN2 twice.
QString VerifyCert::blockedText(int pin)
{
	return tr("PIN%1 has been blocked because PIN%1 code has been entered incorrectly 3 times.").arg(pin);
}

QString VerifyCert::unblockText(int pin)
{
	return tr("Unblock to reuse PIN%1.").arg(pin);
}

void VerifyCert::update(QSmartCardData::PinType type, const QSmartCardData &data)
{
	d->pinType = type;
	d->cardData = data;
	// Only PIN1 is singled out, so the PUK panel holds the signing certificate too; refresh hides
	// the certificate links there.
	d->cert = type == QSmartCardData::Pin1Type ? data.authCert() : data.signCert();
	refresh();
}

// Forgets the certificate and the card data but keeps the type. A status check under way goes on;
// its answer then meets a null certificate, which differs from the checked one, and is dropped.
void VerifyCert::clear()
{
	d->cert = SslCertificate();
	d->cardData = QSmartCardData();
	d->name->clear();
	// The casts give the braced list a single element type, without which the loop could not
	// deduce it.
	for(QWidget *w: {static_cast<QWidget *>(d->nameIcon), static_cast<QWidget *>(d->validUntil),
			static_cast<QWidget *>(d->info), static_cast<QWidget *>(d->changePIN), d->links})
		w->hide();
}

// Works out the flags first, then writes texts and styles, where a later branch may overwrite an
// earlier one, and sets the remaining visibility last from the outcome. The info text, its label
// and the icon start empty on each run, so nothing of the previous card lingers.
void VerifyCert::refresh()
{
	const QSmartCardData &data = d->cardData;
	// A certificate without card data is still drawn. Each flag that needs the card is then false,
	// so nothing shows as blocked or waiting for activation.
	if(data.isNull() && d->cert.isNull())
		return clear();

	const bool hasData = !data.isNull();
	const bool puk = d->pinType == QSmartCardData::PukType;
	// The numeric value of the type is what the texts show as the PIN number.
	const int pin = int(d->pinType);
	// Asked about PIN1 whatever this panel's type is: while PIN1 still has to be changed, the PIN2
	// panel shows the activation text as well.
	const bool activate = hasData && data.pinChangeRequired(QSmartCardData::Pin1Type);
	// Limited to PIN2, since a required change of PIN1 is already covered by activate.
	const bool mustChange = hasData && d->pinType == QSmartCardData::Pin2Type &&
		data.pinChangeRequired(QSmartCardData::Pin2Type);
	// A counter the card did not tell blocks nothing.
	const bool blocked = hasData && data.hasRetryCount(d->pinType) && data.retryCount(d->pinType) == 0;
	const bool pukBlocked = hasData && data.hasRetryCount(QSmartCardData::PukType) &&
		data.retryCount(QSmartCardData::PukType) == 0;
	const bool pukChangeable = hasData && data.pukChangeable();
	// type() is tested as a bit mask, so the e-seal bit counts even when others are set beside it.
	const bool seal = d->cert.type() & SslCertificate::EsealType;
	const QDateTime now = Clock::now();
	// Both end points of the validity period still count as usable. A null certificate is left
	// out, so a panel without one gets no expiry error.
	const bool unusable = !d->cert.isNull() &&
		(now < d->cert.effectiveDate() || now > d->cert.expiryDate() || d->cert.isBlacklisted());

	QString icon;
	d->info->clear();
	d->info->setLabel(QString());
	d->validUntil->show();
	if(puk)
	{
		d->name->setText(tr("PUK code"));
		d->validUntil->setLabel(QString());
		d->validUntil->setText(tr("The PUK code is located in your envelope"));
		d->validUntil->setHidden(pukBlocked);
		d->changePIN->setText(tr("Change PUK"));
		// The button needs a PUK that is not blocked and a card that lets it be changed; the info
		// text below explains whichever is lacking.
		d->changePIN->setHidden(pukBlocked || !pukChangeable);
		if(pukBlocked)
		{
			icon = errorIcon;
			d->info->setLabel(QStringLiteral("error"));
			d->info->setText(tr("PUK code is blocked because the PUK code has been entered 3 times incorrectly.<br/>"
					"You can not unblock the PUK code yourself.<br/>"
					"As long as the PUK code is blocked, all eID options can be used, except PUK-code.<br/>") +
				(pukChangeable ?
					tr("Please visit the service center to obtain new codes.<br/>"
						"<a href=\"https://www.idboard.example/en/instructions/reminders-for-card-holders\">Additional information</a>") :
					tr("A new document must be requested to receive the new PUK code.<br/>"
						"<a href=\"https://www.idboard.example/en/instructions/applying-for-an-id-card\">Additional information</a>")));
		}
		else if(!pukChangeable)
		{
			d->info->setText(tr("The PUK code cannot be changed on the ID-card in the reader.<br />"
				"If you have forgotten the PUK code of your ID-card, you can view it in the self-service portal of the Police and Border Guard Board.<br />"
				"<a href=\"https://www.torvik.example/en/scrivo4/pin-and-puk-security-recommendations\">Additional information</a>"));
		}
	}
	else
	{
		if(d->pinType == QSmartCardData::Pin2Type)
			d->name->setText(tr("Signing certificate"));
		else if(d->cert.enhancedKeyUsage().contains(SslCertificate::ClientAuth))
			d->name->setText(tr("Authentication certificate"));
		else
			d->name->setText(tr("Certificate for Encryption"));
		// The expiry is turned into local time before the date is cut out, so the day can differ
		// from the one in UTC: 22:30 UTC on 31 May reads 01.06 at UTC+3.
		d->validUntil->setText(tr("Certificate is valid until %1")
			.arg(d->cert.expiryDate().toLocalTime().toString(QStringLiteral("dd.MM.yyyy"))));
		if(unusable)
		{
			d->validUntil->setText(tr("Certificate has expired!"));
			d->validUntil->setLabel(QStringLiteral("error"));
			icon = errorIcon;
			d->info->setLabel(QStringLiteral("error"));
			d->info->setText(tr("PIN%1 can not be used because the certificate has expired.").arg(pin));
		}
		else
		{
			// The division drops the part day: 105 days and 23 hours give 105, which is not more
			// than warningDays, so the warning style applies, while 106 full days are still good.
			// A null certificate is tested separately, because its 0 days would otherwise bring
			// the warning.
			const qint64 days = d->cert.isNull() ? 0 : now.secsTo(d->cert.expiryDate().toLocalTime()) / (24 * 3600);
			if(d->cert.isNull() || days > warningDays)
				d->validUntil->setLabel(QStringLiteral("good"));
			else
			{
				d->validUntil->setLabel(QStringLiteral("warning"));
				icon = warningIcon;
			}
		}
		d->changePIN->setText(tr("Change PIN%1").arg(pin));
		d->forgotPinLink->setText(tr("Change with PUK code"));

		// The first match wins, so the order is a ranking: e-seal, activation, PIN and PUK both
		// blocked, PIN blocked, PIN change due, normal use. The middle four overwrite the info
		// text and icon set for the certificate above, while validUntil keeps its own verdict. In
		// normal use the certificate's text and icon stay.
		if(seal)
		{
			// An e-seal's code is managed with the token's own tools, whatever its state.
			d->changePIN->hide();
			d->info->setLabel(QString());
			d->info->setText(tr("PIN can be changed only using eToken utility"));
		}
		else if(activate)
		{
			d->changePIN->hide();
			d->info->setLabel(QStringLiteral("warning"));
			d->info->setText(d->pinType == QSmartCardData::Pin1Type ?
				tr("The ID-card must be activated in order to authenticate") :
				tr("The ID-card must be activated in order to sign"));
			icon = warningIcon;
		}
		else if(blocked && pukBlocked)
		{
			// With the PUK blocked too there is nothing left to unblock with, so the button goes
			// and the text omits the unblock sentence.
			d->changePIN->hide();
			d->changePIN->setText(tr("Unblock"));
			d->info->setLabel(QStringLiteral("error"));
			d->info->setText(blockedText(pin));
			icon = errorIcon;
		}
		else if(blocked)
		{
			// The explicit show is needed because clear or an earlier refresh may have hidden the
			// button.
			d->changePIN->show();
			d->changePIN->setText(tr("Unblock"));
			d->info->setLabel(QStringLiteral("warning"));
			d->info->setText(blockedText(pin) + QLatin1Char(' ') + unblockText(pin));
			icon = warningIcon;
		}
		else if(mustChange)
		{
			d->changePIN->show();
			d->info->setLabel(QStringLiteral("warning"));
			d->info->setText(d->pinType == QSmartCardData::Pin1Type ?
				tr("PIN%1 code must be changed in order to authenticate").arg(pin) :
				tr("PIN%1 code must be changed in order to sign").arg(pin));
			icon = warningIcon;
		}
		else
			d->changePIN->show();
	}

	// An empty label would still show as a padded, coloured strip, so it is hidden when no branch
	// left a text.
	d->info->setHidden(d->info->text().isEmpty());
	// A blocked PIN gets the filled button. Qt does not re-evaluate property selectors when a
	// property changes, hence the repolish right after.
	d->changePIN->setProperty("active", blocked);
	StylePolish::repolish(d->changePIN);
	d->nameIcon->setHidden(icon.isEmpty());
	if(!icon.isEmpty())
		d->nameIcon->load(icon);
	// The box has a fixed height of 57 and keeps that space even with its buttons hidden, so it
	// goes as a whole once the PUK panel has no button either. isHidden reads the flag set above
	// and, unlike a visibility test, does not depend on the parent being shown.
	d->links->setHidden(puk && d->changePIN->isHidden());
	d->details->setHidden(puk);
	// Changing with the PUK needs a PUK that is not blocked and a PIN past activation. A blocked
	// PIN is left to the main button, which then reads Unblock.
	d->forgotPinLink->setHidden(puk || activate || blocked || pukBlocked || seal);
	d->checkCert->setHidden(puk || unusable);
}

// Two facts pick the action: no tries left means the PUK is needed, and a required change means
// activation. For example, 0 tries with a change due gives ActivateWithPuk, 0 tries alone
// UnblockWithPuk, and 2 tries with no change due stays ChangeWithPin. A counter the card did not
// tell counts as tries left.
void VerifyCert::onChangePinClicked()
{
	const bool none = d->cardData.hasRetryCount(d->pinType) && d->cardData.retryCount(d->pinType) == 0;
	const bool change = d->cardData.pinChangeRequired(d->pinType);
	QSmartCard::PinAction action = QSmartCard::ChangeWithPin;
	if(none && change)
		action = QSmartCard::ActivateWithPuk;
	else if(none)
		action = QSmartCard::UnblockWithPuk;
	else if(change)
		action = QSmartCard::ActivateWithPin;
	Q_EMIT changePinClicked(action);
}

// The PUK route is fixed here, so only a required change decides between activation and a plain
// change.
void VerifyCert::onForgotPinClicked()
{
	Q_EMIT changePinClicked(d->cardData.pinChangeRequired(d->pinType) ?
		QSmartCard::ActivateWithPuk : QSmartCard::ChangeWithPuk);
}

void VerifyCert::onDetailsClicked()
{
	CertificateDetails::showCertificate(d->cert, this);
}

// Starts the online check and returns at once; the result comes later in the lambda, which opens
// the dialog. The button stays disabled meanwhile, and the test of d->check also covers calls that
// do not come from the button.
void VerifyCert::checkCertificateStatus()
{
	if(d->check || d->cert.isNull())
		return;
	// The certificate as it is now: the panel may show another one by the time the answer comes.
	const SslCertificate cert = d->cert;
	d->check = new CertStatusCheck(cert, this);
	d->checkCert->setEnabled(false);
	connect(d->check, &CertStatusCheck::finished, this, [this, cert](CertStatusCheck::CertStatus status) {
		// deleteLater, because the check is still emitting the signal that runs this code. The
		// pointer is cleared at once and the button enabled before the certificate test, so a
		// dropped answer does not leave the panel unable to check again.
		d->check->deleteLater();
		d->check = nullptr;
		d->checkCert->setEnabled(true);
		// Cleared, or another card's certificate meanwhile: this answer is for nobody on screen.
		if(d->cert != cert)
			return;

		const QString readMore = tr("Read more <a href=\"https://www.torvik.example/en/scrivo4/validity-of-id-card-certificates\">here</a>.");
		const bool seal = cert.type() & SslCertificate::EsealType;
		// Told from the key usage of the checked certificate, not from the panel's type, which may
		// have changed since the start.
		const bool signing = cert.keyUsage().contains(SslCertificate::NonRepudiation);
		const QString invalidText = seal ?
			tr("A valid certificate is required for electronic use. ") + readMore :
			tr("You need valid certificates to use your ID-card electronically. ") + readMore;
		QString title, text;
		switch(status)
		{
		// The text stays empty here, as the title says it all.
		case CertStatusCheck::Good:
			title = seal ? tr("Certificate is valid") : signing ?
				tr("Your ID-card signing certificate is valid") : tr("Your ID-card authentication certificate is valid");
			break;
		case CertStatusCheck::Revoked:
			title = seal ? tr("Certificate is not valid") : signing ?
				tr("Your ID-card signing certificate is not valid") : tr("Your ID-card authentication certificate is not valid");
			text = invalidText;
			break;
		case CertStatusCheck::Unknown:
			title = seal ? tr("Certificate status is unknown") : signing ?
				tr("Your ID-card signing certificate status is unknown") : tr("Your ID-card authentication certificate status is unknown");
			text = invalidText;
			break;
		case CertStatusCheck::VerifyFailed:
		case CertStatusCheck::CheckFailed:
			title = tr("Certificate status check failed");
			text = tr("Please check your internet connection.");
			break;
		}
		WarningDialog::create(this)->withTitle(title)->withText(text)->open();
	});
	// Started after the connection is made, so that even an immediate answer finds its receiver.
	d->check->start();
}

// retranslate covers the fixed link texts and refresh writes the others again from the stored
// state; an empty panel simply stays cleared.
void VerifyCert::changeEvent(QEvent *event)
{
	if(event->type() == QEvent::LanguageChange)
	{
		d->retranslate();
		refresh();
	}
	StyledWidget::changeEvent(event);
}
