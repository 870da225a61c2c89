#pragma once

#include <winscard.h>

// The PC/SC calls of the reader layer. The default object forwards to pcsc-lite; a test
// installs its own (for example a PIN pad over a reader that has none) with setInstance.
class SCardApi
{
public:
	virtual ~SCardApi();

	virtual LONG establishContext(DWORD scope, SCARDCONTEXT *context);
	virtual LONG releaseContext(SCARDCONTEXT context);
	virtual LONG isValidContext(SCARDCONTEXT context);
	virtual LONG listReaders(SCARDCONTEXT context, LPSTR readers, LPDWORD size);
	virtual LONG getStatusChange(SCARDCONTEXT context, DWORD timeout, SCARD_READERSTATE *states, DWORD count);
	virtual LONG cancel(SCARDCONTEXT context);
	virtual LONG connect(SCARDCONTEXT context, LPCSTR reader, DWORD shareMode, DWORD protocols,
		SCARDHANDLE *card, LPDWORD activeProtocol);
	virtual LONG disconnect(SCARDHANDLE card, DWORD disposition);
	virtual LONG beginTransaction(SCARDHANDLE card);
	virtual LONG endTransaction(SCARDHANDLE card, DWORD disposition);
	virtual LONG transmit(SCARDHANDLE card, const SCARD_IO_REQUEST *sendPci, LPCBYTE send, DWORD sendLength,
		SCARD_IO_REQUEST *recvPci, LPBYTE recv, LPDWORD recvLength);
	virtual LONG control(SCARDHANDLE card, DWORD code, LPCVOID send, DWORD sendLength,
		LPVOID recv, DWORD recvLength, LPDWORD returned);

	// The object in use; never null.
	static SCardApi *instance();
	// Installs another object (null restores the default) and returns the previous one.
	// The caller keeps ownership of what it installs.
	static SCardApi *setInstance(SCardApi *api);
};
