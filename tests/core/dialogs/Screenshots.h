#pragma once

// Saves what windows show on a real display as PNG files into <build>/screenshots, for a
// person to look at, and counts what could not be saved.

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QPixmap>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include <cstdio>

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

} // namespace Screenshots
