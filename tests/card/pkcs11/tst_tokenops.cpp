// Token operations over SoftHSM (through the test module), each result checked with OpenSSL.
#include "Corvania.h"
#include "OpenSslCheck.h"
#include "PinFiller.h"
#include "SoftHsm.h"
#include "TestModule.h"
#include "TlsServer.h"

#include "QPKCS11.h"
#include "QPKCS11Library.h"
#include "SslCertificate.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <openssl/x509.h>

namespace {

// Turns a control string into a map. Items are separated by semicolons and each is cut at its
// first equals sign, so a value may hold further ones; "token_flags_set=0x100;login=0x1" gives two
// entries. Empty items are skipped, so an empty string gives an empty map. A repeated name keeps
// its last value.
QMap<QString,QString> parse(const QString &text)
{
	QMap<QString,QString> m;
	for(const QString &item: text.split(QLatin1Char(';'), Qt::SkipEmptyParts))
		m.insert(item.section(QLatin1Char('='), 0, 0), item.section(QLatin1Char('='), 1));
	return m;
}

} // namespace

// The test functions share one token that initTestCase() fills once, and they refer to its keys by
// index: 0 is RSA for authentication, 1 RSA for signing, 2 P-256 for authentication, 3 P-384 for
// signing, 4 the P-256 key with two certificates. The tests check both the result of the backend
// and the PKCS#11 calls that the module recorded, so a test clears the record just before the call
// it wants to look at.
class TokenOps: public QObject
{
	Q_OBJECT
private slots:
	void initTestCase();
	void cleanup();
	void errorString_data();
	void errorString();
	void login_data();
	void login();
	void noLoginRequired();
	void tokenCertificateChecks();
	void sign_data();
	void sign();
	void decrypt_data();
	void decrypt();
	void deriveConcatKDF_data();
	void deriveConcatKDF();
	void deriveHMACExtract();
	void withoutLogin();
	void tlsClientAuth_data();
	void tlsClientAuth();

private:
	TokenData token(int index, bool pss = false) const;
	std::unique_ptr<QPKCS11> loggedIn(int index, bool pss = false);

	// Declared ahead of hsm and module, which get its path: members are destroyed in reverse
	// order, so the directory goes last.
	QTemporaryDir dir;
	std::unique_ptr<SoftHsm> hsm;
	std::unique_ptr<TestModule> module;
	// 0 stands for "no token yet"; initTestCase() stops if it still has that value after
	// initToken().
	CK_SLOT_ID slot = 0;
	// The position in this list is the index that the data tables and token() use, so new keys
	// belong at the end.
	QList<SoftHsm::Key> keys;
	// A second certificate issued for key 0 that is not put on the token.
	QByteArray otherCert;
};

void TokenOps::initTestCase()
{
	QVERIFY(dir.isValid());
	// Set here because initTestCase() runs ahead of the test functions, and so before the first
	// QPKCS11 is made.
	qputenv("QSCRIVO_PKCS11_MODULES", SoftHsm::testModulePath().toLocal8Bit());
	module = std::make_unique<TestModule>(dir.path());
	hsm = std::make_unique<SoftHsm>(dir.path());
	slot = hsm->initToken(QStringLiteral("qscrivo4"), QStringLiteral("1234"));
	QVERIFY(slot != 0);
	SoftHsm::CertOptions auth;
	auth.keyUsage = QStringLiteral("digitalSignature,keyEncipherment,keyAgreement");
	auth.extendedKeyUsage = QStringLiteral("clientAuth");
	SoftHsm::CertOptions sign;
	sign.keyUsage = QStringLiteral("nonRepudiation");
	// The order of these calls defines the key indexes. The last but one argument is the id under
	// which the token keeps the key.
	keys.append(hsm->addKey(slot, QStringLiteral("1234"), SoftHsm::RSA2048, "\x01", auth));
	keys.append(hsm->addKey(slot, QStringLiteral("1234"), SoftHsm::RSA2048, "\x02", sign));
	keys.append(hsm->addKey(slot, QStringLiteral("1234"), SoftHsm::P256, "\x03", auth));
	keys.append(hsm->addKey(slot, QStringLiteral("1234"), SoftHsm::P384, "\x04", sign));
	// Index 4: a key whose id has two certificate objects.
	keys.append(hsm->addKey(slot, QStringLiteral("1234"), SoftHsm::P256, "\x05", auth));
	for(const SoftHsm::Key &k: std::as_const(keys))
		QVERIFY(!k.certDer.isEmpty());
	// The new certificate goes under id 5, which already has one, so a lookup by that id finds
	// two.
	QVERIFY(hsm->addCertificate(slot, QStringLiteral("1234"), "\x05", hsm->issue(keys[4], auth)));
	otherCert = hsm->issue(keys[0], auth);
	hsm->finish();
	// Drops the calls made during setup, so that the first test begins with an empty record.
	module->clearRecord();
}

