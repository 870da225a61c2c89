#include "Accordion.h"

Accordion::Accordion(QWidget *parent)
	: QWidget(parent)
{
	setObjectName(QStringLiteral("accordion"));
}

Accordion::~Accordion() = default;
