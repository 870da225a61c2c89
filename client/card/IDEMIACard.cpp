/*
 * Carries out the card operations for IDEMIA cards on top of the exchanges in Card. Loading fills
 * what the record lacks, personal data first, then certificates, and finishes with the retry
 * counters. Code operations build an APDU in a buffer from command() and send it through
 * Card::transfer, which overwrites it afterwards. PIN2 belongs to the QSCD application, so that
 * application is selected before PIN2 is changed, unblocked or has its counter read.
 */
#include "IDEMIACard.h"

#include "IKValidator.h"
#include "SslCertificate.h"
#include "TLV.h"

const QByteArray IDEMIACard::SELECT_PERSONAL_DATA = QByteArray::fromHex("00A4090C043F005000");
// P2 is 04 here but 0C for the personal-data folder: readCertFile needs the control parameters in
// the reply to learn the size.
const QByteArray IDEMIACard::SELECT_AUTH_CERT = QByteArray::fromHex("00A40904063F00ADF1340100");
const QByteArray IDEMIACard::SELECT_SIGN_CERT = QByteArray::fromHex("00A40904063F00ADF2341F00");
// The object named in each GET DATA (BF8101, BF8102, BF8105) must agree with the tag
// updateCounters looks for in the reply.
const QByteArray IDEMIACard::GET_DATA_PIN1 = QByteArray::fromHex("00CB3FFF0A4D087006BF810102A08000");
const QByteArray IDEMIACard::GET_DATA_PUK = QByteArray::fromHex("00CB3FFF0A4D087006BF810202A08000");
const QByteArray IDEMIACard::GET_DATA_PIN2 = QByteArray::fromHex("00CB3FFF0A4D087006BF810502A08000");

namespace {
// The P2 value that names a code to the card.
char reference(QSmartCardData::PinType type)
{
	switch(type)
	{
	case QSmartCardData::Pin1Type: return 0x01;
	case QSmartCardData::Pin2Type: return char(0x85);
	case QSmartCardData::PukType: return 0x02;
	}
	return 0;
}
}

IDEMIACard::IDEMIACard(std::unique_ptr<QPCSCReader> &&reader)
	: Card(char(0xFF), std::move(reader))
{}

QSslCertificate IDEMIACard::readCert(const QPCSCReader &reader, const QByteArray &select)
{
	bool error = false;
	// The error flag is dropped: a failed read and an empty file both come back as a null
	// certificate. Cards with the second ATR are read in short pieces.
	return readCertFile(reader, select, 0x80, reader.atr() == IDEMIA_ATR2, error);
}

const QByteArray &IDEMIACard::personalDataFolder() const
{
	return SELECT_PERSONAL_DATA;
}

QSslCertificate IDEMIACard::readCertificate(bool sign, bool &error) const
{
	// Unlike readCert it passes error on, which identify needs to tell a silent card from a
	// different one.
	return readCertFile(*reader, sign ? SELECT_SIGN_CERT : SELECT_AUTH_CERT, 0x80, reader->atr() == IDEMIA_ATR2, error);
}

bool IDEMIACard::loadPersonalData(QSmartCardData &data) const
{
	QSmartCardDataPrivate *d = data.write();
	// Records are read only into an empty record. When the folder cannot be selected, loading goes
	// on with the certificates.
	if(d->data.isEmpty() && reader->transfer(SELECT_PERSONAL_DATA).ok())
	{
		for(int record = 1; record <= 8; ++record)
		{
			if(!readPersonalRecord(*reader, record, d))
				return false;
		}
	}
	if(d->authCert.isNull())
		d->authCert = readCert(*reader, SELECT_AUTH_CERT);
	if(d->signCert.isNull())
		d->signCert = readCert(*reader, SELECT_SIGN_CERT);
	if(d->authCert.isNull() || d->signCert.isNull())
		return false;
	// Must follow the certificate reads, because the personal code comes from the authentication
	// certificate.
	if(!d->data.contains(QSmartCardData::BirthDate))
		d->data[QSmartCardData::BirthDate] = IKValidator::birthDate(SslCertificate(d->authCert).personalCode());
	return updateCounters(data);
}

bool IDEMIACard::updateCounters(QSmartCardData &data) const
{
	QSmartCardDataPrivate *d = data.write();
	// A command that fails (an error status, a card pulled mid-read) fails the read; a reply
	// without the counter element keeps that counter as it was.
	auto counter = [&](const QByteArray &apdu, quint32 object, QSmartCardData::PinType type) {
		const QPCSCReader::Result result = reader->transfer(apdu);
		if(!result.ok())
			return false;
		// The first value byte of 9B, inside A0 inside the object, is the number of tries left.
		const TLV info = TLV(result.data).find(object).find(0xA0).find(0x9B);
		if(info && info.length > 0)
			d->retry[type] = info.data[0];
		return true;
	};
	reader->transfer(SELECT_MAIN_APPLICATION);
	if(!counter(GET_DATA_PIN1, 0xBF8101, QSmartCardData::Pin1Type) ||
		!counter(GET_DATA_PUK, 0xBF8102, QSmartCardData::PukType))
		return false;
	// PIN2's counter is read last, and the QSCD application is left selected.
	reader->transfer(SELECT_QSCD_APPLICATION);
	return counter(GET_DATA_PIN2, 0xBF8105, QSmartCardData::Pin2Type);
}

QPCSCReader::Result IDEMIACard::pinChange(QSmartCardData::PinType type, const QByteArray &pin,
	const QByteArray &newPin) const
{
	if(type == QSmartCardData::Pin2Type)
	{
		QPCSCReader::Result result = reader->transfer(SELECT_QSCD_APPLICATION);
		if(!result.ok())
			return result;
	}
	QByteArray cmd = command(CHANGE_REFERENCE_DATA, pin.size() + newPin.size());
	cmd[3] = reference(type);
	// With two 12-byte templates the length byte is 24 (0x18), and the new code starts at offset
	// 12, which transfer() is told for the PIN pad.
	cmd[4] = char(pin.size() + newPin.size());
	cmd.append(pin);
	cmd.append(newPin);
	return transfer(false, cmd, type, quint8(pin.size()), true);
}

QPCSCReader::Result IDEMIACard::pinUnblock(QSmartCardData::PinType type, const QByteArray &puk,
	const QByteArray &newPin) const
{
	QByteArray verify = command(VERIFY, puk.size());
	verify[3] = reference(QSmartCardData::PukType);
	verify[4] = char(puk.size());
	verify.append(puk);
	// The PUK must be accepted first: the reset below carries the new code alone and relies on
	// this verification. A refused PUK ends the operation before the PIN is touched.
	QPCSCReader::Result result = transfer(true, verify, QSmartCardData::PukType, 0, false);
	if(!result.ok())
		return result;
	if(type == QSmartCardData::Pin2Type)
	{
		result = reader->transfer(SELECT_QSCD_APPLICATION);
		if(!result.ok())
			return result;
	}
	QByteArray cmd = command(RESET_RETRY_COUNTER, newPin.size());
	// P1 02 says that the data field holds just the new code, without the PUK.
	cmd[2] = 0x02;
	cmd[3] = reference(type);
	cmd[4] = char(newPin.size());
	cmd.append(newPin);
	return transfer(false, cmd, type, 0, false);
}
