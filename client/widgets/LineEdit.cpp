/*
 * Ties a field's error state to one string property: showFieldError sets or clears it, the setter
 * repolishes, and paintEvent adds the icon while it is set.
 */
#include "LineEdit.h"

#include "StylePolish.h"

#include <QLabel>
#include <QPainter>
#include <QStyleOptionFrame>
#include <QSvgRenderer>

LineEdit::LineEdit(QWidget *parent)
	: QLineEdit(parent)
{}

LineEdit::~LineEdit() = default;

QString LineEdit::label() const
{
	return m_label;
}

void LineEdit::setLabel(const QString &label)
{
	if(m_label == label)
		return;
	m_label = label;
	StylePolish::repolish(this);
}

QRect LineEdit::errorIconRect() const
{
	QStyleOptionFrame opt;
	initStyleOption(&opt);
	QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &opt, this);
	// Centres the icon vertically and doubles as its gap from the right edge: with top 0 and
	// bottom 28, m is 6 and the icon spans rows 6 to 22.
	int m = (r.bottom() - r.top() - 16) / 2;
	return QRect(QPoint(r.right() - m - 16, r.top() + m), QPoint(r.right() - m, r.bottom() - m));
}

void LineEdit::paintEvent(QPaintEvent *event)
{
	QLineEdit::paintEvent(event);
	if(m_label != QLatin1String("error"))
		return;
	QPainter p(this);
	QSvgRenderer icon(QStringLiteral(":/images/icon_error.svg"));
	icon.render(&p, errorIconRect());
}

void showFieldError(LineEdit *field, QLabel *error, const QString &text, FieldErrorFocus focus)
{
	if(field)
		field->setLabel(text.isEmpty() ? QString() : QStringLiteral("error"));
	// Either pointer may be null; the other widget is still updated.
	if(!error)
		return;
	if(focus == FieldErrorFocus::Switch)
		error->setFocusPolicy(text.isEmpty() ? Qt::NoFocus : Qt::TabFocus);
	error->setTextFormat(Qt::PlainText);
	error->setText(text);
	error->setHidden(text.isEmpty());
}
