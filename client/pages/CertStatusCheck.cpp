/*
 * Finds out online whether a certificate has been revoked. start() reads two addresses from the
 * certificate, downloads the issuer certificate from one, checks that it signed the certificate,
 * then posts an OCSP request to the other; verdict() turns the answer's bytes into the reported
 * status. The second request starts inside the first one's finished handler, so what both steps
 * need is kept in Private. Results leave through the finish lambda in start(), which clears the
 * running flag before it emits finished.
 */
#include "CertStatusCheck.h"

#include "CheckConnection.h"
#include "LimitedNAM.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <openssl/ocsp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

Q_LOGGING_CATEGORY(statusLog, "qscrivo4.CertStatusCheck")

template<class T, void (*F)(T *)>
struct Free
{
	void operator()(T *p) const { F(p); }
};
using X509Ptr = std::unique_ptr<X509, Free<X509, X509_free>>;
using CertIdPtr = std::unique_ptr<OCSP_CERTID, Free<OCSP_CERTID, OCSP_CERTID_free>>;
using RequestPtr = std::unique_ptr<OCSP_REQUEST, Free<OCSP_REQUEST, OCSP_REQUEST_free>>;
using ResponsePtr = std::unique_ptr<OCSP_RESPONSE, Free<OCSP_RESPONSE, OCSP_RESPONSE_free>>;
using BasicPtr = std::unique_ptr<OCSP_BASICRESP, Free<OCSP_BASICRESP, OCSP_BASICRESP_free>>;
using AiaPtr = std::unique_ptr<AUTHORITY_INFO_ACCESS, Free<AUTHORITY_INFO_ACCESS, AUTHORITY_INFO_ACCESS_free>>;

struct StackFree
{
	// Frees the stack alone. The certificates in it are borrowed, so sk_X509_pop_free here would
	// release objects that their owners still use.
	void operator()(STACK_OF(X509) *s) const { sk_X509_free(s); }
};
using StackPtr = std::unique_ptr<STACK_OF(X509), StackFree>;

// Gives null for empty or undecodable input, which the callers test. d2i_X509 moves the pointer it
// is given past the parsed bytes, hence the local p.
X509Ptr parse(const QByteArray &der)
{
	const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
	return X509Ptr(der.isEmpty() ? nullptr : d2i_X509(nullptr, &p, long(der.size())));
}

QString accessUrl(const QSslCertificate &cert, int method)
{
	const X509Ptr x = parse(cert.toDer());
	if(!x)
		return {};
	const AiaPtr aia(static_cast<AUTHORITY_INFO_ACCESS *>(X509_get_ext_d2i(x.get(), NID_info_access, nullptr, nullptr)));
	QString result;
	// The loop does not stop at a match, so a later entry overwrites an earlier one: of two OCSP
	// addresses the second is returned.
	for(int i = 0; aia && i < sk_ACCESS_DESCRIPTION_num(aia.get()); ++i)
	{
		const ACCESS_DESCRIPTION *ad = sk_ACCESS_DESCRIPTION_value(aia.get(), i);
		if(OBJ_obj2nid(ad->method) != method || ad->location->type != GEN_URI)
			continue;
		const ASN1_IA5STRING *uri = ad->location->d.uniformResourceIdentifier;
		result = QString::fromLatin1(reinterpret_cast<const char *>(ASN1_STRING_get0_data(uri)), ASN1_STRING_length(uri));
	}
	return result;
}

