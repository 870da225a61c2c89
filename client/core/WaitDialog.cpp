/*
 * Runs one wait dialog for the whole program, held in a file-level pointer. showWithText creates
 * or reuses it, then shows it at once or starts a single-shot timer that does so; a living
 * WaitDialogHider holds back both. Showing and hiding the dialog does the same to an overlay made
 * for the parent. The pointer has no lock and widgets belong to the GUI thread, so all calls must
 * come from there.
 */
#include "WaitDialog.h"

#include "Overlay.h"
#include "WaitDialogHider.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSvgWidget>
#include <QTimer>

namespace {
WaitDialog *sharedWaitDialog = nullptr;
}

class WaitDialog::Private
{
public:
	QTimer timer;
	QLabel *label = nullptr;
	QSvgWidget *movie = nullptr;
	// Becomes null by itself when the overlay is destroyed first; the show and hide events check
	// it.
	QPointer<Overlay> overlay;
};

WaitDialog::WaitDialog(QWidget *parent)
	: QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
	, d(new Private)
{
	setObjectName(QStringLiteral("WaitDialog"));
	setWindowModality(Qt::WindowModal);
	setFixedSize(328, 179);
	setStyleSheet(QStringLiteral("#WaitDialog { background-color: #ECECEC; }"));

	d->label = new QLabel(this);
	d->label->setObjectName(QStringLiteral("label"));
	d->label->setGeometry(60, 32, 211, 33);
	d->label->setStyleSheet(QStringLiteral(
		"color: #003168;\nfont-family: Roboto, Helvetica;\nfont-size: 20px;\nfont-weight: 700;"));
	d->label->setAlignment(Qt::AlignCenter);
	d->label->setFocusPolicy(Qt::TabFocus);
	d->label->setTextFormat(Qt::PlainText);
	d->label->setText(tr("Decrypting"));

	d->movie = new QSvgWidget(QStringLiteral(":/images/wait.svg"), this);
	d->movie->setObjectName(QStringLiteral("movie"));
	// Centred in the fixed width: (328 - 64) / 2 = 132.
	d->movie->move(132, 82);
	d->movie->setFixedSize(64, 64);

	if(parent)
	{
		d->overlay = new Overlay(this, parent);
		d->overlay->hide();
	}

	d->timer.setSingleShot(true);
	connect(&d->timer, &QTimer::timeout, this, [this] {
		if(WaitDialogHider::active() == 0)
			show();
	});
	centreOnParent();
}

WaitDialog::~WaitDialog()
{
	// The parent may delete the dialog as its child, and the shared pointer must not outlive it.
	if(sharedWaitDialog == this)
		sharedWaitDialog = nullptr;
	delete d;
}

void WaitDialog::centreOnParent()
{
	QRect area;
	if(QWidget *p = parentWidget())
		area = p->window()->frameGeometry();
	else if(QScreen *s = screen())
		area = s->availableGeometry();
	// For a parent frame at (100, 100) of 1000 x 800 the centres are (599, 499) and (163, 89), so
	// the dialog moves to (436, 410).
	if(area.isValid())
		move(area.center() - rect().center());
}

void WaitDialog::setText(const QString &text)
{
	d->label->setText(text);
}

QString WaitDialog::text() const
{
	return d->label->text();
}

bool WaitDialog::isPending() const
{
	return d->timer.isActive();
}

WaitDialog *WaitDialog::shared()
{
	return sharedWaitDialog;
}

void WaitDialog::showWithText(QWidget *parent, const QString &text, bool showNow)
{
	// The parent counts only at creation; later calls reuse the dialog where it is.
	if(!sharedWaitDialog)
		sharedWaitDialog = new WaitDialog(parent);
	sharedWaitDialog->setText(text);
	// While another dialog keeps it hidden, the last hider shows it when it ends.
	if(WaitDialogHider::active() > 0)
		return;
	if(showNow)
	{
		sharedWaitDialog->d->timer.stop();
		sharedWaitDialog->show();
	}
	else if(!sharedWaitDialog->isVisible())
		sharedWaitDialog->d->timer.start(showDelay);
}

void WaitDialog::destroyShared()
{
	delete sharedWaitDialog;
	sharedWaitDialog = nullptr;
}

void WaitDialog::stopPending()
{
	d->timer.stop();
}

void WaitDialog::showEvent(QShowEvent *event)
{
	centreOnParent();
	if(d->overlay)
	{
		d->overlay->show();
		d->overlay->raise();
	}
	QDialog::showEvent(event);
}

void WaitDialog::hideEvent(QHideEvent *event)
{
	if(d->overlay)
		d->overlay->hide();
	QDialog::hideEvent(event);
}
