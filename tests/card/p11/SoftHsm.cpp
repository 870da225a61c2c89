/*
 * Keeps a SoftHSM token, driven through its PKCS#11 function list, next to an OpenSSL test CA in
 * memory that certifies the keys made in the token. The constructor has to come first, as it
 * writes the configuration that softhsm2-util and the library find through SOFTHSM2_CONF. With a
 * slot from initToken, addKey generates a pair, reads the public half back, has the CA sign it and
 * stores the certificate under the same id. Methods that touch token objects open a logged-in
 * session through open(), which loads the module on first use, and close it before they return.
 */
#include "SoftHsm.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>

#include <openssl/bn.h>
#include <openssl/conf.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <dlfcn.h>

#include <vector>

namespace {

using X509_ptr = std::shared_ptr<X509>;

// A null key is fine here: the deleter then runs on null, which EVP_PKEY_free accepts.
EVP_PKEY_ptr wrap(EVP_PKEY *key) { return EVP_PKEY_ptr(key, EVP_PKEY_free); }

EVP_PKEY_ptr generate(const char *type, const char *curve)
{
	// EVP_PKEY_Q_keygen is variadic: EC expects a curve name and RSA a size_t bit count, so the
	// cast on 2048 is needed for the argument to be read at the right width.
	EVP_PKEY *key = curve ? EVP_PKEY_Q_keygen(nullptr, nullptr, type, curve)
		: EVP_PKEY_Q_keygen(nullptr, nullptr, type, size_t(2048));
	return wrap(key);
}

QByteArray der(X509 *cert)
{
	// The first call only measures. The second writes and moves p past the end, so p must be a
	// separate pointer.
	QByteArray result(i2d_X509(cert, nullptr), 0);
	auto *p = reinterpret_cast<unsigned char*>(result.data());
	i2d_X509(cert, &p);
	return result;
}

QByteArray attribute(CK_FUNCTION_LIST *f, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE type)
{
	// A null pValue asks for the length alone; the second call fills a buffer of that size.
	// Failure of either call gives an empty array.
	CK_ATTRIBUTE a { type, nullptr, 0 };
	if(f->C_GetAttributeValue(s, o, &a, 1) != CKR_OK)
		return {};
	QByteArray result(int(a.ulValueLen), 0);
	a.pValue = result.data();
	if(f->C_GetAttributeValue(s, o, &a, 1) != CKR_OK)
		return {};
	return result;
}

void addExtension(X509 *cert, X509 *issuer, int nid, const QString &value)
{
	// Empty means the extension is not wanted, which lets makeCert pass its optional values
	// without testing each one.
	if(value.isEmpty())
		return;
	// Some extensions (certificate policies) want a configuration database, even an empty one.
	CONF *conf = NCONF_new(nullptr);
	X509V3_CTX ctx;
	// "hash" and "keyid:always" are worked out from the certificates in this context, so the
	// subject's public key must be set before its key identifier is added.
	X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
	X509V3_set_nconf(&ctx, conf);
	if(X509_EXTENSION *ext = X509V3_EXT_nconf_nid(conf, &ctx, nid, value.toUtf8().constData()))
	{
		// X509_add_ext stores a copy (-1 appends it), so ext is still ours to free.
		X509_add_ext(cert, ext, -1);
		X509_EXTENSION_free(ext);
	}
	else
		qWarning("certificate extension %d not made", nid);
	NCONF_free(conf);
}

// Builds and signs a certificate. A null issuer makes it self-signed, and issuerKey must then be
// the private half of subjectKey.
X509_ptr makeCert(EVP_PKEY *subjectKey, X509 *issuer, EVP_PKEY *issuerKey, long serial, const SoftHsm::CertOptions &o)
{
	X509_ptr cert(X509_new(), X509_free);
	// The field counts from zero: 2 means X.509 v3, which extensions require.
	X509_set_version(cert.get(), 2);
	ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
	// Valid from an hour ago, so a verifier whose clock runs slightly behind still accepts it,
	// until 365 days from now.
	X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
	X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 365);
	// This points into the certificate, so entries added to name change the subject directly.
	X509_NAME *name = X509_get_subject_name(cert.get());
	auto add = [name](const char *field, const QString &v) {
		if(!v.isEmpty())
			X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
				reinterpret_cast<const unsigned char*>(v.toUtf8().constData()), -1, -1, 0);
	};
	add("C", QStringLiteral("XQ"));
	QString cn = o.commonName;
	// Takes the part of the serial number after its last dash: "DOE", "JANE" and "ID-123" give
	// "DOE,JANE,123". Without a dash the whole number is used.
	if(cn.isEmpty() && !o.surname.isEmpty())
		cn = QStringLiteral("%1,%2,%3").arg(o.surname, o.givenName, o.serialNumber.section('-', -1));
	add("CN", cn);
	add("SN", o.surname);
	add("GN", o.givenName);
	add("serialNumber", o.serialNumber);
	// The name is copied, so for a self-signed certificate the subject has to be complete by now.
	X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
	X509_set_pubkey(cert.get(), subjectKey);
	X509 *iss = issuer ? issuer : cert.get();
	addExtension(cert.get(), iss, NID_basic_constraints, o.ca ? QStringLiteral("critical,CA:TRUE") : QString());
	// The prefix is added only to a real value; "critical," alone would not count as empty in
	// addExtension.
	addExtension(cert.get(), iss, NID_key_usage, o.keyUsage.isEmpty() ? QString() : QStringLiteral("critical,") + o.keyUsage);
	addExtension(cert.get(), iss, NID_ext_key_usage, o.extendedKeyUsage);
	addExtension(cert.get(), iss, NID_certificate_policies, o.policies.join(','));
	addExtension(cert.get(), iss, NID_subject_key_identifier, QStringLiteral("hash"));
	// Copies the issuer's subject key identifier, which the CA has because the line above runs for
	// it too.
	if(issuer)
		addExtension(cert.get(), iss, NID_authority_key_identifier, QStringLiteral("keyid:always"));
	// The signature covers all fields and extensions, so it comes last; whoever adds something
	// later must sign again, as serverIdentity does.
	X509_sign(cert.get(), issuerKey, EVP_sha256());
	return cert;
}

