/*
 * Does with OpenSSL the other side of what a token does. verify checks a signature and encrypt
 * makes a ciphertext to be decrypted; ephemeral, uncompressedPoint and ecdh play the peer in a key
 * agreement, whose secret can go on to sskdf or hkdfExtract. The functions share no state and free
 * their own contexts, but a returned EVP_PKEY belongs to the caller.
 */
#pragma once

// Independent checks of token results with OpenSSL against a certificate's public key.

#include <QtCore/QByteArray>
#include <QtNetwork/QSslCertificate>

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace check {

// The certificate's public key; the caller frees it.
inline EVP_PKEY *publicKey(const QSslCertificate &cert)
{
	const QByteArray der = cert.toDer();
	// A pointer of its own, because d2i_X509 moves it past the bytes it has read.
	const auto *p = reinterpret_cast<const unsigned char*>(der.constData());
	X509 *x = d2i_X509(nullptr, &p, long(der.size()));
	// Returns a new reference, so the key stays valid after the certificate is freed.
	EVP_PKEY *key = X509_get_pubkey(x);
	X509_free(x);
	return key;
}

// Takes the digest length in bits; any length not listed, 256 included, gives SHA-256.
inline const EVP_MD *md(int bits)
{
	switch(bits)
	{
	case 160: return EVP_sha1();
	case 224: return EVP_sha224();
	case 384: return EVP_sha384();
	case 512: return EVP_sha512();
	default: return EVP_sha256();
	}
}

inline const unsigned char *u(const QByteArray &b) { return reinterpret_cast<const unsigned char*>(b.constData()); }

// padding: RSA_PKCS1_PADDING or RSA_PKCS1_PSS_PADDING (salt = digest length); EC keys take r||s.
inline bool verify(EVP_PKEY *key, const EVP_MD *digestMd, const QByteArray &digest, QByteArray sig, int padding = RSA_PKCS1_PADDING)
{
	// EVP_PKEY_verify wants an ECDSA signature as a DER sequence, so the plain r||s is split in
	// the middle and encoded again: 64 bytes give two numbers of 32.
	if(EVP_PKEY_get_base_id(key) == EVP_PKEY_EC)
	{
		const int half = int(sig.size() / 2);
		ECDSA_SIG *s = ECDSA_SIG_new();
		// set0 takes over both numbers; freeing s frees them too.
		ECDSA_SIG_set0(s, BN_bin2bn(u(sig), half, nullptr), BN_bin2bn(u(sig) + half, half, nullptr));
		unsigned char *der = nullptr;
		int len = i2d_ECDSA_SIG(s, &der);
		sig = QByteArray(reinterpret_cast<char*>(der), len);
		OPENSSL_free(der);
		ECDSA_SIG_free(s);
	}
	EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key, nullptr);
	// After a failed step the later ones are skipped through ok, but the context is still freed at
	// the end.
	bool ok = EVP_PKEY_verify_init(ctx) == 1;
	if(EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA)
	{
		ok = ok && EVP_PKEY_CTX_set_rsa_padding(ctx, padding) == 1;
		if(padding == RSA_PKCS1_PSS_PADDING)
			ok = ok && EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, int(digest.size())) == 1 &&
				EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, digestMd) == 1;
	}
	// Without a digest, RSA with PKCS#1 padding compares the data as given, with no DigestInfo put
	// around it.
	if(digestMd)
		ok = ok && EVP_PKEY_CTX_set_signature_md(ctx, digestMd) == 1;
	// A wrong signature gives 0 and an error may give a negative value, so only 1 counts as
	// success.
	ok = ok && EVP_PKEY_verify(ctx, u(sig), size_t(sig.size()), u(digest), size_t(digest.size())) == 1;
	EVP_PKEY_CTX_free(ctx);
	return ok;
}

