#pragma once

#include <QtWidgets/QApplication>
#include <QtCore/QJsonValue>

class Configuration;
class QWidget;

// The program's application object. It owns the one central configuration and answers
// reads of it from any thread.
class Application : public QApplication
{
	Q_OBJECT
public:
	Application(int &argc, char **argv);
	~Application() override;

	Configuration *conf() const;

	// Makes conf the application's central configuration (the application becomes its
	// parent); a configuration installed earlier is deleted.
	static void installConfiguration(Configuration *conf);
	// Hands the installed configuration back to the caller (no parent) and forgets it.
	static Configuration *takeConfiguration();

	static QJsonValue centralConfigValue(QLatin1String key);
	static QJsonValue centralConfigValue(const char *key) { return centralConfigValue(QLatin1String(key)); }
	static QWidget *findMainWindow();
	// True when the program's version is lower than the version text under key.
	static bool isOlderThan(QLatin1String key);

private:
	class Private;
	Private *d;
};