// Public key of a token key pair as OpenSSL key.
EVP_PKEY_ptr publicFromToken(CK_FUNCTION_LIST *f, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE pub, SoftHsm::KeyType type)
{
	// The builder keeps references to the pushed values until OSSL_PARAM_BLD_to_param. That is why
	// n, e and point live at function level and are released only at the end.
	OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
	EVP_PKEY_CTX *ctx = nullptr;
	EVP_PKEY *key = nullptr;
	BIGNUM *n = nullptr, *e = nullptr;
	QByteArray point;
	if(type == SoftHsm::RSA2048)
	{
		QByteArray mod = attribute(f, s, pub, CKA_MODULUS), exp = attribute(f, s, pub, CKA_PUBLIC_EXPONENT);
		// PKCS#11 big integers are unsigned and big-endian, the form BN_bin2bn reads.
		n = BN_bin2bn(reinterpret_cast<const unsigned char*>(mod.constData()), int(mod.size()), nullptr);
		e = BN_bin2bn(reinterpret_cast<const unsigned char*>(exp.constData()), int(exp.size()), nullptr);
		OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n);
		OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e);
		ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
	}
	else
	{
		// CKA_EC_POINT holds the point inside a DER OCTET STRING.
		QByteArray wrapped = attribute(f, s, pub, CKA_EC_POINT);
		const auto *p = reinterpret_cast<const unsigned char*>(wrapped.constData());
		if(ASN1_OCTET_STRING *os = d2i_ASN1_OCTET_STRING(nullptr, &p, long(wrapped.size())))
		{
			// An uncompressed P-384 point has 1 + 48 + 48 = 97 bytes; with the two-byte header 04
			// 61 the attribute has 99. OpenSSL wants the bare 97.
			point = QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(os)), ASN1_STRING_length(os));
			ASN1_OCTET_STRING_free(os);
		}
		OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME,
			type == SoftHsm::P256 ? "prime256v1" : "secp384r1", 0);
		OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point.constData(), size_t(point.size()));
		ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
	}
	OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(bld);
	// If a step fails, key stays null and the result holds a null pointer.
	if(ctx && EVP_PKEY_fromdata_init(ctx) > 0)
		EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
	OSSL_PARAM_free(params);
	OSSL_PARAM_BLD_free(bld);
	EVP_PKEY_CTX_free(ctx);
	BN_free(n);
	BN_free(e);
	return wrap(key);
}

} // namespace

