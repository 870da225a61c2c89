/*
 * Shows an icon and one line of text for the state of the card reader. update() is the single
 * place that turns a status into text, and it remembers the status so that changeEvent() can
 * produce the text again in a new language.
 */
#include "NoCardInfo.h"

#include <QtCore/QEvent>
#include <QtSvgWidgets/QSvgWidget>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

class NoCardInfo::Private
{
public:
	QSvgWidget *cardIcon = nullptr;
	QLabel *cardStatus = nullptr;
	Status status = Loading;
};

NoCardInfo::NoCardInfo(QWidget *parent)
	: QWidget(parent)
	, d(std::make_unique<Private>())
{
	setObjectName(QStringLiteral("NoCardInfo"));
	resize(561, 65);
	setStyleSheet(QStringLiteral("QLabel { color: #07142A; font-family: Roboto, Helvetica; font-size: 14px; font-weight: 400; }"));
	auto *layout = new QHBoxLayout(this);
	layout->setObjectName(QStringLiteral("NoCardInfoLayout"));
	layout->setSpacing(8);
	layout->setContentsMargins(8, 0, 8, 0);
	d->cardIcon = new QSvgWidget(QStringLiteral(":/images/icon_IDkaart_red.svg"), this);
	d->cardIcon->setObjectName(QStringLiteral("cardIcon"));
	d->cardIcon->setFixedSize(24, 24);
	layout->addWidget(d->cardIcon);
	d->cardStatus = new QLabel(this);
	d->cardStatus->setObjectName(QStringLiteral("cardStatus"));
	d->cardStatus->setFocusPolicy(Qt::TabFocus);
	d->cardStatus->setText(tr("No card in reader"));
	layout->addWidget(d->cardStatus);
}

// Defined here, where Private is complete, because the unique_ptr needs the full type to delete
// it.
NoCardInfo::~NoCardInfo() = default;

NoCardInfo::Status NoCardInfo::status() const
{
	return d->status;
}

void NoCardInfo::update(Status status)
{
	// Stored before the text is chosen, as status() and a later language change read it.
	d->status = status;
	switch(status)
	{
	case NoReader: d->cardStatus->setText(tr("No readers found")); break;
	case Loading: d->cardStatus->setText(tr("Loading data")); break;
	case NoPCSC: d->cardStatus->setText(tr("The PCSC service, required for using the ID-card, is not working. Check your computer settings.")); break;
	// NoCard ends up here, along with any value not listed.
	default: d->cardStatus->setText(tr("No card in reader")); break;
	}
	// Gives screen readers the same text as the label, so it has to follow the switch.
	setAccessibleDescription(d->cardStatus->text());
}

void NoCardInfo::changeEvent(QEvent *event)
{
	if(event->type() == QEvent::LanguageChange)
		update(d->status);
	QWidget::changeEvent(event);
}
