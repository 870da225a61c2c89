#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QUrl>

// Records the URLs the desktop would open: QDesktopServices::setUrlHandler(scheme, &recorder, "open").
// (A test that uses it lists this header among its sources, for moc.)
class UrlRecorder : public QObject
{
	Q_OBJECT
public:
	QList<QUrl> urls;
public Q_SLOTS:
	void open(const QUrl &url) { urls.append(url); }
};
