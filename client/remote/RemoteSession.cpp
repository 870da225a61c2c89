/*
 * Runs the dialog, the requests and the waiting of a remote signing on one thread. A step starts
 * with beginStep(), posts a request and enters wait(); finished() then checks the reply and passes
 * its JSON to the subclass's handleReply(), which queries again, stores a result or reports an
 * error. At most one request is current, and replies that no longer match it are dropped. A stored
 * result or a cancel leaves the loop directly, while an error leaves it only when the user closes
 * the report.
 */
#include "RemoteSession.h"

#include "CheckConnection.h"
#include "LimitedNAM.h"
#include "LogFolder.h"
#include "Settings.h"
#include "WaitDialogHider.h"
#include "WarningDialog.h"

#include <scrivo/Exception.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMetaEnum>
#include <QtCore/QTimeLine>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtCore/QUuid>
#include <QtNetwork/QNetworkReply>

namespace {

// Least time between the starts of two status queries.
constexpr int PollFloorMs = 1000;
// Status queries are held by the service up to 10 s ("timeoutMs=10000").
constexpr int PostTimeoutMs = 30000;
// Longer than the 10 s hold, so that a quiet but working query is not taken for a dead one.
constexpr int QueryTimeoutMs = 40000;

const char *const HelpUrl = QT_TRANSLATE_NOOP("MobileProgress",
	"https://www.scrivo.torvik.example/en/help/signing-services-for-organisations");
const char *const DownloadUrl = QT_TRANSLATE_NOOP("MobileProgress", "https://www.scrivo.torvik.example/en/download");
const char *const Helpline = QT_TRANSLATE_NOOP("MobileProgress", "+283 555 0100");

// Both parts go into the markup as they are, so text must already be fit for HTML.
QString link(const char *url, const QString &text)
{
	return QStringLiteral("<a href=\"%1\">%2</a>").arg(QCoreApplication::translate("MobileProgress", url), text);
}

QString additionalInformation()
{
	return link(HelpUrl, QCoreApplication::translate("MobileProgress", "Additional information"));
}

// Works down through objects and arrays. The key is tested before the type, so an object or array
// under a secret key is replaced as a whole: {"signature":{"value":"abc"}} becomes
// {"signature":{"value":"***"}}.
QJsonValue masked(const QString &key, const QJsonValue &value)
{
	static const QStringList secret {
		QStringLiteral("relyingPartyUUID"), QStringLiteral("nationalIdentityNumber"), QStringLiteral("phoneNumber"),
		QStringLiteral("documentNumber"), QStringLiteral("cert"), QStringLiteral("value"),
	};
	if(secret.contains(key))
		return QStringLiteral("***");
	if(value.isObject())
	{
		QJsonObject o = value.toObject();
		for(auto i = o.begin(); i != o.end(); ++i)
			i.value() = masked(i.key(), i.value());
		return o;
	}
	if(value.isArray())
	{
		QJsonArray a = value.toArray();
		// Array elements have no key of their own; only members of objects inside them can match.
		for(auto i = a.begin(); i != a.end(); ++i)
			*i = masked({}, *i);
		return a;
	}
	return value;
}

} // namespace

