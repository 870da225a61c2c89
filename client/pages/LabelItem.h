#pragma once

#include "Item.h"

class QLabel;

// A row that shows one hint text (context "LabelItem").
class LabelItem : public Item
{
	Q_OBJECT
public:
	// text: a source text of the context "LabelItem".
	explicit LabelItem(const char *text, QWidget *parent = nullptr);
	~LabelItem() override;

	void initTabOrder(QWidget *previous) override;

protected:
	void changeEvent(QEvent *event) override;

private:
	QLabel *label;
	const char *text;
};
