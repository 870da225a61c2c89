/*
 * Writes the library's messages as text lines to a file that one process-wide object owns.
 * install() opens the file and then registers the object, after which logMessage() formats and
 * appends lines; the mutex guards the file between the two.
 */
#include "SVArcaLogger.h"

#include "LogFolder.h"

#include <QtCore/QDateTime>

SVArcaLogger *SVArcaLogger::instance()
{
	static SVArcaLogger logger;
	return &logger;
}

bool SVArcaLogger::install(const QString &name)
{
	setMinLevel(libarca::WARNING);
	{
		std::lock_guard<std::mutex> lock(mutex);
		// An open QFile cannot be opened again, so a repeated install closes the earlier file
		// first, even if the new one then fails to open.
		if(file.isOpen())
			file.close();
		if(!LogFolder::open(file, name, QIODevice::WriteOnly | QIODevice::Append))
			return false;
	}
	// Called after the lock is gone: the mutex is not recursive, so a message logged from inside
	// this call on the same thread would otherwise block in logMessage.
	libarca::setLogger(this);
	return true;
}

QByteArray SVArcaLogger::formatLine(const QDateTime &time, libarca::LogLevel level, std::string_view file,
	int line, std::string_view message)
{
	static const char *const names[] { "FATAL", "ERROR", "WARNING", "INFO", "DEBUG", "TRACE" };
	const quint8 index = quint8(level);
	// The range check keeps a level outside the table from reading past its end; level 2 gives
	// "WARNING".
	const char *name = index < std::size(names) ? names[index] : "UNKNWON";
	// The file part starts at the last separator, which it keeps.
	const size_t separator = file.find_last_of("/\\");
	// Without a separator the name is used whole, as substr(npos) would throw.
	const std::string_view filePart = separator == std::string_view::npos ? file : file.substr(separator);
	// One arg() call with all the texts replaces the markers in a single pass, so a "%1" inside a
	// message stays as it is.
	return QStringLiteral("%1 %2 %3:%4 %5\n")
		.arg(time.toString(QStringLiteral("[yyyy-MM-dd hh:mm:ss]")), QLatin1String(name),
			QString::fromUtf8(filePart.data(), qsizetype(filePart.size())), QString::number(line),
			QString::fromUtf8(message.data(), qsizetype(message.size())))
		.toUtf8();
}

void SVArcaLogger::logMessage(libarca::LogLevel level, std::string_view file, int line, std::string_view message)
{
	std::lock_guard<std::mutex> lock(mutex);
	if(!this->file.isOpen())
		return;
	this->file.write(formatLine(QDateTime::currentDateTime(), level, file, line, message));
	// Flushed per line, so that the last messages before a crash are not left in QFile's buffer.
	this->file.flush();
}
