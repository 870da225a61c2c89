#pragma once

#include "ContainerState.h"

#include <QWidget>

// A plain widget that paints its style-sheet background, border and radius and
// can follow the state of the open document.
class StyledWidget : public QWidget
{
	Q_OBJECT
public:
	explicit StyledWidget(QWidget *parent = nullptr);
	~StyledWidget() override;

	virtual void stateChange(torvik::qscrivo4::ContainerState state);

protected:
	void paintEvent(QPaintEvent *event) override;
};
