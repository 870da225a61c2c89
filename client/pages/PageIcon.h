#pragma once

#include <QtWidgets/QToolButton>

class QSvgWidget;

// A page button of the navigation bar with a warning or error badge.
class PageIcon : public QToolButton
{
	Q_OBJECT
public:
	explicit PageIcon(QWidget *parent = nullptr);
	~PageIcon() override;

	// Shows the error badge, else the warning badge, else none.
	void updateBadge();
	QSvgWidget *badge() const;

	bool warning = false;
	bool error = false;

private:
	QSvgWidget *m_badge;
};
