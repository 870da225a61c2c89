// The signature-container document's own dialogs on a real X display (Xvfb), saved as
// PNG files into <build>/screenshots for a person to look at: the consent before a file
// goes to the validation service, and a library failure with its details.

#include "ConfigFixture.h"
#include "Screenshots.h"
#include "TestServer.h"

#include "Application.h"
#include "AccordionTitle.h"
#include "Scrivo.h"
#include "ServiceConfirmation.h"
#include "WarningDialog.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <cstdio>

namespace {

using Screenshots::failures;
using Screenshots::save;
using Screenshots::settle;

WarningDialog *shownDialog()
{
	for(QWidget *w : QApplication::topLevelWidgets())
		if(auto *d = qobject_cast<WarningDialog *>(w); d && d->isVisible())
			return d;
	return nullptr;
}

// Stands in for the program's main window, which dialogs without a parent go to.
class MainWindow : public QWidget
{
	Q_OBJECT
};

QWidget *host()
{
	auto *w = new MainWindow;
	w->setObjectName(QStringLiteral("host"));
	w->setStyleSheet(QStringLiteral("#host { background-color: #F3F5F7; }"));
	auto *l = new QVBoxLayout(w);
	l->addWidget(new QLabel(QStringLiteral("contract.pdf"), w));
	l->addStretch();
	w->resize(900, 560);
	w->move(40, 40);
	w->show();
	settle(w);
	return w;
}

void consent(QWidget *parent, const QString &dir)
{
	TestServer server;
	server.setResponse("/config.json", QByteArray());
	if(!server.start() || !ConfigFixture::installBuiltIn(dir + QStringLiteral("/conf"), ConfigFixture::document(1),
			QUrl(server.base() + QStringLiteral("/config.json"))))
	{
		std::fprintf(stderr, "no central configuration\n");
		++failures;
		return;
	}
	QTimer::singleShot(0, parent, [] {
		QTimer *poll = new QTimer;
		QObject::connect(poll, &QTimer::timeout, [poll] {
			if(WarningDialog *d = shownDialog())
			{
				poll->deleteLater();
				settle(d);
				save(d, QStringLiteral("Scrivo-consent"));
				d->done(0);
			}
		});
		poll->start(20);
	});
	if(ServiceConfirmation(parent).validateOnline())
	{
		std::fprintf(stderr, "the consent was not refused\n");
		++failures;
	}
}

void libraryError(QWidget *parent, const QString &dir)
{
	const QString damaged = dir + QStringLiteral("/damaged.asice");
	QFile f(damaged);
	if(!f.open(QFile::WriteOnly) || f.write("PK\x03\x04 not really a container") <= 0)
		++failures;
	f.close();
	Scrivo doc(parent);
	doc.open(damaged, parent);
	WarningDialog *d = shownDialog();
	if(!d)
	{
		std::fprintf(stderr, "no library error shown\n");
		++failures;
		return;
	}
	settle(d);
	save(d, QStringLiteral("Scrivo-library-error"));
	d->findChild<AccordionTitle *>(QStringLiteral("showDetails"))->click();
	QTest::qWait(150);
	save(d, QStringLiteral("Scrivo-library-error-details"));
	d->close();
}

} // namespace

int main(int argc, char *argv[])
{
	Application app(argc, argv);
	app.applyAppearance();
	QTemporaryDir dir;
	// The trusted lists count as loaded: no wait before opening.
	onLibraryInitialized(nullptr);
	QWidget *window = host();
	consent(window, dir.path());
	// The answered dialog is gone before the next one looks for a parent.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	libraryError(window, dir.path());
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	delete window;
	return failures == 0 ? 0 : 1;
}

#include "screenshots.moc"
