/*
 * Writes key=value lines to a control file announced through QSCRIVO_TESTP11_CONTROL and reads
 * back, line by line, the record file named in it.
 */
#pragma once

// Drives the test PKCS#11 module: its control file and its record of calls.

#include <QtCore/QFile>
#include <QtCore/QMap>
#include <QtCore/QStringList>

class TestModule
{
public:
	explicit TestModule(const QString &dir)
		: control(dir + QStringLiteral("/testp11.control"))
		, recordPath(dir + QStringLiteral("/testp11.record"))
	{
		// The empty set() that follows drops settings left in the directory by an earlier test.
		qputenv("QSCRIVO_TESTP11_CONTROL", control.toLocal8Bit());
		set({});
	}

	// Replaces the control file; the record file is always kept.
	void set(const QMap<QString,QString> &values)
	{
		QFile f(control);
		if(!f.open(QFile::WriteOnly | QFile::Truncate))
			return;
		f.write("record=" + recordPath.toLocal8Bit() + '\n');
		for(auto i = values.cbegin(); i != values.cend(); ++i)
			f.write((i.key() + QLatin1Char('=') + i.value() + QLatin1Char('\n')).toUtf8());
	}

	void clearRecord() { QFile::remove(recordPath); }

	QStringList record() const
	{
		QFile f(recordPath);
		if(!f.open(QFile::ReadOnly))
			return {};
		return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
	}

	QStringList record(const QString &call) const
	{
		QStringList result;
		// Compares the whole first word: "C_Sign" matches "C_Sign" and "C_Sign 1", but not
		// "C_SignInit".
		for(const QString &line: record())
			if(line.startsWith(call + QLatin1Char(' ')) || line == call)
				result.append(line);
		return result;
	}

	const QString control;
	const QString recordPath;
};
