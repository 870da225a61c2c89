#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QSharedDataPointer>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtNetwork/QSslCertificate>

class TokenDataPrivate;

// One usable key on a token: the card it belongs to, the reader or slot that holds it,
// its certificate and a few keyed extra values ("slot", "id", "blocked", "PSS").
// Implicitly shared: copies are cheap and may cross threads; a setter detaches first.
class TokenData
{
public:
	TokenData();
	TokenData(const TokenData &other);
	TokenData(TokenData &&other) noexcept;
	~TokenData();
	TokenData &operator=(const TokenData &other);
	TokenData &operator=(TokenData &&other) noexcept;

	QString card() const;
	void setCard(const QString &card);

	QString reader() const;
	void setReader(const QString &reader);

	QSslCertificate cert() const;
	void setCert(const QSslCertificate &cert);

	QVariant data(const QString &key) const;
	void setData(const QString &key, const QVariant &value);

	// Empty: no card and no certificate.
	bool isEmpty() const;
	void clear();

	// Compares card, reader and certificate; the extra values never take part.
	bool operator==(const TokenData &other) const;
	bool operator!=(const TokenData &other) const { return !(*this == other); }

private:
	QSharedDataPointer<TokenDataPrivate> d;
};

Q_DECLARE_METATYPE(TokenData)
