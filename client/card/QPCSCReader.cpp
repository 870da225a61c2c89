/*
 * Talks to one smart card reader through PC/SC: it reads the reader's state, exchanges APDUs and
 * runs PIN entry on the reader's own keypad. Construction takes a context and reads the state
 * once; connect() then opens the card and starts a transaction, and later card calls use that
 * handle. transfer() sends a command through Private::exchange and follows the card's length
 * replies, while transferCTL() puts the APDU behind a PIN block and sends both as a reader control
 * call. In a Result, err is the PC/SC code and SW the card's status word. The destructor ends the
 * transaction, then closes the card.
 */
#include "QPCSCReader.h"

#include "QPCSC.h"
#include "QPCSC_p.h"
#include "SCardApi.h"

#include <reader.h>

#include <openssl/crypto.h>

#include <array>

namespace {

// Returns result unchanged, so a call can be logged and compared in one expression. The cast keeps
// a negative LONG readable as its 32-bit code, such as 80100004.
LONG logged(const char *call, LONG result)
{
	qCDebug(scardLog).nospace().noquote() << call << ": 0x" << QByteArray::number(quint32(result), 16);
	return result;
}

// VERIFY, CHANGE REFERENCE DATA and RESET RETRY COUNTER carry codes in their data.
bool carriesCode(const char *apdu, qsizetype size)
{
	if(size < 2)
		return false;
	switch(quint8(apdu[1]))
	{
	case 0x20:
	case 0x24:
	case 0x2C:
		return true;
	default:
		return false;
	}
}

// Each hidden byte becomes two asterisks, so the length still shows: 00 20 00 01 04 31 32 33 34
// logs as 0020000104 and eight asterisks. Five bytes or fewer carry no data and are shown whole.
QByteArray logText(const char *apdu, qsizetype size)
{
	if(!carriesCode(apdu, size) || size <= 5)
		return QByteArray::fromRawData(apdu, size).toHex();
	return QByteArray::fromRawData(apdu, 5).toHex() + QByteArray((size - 5) * 2, '*');
}

// The caller must hold the only reference: data() detaches a shared array, and the wipe would then
// hit the new copy.
void wipe(QByteArray &buffer)
{
	if(!buffer.isEmpty())
		OPENSSL_cleanse(buffer.data(), size_t(buffer.size()));
}

}

class QPCSCReader::Private
{
public:
	// The process's context when the reader was made; QPCSC may replace its own meanwhile.
	SCARDCONTEXT context = 0;
	SCARDHANDLE card = 0;
	SCARD_IO_REQUEST io{SCARD_PROTOCOL_UNDEFINED, sizeof(SCARD_IO_REQUEST)};
	SCARD_READERSTATE state{};
	// state.szReader points into this array, so it must not change after init().
	QByteArray reader;
	bool isTransacted = false;
	// Cache of features(), which is const. Empty means not read yet or nothing found, and the next
	// call asks again.
	mutable QHash<quint8, quint32> ioctl;

	int protocol() const { return io.dwProtocol == SCARD_PROTOCOL_T1 ? 1 : 0; }
	// Reads the reader's state on context.
	void init(const QString &name)
	{
		reader = name.toUtf8();
		state.szReader = reader.constData();
		// UNAWARE with a zero timeout returns the current state at once instead of waiting for a
		// change. Without a context the state stays zero, and the reader counts as having no card.
		state.dwCurrentState = SCARD_STATE_UNAWARE;
		if(context)
			logged("SCardGetStatusChange", SCardApi::instance()->getStatusChange(context, 0, &state, 1));
	}
	QPCSCReader::Result exchange(const char *apdu, qsizetype size) const;
	void logReply(const QPCSCReader::Result &result) const;
};

void QPCSCReader::Private::logReply(const QPCSCReader::Result &result) const
{
	qCDebug(apduLog).nospace().noquote() << "T" << protocol() << "< "
		<< QByteArray::number(result.SW, 16).rightJustified(4, '0');
	if(!result.data.isEmpty())
		qCDebug(apduLog).nospace().noquote() << result.data.toHex();
}

