#pragma once

#include "QCryptoBackend.h"
#include "TokenData.h"

#include <scrivo/Signer.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QList>
#include <QtCore/QLoggingCategory>
#include <QtCore/QThread>

#include <memory>

class QSmartCard;

Q_DECLARE_LOGGING_CATEGORY(signerLog)

QCryptographicHash::Algorithm methodToHashAlgorithm(const std::string &method);

// The token manager: a thread that polls the PKCS#11 tokens, keeps the token list and the
// selected authentication and signing keys, hands out logged-in backends under the token
// lock, and signs for the signature library.
class QSigner final: public QThread, public scrivo::Signer
{
	Q_OBJECT
public:
	// A logged-in backend that the caller owns (destroying it releases the token lock), or
	// the status that tells why there is none.
	struct Key
	{
		std::unique_ptr<QCryptoBackend> backend;
		QCryptoBackend::PinStatus status = QCryptoBackend::PinOK;
		explicit operator bool() const { return bool(backend); }
	};

	// The token lock held for a code operation of the card model, as a logged-in backend
	// holds it: no polling pass, signing or decryption uses the card meanwhile. Taken on
	// construction, waiting at most lockTimeout; without a token manager there is nothing
	// to take and it counts as held. Its release has the token thread look at the readers
	// at once, for a card change that came while the passes were skipped.
	class CardLock
	{
	public:
		CardLock();
		~CardLock();
		explicit operator bool() const { return held; }

	private:
		Q_DISABLE_COPY_MOVE(CardLock)
		QSigner *signer = nullptr;
		bool held = false;
	};

	explicit QSigner(QObject *parent = nullptr);
	~QSigner() final;

	// Consistent copies, safe to take from any thread.
	QList<TokenData> cache() const;
	TokenData authToken() const;
	TokenData signToken() const;
	QSmartCard *smartCard() const;

	// Works on the application's token manager; callable from any thread but the token thread.
	static Key key(const TokenData &token);
	static QSigner *instance();

	scrivo::X509Cert cert() const final;
	std::vector<unsigned char> sign(const std::string &method, const std::vector<unsigned char> &digest) const final;

	// Time the token lock is waited for by key(), in milliseconds.
	static constexpr int lockTimeout = 10000;
	// Pause between polling passes, in milliseconds: 5000, or QSCRIVO_TOKEN_POLL_INTERVAL when
	// set (tests make it long so that only card changes start a pass).
	static int pollInterval();

public slots:
	void selectCard(const TokenData &token);

signals:
	void cacheChanged();
	void authDataChanged(const TokenData &token);
	void signDataChanged(const TokenData &token);

private:
	void run() final;
	void wake();
	void selectMethod(const TokenData &token);
	// Called by a backend from key() when it goes away.
	void releaseToken(const TokenData &token);

	class Private;
	std::unique_ptr<Private> d;
	friend class QCryptoBackend;
};
