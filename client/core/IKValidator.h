#pragma once

#include "NumberValidator.h"

#include <QDate>

// The home country's personal identification code: 11 digits; digit 1 the century,
// 2-7 the birth date (yymmdd), 8-10 a serial number, 11 the check digit.
class IKValidator : public NumberValidator
{
	Q_OBJECT
public:
	explicit IKValidator(QObject *parent = nullptr);
	~IKValidator() override;

	static bool isValid(const QString &code);
	static QDate birthDate(const QString &code);
	// The built-in codes of test cards, accepted without further checks.
	static const QStringList &testCodes();
};
