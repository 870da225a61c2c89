/*
 * Polls the PKCS#11 tokens on its own thread and serves keys and signatures from what it finds. A
 * pass in run() builds the token list, settles the authentication and signing choices and
 * announces changes by signal; a new signing choice also sets the signature method. The token lock
 * keeps passes and card users apart: a pass holds it shared, key() and CardLock take it
 * exclusively, and a pass that finds it taken is skipped. dataMutex covers the list and the
 * choices, sleepMutex the wake flag.
 */
#include "QSigner.h"

#include "QPCSC.h"
#include "QPKCS11.h"
#include "QPKCS11Library.h"
#include "QSmartCard.h"
#include "SslCertificate.h"
#include "ThreadSanitizer.h"
#include "WaitFor.h"

#include <scrivo/Conf.h>
#include <scrivo/Exception.h>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMutex>
#include <QtCore/QWaitCondition>
#include <QtNetwork/QSslCertificateExtension>

#include <atomic>

Q_LOGGING_CATEGORY(signerLog, "qscrivo4.QSigner")

namespace {

// The token lock: shared by polling passes, exclusive for a logged-in backend. Unlike
// QReadWriteLock it may be released on another thread than the one that took it, as a
// backend may be handed on before it is destroyed.
class TokenLock
{
public:
	bool tryLockForRead()
	{
		QMutexLocker locker(&mutex);
		if(writer)
			return false;
		++readers;
		return true;
	}
	bool tryLockForWrite(int timeout)
	{
		QDeadlineTimer deadline(timeout);
		QMutexLocker locker(&mutex);
		while(writer || readers > 0)
		{
			if(!ThreadSanitizer::wait(released, mutex, deadline))
				return false;
		}
		writer = true;
		return true;
	}
	void unlockRead()
	{
		QMutexLocker locker(&mutex);
		--readers;
		released.wakeAll();
	}
	void unlockWrite()
	{
		QMutexLocker locker(&mutex);
		writer = false;
		released.wakeAll();
	}

private:
	QMutex mutex;
	QWaitCondition released;
	int readers = 0;
	bool writer = false;
};

std::atomic<QSigner*> self { nullptr };

bool isSignKey(const TokenData &token)
{
	return SslCertificate(token.cert()).keyUsage().contains(SslCertificate::NonRepudiation);
}

bool isAuthKey(const TokenData &token)
{
	auto usage = SslCertificate(token.cert()).keyUsage();
	return usage.contains(SslCertificate::KeyEncipherment) || usage.contains(SslCertificate::KeyAgreement);
}

// PKCS#11 pads these fields with blanks and does not end them with a null, hence the explicit size
// and the trim.
QString text(const unsigned char *field, size_t size)
{
	return QString::fromLatin1(reinterpret_cast<const char*>(field), qsizetype(size)).trimmed();
}

[[noreturn]] void fail(int line, const QString &message, scrivo::Exception::ExceptionCode code)
{
	scrivo::Exception e("./client/QSigner.cpp", line, message.toUtf8().toStdString());
	e.setCode(code);
	throw e;
}

} // namespace

class QSigner::Private
{
public:
	QSmartCard *smartcard = nullptr;
	TokenData auth, sign;
	QList<TokenData> cache;
	TokenLock lock;
	QMutex sleepMutex;
	QWaitCondition reload;
	// Set under sleepMutex with each wake-up, so one that comes during a pass is not lost: the
	// thread then skips its next sleep.
	bool wakePending = false;
	// Guards auth, sign and cache between the token thread and their readers.
	mutable QMutex dataMutex;
};

