#include "HistoryList.h"

#include "SslCertificate.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QXmlStreamReader>
#include <QtCore/QXmlStreamWriter>

void HistoryList::load(const QString &file)
{
	path = file;
	QFile f(path);
	if(!f.open(QFile::ReadOnly))
		return;
	QXmlStreamReader xml(&f);
	if(!xml.readNextStartElement() || xml.name() != QLatin1String("History"))
		return;
	// Stops at the end of the root or at the first error; what was read stays.
	while(xml.readNextStartElement())
	{
		if(xml.name() == QLatin1String("item"))
		{
			const QXmlStreamAttributes a = xml.attributes();
			append({a.value(QLatin1String("CN")).toString(), a.value(QLatin1String("type")).toString(),
				a.value(QLatin1String("issuer")).toString(), a.value(QLatin1String("expireDate")).toString()});
		}
		xml.skipCurrentElement();
	}
}

bool HistoryList::save() const
{
	QDir().mkpath(QFileInfo(path).absolutePath());
	QSaveFile f(path);
	if(!f.open(QFile::WriteOnly))
		return false;
	QXmlStreamWriter xml(&f);
	xml.setAutoFormatting(true);
	xml.writeStartDocument();
	xml.writeStartElement(QStringLiteral("History"));
	for(const HistoryCertData &item : *this)
	{
		xml.writeEmptyElement(QStringLiteral("item"));
		xml.writeAttribute(QStringLiteral("CN"), item.CN);
		xml.writeAttribute(QStringLiteral("type"), item.type);
		xml.writeAttribute(QStringLiteral("issuer"), item.issuer);
		xml.writeAttribute(QStringLiteral("expireDate"), item.expireDate);
	}
	xml.writeEndDocument();
	return !xml.hasError() && f.commit();
}

QString historyTypeOf(const QSslCertificate &cert)
{
	const int type = SslCertificate(cert).type();
	if(type & SslCertificate::LumoIDType)
		return QStringLiteral("2");
	if(type & SslCertificate::EsealType)
		return QStringLiteral("1");
	if(type & SslCertificate::IDCardType)
		return QStringLiteral("0");
	return QStringLiteral("3");
}
