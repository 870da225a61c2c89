#pragma once

#include <QPointer>
#include <QWidget>

class QGraphicsEffect;

// The translucent layer over a window while one of its modal dialogs is open.
// It lives as long as its owner and blurs the window while it is shown.
class Overlay : public QWidget
{
	Q_OBJECT
public:
	Overlay(QObject *owner, QWidget *target);
	~Overlay() override;

	void setVisible(bool visible) override;

protected:
	void paintEvent(QPaintEvent *event) override;

private:
	void blurWindow();
	void releaseBlur();

	QPointer<QGraphicsEffect> m_effect;
};
