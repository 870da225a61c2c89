#pragma once

#include <arca/Logger.h>

#include <QtCore/QByteArray>
#include <QtCore/QFile>

#include <mutex>

class QDateTime;

// The encrypted-container library's log: one line per message in "libarca.log" of the
// per-user log folder. Messages come from whichever thread the library runs on.
class SVArcaLogger final : public libarca::Logger
{
public:
	// The one logger of the process, made on first use (level WARNING, no file yet).
	static SVArcaLogger *instance();

	// Sets the level to WARNING, opens name in the log folder for appending and, when it
	// opened, installs the logger as the library's. False (nothing installed) otherwise.
	bool install(const QString &name = QStringLiteral("libarca.log"));

	// Writes one line; nothing while no file is open.
	void logMessage(libarca::LogLevel level, std::string_view file, int line, std::string_view message) final;

	// "[yyyy-MM-dd hh:mm:ss] LEVEL /File.cpp:42 message\n" (UTF-8).
	static QByteArray formatLine(const QDateTime &time, libarca::LogLevel level, std::string_view file,
		int line, std::string_view message);

private:
	SVArcaLogger() = default;

	std::mutex mutex;
	QFile file;
};
