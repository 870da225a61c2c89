/*
 * Shows a token's certificate as a tile with the holder's name, a personal code and the kind of
 * card. Everything is derived in update from the token, which is stored so that the texts can be
 * built again after a language change. Tiles in a popup list show the bare card type, others also
 * say whether the card is selected. A mouse release announces the stored token through the
 * selected signal.
 */
#include "CardWidget.h"

#include "SslCertificate.h"

#include <QtCore/QEvent>
#include <QtSvgWidgets/QSvgWidget>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>

class CardWidget::Private
{
public:
	QLabel *cardName = nullptr;
	QLabel *cardCode = nullptr;
	QSvgWidget *cardIcon = nullptr;
	QLabel *cardStatus = nullptr;
	TokenData token;
	bool popup = false;
	// Remembers the last state given to update, so that a language change can repeat the call.
	bool showSelected = false;
};

CardWidget::CardWidget(QWidget *parent)
	: CardWidget(false, parent)
{}

CardWidget::CardWidget(bool popup, QWidget *parent)
	: StyledWidget(parent)
	, d(std::make_unique<Private>())
{
	d->popup = popup;
	setObjectName(QStringLiteral("CardWidget"));
	resize(355, 65);
	setStyleSheet(QStringLiteral(
		"CardWidget:hover, CardWidget:focus { background-color: #EAF1F8; border-radius: 8px; }\n"
		"#cardCode, #cardStatus { color: #415982; font-family: Roboto, Helvetica; font-size: 12px; font-weight: 400; }\n"
		"#cardName { color: #003168; font-family: Roboto, Helvetica; font-size: 16px; font-weight: 700; }"));
	auto *layout = new QGridLayout(this);
	layout->setObjectName(QStringLiteral("CardWidgetLayout"));
	layout->setHorizontalSpacing(4);
	layout->setVerticalSpacing(2);
	layout->setContentsMargins(8, 2, 8, 2);
	layout->setColumnStretch(2, 1);
	// Text interaction is switched off while tab focus stays on, so the texts can be reached with
	// the keyboard but not selected.
	auto label = [this](const char *name) {
		auto *l = new QLabel(this);
		l->setObjectName(QLatin1String(name));
		l->setFocusPolicy(Qt::TabFocus);
		l->setTextInteractionFlags(Qt::NoTextInteraction);
		return l;
	};
	d->cardName = label("cardName");
	// The holder's name comes from the certificate: shown as it is, never as markup.
	d->cardName->setTextFormat(Qt::PlainText);
	layout->addWidget(d->cardName, 0, 0, 1, 3);
	d->cardCode = label("cardCode");
	d->cardCode->setTextFormat(Qt::PlainText);
	layout->addWidget(d->cardCode, 1, 0);
	d->cardIcon = new QSvgWidget(QStringLiteral(":/images/icon_IDkaart_green.svg"), this);
	d->cardIcon->setObjectName(QStringLiteral("cardIcon"));
	d->cardIcon->setFixedSize(16, 16);
	layout->addWidget(d->cardIcon, 1, 1, Qt::AlignBaseline);
	d->cardStatus = label("cardStatus");
	d->cardStatus->setText(tr("ID-card"));
	layout->addWidget(d->cardStatus, 1, 2);
}

CardWidget::~CardWidget() = default;

TokenData CardWidget::token() const
{
	return d->token;
}

void CardWidget::update(const TokenData &token, bool selected)
{
	d->token = token;
	const SslCertificate cert = token.cert();
	// A certificate of an organisation is named by its common name, that of a person by given name
	// and surname.
	const QString name = cert.toString(cert.isOrganization() ? QStringLiteral("CN") : QStringLiteral("GN SN"));
	d->cardName->setText(name);
	d->cardName->setAccessibleName(name.toLower());
	const QString code = cert.personalCode();
	// The bar separates the code from the icon and type beside it; the accessible name leaves it
	// out.
	d->cardCode->setText(code + QStringLiteral("   |"));
	d->cardCode->setAccessibleName(code);

	QString type = tr("ID-card");
	const int bits = cert.type();
	// Seals are tested first, and a seal certificate that allows client authentication is named
	// after that, whatever its key usage. A type with neither the seal nor the lumo bit stays
	// "ID-card".
	if(bits & SslCertificate::EsealType)
	{
		const auto usage = cert.keyUsage();
		if(cert.enhancedKeyUsage().contains(SslCertificate::ClientAuth))
			type = tr("Authentication certificate");
		else if(usage.contains(SslCertificate::KeyEncipherment) || usage.contains(SslCertificate::KeyAgreement))
			type = tr("Certificate for Encryption");
		else
			type = tr("e-Seal");
	}
	else if(bits & SslCertificate::LumoIDType)
		type = tr("Lumo-ID");

	if(d->popup)
		d->cardStatus->setText(type);
	else
	{
		d->showSelected = selected;
		// The whole phrase is translated with a marker for the type, so a translation can place
		// the type where its grammar needs it.
		d->cardStatus->setText((selected ? tr("%1 is selected") : tr("%1 in reader")).arg(type));
	}
}

bool CardWidget::event(QEvent *event)
{
	switch(event->type())
	{
	case QEvent::MouseButtonRelease:
		// Returning true ends the handling here, so the release does not reach the base class.
		Q_EMIT selected(d->token);
		return true;
	case QEvent::LanguageChange:
		d->cardStatus->setText(tr("ID-card"));
		// Replaces the default text just set, using the stored token and selection.
		update(d->token, d->showSelected);
		break;
	default:
		break;
	}
	return StyledWidget::event(event);
}
