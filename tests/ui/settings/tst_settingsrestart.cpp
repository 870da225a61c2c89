// One-time logging asks to restart: "Yes" ends the program and a new primary instance
// starts with the same arguments, logging into the application log from its start. The
// scenario runs in a child process of this program with its own folders (a process holds
// one application object); the restarted child writes what it found into a mark file.
#include "Application.h"
#include "ChildProcess.h"
#include "ConfigFixture.h"
#include "LogFolder.h"
#include "MainWindow.h"
#include "ScrivoConf.h"
#include "Settings.h"
#include "SettingsDialog.h"
#include "WarningDialog.h"

#include <scrivo/Conf.h>

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QPushButton>

#include <cstdio>

namespace {

using ChildProcess::failures;

// The program's start-up without the signature library's initialisation.
class TestApplication : public Application
{
public:
	using Application::Application;

protected:
	void configureLibrary() override { scrivo::Conf::init(new ScrivoConf); }
};

template<class T>
T *shown(const std::function<bool(T*)> &match)
{
	for(QWidget *w : QApplication::topLevelWidgets())
		if(auto *t = qobject_cast<T*>(w); t && t->isVisible() && match(t))
			return t;
	return nullptr;
}

// Waits in the running loop until a T (that matches) is on screen.
template<class T>
void whenShown(std::function<void(T*)> step, std::function<bool(T*)> match = [](T*) { return true; }, int tries = 500)
{
	if(T *t = shown<T>(match))
	{
		step(t);
		return;
	}
	if(tries == 0)
	{
		std::fprintf(stderr, "FAIL: no %s\n", T::staticMetaObject.className());
		++failures;
		QCoreApplication::exit(3);
		return;
	}
	QTimer::singleShot(20, qApp, [step, match, tries] { whenShown<T>(step, match, tries - 1); });
}

int restartScenario(int &argc, char **argv)
{
	QStringList arguments;
	{
		TestApplication app(argc, argv);
		Settings::SHOW_INTRO.assign(false);
		CHECK(app.start());
		arguments = QCoreApplication::arguments().mid(1);
		QTimer::singleShot(60000, &app, [] {
			std::fputs("FAIL: the program did not end\n", stderr);
			for(QWidget *w : QApplication::topLevelWidgets())
				if(w->isVisible())
					std::fprintf(stderr, "  still shown: %s %s\n", w->metaObject()->className(), qPrintable(w->objectName()));
			QCoreApplication::exit(3);
		});
		// The version button opens the diagnostics page, whose option asks to restart.
		whenShown<MainWindow>([](MainWindow *window) {
			whenShown<SettingsDialog>([](SettingsDialog *dialog) {
				dialog->findChild<QCheckBox*>(QStringLiteral("chkLibscrivoppDebug"))->click();
				// The restart question (a failed automatic update may be shown beside it).
				auto yes = [](WarningDialog *question) -> QPushButton* {
					for(QPushButton *b : question->findChildren<QPushButton*>())
						if(b->text() == QLatin1String("Yes"))
							return b;
					return nullptr;
				};
				whenShown<WarningDialog>([yes](WarningDialog *question) { yes(question)->click(); },
					[yes](WarningDialog *question) { return yes(question) != nullptr; });
			});
			window->findChild<QPushButton*>(QStringLiteral("version"))->click();
		});
		CHECK(app.exec() == 0);
		CHECK(app.property("restart").toBool());
		CHECK(LogFolder::exists(QStringLiteral("qscrivo4.log")));
		// The new start is told apart by this.
		qputenv("QSCRIVO_TEST_RESTARTING", "1");
	}
	const QStringList lines = ChildProcess::waitForMark(qEnvironmentVariable("QSCRIVO_TEST_RESTARTED"), 60000);
	CHECK(lines.value(0) == QLatin1String("primary"));
	CHECK(lines.value(1) == QLatin1String("logging"));
	CHECK(lines.mid(2) == arguments);
	return failures ? 1 : 0;
}

// The program started again: whether it is the primary, whether it logs, and its arguments.
int restartedMain(int &argc, char **argv)
{
	Application app(argc, argv);
	const bool primary = !app.isRunning();
	return ChildProcess::writeMark(qEnvironmentVariable("QSCRIVO_TEST_RESTARTED"),
		QStringList{QLatin1String(primary ? "primary" : "secondary"),
			QLatin1String(LogFolder::exists(QStringLiteral("qscrivo4.log")) ? "logging" : "no log")}
		+ QCoreApplication::arguments().mid(1)) ? 0 : 1;
}

} // namespace

class SettingsRestartTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void restart();
};

void SettingsRestartTest::restart()
{
	QTemporaryDir home;
	QVERIFY(home.isValid());
	QProcessEnvironment env = ChildProcess::environment(home.path());
	QVERIFY(!env.isEmpty());
	// A closed port: the configuration is the built-in one.
	env.insert(QStringLiteral("QSCRIVO_CONFIG_URL"), QStringLiteral("https://127.0.0.1:9/config/"));
	env.insert(QStringLiteral("QSCRIVO_TEST_RESTARTED"), home.filePath(QStringLiteral("restarted")));
	QProcess p;
	p.setProcessEnvironment(env);
	p.setProcessChannelMode(QProcess::MergedChannels);
	p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--scenario"), QStringLiteral("-crypto")});
	QVERIFY(p.waitForFinished(120000));
	const QByteArray output = p.readAll();
	QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, output.constData());
}

int main(int argc, char *argv[])
{
	if(argc > 1 && qstrcmp(argv[1], "--scenario") == 0)
		return qEnvironmentVariableIsSet("QSCRIVO_TEST_RESTARTING") ? restartedMain(argc, argv) : restartScenario(argc, argv);
	QCoreApplication app(argc, argv);
	SettingsRestartTest test;
	return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsrestart.moc"
