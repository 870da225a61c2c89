#pragma once

// Certificates made at test time with OpenSSL: a fresh key, a subject and extensions in
// OpenSSL's configuration syntax ("keyUsage" = "critical,digitalSignature", or an OID with
// "DER:<hex>" for extensions OpenSSL does not know).

#include "Corvania.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtNetwork/QSslCertificate>

#include <openssl/conf.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace testcert {

using Entries = QList<QPair<QByteArray, QByteArray>>;

// The subject of a personal card certificate: CN "SURNAME,GIVEN,CODE", given name, surname
// and serial number.
inline Entries subjectOf(const corvania::Person &person)
{
	return {{"CN", person.cn().c_str()}, {"GN", person.given}, {"SN", person.surname},
		{"serialNumber", person.serialNumber().c_str()}};
}

inline EVP_PKEY *newKey(bool ec = true)
{
	return ec ? EVP_EC_gen("P-256") : EVP_RSA_gen(2048);
}

// Self-signed unless an issuer certificate and key are given. Validity runs from
// notBefore to notAfter seconds from now.
inline QByteArray makeDer(const Entries &subject, const Entries &extensions = {},
	long serial = 0x1234, EVP_PKEY *key = nullptr, X509 *issuer = nullptr, EVP_PKEY *issuerKey = nullptr,
	long notBefore = -3600, long notAfter = 3600L * 24 * 365)
{
	EVP_PKEY *own = key ? nullptr : newKey();
	EVP_PKEY *pkey = key ? key : own;
	X509 *x = X509_new();
	X509_set_version(x, 2);
	ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
	X509_gmtime_adj(X509_getm_notBefore(x), notBefore);
	X509_gmtime_adj(X509_getm_notAfter(x), notAfter);
	X509_set_pubkey(x, pkey);
	auto fail = [&](const std::string &what, CONF *conf = nullptr) {
		NCONF_free(conf);
		X509_free(x);
		EVP_PKEY_free(own);
		throw std::runtime_error(what);
	};
	X509_NAME *name = X509_get_subject_name(x);
	for(const auto &e: subject)
	{
		if(!X509_NAME_add_entry_by_txt(name, e.first.constData(), MBSTRING_UTF8,
				reinterpret_cast<const unsigned char *>(e.second.constData()), int(e.second.size()), -1, 0))
			fail("bad subject entry " + e.first.toStdString());
	}
	X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
	X509V3_CTX ctx;
	X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
	CONF *conf = NCONF_new(nullptr);
	X509V3_set_nconf(&ctx, conf);
	for(const auto &e: extensions)
	{
		X509_EXTENSION *ext = X509V3_EXT_nconf(conf, &ctx, e.first.constData(), e.second.constData());
		if(!ext)
			fail("bad extension " + e.first.toStdString(), conf);
		X509_add_ext(x, ext, -1);
		X509_EXTENSION_free(ext);
	}
	NCONF_free(conf);
	X509_sign(x, issuerKey ? issuerKey : pkey, EVP_sha256());
	unsigned char *buf = nullptr;
	int len = i2d_X509(x, &buf);
	QByteArray der(reinterpret_cast<const char *>(buf), len);
	OPENSSL_free(buf);
	X509_free(x);
	EVP_PKEY_free(own);
	return der;
}

inline QSslCertificate make(const Entries &subject, const Entries &extensions = {}, long serial = 0x1234)
{
	return QSslCertificate(makeDer(subject, extensions, serial), QSsl::Der);
}

}
