#include "ContainerPage.h"

#include "TokenData.h"

ContainerPage::ContainerPage(QWidget *parent)
	: QWidget(parent)
{
	setObjectName(QStringLiteral("ContainerPage"));
}

ContainerPage::~ContainerPage() = default;

void ContainerPage::cardChanged(const TokenData &token)
{
	Q_UNUSED(token)
}

void ContainerPage::togglePrinting(bool enable)
{
	Q_UNUSED(enable)
}
