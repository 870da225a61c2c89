/*
 * Holds one card's details in a shared, reference-counted record. The getters read through the
 * const pointer, so copies of a snapshot keep sharing one record until write() is called on one of
 * them, and that copy then gets a record of its own.
 */
#include "QSmartCardData.h"

QSmartCardData::QSmartCardData(): d(new QSmartCardDataPrivate) {}
QSmartCardData::QSmartCardData(const QSmartCardData &other) = default;
// Moving hands over the record and leaves the source without one; assign to the source before
// calling a getter on it again.
QSmartCardData::QSmartCardData(QSmartCardData &&other) noexcept = default;
QSmartCardData::~QSmartCardData() = default;
QSmartCardData &QSmartCardData::operator=(const QSmartCardData &other) = default;
QSmartCardData &QSmartCardData::operator=(QSmartCardData &&other) noexcept = default;

QString QSmartCardData::card() const { return d->card; }
QString QSmartCardData::reader() const { return d->reader; }
QVariant QSmartCardData::data(PersonalDataType type) const { return d->data.value(type); }
QSslCertificate QSmartCardData::authCert() const { return d->authCert; }
QSslCertificate QSmartCardData::signCert() const { return d->signCert; }
quint8 QSmartCardData::retryCount(PinType type) const { return d->retry.value(type, 0); }
bool QSmartCardData::hasRetryCount(PinType type) const { return d->retry.contains(type); }
bool QSmartCardData::pinChangeRequired(PinType type) const { return d->changeRequired.value(type, false); }
bool QSmartCardData::isPinpad() const { return d->pinpad; }
bool QSmartCardData::pukChangeable() const { return d->pukChangeable; }

// Card name, reader and counters don't count: a snapshot with just those filled in is still null.
bool QSmartCardData::isNull() const
{
	return d->data.isEmpty() && d->authCert.isNull() && d->signCert.isNull();
}

QString QSmartCardData::typeString(PinType type)
{
	switch(type)
	{
	case Pin1Type: return QStringLiteral("PIN1");
	case Pin2Type: return QStringLiteral("PIN2");
	case PukType: return QStringLiteral("PUK");
	}
	// Reached only by a number outside the enum, which gives a null string.
	return {};
}

// Non-const data() does the detaching. Fetch the pointer again after copying the snapshot, since
// writes through an older pointer would show up in the copy too.
QSmartCardDataPrivate *QSmartCardData::write()
{
	return d.data();
}
