/*
 * Keeps the details of one token key in a shared, reference-counted record. Copies are cheap
 * because they point to the same record, and a setter first gives its own object a separate one,
 * leaving the other copies as they were.
 */
#include "TokenData.h"

#include <QtCore/QHash>

class TokenDataPrivate: public QSharedData
{
public:
	QString card;
	QString reader;
	QSslCertificate cert;
	// QVariantHash is itself implicitly shared: a detached record shares the map until
	// one side writes to it.
	QVariantHash data;
};

TokenData::TokenData(): d(new TokenDataPrivate) {}
TokenData::TokenData(const TokenData &other) = default;
// The moved-from token has no record left; assign to it or clear() it before other use.
TokenData::TokenData(TokenData &&other) noexcept = default;
TokenData::~TokenData() = default;
TokenData &TokenData::operator=(const TokenData &other) = default;
TokenData &TokenData::operator=(TokenData &&other) noexcept = default;

QString TokenData::card() const { return d->card; }
void TokenData::setCard(const QString &card) { d->card = card; }

QString TokenData::reader() const { return d->reader; }
void TokenData::setReader(const QString &reader) { d->reader = reader; }

QSslCertificate TokenData::cert() const { return d->cert; }
void TokenData::setCert(const QSslCertificate &cert) { d->cert = cert; }

QVariant TokenData::data(const QString &key) const
{
	return d.constData()->data.value(key);
}

void TokenData::setData(const QString &key, const QVariant &value)
{
	d->data.insert(key, value);
}

// The reader is ignored: a token with only a reader set counts as empty.
bool TokenData::isEmpty() const
{
	return d->card.isEmpty() && d->cert.isNull();
}

void TokenData::clear()
{
	// Installs a fresh record instead of blanking the fields, which would first copy a shared one.
	// Other copies keep the old values.
	d = new TokenDataPrivate;
}

bool TokenData::operator==(const TokenData &other) const
{
	// Copies that still share a record are equal without comparing certificates.
	if(d == other.d)
		return true;
	return d->card == other.d->card &&
		d->reader == other.d->reader &&
		d->cert == other.d->cert;
}
