#pragma once

#include "QSmartCardData.h"
#include "TokenData.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QObject>

#include <memory>

class QWidget;

Q_DECLARE_LOGGING_CATEGORY(smartCardLog)

// The identity-card model: the selected token and the card data read for it, and the
// flows that change, activate and unblock PIN1, PIN2 and the PUK.
class QSmartCard final: public QObject
{
	Q_OBJECT
public:
	enum PinAction
	{
		ActivateWithPuk,
		ActivateWithPin,
		ChangeWithPin,
		ChangeWithPuk,
		UnblockWithPuk,
	};
	Q_ENUM(PinAction)

	explicit QSmartCard(QObject *parent = nullptr);
	~QSmartCard() final;

	QSmartCardData data() const;
	// The token whose card is read now (empty when none).
	TokenData token() const;
	void reloadCard(const TokenData &token, bool reloadCounters);
	bool pinChange(QSmartCardData::PinType type, PinAction action, QWidget *parent);

signals:
	void tokenChanged(const TokenData &data);
	void dataChanged(const QSmartCardData &data);

private:
	class Private;
	std::unique_ptr<Private> d;
};
