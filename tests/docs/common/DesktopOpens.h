#pragma once

// Catches what the program hands to the desktop to open ("file" URLs by default) instead
// of starting an application.

#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

class DesktopOpens : public QObject
{
	Q_OBJECT
public:
	explicit DesktopOpens(const QString &scheme = QStringLiteral("file"))
		: scheme(scheme)
	{
		QDesktopServices::setUrlHandler(scheme, this, "open");
	}
	~DesktopOpens() override { QDesktopServices::unsetUrlHandler(scheme); }

	QList<QUrl> urls;

public Q_SLOTS:
	void open(const QUrl &url) { urls.append(url); }

private:
	QString scheme;
};