// QtTest runs this after each test function and after each data row, so rows don't inherit
// controls or failed attempts from one another.
void TokenOps::cleanup()
{
	// Must come before the login: a control such as login=0x30 left from the row would make that
	// login fail as well.
	module->set({});
	// A right PIN clears the count of wrong ones that SoftHSM keeps.
	loggedIn(0);
	// The login above is itself recorded and would be counted by the next test.
	module->clearRecord();
}

// Builds by hand the record that a backend needs to find a key: slot, id and the expected
// certificate. The index isn't checked and has to be within keys.
TokenData TokenOps::token(int index, bool pss) const
{
	TokenData t;
	t.setCard(QStringLiteral("qscrivo4"));
	t.setReader(QStringLiteral("SoftHSM"));
	t.setCert(keys[index].cert);
	// The type is fixed explicitly because CK_SLOT_ID is an unsigned long, whose width differs
	// between platforms.
	t.setData(QStringLiteral("slot"), QVariant::fromValue<qulonglong>(slot));
	t.setData(QStringLiteral("id"), keys[index].id);
	// Only RSA keys carry the PSS entry, so the pss argument has no effect for an EC key.
	if(keys[index].type == SoftHsm::RSA2048)
		t.setData(QStringLiteral("PSS"), pss);
	return t;
}

// Gives a backend whose login succeeded, or null for any other status, so callers check the
// pointer before using it. The filler answers the PIN dialog and is needed only while login()
// runs.
std::unique_ptr<QPKCS11> TokenOps::loggedIn(int index, bool pss)
{
	PinFiller filler({ QStringLiteral("1234") });
	auto backend = std::make_unique<QPKCS11>();
	backend->token = token(index, pss);
	if(backend->login(backend->token) != QCryptoBackend::PinOK)
		return {};
	return backend;
}

// The statuses are plain numbers, so a change in the order of PinStatus shows up as a wrong text.
// Row 9 checks that a number outside the list gets the same text as 7.
void TokenOps::errorString_data()
{
	QTest::addColumn<int>("status");
	QTest::addColumn<QString>("text");
	QTest::newRow("ok") << 0 << QString();
	QTest::newRow("canceled") << 1 << "PIN entry canceled";
	QTest::newRow("incorrect") << 2 << "PIN incorrect";
	QTest::newRow("locked") << 3 << "PIN locked";
	QTest::newRow("in progress") << 4 << "Signing/decrypting is already in progress another window.";
	QTest::newRow("device") << 5 << "PKCS11 device error";
	QTest::newRow("general") << 6 << "PKCS11 general error";
	QTest::newRow("unknown") << 7 << "Unknown error";
	QTest::newRow("outside") << 9 << "Unknown error";
}

void TokenOps::errorString()
{
	QFETCH(int, status);
	QFETCH(QString, text);
	QCOMPARE(QCryptoBackend::errorString(QCryptoBackend::PinStatus(status)), text);
}

