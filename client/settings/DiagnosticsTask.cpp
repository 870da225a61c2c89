/*
 * Runs the report without a window and writes it as plain text. The fragments from m_diagnostics
 * are joined, converted through QTextDocument and written as UTF-8 to the file or standard output;
 * run ends with either finished or failed.
 */
#include "DiagnosticsTask.h"

#include <QtCore/QFile>
#include <QtCore/QTextStream>
#include <QtGui/QTextDocument>

#include <cstdio>

DiagnosticsTask::DiagnosticsTask(QObject *parent, const QString &path)
	: QObject(parent)
	, m_path(path)
{
	// m_diagnostics is a member, so a thread pool must not delete it.
	m_diagnostics.setAutoDelete(false);
}

void DiagnosticsTask::insertHtml(const QString &text)
{
	m_fragments.append(text);
}

void DiagnosticsTask::run()
{
	// Direct, so insertHtml has stored each fragment before m_diagnostics.run() returns.
	connect(&m_diagnostics, &Diagnostics::update, this, &DiagnosticsTask::insertHtml, Qt::DirectConnection);
	m_diagnostics.run();
	QTextDocument document;
	document.setHtml(m_fragments.join(QString()));
	m_text = document.toPlainText();
	QFile file;
	const bool opened = m_path.isEmpty() ? file.open(stdout, QFile::WriteOnly | QFile::Text)
		: (file.setFileName(m_path), file.open(QFile::WriteOnly | QFile::Text | QFile::Truncate));
	QString error;
	if(!opened)
		error = file.errorString();
	else
	{
		{
			QTextStream stream(&file);
			stream.setEncoding(QStringConverter::Utf8);
			stream << m_text;
			stream.flush();
			if(stream.status() != QTextStream::Ok || !file.flush())
				error = file.errorString();
		}
		// A full disk may show only when the data leaves the buffers.
		file.close();
		// An earlier error is kept; a null string means success up to here.
		if(error.isNull() && file.error() != QFile::NoError)
			error = file.errorString();
	}
	if(!error.isNull())
	{
		const QString name = m_path.isEmpty() ? QStringLiteral("standard output") : m_path;
		const QByteArray line = name.toUtf8() + ": " + error.toUtf8() + '\n';
		std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
		std::fflush(stderr);
		Q_EMIT failed();
		return;
	}
	Q_EMIT finished();
}