// Reduces a digest or signature URI to its hash, whatever the key type or padding: rsa-sha384,
// sha384-rsa-MGF1 and ecdsa-sha384 all give Sha384. A URI that is not listed gives Sha256.
QCryptographicHash::Algorithm methodToHashAlgorithm(const std::string &method)
{
	static const std::string enc = "http://www.w3.org/2001/04/xmlenc#";
	static const std::string more = "http://www.w3.org/2001/04/xmldsig-more#";
	static const std::string more07 = "http://www.w3.org/2007/05/xmldsig-more#";
	if(method == enc + "sha256" || method == more + "rsa-sha256" || method == more07 + "sha256-rsa-MGF1" || method == more + "ecdsa-sha256")
		return QCryptographicHash::Sha256;
	if(method == more + "sha224" || method == more + "rsa-sha224" || method == more07 + "sha224-rsa-MGF1" || method == more + "ecdsa-sha224")
		return QCryptographicHash::Sha224;
	if(method == more + "sha384" || method == more + "rsa-sha384" || method == more07 + "sha384-rsa-MGF1" || method == more + "ecdsa-sha384")
		return QCryptographicHash::Sha384;
	if(method == enc + "sha512" || method == more + "rsa-sha512" || method == more07 + "sha512-rsa-MGF1" || method == more + "ecdsa-sha512")
		return QCryptographicHash::Sha512;
	return QCryptographicHash::Sha256;
}

QSigner::QSigner(QObject *parent)
	: QThread(parent)
	, d(std::make_unique<Private>())
{
	d->smartcard = new QSmartCard(parent);
	self = this;
	connect(this, &QSigner::signDataChanged, this, &QSigner::selectMethod);
	QPCSC *pcsc = QPCSC::instance();
	connect(pcsc, &QPCSC::cardChanged, this, &QSigner::wake);
	start();
	if(!pcsc->isRunning())
		pcsc->start();
}

QSigner::~QSigner()
{
	requestInterruption();
	{
		// run() tests for interruption under this mutex just before it sleeps, so it either sees
		// the request or gets the wake-up.
		QMutexLocker locker(&d->sleepMutex);
		d->wakePending = true;
		d->reload.wakeAll();
	}
	wait();
	// The thread's last steps come before what follows (the sanitizer does not see wait()).
	ThreadSanitizer::takeOver(this);
	QSigner *expected = this;
	self.compare_exchange_strong(expected, nullptr);
	delete d->smartcard;
}

QSigner *QSigner::instance()
{
	return self;
}

QList<TokenData> QSigner::cache() const
{
	QMutexLocker locker(&d->dataMutex);
	return d->cache;
}

TokenData QSigner::authToken() const
{
	QMutexLocker locker(&d->dataMutex);
	return d->auth;
}

TokenData QSigner::signToken() const
{
	QMutexLocker locker(&d->dataMutex);
	return d->sign;
}

QSmartCard *QSigner::smartCard() const
{
	return d->smartcard;
}

int QSigner::pollInterval()
{
	// Read once, on the first call: 250 gives 250, while an unset, non-numeric, zero or negative
	// value gives 5000.
	static const int interval = [] {
		bool ok = false;
		const int value = qEnvironmentVariableIntValue("QSCRIVO_TOKEN_POLL_INTERVAL", &ok);
		return ok && value > 0 ? value : 5000;
	}();
	return interval;
}

void QSigner::wake()
{
	qCDebug(signerLog) << "Card change detected";
	QMutexLocker locker(&d->sleepMutex);
	d->wakePending = true;
	d->reload.wakeAll();
}

