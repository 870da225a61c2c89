/*
 * Issues P-256 certificates under two in-memory certificate authorities, keeps a text index of
 * them in a directory and builds signed OCSP responses. The constructor makes each CA before the
 * responders it signs, then writes the main CA and responder to files. issue and revoke change the
 * entry map and rewrite the index from it. respond never reads that map: status, times, nonce and
 * signer come from the Answer, so a certificate revoked in the index can still be answered as
 * good.
 */
#include "CardPki.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QMap>

#include <openssl/conf.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace {

struct Party
{
	std::shared_ptr<EVP_PKEY> key;
	std::shared_ptr<X509> cert;
};

std::shared_ptr<EVP_PKEY> newKey()
{
	return std::shared_ptr<EVP_PKEY>(EVP_EC_gen("P-256"), EVP_PKEY_free);
}

// With a null issuer the certificate is self-signed: issuer name, extension context and signing
// key are its own. notBefore and notAfter are seconds from now, so -86400 is a day ago; a valid
// validUntil replaces notAfter. A refused subject entry or extension throws.
std::shared_ptr<X509> makeCert(const CertEntries &subject, CertEntries extensions, long serial,
	qint64 notBefore, qint64 notAfter, EVP_PKEY *key, const Party *issuer, const QDateTime &validUntil = {})
{
	X509 *x = X509_new();
	std::shared_ptr<X509> result(x, X509_free);
	// The stored version counts from zero, so 2 means v3, which extensions need.
	X509_set_version(x, 2);
	ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
	X509_gmtime_adj(X509_getm_notBefore(x), long(notBefore));
	if(validUntil.isValid())
		ASN1_TIME_set(X509_getm_notAfter(x), time_t(validUntil.toSecsSinceEpoch()));
	else
		X509_gmtime_adj(X509_getm_notAfter(x), long(notAfter));
	X509_set_pubkey(x, key);
	X509_NAME *name = X509_get_subject_name(x);
	for(const auto &e: subject)
	{
		if(!X509_NAME_add_entry_by_txt(name, e.first.constData(), MBSTRING_UTF8,
				reinterpret_cast<const unsigned char *>(e.second.constData()), int(e.second.size()), -1, 0))
			throw std::runtime_error("bad subject entry " + e.first.toStdString());
	}
	X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer->cert.get()) : name);
	X509V3_CTX ctx;
	X509V3_set_ctx(&ctx, issuer ? issuer->cert.get() : x, x, nullptr, nullptr, 0);
	std::unique_ptr<CONF, decltype(&NCONF_free)> conf(NCONF_new(nullptr), NCONF_free);
	X509V3_set_nconf(&ctx, conf.get());
	// The hash is taken from the public key, so the key must be set by now. authorityKeyIdentifier
	// repeats the issuer's subjectKeyIdentifier, which this line gives each certificate made here.
	extensions.prepend({"subjectKeyIdentifier", "hash"});
	if(issuer)
		extensions.prepend({"authorityKeyIdentifier", "keyid"});
	for(const auto &e: extensions)
	{
		X509_EXTENSION *ext = X509V3_EXT_nconf(conf.get(), &ctx, e.first.constData(), e.second.constData());
		if(!ext)
			throw std::runtime_error("bad extension " + e.first.toStdString() + " = " + e.second.toStdString());
		X509_add_ext(x, ext, -1);
		X509_EXTENSION_free(ext);
	}
	// The signature covers the fields and extensions set above, so it must come last.
	X509_sign(x, issuer ? issuer->key.get() : key, EVP_sha256());
	return result;
}

QByteArray der(X509 *x)
{
	unsigned char *buf = nullptr;
	// Given a null buffer, i2d_X509 allocates one, which is freed once QByteArray has copied it.
	const int len = i2d_X509(x, &buf);
	QByteArray result(reinterpret_cast<const char *>(buf), len);
	OPENSSL_free(buf);
	return result;
}

