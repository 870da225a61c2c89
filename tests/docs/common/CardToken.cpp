/*
 * Builds a software token with three authentication keys and lets tests pick them by key kind. The
 * constructor prepares the environment and the module, start() issues the keys and creates the
 * signer, and token() finds a key's token by its certificate. use() needs a signer, so it may be
 * called only after start() has succeeded.
 */
#include "CardToken.h"

#include "Corvania.h"
#include "QPCSC.h"
#include "QSigner.h"
#include "SslCertificate.h"

#include <QtTest/QTest>

CardToken::CardToken(const QString &dir)
{
	// Before the first PKCS#11 use: the module table is read once per process.
	qputenv("QSCRIVO_PKCS11_MODULES", SoftHsm::testModulePath().toLocal8Bit());
	// Only card changes start a pass of the token thread.
	if(qEnvironmentVariableIsEmpty("QSCRIVO_TOKEN_POLL_INTERVAL"))
		qputenv("QSCRIVO_TOKEN_POLL_INTERVAL", "600000");
	testModule = std::make_unique<TestModule>(dir);
	testModule->set({ { QStringLiteral("emulate_oaep"), QStringLiteral("1") } });
	softHsm = std::make_unique<SoftHsm>(dir);
}

CardToken::~CardToken()
{
	// Runs before the members are destroyed, so the signer goes while the token and the module
	// still exist.
	delete qsigner;
}

bool CardToken::start()
{
	const CK_SLOT_ID slot = softHsm->initToken(QStringLiteral("crypto card"), QLatin1String(pin));
	if(!slot)
		return false;
	SoftHsm::CertOptions auth;
	auth.keyUsage = QStringLiteral("digitalSignature,keyAgreement,keyEncipherment");
	auth.extendedKeyUsage = QStringLiteral("clientAuth");
	auth.policies = { QLatin1String(SslCertificate::idCardPolicyArc) + QLatin1String(".1.1") };
	keys[EC] = softHsm->addKey(slot, QLatin1String(pin), SoftHsm::P256, "\x21", auth);
	// The same options are changed for each further holder, so key usage and policy stay equal and
	// only the name and serial number differ.
	auth.serialNumber = QString::fromStdString(corvania::otherHolder.serialNumber());
	auth.givenName = QString::fromUtf8(corvania::otherHolder.given);
	auth.surname = QString::fromUtf8(corvania::otherHolder.surname);
	keys[RSA] = softHsm->addKey(slot, QLatin1String(pin), SoftHsm::RSA2048, "\x22", auth);
	auth.serialNumber = QString::fromStdString(corvania::youngHolder.serialNumber());
	auth.givenName = QString::fromUtf8(corvania::youngHolder.given);
	auth.surname = QString::fromUtf8(corvania::youngHolder.surname);
	keys[EC384] = softHsm->addKey(slot, QLatin1String(pin), SoftHsm::P384, "\x23", auth);
	softHsm->finish();
	for(const SoftHsm::Key &key: keys)
		if(key.cert.isNull())
			return false;
	qsigner = new QSigner;
	// Announces the new token at once, because the long poll interval would outlast the 30-second
	// wait below.
	Q_EMIT QPCSC::instance()->cardChanged();
	return QTest::qWaitFor([this] {
		return !token(EC).isEmpty() && !token(RSA).isEmpty() && !token(EC384).isEmpty();
	}, 30000);
}

TokenData CardToken::token(KeyKind kind) const
{
	if(qsigner)
	{
		for(const TokenData &t: qsigner->cache())
			if(t.cert() == keys[kind].cert)
				return t;
	}
	return {};
}

void CardToken::use(KeyKind kind)
{
	qsigner->selectCard(token(kind));
}