RemoteSession::RemoteSession(Service service, Category category, int barSeconds, QWidget *parent)
	: QDialog(parent)
	, service(service)
	, log(category)
{
	const bool mid = service == MobileID;
	custom = mid ? Settings::MIDUUID_CUSTOM.value() : Settings::SIDUUID_CUSTOM.value();
	relyingPartyName = mid ? Settings::MIDNAME.value() : Settings::SIDNAME.value();
	if(custom)
		relyingPartyUUID = mid ? Settings::MIDUUID.value() : Settings::SIDUUID.value();
	// The service's own address is used only with a custom UUID; a custom setting with an empty
	// UUID still goes to the proxy.
	if(custom && !relyingPartyUUID.isEmpty())
		baseUrl = mid ? Settings::MID_SK_URL.value() : Settings::SID_SK_URL.value();
	else
		baseUrl = mid ? Settings::MID_PROXY_URL.value() : Settings::SID_PROXY_URL.value();

	// Requests and replies are logged at debug level, so this switch decides whether they are
	// written. The category function returns a const reference, hence the cast.
	const_cast<QLoggingCategory&>(log()).setEnabled(QtDebugMsg,
		LogFolder::exists(QCoreApplication::applicationName() + QStringLiteral(".log")));

	setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
	setupUi(this);
	code->setBuddy(signProgressBar);
	code->clear();
	signProgressBar->setStyleSheet(QStringLiteral(
		"QProgressBar {\n"
		"background-color: #d3d3d3;\n"
		"border-style: solid;\n"
		"border-radius: 3px;\n"
		"max-height: 6px;\n"
		"min-height: 6px;\n"
		"margin: 15px 5px;\n"
		"}\n"
		"QProgressBar::chunk {\n"
		"background-color: #007aff;\n"
		"border-radius: 3px;\n"
		"}"));
	signProgressBar->setMaximum(barSeconds);
	connect(cancel, &QPushButton::clicked, this, &RemoteSession::reject);

	// The product is taken before the division: 75 s with a divisor of 100 gives 750 ms. A time
	// line needs a duration above zero, which qMax() ensures for large divisors.
	timeLine = new QTimeLine(qMax(1, signProgressBar->maximum() * 1000 / timeDivisor()), this);
	timeLine->setEasingCurve(QEasingCurve::Linear);
	// One frame per unit of the bar, so frameChanged can set the bar's value directly.
	timeLine->setFrameRange(signProgressBar->minimum(), signProgressBar->maximum());
	connect(timeLine, &QTimeLine::frameChanged, signProgressBar, &QProgressBar::setValue);

	request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
	nam = CheckConnection::setupNAM(request);
	nam->setParent(this);
	connect(nam, &QNetworkAccessManager::finished, this, &RemoteSession::finished);

	requestTimer = new QTimer(this);
	requestTimer->setSingleShot(true);
	connect(requestTimer, &QTimer::timeout, this, [this] {
		qCWarning(log) << "Request timed out";
		// Forgetting the reply before the report keeps its late end from raising a second one
		// through finished().
		abortRequest();
		stop(serviceText(QT_TRANSLATE_NOOP("MobileProgress",
			"Failed to connect with service server. Please check your network settings or try again later.")));
	});
	pollTimer = new QTimer(this);
	pollTimer->setSingleShot(true);
	// Calls send() and not queryStatus(), since the floor has already been waited out.
	connect(pollTimer, &QTimer::timeout, this, [this] { send(true, pendingPath, pendingLogPath); });
}

RemoteSession::~RemoteSession()
{
	abortRequest();
	if(hider)
	{
		// The virtual setVisible() is bypassed in the destructor, but its order is kept: the
		// dialog is hidden first, then the hider is released.
		QDialog::setVisible(false);
		hider.reset();
	}
}

int RemoteSession::timeDivisor()
{
	if(!qEnvironmentVariableIsSet("QSCRIVO_REMOTE_TIME_DIVISOR"))
		return 1;
	// Text that is not a number reads as 0, and zero or negative values become 1, so callers can
	// divide without a check.
	return qMax(1, qEnvironmentVariableIntValue("QSCRIVO_REMOTE_TIME_DIVISOR"));
}

