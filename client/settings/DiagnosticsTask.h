#pragma once

#include "Diagnostics.h"

#include <QtCore/QStringList>

// The report of the windowless mode: built on the calling thread, converted to plain
// text and written to a file or, for an empty path, to standard output.
class DiagnosticsTask : public QObject
{
	Q_OBJECT
public:
	DiagnosticsTask(QObject *parent, const QString &path);

public Q_SLOTS:
	void run();
	void insertHtml(const QString &text);

Q_SIGNALS:
	void finished();
	void failed();

private:
	QStringList m_fragments;
	QString m_text;
	QString m_path;
	Diagnostics m_diagnostics;
};
