#pragma once

#include <QString>

class QDateTime;

// The date-time in format, then " +hh:mm" or " -hh:mm", its offset from UTC;
// empty for an invalid date-time.
QString formatWithZone(const QDateTime &dateTime, const QString &format);