QPCSCReader::Result QPCSCReader::Private::exchange(const char *apdu, qsizetype size) const
{
	qCDebug(apduLog).nospace().noquote() << "T" << protocol() << "> " << ::logText(apdu, size);
	std::array<BYTE, 1024> buffer{};
	DWORD length = DWORD(buffer.size());
	const LONG rv = logged("SCardTransmit", SCardApi::instance()->transmit(card, &io,
		reinterpret_cast<LPCBYTE>(apdu), DWORD(size), nullptr, buffer.data(), &length));
	if(rv != SCARD_S_SUCCESS)
		return {{}, 0, quint32(rv)};
	length = qMin<DWORD>(length, DWORD(buffer.size()));
	QPCSCReader::Result result;
	// The last two bytes are the status word: a reply of 6A 82 gives SW 0x6A82 and no data. A
	// shorter reply leaves SW at 0, so ok() is false although err is 0.
	if(length >= 2)
	{
		result.SW = quint16((buffer[length - 2] << 8) | buffer[length - 1]);
		result.data = QByteArray(reinterpret_cast<const char *>(buffer.data()), qsizetype(length - 2));
	}
	OPENSSL_cleanse(buffer.data(), buffer.size());
	logReply(result);
	return result;
}

QPCSCReader::QPCSCReader(const QString &reader, QPCSC *parent)
	: d(new Private)
{
	{
		// Only the copy of the handle needs the lock; init() calls PC/SC after it is released.
		// parent lends its context but does not become the QObject parent, so the caller owns the
		// reader.
		QMutexLocker lock(&parent->d->contextMutex);
		d->context = parent->d->context;
	}
	d->init(reader);
}

QPCSCReader::QPCSCReader(const QString &reader, const QPCSC::Context &context)
	: d(new Private)
{
	d->context = SCARDCONTEXT(context.handle);
	d->init(reader);
}

QPCSCReader::~QPCSCReader()
{
	SCardApi *api = SCardApi::instance();
	// The transaction belongs to the card handle, so it ends before the disconnect.
	if(d->isTransacted)
		logged("SCardEndTransaction", api->endTransaction(d->card, SCARD_LEAVE_CARD));
	if(d->card)
		logged("SCardDisconnect", api->disconnect(d->card, SCARD_LEAVE_CARD));
	delete d;
}

QByteArray QPCSCReader::atr() const
{
	if(!isPresent())
		return {};
	const DWORD size = qMin<DWORD>(d->state.cbAtr, MAX_ATR_SIZE);
	return QByteArray::fromRawData(reinterpret_cast<const char *>(d->state.rgbAtr), qsizetype(size)).toHex().toUpper();
}

unsigned long QPCSCReader::state() const
{
	return d->state.dwEventState;
}

QPCSCReader::Result QPCSCReader::control(quint32 code, const QByteArray &input, int outputSize) const
{
	QByteArray output(qMax(outputSize, 0), '\0');
	DWORD size = 0;
	const LONG rv = logged("SCardControl", SCardApi::instance()->control(d->card, code,
		input.isEmpty() ? nullptr : input.constData(), DWORD(input.size()), output.data(), DWORD(output.size()), &size));
	Result result;
	// SW stays 0 here, so ok() is false even on success; callers check err instead.
	result.err = quint32(rv);
	if(rv == SCARD_S_SUCCESS)
		result.data = output.left(qsizetype(qMin<DWORD>(size, DWORD(output.size()))));
	return result;
}

bool QPCSCReader::isPresent() const
{
	return d->state.dwEventState & SCARD_STATE_PRESENT;
}

QString QPCSCReader::name() const
{
	return QString::fromLocal8Bit(d->reader);
}

bool QPCSCReader::connect(int mode)
{
	SCardApi *api = SCardApi::instance();
	DWORD protocol = SCARD_PROTOCOL_UNDEFINED;
	SCARDHANDLE card = 0;
	if(logged("SCardConnect", api->connect(d->context, d->reader.constData(), DWORD(mode),
			SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol)) != SCARD_S_SUCCESS)
		return false;
	d->card = card;
	d->io.dwProtocol = protocol;
	// A failed begin does not fail connect(): the card can still be used, without exclusive
	// access, and the destructor skips the end call.
	d->isTransacted = logged("SCardBeginTransaction", api->beginTransaction(d->card)) == SCARD_S_SUCCESS;
	return true;
}

