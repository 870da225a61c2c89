/*
 * Describes the operating system and lists the smart-card readers through PC/SC.
 */
#include "SystemInfo.h"

#include <QtCore/QSysInfo>

#include <winscard.h>

#include <vector>

QString applicationOs()
{
	return QStringLiteral("%1 (%2/%3)").arg(QSysInfo::prettyProductName(),
		QSysInfo::buildCpuArchitecture(), QSysInfo::currentCpuArchitecture());
}

QStringList readerNames()
{
	SCARDCONTEXT context = 0;
	if(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
		return {};
	QStringList result;
	DWORD size = 0;
	// Asked twice, first for the length and then for the names; when either call fails the list
	// stays empty.
	if(SCardListReaders(context, nullptr, nullptr, &size) == SCARD_S_SUCCESS && size > 0)
	{
		std::vector<char> buffer(size + 1, 0);
		if(SCardListReaders(context, nullptr, buffer.data(), &size) == SCARD_S_SUCCESS)
		{
			const QByteArray list(buffer.data(), qsizetype(std::min<size_t>(size, buffer.size())));
			// The names arrive as "A\0B\0\0", so the split also yields empty parts, which are
			// skipped.
			for(const QByteArray &name : list.split('\0'))
			{
				if(!name.isEmpty())
					result.append(QString::fromLatin1(name));
			}
		}
	}
	SCardReleaseContext(context);
	return result;
}
