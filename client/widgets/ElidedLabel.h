#pragma once

#include <QLabel>

// A one-line label whose text, when wider than the label, is drawn cut with an ellipsis; its
// text stays whole, and so does what the context menu's Copy (and Ctrl+C) copies. Whoever
// makes it gives the whole text as tool tip.
class ElidedLabel : public QLabel
{
	Q_OBJECT
public:
	explicit ElidedLabel(const QString &text, QWidget *parent = nullptr);
	~ElidedLabel() override;

	// True while the text does not fit and is drawn cut.
	bool isElided() const;

protected:
	void paintEvent(QPaintEvent *event) override;
};
