/*
 * Makes the style drop and recompute a widget's rules, then schedules a repaint; null is ignored.
 */
#include "StylePolish.h"

#include <QStyle>
#include <QWidget>

void StylePolish::repolish(QWidget *widget)
{
	if(!widget)
		return;
	QStyle *style = widget->parentWidget() ? widget->parentWidget()->style() : widget->style();
	style->unpolish(widget);
	style->polish(widget);
	widget->update();
}