SoftHsm::SoftHsm(const QString &dir)
{
	QDir().mkpath(dir + QStringLiteral("/tokens"));
	conf = dir + QStringLiteral("/softhsm2.conf");
	QFile file(conf);
	if(file.open(QFile::WriteOnly | QFile::Truncate))
		file.write(QStringLiteral("directories.tokendir = %1/tokens\nobjectstore.backend = file\nlog.level = ERROR\nslots.removable = false\n")
			.arg(dir).toUtf8());
	file.close();
	// The variable applies to the whole process and is inherited by softhsm2-util, so with several
	// fixtures the one built last decides which store is used.
	qputenv("SOFTHSM2_CONF", conf.toLocal8Bit());
	caKey = generate("EC", "P-256");
	CertOptions ca;
	// CertOptions starts out with the card holder's data; clearing it leaves the CA with only a
	// country and a common name.
	ca.givenName.clear();
	ca.surname.clear();
	ca.serialNumber.clear();
	ca.commonName = QStringLiteral("qscrivo4 test CA");
	ca.keyUsage = QStringLiteral("keyCertSign,cRLSign");
	ca.ca = true;
	// Self-signed with serial 1. Certificates issued later count up from 1001, so they do not
	// collide with it.
	caCert = makeCert(caKey.get(), nullptr, caKey.get(), 1, ca);
}

SoftHsm::~SoftHsm()
{
	finish();
}

QString SoftHsm::modulePath()
{
	return QStringLiteral("/usr/lib/softhsm/libsofthsm2.so");
}

QString SoftHsm::testModulePath()
{
	return QStringLiteral(QSCRIVO_TESTP11_MODULE);
}

CK_SLOT_ID SoftHsm::initToken(const QString &label, const QString &pin, const QString &soPin)
{
	QProcess p;
	// Merging stderr into stdout puts error messages into the warning below.
	p.setProcessChannelMode(QProcess::MergedChannels);
	// --free picks a slot that has no token yet, so no slot number has to be known beforehand.
	p.start(QStringLiteral("softhsm2-util"), { QStringLiteral("--init-token"), QStringLiteral("--free"),
		QStringLiteral("--label"), label, QStringLiteral("--so-pin"), soPin, QStringLiteral("--pin"), pin });
	if(!p.waitForFinished(30000) || p.exitCode() != 0)
	{
		qWarning("softhsm2-util failed: %s", p.readAll().constData());
		return 0;
	}
	// SoftHSM gives a new token a new slot number, which is read from the output: "reassigned to
	// slot 1885457163" gives 1885457163. The match is case-sensitive, so a line starting "Slot 0"
	// is passed over.
	QRegularExpressionMatch m = QRegularExpression(QStringLiteral("slot (\\d+)")).match(QString::fromLocal8Bit(p.readAll()));
	return m.hasMatch() ? CK_SLOT_ID(m.captured(1).toULongLong()) : 0;
}

bool SoftHsm::ensureModule()
{
	if(f)
		return true;
	handle = dlopen(modulePath().toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
	auto get = handle ? reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle, "C_GetFunctionList")) : nullptr;
	if(!get || get(&f) != CKR_OK)
		return false;
	CK_C_INITIALIZE_ARGS args {};
	// Lets the module use the system's own locks, which calls from several threads need.
	args.flags = CKF_OS_LOCKING_OK;
	CK_RV rv = f->C_Initialize(&args);
	// A module that someone else initialised is usable too, but only our own C_Initialize sets the
	// flag, so finish() does not finalize it under the other user.
	initialized = rv == CKR_OK;
	return rv == CKR_OK || rv == CKR_CRYPTOKI_ALREADY_INITIALIZED;
}

CK_SESSION_HANDLE SoftHsm::open(CK_SLOT_ID slot, const QString &pin)
{
	CK_SESSION_HANDLE s = 0;
	// Read-write, because callers create and destroy token objects. 0 is never a valid session
	// handle and so can stand for failure.
	if(!ensureModule() || f->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &s) != CKR_OK)
		return 0;
	QByteArray p = pin.toUtf8();
	CK_RV rv = f->C_Login(s, CKU_USER, reinterpret_cast<CK_UTF8CHAR*>(p.data()), CK_ULONG(p.size()));
	// Login state belongs to the application and not to one session, so a second session may find
	// the user already logged in; that counts as success.
	if(rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN)
	{
		f->C_CloseSession(s);
		return 0;
	}
	return s;
}

