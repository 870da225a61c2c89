#pragma once

// A translator that marks every text of the given contexts as "[context] source", so that
// a test sees which context a text went through and that a language change reached it.

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>
#include <QtCore/QTranslator>

class ContextTranslator : public QTranslator
{
public:
	explicit ContextTranslator(QStringList contexts)
		: contexts(std::move(contexts))
	{}
	~ContextTranslator() override { QCoreApplication::removeTranslator(this); }

	QString translate(const char *context, const char *source, const char * = nullptr, int = -1) const override
	{
		if(!contexts.contains(QLatin1String(context)))
			return {};
		return QStringLiteral("[%1] %2").arg(QLatin1String(context), QString::fromUtf8(source));
	}
	bool isEmpty() const override { return false; }

	static QString mark(const char *context, const QString &source)
	{
		return QStringLiteral("[%1] %2").arg(QLatin1String(context), source);
	}

	const QStringList contexts;
};
