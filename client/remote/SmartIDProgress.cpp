/*
 * Runs two remote sessions one after the other: init asks for the signing certificate and sign
 * sends a digest to be signed. In both, the first reply gives a session ID, and handleReply then
 * asks for the status again until the state is no longer RUNNING. The current step decides whether
 * the result is taken as a certificate or a signature. init must succeed before sign, because the
 * signature request is addressed to the document number that the certificate step stored.
 */
#include "SmartIDProgress.h"

#include "RemoteSession.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QTimeLine>
#include <QtCore/QUuid>

Q_LOGGING_CATEGORY(sidLog, "Torvik.SmartID")

class SmartIDProgress::Private final : public RemoteSession
{
	Q_OBJECT
public:
	explicit Private(QWidget *parent)
		: RemoteSession(SmartID, sidLog, 100, parent)
	{}

	QString statusPath() const
	{
		return QStringLiteral("/session/%1?timeoutMs=10000").arg(pathSegment(sessionID));
	}

	void handleReply(const QJsonObject &json) final
	{
		// The first reply of a step hands over its session.
		if(sessionID.isEmpty())
		{
			// Polling starts only if takeSessionId accepts the value.
			if(takeSessionId(json.value(QLatin1String("sessionID"))))
				queryStatus(statusPath(), statusPath());
			return;
		}
		if(json.value(QLatin1String("state")) == QLatin1String("RUNNING"))
			return queryStatus(statusPath(), statusPath());

		const QJsonObject result = json.value(QLatin1String("result")).toObject();
		const QString endResult = result.value(QLatin1String("endResult")).toString();
		if(endResult == QLatin1String("OK"))
		{
			if(step == CertificateStep)
			{
				const QString number = result.value(QLatin1String("documentNumber")).toString();
				const QJsonObject cert = json.value(QLatin1String("cert")).toObject();
				// Both parts are needed: sign puts the number into its path, and the certificate
				// is read from the value. If either is lacking, the step ends before anything is
				// stored.
				if(!isServiceId(number) || !cert.contains(QLatin1String("value")))
					return stopUnreadable();
				// The first number is kept; a later certificate result on this object does not
				// replace it.
				if(documentNumber.isEmpty())
					documentNumber = number;
				takeCertificate(cert.value(QLatin1String("value")));
				return;
			}
			takeSignature(json.value(QLatin1String("signature")).toObject().value(QLatin1String("value")));
			return;
		}
		static const QStringList refused {
			QStringLiteral("USER_REFUSED"), QStringLiteral("USER_REFUSED_CERT_CHOICE"),
			QStringLiteral("USER_REFUSED_DISPLAYTEXTANDPIN"), QStringLiteral("USER_REFUSED_VC_CHOICE"),
			QStringLiteral("USER_REFUSED_CONFIRMATIONMESSAGE"), QStringLiteral("USER_REFUSED_CONFIRMATIONMESSAGE_WITH_VC_CHOICE"),
		};
		if(refused.contains(endResult))
			return stop(QCoreApplication::translate("MobileProgress", "User denied or cancelled"));
		if(endResult == QLatin1String("TIMEOUT"))
			return stop(QCoreApplication::translate("MobileProgress", "Your Smart-ID transaction has expired or user account not found."));
		if(endResult == QLatin1String("REQUIRED_INTERACTION_NOT_SUPPORTED_BY_APP"))
			return stop(QCoreApplication::translate("MobileProgress",
				"You need to update your Smart-ID application to sign documents in Scrivo4 Client."));
		if(endResult == QLatin1String("WRONG_VC"))
			return stop(QCoreApplication::translate("MobileProgress", "Error: an incorrect control code was chosen"));
		if(endResult == QLatin1String("DOCUMENT_UNUSABLE"))
			return stop(QCoreApplication::translate("MobileProgress",
				"Your Smart-ID transaction has failed. Please check your Smart-ID application or contact Smart-ID customer support."));
		// Any other result, an empty one included, is shown as it came, escaped because it is text
		// from the service.
		stop(QCoreApplication::translate("MobileProgress", "Service result:") + QLatin1Char(' ') + endResult.toHtmlEscaped());
	}

	QString documentNumber, fileName;
};

SmartIDProgress::SmartIDProgress(QWidget *parent)
	: d(new Private(parent))
{}

SmartIDProgress::~SmartIDProgress()
{
	// Deletion waits for the event loop, so a call still running inside Private can finish first.
	d->deleteLater();
}

