// The encrypted container's warnings on a real X display (Xvfb), saved as PNG files into
// <build>/screenshots for a person to look at: the size limit of version-1 containers and a
// wrong password.
#include "Application.h"
#include "CDocumentModel.h"
#include "CryptoDoc.h"
#include "WarningCapture.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <cstdio>

namespace {

int failures = 0;

// Shows what the code opens and saves the dialog's picture under name.
void shoot(const QString &name, const std::function<void()> &opening)
{
	WarningCapture capture;
	capture.keepOpen = true;
	QPointer<WarningDialog> shown;
	capture.onShow = [&shown](WarningDialog *dlg) { shown = dlg; };
	opening();
	if(!shown || !QTest::qWaitForWindowExposed(shown))
	{
		std::fprintf(stderr, "no dialog for %s (%d seen, %s)\n", qPrintable(name), int(capture.seen.size()),
			shown ? "not exposed" : "none");
		++failures;
		return;
	}
	QTest::qWait(150);
	const QString path = QStringLiteral(QSCRIVO_BINARY_DIR "/screenshots/") + name + QStringLiteral(".png");
	const QPixmap picture = shown->grab();
	if(picture.isNull() || !picture.save(path))
	{
		std::fprintf(stderr, "failed to save %s\n", qPrintable(path));
		++failures;
	}
	else
		std::printf("%s %dx%d %s\n", qPrintable(path), picture.width(), picture.height(),
			qPrintable(capture.seen.value(0).text));
	shown->close();
	// Gone before the next one: a dialog without main window becomes the next one's parent.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}

int main(int argc, char *argv[])
{
	Application app(argc, argv);
	app.applyAppearance();
	QDir().mkpath(QStringLiteral(QSCRIVO_BINARY_DIR "/screenshots"));
	QTemporaryDir dir;

	const QString big = dir.filePath(QStringLiteral("holiday video.mp4"));
	{
		QFile f(big);
		if(!f.open(QFile::WriteOnly) || !f.resize(130000000))
			++failures;
	}
	CryptoDoc doc;
	doc.clear(dir.filePath(QStringLiteral("holiday.arca")), 1);
	shoot(QStringLiteral("CryptoSizeLimit"), [&] { doc.documentModel()->addFile(big); });

	const QString small = dir.filePath(QStringLiteral("note.txt"));
	{
		QFile f(small);
		if(!f.open(QFile::WriteOnly) || f.write("note") != 4)
			++failures;
	}
	CryptoDoc password;
	password.clear(dir.filePath(QStringLiteral("note.arca2")), 2);
	if(!password.documentModel()->addFile(small) || !password.encrypt({}, QStringLiteral("note"), "right"))
		++failures;
	const std::vector<libarca::Lock> locks = password.locks();
	shoot(QStringLiteral("CryptoWrongPassword"), [&] {
		if(!locks.empty())
			password.decrypt(&locks[0], "wrong");
	});
	return failures == 0 ? 0 : 1;
}
