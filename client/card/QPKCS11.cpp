/*
 * Signs, decrypts and derives keys with a smart card through a PKCS#11 module. reload() picks the
 * module by matching the ATRs of the cards present against a table, and loadLibrary() keeps the
 * last one loaded in a cache shared by the instances. login() must come first: it opens the
 * session, checks that the expected certificate is there and has the PIN asked for on the GUI
 * thread. The key operations then look up the private key by the id stored at login; they return
 * an empty array on failure, with the reason usually in status.
 */
#include "QPKCS11.h"

#include "QPKCS11Library.h"
#include "ApplicationServices.h"
#include "QPCSC.h"
#include "QPCSCReader.h"
#include "QSmartCardData.h"
#include "SslCertificate.h"
#include "PinPopup.h"
#include "WaitFor.h"

#include <QtCore/QDebug>
#include <QtCore/QEventLoop>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMutex>
#include <QtCore/QProcessEnvironment>
#include <QtWidgets/QApplication>

#include <openssl/err.h>
#include <openssl/kdf.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

class QPKCS11::Private
{
public:
	// Shared with the cache; this reference keeps the library object alive while the session is
	// open, even after the cache has moved on to another module.
	std::shared_ptr<QPKCS11Library> module;
	CK_SESSION_HANDLE session = 0;
	CK_SLOT_ID slot = 0;
	QByteArray id;
	bool isPSS = false;

	CK_FUNCTION_LIST *f() const { return module ? module->f : nullptr; }
};

namespace {

QMutex cacheMutex;
// Holds one module at a time, the last one loaded; read or replace it only with cacheMutex held.
std::shared_ptr<QPKCS11Library> cache;

// Wipes a code buffer whatever its sharing state.
void wipe(QByteArray &data)
{
	if(!data.isEmpty())
		OPENSSL_cleanse(data.data(), size_t(data.size()));
	data.clear();
}

// CKM_RSA_PKCS pads its input but does not add the identifier of the hash algorithm, so signWith()
// puts this in front of the digest. An algorithm not listed gives an empty prefix.
QByteArray digestInfoPrefix(QCryptographicHash::Algorithm type)
{
	switch(type)
	{
	case QCryptographicHash::Sha224: return QByteArray::fromHex("302d300d06096086480165030402040500041c");
	case QCryptographicHash::Sha256: return QByteArray::fromHex("3031300d060960864801650304020105000420");
	case QCryptographicHash::Sha384: return QByteArray::fromHex("3041300d060960864801650304020205000430");
	case QCryptographicHash::Sha512: return QByteArray::fromHex("3051300d060960864801650304020305000440");
	default: return {};
	}
}

void logOpenSSLErrors()
{
	unsigned long err = 0;
	while((err = ERR_get_error()) != 0)
	{
		char buf[256] {};
		ERR_error_string_n(err, buf, sizeof(buf));
		qCWarning(cryptoLog) << buf;
	}
}

// Runs call on the GUI thread and waits for it in a local event loop of this thread; from the GUI
// thread itself the queued call runs inside that nested loop. A completion that comes before the
// wait begins is not lost.
template<class F>
auto runOnGuiThread(F &&call) -> decltype(call())
{
	using R = decltype(call());
	// Shared by both sides, since the waiting one may return while the posted functor still
	// exists. R must be default constructible and copyable.
	struct State {
		QMutex mutex;
		bool done = false;
		R result {};
		QEventLoop *loop = nullptr;
	};
	auto state = std::make_shared<State>();
	QEventLoop loop;
	{
		QMutexLocker locker(&state->mutex);
		state->loop = &loop;
	}
	// Capturing call by reference works because this function returns only after done is set, and
	// done is set after call has finished.
	QMetaObject::invokeMethod(qApp, [state, &call] {
		R result = call();
		QMutexLocker locker(&state->mutex);
		state->result = result;
		state->done = true;
		// Posted under the mutex: the waiter needs it to return, so loop still exists here. A
		// queued quit also reaches a loop whose exec() has not begun yet.
		if(state->loop)
			QMetaObject::invokeMethod(state->loop, "quit", Qt::QueuedConnection);
	}, Qt::QueuedConnection);
	for(;;)
	{
		{
			QMutexLocker locker(&state->mutex);
			if(state->done)
			{
				state->loop = nullptr;
				return state->result;
			}
		}
		loop.exec();
	}
}

} // namespace