QHash<quint8, quint32> QPCSCReader::features() const
{
	if(!d->ioctl.isEmpty())
		return d->ioctl;
	std::array<BYTE, 19 * 6> feature{};
	DWORD size = 0;
	const LONG rv = logged("SCardControl", SCardApi::instance()->control(d->card, CM_IOCTL_GET_FEATURE_REQUEST,
		nullptr, 0, feature.data(), DWORD(feature.size()), &size));
	// A size that is no multiple of 6 is not a list of whole records, so nothing is taken from it.
	if(rv != SCARD_S_SUCCESS || size > feature.size() || size % 6 != 0)
		return d->ioctl;
	for(DWORD i = 0; i < size; i += 6)
	{
		const quint8 tag = feature[i];
		if(tag == 0)
			continue;
		// A record is a tag, a length byte and a big-endian code: 06 04 42 00 0D 48 stores
		// 0x42000D48 under tag 6.
		d->ioctl[tag] = quint32(feature[i + 2]) << 24 | quint32(feature[i + 3]) << 16 |
			quint32(feature[i + 4]) << 8 | quint32(feature[i + 5]);
	}
	return d->ioctl;
}

bool QPCSCReader::isPinPad() const
{
	if(d->reader.contains("HID Global OMNIKEY 3x21 Smart Card Reader") ||
		d->reader.contains("HID Global OMNIKEY 6121 Smart Card Reader"))
		return false;
	if(qEnvironmentVariableIsSet("QUERNLIB_NOPINPAD"))
		return false;
	const QHash<quint8, quint32> list = features();
	return list.contains(FEATURE_VERIFY_PIN_DIRECT) || list.contains(FEATURE_VERIFY_PIN_START);
}

QByteArray QPCSCReader::logText(const QByteArray &apdu)
{
	return ::logText(apdu.constData(), apdu.size());
}

// Repeats the exchange while the card answers with a length. After 61 10 the data so far goes to
// prefix and GET RESPONSE asks for 16 bytes; after 6C 10 the same command is sent again with 16 as
// its fifth byte. Another status word, a PC/SC error or the step limit ends the loop, and the last
// SW and err are returned with the collected data in front.
QPCSCReader::Result QPCSCReader::transfer(const QByteArray &apdu) const
{
	// The command of each step: the caller's APDU, a GET RESPONSE, or a copy with the
	// length the card asked for (wiped afterwards: it may carry codes).
	QByteArray resend;
	QByteArray getResponse("\x00\xC0\x00\x00\x00", 5);
	const char *command = apdu.constData();
	qsizetype size = apdu.size();
	QByteArray prefix;
	Result result;
	for(int step = 0;; ++step)
	{
		result = d->exchange(command, size);
		if(result.err || step >= maxChainSteps)
			break;
		const quint8 sw1 = quint8(result.SW >> 8);
		const char sw2 = char(result.SW & 0xFF);
		if(sw1 == 0x61)
		{
			prefix += result.data;
			getResponse[4] = sw2;
			command = getResponse.constData();
			size = getResponse.size();
		}
		else if(sw1 == 0x6C && size >= 5)
		{
			// command may point into resend: copy it before the old one is wiped.
			QByteArray next(command, size);
			next[4] = sw2;
			wipe(resend);
			resend = std::move(next);
			command = resend.constData();
			size = resend.size();
		}
		else
			break;
	}
	wipe(resend);
	if(!prefix.isEmpty())
		result.data.prepend(prefix);
	return result;
}