// A row gives the key index, the controls for the module, the answers typed into the dialogs, and
// then what is expected: the status, the number of dialogs, the number of C_Login calls and the
// warning shown in the dialog.
void TokenOps::login_data()
{
	QTest::addColumn<int>("key");
	QTest::addColumn<QString>("control");
	QTest::addColumn<QStringList>("answers");
	QTest::addColumn<int>("status");
	QTest::addColumn<int>("dialogs");
	QTest::addColumn<int>("logins");
	QTest::addColumn<QString>("error");

	const QStringList right { QStringLiteral("1234") };
	QTest::newRow("right PIN") << 0 << QString() << right << int(QCryptoBackend::PinOK) << 1 << 1 << QString();
	QTest::newRow("PIN2 for a signing key") << 1 << QString() << right << int(QCryptoBackend::PinOK) << 1 << 1 << QString();
	QTest::newRow("wrong PIN") << 0 << QString() << QStringList { "9999" } << int(QCryptoBackend::PinIncorrect) << 1 << 1 << QString();
	// An empty answer cancels the dialog, so one dialog is seen but C_Login isn't reached.
	QTest::newRow("cancelled") << 0 << QString() << QStringList { QString() } << int(QCryptoBackend::PinCanceled) << 1 << 0 << QString();
	// The locked flag appears only with the failing login. Were it set from the start, the row
	// would end like "already locked" below, with no dialog at all.
	QTest::newRow("wrong PIN, last try used up") << 0 << "login=0xa0+0x40000" << QStringList { "9999" }
		<< int(QCryptoBackend::PinLocked) << 1 << 1 << QString();
	QTest::newRow("already locked") << 0 << "token_flags_set=0x40000" << right << int(QCryptoBackend::PinLocked) << 0 << 0 << QString();
	// 0x30000 is 0x10000 and 0x20000 together. With both flags set the text about the final try is
	// shown, not the one for 0x10000 alone, which the next row checks.
	QTest::newRow("final try warning") << 0 << "token_flags_set=0x30000" << right << int(QCryptoBackend::PinOK) << 1 << 1
		<< "PIN1 will be locked next failed attempt";
	QTest::newRow("count low warning") << 1 << "token_flags_set=0x10000" << right << int(QCryptoBackend::PinOK) << 1 << 1
		<< "PIN2 has been entered incorrectly at least once";
	// The module answers that the user is already logged in, and the backend has to take this as
	// success.
	QTest::newRow("already logged in") << 0 << "login=0x100" << right << int(QCryptoBackend::PinOK) << 1 << 1 << QString();
	// The code was typed and C_Login was called, yet the status is the same as when the user
	// closes the dialog.
	QTest::newRow("function cancelled") << 0 << "login=0x50" << right << int(QCryptoBackend::PinCanceled) << 1 << 1 << QString();
	QTest::newRow("device error") << 0 << "login=0x30" << right << int(QCryptoBackend::DeviceError) << 1 << 1 << QString();
	QTest::newRow("general error") << 0 << "login=0x5" << right << int(QCryptoBackend::GeneralError) << 1 << 1 << QString();
	QTest::newRow("other error") << 0 << "login=0x7" << right << int(QCryptoBackend::UnknownError) << 1 << 1 << QString();
	QTest::newRow("PIN locked by the module") << 0 << "login=0xa4" << right << int(QCryptoBackend::PinLocked) << 1 << 1 << QString();
	// The answers are empty because nothing is typed in the dialog; the module takes the code from
	// pinpad_pin.
	QTest::newRow("PIN pad") << 0 << "token_flags_set=0x100;pinpad_pin=1234" << QStringList() << int(QCryptoBackend::PinOK) << 1 << 1 << QString();
	QTest::newRow("PIN pad cancelled") << 0 << "token_flags_set=0x100;login=0x1" << QStringList() << int(QCryptoBackend::PinCanceled) << 1 << 1 << QString();
}

