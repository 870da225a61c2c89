#pragma once

#include "StyledWidget.h"

// The card tile of the main window's top bar.
class CardWidget : public StyledWidget
{
	Q_OBJECT
public:
	explicit CardWidget(QWidget *parent = nullptr);
	~CardWidget() override;

Q_SIGNALS:
	// The user clicked the tile.
	void selected();
};