void QSigner::run()
{
	while(!isInterruptionRequested())
	{
		// Fails while a backend or a CardLock holds the card; the token list and the choices then
		// stay as they are.
		if(d->lock.tryLockForRead())
		{
			QList<TokenData> found;
			if(std::shared_ptr<QPKCS11Library> module = QPKCS11::reload(); module && module->f)
			{
				CK_FUNCTION_LIST *f = module->f;
				CK_ULONG count = 0;
				std::vector<CK_SLOT_ID> slotList;
				// The first call asks for the count, the second fills the list. A token pulled
				// between them lowers the count, so 2 then 1 leaves one slot; a failed second call
				// leaves none.
				if(f->C_GetSlotList(CK_TRUE, nullptr, &count) == CKR_OK)
				{
					slotList.resize(count);
					if(f->C_GetSlotList(CK_TRUE, slotList.data(), &count) == CKR_OK)
						slotList.resize(std::min<size_t>(count, slotList.size()));
					else
						slotList.clear();
				}
				for(CK_SLOT_ID slot: slotList)
				{
					CK_SLOT_INFO slotInfo {};
					CK_TOKEN_INFO tokenInfo {};
					CK_SESSION_HANDLE session = 0;
					// The session is opened last, so a slot skipped here has none to close.
					if(f->C_GetSlotInfo(slot, &slotInfo) != CKR_OK ||
						f->C_GetTokenInfo(slot, &tokenInfo) != CKR_OK ||
						f->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK)
						continue;
					for(CK_OBJECT_HANDLE obj: QPKCS11::findObjects(module, session, CKO_CERTIFICATE))
					{
						SslCertificate cert(QSslCertificate(QPKCS11::attribute(module, session, obj, CKA_VALUE), QSsl::Der));
						if(!cert.isNull())
						{
							bool isCA = false;
							for(const QSslCertificateExtension &ext: cert.extensions())
							{
								if(ext.oid() == QLatin1String("2.5.29.19"))
									isCA = ext.value().toMap().value(QStringLiteral("ca")).toBool();
							}
							if(isCA)
								continue;
						}
						QByteArray id = QPKCS11::attribute(module, session, obj, CKA_ID);
						// The pass does not log in, so a certificate is matched to its key through
						// the public key with the same CKA_ID. With no match or several the
						// certificate is passed over.
						std::vector<CK_OBJECT_HANDLE> keys = QPKCS11::findObjects(module, session, CKO_PUBLIC_KEY, id);
						if(keys.size() != 1)
							continue;
						TokenData t;
						// Certificates of one ID card share the token's serial number as card
						// value, by which selectCard() finds the partner key. Other certificates
						// get their common name and own serial number, such as NAME-0a:1b.
						if(cert.type() & (SslCertificate::IDCardType | SslCertificate::LumoIDType))
							t.setCard(text(tokenInfo.serialNumber, sizeof(tokenInfo.serialNumber)));
						else
							t.setCard(cert.subjectInfo(QSslCertificate::CommonName) + QLatin1Char('-') +
								QString::fromLatin1(cert.serialNumber()));
						t.setCert(cert);
						t.setReader(text(slotInfo.slotDescription, sizeof(slotInfo.slotDescription)));
						t.setData(QStringLiteral("slot"), QVariant::fromValue<qulonglong>(slot));
						t.setData(QStringLiteral("id"), id);
						t.setData(QStringLiteral("blocked"), bool(tokenInfo.flags & (CKF_USER_PIN_LOCKED | CKF_USER_PIN_TO_BE_CHANGED)));
						CK_KEY_TYPE keyType = CKK_RSA;
						QByteArray type = QPKCS11::attribute(module, session, keys.front(), CKA_KEY_TYPE);
						// A missing attribute or one of another size leaves the RSA default in
						// place.
						if(type.size() == sizeof(keyType))
							memcpy(&keyType, type.constData(), sizeof(keyType));
						// Only RSA tokens get the PSS entry; selectMethod() reads a missing one as
						// false.
						if(keyType == CKK_RSA)
						{
							CK_ULONG mechCount = 0;
							f->C_GetMechanismList(slot, nullptr, &mechCount);
							std::vector<CK_MECHANISM_TYPE> mechs(mechCount);
							f->C_GetMechanismList(slot, mechs.data(), &mechCount);
							mechs.resize(std::min<size_t>(mechCount, mechs.size()));
							t.setData(QStringLiteral("PSS"), std::find(mechs.cbegin(), mechs.cend(), CKM_RSA_PKCS_PSS) != mechs.cend());
						}
						found.append(t);
					}
					f->C_CloseSession(session);
				}
			}

			TokenData changed;
			bool authChanged = false, signChanged = false, cacheChanged = false;
			TokenData auth, sign;
			{
				QMutexLocker locker(&d->dataMutex);
				if(found != d->cache)
				{
					d->cache = found;
					cacheChanged = true;
				}
				QList<TokenData> authCandidates, signCandidates;
				for(const TokenData &t: std::as_const(d->cache))
				{
					if(isAuthKey(t))
						authCandidates.append(t);
					if(isSignKey(t))
						signCandidates.append(t);
				}
				const TokenData oldAuth = d->auth, oldSign = d->sign;
				// A choice stands while its token is still a candidate, so one made in
				// selectCard() outlives later passes. A vanished choice is cleared and the first
				// candidate takes its place: with A and B listed and B chosen, pulling B moves the
				// choice to A.
				if(!d->auth.isEmpty() && !authCandidates.contains(d->auth))
				{
					qCDebug(signerLog) << "Disconnected from auth card" << d->auth.card();
					d->auth.clear();
				}
				if(!d->sign.isEmpty() && !signCandidates.contains(d->sign))
				{
					qCDebug(signerLog) << "Disconnected from sign card" << d->sign.card();
					d->sign.clear();
				}
				if(d->sign.isEmpty() && !signCandidates.isEmpty())
					d->sign = signCandidates.first();
				if(d->auth.isEmpty() && !authCandidates.isEmpty())
					d->auth = authCandidates.first();
				authChanged = d->auth != oldAuth;
				signChanged = d->sign != oldSign;
				auth = d->auth;
				sign = d->sign;
			}
			// Signals go out after dataMutex is released, since a directly connected slot may call
			// cache() or signToken(), which lock it again.
			if(cacheChanged)
				Q_EMIT this->cacheChanged();
			if(authChanged)
			{
				changed = auth;
				Q_EMIT authDataChanged(auth);
			}
			if(signChanged)
			{
				changed = sign;
				Q_EMIT signDataChanged(sign);
			}
			// Still under the shared lock, so no backend from key() uses the card while it is
			// read. When both choices changed, the signing token is the one passed on.
			if(authChanged || signChanged)
				d->smartcard->reloadCard(changed, false);
			d->lock.unlockRead();
		}

		QMutexLocker locker(&d->sleepMutex);
		if(isInterruptionRequested())
			break;
		if(!d->wakePending)
			ThreadSanitizer::wait(d->reload, d->sleepMutex, QDeadlineTimer(pollInterval()));
		d->wakePending = false;
	}
	QCryptoBackend::freeKeyMethods();
	ThreadSanitizer::handOver(this);
}

