/*
 * Lets the style sheet pick the arrow from the check box's own state, so no slot or paint code is
 * needed.
 */
#include "AccordionTitle.h"

AccordionTitle::AccordionTitle(QWidget *parent)
	: QCheckBox(parent)
{
	// Each state needs its own image rule.
	setStyleSheet(QStringLiteral(
		"QCheckBox {\n"
		"color: #2F70B6;\n"
		"font-family: Roboto, Helvetica;\n"
		"font-size: 16px;\n"
		"font-weight: 700;\n"
		"border-right: none;\n"
		"}\n"
		"QCheckBox::indicator {\n"
		"width: 24px;\n"
		"height: 24px;\n"
		"}\n"
		"QCheckBox::indicator:checked {\n"
		"image: url(:/images/accordion_arrow_down.svg);\n"
		"}\n"
		"QCheckBox::indicator:unchecked {\n"
		"image: url(:/images/accordion_arrow_right.svg);\n"
		"}\n"));
}

AccordionTitle::~AccordionTitle() = default;
