/*
 * Shows a clickable title above a row of three VerifyCert panels, one for each PIN type. The
 * title's toggled signal shows or hides the row, and a request from a panel is passed on as
 * changePinClicked together with the type that panel stands for. Callers fetch a panel by type to
 * fill it, and clear brings the widget back to its starting state.
 */
#include "Accordion.h"

#include "AccordionTitle.h"
#include "VerifyCert.h"

#include <QtCore/QEvent>
#include <QtWidgets/QBoxLayout>

class Accordion::Private
{
public:
	AccordionTitle *title = nullptr;
	QWidget *content = nullptr;
	VerifyCert *authBox = nullptr, *signBox = nullptr, *pukBox = nullptr;
};

Accordion::Accordion(QWidget *parent)
	: QWidget(parent)
	, d(std::make_unique<Private>())
{
	setObjectName(QStringLiteral("Accordion"));
	resize(554, 780);
	setStyleSheet(QStringLiteral(
		"#titleVerifyCert { border-top: 1px solid #E7EAEF; border-bottom: 1px solid #E7EAEF; }\n"
		"#authBox, #signBox { border-right: 1px solid #E7EAEF; }"));
	auto *layout = new QVBoxLayout(this);
	layout->setObjectName(QStringLiteral("AccordionLayout"));
	layout->setSpacing(0);
	layout->setContentsMargins(0, 0, 0, 0);
	d->title = new AccordionTitle(this);
	d->title->setObjectName(QStringLiteral("titleVerifyCert"));
	d->title->setMinimumHeight(40);
	d->title->setCursor(Qt::PointingHandCursor);
	layout->addWidget(d->title);
	d->content = new QWidget(this);
	d->content->setObjectName(QStringLiteral("contentVerifyCert"));
	auto *contentLayout = new QHBoxLayout(d->content);
	contentLayout->setObjectName(QStringLiteral("contentVerifyCertLayout"));
	contentLayout->setSpacing(0);
	contentLayout->setContentsMargins(0, 0, 0, 0);
	// Each entry ties the member to fill to its object name and PIN type. The table order is the
	// order from left to right, and the style sheet above finds its panels by these names.
	struct Box { VerifyCert **panel; const char *name; QSmartCardData::PinType type; };
	for(const Box &box: {Box{&d->authBox, "authBox", QSmartCardData::Pin1Type},
			Box{&d->signBox, "signBox", QSmartCardData::Pin2Type}, Box{&d->pukBox, "pukBox", QSmartCardData::PukType}})
	{
		auto *panel = new VerifyCert(d->content);
		panel->setObjectName(QLatin1String(box.name));
		contentLayout->addWidget(panel);
		// The type is captured by value because the loop variable is gone when the signal fires.
		connect(panel, &VerifyCert::changePinClicked, this, [this, type = box.type](QSmartCard::PinAction action) {
			Q_EMIT changePinClicked(type, action);
		});
		*box.panel = panel;
	}
	layout->addWidget(d->content, 1);
	// While the content is hidden, this spacer takes up the free height and keeps the title at the
	// top.
	layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
	connect(d->title, &AccordionTitle::toggled, d->content, &QWidget::setVisible);
	d->title->setText(tr("PIN/PUK codes and certificates"));
	// Has to come after the loop, since clear uses all three panel pointers.
	clear();
}

Accordion::~Accordion() = default;

VerifyCert *Accordion::panel(QSmartCardData::PinType type) const
{
	switch(type)
	{
	case QSmartCardData::Pin1Type: return d->authBox;
	case QSmartCardData::Pin2Type: return d->signBox;
	case QSmartCardData::PukType: return d->pukBox;
	}
	// Reached for a value outside the three cases, so callers with an unchecked type have to
	// expect null.
	return nullptr;
}

void Accordion::clear()
{
	for(VerifyCert *panel: {d->authBox, d->signBox, d->pukBox})
		panel->clear();
	d->title->setChecked(true);
}

void Accordion::changeEvent(QEvent *event)
{
	if(event->type() == QEvent::LanguageChange)
		d->title->setText(tr("PIN/PUK codes and certificates"));
	QWidget::changeEvent(event);
}
