#include "Application.h"
#include "Configuration.h"
#include "DiagnosticsTask.h"
#include "ScrivoConf.h"
#include "Settings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

namespace {

// The diagnostics report without windows: no single instance, no token thread, no library
// initialisation; the central configuration comes from the cache or the built-in copy.
int windowless(int &argc, char **argv, const QString &argument)
{
	QCoreApplication app(argc, argv);
	app.setApplicationName(QStringLiteral("qscrivo4"));
	app.setApplicationVersion(QStringLiteral(QSCRIVO_VERSION));
	app.setOrganizationDomain(QStringLiteral("torvik.example"));
	app.setOrganizationName(QStringLiteral("Torvik"));
	Configuration::Source source = Configuration::Source::standard();
	source.checkForUpdates = false;
	Configuration conf(source);
	Application::useConfiguration(&conf);
	// The one-time debug log of the signature library is for the next window-mode run.
	const bool debugLog = Settings::LIBSCRIVOPP_DEBUG.value();
	scrivo::Conf::init(new ScrivoConf);
	if(debugLog)
		Settings::write(Settings::LIBSCRIVOPP_DEBUG.key, true);
	auto *task = new DiagnosticsTask(&app, Application::diagnosticsOutput(argument));
	QObject::connect(task, &DiagnosticsTask::finished, &app, &QCoreApplication::quit);
	QObject::connect(task, &DiagnosticsTask::failed, &app, [] { QCoreApplication::exit(1); });
	QTimer::singleShot(0, task, &DiagnosticsTask::run);
	const int rc = app.exec();
	Application::useConfiguration(nullptr);
	return rc;
}

}

int main(int argc, char *argv[])
{
	QStringList args;
	for(int i = 0; i < argc; ++i)
		args.append(QString::fromLocal8Bit(argv[i]));
	if(const QString diag = Application::diagnosticsArgument(args); !diag.isNull())
		return windowless(argc, argv, diag);
	Application app(argc, argv);
	return app.run();
}