void TokenOps::login()
{
	QFETCH(int, key);
	QFETCH(QString, control);
	QFETCH(QStringList, answers);
	QFETCH(int, status);
	QFETCH(int, dialogs);
	QFETCH(int, logins);
	QFETCH(QString, error);

	// Compares the whole value, so a row that combines 0x100 with other flags would not be treated
	// as a PIN pad row.
	const bool pinpad = parse(control).value(QStringLiteral("token_flags_set")) == QLatin1String("0x100");
	const QString go = dir.filePath(QStringLiteral("pinpad-go"));
	// A file left by an earlier PIN pad row would let the module go on before the popup has been
	// seen.
	QFile::remove(go);
	QMap<QString,QString> values = parse(control);
	if(pinpad)
		values.insert(QStringLiteral("pinpad_wait"), go);
	module->set(values);
	PinFiller filler(answers);
	// The module waits with the PIN pad login until the test has seen the popup.
	filler.onPinpad = [go](PinPopup *) { QFile f(go); f.open(QFile::WriteOnly); };
	{
		QPKCS11 backend;
		backend.token = token(key);
		QCOMPARE(int(backend.login(backend.token)), status);
		// The outcome of a login is its return value alone. The status member stays PinOK even in
		// the rows where the login fails; the tests for signing and decrypting read that member.
		QCOMPARE(backend.status, QCryptoBackend::PinOK);
	}
	QCOMPARE(filler.seen.size(), dialogs);
	QCOMPARE(module->record(QStringLiteral("C_Login")).size(), logins);
	if(dialogs)
	{
		const PinFiller::Seen &seen = filler.seen.first();
		QCOMPARE(seen.pinpad, pinpad);
		// Key 1 is the signing key in this table, so it alone gets the text for the sign
		// certificate.
		QCOMPARE(seen.text, key == 1 ? QStringLiteral("Selected action requires sign certificate.")
			: QStringLiteral("Selected action requires authentication certificate."));
		QCOMPARE(seen.title, QString::fromStdString(corvania::holder.name() + ", " + corvania::holder.code));
		// Warnings come from the token flags read before the code is typed. The "wrong PIN" row
		// therefore expects none, as its dialog was seen before the attempt failed.
		QCOMPARE(seen.errorVisible, !error.isEmpty());
		if(!error.isEmpty())
			QCOMPARE(seen.errorPin, error);
	}
	if(logins)
	{
		// A login without PIN pad hands over the typed code, with the PIN pad none.
		QVERIFY2(module->record(QStringLiteral("C_Login")).first().contains(
			pinpad ? QLatin1String("pin=null len=0") : QLatin1String("pin=given len=4")), qPrintable(module->record().join('\n')));
	}
}

void TokenOps::noLoginRequired()
{
	// SoftHSM keeps a token logged in while a session of this process is: a second backend
	// on a token that says it needs no login uses its key without any PIN step.
	std::unique_ptr<QPKCS11> first = loggedIn(0);
	QVERIFY(first);
	module->clearRecord();
	// Clears the flag by which a token says that it requires a login. The variable first has to
	// stay alive until the signature is made, since its session is what keeps the token logged in.
	module->set({ { QStringLiteral("token_flags_clear"), QStringLiteral("0x4") } });
	// Has no answers to give; it is here to notice a dialog that should not appear.
	PinFiller filler;
	QPKCS11 second;
	second.token = token(0);
	QCOMPARE(second.login(second.token), QCryptoBackend::PinOK);
	QVERIFY(filler.seen.isEmpty());
	QVERIFY(module->record(QStringLiteral("C_Login")).isEmpty());
	const QByteArray digest = QCryptographicHash::hash("data", QCryptographicHash::Sha256);
	EVP_PKEY *pub = check::publicKey(keys[0].cert);
	QVERIFY(check::verify(pub, EVP_sha256(), digest, second.sign(QCryptographicHash::Sha256, digest)));
	EVP_PKEY_free(pub);
}

// The three cases have to fail before the PIN is asked for. One PIN is supplied but must stay
// unused, which the last check shows by finding no dialog.
void TokenOps::tokenCertificateChecks()
{
	PinFiller filler({ QStringLiteral("1234") });
	{
		// The certificate on the token differs from the token key's certificate.
		QPKCS11 backend;
		backend.token = token(0);
		// This certificate was issued for the same key 0, so the refusal rests on the certificate
		// itself and not on a different key.
		backend.token.setCert(QSslCertificate(otherCert, QSsl::Der));
		QCOMPARE(backend.login(backend.token), QCryptoBackend::UnknownError);
	}
	{
		// Two certificate objects with the same id.
		QPKCS11 backend;
		backend.token = token(4);
		QCOMPARE(backend.login(backend.token), QCryptoBackend::UnknownError);
	}
	{
		// No such slot.
		QPKCS11 backend;
		backend.token = token(0);
		backend.token.setData(QStringLiteral("slot"), QVariant::fromValue<qulonglong>(slot + 1));
		QCOMPARE(backend.login(backend.token), QCryptoBackend::UnknownError);
	}
	QVERIFY(filler.seen.isEmpty());
}

