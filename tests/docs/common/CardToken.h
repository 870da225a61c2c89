#pragma once

// A SoftHSM token behind the program's token manager, reached only through QSigner as a card
// is: a P-256 and a P-384 key (with derive rights) and an RSA-2048 key, authentication keys with
// identity-card certificates of a test CA. The test PKCS#11 module stands between them, so
// that tests can script logins (PIN locked, device errors) and RSA-OAEP with SHA-256, which
// SoftHSM itself refuses, works.
//
// Use: construct in initTestCase with a private folder, call start(), pick a key with use().
// PIN dialogs are answered with PinFiller (tests/card/p11/PinFiller.h).

#include "SoftHsm.h"
#include "TestModule.h"
#include "TokenData.h"

#include <memory>

class QSigner;

class CardToken
{
public:
	enum KeyKind { EC, RSA, EC384 };

	static constexpr const char *pin = "1234";

	explicit CardToken(const QString &dir);
	~CardToken();
	CardToken(const CardToken &) = delete;
	CardToken &operator=(const CardToken &) = delete;

	// Makes the token and its keys, starts a QSigner and waits until it sees both keys.
	bool start();
	// Makes the key's token the authentication token.
	void use(KeyKind kind);

	TokenData token(KeyKind kind) const;
	QSslCertificate cert(KeyKind kind) const { return keys[kind].cert; }
	const SoftHsm::Key &key(KeyKind kind) const { return keys[kind]; }
	QSigner *signer() const { return qsigner; }
	TestModule &module() { return *testModule; }
	SoftHsm &hsm() { return *softHsm; }

private:
	std::unique_ptr<TestModule> testModule;
	std::unique_ptr<SoftHsm> softHsm;
	SoftHsm::Key keys[3];
	QSigner *qsigner = nullptr;
};
