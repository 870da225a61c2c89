#pragma once

#include "StyledWidget.h"
#include "WarningText.h"

// The main window's stack of warning bars.
class WarningList : public StyledWidget
{
	Q_OBJECT
public:
	explicit WarningList(QWidget *parent = nullptr);
	~WarningList() override;

	// Adds a bar, unless the warning is none or a bar of its kind exists already.
	void showWarning(WarningText warning);
	// Deletes the bars of page.
	void closeWarnings(int page);
	// Shows exactly the bars of page and those of every page (4).
	void updateVisibility(int page);
};
