#pragma once

#include <QtWidgets/QWidget>

// The reader and card status text of the main window's top bar.
class NoCardInfo : public QWidget
{
	Q_OBJECT
public:
	explicit NoCardInfo(QWidget *parent = nullptr);
	~NoCardInfo() override;
};
