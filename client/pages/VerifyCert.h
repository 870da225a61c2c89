#pragma once

#include "QSmartCard.h"
#include "QSmartCardData.h"
#include "StyledWidget.h"

#include <QtNetwork/QSslCertificate>

#include <memory>

// One column of the identity card's "PIN/PUK codes and certificates" expander: the state
// of PIN1 with the authentication certificate, PIN2 with the signing certificate, or the
// PUK, with the action that fits (change, unblock, change with the PUK), the certificate
// viewer and the certificate's online status check. The panel never talks to the card: it
// announces the chosen action through changePinClicked.
class VerifyCert final: public StyledWidget
{
	Q_OBJECT
public:
	explicit VerifyCert(QWidget *parent = nullptr);
	~VerifyCert() final;

	QSmartCardData::PinType pinType() const;
	void setPinType(QSmartCardData::PinType type);
	QSslCertificate certificate() const;
	void setCertificate(const QSslCertificate &cert);
	QSmartCardData cardData() const;

	using StyledWidget::update;
	// Stores the type and the data, takes the certificate that belongs to the type, redraws.
	void update(QSmartCardData::PinType type, const QSmartCardData &data);
	void refresh();
	void clear();

	// The blocked-PIN sentences, shared with the warning bar.
	static QString blockedText(int pin);
	static QString unblockText(int pin);

signals:
	void changePinClicked(QSmartCard::PinAction action);

protected:
	void changeEvent(QEvent *event) final;

private:
	void onChangePinClicked();
	void onForgotPinClicked();
	void onDetailsClicked();
	void checkCertificateStatus();

	class Private;
	std::unique_ptr<Private> d;
};
