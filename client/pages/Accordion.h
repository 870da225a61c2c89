#pragma once

#include "QSmartCard.h"

#include <QtWidgets/QWidget>

#include <memory>

class VerifyCert;

// The identity-card page's expander "PIN/PUK codes and certificates" with one panel each
// for PIN1 and the authentication certificate, PIN2 and the signing certificate, and the PUK.
class Accordion : public QWidget
{
	Q_OBJECT
public:
	explicit Accordion(QWidget *parent = nullptr);
	~Accordion() override;

	// The panel of a code: "authBox", "signBox" or "pukBox".
	VerifyCert *panel(QSmartCardData::PinType type) const;
	// Empties the three panels and opens the expander.
	void clear();

Q_SIGNALS:
	// The user asked to change, unblock or activate a code.
	void changePinClicked(QSmartCardData::PinType type, QSmartCard::PinAction action);

protected:
	void changeEvent(QEvent *event) override;

private:
	class Private;
	std::unique_ptr<Private> d;
};
