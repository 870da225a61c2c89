#pragma once

#include "StyledWidget.h"
#include "TokenData.h"

#include <memory>

// The tile that shows one card or token: holder's name, personal code and card type. The
// top bar's tile tells whether the card is the selected one among several; the entries of
// the card list show the type alone.
class CardWidget : public StyledWidget
{
	Q_OBJECT
public:
	explicit CardWidget(QWidget *parent = nullptr);
	// popup: the tile is an entry of the card list.
	CardWidget(bool popup, QWidget *parent);
	~CardWidget() override;

	TokenData token() const;
	using StyledWidget::update;
	void update(const TokenData &token, bool selected);

Q_SIGNALS:
	// The user clicked the tile.
	void selected(const TokenData &token);

protected:
	bool event(QEvent *event) override;

private:
	class Private;
	std::unique_ptr<Private> d;
};
