#pragma once

#include <QtCore/QDateTime>

// The wall clock that time limits are measured against. Tests that check a limit to the
// second fix it; everyone else reads the real time.
class Clock
{
public:
	static QDateTime now();
	// An invalid time hands back to the real clock.
	static void setNow(const QDateTime &fixed);
};
