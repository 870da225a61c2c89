#pragma once

#include <QtWidgets/QWidget>

// The card holder's data on the identity-card page.
class InfoStack : public QWidget
{
	Q_OBJECT
public:
	explicit InfoStack(QWidget *parent = nullptr);
	~InfoStack() override;
};
