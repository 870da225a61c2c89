#pragma once

#include <QtCore/QMap>
#include <QtCore/QMetaType>
#include <QtCore/QSharedData>
#include <QtCore/QSharedDataPointer>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtNetwork/QSslCertificate>

class QSmartCardDataPrivate;

// A snapshot of one identity card: card and reader, the holder's personal data, both
// certificates, the retry counter and change-required flag of each code, PIN pad and
// PUK-changeable flags. Implicitly shared: copies cross threads freely; the card layer
// and the card model write through their own copy, which detaches first.
class QSmartCardData
{
public:
	enum PinType {
		Pin1Type = 1,
		Pin2Type = 2,
		PukType = 3,
	};
	enum PersonalDataType {
		Surname = 1,
		GivenNames = 2,
		Citizenship = 4,
		BirthDate = 5,
		PersonalCode = 6,
		DocumentNumber = 7,
		Expiry = 8,
	};

	QSmartCardData();
	QSmartCardData(const QSmartCardData &other);
	QSmartCardData(QSmartCardData &&other) noexcept;
	~QSmartCardData();
	QSmartCardData &operator=(const QSmartCardData &other);
	QSmartCardData &operator=(QSmartCardData &&other) noexcept;

	QString card() const;
	QString reader() const;
	QVariant data(PersonalDataType type) const;
	QSslCertificate authCert() const;
	QSslCertificate signCert() const;
	quint8 retryCount(PinType type) const;
	// Whether the card's counter of the code is known; an unknown one reads 0 but blocks nothing.
	bool hasRetryCount(PinType type) const;
	bool pinChangeRequired(PinType type) const;
	bool isPinpad() const;
	bool pukChangeable() const;
	bool isNull() const;

	static QString typeString(PinType type);

	// Writable record for the card layer and the card model; detaches this copy first.
	QSmartCardDataPrivate *write();

private:
	QSharedDataPointer<QSmartCardDataPrivate> d;
};

class QSmartCardDataPrivate: public QSharedData
{
public:
	QString card;
	QString reader;
	QMap<QSmartCardData::PersonalDataType, QVariant> data;
	QSslCertificate authCert;
	QSslCertificate signCert;
	QMap<QSmartCardData::PinType, quint8> retry;
	QMap<QSmartCardData::PinType, bool> changeRequired;
	bool pinpad = false;
	bool pukChangeable = true;
};

Q_DECLARE_METATYPE(QSmartCardData)
