/*
 * Picks the command set for the card in a reader by its ATR and supplies the exchanges that both
 * card kinds share: sending codes, reading personal records and certificate files, and checking
 * whether the card is still the one shown. The factory overloads build a reader and pass it to one
 * function that compares ATRs and hands the reader to the subclass. Commands are copies of fixed
 * templates, patched by byte position before they go out. A file is selected before it is read, so
 * the SELECT and READ BINARY steps must keep their order.
 */
#include "Card.h"

#include "IDEMIACard.h"
#include "QPCSC.h"
#include "Settings.h"
#include "THALESCard.h"
#include "WaitFor.h"

#include <QtCore/QDateTime>
#include <QtCore/QLoggingCategory>

#include <openssl/crypto.h>

namespace {
Q_LOGGING_CATEGORY(cardLog, "qscrivo4.QSmartCard")

// Language identifier of the home language for the PIN pad's prompts.
constexpr quint16 homeLanguageId = 0x0425;

// Restores the buffer to "0" characters on every way out.
struct ApduWipe
{
	QByteArray &apdu;
	~ApduWipe() { apdu.fill('0'); }
};
}

// Templates are patched by index: 2 and 3 are P1 and P2, 4 is the length byte. A change to the
// layout must be followed wherever a copy is patched.
const QByteArray Card::CHANGE_REFERENCE_DATA = QByteArray::fromHex("0024000000");
const QByteArray Card::READ_BINARY = QByteArray::fromHex("00B0000000");
const QByteArray Card::RESET_RETRY_COUNTER = QByteArray::fromHex("002C000000");
const QByteArray Card::VERIFY = QByteArray::fromHex("0020000000");
const QByteArray Card::SELECT_MAIN_APPLICATION = QByteArray::fromHex("00A4040C10A000000077010800070000FE00000100");
const QByteArray Card::SELECT_QSCD_APPLICATION = QByteArray::fromHex("00A4040C1051534344204170706C69636174696F6E");
const QByteArray Card::SELECT_RECORD = QByteArray::fromHex("00A4020C025001");

// ATRs are kept as upper-case hex text, not as raw bytes, and are compared case-sensitively with
// what the reader reports.
const QByteArray Card::IDEMIA_ATR = QByteArrayLiteral("3BDB960080B1FE451F830012233F536549440F9000F1");
const QByteArray Card::IDEMIA_ATR2 = QByteArrayLiteral("3BDC960080B1FE451F830012233F54654944320F9000C3");
const QByteArray Card::THALES_ATR = QByteArrayLiteral("3BFF9600008031FE438031B85365494464B085051012233F1D");

Card::Card(char fillChar, std::unique_ptr<QPCSCReader> &&reader)
	: fillChar(fillChar)
	, reader(std::move(reader))
{}

Card::~Card() = default;

std::unique_ptr<Card> Card::card(const QString &readerName)
{
	auto context = std::make_unique<QPCSC::Context>();
	// The reader refers to the context, which stays at its heap address when the pointer moves
	// into the card. Without a supported card both are released here, the reader first.
	std::unique_ptr<Card> result = card(std::make_unique<QPCSCReader>(readerName, *context));
	if(result)
		result->ownContext = std::move(context);
	return result;
}

std::unique_ptr<Card> Card::card(const QString &readerName, const QPCSC::Context &context)
{
	return card(std::make_unique<QPCSCReader>(readerName, context));
}

std::unique_ptr<Card> Card::card(std::unique_ptr<QPCSCReader> &&reader)
{
	const QByteArray atr = reader->atr();
	// The reader is moved only on a match; otherwise it stays with the caller's pointer and is
	// released there.
	if(atr == IDEMIA_ATR || atr == IDEMIA_ATR2)
		return std::make_unique<IDEMIACard>(std::move(reader));
	if(atr == THALES_ATR)
		return std::make_unique<THALESCard>(std::move(reader));
	qCDebug(cardLog) << "Unsupported card";
	return {};
}

