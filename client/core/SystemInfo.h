#pragma once

#include <QtCore/QStringList>

// "Pretty OS name (build arch/running arch)", for User-Agent texts and reports.
QString applicationOs();
// Names of the connected smart-card readers; empty when PC/SC is not available.
QStringList readerNames();
