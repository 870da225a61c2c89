#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtNetwork/QSslCertificate>

#include <memory>
#include <vector>

namespace scrivo {
class Exception;
class Signature;
}
class Scrivo;

// One signature or time-stamp of a signature container with the verdict drawn from
// validating it. It shares the ownership of the container that holds the signature, so it
// stays usable after the document moved on to another container.
class DocSignature
{
public:
	// A higher value is more severe.
	enum SignatureStatus : quint8
	{
		Valid,
		Warning,
		Restricted,
		Invalid,
		Unknown,
	};
	enum Warnings
	{
		WeakDigest = 4,
	};

	DocSignature() = default;
	// Validates at once (under the newer policy, then under the older one when the
	// newer gave no verdict).
	DocSignature(std::shared_ptr<const scrivo::Signature> signature, Scrivo *parent, bool archivedBeforeCutoff = false);

	// The signature's own verdict together with the findings about its container.
	SignatureStatus status() const;
	int warnings() const { return m_warnings; }
	QString lastError() const;
	// Findings about the container that holds the signature (a misplaced mimetype entry, for
	// one): they count in the status and the error text like the signature's own warnings.
	void setContainerWarnings(const std::vector<scrivo::Exception> &warnings);
	// Null once the document is gone.
	Scrivo *parent() const { return m_parent; }
	bool archivedBeforeCutoff() const { return m_cutoff; }
	// The library's signature, for the details; null for a default-constructed value.
	const scrivo::Signature *signature() const { return m_signature.get(); }

	QStringList roles() const;
	QString role() const;
	// City, state or province, postal code, country: always four entries.
	QStringList locations() const;
	QByteArray hashValue() const;
	QDateTime signingTime() const;
	QString signerName() const;
	QString profile() const;
	bool isCades() const;
	bool isBES() const;
	bool isTimeStamp() const;
	QString policy() const;
	QSslCertificate cert() const;

private:
	SignatureStatus validate(bool newerPolicy);
	SignatureStatus statusFromException(SignatureStatus status, const scrivo::Exception &e);

	std::shared_ptr<const scrivo::Signature> m_signature;
	QString m_lastError;
	QString m_containerError;
	QPointer<Scrivo> m_parent;
	int m_warnings = 0;
	bool m_cutoff = false;
	SignatureStatus m_status = Invalid;
	SignatureStatus m_containerStatus = Valid;
};
