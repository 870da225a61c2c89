#pragma once

// Saves what windows show on a real display as PNG files into <build>/screenshots, for a
// person to look at, and counts what could not be saved.

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include <cstdio>
#include <functional>

namespace Screenshots {

inline int failures = 0;

inline QString folder()
{
	static const QString dir = [] {
		const QString path = QStringLiteral(QSCRIVO_BINARY_DIR "/screenshots");
		QDir().mkpath(path);
		return path;
	}();
	return dir;
}

inline void save(const QPixmap &pixmap, const QString &name)
{
	const QString path = QDir(folder()).filePath(name + QStringLiteral(".png"));
	if(pixmap.isNull() || !pixmap.save(path) || QFileInfo(path).size() == 0)
	{
		std::fprintf(stderr, "failed to save %s\n", qPrintable(path));
		++failures;
		return;
	}
	std::printf("%s %dx%d\n", qPrintable(path), pixmap.width(), pixmap.height());
}

inline void save(QWidget *w, const QString &name)
{
	save(w->grab(), name);
}

// Waits until the window is on the display and painted.
inline void settle(QWidget *w)
{
	if(!QTest::qWaitForWindowExposed(w))
	{
		std::fprintf(stderr, "window %s not exposed\n", qPrintable(w->objectName()));
		++failures;
	}
	QTest::qWait(150);
}

// The smallest screen the program is laid out for.
inline const QSize smallScreen(1366, 768);

// What the screen shows of window: the window with the dialogs over it.
inline QPixmap onScreen(QWidget *window)
{
	const QRect r = window->frameGeometry();
	return window->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
}

// Saves what grab gives as name, then as name-1366x768 with window filling a 1366 x 768
// screen (dialog, when given, centred on it again as it opens), and puts the window back.
inline void saveSizes(QWidget *window, const QString &name, const std::function<QPixmap()> &grab, QWidget *dialog = nullptr)
{
	save(grab(), name);
	const QRect geometry = window->geometry();
	const QPoint dialogAt = dialog ? dialog->pos() : QPoint();
	window->setGeometry(QRect(QPoint(0, 0), smallScreen));
	if(dialog)
	{
		// By way of another place: the display may not yet have taken a move the toolkit
		// already counts as done, and a move to where the toolkit thinks the dialog is would
		// be dropped.
		dialog->move(0, 0);
		QTest::qWait(50);
		dialog->move(window->geometry().center() - dialog->rect().center());
	}
	settle(window);
	save(grab(), name + QStringLiteral("-1366x768"));
	window->setGeometry(geometry);
	if(dialog)
		dialog->move(dialogAt);
	settle(window);
}

// A main window as it is and as it fills a 1366 x 768 screen.
inline void saveWindow(QWidget *window, const QString &name)
{
	saveSizes(window, name, [window] { return window->grab(); });
}

} // namespace Screenshots
