#pragma once

#include <QComboBox>

// A drop-down list whose popup is made of push buttons so that style sheets can
// shape it: a widget "popup" holding a widget "content" with one button per item,
// the current item first as "selected".
class ComboBox : public QComboBox
{
	Q_OBJECT
public:
	explicit ComboBox(QWidget *parent = nullptr);
	~ComboBox() override;

	void showPopup() override;
	void hidePopup() override;
};
