#pragma once

// Test fixture: a SoftHSM token store of its own, keys made inside the token through PKCS#11
// and certificates for them issued at test time by a throw-away test CA.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtNetwork/QSslCertificate>

#include "Corvania.h"
#include "PKCS11Api.h"

#include <memory>

using EVP_PKEY_ptr = std::shared_ptr<struct evp_pkey_st>;

struct SoftHsmCertOptions
{
	QString givenName = QString::fromUtf8(corvania::holder.given);
	QString surname = QString::fromUtf8(corvania::holder.surname);
	QString commonName;          // default: "SURNAME,GIVENNAME,CODE"
	QString serialNumber = QString::fromStdString(corvania::holder.serialNumber());
	QString keyUsage = QStringLiteral("digitalSignature,keyAgreement"); // openssl names
	QString extendedKeyUsage;    // e.g. "clientAuth"
	QStringList policies;        // dotted identifiers
	bool ca = false;
};

class SoftHsm
{
public:
	enum KeyType { RSA2048, P256, P384 };

	using CertOptions = SoftHsmCertOptions;


	struct Key
	{
		QByteArray id;
		KeyType type = RSA2048;
		CK_OBJECT_HANDLE privateKey = 0;
		CK_OBJECT_HANDLE publicKey = 0;
		QByteArray certDer;
		QSslCertificate cert;
		EVP_PKEY_ptr publicEvp;      // the key as OpenSSL sees it (from the certificate)
	};

	// Writes a private configuration below dir and points SOFTHSM2_CONF at it.
	explicit SoftHsm(const QString &dir);
	~SoftHsm();
	SoftHsm(const SoftHsm &) = delete;
	SoftHsm &operator=(const SoftHsm &) = delete;

	static QString modulePath();
	static QString testModulePath();

	QString configPath() const { return conf; }
	// Initialises a new token with softhsm2-util and returns its slot id (0 on failure).
	CK_SLOT_ID initToken(const QString &label, const QString &pin, const QString &soPin = QStringLiteral("12345678"));
	// Makes a key pair inside the token (derive-capable for EC) and stores a certificate for it.
	Key addKey(CK_SLOT_ID slot, const QString &pin, KeyType type, const QByteArray &id,
		const CertOptions &options = {}, const QString &label = QStringLiteral("key"));
	// The two P-384 keys of an identity card, both certified with policies: authentication
	// (id 01; digitalSignature, keyAgreement) and signing (id 02; nonRepudiation).
	QList<Key> addCardKeys(CK_SLOT_ID slot, const QString &pin, const QStringList &policies);
	// Stores one more certificate object with the given id.
	bool addCertificate(CK_SLOT_ID slot, const QString &pin, const QByteArray &id, const QByteArray &der);
	// Removes the certificate objects with the given id and stores der in their place.
	bool replaceCertificate(CK_SLOT_ID slot, const QString &pin, const QByteArray &id, const QByteArray &der);
	// Copies the public-key object of a key (a second public key with the same id).
	bool duplicatePublicKey(CK_SLOT_ID slot, const QString &pin, const Key &key);
	// Issues another certificate (by the test CA) for the public key of a stored key.
	QByteArray issue(const Key &key, const CertOptions &options) const;

	// The test CA, for servers that check client certificates.
	QByteArray caCertPem() const;
	// A software key and CA-issued certificate (PEM), for test servers.
	QPair<QByteArray,QByteArray> serverIdentity(const QString &commonName) const;

	// Ends this fixture's PKCS#11 use (C_Finalize when the fixture initialised the module).
	void finish();

	CK_FUNCTION_LIST *functions() const { return f; }

private:
	CK_SESSION_HANDLE open(CK_SLOT_ID slot, const QString &pin);
	bool ensureModule();

	QString conf;
	void *handle = nullptr;
	CK_FUNCTION_LIST *f = nullptr;
	bool initialized = false;
	EVP_PKEY_ptr caKey;
	std::shared_ptr<struct x509_st> caCert;
	mutable long serial = 1000;
};