QByteArray RemoteSession::escapeUnicode(const QString &text)
{
	static const char hex[] = "0123456789abcdef";
	QByteArray out;
	// Six bytes is the longest output for one unit.
	out.reserve(text.size() * 6);
	for(QChar c : text)
	{
		const char16_t u = c.unicode();
		switch(u)
		{
		case '"': out += "\\\""; continue;
		case '\\': out += "\\\\"; continue;
		case '\b': out += "\\b"; continue;
		case '\f': out += "\\f"; continue;
		case '\n': out += "\\n"; continue;
		case '\r': out += "\\r"; continue;
		case '\t': out += "\\t"; continue;
		default: break;
		}
		// 0x7F passes unescaped, which JSON allows.
		if(u >= 0x20 && u < 0x80)
		{
			out += char(u);
			continue;
		}
		out += "\\u";
		out += hex[(u >> 12) & 0xF];
		out += hex[(u >> 8) & 0xF];
		out += hex[(u >> 4) & 0xF];
		out += hex[u & 0xF];
	}
	return out;
}

// The escapes cannot go through QJsonObject, because the serializer would double their
// backslashes. Therefore the body is serialized with a marker of 32 hexadecimal digits, which
// needs no escaping, and the text is put in afterwards. build may run more than once and should
// have no side effects.
QByteArray RemoteSession::jsonBody(const std::function<QJsonObject(const QString &marker)> &build, const QString &displayText)
{
	for(;;)
	{
		const QString marker = QUuid::createUuid().toString(QUuid::Id128);
		QByteArray body = QJsonDocument(build(marker)).toJson(QJsonDocument::Indented);
		const QByteArray m = marker.toLatin1();
		const qsizetype at = body.indexOf(m);
		// build did not use the marker, so displayText has no place in the body.
		if(at < 0)
			return body;
		// A marker that also stands elsewhere (typed into a name) is replaced by another.
		if(body.indexOf(m, at + 1) >= 0)
			continue;
		return body.replace(at, m.size(), escapeUnicode(displayText));
	}
}

