#include "DateTimeFormat.h"

#include <QDateTime>

QString formatWithZone(const QDateTime &dateTime, const QString &format)
{
	if(!dateTime.isValid())
		return {};
	// The offset belongs to the clock reading that is printed: UTC gives 0, local
	// time the local offset at that instant, a fixed offset or zone its own.
	const int offset = dateTime.timeSpec() == Qt::UTC ? 0 : dateTime.offsetFromUtc();
	const int minutes = std::abs(offset) / 60;
	// One substitution pass: the formatted text may itself hold "%n".
	return QStringLiteral("%1 %2%3:%4").arg(dateTime.toString(format),
		offset >= 0 ? QStringLiteral("+") : QStringLiteral("-"),
		QStringLiteral("%1").arg(minutes / 60, 2, 10, QLatin1Char('0')),
		QStringLiteral("%1").arg(minutes % 60, 2, 10, QLatin1Char('0')));
}
