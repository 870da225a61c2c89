#include "DiagnosticsTask.h"

#include <QtCore/QFile>
#include <QtCore/QTextStream>
#include <QtGui/QTextDocument>

#include <cstdio>

DiagnosticsTask::DiagnosticsTask(QObject *parent, const QString &path)
	: QObject(parent)
	, m_path(path)
{
	m_diagnostics.setAutoDelete(false);
}

void DiagnosticsTask::insertHtml(const QString &text)
{
	m_fragments.append(text);
}

void DiagnosticsTask::run()
{
	connect(&m_diagnostics, &Diagnostics::update, this, &DiagnosticsTask::insertHtml, Qt::DirectConnection);
	m_diagnostics.run();
	QTextDocument document;
	document.setHtml(m_fragments.join(QString()));
	m_text = document.toPlainText();
	QFile file;
	const bool opened = m_path.isEmpty() ? file.open(stdout, QFile::WriteOnly | QFile::Text)
		: (file.setFileName(m_path), file.open(QFile::WriteOnly | QFile::Text | QFile::Truncate));
	if(!opened)
	{
		const QByteArray line = m_path.toUtf8() + ": " + file.errorString().toUtf8() + '\n';
		std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
		Q_EMIT failed();
		return;
	}
	QTextStream stream(&file);
	stream.setEncoding(QStringConverter::Utf8);
	stream << m_text;
	stream.flush();
	file.flush();
	Q_EMIT finished();
}
