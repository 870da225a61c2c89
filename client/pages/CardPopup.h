#pragma once

#include "StyledWidget.h"
#include "TokenData.h"

// The drop-down list of the other cards in the readers: one card tile per token; choosing
// one announces it.
class CardPopup : public StyledWidget
{
	Q_OBJECT
public:
	CardPopup(const QList<TokenData> &tokens, QWidget *parent);
	~CardPopup() override;

Q_SIGNALS:
	void activated(const TokenData &token);
};
