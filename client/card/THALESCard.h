#pragma once

#include "Card.h"

#include <QtNetwork/QSslCertificate>

// Identity cards made by Thales.
class THALESCard: public Card
{
public:
	explicit THALESCard(std::unique_ptr<QPCSCReader> &&reader);

	QPCSCReader::Result pinChange(QSmartCardData::PinType type, const QByteArray &pin,
		const QByteArray &newPin) const override;
	bool loadPersonalData(QSmartCardData &data) const override;
	QPCSCReader::Result pinUnblock(QSmartCardData::PinType type, const QByteArray &puk,
		const QByteArray &newPin) const override;
	bool updateCounters(QSmartCardData &data) const override;

	// One certificate file; error is set when a command of the read failed (a file
	// without size leaves the certificate null without error).
	static QSslCertificate readCert(const QPCSCReader &reader, const QByteArray &select, bool &error);

	static const QByteArray SELECT_PERSONAL_DATA;
	static const QByteArray SELECT_AUTH_CERT;
	static const QByteArray SELECT_SIGN_CERT;
	static const QByteArray GET_DATA;

protected:
	const QByteArray &personalDataFolder() const override;
	QSslCertificate readCertificate(bool sign, bool &error) const override;
};