QList<SoftHsm::Key> SoftHsm::addCardKeys(CK_SLOT_ID slot, const QString &pin, const QStringList &policies)
{
	CertOptions auth;
	auth.keyUsage = QStringLiteral("digitalSignature,keyAgreement");
	auth.policies = policies;
	CertOptions sign;
	sign.keyUsage = QStringLiteral("nonRepudiation");
	sign.policies = policies;
	// A braced list is evaluated left to right, so the authentication key is made first and gets
	// the lower certificate serial.
	return {addKey(slot, pin, P384, "\x01", auth), addKey(slot, pin, P384, "\x02", sign)};
}

// On failure the returned key has an empty certDer. Without a session or a generated pair its
// handles are 0 as well; if only storing the certificate failed, the handles, cert and publicEvp
// remain filled.
SoftHsm::Key SoftHsm::addKey(CK_SLOT_ID slot, const QString &pin, KeyType type, const QByteArray &id,
	const CertOptions &options, const QString &label)
{
	Key key;
	key.id = id;
	key.type = type;
	CK_SESSION_HANDLE s = open(slot, pin);
	if(!s)
		return key;
	CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
	// The attribute templates hold raw pointers to these locals, which must therefore stay alive
	// and unchanged until C_GenerateKeyPair returns.
	QByteArray l = label.toUtf8(), keyId = id;
	CK_ULONG bits = 2048;
	// 65537, big-endian. The explicit length is needed because the text would otherwise end at the
	// zero byte.
	QByteArray exponent("\x01\x00\x01", 3);
	// DER object identifiers of the two curves.
	QByteArray curve = type == P256 ? QByteArray::fromHex("06082a8648ce3d030107") : QByteArray::fromHex("06052b81040022");
	// Not private, so the public key can be found without a login.
	std::vector<CK_ATTRIBUTE> pub {
		{ CKA_TOKEN, &yes, sizeof(yes) },
		{ CKA_PRIVATE, &no, sizeof(no) },
		{ CKA_LABEL, l.data(), CK_ULONG(l.size()) },
		{ CKA_ID, keyId.data(), CK_ULONG(keyId.size()) },
		{ CKA_VERIFY, &yes, sizeof(yes) },
	};
	// Sensitive keys cannot be read out in plain text, so signing has to go through the token.
	std::vector<CK_ATTRIBUTE> priv {
		{ CKA_TOKEN, &yes, sizeof(yes) },
		{ CKA_PRIVATE, &yes, sizeof(yes) },
		{ CKA_SENSITIVE, &yes, sizeof(yes) },
		{ CKA_LABEL, l.data(), CK_ULONG(l.size()) },
		{ CKA_ID, keyId.data(), CK_ULONG(keyId.size()) },
		{ CKA_SIGN, &yes, sizeof(yes) },
	};
	CK_MECHANISM mech { CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0 };
	if(type == RSA2048)
	{
		pub.push_back({ CKA_MODULUS_BITS, &bits, sizeof(bits) });
		pub.push_back({ CKA_PUBLIC_EXPONENT, exponent.data(), CK_ULONG(exponent.size()) });
		pub.push_back({ CKA_ENCRYPT, &yes, sizeof(yes) });
		priv.push_back({ CKA_DECRYPT, &yes, sizeof(yes) });
	}
	else
	{
		mech.mechanism = CKM_EC_KEY_PAIR_GEN;
		pub.push_back({ CKA_EC_PARAMS, curve.data(), CK_ULONG(curve.size()) });
		priv.push_back({ CKA_DERIVE, &yes, sizeof(yes) });
	}
	CK_RV rv = f->C_GenerateKeyPair(s, &mech, pub.data(), CK_ULONG(pub.size()), priv.data(), CK_ULONG(priv.size()),
		&key.publicKey, &key.privateKey);
	if(rv != CKR_OK)
	{
		qWarning("C_GenerateKeyPair failed: 0x%lx", rv);
		f->C_CloseSession(s);
		return key;
	}
	// Reads attributes through the session, so it must come before the close.
	EVP_PKEY_ptr pk = publicFromToken(f, s, key.publicKey, type);
	f->C_CloseSession(s);
	X509_ptr cert = makeCert(pk.get(), caCert.get(), caKey.get(), ++serial, options);
	key.certDer = der(cert.get());
	key.cert = QSslCertificate(key.certDer, QSsl::Der);
	key.publicEvp = pk;
	if(!addCertificate(slot, pin, id, key.certDer))
		key.certDer.clear();
	return key;
}

