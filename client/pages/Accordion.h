#pragma once

#include "QSmartCard.h"

#include <QtWidgets/QWidget>

// The certificate and code panels of the identity-card page.
class Accordion : public QWidget
{
	Q_OBJECT
public:
	explicit Accordion(QWidget *parent = nullptr);
	~Accordion() override;

Q_SIGNALS:
	// The user asked to change, unblock or activate a code.
	void changePinClicked(QSmartCardData::PinType type, QSmartCard::PinAction action);
};