QPKCS11::QPKCS11()
	: d(std::make_unique<Private>())
{}

QPKCS11::~QPKCS11()
{
	d->id.clear();
	if(CK_FUNCTION_LIST *f = d->f(); f && d->session)
	{
		f->C_Logout(d->session);
		f->C_CloseSession(d->session);
	}
	d.reset();
}

std::vector<CK_OBJECT_HANDLE> QPKCS11::findObjects(const std::shared_ptr<QPKCS11Library> &module,
	CK_SESSION_HANDLE session, CK_OBJECT_CLASS cls, const QByteArray &id)
{
	if(!module || !module->f)
		return {};
	CK_BBOOL _true = CK_TRUE;
	std::vector<CK_ATTRIBUTE> attr {
		{ CKA_CLASS, &cls, sizeof(cls) },
		{ CKA_TOKEN, &_true, sizeof(_true) },
	};
	// With an empty id the search is not narrowed, and token objects of the class match whatever
	// their id.
	if(!id.isEmpty())
		attr.push_back({ CKA_ID, const_cast<char*>(id.constData()), CK_ULONG(id.size()) });
	CK_FUNCTION_LIST *f = module->f;
	if(f->C_FindObjectsInit(session, attr.data(), CK_ULONG(attr.size())) != CKR_OK)
		return {};
	// Room for 32 is enough for the callers here, which accept exactly one match and only need to
	// tell one from several.
	std::vector<CK_OBJECT_HANDLE> result(32);
	CK_ULONG count = 0;
	if(f->C_FindObjects(session, result.data(), CK_ULONG(result.size()), &count) != CKR_OK)
		count = 0;
	// Needed after a successful init even when the search itself failed: a search left active
	// would block the next one on this session.
	f->C_FindObjectsFinal(session);
	result.resize(std::min<size_t>(count, result.size()));
	return result;
}

QByteArray QPKCS11::attribute(const std::shared_ptr<QPKCS11Library> &module,
	CK_SESSION_HANDLE session, CK_OBJECT_HANDLE obj, CK_ATTRIBUTE_TYPE type)
{
	if(!module || !module->f)
		return {};
	// With a null pValue the module reports only the length; the second call fills the buffer. A
	// missing attribute, a failed call and a zero-length value all come back as an empty array.
	CK_ATTRIBUTE attr { type, nullptr, 0 };
	if(module->f->C_GetAttributeValue(session, obj, &attr, 1) != CKR_OK || attr.ulValueLen == CK_UNAVAILABLE_INFORMATION)
		return {};
	QByteArray data(int(attr.ulValueLen), 0);
	attr.pValue = data.data();
	if(module->f->C_GetAttributeValue(session, obj, &attr, 1) != CKR_OK)
		return {};
	data.resize(int(attr.ulValueLen));
	return data;
}

CK_OBJECT_HANDLE QPKCS11::privateKey() const
{
	std::vector<CK_OBJECT_HANDLE> keys = findObjects(d->module, d->session, CKO_PRIVATE_KEY, d->id);
	if(keys.size() != 1)
	{
		status = GeneralError;
		return CK_INVALID_HANDLE;
	}
	return keys.front();
}

