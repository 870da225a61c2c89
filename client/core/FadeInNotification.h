#pragma once

#include <QEasingCurve>
#include <QLabel>

class QPropertyAnimation;

// A short notice laid over a window: it fades in, stays 3 seconds, fades out and
// deletes itself.
class FadeInNotification : public QLabel
{
	Q_OBJECT
public:
	enum Type : quint8 {
		Success,
		Warning,
		Error,
	};
	Q_ENUM(Type)

	// geometry is in the parent's coordinates.
	FadeInNotification(QWidget *parent, const QRect &geometry, int type, const QString &text);
	~FadeInNotification() override;

	// Fades in over fadeInMs milliseconds and shows the notice.
	void start(int fadeInMs);

	static FadeInNotification *success(QWidget *parent, const QString &text);
	static FadeInNotification *warning(QWidget *parent, const QString &text);
	static FadeInNotification *error(QWidget *parent, const QString &text, int height = 65);

	static constexpr int holdMs = 3000;
	static constexpr int fadeOutMs = 1200;

protected:
	bool eventFilter(QObject *watched, QEvent *event) override;

private:
	// An opacity animation of the notice's effect, owned by the notice.
	QPropertyAnimation *fade(const char *name, int ms, qreal from, qreal to, QEasingCurve::Type curve);
	void fadeOut();
	static FadeInNotification *notice(QWidget *parent, int type, const QString &text, int height);
};
