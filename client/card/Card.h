#pragma once

#include "QPCSCReader.h"
#include "QSmartCardData.h"

#include <memory>

// The command set of one identity-card kind, told apart by the card's ATR. One object
// lives for one operation of the card model, which connects `reader` itself.
class Card
{
public:
	virtual ~Card();

	virtual QPCSCReader::Result pinChange(QSmartCardData::PinType type, const QByteArray &pin,
		const QByteArray &newPin) const = 0;
	// Personal data, certificates and counters into the record (this copy only).
	virtual bool loadPersonalData(QSmartCardData &data) const = 0;
	// The code as UTF-8 brought to 12 bytes with fillChar; an empty code gives 12 fill bytes.
	virtual QByteArray pinTemplate(const QString &pin) const;
	virtual QPCSCReader::Result pinUnblock(QSmartCardData::PinType type, const QByteArray &puk,
		const QByteArray &newPin) const = 0;
	virtual bool updateCounters(QSmartCardData &data) const = 0;

	// What the card in the reader is, measured against the record of the card shown.
	enum Identity
	{
		SameCard,   // the document number (for a record without one, the certificate) agrees
		OtherCard,  // it differs, or the card has no such file
		NoAnswer,   // the card did not answer (pulled, reset) or its certificate read failed
	};
	// Reads the document number, or for a record without one the authentication certificate
	// (the signing one when there is none), and compares it with the record's. Sends no code.
	Identity identify(const QSmartCardData &shown) const;

	// The card in the reader, or null when its ATR is none of the supported ones. It talks
	// to the reader on a PC/SC context of its own: a connect that waits for another
	// program's transaction then holds up no other thread of this one (pcsc-lite keeps its
	// process-wide lock while a call waits for a context that another call is using).
	static std::unique_ptr<Card> card(const QString &reader);
	// The same on a context of the caller's own, which must outlive the card object.
	static std::unique_ptr<Card> card(const QString &reader, const QPCSC::Context &context);

	// Sends an APDU that carries codes, through the PIN pad when the reader has one;
	// afterwards every byte of apdu is "0".
	QPCSCReader::Result transfer(bool verify, QByteArray &apdu, QSmartCardData::PinType type,
		quint8 newPINOffset, bool requestCurrentPIN) const;

	// Reads one personal-data record and stores it as its number asks.
	static bool readPersonalRecord(const QPCSCReader &reader, int record, QSmartCardDataPrivate *data);
	// Reads a certificate file: SELECT (file control parameters with the size under
	// sizeTag), then READ BINARY from the bytes received so far until the size is reached,
	// each with Le 00 or, with shortReads, at most 0xC0. error is set when a command fails,
	// a reply brings no data or the offset leaves READ BINARY's range.
	static QSslCertificate readCertFile(const QPCSCReader &reader, const QByteArray &select,
		quint8 sizeTag, bool shortReads, bool &error);
	// File size from file control parameters: the first two value bytes of the element
	// with the tag; 0 when there is none or it is too short.
	static quint16 fileSize(const QByteArray &fcp, quint8 tag);

	static const QByteArray CHANGE_REFERENCE_DATA;
	static const QByteArray READ_BINARY;
	static const QByteArray RESET_RETRY_COUNTER;
	static const QByteArray VERIFY;
	static const QByteArray SELECT_MAIN_APPLICATION;
	static const QByteArray SELECT_QSCD_APPLICATION;
	static const QByteArray SELECT_RECORD;

	static const QByteArray IDEMIA_ATR;
	static const QByteArray IDEMIA_ATR2;
	static const QByteArray THALES_ATR;

private:
	// The context of a card made without one; released after the reader.
	std::unique_ptr<QPCSC::Context> ownContext;

public:
	const char fillChar;
	std::unique_ptr<QPCSCReader> reader;

protected:
	Card(char fillChar, std::unique_ptr<QPCSCReader> &&reader);
	static std::unique_ptr<Card> card(std::unique_ptr<QPCSCReader> &&reader);
	// The kind's SELECT of the personal-data folder, and its read of one certificate file.
	virtual const QByteArray &personalDataFolder() const = 0;
	virtual QSslCertificate readCertificate(bool sign, bool &error) const = 0;
	// A command template copy with room for data, so that appending codes never moves it.
	static QByteArray command(const QByteArray &templ, qsizetype extra);

private:
	Q_DISABLE_COPY(Card)
};
