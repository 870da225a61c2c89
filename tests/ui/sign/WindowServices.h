#pragma once

// What the window's signing tests need of the library's trust services: the central
// configuration's members that name them, and a signed PDF the validation service passes.

#include "ConfigFixture.h"
#include "Corvania.h"
#include "ScrivoLibrary.h"
#include "TrustServices.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

// Trusted-list signer, time-stamping service and online validation (address and TLS certificate).
inline QByteArray serviceMembers(const testservices::TrustServices &services)
{
	const std::vector<unsigned char> tls = services.tlsServer().cert.der();
	return scrivolibrary::trustMembers()
		+ ", \"TSA-URL\": \"" + QByteArray::fromStdString(services.tsaUrl()) + "\", "
		"\"KALVO-URL\": \"" + QByteArray::fromStdString(services.validationUrl()) + "\", "
		"\"KALVO-CERT\": \"" + QByteArray(reinterpret_cast<const char *>(tls.data()), qsizetype(tls.size())).toBase64() + "\"";
}

// Writes a PDF that looks signed and has the validation service pass its one signature.
inline bool writeSignedPdf(testservices::TrustServices &services, const QString &path)
{
	services.setValidationReply(200, R"({"signatures": [{"id": "p1", "indication": "TOTAL-PASSED", "qualified": true,
		"format": "PAdES_BASELINE_LT", "signedBy": ")" + std::string(corvania::holder.surname) + ',' + corvania::holder.given
		+ R"(", "bestSignatureTime": "2024-05-01T10:00:05Z"}]})");
	return ConfigFixture::writeFile(path, "%PDF-1.7\n/SubFilter /ETSI.CAdES.detached\n%%EOF\n");
}
