#include "SVConfiguration.h"

#include "Application.h"

#include <QtCore/QJsonObject>

std::string SVConfiguration::getValue(std::string_view domain, std::string_view param)
{
	QLatin1String member;
	if(param == KEYSERVER_SEND_URL)
		member = QLatin1String("POST");
	else if(param == KEYSERVER_FETCH_URL)
		member = QLatin1String("FETCH");
	else
		return {};
	const QJsonObject servers = Application::centralConfigValue("ARCA2-CONF").toObject();
	const QJsonObject server = servers.value(QString::fromLatin1(domain.data(), qsizetype(domain.size()))).toObject();
	return server.value(member).toString().toStdString();
}
