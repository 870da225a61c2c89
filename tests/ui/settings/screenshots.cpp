// The settings dialog on a real X display (Xvfb), saved as PNG files into
// <build>/screenshots for a person to look at: each of its seven pages, the service page
// locked by an administrator, the manual proxy block, the manual key server with its list
// open, a file dialog opened from the dialog and the restart question of one-time logging.
// The window shots come also at 1366 x 768.

#include "ConfigFixture.h"
#include "DialogDriver.h"
#include "Screenshots.h"
#include "SettingsTest.h"

#include "Application.h"
#include "ComboBox.h"
#include "Configuration.h"
#include "LogFolder.h"
#include "MainWindow.h"
#include "ScrivoConf.h"
#include "SettingsDialog.h"
#include "WarningDialog.h"

#include <scrivo/Conf.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTextEdit>

#include <cstdio>

using Screenshots::failures;
using Screenshots::onScreen;
using Screenshots::save;
using Screenshots::saveSizes;
using Screenshots::settle;
using namespace SettingsTest;

namespace {

const char *const pages[] = { "General", "SigningServices", "ValidationServices", "Encryption", "Proxy",
	"Diagnostics", "Info" };

// The dialog over its window, as a user sees it, also on a 1366 x 768 screen.
void shoot(MainWindow &window, SettingsDialog &dialog, const QString &name)
{
	settle(&dialog);
	QTest::qWait(100);
	saveSizes(&window, name, [&window] { return onScreen(&window); }, &dialog);
	save(&dialog, name + QStringLiteral("-dialog"));
}

std::unique_ptr<SettingsDialog> open(MainWindow &window, int page)
{
	auto dialog = std::make_unique<SettingsDialog>(page, &window);
	dialog->show();
	settle(dialog.get());
	auto *save = dialog->findChild<QPushButton*>(QStringLiteral("btnNavSaveReport"));
	if(!QTest::qWaitFor([save] { return save->isEnabled(); }, 60000))
	{
		std::fprintf(stderr, "the report did not finish\n");
		++failures;
	}
	return dialog;
}

} // namespace

