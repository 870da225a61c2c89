/*
 * Declares the IDEMIA variant of Card: the overrides supply its folder, certificate reads and code
 * commands, while the base class runs the shared exchanges and owns the reader.
 */
#pragma once

#include "Card.h"

#include <QtNetwork/QSslCertificate>

// Identity cards made by IDEMIA.
class IDEMIACard: public Card
{
public:
	// Takes over the reader and sets 0xFF as the fill byte for codes.
	explicit IDEMIACard(std::unique_ptr<QPCSCReader> &&reader);

	QPCSCReader::Result pinChange(QSmartCardData::PinType type, const QByteArray &pin,
		const QByteArray &newPin) const override;
	bool loadPersonalData(QSmartCardData &data) const override;
	// Verifies the PUK, then sets the new code; the first failing result is returned.
	QPCSCReader::Result pinUnblock(QSmartCardData::PinType type, const QByteArray &puk,
		const QByteArray &newPin) const override;
	bool updateCounters(QSmartCardData &data) const override;

	// One certificate file; null when it cannot be read whole.
	static QSslCertificate readCert(const QPCSCReader &reader, const QByteArray &select);

	static const QByteArray SELECT_PERSONAL_DATA;
	static const QByteArray SELECT_AUTH_CERT;
	static const QByteArray SELECT_SIGN_CERT;
	static const QByteArray GET_DATA_PIN1;
	static const QByteArray GET_DATA_PUK;
	static const QByteArray GET_DATA_PIN2;

protected:
	const QByteArray &personalDataFolder() const override;
	QSslCertificate readCertificate(bool sign, bool &error) const override;
};
