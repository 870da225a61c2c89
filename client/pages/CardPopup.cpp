/*
 * Lists the given tokens as clickable card tiles in a column, in the order they come. A click on a
 * tile is passed on as activated with that tile's token.
 */
#include "CardPopup.h"

#include "CardWidget.h"

#include <QtWidgets/QVBoxLayout>

CardPopup::CardPopup(const QList<TokenData> &tokens, QWidget *parent)
	: StyledWidget(parent)
{
	setObjectName(QStringLiteral("CardPopup"));
	// Opaque: the holder's data under the list would read through any translucency.
	setStyleSheet(QStringLiteral("#CardPopup {border: solid rgba(217, 217, 216, 0.45); border-width: 0px 2px 2px 1px; "
		"background-color: #FFFFFF; }"));
	auto *layout = new QVBoxLayout(this);
	layout->setContentsMargins(1, 0, 2, 2);
	for(const TokenData &token: tokens)
	{
		auto *card = new CardWidget(true, this);
		card->setCursor(Qt::PointingHandCursor);
		card->update(token, true);
		layout->addWidget(card);
		connect(card, &CardWidget::selected, this, &CardPopup::activated);
	}
	// Comes after the loop, because the size depends on the tiles added.
	adjustSize();
}

CardPopup::~CardPopup() = default;