// Stores the token as signing or authentication choice by its key usage and takes the other key of
// the same card along. Without such a partner the other choice stays as it was.
void QSigner::selectCard(const TokenData &token)
{
	const bool isSign = isSignKey(token);
	TokenData partner;
	{
		QMutexLocker locker(&d->dataMutex);
		if(isSign)
			d->sign = token;
		else
			d->auth = token;
		for(const TokenData &t: std::as_const(d->cache))
		{
			if(t != token && t.card() == token.card() && isSignKey(t) != isSign)
			{
				partner = t;
				if(isSign)
					d->auth = t;
				else
					d->sign = t;
				break;
			}
		}
	}
	if(isSign)
		Q_EMIT signDataChanged(token);
	else
		Q_EMIT authDataChanged(token);
	if(!partner.isEmpty())
	{
		if(isSign)
			Q_EMIT authDataChanged(partner);
		else
			Q_EMIT signDataChanged(partner);
	}
	d->smartcard->reloadCard(token, false);
}

// Only a token with PSS gets a method here, built from the hash of the configured digest URI: the
// xmldsig-more URI for sha384 gives sha384-rsa-MGF1.
void QSigner::selectMethod(const TokenData &token)
{
	if(!token.data(QStringLiteral("PSS")).toBool())
	{
		setMethod({});
		return;
	}
	std::string digestUri;
	if(scrivo::ConfV5 *conf = scrivo::ConfV5::instance())
		digestUri = conf->signatureDigestUri();
	else
		digestUri = scrivo::ConfV5().signatureDigestUri();
	switch(methodToHashAlgorithm(digestUri))
	{
	case QCryptographicHash::Sha384: setMethod("http://www.w3.org/2007/05/xmldsig-more#sha384-rsa-MGF1"); break;
	case QCryptographicHash::Sha512: setMethod("http://www.w3.org/2007/05/xmldsig-more#sha512-rsa-MGF1"); break;
	case QCryptographicHash::Sha256: setMethod("http://www.w3.org/2007/05/xmldsig-more#sha256-rsa-MGF1"); break;
	default: setMethod("http://www.w3.org/2007/05/xmldsig-more#sha224-rsa-MGF1"); break;
	}
}

