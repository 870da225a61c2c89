#pragma once

// A throw-away certification authority made at test time: it issues server and recipient
// certificates (RSA-2048 or P-256 keys) with any subject and extensions, and hands out
// PEM forms for files that servers and the program read.

#include "../../card/common/TestCert.h"

#include <openssl/pem.h>

#include <memory>

namespace testca {

using testcert::Entries;

// Certificate policies that give the national certificate types.
constexpr const char *lumoIdPolicy = "1.3.6.1.4.1.51455.1.1.3";        // 0x01
constexpr const char *lumoIdEKorvenPolicy = "1.3.6.1.4.1.51455.1.1.4"; // 0x41
constexpr const char *idCardPolicy = "1.3.6.1.4.1.51643.1.1";          // 0x02
constexpr const char *mobileIdPolicy = "1.3.6.1.4.1.51361.1.3";        // 0x04
constexpr const char *esealPolicy = "1.3.6.1.4.1.51361.7.1";           // 0x10

struct KeyFree { void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); } };
using Key = std::shared_ptr<EVP_PKEY>;

inline QByteArray keyPem(EVP_PKEY *key)
{
	BIO *bio = BIO_new(BIO_s_mem());
	PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
	char *data = nullptr;
	const long len = BIO_get_mem_data(bio, &data);
	QByteArray pem(data, int(len));
	BIO_free(bio);
	return pem;
}

struct Issued
{
	QByteArray der;
	QSslCertificate cert;
	Key key;
	QByteArray pem() const { return cert.toPem(); }
	QByteArray privateKeyPem() const { return keyPem(key.get()); }
};

struct Validity
{
	long notBefore = -3600;              // seconds from now
	long notAfter = 3600L * 24 * 365;
};

class Ca
{
public:
	explicit Ca(const Entries &subject = {{"CN", "Test directory CA"}, {"O", "Test"}})
		: key(EVP_EC_gen("P-256"), KeyFree())
	{
		const QByteArray der = testcert::makeDer(subject, {
			{"basicConstraints", "critical,CA:TRUE"},
			{"keyUsage", "critical,keyCertSign,cRLSign"},
			{"subjectKeyIdentifier", "hash"}}, 1, key.get());
		const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
		x509.reset(d2i_X509(nullptr, &p, long(der.size())), X509_free);
		cert = QSslCertificate(der, QSsl::Der);
	}

	// A certificate for a new key signed by this CA.
	Issued issue(const Entries &subject, const Entries &extensions, bool ec = true,
		Validity validity = {}) const
	{
		Issued result;
		result.key = Key(ec ? EVP_EC_gen("P-256") : EVP_RSA_gen(2048), KeyFree());
		result.der = testcert::makeDer(subject, extensions, ++serial, result.key.get(), x509.get(),
			key.get(), validity.notBefore, validity.notAfter);
		result.cert = QSslCertificate(result.der, QSsl::Der);
		return result;
	}

	// A TLS server certificate for 127.0.0.1.
	Issued server(const QByteArray &commonName = "127.0.0.1") const
	{
		return issue({{"CN", commonName}}, {
			{"keyUsage", "critical,digitalSignature,keyEncipherment"},
			{"extendedKeyUsage", "serverAuth"},
			{"subjectAltName", "IP:127.0.0.1"}});
	}

	QSslCertificate cert;

private:
	Key key;
	std::shared_ptr<X509> x509;
	mutable long serial = 100;
};

}