bool RemoteSession::isServiceId(const QString &id)
{
	// The dot names consist of allowed characters and percent-encoding leaves them as they are,
	// but in a URL path they mean the current and the parent level.
	if(id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
		return false;
	for(QChar c : id)
	{
		const char16_t u = c.unicode();
		// Compared by ASCII ranges, because QChar's letter and digit tests would also accept other
		// scripts.
		const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
			u == '.' || u == '_' || u == '-';
		if(!ok)
			return false;
	}
	return true;
}

QString RemoteSession::pathSegment(const QString &text)
{
	// Separators are encoded too: "a/b" becomes "a%2Fb" and stays one segment.
	return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QByteArray RemoteSession::maskedForLog(const QByteArray &json)
{
	QJsonParseError error {};
	const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
	// Content that cannot be masked by member names is logged by its size alone.
	if(error.error != QJsonParseError::NoError || !doc.isObject())
		return QByteArrayLiteral("(") + QByteArray::number(json.size()) + QByteArrayLiteral(" bytes, not a JSON object)");
	return QJsonDocument(masked({}, doc.object()).toObject()).toJson(QJsonDocument::Compact);
}

QString RemoteSession::serviceText(const char *source)
{
	return QCoreApplication::translate("MobileProgress", source);
}

bool RemoteSession::checkRelyingParty()
{
	// Without an own UUID the proxy address is in use and there is nothing to check.
	if(relyingPartyUUID.isEmpty())
		return true;
	// The plain form of 36 characters or the same in braces, and not the nil UUID.
	const qsizetype size = relyingPartyUUID.size();
	const bool braced = size == 38 && relyingPartyUUID.startsWith(QLatin1Char('{')) && relyingPartyUUID.endsWith(QLatin1Char('}'));
	// The length is tested as well because QUuid parses more leniently than the accepted forms; 38
	// is 36 characters plus two braces. Malformed text parses to the nil UUID, so isNull() covers
	// both cases.
	if((size == 36 || braced) && !QUuid::fromString(relyingPartyUUID).isNull())
		return true;
	WarningDialog::create(parentWidget())
		->withTitle(QCoreApplication::translate("Scrivo", "Failed to sign container"))
		->withText(accessSettingsText())
		->open();
	return false;
}

QString RemoteSession::accessSettingsText() const
{
	return serviceText(QT_TRANSLATE_NOOP("MobileProgress", "Failed to send request. Check your %1 service access settings."))
		.arg(service == MobileID ? serviceText(QT_TRANSLATE_NOOP("MobileProgress", "mobile-ID"))
			: serviceText(QT_TRANSLATE_NOOP("MobileProgress", "Smart-ID")));
}

QJsonObject RemoteSession::relyingParty() const
{
	// An empty UUID is sent as the nil one; a braced one loses its braces, so the service gets the
	// 36-character form either way.
	return {
		{QStringLiteral("relyingPartyUUID"), relyingPartyUUID.isEmpty()
			? QStringLiteral("00000000-0000-0000-0000-000000000000")
			: QUuid::fromString(relyingPartyUUID).toString(QUuid::WithoutBraces)},
		{QStringLiteral("relyingPartyName"), relyingPartyName},
	};
}

void RemoteSession::beginStep(Step next)
{
	step = next;
	sessionID.clear();
	pollTimer->stop();
	// With no valid last query, the first status query of the step goes out at once.
	lastQuery.invalidate();
}

std::pair<QString, QString> RemoteSession::beginSignature(const std::string &method,
	const std::vector<unsigned char> &digest, bool ecdsa)
{
	// waitForSignature() starts the time line again, which needs it not to be running.
	timeLine->stop();
	beginStep(SignatureStep);
	// XML-signature method identifiers of RFC 6931.
	const QString m = QString::fromStdString(method);
	const QString ns = QStringLiteral("http://www.w3.org/2001/04/xmldsig-more#");
	QString type;
	for(const char *bits : {"256", "384", "512"})
	{
		// The whole identifier must match: the namespace followed by "rsa-sha256" gives "SHA256",
		// while another namespace or hash leaves type empty and leads to the exception below.
		if(m == ns + QStringLiteral("rsa-sha") + QLatin1String(bits) ||
			(ecdsa && m == ns + QStringLiteral("ecdsa-sha") + QLatin1String(bits)))
			type = QStringLiteral("SHA") + QLatin1String(bits);
	}
	if(type.isEmpty() || digest.empty())
		throw scrivo::Exception(__FILE__, __LINE__, "Unsupported digest method");
	return {type, QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest.data()), qsizetype(digest.size())).toBase64())};
}

void RemoteSession::post(const QString &path, const QString &logPath, const QByteArray &body)
{
	send(false, path, logPath, body);
}

void RemoteSession::queryStatus(const QString &path, const QString &logPath)
{
	const int floor = qMax(1, PollFloorMs / timeDivisor());
	// Measured from the sending of the last query. If that was 300 ms ago, the timer runs for the
	// other 700 ms; after a query held for 10 s the next one goes out immediately.
	const qint64 since = lastQuery.isValid() ? lastQuery.elapsed() : floor;
	if(since >= floor)
		return send(true, path, logPath);
	pendingPath = path;
	pendingLogPath = logPath;
	pollTimer->start(int(floor - since));
}

void RemoteSession::send(bool get, const QString &path, const QString &logPath, const QByteArray &body)
{
	// A new request replaces the one still running, which keeps a single reply current.
	abortRequest();
	request.setUrl(QUrl(baseUrl + path));
	if(get)
	{
		qCDebug(log).noquote() << "GET" << baseUrl + logPath;
		// Started at sending, so the time the service holds the query counts towards the floor.
		lastQuery.start();
		current = nam->get(request);
	}
	else
	{
		qCDebug(log).noquote() << "POST" << baseUrl + logPath << maskedForLog(body);
		current = nam->post(request, body);
	}
	requestTimer->start(qMax(1, (get ? QueryTimeoutMs : PostTimeoutMs) / timeDivisor()));
}