// The mechanism column holds the complete recorded line. The prefix column tells whether the
// digest is sent with a header in front, as PKCS#1 v1.5 signatures have, or bare.
void TokenOps::sign_data()
{
	QTest::addColumn<int>("key");
	QTest::addColumn<int>("bits");
	QTest::addColumn<bool>("pss");
	QTest::addColumn<QString>("mechanism");
	QTest::addColumn<bool>("prefix");

	for(int bits: { 224, 256, 384, 512 })
	{
		QTest::addRow("RSA PKCS#1 v1.5 SHA-%d", bits) << 0 << bits << false << "C_SignInit mech=0x1 param=none" << true;
		// The hash, the mask function and the salt all follow the digest: 256 bits give hash
		// 0x250, mgf 0x2 and salt 256 / 8 = 32. The mgf numbers don't rise with the size, as 224
		// bits has 5.
		QTest::addRow("RSA-PSS SHA-%d", bits) << 1 << bits << true
			<< QStringLiteral("C_SignInit mech=0xd hash=0x%1 mgf=0x%2 salt=%3")
				.arg(bits == 224 ? "255" : bits == 256 ? "250" : bits == 384 ? "260" : "270")
				.arg(bits == 224 ? 5 : bits == 256 ? 2 : bits == 384 ? 3 : 4).arg(bits / 8) << false;
	}
	QTest::newRow("RSA SHA-1 without prefix") << 0 << 160 << false << "C_SignInit mech=0x1 param=none" << false;
	QTest::newRow("ECDSA P-256 SHA-256") << 2 << 256 << false << "C_SignInit mech=0x1041 param=none" << false;
	// The digest is 64 bytes, longer than the 32-byte order of the curve, and is still expected to
	// reach the token uncut.
	QTest::newRow("ECDSA P-256 SHA-512") << 2 << 512 << false << "C_SignInit mech=0x1041 param=none" << false;
	QTest::newRow("ECDSA P-384 SHA-384") << 3 << 384 << false << "C_SignInit mech=0x1041 param=none" << false;
}

void TokenOps::sign()
{
	QFETCH(int, key);
	QFETCH(int, bits);
	QFETCH(bool, pss);
	QFETCH(QString, mechanism);
	QFETCH(bool, prefix);

	std::unique_ptr<QPKCS11> backend = loggedIn(key, pss);
	QVERIFY(backend);
	const QCryptographicHash::Algorithm algo = bits == 160 ? QCryptographicHash::Sha1 : bits == 224 ? QCryptographicHash::Sha224 :
		bits == 384 ? QCryptographicHash::Sha384 : bits == 512 ? QCryptographicHash::Sha512 : QCryptographicHash::Sha256;
	const QByteArray digest = QCryptographicHash::hash("signed data", algo);
	// Cleared after the login, so the record holds just the calls that sign() makes.
	module->clearRecord();
	const QByteArray signature = backend->sign(algo, digest);
	QVERIFY(!signature.isEmpty());
	QCOMPARE(backend->status, QCryptoBackend::PinOK);
	QCOMPARE(module->record(QStringLiteral("C_SignInit")), QStringList { mechanism });
	// Takes the hex text after the first equals sign. If no C_Sign was recorded, value(0) is an
	// empty string and the comparisons below fail without a crash.
	const QString sent = module->record(QStringLiteral("C_Sign")).value(0).section(QLatin1Char('='), 1);
	if(prefix)
		QVERIFY(sent.endsWith(QString::fromLatin1(digest.toHex())) && sent.size() > digest.size() * 2);
	else
		QCOMPARE(sent, QString::fromLatin1(digest.toHex()));
	// The header for SHA-256 is 19 bytes and the digest 32, so 51 bytes or 102 hex characters are
	// sent.
	if(prefix && bits == 256)
		QCOMPARE(sent.size(), (19 + 32) * 2);

	EVP_PKEY *pub = check::publicKey(keys[key].cert);
	const bool isEC = EVP_PKEY_get_base_id(pub) == EVP_PKEY_EC;
	// An EC signature is the two numbers side by side, not a DER structure: 2 * 32 = 64 bytes for
	// P-256 and 2 * 48 = 96 for P-384.
	if(isEC)
		QCOMPARE(signature.size(), keys[key].type == SoftHsm::P256 ? 64 : 96);
	// No digest type is given for EC, or for SHA-1 that was signed without its header. With a type
	// set, OpenSSL would expect that header in the RSA signature and refuse it.
	const EVP_MD *md = isEC || bits == 160 ? nullptr : check::md(bits);
	QVERIFY(check::verify(pub, md, digest, signature, pss ? RSA_PKCS1_PSS_PADDING : RSA_PKCS1_PADDING));
	EVP_PKEY_free(pub);
}