QByteArray QPKCS11::decrypt(const QByteArray &data, bool oaep) const
{
	CK_OBJECT_HANDLE key = privateKey();
	if(key == CK_INVALID_HANDLE)
		return {};
	// OAEP with SHA-256 and an empty label: the source is "data specified" with no data.
	CK_RSA_PKCS_OAEP_PARAMS params { CKM_SHA256, CKG_MGF1_SHA256, CKZ_DATA_SPECIFIED, nullptr, 0 };
	CK_MECHANISM mech { CKM_RSA_PKCS, nullptr, 0 };
	if(oaep)
		mech = { CKM_RSA_PKCS_OAEP, &params, sizeof(params) };
	CK_FUNCTION_LIST *f = d->f();
	// The first C_Decrypt has no output buffer: it only asks for the size and leaves the operation
	// active. That size may be an upper bound, for example 256 for a 2048-bit RSA key; the second
	// call sets the real one, to which result is cut.
	CK_ULONG size = 0;
	auto *in = reinterpret_cast<CK_BYTE*>(const_cast<char*>(data.constData()));
	if(f->C_DecryptInit(d->session, &mech, key) != CKR_OK ||
		f->C_Decrypt(d->session, in, CK_ULONG(data.size()), nullptr, &size) != CKR_OK)
	{
		status = GeneralError;
		return {};
	}
	QByteArray result(int(size), 0);
	if(f->C_Decrypt(d->session, in, CK_ULONG(data.size()), reinterpret_cast<CK_BYTE*>(result.data()), &size) != CKR_OK)
	{
		wipe(result);
		status = GeneralError;
		return {};
	}
	result.resize(int(size));
	return result;
}

QByteArray QPKCS11::derive(const QByteArray &publicKey) const
{
	CK_OBJECT_HANDLE key = privateKey();
	if(key == CK_INVALID_HANDLE || publicKey.isEmpty())
	{
		status = GeneralError;
		return {};
	}
	CK_ECDH1_DERIVE_PARAMS ecdh_parms { CKD_NULL, 0, nullptr, CK_ULONG(publicKey.size()),
		reinterpret_cast<CK_BYTE*>(const_cast<char*>(publicKey.constData())) };
	CK_MECHANISM mech { CKM_ECDH1_DERIVE, &ecdh_parms, sizeof(CK_ECDH1_DERIVE_PARAMS) };
	CK_BBOOL _false = CK_FALSE, _true = CK_TRUE;
	CK_OBJECT_CLASS newkey_class = CKO_SECRET_KEY;
	CK_KEY_TYPE newkey_type = CKK_GENERIC_SECRET;
	// publicKey is taken as an uncompressed point, one format byte and two coordinates of equal
	// length, and the secret is as long as one coordinate: 65 bytes give 32, 97 give 48.
	CK_ULONG newkey_len = CK_ULONG((publicKey.size() - 1) / 2);
	// The derived key is a session object, gone when the session closes. It must be extractable
	// and not sensitive, or CKA_VALUE could not be read below.
	CK_ATTRIBUTE newkey_template[] {
		{ CKA_TOKEN, &_false, sizeof(_false) },
		{ CKA_CLASS, &newkey_class, sizeof(newkey_class) },
		{ CKA_KEY_TYPE, &newkey_type, sizeof(newkey_type) },
		{ CKA_SENSITIVE, &_false, sizeof(_false) },
		{ CKA_EXTRACTABLE, &_true, sizeof(_true) },
		{ CKA_VALUE_LEN, &newkey_len, sizeof(newkey_len) },
	};
	CK_OBJECT_HANDLE newkey = CK_INVALID_HANDLE;
	if(d->f()->C_DeriveKey(d->session, &mech, key, newkey_template, CK_ULONG(std::size(newkey_template)), &newkey) != CKR_OK)
	{
		status = GeneralError;
		return {};
	}
	QByteArray secret = attribute(d->module, d->session, newkey, CKA_VALUE);
	if(secret.isEmpty())
		status = GeneralError;
	return secret;
}

// Each round hashes a counter, the shared secret and otherInfo. The three info parts are joined as
// given, with no lengths or separators added.
QByteArray QPKCS11::deriveConcatKDF(const QByteArray &publicKey, QCryptographicHash::Algorithm digest,
	const QByteArray &algorithmID, const QByteArray &partyUInfo, const QByteArray &partyVInfo) const
{
	QByteArray z = derive(publicKey);
	if(z.isEmpty())
		return {};
	const QByteArray otherInfo = algorithmID + partyUInfo + partyVInfo;
	const int keyDataLen = 32;
	const int hashLen = QCryptographicHash::hashLength(digest);
	if(hashLen <= 0)
	{
		wipe(z);
		status = GeneralError;
		return {};
	}
	// Rounds up: a 32-byte hash needs (32 + 31) / 32 = 1 round, a 20-byte one (32 + 19) / 20 = 2,
	// whose 40 bytes are then cut to 32.
	const quint32 reps = quint32((keyDataLen + hashLen - 1) / hashLen);
	QByteArray key;
	for(quint32 i = 1; i <= reps; ++i)
	{
		const char counter[4] { char(i >> 24), char(i >> 16), char(i >> 8), char(i) };
		QCryptographicHash md(digest);
		md.addData(QByteArrayView(counter, 4));
		md.addData(z);
		md.addData(otherInfo);
		key += md.result();
	}
	wipe(z);
	QByteArray result = key.left(keyDataLen);
	wipe(key);
	return result;
}

