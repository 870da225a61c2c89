#pragma once

#include "QCryptoBackend.h"
#include "QSmartCardData.h"

#include "PKCS11Api.h"

#include <QtCore/QList>
#include <QtCore/QPair>

#include <memory>

class QPKCS11Library;

// QCryptoBackend over a PKCS#11 module; also the module loader and chooser.
class QPKCS11 final: public QCryptoBackend
{
public:
	QPKCS11();
	~QPKCS11() final;

	QByteArray decrypt(const QByteArray &data, bool oaep) const final;
	QByteArray deriveConcatKDF(const QByteArray &publicKey, QCryptographicHash::Algorithm digest,
		const QByteArray &algorithmID, const QByteArray &partyUInfo, const QByteArray &partyVInfo) const final;
	QByteArray deriveHMACExtract(const QByteArray &publicKey, const QByteArray &salt, int keySize) const final;
	QByteArray sign(QCryptographicHash::Algorithm type, const QByteArray &digest) const final;
	QByteArray signPKCS1(QCryptographicHash::Algorithm type, const QByteArray &digest) const final;
	PinStatus login(const TokenData &token) final;

	static std::vector<CK_OBJECT_HANDLE> findObjects(const std::shared_ptr<QPKCS11Library> &module,
		CK_SESSION_HANDLE session, CK_OBJECT_CLASS cls, const QByteArray &id = {});
	static QByteArray attribute(const std::shared_ptr<QPKCS11Library> &module,
		CK_SESSION_HANDLE session, CK_OBJECT_HANDLE obj, CK_ATTRIBUTE_TYPE type);

	// Module path to card ATR (upper-case hexadecimal); an empty ATR marks the default module.
	// Built once: from QSCRIVO_PKCS11_MODULES when set ("PATH=ATR,ATR;PATH;..."), else built in.
	using ModuleTable = QList<QPair<QString,QString>>;
	static const ModuleTable &moduleTable();
	static ModuleTable builtinModuleTable();
	static ModuleTable parseModuleTable(const QString &text);
	static std::shared_ptr<QPKCS11Library> loadLibrary(const QString &path);
	static std::shared_ptr<QPKCS11Library> reload();

	// Maps a C_Login result to a status (CKR_PIN_INCORRECT asks the token for its flags again).
	PinStatus loginResult(CK_RV rv) const;

private:
	QByteArray derive(const QByteArray &publicKey) const;
	QByteArray signWith(QCryptographicHash::Algorithm type, const QByteArray &digest, bool pss) const;
	CK_RV promptLogin(QSmartCardData::PinType type, int flags, bool pinpad, CK_ULONG minPin, CK_ULONG maxPin);
	CK_OBJECT_HANDLE privateKey() const;

	class Private;
	std::unique_ptr<Private> d;
};
