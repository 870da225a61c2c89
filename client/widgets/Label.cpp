/*
 * Keeps the property's value and repolishes only when it changes, since Qt does not re-evaluate
 * property selectors by itself.
 */
#include "Label.h"

#include "StylePolish.h"

Label::Label(QWidget *parent)
	: QLabel(parent)
{}

Label::Label(const QString &text, QWidget *parent)
	: QLabel(text, parent)
{}

Label::~Label() = default;

QString Label::label() const
{
	return m_label;
}

void Label::setLabel(const QString &label)
{
	if(m_label == label)
		return;
	m_label = label;
	StylePolish::repolish(this);
}
