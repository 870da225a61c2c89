#pragma once

class QWidget;

// Re-applies style-sheet rules after a property that they select on changed.
class StylePolish
{
public:
	// Un-polishes and re-polishes the widget through its parent's style (its own
	// style when it has no parent).
	static void repolish(QWidget *widget);
};