void RemoteSession::abortRequest()
{
	requestTimer->stop();
	// Cleared first: abort() finishes the reply at once, and that late end is ignored.
	if(QNetworkReply *reply = current)
	{
		current = nullptr;
		reply->abort();
	}
}

void RemoteSession::finished(QNetworkReply *reply)
{
	reply->deleteLater();
	// An aborted or replaced reply ends here; it is still deleted, but neither reported nor
	// handled.
	if(reply != current)
		return;
	// Cleared before the reply is handled, because handleReply() may send the next request and
	// abortRequest() must not find this finished reply.
	current = nullptr;
	requestTimer->stop();
	if(reply->error() != QNetworkReply::NoError)
		return reportNetworkError(reply);
	const QByteArray contentType = reply->rawHeader("Content-Type");
	// A prefix test, so that "application/json; charset=utf-8" passes as well.
	if(!contentType.startsWith("application/json"))
		return stop(serviceText(QT_TRANSLATE_NOOP("MobileProgress", "Invalid content type header ")) +
			QString::fromUtf8(contentType).toHtmlEscaped());
	const QByteArray body = reply->readAll();
	qCDebug(log).noquote() << maskedForLog(body);
	const QJsonObject json = QJsonDocument::fromJson(body).object();
	// Broken JSON, an array and an empty object all give an empty object here.
	if(json.isEmpty())
		return stopUnreadable();
	handleReply(json);
}

// Sorts the failure first by Qt's error code and then by HTTP status. Cases that hold for one
// service only break out for the other, which ends in the general message at the bottom.
void RemoteSession::reportNetworkError(QNetworkReply *reply)
{
	const bool mid = service == MobileID;
	const QString smartId = serviceText(QT_TRANSLATE_NOOP("MobileProgress", "Smart-ID"));
	const QString accessSettings = accessSettingsText();
	switch(reply->error())
	{
	case QNetworkReply::ConnectionRefusedError:
		return stop(serviceText(QT_TRANSLATE_NOOP("MobileProgress",
			"%1 service has encountered technical errors. Please try again later."))
			.arg(mid ? serviceText(QT_TRANSLATE_NOOP("MobileProgress", "Mobile-ID")) : smartId));
	case QNetworkReply::HostNotFoundError:
	case QNetworkReply::AuthenticationRequiredError:
		return stop(accessSettings);
	case QNetworkReply::InternalServerError:
		if(mid)
			return stop(accessSettings);
		break;
	case QNetworkReply::TimeoutError:
	case QNetworkReply::UnknownNetworkError:
		return stop(serviceText(QT_TRANSLATE_NOOP("MobileProgress",
			"Failed to connect with service server. Please check your network settings or try again later.")));
	case QNetworkReply::SslHandshakeFailedError:
		return stop(serviceText(QT_TRANSLATE_NOOP("MobileProgress",
			"SSL handshake failed. Check the proxy settings of your computer or software upgrades.")));
	case QNetworkReply::ContentNotFoundError:
		if(!mid)
			return stop(serviceText(QT_TRANSLATE_NOOP("MobileProgress",
				"Your Smart-ID transaction has expired or user account not found.")));
		// Before a session id is stored, "not found" can only concern the account; afterwards it
		// concerns the session.
		return stop(sessionID.isEmpty()
			? serviceText(QT_TRANSLATE_NOOP("MobileProgress", "Account not found"))
			: serviceText(QT_TRANSLATE_NOOP("MobileProgress", "Session not found")));
	default:
		break;
	}

	// Reads as 0 when no HTTP answer came, which matches no case below.
	const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
	qCWarning(log) << "HTTP status" << status
		<< QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
	switch(status)
	{
	case 403:
		if(!mid)
			return stop(serviceText(QT_TRANSLATE_NOOP("MobileProgress", "Check your %1 service access settings."))
				.arg(smartId) + QLatin1Char(' ') + additionalInformation());
		break;
	case 409:
		return stop(serviceText(QT_TRANSLATE_NOOP("MobileProgress",
			"Failed to send request. The number of unsuccesful request from this IP address has been exceeded. Please try again later.")));
	case 429:
		return stop(serviceText(QT_TRANSLATE_NOOP("MobileProgress", "The limit for %1 digital signatures per month has been reached."))
			.arg(mid ? serviceText(QT_TRANSLATE_NOOP("MobileProgress", "mobile-ID")) : smartId) +
			QLatin1Char(' ') + additionalInformation());
	case 471:
		if(!mid)
			return stop(serviceText(QT_TRANSLATE_NOOP("MobileProgress",
				"Your Smart-ID certificate level must be qualified to sign documents in Scrivo4 Client.")));
		break;
	case 480:
		// arg() applies only to the second sentence. The link is already markup, while the
		// helpline text is escaped before it joins the rich text.
		if(!mid)
			return stop(serviceText(QT_TRANSLATE_NOOP("MobileProgress", "Your signing software needs an upgrade.")) +
				QLatin1Char(' ') + serviceText(QT_TRANSLATE_NOOP("MobileProgress",
					"Please update the ID software from the %1. If the problem persists, call the helpline %2."))
				.arg(link(DownloadUrl, serviceText(QT_TRANSLATE_NOOP("MobileProgress", "download page"))),
					serviceText(Helpline).toHtmlEscaped()));
		break;
	case 580:
		return stop(serviceText(QT_TRANSLATE_NOOP("MobileProgress",
			"Failed to send request. A valid session is associated with this personal code. It is not possible to start a new signing before the current session expires. Please try again later.")));
	default:
		break;
	}
	stop(serviceText(QT_TRANSLATE_NOOP("MobileProgress",
		"Failed to send request. %1 service has encountered technical errors. Please try again later."))
		.arg(mid ? serviceText(QT_TRANSLATE_NOOP("MobileProgress", "Mobile-ID")) : smartId), reply->errorString());
}