// Runs only the extract step of HKDF with SHA-256, so the output is one 32-byte HMAC keyed with
// salt; keySize sizes the buffer and does not expand the key.
QByteArray QPKCS11::deriveHMACExtract(const QByteArray &publicKey, const QByteArray &salt, int keySize) const
{
	QByteArray z = derive(publicKey);
	if(z.isEmpty() || keySize <= 0)
	{
		wipe(z);
		return {};
	}
	QByteArray key;
	EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
	if(!ctx)
	{
		wipe(z);
		return {};
	}
	// OpenSSL reports failure as 0 or a negative number, so only 1 and above pass. The chain below
	// stops at the first failure, and the key is then returned empty.
	auto check = [this](int result) {
		if(result >= 1)
			return true;
		logOpenSSLErrors();
		status = GeneralError;
		return false;
	};
	size_t len = size_t(keySize);
	key.resize(keySize);
	if(!check(EVP_PKEY_derive_init(ctx)) ||
		!check(EVP_PKEY_CTX_set_hkdf_mode(ctx, EVP_PKEY_HKDEF_MODE_EXTRACT_ONLY)) ||
		!check(EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha256())) ||
		!check(EVP_PKEY_CTX_set1_hkdf_key(ctx, reinterpret_cast<const unsigned char*>(z.constData()), int(z.size()))) ||
		!check(EVP_PKEY_CTX_set1_hkdf_salt(ctx, reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()))) ||
		!check(EVP_PKEY_derive(ctx, reinterpret_cast<unsigned char*>(key.data()), &len)))
		wipe(key);
	else
		key.resize(int(len));
	EVP_PKEY_CTX_free(ctx);
	wipe(z);
	return key;
}

QByteArray QPKCS11::sign(QCryptographicHash::Algorithm type, const QByteArray &digest) const
{
	return signWith(type, digest, d->isPSS);
}

QByteArray QPKCS11::signPKCS1(QCryptographicHash::Algorithm type, const QByteArray &digest) const
{
	return signWith(type, digest, false);
}

QByteArray QPKCS11::signWith(QCryptographicHash::Algorithm type, const QByteArray &digest, bool pss) const
{
	CK_OBJECT_HANDLE key = privateKey();
	if(key == CK_INVALID_HANDLE)
		return {};

	// Stays RSA if the module does not give a key type of the expected size.
	CK_KEY_TYPE keyType = CKK_RSA;
	QByteArray keyTypeData = attribute(d->module, d->session, key, CKA_KEY_TYPE);
	if(keyTypeData.size() == sizeof(keyType))
		memcpy(&keyType, keyTypeData.constData(), sizeof(keyType));

	// These SHA-256 values stand unless the switch below replaces them. pssParams is declared out
	// here because mech points to it until C_SignInit has run.
	CK_RSA_PKCS_PSS_PARAMS pssParams { CKM_SHA256, CKG_MGF1_SHA256, 32 };
	CK_MECHANISM mech { CKM_RSA_PKCS, nullptr, 0 };
	QByteArray data;
	switch(keyType)
	{
	case CKK_EC:
		mech.mechanism = CKM_ECDSA;
		data = digest;
		break;
	case CKK_RSA:
		if(pss)
		{
			switch(type)
			{
			// Salt as long as the hash, as the signature method URIs define it (also for SHA-224).
			case QCryptographicHash::Sha224: pssParams = { CKM_SHA224, CKG_MGF1_SHA224, 28 }; break;
			case QCryptographicHash::Sha384: pssParams = { CKM_SHA384, CKG_MGF1_SHA384, 48 }; break;
			case QCryptographicHash::Sha512: pssParams = { CKM_SHA512, CKG_MGF1_SHA512, 64 }; break;
			default: break;
			}
			mech = { CKM_RSA_PKCS_PSS, &pssParams, sizeof(pssParams) };
			data = digest;
		}
		else
			data = digestInfoPrefix(type) + digest;
		break;
	default:
		data = digest;
		break;
	}

	CK_FUNCTION_LIST *f = d->f();
	CK_ULONG size = 0;
	auto *in = reinterpret_cast<CK_BYTE*>(data.data());
	if(f->C_SignInit(d->session, &mech, key) != CKR_OK ||
		f->C_Sign(d->session, in, CK_ULONG(data.size()), nullptr, &size) != CKR_OK)
	{
		status = GeneralError;
		return {};
	}
	QByteArray sig(int(size), 0);
	if(f->C_Sign(d->session, in, CK_ULONG(data.size()), reinterpret_cast<CK_BYTE*>(sig.data()), &size) != CKR_OK)
	{
		status = GeneralError;
		return {};
	}
	sig.resize(int(size));
	return sig;
}

