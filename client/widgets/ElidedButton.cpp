/*
 * Shortens the label only while painting, so text() stays whole and the copy action gives the full
 * string.
 */
#include "ElidedButton.h"

#include "CopyAction.h"

#include <QStyleOptionButton>
#include <QStylePainter>

ElidedButton::ElidedButton(const QString &text, QWidget *parent)
	: QPushButton(text, parent)
{
	CopyAction::add(this, [this] { return this->text(); });
}

ElidedButton::~ElidedButton() = default;

int ElidedButton::textWidth() const
{
	QStyleOptionButton option;
	initStyleOption(&option);
	// Measures inside the style's borders and padding, not the full button width.
	int width = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width();
	// A 16 pixel wide icon, for example, takes 20 off the room for text.
	if(!icon().isNull())
		width -= iconSize().width() + 4;
	return width;
}

bool ElidedButton::isElided() const
{
	// Text that fits exactly is not elided.
	return fontMetrics().horizontalAdvance(text()) > textWidth();
}

void ElidedButton::paintEvent(QPaintEvent *event)
{
	if(!isElided())
		return QPushButton::paintEvent(event);
	QStylePainter painter(this);
	QStyleOptionButton option;
	initStyleOption(&option);
	option.text = fontMetrics().elidedText(text(), Qt::ElideRight, textWidth());
	painter.drawControl(QStyle::CE_PushButton, option);
}
