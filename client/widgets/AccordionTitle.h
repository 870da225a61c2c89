#pragma once

#include <QCheckBox>

// The title of a collapsible section: a check box drawn as an expander, its arrow
// pointing down while checked (expanded) and right while unchecked.
class AccordionTitle : public QCheckBox
{
	Q_OBJECT
public:
	explicit AccordionTitle(QWidget *parent = nullptr);
	~AccordionTitle() override;
};
