#include "Overlay.h"

#include <QDialog>
#include <QEvent>
#include <QGraphicsBlurEffect>
#include <QPainter>
#include <QScreen>

#include <algorithm>

Overlay::Overlay(QObject *owner, QWidget *target)
	: QWidget(target ? target->window() : nullptr)
{
	setAttribute(Qt::WA_TransparentForMouseEvents);
	setPalette(QPalette(Qt::transparent));
	if(owner)
		connect(owner, &QObject::destroyed, this, &QObject::deleteLater);
	QWidget *window = parentWidget();
	if(!window)
		return;
	setMinimumSize(window->size());
	move(0, 0);
	show();
	raise();
	if(auto *dialog = qobject_cast<QDialog*>(owner); dialog && dialog != window)
	{
		dialog->installEventFilter(this);
		// Made while the dialog shows (from its show event): placed now, before it is mapped.
		if(dialog->isVisible())
			centre(dialog);
	}
}

Overlay::~Overlay()
{
	releaseBlur();
}

bool Overlay::eventFilter(QObject *object, QEvent *event)
{
	auto *dialog = qobject_cast<QDialog*>(object);
	if(dialog && event->type() == QEvent::Show)
		centre(dialog);
	// A dialog that grows (details opened, errors shown) stays on the screen.
	else if(dialog && event->type() == QEvent::Resize && dialog->isVisible() && dialog->isWindow())
		dialog->move(onScreen(dialog, dialog->frameGeometry()).topLeft());
	return QWidget::eventFilter(object, event);
}

QRect Overlay::onScreen(QDialog *dialog, QRect frame) const
{
	const QWidget *window = parentWidget();
	if(const QScreen *screen = window ? window->screen() : dialog->screen())
	{
		const QRect area = screen->availableGeometry();
		frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() - frame.width() + 1)));
		frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() - frame.height() + 1)));
	}
	return frame;
}

void Overlay::centre(QDialog *dialog)
{
	// The toolkit places a dialog as if it had a title bar (above the centre when it has
	// none, as these dialogs): it opens centred on the window instead, on the window's
	// screen. A dialog that placed itself stays.
	QWidget *window = parentWidget();
	if(!window || !dialog->isWindow() || dialog->testAttribute(Qt::WA_Moved))
		return;
	QRect frame(QPoint(), dialog->frameGeometry().size());
	frame.moveCenter(window->frameGeometry().center());
	dialog->move(onScreen(dialog, frame).topLeft());
}

void Overlay::setVisible(bool visible)
{
	QWidget::setVisible(visible);
	// The window is blurred exactly while an overlay over it is shown.
	if(visible)
		blurWindow();
	else
		releaseBlur();
}

void Overlay::blurWindow()
{
	QWidget *window = parentWidget();
	if(!window || (m_effect && window->graphicsEffect() == m_effect))
		return;
	auto *blur = new QGraphicsBlurEffect;
	window->setGraphicsEffect(blur);
	m_effect = blur;
}

void Overlay::releaseBlur()
{
	QWidget *window = parentWidget();
	// Only the effect this overlay set; another overlay may have replaced it.
	if(!window || !m_effect || window->graphicsEffect() != m_effect)
		return;
	m_effect = nullptr;
	// Another overlay still shown over the window keeps it blurred.
	for(Overlay *other : window->findChildren<Overlay*>(QString(), Qt::FindDirectChildrenOnly))
	{
		if(other != this && !other->isHidden())
		{
			auto *blur = new QGraphicsBlurEffect;
			window->setGraphicsEffect(blur);
			other->m_effect = blur;
			return;
		}
	}
	window->setGraphicsEffect(nullptr);
}

void Overlay::paintEvent(QPaintEvent * /*event*/)
{
	if(QWidget *window = parentWidget())
		setMinimumSize(window->size());
	QPainter p(this);
	p.setRenderHint(QPainter::Antialiasing);
	p.setPen(Qt::NoPen);
	p.setBrush(QColor(0x04, 0x1E, 0x42, 229));
	p.drawRect(rect());
}
