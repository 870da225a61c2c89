#include "Scrivo.h"

#include "FileDialog.h"
#include "QCryptoBackend.h"
#include "WarningDialog.h"

#include <scrivo/Exception.h>

#include <QtCore/QFileInfo>

using namespace torvik::qscrivo4;

QString fromStdString(const std::string &text)
{
	return FileDialog::normalized(QString::fromStdString(text));
}

QDateTime parseLibraryTime(const std::string &time)
{
	if(time.empty())
		return {};
	QDateTime result = QDateTime::fromString(QString::fromStdString(time), QStringLiteral("yyyy-MM-dd'T'hh:mm:ss'Z'"));
	if(!result.isValid())
		return {};
	result.setTimeSpec(Qt::UTC);
	return result;
}

class Scrivo::Private
{
public:
	ContainerState state = SigDraft;
	bool modified = false;
	QString fileName;
};

Scrivo::Scrivo(QObject *parent)
	: QObject(parent)
	, d(std::make_unique<Private>())
{}

Scrivo::~Scrivo() = default;

ContainerState Scrivo::state() const
{
	return d->state;
}

QString Scrivo::fileName() const
{
	return d->fileName;
}

void Scrivo::setFileName(const QString &file)
{
	d->fileName = file;
}

bool Scrivo::isModified() const
{
	return d->modified;
}

QStringList Scrivo::parseException(const scrivo::Exception &e, int &code)
{
	QStringList lines;
	const auto visit = [&lines, &code](const scrivo::Exception &ex, const auto &self) -> void {
		lines.append(QStringLiteral("%1:%2 %3").arg(QFileInfo(fromStdString(ex.file())).fileName())
			.arg(ex.line()).arg(fromStdString(ex.msg())));
		switch(ex.code())
		{
		case scrivo::Exception::PINIncorrect:
		case scrivo::Exception::PINCanceled:
		case scrivo::Exception::PINLocked:
		case scrivo::Exception::PINFailed:
		case scrivo::Exception::CertificateRevoked:
		case scrivo::Exception::CertificateUnknown:
		case scrivo::Exception::OCSPTimeSlot:
		case scrivo::Exception::ServiceAccessDenied:
		case scrivo::Exception::ServiceLimitReached:
		case scrivo::Exception::TimestampAfterStatus:
		case scrivo::Exception::NetworkError:
		case scrivo::Exception::TSForbidden:
		case scrivo::Exception::ConnectionFailed:
		case scrivo::Exception::ServiceUrlInvalid:
			code = ex.code();
			break;
		default:
			break;
		}
		for(const scrivo::Exception &cause : ex.causes())
			self(cause, self);
	};
	visit(e, visit);
	return lines;
}

void Scrivo::showLibraryError(const QString &title, const scrivo::Exception &e)
{
	int code = 0;
	const QStringList lines = parseException(e, code);
	QString text;
	switch(code)
	{
	case scrivo::Exception::PINIncorrect:
		text = QCryptoBackend::errorString(QCryptoBackend::PinIncorrect);
		break;
	case scrivo::Exception::PINCanceled:
		return;
	case scrivo::Exception::PINLocked:
		text = tr("PIN Locked. Unblock to reuse PIN.");
		break;
	case scrivo::Exception::PINFailed:
		text = tr("PIN Login failed");
		break;
	case scrivo::Exception::CertificateRevoked:
		text = tr("Certificate status revoked");
		break;
	case scrivo::Exception::CertificateUnknown:
		text = tr("Certificate status unknown");
		break;
	case scrivo::Exception::OCSPTimeSlot:
		text = tr("Please check your computer time.") + QLatin1Char(' ') +
			tr("<a href=\"https://www.id.torvik.example/en/article/computer-clock\">Additional information</a>");
		break;
	case scrivo::Exception::ServiceAccessDenied:
		text = tr("You have not granted IP-based access. Check your validity confirmation service access settings.");
		break;
	case scrivo::Exception::ServiceLimitReached:
		text = tr("The limit for digital signatures per month has been reached for this IP address.") + QLatin1Char(' ') +
			tr("<a href=\"https://www.id.torvik.example/en/article/signing-in-bulk\">Additional information</a>");
		break;
	case scrivo::Exception::NetworkError:
		text = tr("Please check your internet connection.");
		break;
	case scrivo::Exception::TSForbidden:
		text = tr("Check your Time-Stamping service access settings.");
		break;
	case scrivo::Exception::ConnectionFailed:
	case scrivo::Exception::ServiceUrlInvalid:
		text = tr("Please check your internet connection and network settings.");
		break;
	default:
		break;
	}
	WarningDialog::create()
		->withTitle(title)
		->withText(text)
		->withDetails(lines.join(QLatin1Char('\n')))
		->open();
}