Party makeCa(const QByteArray &name)
{
	Party ca{newKey(), {}};
	ca.cert = makeCert({{"C", "XQ"}, {"O", "Test CA"}, {"CN", name}},
		{{"basicConstraints", "critical,CA:TRUE"}, {"keyUsage", "critical,keyCertSign,cRLSign"}},
		1, -86400, 10LL * 365 * 86400, ca.key.get(), nullptr);
	return ca;
}

// Without ocspSigning the certificate lacks the extended usage that marks a delegated OCSP signer,
// though the CA still issued it.
Party makeResponder(const Party &ca, const QByteArray &name, bool ocspSigning, long serial)
{
	Party r{newKey(), {}};
	CertEntries ext{{"keyUsage", "critical,digitalSignature"}};
	if(ocspSigning)
		ext.append(qMakePair(QByteArray("extendedKeyUsage"), QByteArray("OCSPSigning")));
	r.cert = makeCert({{"C", "XQ"}, {"CN", name}}, ext, serial, -86400, 365LL * 86400, r.key.get(), &ca);
	return r;
}

void writeFile(const QString &path, const QByteArray &data)
{
	QFile f(path);
	if(!f.open(QFile::WriteOnly | QFile::Truncate) || f.write(data) != data.size())
		throw std::runtime_error("cannot write " + path.toStdString());
}

QByteArray pem(X509 *x)
{
	BIO *b = BIO_new(BIO_s_mem());
	PEM_write_bio_X509(b, x);
	char *data = nullptr;
	// data points into the BIO's own memory, so it must be copied before BIO_free.
	const long len = BIO_get_mem_data(b, &data);
	QByteArray result(data, int(len));
	BIO_free(b);
	return result;
}

QByteArray pem(EVP_PKEY *key)
{
	BIO *b = BIO_new(BIO_s_mem());
	PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
	char *data = nullptr;
	const long len = BIO_get_mem_data(b, &data);
	QByteArray result(data, int(len));
	BIO_free(b);
	return result;
}

// The DER form of a response with this status around the basic response (or none).
QByteArray response(int status, OCSP_BASICRESP *basic)
{
	// The basic response is encoded into r, so the caller still owns and frees it; null leaves a
	// response with a status only.
	OCSP_RESPONSE *r = OCSP_response_create(status, basic);
	unsigned char *buf = nullptr;
	const int len = i2d_OCSP_RESPONSE(r, &buf);
	QByteArray result(reinterpret_cast<const char *>(buf), len);
	OPENSSL_free(buf);
	OCSP_RESPONSE_free(r);
	return result;
}

} // namespace

class CardPki::Private
{
public:
	QString dir;
	Party ca, responder, responderNoEku, foreignCa, foreignResponder;
	// Raised before each use, so the first issued certificate gets 0x101; the CAs and responders
	// use 1 to 3.
	long serial = 0x100;
	struct Entry { QByteArray expiry, serial, subject; bool revoked = false; };
	QMap<QByteArray, Entry> entries; // by serial

	void writeIndex() const
	{
		QByteArray index;
		// The revocation field stays empty while a certificate is valid, but its tab remains: V,
		// expiry, nothing, 0101, unknown, subject.
		for(const Entry &e: entries)
		{
			// status, expiry, revocation, serial, file, subject
			index += (e.revoked ? "R\t" : "V\t") + e.expiry + '\t' +
				(e.revoked ? QByteArray("240101000000Z") : QByteArray()) + '\t' + e.serial + "\tunknown\t" + e.subject + '\n';
		}
		writeFile(dir + QStringLiteral("/index.txt"), index);
		// Lets several rows share a subject, as when one holder is issued two certificates.
		writeFile(dir + QStringLiteral("/index.txt.attr"), "unique_subject = no\n");
	}
};