void TokenOps::decrypt_data()
{
	QTest::addColumn<bool>("oaep");
	QTest::addColumn<bool>("emulate");
	QTest::newRow("PKCS#1 v1.5") << false << false;
	QTest::newRow("OAEP SHA-256") << true << true;
	QTest::newRow("OAEP SHA-256 on SoftHSM itself") << true << false;
}

void TokenOps::decrypt()
{
	QFETCH(bool, oaep);
	QFETCH(bool, emulate);
	std::unique_ptr<QPKCS11> backend = loggedIn(0);
	QVERIFY(backend);
	// The control is set after the login and lasts until cleanup().
	if(emulate)
		module->set({ { QStringLiteral("emulate_oaep"), QStringLiteral("1") } });
	module->clearRecord();
	const QByteArray key = QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
	EVP_PKEY *pub = check::publicKey(keys[0].cert);
	const QByteArray encrypted = check::encrypt(pub, key, oaep);
	EVP_PKEY_free(pub);
	QVERIFY(!encrypted.isEmpty());
	const QByteArray decrypted = backend->decrypt(encrypted, oaep);
	// The label is empty: source "data specified" without data.
	QCOMPARE(module->record(QStringLiteral("C_DecryptInit")), QStringList { oaep
		? QStringLiteral("C_DecryptInit mech=0x9 hash=0x250 mgf=0x2 source=0x1 sourcedata=null sourcelen=0")
		: QStringLiteral("C_DecryptInit mech=0x1 param=none") });
	if(oaep && !emulate)
	{
		// SoftHSM 2.6 knows only SHA-1 for OAEP.
		QVERIFY(decrypted.isEmpty());
		QCOMPARE(backend->status, QCryptoBackend::GeneralError);
		return;
	}
	QCOMPARE(decrypted, key);
	QCOMPARE(backend->status, QCryptoBackend::PinOK);
	// Seven bytes can't be a block of a 2048-bit key, which is 256 bytes long. The status has to
	// move from PinOK to GeneralError on the same backend.
	QVERIFY(backend->decrypt("garbage", oaep).isEmpty());
	QCOMPARE(backend->status, QCryptoBackend::GeneralError);
}

void TokenOps::deriveConcatKDF_data()
{
	QTest::addColumn<int>("key");
	QTest::addColumn<int>("digest");
	QTest::addColumn<QByteArray>("name");
	for(int key: { 2, 3 })
	{
		const char *curve = key == 2 ? "P-256" : "P-384";
		QTest::addRow("%s SHA-256", curve) << key << int(QCryptographicHash::Sha256) << QByteArray("SHA256");
		QTest::addRow("%s SHA-384", curve) << key << int(QCryptographicHash::Sha384) << QByteArray("SHA384");
		QTest::addRow("%s SHA-512", curve) << key << int(QCryptographicHash::Sha512) << QByteArray("SHA512");
		// SHA-1 gives 20 bytes and 32 are wanted, so a second round is needed, of which 12 bytes
		// are used. The other digests give at least 32 bytes in one round.
		QTest::addRow("%s SHA-1, two rounds", curve) << key << int(QCryptographicHash::Sha1) << QByteArray("SHA1");
	}
}

