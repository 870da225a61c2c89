#pragma once

#include <QtCore/QLibrary>

#include "PKCS11Api.h"

// One loaded PKCS#11 module, initialised for use from several threads. Always held through a
// shared pointer (QPKCS11::loadLibrary); C_Finalize runs when the last holder lets go.
class QPKCS11Library
{
public:
	explicit QPKCS11Library(const QString &path);
	~QPKCS11Library();
	QPKCS11Library(const QPKCS11Library &) = delete;
	QPKCS11Library &operator=(const QPKCS11Library &) = delete;

	// Null when the module cannot be used.
	CK_FUNCTION_LIST *functions() const { return f; }
	bool isValid() const { return f != nullptr; }

	// The path the module was loaded for, as given.
	const QString loadedPath;
	QLibrary lib;
	CK_FUNCTION_LIST *f = nullptr;
	// The module wants a login before every key operation.
	bool alwaysLogin = false;
};