// Leaves the token alone: the new certificate is only returned, and addCertificate or
// replaceCertificate can store it.
QByteArray SoftHsm::issue(const Key &key, const CertOptions &options) const
{
	X509_ptr cert = makeCert(key.publicEvp.get(), caCert.get(), caKey.get(), ++serial, options);
	return der(cert.get());
}

bool SoftHsm::addCertificate(CK_SLOT_ID slot, const QString &pin, const QByteArray &id, const QByteArray &certDer)
{
	CK_SESSION_HANDLE s = open(slot, pin);
	if(!s)
		return false;
	X509 *x = nullptr;
	const auto *p = reinterpret_cast<const unsigned char*>(certDer.constData());
	x = d2i_X509(nullptr, &p, long(certDer.size()));
	QByteArray subject, issuer, serialDer;
	if(x)
	{
		// Same measure-then-write pattern as der(), for any i2d function and its object.
		auto encode = [](auto fn, auto *obj) {
			QByteArray out(fn(obj, nullptr), 0);
			auto *q = reinterpret_cast<unsigned char*>(out.data());
			fn(obj, &q);
			return out;
		};
		subject = encode(i2d_X509_NAME, X509_get_subject_name(x));
		issuer = encode(i2d_X509_NAME, X509_get_issuer_name(x));
		serialDer = encode(i2d_ASN1_INTEGER, X509_get_serialNumber(x));
		// The names and the serial belong to x, so they are encoded before it is freed.
		X509_free(x);
	}
	CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
	CK_CERTIFICATE_TYPE ct = CKC_X_509;
	CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
	QByteArray keyId = id, value = certDer, label("cert");
	CK_ATTRIBUTE t[] = {
		{ CKA_CLASS, &cls, sizeof(cls) },
		{ CKA_CERTIFICATE_TYPE, &ct, sizeof(ct) },
		{ CKA_TOKEN, &yes, sizeof(yes) },
		{ CKA_PRIVATE, &no, sizeof(no) },
		{ CKA_LABEL, label.data(), CK_ULONG(label.size()) },
		{ CKA_ID, keyId.data(), CK_ULONG(keyId.size()) },
		{ CKA_SUBJECT, subject.data(), CK_ULONG(subject.size()) },
		{ CKA_ISSUER, issuer.data(), CK_ULONG(issuer.size()) },
		{ CKA_SERIAL_NUMBER, serialDer.data(), CK_ULONG(serialDer.size()) },
		{ CKA_VALUE, value.data(), CK_ULONG(value.size()) },
	};
	CK_OBJECT_HANDLE h = 0;
	CK_RV rv = f->C_CreateObject(s, t, CK_ULONG(std::size(t)), &h);
	if(rv != CKR_OK)
		qWarning("C_CreateObject(certificate) failed: 0x%lx", rv);
	f->C_CloseSession(s);
	return rv == CKR_OK;
}

bool SoftHsm::replaceCertificate(CK_SLOT_ID slot, const QString &pin, const QByteArray &id, const QByteArray &certDer)
{
	CK_SESSION_HANDLE s = open(slot, pin);
	if(!s)
		return false;
	CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
	QByteArray keyId = id;
	CK_ATTRIBUTE t[] = {
		{ CKA_CLASS, &cls, sizeof(cls) },
		{ CKA_ID, keyId.data(), CK_ULONG(keyId.size()) },
	};
	// Handles are collected and the search is closed before anything is destroyed, so deletion
	// does not disturb a running search.
	std::vector<CK_OBJECT_HANDLE> found;
	if(f->C_FindObjectsInit(s, t, CK_ULONG(std::size(t))) == CKR_OK)
	{
		CK_OBJECT_HANDLE h = 0;
		CK_ULONG count = 0;
		while(f->C_FindObjects(s, &h, 1, &count) == CKR_OK && count == 1)
			found.push_back(h);
		f->C_FindObjectsFinal(s);
	}
	bool ok = true;
	// The destroy call stands before "&& ok" so that it still runs for the remaining objects after
	// one has failed.
	for(CK_OBJECT_HANDLE h: found)
		ok = f->C_DestroyObject(s, h) == CKR_OK && ok;
	f->C_CloseSession(s);
	// Finding nothing leaves ok true, so the call then simply adds the certificate.
	return ok && addCertificate(slot, pin, id, certDer);
}