// Both sides of the key agreement are computed. The token combines its private key with the
// ephemeral point, while OpenSSL combines the ephemeral private key with the certificate's public
// key, so both reach the same shared secret and must derive the same 32 bytes from it.
void TokenOps::deriveConcatKDF()
{
	QFETCH(int, key);
	QFETCH(int, digest);
	QFETCH(QByteArray, name);
	std::unique_ptr<QPKCS11> backend = loggedIn(key);
	QVERIFY(backend);
	EVP_PKEY *pub = check::publicKey(keys[key].cert);
	EVP_PKEY *eph = check::ephemeral(pub);
	const QByteArray point = check::uncompressedPoint(eph);
	const QByteArray z = check::ecdh(eph, pub);
	const QByteArray algorithmID = "\x00\x00\x00\x0b" "http://x/kw", partyU = "\x41\x42", partyV = "\x43\x44\x45";
	module->clearRecord();
	const QByteArray result = backend->deriveConcatKDF(point, QCryptographicHash::Algorithm(digest), algorithmID, partyU, partyV);
	QCOMPARE(result.size(), 32);
	QCOMPARE(result.toHex(), check::sskdf(name.constData(), z, algorithmID + partyU + partyV, 32).toHex());
	const QStringList derive = module->record(QStringLiteral("C_DeriveKey"));
	// One call is expected even when the digest needs two rounds: the token only computes the
	// shared secret and the rounds are done outside it.
	QCOMPARE(derive.size(), 1);
	// An uncompressed point is one format byte and two coordinates: (65 - 1) / 2 = 32, hex 20, for
	// P-256 and (97 - 1) / 2 = 48, hex 30, for P-384.
	const QString fieldSize = QString::number((point.size() - 1) / 2, 16).rightJustified(2, '0');
	QVERIFY2(derive.first().startsWith(QStringLiteral("C_DeriveKey mech=0x1050 kdf=0x1 shared=0 public=%1 ")
		.arg(QString::fromLatin1(point.toHex()))), qPrintable(derive.first()));
	// CKA_VALUE_LEN (0x161) is the field size of the curve.
	QVERIFY2(derive.first().contains(QStringLiteral(";161:%1").arg(fieldSize)), qPrintable(derive.first()));
	EVP_PKEY_free(eph);
	EVP_PKEY_free(pub);
}

void TokenOps::deriveHMACExtract()
{
	std::unique_ptr<QPKCS11> backend = loggedIn(2);
	QVERIFY(backend);
	EVP_PKEY *pub = check::publicKey(keys[2].cert);
	EVP_PKEY *eph = check::ephemeral(pub);
	const QByteArray point = check::uncompressedPoint(eph);
	const QByteArray salt = "qscrivo4 test salt";
	const QByteArray result = backend->deriveHMACExtract(point, salt, 32);
	QCOMPARE(result.toHex(), check::hkdfExtract(check::ecdh(eph, pub), salt).toHex());
	QCOMPARE(backend->status, QCryptoBackend::PinOK);
	// A point that is not on the curve fails in the token.
	QByteArray bad = point;
	// Byte 10 lies in the first coordinate. The leading format byte and the length stay right, so
	// the point still looks well formed.
	bad[10] = char(bad[10] ^ 0x55);
	QVERIFY(backend->deriveHMACExtract(bad, salt, 32).isEmpty());
	QCOMPARE(backend->status, QCryptoBackend::GeneralError);
	EVP_PKEY_free(eph);
	EVP_PKEY_free(pub);

	// An RSA key cannot agree keys.
	std::unique_ptr<QPKCS11> rsa = loggedIn(0);
	QVERIFY(rsa);
	QVERIFY(rsa->deriveHMACExtract(point, salt, 32).isEmpty());
	QCOMPARE(rsa->status, QCryptoBackend::GeneralError);
}

