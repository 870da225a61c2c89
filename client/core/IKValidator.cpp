/*
 * Checks an 11-digit personal code and reads the birth date in it. isValid() accepts a listed test
 * code at once; other codes must be all digits, give a real date through birthDate() and end in
 * the right check digit.
 */
#include "IKValidator.h"

IKValidator::IKValidator(QObject *parent)
	: NumberValidator(parent)
{}

IKValidator::~IKValidator() = default;

const QStringList &IKValidator::testCodes()
{
	// Century digit 9 gives no date, so these never collide with a person's code.
	static const QStringList codes {
		QStringLiteral("90001010000"), QStringLiteral("90001010001"), QStringLiteral("90001010002"),
		QStringLiteral("90001010003"), QStringLiteral("90001010004"), QStringLiteral("90001010005"),
		QStringLiteral("90001010006"), QStringLiteral("90001010007"), QStringLiteral("90001010008"),
		QStringLiteral("90001010009"),
	};
	return codes;
}

QDate IKValidator::birthDate(const QString &code)
{
	if(code.size() != 11)
		return {};
	int century = 0;
	switch(code.at(0).unicode())
	{
	case '1': case '2': century = 1800; break;
	case '3': case '4': century = 1900; break;
	case '5': case '6': century = 2000; break;
	case '7': case '8': century = 2100; break;
	default: return {};
	}
	auto number = [&code](int from) {
		bool ok = false;
		int value = code.mid(from, 2).toInt(&ok);
		return ok ? value : 0;
	};
	// First digits 3, 80, 01, 08 give 1900 + 80, month 1, day 8. A month or day that does not
	// parse counts as 0, which makes no valid date.
	QDate date(century + number(1), number(3), number(5));
	return date.isValid() ? date : QDate();
}

bool IKValidator::isValid(const QString &code)
{
	if(code.size() != 11)
		return false;
	if(testCodes().contains(code))
		return true;
	// A personal code is digits only; anything else is refused before it can reach
	// a search filter or a request.
	for(QChar c : code)
	{
		if(c < QLatin1Char('0') || c > QLatin1Char('9'))
			return false;
	}
	if(!birthDate(code).isValid())
		return false;
	int s1 = 0;
	int s2 = 0;
	// The weights are 1 to 9 then 1 for s1, and 3 to 9 then 1, 2, 3 for s2; s2 counts only when s1
	// % 11 is 10.
	for(int i = 0; i < 10; ++i)
	{
		const int digit = code.at(i).unicode() - '0';
		s1 += digit * (i % 9 + 1);
		s2 += digit * ((i + 2) % 9 + 1);
	}
	int check = s1 % 11;
	if(check == 10)
	{
		check = s2 % 11;
		if(check == 10)
			check = 0;
	}
	return code.at(10).unicode() - '0' == check;
}