bool SoftHsm::duplicatePublicKey(CK_SLOT_ID slot, const QString &pin, const Key &key)
{
	CK_SESSION_HANDLE s = open(slot, pin);
	if(!s)
		return false;
	CK_OBJECT_CLASS cls = CKO_PUBLIC_KEY;
	CK_KEY_TYPE type = key.type == RSA2048 ? CKK_RSA : CKK_EC;
	CK_BBOOL yes = CK_TRUE;
	QByteArray keyId = key.id;
	// a and b are modulus and exponent for RSA, curve and point for EC. They go back byte for
	// byte, so the EC point keeps its OCTET STRING wrapping.
	QByteArray a = attribute(f, s, key.publicKey, key.type == RSA2048 ? CKA_MODULUS : CKA_EC_PARAMS);
	QByteArray b = attribute(f, s, key.publicKey, key.type == RSA2048 ? CKA_PUBLIC_EXPONENT : CKA_EC_POINT);
	CK_ATTRIBUTE t[] = {
		{ CKA_CLASS, &cls, sizeof(cls) },
		{ CKA_KEY_TYPE, &type, sizeof(type) },
		{ CKA_TOKEN, &yes, sizeof(yes) },
		{ CKA_ID, keyId.data(), CK_ULONG(keyId.size()) },
		{ key.type == RSA2048 ? CKA_MODULUS : CKA_EC_PARAMS, a.data(), CK_ULONG(a.size()) },
		{ key.type == RSA2048 ? CKA_PUBLIC_EXPONENT : CKA_EC_POINT, b.data(), CK_ULONG(b.size()) },
	};
	CK_OBJECT_HANDLE h = 0;
	CK_RV rv = f->C_CreateObject(s, t, CK_ULONG(std::size(t)), &h);
	if(rv != CKR_OK)
		qWarning("C_CreateObject(public key) failed: 0x%lx", rv);
	f->C_CloseSession(s);
	return rv == CKR_OK;
}

QByteArray SoftHsm::caCertPem() const
{
	BIO *b = BIO_new(BIO_s_mem());
	PEM_write_bio_X509(b, caCert.get());
	char *data = nullptr;
	// data points into the BIO's own buffer, so it is copied before BIO_free.
	long len = BIO_get_mem_data(b, &data);
	QByteArray result(data, int(len));
	BIO_free(b);
	return result;
}

QPair<QByteArray,QByteArray> SoftHsm::serverIdentity(const QString &commonName) const
{
	EVP_PKEY_ptr key = generate("EC", "P-256");
	CertOptions o;
	o.givenName.clear();
	o.surname.clear();
	o.serialNumber.clear();
	o.commonName = commonName;
	o.keyUsage = QStringLiteral("digitalSignature");
	o.extendedKeyUsage = QStringLiteral("serverAuth");
	X509_ptr cert = makeCert(key.get(), caCert.get(), caKey.get(), ++serial, o);
	// Clients that connect by address look for it among the IP alternative names. Adding the
	// extension outdates the signature from makeCert, hence the second X509_sign.
	addExtension(cert.get(), caCert.get(), NID_subject_alt_name, QStringLiteral("IP:127.0.0.1"));
	X509_sign(cert.get(), caKey.get(), EVP_sha256());
	BIO *b = BIO_new(BIO_s_mem());
	// No cipher is given, so the key is written unencrypted and can be loaded without a password.
	PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
	char *data = nullptr;
	long len = BIO_get_mem_data(b, &data);
	QByteArray keyPem(data, int(len));
	BIO_free(b);
	b = BIO_new(BIO_s_mem());
	PEM_write_bio_X509(b, cert.get());
	len = BIO_get_mem_data(b, &data);
	QByteArray certPem(data, int(len));
	BIO_free(b);
	return { keyPem, certPem };
}

void SoftHsm::finish()
{
	if(f && initialized)
		f->C_Finalize(nullptr);
	// Clearing f makes a second finish() harmless and lets ensureModule load and initialise the
	// module again.
	f = nullptr;
	initialized = false;
	// The module stays loaded: other users in this process may hold it.
	handle = nullptr;
}
