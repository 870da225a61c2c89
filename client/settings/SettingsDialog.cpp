#include "SettingsDialog.h"

#include "Overlay.h"
#include "ScrivoConf.h"

#include <QtGui/QGuiApplication>

SettingsDialog::SettingsDialog(int page, QWidget *parent)
	: QDialog(parent)
{
	Q_UNUSED(page)
	setObjectName(QStringLiteral("SettingsDialog"));
	new Overlay(this, parent->window());
	setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
	setWindowModality(Qt::WindowModal);
	setFixedSize(1010, 570);
	QRect frame = geometry();
	frame.moveCenter(parent->geometry().center());
	move(frame.topLeft());
}

SettingsDialog::~SettingsDialog()
{
	QGuiApplication::restoreOverrideCursor();
}

void SettingsDialog::setApplicationProxy(const scrivo::Conf *conf)
{
	ScrivoConf::applyApplicationProxy(conf);
}
