#include "InfoStack.h"

InfoStack::InfoStack(QWidget *parent)
	: QWidget(parent)
{
	setObjectName(QStringLiteral("infoStack"));
}

InfoStack::~InfoStack() = default;