bool RemoteSession::takeSessionId(const QJsonValue &id)
{
	// A value that is not a string reads as empty and is refused too.
	if(!isServiceId(id.toString()))
	{
		stopUnreadable();
		return false;
	}
	sessionID = id.toString();
	lastQuery.invalidate();
	return true;
}

bool RemoteSession::takeCertificate(const QJsonValue &base64)
{
	// Strict decoding: a stray character makes the decoding fail instead of being skipped.
	const auto decoded = QByteArray::fromBase64Encoding(base64.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
	try
	{
		scrivo::X509Cert cert(reinterpret_cast<const unsigned char*>(decoded.decoded.constData()), size_t(decoded.decoded.size()));
		// A null certificate takes the same path as a parse error, so both end in one report, and
		// the member is set only after both checks.
		if(cert.isNull())
			throw scrivo::Exception(__FILE__, __LINE__, "no certificate");
		certificate = cert;
	}
	catch(const scrivo::Exception &e)
	{
		stop(serviceText(QT_TRANSLATE_NOOP("MobileProgress", "Failed to parse certificate: ")) +
			QString::fromStdString(e.msg()).toHtmlEscaped());
		return false;
	}
	hide();
	endWait(1);
	return true;
}

bool RemoteSession::takeSignature(const QJsonValue &base64)
{
	const auto decoded = QByteArray::fromBase64Encoding(base64.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
	// An empty signature counts as unreadable, since waitForSignature() takes an empty vector as
	// no result.
	if(!decoded || decoded.decoded.isEmpty())
	{
		stopUnreadable();
		return false;
	}
	signature.assign(decoded.decoded.cbegin(), decoded.decoded.cend());
	hide();
	endWait(1);
	return true;
}

void RemoteSession::showAfter(int ms)
{
	// A new call replaces a waiting timer; the QPointer turns null on deletion, so deleting it
	// again elsewhere does nothing.
	delete showTimer;
	showTimer = new QTimer(this);
	showTimer->setSingleShot(true);
	connect(showTimer, &QTimer::timeout, this, &RemoteSession::show);
	showTimer->start(ms);
}

int RemoteSession::wait()
{
	// An exit() called before exec() has no effect, so the result must come from events handled
	// inside the loop, as network replies do.
	const int result = loop.exec();
	// However the wait ended, nothing of the step goes on behind it.
	abortRequest();
	pollTimer->stop();
	delete showTimer;
	return result;
}

bool RemoteSession::waitForCertificate()
{
	// An earlier certificate must not pass for the result of this wait. The result 1 alone is no
	// proof, because the loop can also end with the code of a closed report.
	certificate = scrivo::X509Cert();
	return wait() == 1 && !certificate.isNull();
}

std::vector<unsigned char> RemoteSession::waitForSignature()
{
	signature.clear();
	// The time limit for the user's confirmation starts here, so the certificate step does not use
	// it up.
	timeLine->start();
	adjustSize();
	show();
	switch(wait())
	{
	case 1:
		if(!signature.empty())
			return signature;
		break;
	case 0:
	{
		scrivo::Exception e(__FILE__, __LINE__, "Signing canceled");
		// The code lets callers tell a cancel, or a closed report, from other failures.
		e.setCode(scrivo::Exception::PINCanceled);
		throw e;
	}
	default:
		break;
	}
	throw scrivo::Exception(__FILE__, __LINE__, "Failed to sign container");
}

void RemoteSession::endWait(int code)
{
	abortRequest();
	pollTimer->stop();
	timeLine->stop();
	loop.exit(code);
}

// The cancel button and the Escape key lead here; the wait then returns 0.
void RemoteSession::reject()
{
	endWait(0);
}

// Does not leave the loop itself: the caller stays in wait() until the report is closed. message
// is shown as rich text, so outside text must be escaped before it gets here.
void RemoteSession::stop(const QString &message, const QString &details)
{
	qCWarning(log).noquote() << message;
	abortRequest();
	pollTimer->stop();
	// Stopping does not emit finished, so the time line cannot cancel the wait while the report is
	// open.
	timeLine->stop();
	delete showTimer;
	hide();
	WarningDialog *dlg = WarningDialog::create(parentWidget())
		->withTitle(QCoreApplication::translate("Scrivo", "Failed to sign container"))
		->withText(message)
		->withDetails(details);
	// The report's result code becomes the result of wait().
	connect(dlg, &WarningDialog::finished, &loop, &QEventLoop::exit);
	dlg->open();
}

void RemoteSession::stopUnreadable()
{
	stop(serviceText(QT_TRANSLATE_NOOP("MobileProgress", "Failed to parse JSON content")));
}

void RemoteSession::setInfo(const char *source, bool withCode)
{
	// Only the pointer is kept for a later language change, so source must stay valid, as a string
	// literal does.
	infoSource = source;
	infoWithCode = withCode;
	info->setText(serviceText(source));
	code->setAccessibleName(withCode
		? QStringLiteral("%1 %2. %3").arg(label->text(), code->text(), info->text())
		: info->text());
}

void RemoteSession::setVisible(bool visible)
{
	// The hider is made before the dialog appears and released after it has gone; showing it again
	// keeps the existing one.
	if(visible && !hider)
		hider = std::make_unique<WaitDialogHider>();
	QDialog::setVisible(visible);
	if(!visible)
		hider.reset();
}

void RemoteSession::changeEvent(QEvent *event)
{
	if(event->type() == QEvent::LanguageChange)
	{
		retranslateUi(this);
		// retranslateUi() sets the form's own texts again, so the current message has to be put
		// back; before the first setInfo() there is none.
		if(infoSource)
			setInfo(infoSource, infoWithCode);
	}
	QDialog::changeEvent(event);
}
