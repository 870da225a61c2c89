/*
 * Turns the outcome of validating one library signature into a single status and an error text,
 * and hands out the signature's details as Qt values. Construction runs the validation and stores
 * its result; status and lastError then merely merge that result with what setContainerWarnings
 * recorded. Library exceptions are walked as a tree of causes in which the gravest finding wins.
 * The getters read the library object on demand and give empty values when there is none.
 */
#include "DocSignature.h"

#include "Scrivo.h"

#include <scrivo/Exception.h>
#include <scrivo/Signature.h>

#include <QtCore/QCoreApplication>

namespace {

// The order in which verdicts win when causes are combined: a cause that makes a
// signature invalid is never hidden behind one that leaves it unknown.
int weight(DocSignature::SignatureStatus status)
{
	// Invalid is 3 and Unknown is 4 in the enum; here Invalid becomes 5 while the others keep
	// their number, so the order is Valid 0, Warning 1, Restricted 2, Unknown 4, Invalid 5.
	return status == DocSignature::Invalid ? DocSignature::Unknown + 1 : int(status);
}

DocSignature::SignatureStatus worse(DocSignature::SignatureStatus a, DocSignature::SignatureStatus b)
{
	// On a tie the first argument stays. For Unknown and Invalid the test is 5 > 4, so Invalid
	// wins.
	return weight(b) > weight(a) ? b : a;
}

QByteArray toByteArray(const std::vector<unsigned char> &bytes)
{
	return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

} // namespace

DocSignature::DocSignature(std::shared_ptr<const scrivo::Signature> signature, Scrivo *parent, bool archivedBeforeCutoff)
	: m_signature(std::move(signature))
	, m_parent(parent)
	, m_cutoff(archivedBeforeCutoff)
{
	// Validation reads m_cutoff through statusFromException, so the member must be set before this
	// call.
	m_status = validate(true);
}

DocSignature::SignatureStatus DocSignature::status() const
{
	return worse(m_status, m_containerStatus);
}

QString DocSignature::lastError() const
{
	if(m_containerError.isEmpty())
		return m_lastError;
	return m_lastError.isEmpty() ? m_containerError : m_lastError + QLatin1Char('\n') + m_containerError;
}

void DocSignature::setContainerWarnings(const std::vector<scrivo::Exception> &warnings)
{
	// Starting again from Valid makes each call replace the earlier findings; an empty list clears
	// them.
	m_containerStatus = Valid;
	QStringList lines;
	for(const scrivo::Exception &warning : warnings)
	{
		int code = 0;
		lines += Scrivo::parseException(warning, code);
		m_containerStatus = worse(m_containerStatus, statusFromException(Valid, warning));
	}
	m_containerError = lines.join(QLatin1Char('\n'));
}

DocSignature::SignatureStatus DocSignature::validate(bool newerPolicy)
{
	if(!m_signature)
		return Invalid;
	// Cleared on each pass, so the newer policy's text does not linger when the older policy
	// succeeds.
	m_lastError.clear();
	// Restricted is the floor under the older policy: success returns it, and a Warning (1) cannot
	// replace it (2).
	const SignatureStatus start = newerPolicy ? Valid : Restricted;
	try
	{
		m_signature->validate(newerPolicy ? scrivo::Signature::POLv2 : scrivo::Signature::POLv1);
		return start;
	}
	catch(const scrivo::Exception &e)
	{
		int code = 0;
		const QStringList lines = Scrivo::parseException(e, code);
		m_lastError = code == scrivo::Exception::TimestampAfterStatus
			? QCoreApplication::translate("Scrivo", "The timestamp added to the signature must be taken before validity confirmation.")
			: lines.join(QLatin1Char('\n'));
		// Only Unknown leads to a second pass; an Invalid under the newer policy is final. The
		// second pass gets false, so the recursion ends there.
		const SignatureStatus status = statusFromException(start, e);
		// No verdict under the newer policy: the older one decides.
		if(status == Unknown && newerPolicy)
			return validate(false);
		return status;
	}
}

// Folds the causes into the given status, which can stay or get worse but never improve. When e
// has causes, they are judged and its own code is not looked at.
DocSignature::SignatureStatus DocSignature::statusFromException(SignatureStatus status, const scrivo::Exception &e)
{
	// A failure without causes is its own cause.
	const scrivo::Exception::Causes own{e};
	for(const scrivo::Exception &cause : e.causes().empty() ? own : e.causes())
	{
		switch(cause.code())
		{
		case scrivo::Exception::CertificateUnknown:
		case scrivo::Exception::CertificateIssuerMissing:
		case scrivo::Exception::NotQualified:
		case scrivo::Exception::ValidationDataMissing:
		case scrivo::Exception::NetworkError:
		case scrivo::Exception::ConnectionFailed:
		case scrivo::Exception::ServiceUrlInvalid:
			status = worse(status, Unknown);
			break;
		case scrivo::Exception::ReferenceDigestWeak:
		case scrivo::Exception::SignatureDigestWeak:
			// Archived in time, the weak digest does not count.
			if(!m_cutoff)
			{
				// The flag is kept apart from the status, where a graver cause would hide the weak
				// digest.
				m_warnings |= WeakDigest;
				status = worse(status, Warning);
			}
			break;
		case scrivo::Exception::DataFileNameSpaceWarning:
		case scrivo::Exception::IssuerNameSpaceWarning:
		case scrivo::Exception::ProducedATLateWarning:
		case scrivo::Exception::MimeTypeWarning:
			status = worse(status, Warning);
			break;
		// A code not listed above counts as Invalid, so a new kind of failure must be added to a
		// case to be judged more mildly.
		default:
			status = worse(status, Invalid);
			break;
		}
		// The test ends the recursion: a cause without causes would be taken as its own cause
		// again and again.
		if(!cause.causes().empty())
			status = worse(status, statusFromException(status, cause));
	}
	return status;
}

QStringList DocSignature::roles() const
{
	QStringList result;
	if(!m_signature)
		return result;
	for(const std::string &role : m_signature->signerRoles())
		result.append(fromStdString(role).trimmed());
	return result;
}

QString DocSignature::role() const
{
	QStringList result = roles();
	// An empty string equals a null QString, so blank roles go too: "Manager", "", "Chair" gives
	// "Manager / Chair".
	result.removeAll(QString());
	return result.join(QStringLiteral(" / "));
}

QStringList DocSignature::locations() const
{
	// Four null strings keep fixed indexes valid for callers even without a signature.
	if(!m_signature)
		return {QString(), QString(), QString(), QString()};
	return {
		fromStdString(m_signature->city()).trimmed(),
		fromStdString(m_signature->stateOrProvince()).trimmed(),
		fromStdString(m_signature->postalCode()).trimmed(),
		fromStdString(m_signature->countryName()).trimmed(),
	};
}

QByteArray DocSignature::hashValue() const
{
	return m_signature ? toByteArray(m_signature->messageImprint()) : QByteArray();
}

QDateTime DocSignature::signingTime() const
{
	return m_signature ? parseLibraryTime(m_signature->trustedSigningTime()) : QDateTime();
}

QString DocSignature::signerName() const
{
	return m_signature ? fromStdString(m_signature->signedBy()) : QString();
}

QString DocSignature::profile() const
{
	return m_signature ? fromStdString(m_signature->profile()) : QString();
}

bool DocSignature::isCades() const
{
	return profile().contains(QLatin1String("CADES"), Qt::CaseInsensitive);
}

bool DocSignature::isBES() const
{
	return profile().contains(QLatin1String("BES"), Qt::CaseInsensitive);
}

bool DocSignature::isTimeStamp() const
{
	// An exact, case-sensitive match, unlike the substring tests above.
	return profile() == QLatin1String("TimeStampToken");
}

QString DocSignature::policy() const
{
	return m_signature ? fromStdString(m_signature->policy()) : QString();
}

QSslCertificate DocSignature::cert() const
{
	if(!m_signature)
		return QSslCertificate();
	const scrivo::X509Cert cert = m_signature->signingCertificate();
	return cert ? QSslCertificate(toByteArray(cert.der()), QSsl::Der) : QSslCertificate();
}