QCryptoBackend::PinStatus QPKCS11::loginResult(CK_RV rv) const
{
	switch(rv)
	{
	case CKR_OK:
	case CKR_USER_ALREADY_LOGGED_IN:
		return PinOK;
	case CKR_CANCEL:
	case CKR_FUNCTION_CANCELED:
		return PinCanceled;
	case CKR_PIN_INCORRECT:
	{
		// The attempt just made may have been the last one, so the token's flags are read again to
		// tell a wrong PIN from one that is now locked.
		CK_TOKEN_INFO t {};
		if(CK_FUNCTION_LIST *f = d->f(); f && f->C_GetTokenInfo(d->slot, &t) == CKR_OK && (t.flags & CKF_USER_PIN_LOCKED))
			return PinLocked;
		return PinIncorrect;
	}
	case CKR_PIN_LOCKED:
		return PinLocked;
	case CKR_DEVICE_ERROR:
		return DeviceError;
	case CKR_GENERAL_ERROR:
		return GeneralError;
	default:
		return UnknownError;
	}
}

QCryptoBackend::PinStatus QPKCS11::login(const TokenData &t)
{
	if(!d->module)
		d->module = reload();
	CK_FUNCTION_LIST *f = d->f();
	if(!f)
		return UnknownError;

	d->id.clear();
	if(d->session)
	{
		f->C_Logout(d->session);
		f->C_CloseSession(d->session);
	}
	d->session = 0;
	d->slot = CK_SLOT_ID(t.data(QStringLiteral("slot")).toULongLong());
	d->id = t.data(QStringLiteral("id")).toByteArray();
	d->isPSS = t.data(QStringLiteral("PSS")).toBool();

	CK_TOKEN_INFO token {};
	if(f->C_GetTokenInfo(d->slot, &token) != CKR_OK ||
		f->C_OpenSession(d->slot, CKF_SERIAL_SESSION, nullptr, nullptr, &d->session) != CKR_OK)
	{
		d->session = 0;
		return UnknownError;
	}

	// The card on this slot may not be the one t describes, so its certificate must equal the
	// expected one before a PIN is asked for.
	std::vector<CK_OBJECT_HANDLE> certs = findObjects(d->module, d->session, CKO_CERTIFICATE, d->id);
	if(certs.size() != 1)
		return UnknownError;
	SslCertificate cert(QSslCertificate(attribute(d->module, d->session, certs.front(), CKA_VALUE), QSsl::Der));
	if(cert.isNull() || cert != t.cert())
		return UnknownError;

	if(!(token.flags & CKF_LOGIN_REQUIRED) && !d->module->alwaysLogin)
		return PinOK;

	const bool isSign = cert.keyUsage().contains(SslCertificate::NonRepudiation);
	// NonRepudiation in the key usage marks a signing certificate, which goes with PIN2; others
	// use PIN1.
	const QSmartCardData::PinType type = isSign ? QSmartCardData::Pin2Type : QSmartCardData::Pin1Type;
	if(token.flags & CKF_USER_PIN_LOCKED)
		return PinLocked;
	int flags = 0;
	if(token.flags & CKF_USER_PIN_FINAL_TRY)
		flags = PinPopup::PinFinalTryFlag;
	else if(token.flags & CKF_USER_PIN_COUNT_LOW)
		flags = PinPopup::PinCountLowFlag;
	const bool pinpad = token.flags & CKF_PROTECTED_AUTHENTICATION_PATH;
	const CK_ULONG minPin = token.ulMinPinLen, maxPin = token.ulMaxPinLen;
	// The lambda may refer to locals because runOnGuiThread() waits for its result. The popup is a
	// widget and must live on the GUI thread.
	CK_RV rv = runOnGuiThread([&] { return promptLogin(type, flags, pinpad, minPin, maxPin); });
	return loginResult(rv);
}