CardPki::CardPki(const QString &dir)
	: d(std::make_unique<Private>())
{
	d->dir = dir;
	d->ca = makeCa("Test ID-card CA");
	d->responder = makeResponder(d->ca, "Test OCSP responder", true, 2);
	d->responderNoEku = makeResponder(d->ca, "Test OCSP responder without OCSP signing", false, 3);
	d->foreignCa = makeCa("Foreign CA");
	// Same subject and serial number as the main responder, so the issuer and the key tell them
	// apart.
	d->foreignResponder = makeResponder(d->foreignCa, "Test OCSP responder", true, 2);
	writeFile(caPem(), pem(d->ca.cert.get()));
	writeFile(dir + QStringLiteral("/ca.der"), der(d->ca.cert.get()));
	writeFile(responderPem(), pem(d->responder.cert.get()));
	writeFile(responderKey(), pem(d->responder.key.get()));
	d->writeIndex();
}

CardPki::~CardPki() = default;

QString CardPki::dir() const
{
	return d->dir;
}

QByteArray CardPki::caDer() const
{
	return der(d->ca.cert.get());
}

QByteArray CardPki::foreignCaDer() const
{
	return der(d->foreignCa.cert.get());
}

// Both addresses go into one extension, separated by a comma; with neither set, the extension is
// left out.
static CertEntries aia(const CardPki::Leaf &leaf)
{
	QByteArrayList access;
	if(!leaf.ocspUrl.isEmpty())
		access.append("OCSP;URI:" + leaf.ocspUrl.toUtf8());
	if(!leaf.issuerUrl.isEmpty())
		access.append("caIssuers;URI:" + leaf.issuerUrl.toUtf8());
	CertEntries ext = leaf.extensions;
	if(!access.isEmpty())
		ext.append(CertEntries::value_type("authorityInfoAccess", access.join(',')));
	return ext;
}

// The private key lives only for this call: the caller gets the certificate alone.
QSslCertificate CardPki::issue(const Leaf &leaf)
{
	const long serial = ++d->serial;
	const std::shared_ptr<EVP_PKEY> key = newKey();
	const std::shared_ptr<X509> x = makeCert(leaf.subject, aia(leaf), serial, leaf.notBefore, leaf.notAfter, key.get(), &d->ca, leaf.validUntil);
	Private::Entry e;
	// Without validUntil the row expires at least 60 seconds ahead. With notAfter -3600 the
	// certificate has already expired while its row still has a minute to run.
	e.expiry = (leaf.validUntil.isValid() ? leaf.validUntil.toUTC() :
		QDateTime::currentDateTimeUtc().addSecs(std::max<qint64>(leaf.notAfter, 60))).toString(QStringLiteral("yyMMddHHmmss")).toLatin1() + 'Z';
	// 257 becomes 101 in hexadecimal, then 0101 to fill whole bytes. revoke looks entries up in
	// this form.
	e.serial = QByteArray::number(qlonglong(serial), 16).toUpper();
	if(e.serial.size() % 2)
		e.serial.prepend('0');
	char *subject = X509_NAME_oneline(X509_get_subject_name(x.get()), nullptr, 0);
	e.subject = subject;
	OPENSSL_free(subject);
	if(leaf.indexed)
	{
		d->entries.insert(e.serial, e);
		d->writeIndex();
	}
	return QSslCertificate(der(x.get()), QSsl::Der);
}

// Takes numbers from the same counter as issue but adds no index row, so revoke throws for these.
QSslCertificate CardPki::issueForeign(const Leaf &leaf)
{
	const std::shared_ptr<EVP_PKEY> key = newKey();
	const std::shared_ptr<X509> x = makeCert(leaf.subject, aia(leaf), ++d->serial, leaf.notBefore, leaf.notAfter, key.get(), &d->foreignCa, leaf.validUntil);
	return QSslCertificate(der(x.get()), QSsl::Der);
}

void CardPki::revoke(const QSslCertificate &cert)
{
	// Qt writes the serial as 01:01, which becomes 0101 to match the map's key. Leading zero bytes
	// are dropped, but the last byte stays.
	QByteArray serial = cert.serialNumber().replace(':', "").toUpper();
	while(serial.startsWith("00") && serial.size() > 2)
		serial.remove(0, 2);
	// Checked first because operator[] would add a blank entry for an unknown serial.
	if(!d->entries.contains(serial))
		throw std::runtime_error("no such certificate in the index");
	d->entries[serial].revoked = true;
	d->writeIndex();
}

