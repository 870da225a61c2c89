#pragma once

// The signature library as the program starts it, for the tests of documents, pages and
// dialogs: a central configuration that trusts the test PKI's lists, the program's library
// configuration, the lists in its cache and, unless told otherwise, the completion that the
// application waits for.

#include "ConfigFixture.h"
#include "SignedContainers.h"

#include "Application.h"
#include "ScrivoConf.h"

#include <scrivo/Library.h>

#include <QtCore/QCryptographicHash>

namespace scrivolibrary {

inline QByteArray base64(const scrivo::X509Cert &cert)
{
	const std::vector<unsigned char> der = cert.der();
	return QByteArray(reinterpret_cast<const char *>(der.data()), qsizetype(der.size())).toBase64();
}

// The SHA-256 of a file's content; empty when it cannot be read.
inline QByteArray sha256(const QString &path)
{
	QFile f(path);
	return f.open(QFile::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

// Central-configuration members that make the test lists' signer trusted and keep every
// service of the signature library on closed ports of 127.0.0.1 (tests that need working
// services use testservices::TrustServices).
inline QByteArray trustMembers()
{
	return "\"TSL-CERTS\": [\"" + base64(testpki::Pki::instance().tsl.cert) + "\"], "
		"\"TSL-URL\": \"http://127.0.0.1:1/eu-lotl.xml\", \"TSA-URL\": \"http://127.0.0.1:1/tsa\", "
		"\"KALVO-URL\": \"https://127.0.0.1:1/validate\"";
}

// False when the central configuration could not be made (below dir).
inline bool start(const QString &dir, bool ready = true)
{
	if(!ConfigFixture::installBuiltIn(dir, ConfigFixture::document(1, trustMembers())))
		return false;
	auto *conf = new ScrivoConf;
	scrivo::Conf::init(conf);
	signedcontainers::writeTrustedLists(conf->TSLCache());
	scrivo::initialize("qscrivo4-test");
	if(ready)
		onLibraryInitialized(nullptr);
	return true;
}

inline void stop()
{
	scrivo::terminate();
	scrivo::Conf::init(nullptr);
}

} // namespace scrivolibrary
