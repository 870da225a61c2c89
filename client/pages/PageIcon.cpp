/*
 * Lays a small alert image over a tool button. Setting warning or error changes nothing on screen
 * until updateBadge() is called.
 */
#include "PageIcon.h"

#include <QtSvgWidgets/QSvgWidget>

PageIcon::PageIcon(QWidget *parent)
	: QToolButton(parent)
	, m_badge(new QSvgWidget(this))
{
	m_badge->resize(22, 22);
	// The badge ends at x 86 (64 + 22), within the 91 pixels the form gives a button.
	m_badge->move(64, 6);
	m_badge->hide();
}

PageIcon::~PageIcon() = default;

QSvgWidget *PageIcon::badge() const
{
	return m_badge;
}

void PageIcon::updateBadge()
{
	if(error)
		m_badge->load(QStringLiteral(":/images/icon_alert_error.svg"));
	else if(warning)
		m_badge->load(QStringLiteral(":/images/icon_alert_warning.svg"));
	m_badge->setVisible(error || warning);
}