// PIN "1234" with fill byte 0xFF becomes 31 32 33 34 and eight times FF. Bytes after the twelfth
// are dropped.
QByteArray Card::pinTemplate(const QString &pin) const
{
	QByteArray result(12, fillChar);
	QByteArray utf8 = pin.toUtf8();
	std::copy_n(utf8.constData(), qMin<qsizetype>(utf8.size(), 12), result.data());
	// The UTF-8 copy holds the code in clear; OPENSSL_cleanse is a wipe that the compiler may not
	// optimise away, as it could a plain fill before destruction.
	if(!utf8.isEmpty())
		OPENSSL_cleanse(utf8.data(), size_t(utf8.size()));
	return result;
}

QByteArray Card::command(const QByteArray &templ, qsizetype extra)
{
	// Allocated at its full size and shrunk: the buffer keeps its capacity, so the codes
	// appended later never move into a new allocation and leave a copy behind.
	QByteArray cmd(templ.size() + extra, '\0');
	std::copy_n(templ.constData(), templ.size(), cmd.data());
	cmd.resize(templ.size());
	return cmd;
}

QPCSCReader::Result Card::transfer(bool verify, QByteArray &apdu, QSmartCardData::PinType type,
	quint8 newPINOffset, bool requestCurrentPIN) const
{
	// Declared first so that the wipe runs after either return value has been built. The lambda
	// below borrows apdu, so it has to be finished by then.
	ApduWipe wipe{apdu};
	if(!reader->isPinPad())
		return reader->transfer(apdu);

	// Stays 0 for a language other than the two below.
	quint16 lang = 0;
	const QString language = Settings::LANGUAGE.value();
	if(language == QLatin1String("en"))
		lang = 0x0409;
	else if(language == QLatin1String("xq"))
		lang = homeLanguageId;
	quint8 minlen = 4;
	if(type == QSmartCardData::Pin2Type)
		minlen = 5;
	else if(type == QSmartCardData::PukType)
		minlen = 8;
	const QPCSCReader *r = reader.get();
	return waitFor([r, &apdu, verify, lang, minlen, newPINOffset, requestCurrentPIN] {
		return r->transferCTL(apdu, verify, lang, minlen, newPINOffset, requestCurrentPIN);
	});
}

bool Card::readPersonalRecord(const QPCSCReader &reader, int record, QSmartCardDataPrivate *data)
{
	QByteArray select = SELECT_RECORD;
	// Index 6 is the last byte of the file identifier: record 8 selects 50 08.
	select[6] = char(record);
	if(!reader.transfer(select).ok())
		return false;
	const QPCSCReader::Result result = reader.transfer(READ_BINARY);
	if(!result.ok())
		return false;
	QString text = QString::fromUtf8(result.data).trimmed();
	// A record holding a single NUL character counts as empty; trimmed() does not remove it.
	if(text == QChar(u'\0'))
		text.clear();
	const QString format = QStringLiteral("dd MM yyyy");
	switch(record)
	{
	case QSmartCardData::Surname:
	case QSmartCardData::GivenNames:
	case QSmartCardData::Citizenship:
	case QSmartCardData::PersonalCode:
	case QSmartCardData::DocumentNumber:
		data->data[QSmartCardData::PersonalDataType(record)] = text;
		break;
	case QSmartCardData::BirthDate:
		// An empty birth date leaves the key out, which lets IDEMIACard::loadPersonalData derive
		// the date from the personal code. Otherwise the first ten characters are the date and the
		// rest is ignored.
		if(!text.isEmpty())
			data->data[QSmartCardData::BirthDate] = QDate::fromString(text.left(10), format);
		break;
	case QSmartCardData::Expiry:
		// Valid to the end of the printed day: "01 02 2030" becomes 1 February 2030, 23:59:59.
		data->data[QSmartCardData::Expiry] =
			QDateTime(QDate::fromString(text, format), QTime(0, 0)).addDays(1).addSecs(-1);
		break;
	default:
		break;
	}
	return true;
}

