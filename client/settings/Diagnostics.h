#pragma once

#include <QtCore/QObject>
#include <QtCore/QRunnable>

class QTextStream;

// The diagnostics report as a sequence of HTML fragments: versions, system, services and
// settings, trusted lists, central configuration, smart-card service and readers. Every
// text from outside the program is HTML-escaped.
class Diagnostics : public QObject, public QRunnable
{
	Q_OBJECT
public:
	Diagnostics();
	void run() override;
	void generalInfo(QTextStream &s) const;

Q_SIGNALS:
	void update(const QString &data);
	// The report is complete: sent last by run().
	void finished();
};

// The installed versions of packages, "name (version)" with withName; missing ones are left out.
QStringList packageVersion(const QStringList &names, bool withName = true);
