/*
 * Rewrites the label's text from its stored certificate on a language change, then lets QLabel
 * handle the event as well.
 */
#include "CertLabel.h"

#include "SettingsDialog.h"

#include <QtCore/QEvent>
#include <QtNetwork/QSslCertificate>

CertLabel::CertLabel(QWidget *parent)
	: QLabel(parent)
{}

CertLabel::~CertLabel() = default;

bool CertLabel::event(QEvent *event)
{
	if(event->type() == QEvent::LanguageChange)
		setText(SettingsDialog::certificateInfo(property("cert").value<QSslCertificate>()));
	return QLabel::event(event);
}
