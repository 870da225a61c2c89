/*
 * Sets up the Qt application's identity and owns the central configuration. The configuration sits
 * behind an atomic pointer that the static functions reach through the running application object,
 * so they give a null or undefined result when there is none. Window lookup and a version check
 * against a configured minimum complete it.
 */
#include "Application.h"

#include "Configuration.h"

#include <QtCore/QAtomicPointer>
#include <QtCore/QJsonObject>
#include <QtCore/QVersionNumber>
#include <QtWidgets/QDialog>

class Application::Private
{
public:
	// Read from worker threads through centralConfigValue.
	QAtomicPointer<Configuration> conf;
};

Application::Application(int &argc, char **argv)
	: QApplication(argc, argv)
	, d(new Private)
{
	// A default-constructed QSettings finds its storage by the organization and application names,
	// so changing them loses sight of saved settings.
	setApplicationName(QStringLiteral("qscrivo4"));
	setApplicationVersion(QStringLiteral(QSCRIVO_VERSION));
	setOrganizationDomain(QStringLiteral("torvik.example"));
	setOrganizationName(QStringLiteral("Torvik"));
	setDesktopFileName(QStringLiteral("example.torvik.qscrivo4"));
}

Application::~Application()
{
	// Deleted here, before QObject's destructor deletes the remaining children; the configuration
	// unregisters from its parent, so it isn't freed twice.
	delete d->conf.fetchAndStoreOrdered(nullptr);
	delete d;
}

Configuration *Application::conf() const
{
	return d->conf.loadAcquire();
}

// Takes ownership and deletes the previous configuration; null just removes it. Without an
// Application the caller keeps ownership. The object must live in the application's thread to be
// given this parent.
void Application::installConfiguration(Configuration *conf)
{
	auto *app = qobject_cast<Application*>(QCoreApplication::instance());
	if(!app)
		return;
	if(conf)
		conf->setParent(app);
	Configuration *old = app->d->conf.fetchAndStoreOrdered(conf);
	if(old != conf)
		delete old;
}

Configuration *Application::takeConfiguration()
{
	auto *app = qobject_cast<Application*>(QCoreApplication::instance());
	if(!app)
		return nullptr;
	Configuration *conf = app->d->conf.fetchAndStoreOrdered(nullptr);
	// Ownership passes to the caller, so the application must no longer be the parent, or it would
	// delete the object too.
	if(conf)
		conf->setParent(nullptr);
	return conf;
}

QJsonValue Application::centralConfigValue(QLatin1String key)
{
	auto *app = qobject_cast<Application*>(QCoreApplication::instance());
	if(!app)
		return QJsonValue(QJsonValue::Undefined);
	Configuration *conf = app->conf();
	if(!conf)
		return QJsonValue(QJsonValue::Undefined);
	return conf->object().value(key);
}

QWidget *Application::findMainWindow()
{
	// MainWindow is a plain QWidget subclass; match it by its meta-object name.
	QWidget *active = activeWindow();
	if(active && active->inherits("MainWindow"))
		return active;
	const QWidgetList top = topLevelWidgets();
	for(QWidget *w : top)
	{
		if(w->inherits("MainWindow"))
			return w;
	}
	// A dialog is only the fallback when no main window exists, as when a dialog runs on its own.
	for(QWidget *w : top)
	{
		if(qobject_cast<QDialog*>(w))
			return w;
	}
	return nullptr;
}

// Compares number by number, so 4.9.0 is older than 4.10.0. A missing key gives an empty version,
// and nothing is older than that.
bool Application::isOlderThan(QLatin1String key)
{
	const QVersionNumber wanted = QVersionNumber::fromString(centralConfigValue(key).toString());
	return QVersionNumber::fromString(applicationVersion()) < wanted;
}