int main(int argc, char *argv[])
{
	Application app(argc, argv);
	app.applyAppearance();
	QTemporaryDir dir;
	QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, dir.filePath(QStringLiteral("system")));
	const QString certs = dir.filePath(QStringLiteral("certs"));
	user().setValue(QStringLiteral("LastCheck"), QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
	if(!makeCerts(certs) || !ConfigFixture::installBuiltIn(dir.filePath(QStringLiteral("config")), ConfigFixture::document(4,
			"\"TSA-URL\": \"https://tsa.torvik.example/tsa\", \"KALVO-URL\": \"https://kalvo.torvik.example/\", "
			"\"ARCA2-DEFAULT-KEYSERVER\": \"torvik-keys\", \"ARCA2-CONF\": {\"torvik-keys\": {\"NAME\": \"Torvik key server\", "
			"\"FETCH\": \"https://keys.torvik.example:8444\", \"POST\": \"https://keys.torvik.example:8443\"}}")))
	{
		std::fprintf(stderr, "no certificates or central configuration\n");
		return 1;
	}
	scrivo::Conf::init(new ScrivoConf);
	const QByteArray service = base64(cert(certs, QStringLiteral("service")));
	user().setValue(QStringLiteral("TSA-URL"), QStringLiteral("https://tsa.own.example/tsa"));
	user().setValue(QStringLiteral("TSA-CERT"), service);
	user().setValue(QStringLiteral("ARCA2-DEFAULT"), true);

	MainWindow window;
	window.move(20, 20);
	window.show();
	settle(&window);

	for(int page = 0; page < 7; ++page)
	{
		auto dialog = open(window, page);
		shoot(window, *dialog, QStringLiteral("Settings-%1").arg(QLatin1String(pages[page])));
	}

	// An administrator's locks: radios and the certificate row disabled, the field read-only.
	{
		QSettings locks(QSettings::SystemScope, Settings::organization(), Settings::application());
		for(const char *key : {"TSA-URL-CUSTOM", "TSA-URL", "TSA-CERT", "MIDUUID-CUSTOM", "MIDUUID"})
			locks.setValue(QLatin1String(key) + QStringLiteral("_LOCK"), true);
		locks.setValue(QStringLiteral("TSA-URL-CUSTOM"), true);
		locks.setValue(QStringLiteral("TSA-URL"), QStringLiteral("https://tsa.locked.example/tsa"));
		locks.setValue(QStringLiteral("TSA-CERT"), base64(cert(certs, QStringLiteral("future"))));
		locks.setValue(QStringLiteral("MIDUUID-CUSTOM"), true);
		locks.setValue(QStringLiteral("MIDUUID"), QStringLiteral("11111111-2222-3333-4444-555555555555"));
		locks.sync();
		auto dialog = open(window, 1);
		shoot(window, *dialog, QStringLiteral("Settings-SigningServices-locked"));
		locks.clear();
	}

	// The manual proxy.
	{
		user().setValue(QStringLiteral("ProxyConfig"), 2);
		user().setValue(QStringLiteral("ProxyHost"), QStringLiteral("proxy.torvik.example"));
		user().setValue(QStringLiteral("ProxyPort"), QStringLiteral("3128"));
		user().setValue(QStringLiteral("ProxyUser"), QStringLiteral("elosa"));
		Settings::PROXY_PASS.assign(QStringLiteral("secret"));
		auto dialog = open(window, 4);
		shoot(window, *dialog, QStringLiteral("Settings-Proxy-manual"));
		dialog->reject();
		QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
	}

	// The manually specified key server with its pinned certificate.
	{
		const QString uuid = QStringLiteral("2d3f4a5b-6c7d-4e8f-9a0b-1c2d3e4f5a6b");
		user().setValue(QStringLiteral("ARCA2-UUID"), uuid);
		user().setValue(QStringLiteral("ARCA2-DEFAULT-KEYSERVER"), uuid);
		user().setValue(QStringLiteral("ARCA2-GET"), QStringLiteral("https://keys.own.example:8444"));
		user().setValue(QStringLiteral("ARCA2-POST"), QStringLiteral("https://keys.own.example:8443"));
		user().setValue(QStringLiteral("ARCA2-GET-CERT"), base64(cert(certs, QStringLiteral("keyserver"))));
		auto dialog = open(window, 3);
		shoot(window, *dialog, QStringLiteral("Settings-Encryption-manual-keyserver"));
		// The key-server list open: a list in the dialog's look, not its buttons'.
		if(auto *servers = dialog->findChild<ComboBox*>(QStringLiteral("cmbArca2Name")))
		{
			servers->showPopup();
			if(QWidget *list = servers->findChild<QWidget*>(QStringLiteral("popup")))
				settle(list);
			save(onScreen(dialog.get()), QStringLiteral("Settings-Encryption-keyserver-list"));
			servers->hidePopup();
		}
		else
		{
			std::fprintf(stderr, "no key-server list\n");
			++failures;
		}
		// Qt's own file dialog, opened from the dialog's Add certificate: Qt's look, not the
		// dialog's.
		DialogDriver driver;
		driver.then<QFileDialog>([](QFileDialog *files) {
			settle(files);
			save(files, QStringLiteral("Settings-file-dialog"));
			files->reject();
		});
		driver.start();
		dialog->findChild<QPushButton*>(QStringLiteral("btInstallArca2Cert"))->click();
		if(!driver.done())
		{
			std::fprintf(stderr, "no file dialog\n");
			++failures;
		}
	}

	// The restart question of one-time logging, answered "No".
	{
		auto dialog = open(window, 5);
		dialog->findChild<QCheckBox*>(QStringLiteral("chkLibscrivoppDebug"))->click();
		WarningDialog *question = dialog->findChild<WarningDialog*>();
		if(!question)
		{
			std::fprintf(stderr, "no restart question\n");
			++failures;
		}
		else
		{
			settle(question);
			save(onScreen(&window), QStringLiteral("Settings-restart-question"));
			save(question, QStringLiteral("Settings-restart-question-dialog"));
			question->done(0);
		}
		dialog->findChild<QCheckBox*>(QStringLiteral("chkLibscrivoppDebug"))->click();
	}
	LogFolder::remove(QStringLiteral("libscrivopp.log"));
	scrivo::Conf::init(nullptr);
	delete Application::takeConfiguration();
	return failures == 0 ? 0 : 1;
}
