#pragma once

#include "TokenData.h"

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QLoggingCategory>

// OpenSSL error texts of token and crypto operations.
Q_DECLARE_LOGGING_CATEGORY(cryptoLog)

typedef struct evp_pkey_st EVP_PKEY;
class QSigner;

// A logged-in token key: decryption, key agreement and signing with its private key.
// Handed out by QSigner::key under the token lock; destroying it releases that lock.
class QCryptoBackend
{
	Q_DECLARE_TR_FUNCTIONS(QCryptoBackend)
public:
	enum PinStatus : quint8
	{
		PinOK,
		PinCanceled,
		PinIncorrect,
		PinLocked,
		InProgress,
		DeviceError,
		GeneralError,
		UnknownError,
	};

	QCryptoBackend() = default;
	QCryptoBackend(const QCryptoBackend &) = delete;
	QCryptoBackend &operator=(const QCryptoBackend &) = delete;
	virtual ~QCryptoBackend();

	// Every operation gives an empty result on failure and leaves the reason in status.
	virtual QByteArray decrypt(const QByteArray &data, bool oaep) const = 0;
	virtual QByteArray deriveConcatKDF(const QByteArray &publicKey, QCryptographicHash::Algorithm digest,
		const QByteArray &algorithmID, const QByteArray &partyUInfo, const QByteArray &partyVInfo) const = 0;
	virtual QByteArray deriveHMACExtract(const QByteArray &publicKey, const QByteArray &salt, int keySize) const = 0;
	virtual QByteArray sign(QCryptographicHash::Algorithm type, const QByteArray &digest) const = 0;
	virtual PinStatus login(const TokenData &token) = 0;
	// An RSA signature with PKCS#1 v1.5 padding whatever the key's preferred padding (used where
	// the caller expects that padding, as OpenSSL's RSA sign does). Other keys: as sign.
	virtual QByteArray signPKCS1(QCryptographicHash::Algorithm type, const QByteArray &digest) const;

	static QString errorString(PinStatus error);

	// A new private key over the public key of a certificate whose signing goes to backend (kept
	// in ex-data slot 0; it must outlive every use of the key). Caller frees it; null on failure.
	static EVP_PKEY *tokenKey(EVP_PKEY *publicKey, QCryptoBackend *backend);
	// Frees the process-wide RSA and EC key methods (made on first use by tokenKey).
	static void freeKeyMethods();

	mutable PinStatus status = PinOK;
	TokenData token;

private:
	friend class QSigner;
	// Set by QSigner::key: the token lock this backend holds.
	QSigner *owner = nullptr;
};
