/*
 * Shows one wrapped hint as a row and translates it again on a language change. It keeps only the
 * pointer to the source text, so that text must outlive the row.
 */
#include "LabelItem.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

LabelItem::LabelItem(const char *text, QWidget *parent)
	: Item(parent)
	, label(new QLabel(this))
	, text(text)
{
	setObjectName(QStringLiteral("LabelItem"));
	setStyleSheet(QStringLiteral(
		"#LabelItem {\n"
		"font-family: Roboto, Helvetica;\n"
		"font-size: 14px;\n"
		"border-bottom: 1px solid #E7EAEF;\n"
		"}\n"
		"#label {\n"
		"color: #07142A;\n"
		"}\n"));
	auto *layout = new QVBoxLayout(this);
	layout->setContentsMargins(8, 16, 8, 16);
	label->setObjectName(QStringLiteral("label"));
	label->setFocusPolicy(Qt::TabFocus);
	label->setWordWrap(true);
	label->setText(tr(text));
	layout->addWidget(label);
}

LabelItem::~LabelItem() = default;

void LabelItem::initTabOrder(QWidget *previous)
{
	// The order runs previous, label, row. Ending on the row matches the inherited
	// lastTabWidget(), from which the next row continues.
	setTabOrder(previous, label);
	setTabOrder(label, this);
}

void LabelItem::changeEvent(QEvent *event)
{
	if(event->type() == QEvent::LanguageChange)
		label->setText(tr(text));
	Item::changeEvent(event);
}
