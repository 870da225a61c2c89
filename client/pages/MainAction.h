#pragma once

#include "Actions.h"

#include <QtWidgets/QWidget>

// The main action button in the lower right corner of a container page: one large button
// for the preferred action and, above it, a dropdown of the others.
class MainAction : public QWidget
{
	Q_OBJECT
public:
	explicit MainAction(QWidget *parent);
	~MainAction() override;

	void showActions(QList<torvik::qscrivo4::Actions> actions);
	void showDropdown();
	void hideDropdown();
	void updateLabel();
	QList<torvik::qscrivo4::Actions> actions() const;
	static QString actionLabel(torvik::qscrivo4::Actions action);

Q_SIGNALS:
	void action(torvik::qscrivo4::Actions action);

protected:
	bool eventFilter(QObject *watched, QEvent *event) override;
	void changeEvent(QEvent *event) override;

private:
	void placeDropdown();
	void retranslate();

	class Private;
	Private *d;
};
