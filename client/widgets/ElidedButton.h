#pragma once

#include <QPushButton>

// A push button whose text, when wider than the button, is drawn cut with an ellipsis; its
// text stays whole, and so does what the context menu's Copy (and Ctrl+C) copies. Whoever
// makes it gives the whole text as tool tip.
class ElidedButton : public QPushButton
{
	Q_OBJECT
public:
	explicit ElidedButton(const QString &text, QWidget *parent = nullptr);
	~ElidedButton() override;

	// True while the text does not fit and is drawn cut.
	bool isElided() const;

protected:
	void paintEvent(QPaintEvent *event) override;

private:
	int textWidth() const;
};