Card::Identity Card::identify(const QSmartCardData &shown) const
{
	const QString number = shown.data(QSmartCardData::DocumentNumber).toString();
	if(number.isEmpty())
	{
		const bool sign = shown.authCert().isNull();
		const QSslCertificate expected = sign ? shown.signCert() : shown.authCert();
		if(expected.isNull())
			return OtherCard;
		bool error = false;
		const QSslCertificate cert = readCertificate(sign, error);
		if(error)
			return NoAnswer;
		// A certificate file with size 0 gives a null certificate without an error, which differs
		// from the expected one and so means another card.
		return cert == expected ? SameCard : OtherCard;
	}
	QByteArray record = SELECT_RECORD;
	record[6] = char(QSmartCardData::DocumentNumber);
	QPCSCReader::Result result;
	for(const QByteArray &apdu: {personalDataFolder(), record, READ_BINARY})
	{
		result = reader->transfer(apdu);
		// No status word means the card is silent; a status word that reports failure is still an
		// answer, from a card without such a file.
		if(result.err || result.SW == 0)
			return NoAnswer;
		if(!result.ok())
			return OtherCard;
	}
	// Cleaned up as in readPersonalRecord, so that the same card compares equal.
	QString read = QString::fromUtf8(result.data).trimmed();
	if(read == QChar(u'\0'))
		read.clear();
	return read == number ? SameCard : OtherCard;
}

// Walks tag and length bytes. For 62 04 80 02 01 F4 and tag 0x80 it steps into 62, finds 80 and
// returns 0x01F4, 500.
quint16 Card::fileSize(const QByteArray &fcp, quint8 tag)
{
	for(qsizetype i = 0; i + 1 < fcp.size();)
	{
		const quint8 t = quint8(fcp[i]);
		const quint8 length = quint8(fcp[i + 1]);
		if(t == tag)
		{
			if(length < 2 || i + 2 + length > fcp.size())
				return 0;
			return quint16(quint8(fcp[i + 2]) << 8 | quint8(fcp[i + 3]));
		}
		// Bit 0x20 marks a constructed element: only its two header bytes are skipped, so its
		// children are searched next.
		i += (t & 0x20) ? 2 : 2 + length;
	}
	return 0;
}

// error is only ever set to true here, so the caller must start it as false. A size of 0 returns a
// null certificate and leaves error alone.
QSslCertificate Card::readCertFile(const QPCSCReader &reader, const QByteArray &select,
	quint8 sizeTag, bool shortReads, bool &error)
{
	const QPCSCReader::Result fcp = reader.transfer(select);
	if(!fcp.ok())
	{
		error = true;
		return QSslCertificate();
	}
	const quint16 size = fileSize(fcp.data, sizeTag);
	if(size == 0)
		return QSslCertificate();
	QByteArray der;
	der.reserve(size);
	while(der.size() < size)
	{
		// P1 bit 8 would name a short file identifier: offsets end at 0x7FFF.
		const qsizetype offset = der.size();
		if(offset > 0x7FFF)
		{
			error = true;
			return QSslCertificate();
		}
		QByteArray cmd = READ_BINARY;
		// Offset 300 is 0x012C, so P1 is 01 and P2 is 2C.
		cmd[2] = char(offset >> 8);
		cmd[3] = char(offset & 0xFF);
		// With full replies, 500 bytes are read as 192, 192 and 116.
		if(shortReads)
			cmd[4] = char(qMin<qsizetype>(0xC0, size - offset));
		const QPCSCReader::Result result = reader.transfer(cmd);
		// An empty reply must end the read, since the offset would not advance and the loop would
		// not finish.
		if(!result.ok() || result.data.isEmpty())
		{
			error = true;
			return QSslCertificate();
		}
		der.append(result.data);
	}
	return QSslCertificate(der, QSsl::Der);
}
