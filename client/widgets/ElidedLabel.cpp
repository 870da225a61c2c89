/*
 * Compares the text's width with the contents rectangle afresh at each paint, so the cut follows
 * resizes and font changes without any stored state.
 */
#include "ElidedLabel.h"

#include "CopyAction.h"

#include <QPainter>
#include <QStyle>

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent)
	: QLabel(text, parent)
{
	CopyAction::add(this, [this] { return this->text(); });
}

ElidedLabel::~ElidedLabel() = default;

bool ElidedLabel::isElided() const
{
	return fontMetrics().horizontalAdvance(text()) > contentsRect().width();
}

void ElidedLabel::paintEvent(QPaintEvent *event)
{
	if(!isElided())
		return QLabel::paintEvent(event);
	// Bypasses QLabel's painting, which would draw the whole text, yet still draws the frame.
	QFrame::paintEvent(event);
	QPainter painter(this);
	const QRect rect = contentsRect();
	style()->drawItemText(&painter, rect, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(),
		fontMetrics().elidedText(text(), Qt::ElideRight, rect.width()), foregroundRole());
}
