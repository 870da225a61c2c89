// Shows the remote-signing dialogs on a virtual X display (Xvfb) and saves a PNG of each
// into <build>/screenshots for a person to look at: both input dialogs with their errors,
// both progress dialogs while the mock service keeps the session running, and a report
// with its "Additional information" link.

#include "Application.h"
#include "Configuration.h"
#include "Corvania.h"
#include "MobileDialog.h"
#include "MobileProgress.h"
#include "RemoteTest.h"
#include "SmartIDDialog.h"
#include "SmartIDProgress.h"
#include "WarningDialog.h"

#include <scrivo/Exception.h>

#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <cstdio>

using namespace RemoteTest;

namespace {

// Set once in main, before the first call of save, which builds each file name from it.
QString outDir;
// Counts problems instead of stopping at the first, so one bad picture does not keep the others
// from being made.
int failures = 0;

void save(QWidget *w, const QString &name)
{
	// A window that is not exposed in time counts as a failure, yet the picture is still tried:
	// grab renders the widget itself and may show what went wrong.
	if(!QTest::qWaitForWindowExposed(w))
		++failures;
	// Lets the event loop run, so that pending layout and paint events are handled before the
	// grab.
	QTest::qWait(200);
	const QString path = QDir(outDir).filePath(name + QStringLiteral(".png"));
	const QPixmap pixmap = w->grab();
	if(pixmap.isNull() || !pixmap.save(path))
	{
		std::fprintf(stderr, "failed to save %s\n", qPrintable(path));
		++failures;
		return;
	}
	std::printf("%s %dx%d\n", qPrintable(path), pixmap.width(), pixmap.height());
}

template<class T>
void typeInto(QWidget *dlg, const char *name, const QString &text)
{
	// The name is the object name in the dialog, and T must match the widget's class, or findChild
	// returns null.
	auto *edit = dlg->findChild<T*>(QLatin1String(name));
	// The dialog may open with a remembered text, and keyClicks would add to it. Real key events
	// also pass through the field's own input rules, which setText would bypass.
	edit->clear();
	QTest::keyClicks(edit, text);
}

} // namespace

int main(int argc, char *argv[])
{
	// Set before the application and the dialogs exist, so whatever reads it later sees the value.
	qputenv("QSCRIVO_REMOTE_TIME_DIVISOR", "5");
	Application app(argc, argv);
	app.applyAppearance();
	outDir = QStringLiteral(QSCRIVO_BINARY_DIR "/screenshots");
	QDir().mkpath(outDir);

	Env env;
	if(!env.setUp())
		return 1;
	MockService mock(env.certs);
	mock.setSigner(testpki::Pki::instance().qualified);
	if(!mock.start() || !env.installConfig(mock.base()))
		return 1;
	MainWindow host;
	host.show();

	{
		MobileDialog dlg(&host);
		dlg.show();
		save(&dlg, QStringLiteral("remote-mobile-dialog"));
		// Seven digits are one too few, so the phone field gets its error together with the code
		// field.
		typeInto<QLineEdit>(&dlg, "phoneNo", QStringLiteral("2835551"));
		// A wrong check digit.
		typeInto<QLineEdit>(&dlg, "idCode", QString::fromUtf8(corvania::mobileUser.code).left(10) + QLatin1Char('1'));
		dlg.findChild<QPushButton*>(QStringLiteral("sign"))->click();
		save(&dlg, QStringLiteral("remote-mobile-dialog-errors"));
	}
	{
		SmartIDDialog dlg(&host);
		dlg.show();
		typeInto<QLineEdit>(&dlg, "idCode", QStringLiteral("4880305"));
		dlg.findChild<QPushButton*>(QStringLiteral("sign"))->click();
		save(&dlg, QStringLiteral("remote-smartid-dialog-error"));
	}

	// The progress dialogs, while the session keeps running; then a cancel.
	mock.running = 100000;
	mock.holdMs = 200;
	Watcher watcher(&host);
	QString shot;
	// The callback only queues the work. The zero timer fires once the event loop runs again, and
	// with dlg as its context it is dropped if the dialog is gone. The name is captured by
	// reference, so each block sets shot just before it calls sign.
	watcher.onProgress = [&shot](QDialog *dlg) {
		QTimer::singleShot(0, dlg, [dlg, &shot] {
			QTest::qWait(1500);
			save(dlg, shot);
			dlg->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
		});
	};
	// 32 bytes is the length of a SHA-256 digest, which the method below calls for.
	const std::vector<unsigned char> digest(32, 0x5A);
	const std::string method = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
	{
		// No running answers while init does its part. The count is raised only before sign, so
		// the session outlasts the wait and the picture.
		mock.running = 0;
		MobileProgress signer(&host);
		if(!signer.init(QString::fromUtf8(corvania::mobileUser.code), QString::fromUtf8(corvania::phone)))
			++failures;
		mock.running = 100000;
		shot = QStringLiteral("remote-mobile-progress");
		// The callback's cancel ends sign with an exception. That is the expected end here and not
		// a failure.
		try { signer.sign(method, digest); } catch(const scrivo::Exception &) {}
	}
	{
		mock.running = 0;
		SmartIDProgress signer(&host);
		if(!signer.init(QStringLiteral("XQ"), QString::fromUtf8(corvania::mobileUser.code), QStringLiteral("contract-final.asice")))
			++failures;
		mock.running = 100000;
		shot = QStringLiteral("remote-smartid-progress");
		try { signer.sign(method, digest); } catch(const scrivo::Exception &) {}
	}

	// A report with its link.
	watcher.keepReports = true;
	// The certificate choice is answered with status 429, so the init below has to fail and a
	// success is what counts as a failure.
	mock.script(MockService::SidCertificateChoice, MockService::json("{}", 429));
	QTimer poll;
	QObject::connect(&poll, &QTimer::timeout, &host, [&host, &poll] {
		for(WarningDialog *w : host.findChildren<WarningDialog*>())
		{
			if(!w->isVisible())
				continue;
			// Stopped before save, because save runs the event loop and another tick would enter
			// this handler again for the same dialog.
			poll.stop();
			save(w, QStringLiteral("remote-report-limit"));
			w->reject();
			return;
		}
	});
	poll.start(20);
	{
		SmartIDProgress signer(&host);
		if(signer.init(QStringLiteral("XQ"), QString::fromUtf8(corvania::mobileUser.code), QStringLiteral("report.pdf")))
			++failures;
	}
	// Exactly one report is expected; value(0) would give an empty one rather than fail on an
	// empty list.
	if(watcher.reports.size() != 1 || !watcher.reports.value(0).text.contains(QLatin1String("Additional information")))
		++failures;
	delete Application::takeConfiguration();
	// Folded to 0 or 1 because an exit status may keep only its low eight bits: 256 failures would
	// read as success.
	return failures ? 1 : 0;
}
