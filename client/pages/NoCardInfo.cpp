#include "NoCardInfo.h"

NoCardInfo::NoCardInfo(QWidget *parent)
	: QWidget(parent)
{
	setObjectName(QStringLiteral("noCardInfo"));
}

NoCardInfo::~NoCardInfo() = default;
