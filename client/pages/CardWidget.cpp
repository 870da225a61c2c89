#include "CardWidget.h"

CardWidget::CardWidget(QWidget *parent)
	: StyledWidget(parent)
{
	setObjectName(QStringLiteral("cardInfo"));
}

CardWidget::~CardWidget() = default;
