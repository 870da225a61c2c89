/*
 * Shows a label over a window by animating an opacity effect. The static helpers build a notice as
 * wide as its parent and start it; the end of the fade-in starts the hold timer, the timer starts
 * the fade-out, and the end of that schedules deletion. Meanwhile an event filter on the parent
 * adapts the notice to the parent's new size.
 */
#include "FadeInNotification.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QTimer>

FadeInNotification::FadeInNotification(QWidget *parent, const QRect &geometry, int type, const QString &text)
	: QLabel(parent)
{
	QString fg = QStringLiteral("#FFFFFF");
	QString bg = QStringLiteral("none");
	switch(type)
	{
	case Success: bg = QStringLiteral("#218123"); break;
	case Warning: fg = QStringLiteral("#07142A"); bg = QStringLiteral("#FBAE38"); break;
	case Error: bg = QStringLiteral("#AD2A45"); break;
	default: break;
	}
	setStyleSheet(QStringLiteral("color: %1; background-color: %2;").arg(fg, bg));
	setFocusPolicy(Qt::TabFocus);
	setAlignment(Qt::AlignCenter);
	QFont f(QStringLiteral("Roboto"));
	f.setPixelSize(22);
	setFont(f);
	// Notices may carry library and network messages: never interpreted as markup.
	setTextFormat(Qt::PlainText);
	setText(text);
	// Transparent from the beginning, because start() shows the label before it runs the
	// animation.
	auto *effect = new QGraphicsOpacityEffect(this);
	effect->setOpacity(0);
	setGraphicsEffect(effect);
	setGeometry(geometry);
	if(parent)
		parent->installEventFilter(this);
}

FadeInNotification::~FadeInNotification() = default;

QPropertyAnimation *FadeInNotification::fade(const char *name, int ms, qreal from, qreal to, QEasingCurve::Type curve)
{
	// The target is the effect, which has the "opacity" property, so setGraphicsEffect() must have
	// run before.
	auto *a = new QPropertyAnimation(graphicsEffect(), "opacity", this);
	a->setObjectName(QLatin1String(name));
	a->setDuration(ms);
	a->setStartValue(from);
	a->setEndValue(to);
	a->setEasingCurve(curve);
	return a;
}

void FadeInNotification::start(int fadeInMs)
{
	// InBack stays below 0 for about the first 63% of the time and the effect clamps that to 0:
	// with 750 ms nothing is visible for some 470 ms.
	QPropertyAnimation *a = fade("fadeIn", fadeInMs, 0.0, 1.0, QEasingCurve::InBack);
	connect(a, &QPropertyAnimation::finished, this, [this] {
		if(focusPolicy() & Qt::TabFocus)
			setFocus(Qt::OtherFocusReason);
		// With this as context the timer call is dropped if the notice is destroyed during the
		// hold.
		QTimer::singleShot(holdMs, this, &FadeInNotification::fadeOut);
	});
	show();
	a->start(QAbstractAnimation::DeleteWhenStopped);
}

void FadeInNotification::fadeOut()
{
	QPropertyAnimation *a = fade("fadeOut", fadeOutMs, 1.0, 0.0, QEasingCurve::OutBack);
	connect(a, &QPropertyAnimation::finished, this, &FadeInNotification::deleteLater);
	a->start(QAbstractAnimation::DeleteWhenStopped);
}

bool FadeInNotification::eventFilter(QObject *watched, QEvent *event)
{
	if(watched == parent() && event->type() == QEvent::Resize)
	{
		auto *re = static_cast<QResizeEvent*>(event);
		const QSize old = re->oldSize();
		// A notice whose corner lies past the middle of the old parent size keeps its distance to
		// the bottom right: when 800x600 grows to 900x700, (500, 400) becomes (600, 500).
		// Otherwise, also when there is no valid old size, it takes the parent's full width.
		if(old.isValid() && x() > qRound(old.width() / 2.0) && y() > qRound(old.height() / 2.0))
			move(pos() + QPoint(re->size().width() - old.width(), re->size().height() - old.height()));
		else
			resize(re->size().width(), height());
	}
	return QLabel::eventFilter(watched, event);
}

FadeInNotification *FadeInNotification::notice(QWidget *parent, int type, const QString &text, int height)
{
	auto *n = new FadeInNotification(parent, QRect(0, 0, parent ? parent->width() : 0, height), type, text);
	n->start(750);
	return n;
}

FadeInNotification *FadeInNotification::success(QWidget *parent, const QString &text)
{
	return notice(parent, Success, text, 65);
}

FadeInNotification *FadeInNotification::warning(QWidget *parent, const QString &text)
{
	return notice(parent, Warning, text, 65);
}

FadeInNotification *FadeInNotification::error(QWidget *parent, const QString &text, int height)
{
	return notice(parent, Error, text, height);
}