inline QByteArray encrypt(EVP_PKEY *key, const QByteArray &data, bool oaep)
{
	EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key, nullptr);
	size_t len = 0;
	QByteArray out;
	// OAEP needs both digests set, as OpenSSL would otherwise use SHA-1. The last call has no
	// output buffer and only asks for the size.
	if(EVP_PKEY_encrypt_init(ctx) == 1 &&
		EVP_PKEY_CTX_set_rsa_padding(ctx, oaep ? RSA_PKCS1_OAEP_PADDING : RSA_PKCS1_PADDING) == 1 &&
		(!oaep || (EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) == 1 && EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) == 1)) &&
		EVP_PKEY_encrypt(ctx, nullptr, &len, u(data), size_t(data.size())) == 1)
	{
		out.resize(int(len));
		if(EVP_PKEY_encrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &len, u(data), size_t(data.size())) == 1)
			out.resize(int(len));
		else
			out.clear();
	}
	EVP_PKEY_CTX_free(ctx);
	return out;
}

// A fresh key on the curve of key.
inline EVP_PKEY *ephemeral(EVP_PKEY *key)
{
	char group[64] {};
	size_t len = 0;
	// Reads the curve's name from the key, so key has to be an EC key.
	EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof(group), &len);
	return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", group);
}

inline QByteArray uncompressedPoint(EVP_PKEY *key)
{
	// Room enough for P-521, whose point takes 1 + 2 * 66 = 133 bytes; the array is cut to the
	// real length below.
	QByteArray out(200, 0);
	size_t len = 0;
	EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, reinterpret_cast<unsigned char*>(out.data()), size_t(out.size()), &len);
	out.resize(int(len));
	return out;
}

inline QByteArray ecdh(EVP_PKEY *priv, EVP_PKEY *peer)
{
	EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(priv, nullptr);
	size_t len = 0;
	QByteArray out;
	if(EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, peer) == 1 && EVP_PKEY_derive(ctx, nullptr, &len) == 1)
	{
		// The raw shared secret, the x coordinate of the common point: 32 bytes on P-256.
		out.resize(int(len));
		EVP_PKEY_derive(ctx, reinterpret_cast<unsigned char*>(out.data()), &len);
	}
	EVP_PKEY_CTX_free(ctx);
	return out;
}

// OpenSSL's single-step KDF (NIST SP 800-56C) with a hash.
inline QByteArray sskdf(const char *digest, const QByteArray &z, const QByteArray &info, size_t size)
{
	EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "SSKDF", nullptr);
	EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
	// The parameters only point to the caller's data, which must live until the derivation is
	// done.
	OSSL_PARAM params[] {
		OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>(digest), 0),
		OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(z.constData()), size_t(z.size())),
		OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.constData()), size_t(info.size())),
		OSSL_PARAM_construct_end(),
	};
	QByteArray out(int(size), 0);
	if(EVP_KDF_derive(ctx, reinterpret_cast<unsigned char*>(out.data()), size, params) != 1)
		out.clear();
	EVP_KDF_CTX_free(ctx);
	EVP_KDF_free(kdf);
	return out;
}

inline QByteArray hkdfExtract(const QByteArray &z, const QByteArray &salt)
{
	EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
	EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
	// A named variable, because the parameter below keeps its address.
	int mode = EVP_KDF_HKDF_MODE_EXTRACT_ONLY;
	OSSL_PARAM params[] {
		OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
		OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode),
		OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(z.constData()), size_t(z.size())),
		OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.constData()), size_t(salt.size())),
		OSSL_PARAM_construct_end(),
	};
	// Extract alone yields one HMAC-SHA256 value, hence always 32 bytes.
	QByteArray out(32, 0);
	if(EVP_KDF_derive(ctx, reinterpret_cast<unsigned char*>(out.data()), size_t(out.size()), params) != 1)
		out.clear();
	EVP_KDF_CTX_free(ctx);
	EVP_KDF_free(kdf);
	return out;
}

} // namespace check