QPCSCReader::Result QPCSCReader::transferCTL(const QByteArray &apdu, bool verify, quint16 lang,
	quint8 minlen, quint8 newPINOffset, bool requestCurrentPIN) const
{
	SCardApi *api = SCardApi::instance();
	const QHash<quint8, quint32> list = features();

	bool display = false;
	// The first two bytes form a little-endian layout value; zero means no display, and the PIN
	// block then asks for no messages. A reader without this feature is treated the same.
	if(quint32 code = list.value(FEATURE_IFD_PIN_PROPERTIES))
	{
		std::array<BYTE, 4> properties{};
		DWORD size = 0;
		if(logged("SCardControl", api->control(d->card, code, nullptr, 0,
				properties.data(), DWORD(properties.size()), &size)) == SCARD_S_SUCCESS && size >= 2)
			display = (properties[0] | properties[1] << 8) != 0;
	}

	// Written little-endian into the PIN block: a 13-byte APDU gives 0D 00 00 00.
	const quint32 length = quint32(apdu.size());
	QByteArray cmd;
	if(verify)
	{
		cmd = QByteArray(19, '\0');
		cmd[0] = 0x1E; // bTimerOut
		cmd[1] = 0x1E; // bTimerOut2
		cmd[2] = 0x02; // bmFormatString: ASCII, left justified
		cmd[3] = 0x00; // bmPINBlockString
		cmd[4] = 0x00; // bmPINLengthFormat
		cmd[5] = 0x0C; // wPINMaxExtraDigit: maximum
		cmd[6] = char(minlen); //                  minimum
		cmd[7] = 0x02; // bEntryValidationCondition: validation key
		cmd[8] = char(display ? 0xFF : 0x00); // bNumberMessage
		cmd[9] = char(lang & 0xFF); // wLangId
		cmd[10] = char(lang >> 8);
		cmd[11] = 0x00; // bMsgIndex
		// bTeoPrologue 12..14 stay zero
		for(int i = 0; i < 4; ++i) // ulDataLength
			cmd[15 + i] = char((length >> (8 * i)) & 0xFF);
	}
	else
	{
		cmd = QByteArray(24, '\0');
		cmd[0] = 0x1E; // bTimerOut
		cmd[1] = 0x1E; // bTimerOut2
		cmd[2] = 0x02; // bmFormatString
		cmd[3] = 0x00; // bmPINBlockString
		cmd[4] = 0x00; // bmPINLengthFormat
		cmd[5] = 0x00; // bInsertionOffsetOld
		cmd[6] = char(newPINOffset); // bInsertionOffsetNew
		cmd[7] = 0x0C; // wPINMaxExtraDigit: maximum
		cmd[8] = char(minlen); //                  minimum
		cmd[9] = char(requestCurrentPIN ? 0x03 : 0x01); // bConfirmPIN
		cmd[10] = 0x02; // bEntryValidationCondition
		cmd[11] = char(display ? 0x03 : 0x00); // bNumberMessage
		cmd[12] = char(lang & 0xFF); // wLangId
		cmd[13] = char(lang >> 8);
		// The message numbers run 0, 1, 2 when the current PIN is asked for first, otherwise 1, 2,
		// 3.
		cmd[14] = char(requestCurrentPIN ? 0x00 : 0x01); // bMsgIndex1
		cmd[15] = char(requestCurrentPIN ? 0x01 : 0x02); // bMsgIndex2
		cmd[16] = char(requestCurrentPIN ? 0x02 : 0x03); // bMsgIndex3
		// bTeoPrologue 17..19 stay zero
		for(int i = 0; i < 4; ++i) // ulDataLength
			cmd[20 + i] = char((length >> (8 * i)) & 0xFF);
	}
	// Marks where the PIN block ends, 19 or 24 bytes in, so the log shows the block in clear and
	// the APDU through logText().
	const qsizetype header = cmd.size();
	cmd.append(apdu);

	quint32 code = 0;
	// START is preferred where the reader lists both; the FINISH call below then collects the
	// reply.
	if(verify)
		code = list.value(FEATURE_VERIFY_PIN_START) ? list.value(FEATURE_VERIFY_PIN_START) : list.value(FEATURE_VERIFY_PIN_DIRECT);
	else
		code = list.value(FEATURE_MODIFY_PIN_START) ? list.value(FEATURE_MODIFY_PIN_START) : list.value(FEATURE_MODIFY_PIN_DIRECT);

	qCDebug(apduLog).nospace().noquote() << "T" << d->protocol() << "> " << logText(apdu);
	qCDebug(apduLog).nospace().noquote() << "CTL" << "> " << cmd.left(header).toHex() << logText(apdu);

	std::array<BYTE, 258> buffer{};
	DWORD size = 0;
	LONG rv = logged("SCardControl", api->control(d->card, code, cmd.constData(), DWORD(cmd.size()),
		buffer.data(), DWORD(buffer.size()), &size));
	wipe(cmd);

	if(quint32 finish = list.value(verify ? FEATURE_VERIFY_PIN_FINISH : FEATURE_MODIFY_PIN_FINISH))
	{
		// The reply is now read from this call's output, so the size set by the first call must
		// not carry over.
		size = 0;
		rv = logged("SCardControl", api->control(d->card, finish, nullptr, 0,
			buffer.data(), DWORD(buffer.size()), &size));
	}

	Result result;
	result.err = quint32(rv);
	size = qMin<DWORD>(size, DWORD(buffer.size()));
	if(rv == SCARD_S_SUCCESS && size >= 2)
	{
		result.SW = quint16((buffer[size - 2] << 8) | buffer[size - 1]);
		result.data = QByteArray(reinterpret_cast<const char *>(buffer.data()), qsizetype(size - 2));
	}
	OPENSSL_cleanse(buffer.data(), buffer.size());
	d->logReply(result);
	return result;
}
