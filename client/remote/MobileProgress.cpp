/*
 * Signs a digest through the Mobile-ID service in two steps that share one dialog and one set of
 * user data. init() stores the personal code and phone number, asks for the certificate and waits;
 * sign() reuses these values, so it needs an earlier init(). Replies arrive in handleReply(),
 * which reads them by the current step and by whether a session id is stored. A signature request
 * first yields a session id, then status queries repeat until a result comes. Both calls block in
 * a local event loop meanwhile.
 */
#include "MobileProgress.h"

#include "RemoteSession.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QTimeLine>

Q_LOGGING_CATEGORY(midLog, "Torvik.MID")

class MobileProgress::Private final : public RemoteSession
{
	Q_OBJECT
public:
	explicit Private(QWidget *parent)
		: RemoteSession(MobileID, midLog, 75, parent)
	{
		// The end of the time line is a cancel without a message.
		connect(timeLine, &QTimeLine::finished, this, &Private::reject);
	}

	QJsonObject body() const
	{
		QJsonObject o = relyingParty();
		o.insert(QStringLiteral("nationalIdentityNumber"), personalCode);
		o.insert(QStringLiteral("phoneNumber"), phoneNumber);
		return o;
	}

	QString statusPath() const
	{
		return QStringLiteral("/signature/session/%1?timeoutMs=10000").arg(pathSegment(sessionID));
	}

	// The order of the checks matters: an error ends the step first, then the step and the stored
	// session id tell a first reply from a status reply, and only then is "result" read.
	void handleReply(const QJsonObject &json) final
	{
		if(json.contains(QLatin1String("error")))
		{
			const QString error = json.value(QLatin1String("error")).toString();
			if(error == QLatin1String("phoneNumber must contain of + and numbers(8-30)"))
				return stop(QCoreApplication::translate("MobileProgress", "Please include correct country code."));
			// The service's own text serves as the translation key; without a translation it comes
			// back unchanged, and it is escaped because stop() shows rich text.
			return stop(QCoreApplication::translate("MobileProgress", error.toUtf8().constData()).toHtmlEscaped());
		}
		if(step == CertificateStep && json.contains(QLatin1String("cert")))
		{
			takeCertificate(json.value(QLatin1String("cert")));
			return;
		}
		if(step == SignatureStep && sessionID.isEmpty() && json.contains(QLatin1String("sessionID")))
		{
			// On an unusable id takeSessionId() has already reported, so no query may follow.
			if(takeSessionId(json.value(QLatin1String("sessionID"))))
				queryStatus(statusPath(), statusPath());
			return;
		}
		if(step == SignatureStep && !sessionID.isEmpty() && json.value(QLatin1String("state")) == QLatin1String("RUNNING"))
			return queryStatus(statusPath(), statusPath());

		const QString result = json.value(QLatin1String("result")).toString();
		if(result == QLatin1String("OK"))
		{
			// Only a signature session ends with a signature; a certificate reply needs "cert".
			if(step != SignatureStep || sessionID.isEmpty())
				return stopUnreadable();
			takeSignature(json.value(QLatin1String("signature")).toObject().value(QLatin1String("value")));
			return;
		}
		if(result == QLatin1String("NOT_MID_CLIENT") || result == QLatin1String("NOT_FOUND") || result == QLatin1String("NOT_ACTIVE"))
			return stop(QCoreApplication::translate("MobileProgress", "User is not a mobile-ID client"));
		if(result == QLatin1String("USER_CANCELLED"))
			return stop(QCoreApplication::translate("MobileProgress", "User denied or cancelled"));
		if(result == QLatin1String("TIMEOUT"))
			return stop(QCoreApplication::translate("MobileProgress", "Your mobile-ID transaction has expired. Please try again."));
		if(result == QLatin1String("PHONE_ABSENT"))
			return stop(QCoreApplication::translate("MobileProgress", "Phone is not in coverage area"));
		if(result == QLatin1String("DELIVERY_ERROR"))
			return stop(QCoreApplication::translate("MobileProgress", "Request sending error"));
		if(result == QLatin1String("SIM_ERROR"))
			return stop(QCoreApplication::translate("MobileProgress", "SIM error"));
		if(result == QLatin1String("SIGNATURE_HASH_MISMATCH"))
			return stop(QCoreApplication::translate("MobileProgress", "Your mobile-ID transaction has failed. Please contact your mobile network operator."));
		stop(QCoreApplication::translate("MobileProgress", "Service result:") + result.toHtmlEscaped());
	}

	QString personalCode, phoneNumber;
};

MobileProgress::MobileProgress(QWidget *parent)
	: d(new Private(parent))
{}

MobileProgress::~MobileProgress()
{
	d->deleteLater();
}

bool MobileProgress::init(const QString &personalCode, const QString &phoneNumber)
{
	if(!d->checkRelyingParty())
		return false;
	d->personalCode = personalCode;
	// The number comes in as digits only, while the service expects a leading plus sign.
	d->phoneNumber = QLatin1Char('+') + phoneNumber;
	d->setInfo(QT_TRANSLATE_NOOP("MobileProgress", "Signing in process"), false);
	d->beginStep(RemoteSession::CertificateStep);
	// The marker is not used here, so jsonBody() returns the body as built.
	d->post(QStringLiteral("/certificate"), QStringLiteral("/certificate"), RemoteSession::jsonBody([this](const QString &) {
		return d->body();
	}));
	return d->waitForCertificate();
}

scrivo::X509Cert MobileProgress::cert() const
{
	return d->certificate;
}

QString MobileProgress::controlCode(const std::vector<unsigned char> &digest)
{
	if(digest.empty())
		return {};
	// The upper six bits of the first byte and the lower seven of the last form a number up to 63
	// * 128 + 127 = 8191, so four digits are enough. Bytes 0x04 and 0x05 give 1 * 128 + 5 = 133,
	// shown as "0133".
	const int value = ((digest.front() >> 2) << 7) | (digest.back() & 0x7F);
	return QStringLiteral("%1").arg(value, 4, 10, QLatin1Char('0'));
}

std::vector<unsigned char> MobileProgress::sign(const std::string &method, const std::vector<unsigned char> &digest) const
{
	const std::pair<QString, QString> signing = d->beginSignature(method, digest, true);
	const QString &type = signing.first, &hash = signing.second;

	// The code must be set before setInfo(), which reads it for the accessible name.
	d->code->setText(controlCode(digest));
	d->setInfo(QT_TRANSLATE_NOOP("MobileProgress",
		"Make sure control code matches with one in phone screen and enter mobile-ID PIN2-code."), true);
	d->post(QStringLiteral("/signature"), QStringLiteral("/signature"), RemoteSession::jsonBody([&](const QString &marker) {
		QJsonObject o = d->body();
		o.insert(QStringLiteral("hash"), hash);
		o.insert(QStringLiteral("hashType"), type);
		o.insert(QStringLiteral("language"), QCoreApplication::translate("MobileProgress", "ENG"));
		// The marker only holds the place where jsonBody() puts the escaped "Sign document" text.
		o.insert(QStringLiteral("displayText"), marker);
		o.insert(QStringLiteral("displayTextFormat"), QStringLiteral("UCS-2"));
		return o;
	}, QCoreApplication::translate("MobileProgress", "Sign document")));
	return d->waitForSignature();
}

#include "MobileProgress.moc"
