/*
 * Passes smart-card calls straight to pcsc-lite and returns its result codes unchanged. Callers
 * reach the methods through instance(), which loads one process-wide pointer, so a replacement
 * object set with setInstance() takes over every later lookup.
 */
#include "SCardApi.h"

#include <atomic>

namespace {
SCardApi defaultApi;
// Atomic, so that one thread can swap the object while another looks it up. The swap does not wait
// for calls already running on the old object, which must outlive them.
std::atomic<SCardApi *> current{&defaultApi};
}

SCardApi::~SCardApi() = default;

LONG SCardApi::establishContext(DWORD scope, SCARDCONTEXT *context)
{
	return SCardEstablishContext(scope, nullptr, nullptr, context);
}

LONG SCardApi::releaseContext(SCARDCONTEXT context)
{
	return SCardReleaseContext(context);
}

LONG SCardApi::isValidContext(SCARDCONTEXT context)
{
	return SCardIsValidContext(context);
}

// The null group argument asks for readers of all groups. Names come back as consecutive
// null-terminated strings, closed by an empty one.
LONG SCardApi::listReaders(SCARDCONTEXT context, LPSTR readers, LPDWORD size)
{
	return SCardListReaders(context, nullptr, readers, size);
}

LONG SCardApi::getStatusChange(SCARDCONTEXT context, DWORD timeout, SCARD_READERSTATE *states, DWORD count)
{
	return SCardGetStatusChange(context, timeout, states, count);
}

// Ends a getStatusChange that is blocking on the same context, so it is called from another
// thread.
LONG SCardApi::cancel(SCARDCONTEXT context)
{
	return SCardCancel(context);
}

LONG SCardApi::connect(SCARDCONTEXT context, LPCSTR reader, DWORD shareMode, DWORD protocols,
	SCARDHANDLE *card, LPDWORD activeProtocol)
{
	return SCardConnect(context, reader, shareMode, protocols, card, activeProtocol);
}

LONG SCardApi::disconnect(SCARDHANDLE card, DWORD disposition)
{
	return SCardDisconnect(card, disposition);
}

LONG SCardApi::beginTransaction(SCARDHANDLE card)
{
	return SCardBeginTransaction(card);
}

LONG SCardApi::endTransaction(SCARDHANDLE card, DWORD disposition)
{
	return SCardEndTransaction(card, disposition);
}

LONG SCardApi::transmit(SCARDHANDLE card, const SCARD_IO_REQUEST *sendPci, LPCBYTE send, DWORD sendLength,
	SCARD_IO_REQUEST *recvPci, LPBYTE recv, LPDWORD recvLength)
{
	return SCardTransmit(card, sendPci, send, sendLength, recvPci, recv, recvLength);
}

LONG SCardApi::control(SCARDHANDLE card, DWORD code, LPCVOID send, DWORD sendLength,
	LPVOID recv, DWORD recvLength, LPDWORD returned)
{
	return SCardControl(card, code, send, sendLength, recv, recvLength, returned);
}

SCardApi *SCardApi::instance()
{
	return current.load();
}

// The returned pointer may be the built-in static object, so never delete it blindly; pass it back
// here to restore the earlier state.
SCardApi *SCardApi::setInstance(SCardApi *api)
{
	return current.exchange(api ? api : &defaultApi);
}
