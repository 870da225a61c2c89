/*
 * Rewrites the input in place: "a12b3" becomes "12", and text without digits becomes empty but
 * still Acceptable.
 */
#include "NumberValidator.h"

#include <QRegularExpression>

NumberValidator::NumberValidator(QObject *parent)
	: QValidator(parent)
{}

NumberValidator::~NumberValidator() = default;

QValidator::State NumberValidator::validate(QString &input, int & /*pos*/) const
{
	static const QRegularExpression digits(QStringLiteral("([0-9]+)"));
	input = digits.match(input).captured(1);
	return Acceptable;
}