QString SmartIDProgress::shortFileName(const QString &fileName)
{
	const QFileInfo info(fileName);
	QString base = info.completeBaseName();
	// Counted and cut in characters as the user sees them (grapheme clusters), never
	// inside one: a surrogate pair or a letter with its marks stays whole. Around Indic
	// letters the finder may put a boundary between the two halves of a pair: such a
	// boundary is passed over, so those texts are counted in code points.
	QList<qsizetype> ends;
	QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, base);
	// toNextBoundary returns -1 at the end, which stops the loop. Each stored value is the index
	// just after a character.
	for(qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
	{
		if(at < base.size() && base.at(at).isLowSurrogate() && base.at(at - 1).isHighSurrogate())
			continue;
		ends.append(at);
	}
	// "contract2024" has 12 characters: the cut keeps those before ends.at(2) = 3 and those from
	// ends.at(8) = 9, giving "con...024". Six characters or fewer stay as they are.
	if(ends.size() > 6)
		base = base.left(ends.at(2)) + QStringLiteral("...") + base.mid(ends.at(ends.size() - 4));
	return base + QLatin1Char('.') + info.suffix();
}

bool SmartIDProgress::init(const QString &country, const QString &personalCode, const QString &fileName)
{
	if(!d->checkRelyingParty())
		return false;
	d->fileName = shortFileName(fileName);
	d->beginStep(RemoteSession::CertificateStep);
	const QString path = QStringLiteral("/certificatechoice/etsi/PNO%1-%2");
	// The second path has *** for the personal code, so the code itself appears only in the first.
	d->post(path.arg(RemoteSession::pathSegment(country), RemoteSession::pathSegment(personalCode)),
		path.arg(RemoteSession::pathSegment(country), QStringLiteral("***")),
		RemoteSession::jsonBody([this](const QString &) {
			QJsonObject o = d->relyingParty();
			o.insert(QStringLiteral("certificateLevel"), QStringLiteral("QUALIFIED"));
			// toString gives 38 characters with braces and hyphens; without the four hyphens 34
			// remain, and mid(1, 30) skips the opening brace and takes 30 hexadecimal digits.
			o.insert(QStringLiteral("nonce"), QUuid::createUuid().toString().remove(QLatin1Char('-')).mid(1, 30));
			return o;
		}));
	d->setInfo(QT_TRANSLATE_NOOP("MobileProgress",
		"Open the Smart-ID application on your smart device and confirm device for signing."), false);
	d->timeLine->start();
	d->adjustSize();
	d->showAfter(3000);
	return d->waitForCertificate();
}

scrivo::X509Cert SmartIDProgress::cert() const
{
	return d->certificate;
}

QString SmartIDProgress::verificationCode(const std::vector<unsigned char> &digest)
{
	const QByteArray hash = QCryptographicHash::hash(
		QByteArrayView(reinterpret_cast<const char*>(digest.data()), qsizetype(digest.size())), QCryptographicHash::Sha256);
	// The last two bytes of the SHA-256 hash form a big-endian number from 0 to 65535, and its
	// last four decimal digits are the code. Bytes 0x27 0x1A give 10010, hence 10, shown as
	// "0010". quint8 keeps a negative char from spreading its sign into the upper bits.
	const int value = (quint8(hash.at(hash.size() - 2)) << 8) | quint8(hash.at(hash.size() - 1));
	return QStringLiteral("%1").arg(value % 10000, 4, 10, QLatin1Char('0'));
}

std::vector<unsigned char> SmartIDProgress::sign(const std::string &method, const std::vector<unsigned char> &digest) const
{
	const std::pair<QString, QString> signing = d->beginSignature(method, digest, false);
	const QString &type = signing.first, &hash = signing.second;

	// Set before the request is posted, so the user already has the code to compare when the
	// device asks.
	d->code->setText(verificationCode(digest));
	d->setInfo(QT_TRANSLATE_NOOP("MobileProgress",
		"Make sure control code matches with one in phone screen and enter Smart-ID PIN2-code."), true);
	const QString path = QStringLiteral("/signature/document/%1");
	// The text to display is passed to jsonBody apart from the object, which holds only the marker
	// in its place.
	d->post(path.arg(RemoteSession::pathSegment(d->documentNumber)), path.arg(QStringLiteral("***")),
		RemoteSession::jsonBody([&](const QString &marker) {
			QJsonObject o = d->relyingParty();
			o.insert(QStringLiteral("certificateLevel"), QStringLiteral("QUALIFIED"));
			o.insert(QStringLiteral("hash"), hash);
			o.insert(QStringLiteral("hashType"), type);
			o.insert(QStringLiteral("allowedInteractionsOrder"), QJsonArray {QJsonObject {
				{QStringLiteral("type"), QStringLiteral("confirmationMessageAndVerificationCodeChoice")},
				{QStringLiteral("displayText200"), marker},
			}});
			return o;
		}, QCoreApplication::translate("MobileProgress", "Sign document") + QLatin1Char(' ') + d->fileName));
	return d->waitForSignature();
}

#include "SmartIDProgress.moc"