QByteArray CardPki::respond(const QByteArray &request, const Answer &answer) const
{
	// An error status is answered without reading the request, which may then be empty or
	// malformed.
	if(answer.responseStatus != OCSP_RESPONSE_STATUS_SUCCESSFUL)
		return response(answer.responseStatus, nullptr);
	const auto *p = reinterpret_cast<const unsigned char *>(request.constData());
	std::unique_ptr<OCSP_REQUEST, decltype(&OCSP_REQUEST_free)> req(
		request.isEmpty() ? nullptr : d2i_OCSP_REQUEST(nullptr, &p, long(request.size())), OCSP_REQUEST_free);
	if(!req || OCSP_request_onereq_count(req.get()) < 1)
		throw std::runtime_error("not an OCSP request");
	// Only the first certificate asked about is answered. The pointer belongs to req, which must
	// outlive its use below.
	OCSP_CERTID *asked = OCSP_onereq_get0_id(OCSP_request_onereq_get0(req.get(), 0));
	std::unique_ptr<OCSP_CERTID, decltype(&OCSP_CERTID_free)> other(nullptr, OCSP_CERTID_free);
	if(answer.otherCert)
	{
		// The same issuer, a serial nobody asked about.
		std::unique_ptr<ASN1_INTEGER, decltype(&ASN1_INTEGER_free)> otherSerial(ASN1_INTEGER_new(), ASN1_INTEGER_free);
		ASN1_INTEGER_set(otherSerial.get(), 0x7FFFFFF);
		other.reset(OCSP_cert_id_new(EVP_sha1(), X509_get_subject_name(d->ca.cert.get()),
			X509_get0_pubkey_bitstr(d->ca.cert.get()), otherSerial.get()));
	}

	OCSP_BASICRESP *bs = OCSP_BASICRESP_new();
	std::unique_ptr<OCSP_BASICRESP, decltype(&OCSP_BASICRESP_free)> basic(bs, OCSP_BASICRESP_free);
	ASN1_TIME *thisUpdate = X509_gmtime_adj(nullptr, long(answer.thisUpdate));
	// Zero leaves nextUpdate out of the response; it does not mean an update due now.
	ASN1_TIME *nextUpdate = answer.nextUpdate ? X509_gmtime_adj(nullptr, long(answer.nextUpdate)) : nullptr;
	ASN1_TIME *revoked = X509_gmtime_adj(nullptr, -86400);
	OCSP_basic_add1_status(bs, other ? other.get() : asked, answer.status,
		answer.status == V_OCSP_CERTSTATUS_REVOKED ? OCSP_REVOKED_STATUS_KEYCOMPROMISE : -1,
		answer.status == V_OCSP_CERTSTATUS_REVOKED ? revoked : nullptr, thisUpdate, nextUpdate);
	ASN1_TIME_free(thisUpdate);
	ASN1_TIME_free(nextUpdate);
	ASN1_TIME_free(revoked);
	// The nonce is part of the signed data, so it is added before signing. CopyNonce adds nothing
	// if the request has none; OtherNonce passes no value, which makes OpenSSL generate 16 random
	// bytes.
	switch(answer.nonce)
	{
	case CopyNonce: OCSP_copy_nonce(bs, req.get()); break;
	case OtherNonce: OCSP_basic_add1_nonce(bs, nullptr, 16); break;
	case NoNonce: break;
	}

	const Party *signer = &d->responder;
	switch(answer.signer)
	{
	case ByCa: signer = &d->ca; break;
	case ByResponder: signer = &d->responder; break;
	case ByForeign: signer = &d->foreignResponder; break;
	case ByResponderNoEku: signer = &d->responderNoEku; break;
	}
	// This stack is for extra certificates and stays empty; with flags 0 the signer's own
	// certificate still goes into the response.
	STACK_OF(X509) *certs = sk_X509_new_null();
	OCSP_basic_sign(bs, signer->cert.get(), signer->key.get(), EVP_sha256(), certs, 0);
	sk_X509_free(certs);
	return response(OCSP_RESPONSE_STATUS_SUCCESSFUL, bs);
}