// Only plain web addresses: no other scheme reaches the network layer.
QUrl webUrl(const QString &text)
{
	const QUrl url(text, QUrl::StrictMode);
	if(!url.isValid() || url.host().isEmpty() ||
		(url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
		return {};
	return url;
}

// Compares the names first, then verifies the signature: equal names alone would accept a
// certificate that merely carries the issuer's name. The key is borrowed from issuer and must not
// be freed.
bool issued(X509 *issuer, X509 *cert)
{
	EVP_PKEY *key = X509_get0_pubkey(issuer);
	return X509_NAME_cmp(X509_get_subject_name(issuer), X509_get_issuer_name(cert)) == 0 &&
		key && X509_verify(cert, key) == 1;
}

// The response's signer is the issuer itself, or a responder certificate that the issuer
// signed for OCSP signing; the signature must verify with that certificate's key.
bool signedByAuthority(OCSP_BASICRESP *basic, X509 *issuer)
{
	// The issuer joins the search because a responder that signs with the issuer's own key may
	// leave that certificate out of the response.
	StackPtr extra(sk_X509_new_null());
	if(!extra || !sk_X509_push(extra.get(), issuer))
		return false;
	X509 *signer = nullptr;
	if(OCSP_resp_get0_signer(basic, &signer, extra.get()) != 1 || !signer)
		return false;
	if(X509_cmp(signer, issuer) != 0)
	{
		if(!issued(issuer, signer))
			return false;
		// The flag is tested first because X509_get_extended_key_usage returns all bits set when
		// the extension is absent, which would look like permission for OCSP signing.
		if(!(X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) || !(X509_get_extended_key_usage(signer) & XKU_OCSP_SIGN))
			return false;
	}
	// With OCSP_NOINTERN the signer is looked up in this one-entry stack only, so the signature is
	// tied to the certificate accepted above. OCSP_NOVERIFY leaves out chain building, which is
	// why no store is passed.
	StackPtr signers(sk_X509_new_null());
	if(!signers || !sk_X509_push(signers.get(), signer))
		return false;
	return OCSP_basic_verify(basic, signers.get(), nullptr, OCSP_NOINTERN | OCSP_NOVERIFY) == 1;
}

// The order matters: the signature is checked before the nonce, the status and the times are read,
// because until then these are only claims of whoever answered.
CertStatusCheck::CertStatus verdict(const QByteArray &body, OCSP_REQUEST *request, OCSP_CERTID *id, X509 *issuer)
{
	const auto *p = reinterpret_cast<const unsigned char *>(body.constData());
	const ResponsePtr response(body.isEmpty() ? nullptr : d2i_OCSP_RESPONSE(nullptr, &p, long(body.size())));
	if(!response || OCSP_response_status(response.get()) != OCSP_RESPONSE_STATUS_SUCCESSFUL)
		return CertStatusCheck::CheckFailed;
	const BasicPtr basic(OCSP_response_get1_basic(response.get()));
	if(!basic)
		return CertStatusCheck::CheckFailed;
	if(!signedByAuthority(basic.get(), issuer))
	{
		qCWarning(statusLog) << "Response not signed by the issuer or its responder";
		return CertStatusCheck::VerifyFailed;
	}
	// A response without a nonce is taken (many responders send none); another nonce is a replay.
	if(OCSP_check_nonce(request, basic.get()) == 0)
	{
		qCWarning(statusLog) << "Response nonce differs from the request's";
		return CertStatusCheck::VerifyFailed;
	}
	int status = V_OCSP_CERTSTATUS_UNKNOWN, reason = 0;
	ASN1_GENERALIZEDTIME *revoked = nullptr, *thisUpdate = nullptr, *nextUpdate = nullptr;
	// Anything but 1 means that the response holds no entry for this certificate ID.
	if(OCSP_resp_find_status(basic.get(), id, &status, &reason, &revoked, &thisUpdate, &nextUpdate) != 1)
		return CertStatusCheck::Unknown;
	// The value -1 switches the age limit off when nextUpdate bounds the response. Without
	// nextUpdate, an answer issued 23 hours ago passes and one issued 25 hours ago fails.
	if(OCSP_check_validity(thisUpdate, nextUpdate, CertStatusCheck::maxClockSkew,
			nextUpdate ? -1 : CertStatusCheck::maxAge) != 1)
	{
		qCWarning(statusLog) << "Response outside its validity";
		return CertStatusCheck::VerifyFailed;
	}
	switch(status)
	{
	case V_OCSP_CERTSTATUS_GOOD: return CertStatusCheck::Good;
	case V_OCSP_CERTSTATUS_REVOKED: return CertStatusCheck::Revoked;
	default: return CertStatusCheck::Unknown;
	}
}

} // namespace

class CertStatusCheck::Private
{
public:
	QSslCertificate cert;
	LimitedNAM *nam = nullptr;
	QPointer<QNetworkReply> reply;
	X509Ptr x509;
	X509Ptr issuer;
	CertIdPtr id;
	RequestPtr request;
	QUrl ocsp;
	bool running = false;
};

CertStatusCheck::CertStatusCheck(const QSslCertificate &cert, QObject *parent)
	: QObject(parent)
	, d(std::make_unique<Private>())
{
	d->cert = cert;
}

CertStatusCheck::~CertStatusCheck()
{
	// A check that goes away reports nothing: its owner may be going away too.
	if(d->reply)
	{
		// abort() emits finished at once, so the connection has to go first; otherwise the handler
		// would run on an object being destroyed.
		d->reply->disconnect(this);
		d->reply->abort();
	}
}

bool CertStatusCheck::isRunning() const
{
	return d->running;
}

QString CertStatusCheck::ocspUrl(const QSslCertificate &cert)
{
	return accessUrl(cert, NID_ad_OCSP);
}

QString CertStatusCheck::issuerUrl(const QSslCertificate &cert)
{
	return accessUrl(cert, NID_ad_ca_issuers);
}

void CertStatusCheck::start()
{
	if(d->running)
		return;
	d->running = true;
	auto finish = [this](CertStatus status) {
		d->running = false;
		if(d->reply)
			d->reply->deleteLater();
		Q_EMIT finished(status);
	};
	auto fail = [this, finish](CertStatus status) {
		// Queued, so that the caller sees the result only after start() returned.
		QMetaObject::invokeMethod(this, [finish, status] { finish(status); }, Qt::QueuedConnection);
	};

	d->x509 = parse(d->cert.toDer());
	const QUrl issuerAddress = webUrl(issuerUrl(d->cert));
	d->ocsp = webUrl(ocspUrl(d->cert));
	if(!d->x509 || issuerAddress.isEmpty() || d->ocsp.isEmpty())
	{
		qCWarning(statusLog) << "No usable OCSP and CA-issuers addresses";
		return fail(CheckFailed);
	}

	if(!d->nam)
		d->nam = new LimitedNAM(this);
	auto request = [](const QUrl &url) {
		QNetworkRequest r(url);
		r.setRawHeader("User-Agent", CheckConnection::userAgent());
		r.setTransferTimeout(requestTimeout);
		return r;
	};
	// A reply that failed in any way (TLS included) is read as an empty body.
	auto body = [](QNetworkReply *reply) {
		reply->deleteLater();
		if(reply->error() != QNetworkReply::NoError)
		{
			qCWarning(statusLog) << reply->url() << reply->errorString();
			return QByteArray();
		}
		return reply->readAll();
	};

	d->reply = d->nam->get(request(issuerAddress));
	connect(d->reply, &QNetworkReply::finished, this, [this, request, body, finish, reply = d->reply.data()] {
		const QByteArray der = body(reply);
		d->issuer = parse(der);
		if(!d->issuer)
			return finish(CheckFailed);
		if(!issued(d->issuer.get(), d->x509.get()))
			return finish(VerifyFailed);

		// The ID contains hashes of the issuer's name and key, so it can be built only after the
		// issuer certificate has arrived.
		d->id.reset(OCSP_cert_to_id(EVP_sha1(), d->x509.get(), d->issuer.get()));
		d->request.reset(OCSP_REQUEST_new());
		OCSP_CERTID *copy = d->id ? OCSP_CERTID_dup(d->id.get()) : nullptr;
		// OCSP_request_add0_id takes the copy over only on success. On failure it is still owned
		// here, and freeing a null copy does nothing. d->id stays separate for the lookup in
		// verdict().
		if(!d->request || !copy || !OCSP_request_add0_id(d->request.get(), copy))
		{
			OCSP_CERTID_free(copy);
			return finish(CheckFailed);
		}
		unsigned char *buf = nullptr;
		int size = 0;
		if(OCSP_request_add1_nonce(d->request.get(), nullptr, -1) != 1 ||
			(size = i2d_OCSP_REQUEST(d->request.get(), &buf)) <= 0)
			return finish(CheckFailed);
		const QByteArray requestDer(reinterpret_cast<const char *>(buf), size);
		OPENSSL_free(buf);

		QNetworkRequest post = request(d->ocsp);
		post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/ocsp-request"));
		// d->reply now follows the second request, so that the destructor aborts the one in
		// flight.
		d->reply = d->nam->post(post, requestDer);
		connect(d->reply, &QNetworkReply::finished, this, [this, body, finish, reply = d->reply.data()] {
			finish(verdict(body(reply), d->request.get(), d->id.get(), d->issuer.get()));
		});
	});
}
