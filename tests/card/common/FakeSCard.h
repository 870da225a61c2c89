#pragma once

// A replaceable PC/SC layer for tests: answers the reader control calls (features, PIN
// properties, PIN pad verification and modification) as a PIN pad reader would, records
// every control call, and forwards everything else to pcsc-lite unless told otherwise.

#include "SCardApi.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMutex>

#include <reader.h>

#include <cstring>
#include <functional>

class FakeSCard: public SCardApi
{
public:
	struct Call { DWORD code; QByteArray input; };

	FakeSCard() { previous = SCardApi::setInstance(this); }
	~FakeSCard() override { SCardApi::setInstance(previous); }

	// Feature list entry: tag, length 4, control code big-endian.
	static QByteArray feature(quint8 tag, quint32 code)
	{
		QByteArray e(6, '\0');
		e[0] = char(tag);
		e[1] = 4;
		for(int i = 0; i < 4; ++i)
			e[2 + i] = char(code >> (24 - 8 * i));
		return e;
	}

	LONG control(SCARDHANDLE card, DWORD code, LPCVOID send, DWORD sendLength,
		LPVOID recv, DWORD recvLength, LPDWORD returned) override
	{
		const QByteArray input(static_cast<const char *>(send), send ? qsizetype(sendLength) : 0);
		{
			QMutexLocker lock(&mutex);
			calls.append({code, input});
		}
		QByteArray reply;
		LONG rv = SCARD_S_SUCCESS;
		if(code == CM_IOCTL_GET_FEATURE_REQUEST)
		{
			reply = features;
			rv = featureResult;
		}
		else if(code == pinPropertiesCode)
			reply = pinProperties;
		else if(onControl)
			rv = onControl(card, code, input, reply);
		else
			rv = SCARD_E_UNSUPPORTED_FEATURE;
		if(rv != SCARD_S_SUCCESS)
			return rv;
		if(DWORD(reply.size()) > recvLength)
			return SCARD_E_INSUFFICIENT_BUFFER;
		if(!reply.isEmpty())
			std::memcpy(recv, reply.constData(), size_t(reply.size()));
		*returned = DWORD(reply.size());
		return SCARD_S_SUCCESS;
	}

	LONG transmit(SCARDHANDLE card, const SCARD_IO_REQUEST *sendPci, LPCBYTE send, DWORD sendLength,
		SCARD_IO_REQUEST *recvPci, LPBYTE recv, LPDWORD recvLength) override
	{
		if(!onTransmit)
			return SCardApi::transmit(card, sendPci, send, sendLength, recvPci, recv, recvLength);
		QByteArray reply;
		const LONG rv = onTransmit(QByteArray(reinterpret_cast<const char *>(send), qsizetype(sendLength)), reply);
		if(rv != SCARD_S_SUCCESS)
			return rv;
		std::memcpy(recv, reply.constData(), size_t(reply.size()));
		*recvLength = DWORD(reply.size());
		return SCARD_S_SUCCESS;
	}

	// Sends an APDU to the real card, as a PIN pad does after inserting the digits.
	LONG forward(SCARDHANDLE card, const QByteArray &apdu, QByteArray &reply)
	{
		BYTE buffer[258];
		DWORD length = sizeof(buffer);
		const LONG rv = SCardApi::transmit(card, SCARD_PCI_T1, reinterpret_cast<LPCBYTE>(apdu.constData()),
			DWORD(apdu.size()), nullptr, buffer, &length);
		if(rv == SCARD_S_SUCCESS)
			reply = QByteArray(reinterpret_cast<const char *>(buffer), qsizetype(length));
		return rv;
	}

	QList<Call> takeCalls()
	{
		QMutexLocker lock(&mutex);
		return std::exchange(calls, {});
	}

	QByteArray features;
	LONG featureResult = SCARD_S_SUCCESS;
	DWORD pinPropertiesCode = 0x4233000A;
	QByteArray pinProperties;
	std::function<LONG(SCARDHANDLE, DWORD, const QByteArray &, QByteArray &)> onControl;
	std::function<LONG(const QByteArray &, QByteArray &)> onTransmit;

private:
	SCardApi *previous = nullptr;
	QMutex mutex;
	QList<Call> calls;
};
