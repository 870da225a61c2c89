#pragma once

#include <QPointer>
#include <QWidget>

class QDialog;
class QGraphicsEffect;

// The translucent layer over a window while one of its modal dialogs is open.
// It lives as long as its owner and blurs the window while it is shown. An owner that is a
// dialog opens centred on the window (unless it placed itself) and stays on the screen when
// it grows.
class Overlay : public QWidget
{
	Q_OBJECT
public:
	Overlay(QObject *owner, QWidget *target);
	~Overlay() override;

	void setVisible(bool visible) override;

protected:
	bool eventFilter(QObject *object, QEvent *event) override;
	void paintEvent(QPaintEvent *event) override;

private:
	void centre(QDialog *dialog);
	// frame moved into the available area of the window's screen.
	QRect onScreen(QDialog *dialog, QRect frame) const;
	void blurWindow();
	void releaseBlur();

	QPointer<QGraphicsEffect> m_effect;
};
