#pragma once

// The texts of the notices on a main window's top bar.

#include "FadeInNotification.h"
#include "MainWindow.h"
#include "MainWindowForm.h"

#include <QtCore/QStringList>

inline QStringList notices(MainWindow &w)
{
	QStringList result;
	for(FadeInNotification *n : w.form()->topBar->findChildren<FadeInNotification*>())
		result.append(n->text());
	return result;
}