CK_RV QPKCS11::promptLogin(QSmartCardData::PinType type, int flags, bool pinpad, CK_ULONG minPin, CK_ULONG maxPin)
{
	CK_FUNCTION_LIST *f = d->f();
	if(pinpad)
	{
		// The PIN is typed on the reader, which the null PIN below tells the module. open()
		// returns at once, unlike exec(), so the popup is on screen while C_Login waits for the
		// keypad.
		PinPopup p(type, PinPopup::PinFlags(flags | PinPopup::PinpadFlag), token.cert(), ApplicationServices::findMainWindow());
		p.open();
		emit p.startTimer();
		CK_SESSION_HANDLE session = d->session;
		return waitFor(f->C_Login, session, CK_USER_TYPE(CKU_USER), static_cast<CK_UTF8CHAR*>(nullptr), CK_ULONG(0));
	}
	PinPopup p(type, PinPopup::PinFlags(flags), token.cert(), ApplicationServices::findMainWindow());
	// The upper limit is at least 12: a token that reports 8 gives 12, one that reports 16 keeps
	// 16.
	p.setPinLen(unsigned(minPin), unsigned(std::max<CK_ULONG>(maxPin, 12)));
	if(!p.exec())
		return CKR_FUNCTION_CANCELED;
	// Once the field lets go of its text this copy is the only one and is wiped in place.
	QString text = p.pin();
	p.clearPin();
	// The module takes UTF-8, which makes a second copy of the PIN: text is overwritten here, pin
	// after C_Login.
	QByteArray pin = text.toUtf8();
	text.fill(QChar(0));
	CK_RV rv = f->C_Login(d->session, CKU_USER, reinterpret_cast<CK_UTF8CHAR*>(pin.data()), CK_ULONG(pin.size()));
	wipe(pin);
	return rv;
}