// Waits for the exclusive lock, then logs in. On the token thread it could wait for that thread's
// own shared lock until the time-out, so it must not be called from a pass.
QSigner::Key QSigner::key(const TokenData &token)
{
	QSigner *signer = self;
	if(!signer)
		return { nullptr, QCryptoBackend::UnknownError };
	if(!signer->d->lock.tryLockForWrite(lockTimeout))
		return { nullptr, QCryptoBackend::InProgress };
	auto backend = std::make_unique<QPKCS11>();
	backend->token = token;
	// With the owner set, destroying the backend gives the lock back, also on the failed returns
	// below. It is set only once the lock is taken.
	backend->owner = signer;
	// Without a certificate no login is tried; the caller still gets a backend and has to check
	// its token, as sign() does.
	if(token.cert().isNull())
		return { std::move(backend), QCryptoBackend::PinOK };
	QCryptoBackend::PinStatus status = QCryptoBackend::PinOK;
	do
		status = backend->login(token);
	while(status == QCryptoBackend::PinIncorrect);
	if(status != QCryptoBackend::PinOK)
		return { nullptr, status };
	return { std::move(backend), QCryptoBackend::PinOK };
}

QSigner::CardLock::CardLock()
	: signer(self)
{
	held = !signer || signer->d->lock.tryLockForWrite(lockTimeout);
}

QSigner::CardLock::~CardLock()
{
	if(!signer || !held)
		return;
	// Unlocked before the wake-up: a thread woken earlier could fail to get the shared lock and
	// sleep through a whole interval.
	signer->d->lock.unlockWrite();
	QMutexLocker locker(&signer->d->sleepMutex);
	signer->d->wakePending = true;
	signer->d->reload.wakeAll();
}

void QSigner::releaseToken(const TokenData &token)
{
	d->lock.unlockWrite();
	// True forces a fresh read even for the card already shown, since a login may have changed the
	// PIN tries left.
	d->smartcard->reloadCard(token, true);
}

scrivo::X509Cert QSigner::cert() const
{
	const TokenData sign = signToken();
	if(sign.cert().isNull())
		fail(__LINE__, tr("Sign certificate is not selected"), scrivo::Exception::General);
	const QByteArray der = sign.cert().toDer();
	return scrivo::X509Cert(reinterpret_cast<const unsigned char*>(der.constData()), size_t(der.size()), scrivo::X509Cert::Der);
}

std::vector<unsigned char> QSigner::sign(const std::string &method, const std::vector<unsigned char> &digest) const
{
	auto [backend, status] = key(signToken());
	if(!backend)
	{
		const QString message = tr("Failed to login token") + QLatin1Char(' ') + QCryptoBackend::errorString(status);
		switch(status)
		{
		case QCryptoBackend::PinCanceled: fail(__LINE__, message, scrivo::Exception::PINCanceled);
		case QCryptoBackend::PinLocked: fail(__LINE__, message, scrivo::Exception::PINLocked);
		case QCryptoBackend::InProgress: fail(__LINE__, message, scrivo::Exception::General);
		default: fail(__LINE__, message, scrivo::Exception::PINFailed);
		}
	}
	// The backend owns the token lock: leaving by any path releases it.
	if(backend->token.cert().isNull())
		fail(__LINE__, tr("Signing certificate is not selected."), scrivo::Exception::General);

	const QCryptographicHash::Algorithm type = methodToHashAlgorithm(method);
	// Wraps the caller's bytes without copying them; digest stays alive because waitFor() returns
	// only with the signature.
	const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(digest.data()), qsizetype(digest.size()));
	// A plain pointer, as C++17 does not let a lambda capture a structured binding; backend stays
	// the owner.
	QCryptoBackend *b = backend.get();
	const QByteArray signature = waitFor([&] { return b->sign(type, data); });
	if(!signature.isEmpty())
		return { signature.cbegin(), signature.cend() };
	const QString message = tr("Failed to login token") + QLatin1Char(' ') + QCryptoBackend::errorString(backend->status);
	// An empty signature means failure; the status left in the backend tells a cancelled or locked
	// PIN from other causes.
	switch(backend->status)
	{
	case QCryptoBackend::PinCanceled: fail(__LINE__, message, scrivo::Exception::PINCanceled);
	case QCryptoBackend::PinLocked: fail(__LINE__, message, scrivo::Exception::PINLocked);
	default: fail(__LINE__, tr("Failed to sign document"), scrivo::Exception::General);
	}
}
