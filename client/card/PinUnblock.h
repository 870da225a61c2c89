#pragma once

#include "QSmartCard.h"

#include <QtCore/QDate>
#include <QtWidgets/QDialog>

#include <memory>

// Takes the current code and a new code twice for changing, activating or unblocking a
// PIN or the PUK, and checks the rules on new codes before the change goes to the card.
class PinUnblock final: public QDialog
{
	Q_OBJECT
public:
	PinUnblock(QSmartCardData::PinType type, QSmartCard::PinAction action, short leftAttempts,
		bool pukChangeable, const QDate &birthDate, const QString &personalCode, QWidget *parent = nullptr);
	~PinUnblock() final;

	QString firstCodeText() const;
	QString newCodeText() const;
	// Empties the three code fields (the caller wipes the texts it took).
	void clearCodes();

	static QString pinPattern(QSmartCardData::PinType type);
	static QString lengthError(QSmartCardData::PinType type);

protected:
	void changeEvent(QEvent *event) final;

private:
	bool checkRules();
	void retranslate();

	class Private;
	std::unique_ptr<Private> d;
};