QPKCS11::ModuleTable QPKCS11::parseModuleTable(const QString &text)
{
	ModuleTable table;
	for(const QString &entry: text.split(QLatin1Char(';'), Qt::SkipEmptyParts))
	{
		const QString path = entry.section(QLatin1Char('='), 0, 0).trimmed();
		if(path.isEmpty())
			continue;
		const QStringList atrs = entry.section(QLatin1Char('='), 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
		if(atrs.isEmpty())
			table.append({ path, QString() });
		for(const QString &atr: atrs)
			table.append({ path, atr.trimmed().toUpper() });
	}
	return table;
}

const QPKCS11::ModuleTable &QPKCS11::moduleTable()
{
	// Decided once, at first use. The variable replaces the built-in table rather than adding to
	// it, and setting it to nothing leaves the table empty.
	static const ModuleTable table = qEnvironmentVariableIsSet("QSCRIVO_PKCS11_MODULES")
		? parseModuleTable(qEnvironmentVariable("QSCRIVO_PKCS11_MODULES")) : builtinModuleTable();
	return table;
}

QPKCS11::ModuleTable QPKCS11::builtinModuleTable()
{
	const QString atostek[] {
		QStringLiteral("3B7F9600008031B865B08504021B1200F6829000"),
		QStringLiteral("3B7F9600008031B865B085050011122460829000"),
		QStringLiteral("3B7F9600008031B865B085051024122460829000"),
	};
	// Order counts: reload() tries the rows from the top, so where an ATR is listed twice the
	// later path is used only if the earlier one does not load.
	ModuleTable t {
		{ QStringLiteral("opensc-pkcs11.so"), QString() },
		{ QStringLiteral("/opt/eidnb/lib/libeidnb-pkcs11.so"), QStringLiteral("3BDB960080B1FE451F830012428F536549440F900020") },
		{ QStringLiteral("/opt/eidnb/lib/libeidnb-pkcs11.so"), QStringLiteral("3BDC960080B1FE451F830012428F54654944320F900012") },
		{ QStringLiteral("mcard-pkcs11.so"), QStringLiteral("3B9D188131FC358031C0694D54434F5373020604D1") },
		{ QStringLiteral("mcard-pkcs11.so"), QStringLiteral("3B9D188131FC358031C0694D54434F5373020605D0") },
	};
	for(const QString &atr: atostek)
		t.append({ QStringLiteral("/usr/lib/Atostek-ID-PKCS11.so"), atr });
	for(const QString &atr: atostek)
		t.append({ QStringLiteral("/usr/lib64/libcryptoki.so"), atr });
	t.append({ QStringLiteral("/usr/lib/libeTPkcs11.so"), QStringLiteral("3BD5180081313A7D8073C8211030") });
	t.append({ QStringLiteral("/usr/lib/libeTPkcs11.so"), QStringLiteral("3BD518008131FE7D8073C82110F4") });
	t.append({ QStringLiteral("/usr/lib/libeTPkcs11.so"), QStringLiteral("3BFF9600008131FE4380318065B0846566FB12017882900085") });
	t.append({ QStringLiteral("/usr/lib/libIDPrimePKCS11.so"), QStringLiteral("3BFF9600008131804380318065B0850300EF120FFE82900066") });
	t.append({ QStringLiteral("/usr/lib/libIDPrimePKCS11.so"), QStringLiteral("3BFF9600008131FE4380318065B0855956FB120FFE82900000") });
	t.append({ QStringLiteral("/usr/lib/libIDPrimePKCS11.so"), QStringLiteral("3BFF9600008131FE4380318065B08505003912017882900040") });
	return t;
}

std::shared_ptr<QPKCS11Library> QPKCS11::loadLibrary(const QString &path)
{
	// The module is finalized and unloaded while the application shuts down, never from a
	// static destructor (the module's own statics may be gone by then).
	static const bool registered = [] {
		qAddPostRoutine([] {
			std::shared_ptr<QPKCS11Library> last;
			{
				QMutexLocker locker(&cacheMutex);
				// Taken out under the lock but released after it, so dropping the module does not
				// run with cacheMutex held.
				last.swap(cache);
			}
		});
		return true;
	}();
	Q_UNUSED(registered)
	QMutexLocker locker(&cacheMutex);
	if(cache && cache->loadedPath == path)
		return cache;
	// Built with the lock held, so two threads cannot load the same path side by side. A failed
	// load leaves the cached module in place.
	auto module = std::make_shared<QPKCS11Library>(path);
	if(!module->isValid())
		return {};
	cache = module;
	return cache;
}

std::shared_ptr<QPKCS11Library> QPKCS11::reload()
{
	const ModuleTable &table = moduleTable();
	QPCSC *pcsc = QPCSC::instance();
	for(const QString &name: pcsc->readers())
	{
		QPCSCReader reader(name, pcsc);
		if(!reader.isPresent())
			continue;
		const QString atr = QString::fromLatin1(reader.atr());
		for(const auto &[path, entryAtr]: table)
		{
			if(entryAtr != atr)
				continue;
			// A module that does not load is passed over, and the search goes on with the later
			// rows and readers.
			if(auto module = loadLibrary(path))
				return module;
		}
	}
	// No card led to a module: the first row without an ATR is the fallback, and its result is
	// final even when it is null.
	for(const auto &[path, entryAtr]: table)
		if(entryAtr.isEmpty())
			return loadLibrary(path);
	return {};
}
