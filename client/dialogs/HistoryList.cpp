/*
 * Keeps the certificate history in an XML file: a History root with one item element per entry,
 * whose four fields are attributes. load() sets the path that save() later writes to, so it
 * normally runs first. historyTypeOf() turns a certificate into the type string used in an entry.
 */
#include "HistoryList.h"

#include "SslCertificate.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QXmlStreamReader>
#include <QtCore/QXmlStreamWriter>

// path is set before the file is opened, so a history whose file does not exist yet can still be
// saved. Entries are appended to what the list already holds.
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
		// Moves to the end of the item; otherwise the next readNextStartElement() would meet that
		// end tag, return false and end the loop after one entry.
		xml.skipCurrentElement();
	}
}

namespace {

// The Char production of XML 1.0: tab, line feed, carriage return and everything from the
// blank up but surrogates (unpaired ones included), U+FFFE and U+FFFF.
bool isXmlText(const QString &text)
{
	for(qsizetype i = 0; i < text.size(); ++i)
	{
		const char16_t u = text.at(i).unicode();
		// U+1F600 is stored as D83D DE00: such a pair is passed over as one character, so a
		// surrogate that gets further is unpaired.
		if(QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode()))
		{
			++i;
			continue;
		}
		if(u < 0x20 ? u != 0x9 && u != 0xA && u != 0xD : QChar::isSurrogate(u) || u == 0xFFFE || u == 0xFFFF)
			return false;
	}
	return true;
}

}

bool HistoryList::isStorable(const HistoryCertData &entry)
{
	return isXmlText(entry.CN) && isXmlText(entry.type) && isXmlText(entry.issuer) && isXmlText(entry.expireDate);
}

bool HistoryList::save(QString *error) const
{
	QDir().mkpath(QFileInfo(path).absolutePath());
	QSaveFile f(path);
	const auto failed = [&f, error] {
		if(error)
			*error = f.errorString();
		return false;
	};
	if(!f.open(QFile::WriteOnly))
		return failed();
	QXmlStreamWriter xml(&f);
	xml.setAutoFormatting(true);
	xml.writeStartDocument();
	xml.writeStartElement(QStringLiteral("History"));
	for(const HistoryCertData &item : *this)
	{
		// The writer refuses such text and would spoil the whole file.
		if(!isStorable(item))
			continue;
		xml.writeEmptyElement(QStringLiteral("item"));
		xml.writeAttribute(QStringLiteral("CN"), item.CN);
		xml.writeAttribute(QStringLiteral("type"), item.type);
		xml.writeAttribute(QStringLiteral("issuer"), item.issuer);
		xml.writeAttribute(QStringLiteral("expireDate"), item.expireDate);
	}
	xml.writeEndDocument();
	// Without commit() QSaveFile drops its temporary file, so a writer error leaves the old file
	// in place.
	if(xml.hasError() || !f.commit())
		return failed();
	return true;
}

// The first matching bit wins: a type with both EsealType and IDCardType set, but not LumoIDType,
// gives "1".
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
