/*
 * Draws PE_Widget through the style, as a QWidget subclass must for its style-sheet background to
 * show; state changes do nothing unless overridden.
 */
#include "StyledWidget.h"

#include <QPainter>
#include <QStyleOption>

StyledWidget::StyledWidget(QWidget *parent)
	: QWidget(parent)
{}

StyledWidget::~StyledWidget() = default;

void StyledWidget::stateChange(torvik::qscrivo4::ContainerState /*state*/)
{}

void StyledWidget::paintEvent(QPaintEvent * /*event*/)
{
	QStyleOption opt;
	opt.initFrom(this);
	QPainter p(this);
	style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, this);
}
