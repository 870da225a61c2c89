/*
 * Reads a Thales identity card and changes its codes by sending commands through the reader held
 * by the base class. loadPersonalData() gathers the holder's records and both certificates, then
 * ends in updateCounters(), which can also be called alone to refresh the retry state. The two PIN
 * methods build a command and leave the sending to the base class's transfer().
 */
#include "THALESCard.h"

#include "TLV.h"

const QByteArray THALESCard::SELECT_PERSONAL_DATA = QByteArray::fromHex("00A4080C02DFDD");
const QByteArray THALESCard::SELECT_AUTH_CERT = QByteArray::fromHex("00A4080404ADF1341100");
const QByteArray THALESCard::SELECT_SIGN_CERT = QByteArray::fromHex("00A4080404ADF2342100");
// A template: updateCounters() overwrites byte 9 in its own copy with the number of the code it
// asks about.
const QByteArray THALESCard::GET_DATA = QByteArray::fromHex("00CB00FF05A00383018000");

THALESCard::THALESCard(std::unique_ptr<QPCSCReader> &&reader)
	: Card(0x00, std::move(reader))
{}

QSslCertificate THALESCard::readCert(const QPCSCReader &reader, const QByteArray &select, bool &error)
{
	return readCertFile(reader, select, 0x81, false, error);
}

const QByteArray &THALESCard::personalDataFolder() const
{
	return SELECT_PERSONAL_DATA;
}

QSslCertificate THALESCard::readCertificate(bool sign, bool &error) const
{
	return readCert(*reader, sign ? SELECT_SIGN_CERT : SELECT_AUTH_CERT, error);
}

// Fills only what the snapshot lacks, so a repeated call on a complete one just refreshes the
// counters.
bool THALESCard::loadPersonalData(QSmartCardData &data) const
{
	QSmartCardDataPrivate *d = data.write();
	d->pukChangeable = false;
	if(d->data.isEmpty() && reader->transfer(SELECT_PERSONAL_DATA).ok())
	{
		for(int record = 1; record <= 8; ++record)
		{
			if(!readPersonalRecord(*reader, record, d))
				return false;
		}
	}
	bool error = false;
	if(d->authCert.isNull())
		d->authCert = readCert(*reader, SELECT_AUTH_CERT, error);
	if(d->signCert.isNull())
		d->signCert = readCert(*reader, SELECT_SIGN_CERT, error);
	if(error)
		return false;
	return updateCounters(data);
}

bool THALESCard::updateCounters(QSmartCardData &data) const
{
	QSmartCardDataPrivate *d = data.write();
	for(auto type: {QSmartCardData::Pin1Type, QSmartCardData::Pin2Type, QSmartCardData::PukType})
	{
		QByteArray cmd = GET_DATA;
		// The card numbers its codes from 0x81, so PIN2 (2) is asked for as 0x82 and the PUK (3)
		// as 0x83.
		cmd[9] = char(0x80 + type);
		const QPCSCReader::Result result = reader->transfer(cmd);
		if(!result.ok() || result.data.isEmpty())
			return false;
		// info and the elements found in it point into result.data, so result has to live as long
		// as they are read.
		const TLV info(result.data);
		if(!info)
			return false;
		const TLV counter = info.find(0xDF21);
		if(!counter || counter.length == 0)
			return false;
		d->retry[type] = counter.data[0];
		const TLV change = info.find(0xDF2F);
		// A first byte of 0 means the code must still be changed; a missing or empty element means
		// it need not.
		d->changeRequired[type] = change && change.length > 0 && change.data[0] == 0;
	}
	return true;
}

QPCSCReader::Result THALESCard::pinChange(QSmartCardData::PinType type, const QByteArray &pin,
	const QByteArray &newPin) const
{
	// Old and new code follow each other without a separator, and byte 4 holds their joint length:
	// 4 and 5 digits give 9. The old code's length is passed on separately.
	QByteArray cmd = command(CHANGE_REFERENCE_DATA, pin.size() + newPin.size());
	cmd[3] = char(0x80 + type);
	cmd[4] = char(pin.size() + newPin.size());
	cmd.append(pin);
	cmd.append(newPin);
	return transfer(false, cmd, type, quint8(pin.size()), true);
}

QPCSCReader::Result THALESCard::pinUnblock(QSmartCardData::PinType type, const QByteArray &puk,
	const QByteArray &newPin) const
{
	QByteArray cmd = command(RESET_RETRY_COUNTER, puk.size() + newPin.size());
	// With 0 here the card expects the PUK followed by the new code. Byte 3 names the code being
	// unblocked, not the PUK.
	cmd[2] = 0x00;
	cmd[3] = char(0x80 + type);
	cmd[4] = char(puk.size() + newPin.size());
	cmd.append(puk);
	cmd.append(newPin);
	return transfer(false, cmd, type, quint8(puk.size()), true);
}
