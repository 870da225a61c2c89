// Shows each shared dialog and base widget on a real X display (Xvfb) and saves a
// PNG of each into <build>/screenshots for a person to look at.

#include "AccordionTitle.h"
#include "Application.h"
#include "Screenshots.h"
#include "ComboBox.h"
#include "FadeInNotification.h"
#include "Label.h"
#include "LineEdit.h"
#include "Overlay.h"
#include "StyledWidget.h"
#include "WaitDialog.h"
#include "WarningDialog.h"

#include <QApplication>
#include <QDir>
#include <QFormLayout>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>

namespace {

using Screenshots::onScreen;
using Screenshots::save;
using Screenshots::settle;

// Builds the window the dialogs are shown over. It has no parent, so the caller owns it and
// deletes it; its labels, its button and a dialog still parented to it go with it.
QWidget *mainWindowLike()
{
	auto *w = new QWidget;
	w->setObjectName(QStringLiteral("host"));
	// A style sheet also reaches child widgets, dialogs included, so these rules select by object
	// name and leave the labels of a dialog over the host alone.
	w->setStyleSheet(QStringLiteral("#host { background-color: #F3F5F7; }"
		"QLabel#row { color: #07142A; font-family: Roboto; font-size: 16px; }"));
	auto *l = new QVBoxLayout(w);
	auto *title = new QLabel(QStringLiteral("Signature container"), w);
	title->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: 700; color: #003168;"));
	l->addWidget(title);
	for(const char *name : {"contract.pdf", "annex-1.docx", "annex-2.xlsx"})
	{
		auto *row = new QLabel(QString::fromLatin1(name), w);
		row->setObjectName(QStringLiteral("row"));
		l->addWidget(row);
	}
	auto *button = new QPushButton(QStringLiteral("Sign with ID-card"), w);
	button->setStyleSheet(QStringLiteral("background-color: #2F70B6; color: white; padding: 12px; border-radius: 4px; font-weight: 700;"));
	l->addStretch();
	l->addWidget(button, 0, Qt::AlignRight);
	w->resize(900, 560);
	w->move(40, 40);
	return w;
}

// Shows three message dialogs one after another over the same host: a question, an error with
// details and one with five buttons. Neither open() nor show() blocks, so the function goes on and
// settle() runs the events that get each dialog painted.
void warningDialogs()
{
	QWidget *host = mainWindowLike();
	host->show();
	settle(host);

	// The text is shown as rich text, so the file name is escaped before it goes between the tags.
	WarningDialog *question = WarningDialog::create(host)
		->withTitle(QStringLiteral("Remove file"))
		->withText(QStringLiteral("Are you sure you want to remove the file <b>%1</b> from the container?")
			.arg(QStringLiteral("annex-2.xlsx").toHtmlEscaped()))
		->setCancelText(WarningDialog::Cancel)->resetCancelStyle(false)
		->addButton(WarningDialog::Remove, 0x400, true);
	question->open();
	settle(question);
	save(question->grab(), QStringLiteral("WarningDialog-remove"));
	// grab() renders just the dialog; this one reads the display, so the host and the overlay are
	// in the picture too.
	save(onScreen(host), QStringLiteral("Overlay-with-WarningDialog"));
	question->close();

	WarningDialog *error = WarningDialog::create(host)
		->withTitle(QStringLiteral("Failed to open container"))
		->withText(QStringLiteral("The container is damaged and cannot be opened."))
		->withDetails(QStringLiteral("ZipArchive.cpp:112 Failed to read the central directory\n"
			"Container.cpp:87 <mimetype> entry is missing"));
	error->show();
	settle(error);
	save(error->grab(), QStringLiteral("WarningDialog-error"));
	// The details start collapsed; the click opens them and the wait lets the dialog lay itself
	// out again before the second picture.
	error->findChild<AccordionTitle*>(QStringLiteral("showDetails"))->click();
	QTest::qWait(150);
	save(error->grab(), QStringLiteral("WarningDialog-error-details"));
	error->close();

	// Four added buttons and the cancel button make five, the number at which the button box
	// changes to its tight spacing.
	WarningDialog *many = WarningDialog::create(host)
		->withText(QStringLiteral("The file already exists. Replace it?"))
		->setCancelText(WarningDialog::No)
		->addButton(WarningDialog::Yes, 0x4000)->addButton(QStringLiteral("Yes to all"), 0x8000)
		->addButton(QStringLiteral("Save as"), 0x800)->addButton(QStringLiteral("Skip all"), 0x10000);
	many->show();
	settle(many);
	save(many->grab(), QStringLiteral("WarningDialog-five-buttons"));
	many->close();
	// Closed dialogs are deleted through posted events, and no exec() loop runs here to deliver
	// them.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	delete host;
}

void waitDialog()
{
	QWidget *host = mainWindowLike();
	host->show();
	settle(host);
	// The last argument asks for the dialog at once instead of after its delay.
	WaitDialog::showWithText(host, QStringLiteral("Signing"), true);
	settle(WaitDialog::shared());
	save(WaitDialog::shared()->grab(), QStringLiteral("WaitDialog"));
	save(onScreen(host), QStringLiteral("Overlay-with-WaitDialog"));
	WaitDialog::destroyShared();
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	delete host;
}

void notifications()
{
	QWidget *host = mainWindowLike();
	host->show();
	settle(host);
	// Each notice is 65 high and they start 80 apart, which leaves gaps of 15: the first ends at
	// 65 and the second starts at 80.
	const struct { int type; const char *text; int y; } notices[] = {
		{FadeInNotification::Success, "The container has been successfully signed!", 0},
		{FadeInNotification::Warning, "The certificate expires in 5 days", 80},
		{FadeInNotification::Error, "Check internet connection", 160},
	};
	for(const auto &n : notices)
	{
		auto *notice = new FadeInNotification(host, QRect(0, n.y, host->width(), 65), n.type, QString::fromLatin1(n.text));
		notice->start(1);
	}
	// A notice starts out transparent, so the animations get time to run before the picture is
	// taken.
	QTest::qWait(400);
	save(host->grab(), QStringLiteral("FadeInNotification"));
	delete host;
}

void widgets()
{
	auto *panel = new StyledWidget;
	panel->setObjectName(QStringLiteral("panel"));
	// The [label=...] rules match the state given to setLabel(), so the same widget class takes a
	// different colour for each state.
	panel->setStyleSheet(QStringLiteral(
		"#panel { background-color: #FFFFFF; border: 1px solid #C4CBD8; border-radius: 8px; }\n"
		"QLabel, Label { color: #07142A; font-family: Roboto, Helvetica; font-size: 14px; }\n"
		"Label[label=\"error\"] { color: #AD2A45; } Label[label=\"warning\"] { color: #8A5A00; }\n"
		"Label[label=\"good\"] { color: #218123; } Label[label=\"default\"] { color: #607496; }\n"
		"LineEdit { font-size: 16px; padding: 10px 14px; border: 1px solid #C4CBD8; border-radius: 4px; background: #FFFFFF; }\n"
		"LineEdit[label=\"error\"] { border-color: #BE7884; }\n"
		"ComboBox { font-size: 14px; padding: 6px 10px; border: 1px solid #C4CBD8; border-radius: 4px; background: #FFFFFF; }\n"
		"ComboBox QPushButton { text-align: left; padding: 6px 10px; border: none; background: #FFFFFF; color: #07142A; }\n"
		"ComboBox QPushButton#selected { background: #E7EAEF; font-weight: 700; }\n"
		"ComboBox QWidget#content { border: 1px solid #C4CBD8; border-radius: 4px; background: #FFFFFF; }\n"));
	auto *form = new QFormLayout(panel);
	form->setContentsMargins(24, 24, 24, 24);
	form->setSpacing(12);
	// The empty state matches none of the [label=...] rules and shows the base colour #07142A.
	for(const char *state : {"error", "warning", "good", "default", ""})
	{
		auto *l = new Label(QStringLiteral("Certificate is valid until 01.01.2030"), panel);
		l->setLabel(QString::fromLatin1(state));
		form->addRow(QStringLiteral("label \"%1\"").arg(QString::fromLatin1(state)), l);
	}
	auto *code = new LineEdit(panel);
	code->setText(QStringLiteral("3760503"));
	auto *codeError = new QLabel(panel);
	codeError->setStyleSheet(QStringLiteral("color: #AD2A45;"));
	showFieldError(code, codeError, QStringLiteral("Personal code is not valid"));
	form->addRow(QStringLiteral("Personal code"), code);
	form->addRow(QString(), codeError);
	auto *fine = new LineEdit(panel);
	fine->setText(QStringLiteral("37605030004"));
	form->addRow(QStringLiteral("Valid code"), fine);
	auto *country = new ComboBox(panel);
	country->addItems({QStringLiteral("Corvania"), QStringLiteral("Lindara"), QStringLiteral("Ostmark")});
	country->setCurrentIndex(1);
	form->addRow(QStringLiteral("Country"), country);
	auto *collapsed = new AccordionTitle(panel);
	collapsed->setText(QStringLiteral("Details"));
	auto *expanded = new AccordionTitle(panel);
	expanded->setText(QStringLiteral("PIN/PUK codes and certificates"));
	expanded->setChecked(true);
	form->addRow(QString(), collapsed);
	form->addRow(QString(), expanded);
	panel->resize(620, 520);
	panel->move(60, 60);
	panel->show();
	settle(panel);
	save(panel->grab(), QStringLiteral("Widgets"));

	country->showPopup();
	// Looked up by object name; when it is missing the run counts a failure instead of leaving the
	// picture out unnoticed.
	auto *popup = country->findChild<QWidget*>(QStringLiteral("popup"));
	if(popup)
	{
		settle(popup);
		save(popup->grab(), QStringLiteral("ComboBox-popup"));
	}
	else
		++Screenshots::failures;
	country->hidePopup();
	delete panel;
}

} // namespace

// Needs a display. The application object comes first because pixmaps and widgets need it. The
// exit status is 0 when each picture was saved and each window was exposed, otherwise 1, from the
// counter that save() and settle() raise.
int main(int argc, char *argv[])
{
	Application app(argc, argv);
	QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/Icon.svg")));
	app.applyAppearance();
	// An icon that cannot be loaded gives a null pixmap, which save() counts as a failure.
	save(QIcon(QStringLiteral(":/images/Icon.svg")).pixmap(256, 256), QStringLiteral("Icon"));

	warningDialogs();
	waitDialog();
	notifications();
	widgets();
	return Screenshots::failures == 0 ? 0 : 1;
}
