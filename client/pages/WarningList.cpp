/*
 * Keeps the warning bars as its own child widgets, with no separate list, so that adding, closing
 * and showing each search the children anew and a bar that deleted itself needs no clean-up here.
 */
#include "WarningList.h"

#include "WarningItem.h"

#include <QtWidgets/QVBoxLayout>

WarningList::WarningList(QWidget *parent)
	: StyledWidget(parent)
{
	setObjectName(QStringLiteral("warnings"));
	setMinimumHeight(1);
	auto *layout = new QVBoxLayout(this);
	layout->setObjectName(QStringLiteral("warningsLayout"));
	layout->setSpacing(2);
	layout->setContentsMargins(0, 1, 0, 0);
}

WarningList::~WarningList() = default;

void WarningList::showWarning(WarningText warning)
{
	if(warning.type == NoWarning)
		return;
	for(WarningItem *item : findChildren<WarningItem*>())
	{
		if(item->type() == warning.type)
			return;
	}
	layout()->addWidget(new WarningItem(std::move(warning), this));
}

void WarningList::closeWarnings(int page)
{
	// findChildren returns a list of its own, so deleting bars inside the loop does not disturb
	// it.
	for(WarningItem *item : findChildren<WarningItem*>())
	{
		if(item->page() == page)
			delete item;
	}
}

void WarningList::updateVisibility(int page)
{
	for(WarningItem *item : findChildren<WarningItem*>())
		item->setVisible(item->page() == page || item->page() == 4);
}
