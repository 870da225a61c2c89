/*
 * Ties the menu entry and the shortcut to one action owned by the widget.
 */
#include "CopyAction.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

void CopyAction::add(QWidget *widget, const std::function<QString()> &text)
{
	auto *copy = new QAction(QCoreApplication::translate("CopyAction", "Copy"), widget);
	copy->setObjectName(QStringLiteral("copy"));
	copy->setShortcut(QKeySequence::Copy);
	// Limits Ctrl+C to the focused widget, so several copyable widgets in one window do not clash.
	copy->setShortcutContext(Qt::WidgetShortcut);
	QObject::connect(copy, &QAction::triggered, widget, [text] { QGuiApplication::clipboard()->setText(text()); });
	widget->addAction(copy);
	widget->setContextMenuPolicy(Qt::ActionsContextMenu);
}