// The token data is complete but login() was not called, so each operation has to return an empty
// result.
void TokenOps::withoutLogin()
{
	QPKCS11 backend;
	backend.token = token(0);
	// The 32 bytes have the right length for SHA-256, so the digest can't be the reason for the
	// failure.
	QVERIFY(backend.sign(QCryptographicHash::Sha256, QByteArray(32, 'a')).isEmpty());
	QCOMPARE(backend.status, QCryptoBackend::GeneralError);
	QVERIFY(backend.decrypt("x", false).isEmpty());
	QVERIFY(backend.deriveConcatKDF("x", QCryptographicHash::Sha256, {}, {}, {}).isEmpty());
}

// The mechanism texts end with a space so that "mech=0x1 " does not also match a line with
// mech=0x1041.
void TokenOps::tlsClientAuth_data()
{
	QTest::addColumn<int>("key");
	QTest::addColumn<bool>("pss");
	QTest::addColumn<int>("version");
	QTest::addColumn<QString>("mechanism");
	QTest::newRow("RSA, TLS 1.2") << 0 << false << TLS1_2_VERSION << "mech=0x1 ";
	// The token is marked for PSS, but a TLS signature still has to use PKCS#1 v1.5.
	QTest::newRow("RSA on a token with PSS, TLS 1.2") << 0 << true << TLS1_2_VERSION << "mech=0x1 ";
	QTest::newRow("EC P-256, TLS 1.3") << 2 << false << TLS1_3_VERSION << "mech=0x1041 ";
	QTest::newRow("EC P-256, TLS 1.2") << 2 << false << TLS1_2_VERSION << "mech=0x1041 ";
}

void TokenOps::tlsClientAuth()
{
	QFETCH(int, key);
	QFETCH(bool, pss);
	QFETCH(int, version);
	QFETCH(QString, mechanism);
	std::unique_ptr<QPKCS11> backend = loggedIn(key, pss);
	QVERIFY(backend);
	const auto [serverKey, serverCert] = hsm->serverIdentity(QStringLiteral("127.0.0.1"));
	TlsServer server(serverKey, serverCert, hsm->caCertPem(), version);

	EVP_PKEY *pub = check::publicKey(keys[key].cert);
	// The new key works through the raw backend pointer, so the backend has to outlive it. The
	// caller's pub is released right after and is not used by the handshake.
	EVP_PKEY *tokenKey = QCryptoBackend::tokenKey(pub, backend.get());
	EVP_PKEY_free(pub);
	QVERIFY(tokenKey);
	const QByteArray der = keys[key].cert.toDer();
	// d2i_X509 moves the pointer it is given, so it gets a separate one and der stays usable for
	// the comparison below.
	const auto *p = reinterpret_cast<const unsigned char*>(der.constData());
	X509 *cert = d2i_X509(nullptr, &p, long(der.size()));
	module->clearRecord();
	std::string error;
	// An RSA key signs TLS with PKCS#1 v1.5, so the client offers only those algorithms.
	const QByteArray reply = TlsServer::connect(server.port, cert, tokenKey, hsm->caCertPem(), version,
		key == 0 ? "RSA+SHA256:RSA+SHA384:RSA+SHA512" : nullptr, &error);
	// Comes before the server's handshake, error and peerDer are read.
	server.wait();
	X509_free(cert);
	EVP_PKEY_free(tokenKey);
	QVERIFY2(server.handshake, (server.error + " / " + error).c_str());
	QCOMPARE(reply, QByteArray("ok"));
	QCOMPARE(server.peerDer, der);
	const QStringList init = module->record(QStringLiteral("C_SignInit"));
	// The client signs once in a handshake to prove that it holds the key.
	QCOMPARE(init.size(), 1);
	QVERIFY2(init.first().contains(mechanism), qPrintable(init.first()));
}

// The PIN dialogs need a GUI application object, which this macro creates.
QTEST_MAIN(TokenOps)
#include "tst_tokenops.moc"
