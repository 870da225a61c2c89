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
	auto *blur = new QGraphicsBlurEffect;
	window->setGraphicsEffect(blur);
	m_effect = blur;
	setMinimumSize(window->size());
	move(0, 0);
	show();
	raise();
}

Overlay::~Overlay()
{
	QWidget *window = parentWidget();
	// Only the effect this overlay set; another overlay may have replaced it.
	if(!window || !m_effect || window->graphicsEffect() != m_effect)
		return;
	// Another dialog's overlay still covers the window: it keeps the window blurred.
	for(Overlay *other : window->findChildren<Overlay*>(QString(), Qt::FindDirectChildrenOnly))
	{
		if(other != this && other->isVisible())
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
