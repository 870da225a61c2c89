#pragma once

// A logged-in card back end that answers every operation with a fixed result and status,
// and records what it was asked (and its own end) where the test can still see it.

#include "QCryptoBackend.h"

#include <QtCore/QStringList>

class FakeCard final: public QCryptoBackend
{
public:
	FakeCard(QByteArray result, PinStatus failure, QStringList *log)
		: result(std::move(result)), failure(failure), log(log)
	{}
	~FakeCard() final
	{
		log->append(QStringLiteral("released"));
	}

	QByteArray decrypt(const QByteArray &data, bool oaep) const final
	{
		return answer(QStringLiteral("decrypt %1 %2").arg(QString::fromLatin1(data.toHex())).arg(oaep));
	}
	QByteArray deriveConcatKDF(const QByteArray &publicKey, QCryptographicHash::Algorithm digest,
		const QByteArray &algorithmID, const QByteArray &partyUInfo, const QByteArray &partyVInfo) const final
	{
		return answer(QStringLiteral("concat %1 %2 %3 %4 %5").arg(QString::fromLatin1(publicKey.toHex())).arg(int(digest))
			.arg(QString::fromLatin1(algorithmID.toHex()), QString::fromLatin1(partyUInfo.toHex()),
				QString::fromLatin1(partyVInfo.toHex())));
	}
	QByteArray deriveHMACExtract(const QByteArray &publicKey, const QByteArray &salt, int keySize) const final
	{
		return answer(QStringLiteral("extract %1 %2 %3").arg(QString::fromLatin1(publicKey.toHex()),
			QString::fromLatin1(salt.toHex())).arg(keySize));
	}
	QByteArray sign(QCryptographicHash::Algorithm, const QByteArray &) const final { return {}; }
	PinStatus login(const TokenData &) final { return PinOK; }

private:
	QByteArray answer(const QString &call) const
	{
		log->append(call);
		status = failure;
		return result;
	}

	QByteArray result;
	PinStatus failure;
	QStringList *log;
};
