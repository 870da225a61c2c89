#include "Overlay.h"

#include <QGraphicsBlurEffect>
#include <QPainter>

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
}

Overlay::~Overlay()
{
	releaseBlur();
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
