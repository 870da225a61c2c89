/*
 * Loads a PKCS#11 module, takes its function table and initialises it, resetting f to null when
 * either step fails so that the object reads as invalid and the destructor skips C_Finalize.
 */
#include "QPKCS11Library.h"

#include <QtCore/QDebug>

QPKCS11Library::QPKCS11Library(const QString &path)
	: loadedPath(path)
	, lib(path)
{
	qWarning() << "Loading:" << path;
	auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(lib.resolve("C_GetFunctionList"));
	if(!getFunctionList || getFunctionList(&f) != CKR_OK || !f)
	{
		qWarning() << "Failed to resolve symbols" << lib.errorString();
		f = nullptr;
		return;
	}

	// CKF_OS_LOCKING_OK without mutex callbacks: the module does its own locking with the system's
	// primitives.
	CK_C_INITIALIZE_ARGS init_args { nullptr, nullptr, nullptr, nullptr, CKF_OS_LOCKING_OK, nullptr };
	CK_RV err = f->C_Initialize(&init_args);
	if(err != CKR_OK && err != CKR_CRYPTOKI_ALREADY_INITIALIZED)
	{
		qWarning() << "Failed to initalize";
		f = nullptr;
		return;
	}

	CK_INFO info {};
	f->C_GetInfo(&info);
	// The fields have a fixed width and no terminating null, so the size bounds the read.
	auto text = [](const CK_UTF8CHAR *field, int size) {
		return QString::fromLatin1(reinterpret_cast<const char*>(field), size);
	};
	const QString description = text(info.libraryDescription, sizeof(info.libraryDescription));
	qWarning().noquote() << QStringLiteral("%1 (%2.%3)")
			.arg(text(info.manufacturerID, sizeof(info.manufacturerID)))
			.arg(info.cryptokiVersion.major).arg(info.cryptokiVersion.minor) << '\n'
		<< QStringLiteral("%1 (%2.%3)").arg(description)
			.arg(info.libraryVersion.major).arg(info.libraryVersion.minor) << '\n'
		<< "Flags:" << info.flags;
	alwaysLogin = description.contains(QLatin1String("MPOLLUX"), Qt::CaseInsensitive);
}

QPKCS11Library::~QPKCS11Library()
{
	// C_Finalize is code of the module, so it has to run before the unload.
	if(f)
		f->C_Finalize(nullptr);
	f = nullptr;
	// QLibrary does not unload the module when it goes away; this holder was the last user.
	lib.unload();
}
