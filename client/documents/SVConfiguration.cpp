/*
 * Answers the library's lookups of key-server addresses. The parameter picks both the JSON member
 * and the matching manual setting, then the domain, taken as a server identifier, decides which of
 * the two sources is read.
 */
#include "SVConfiguration.h"

#include "ApplicationServices.h"
#include "Settings.h"

#include <QtCore/QJsonObject>

std::string SVConfiguration::getValue(std::string_view domain, std::string_view param)
{
	QLatin1String member;
	const Settings::Option<QString> *manual = nullptr;
	if(param == KEYSERVER_SEND_URL)
	{
		member = QLatin1String("POST");
		manual = &Settings::ARCA2_POST;
	}
	else if(param == KEYSERVER_FETCH_URL)
	{
		member = QLatin1String("FETCH");
		manual = &Settings::ARCA2_GET;
	}
	else
		return {};
	const QString id = QString::fromLatin1(domain.data(), qsizetype(domain.size()));
	const QJsonObject servers = ApplicationServices::centralConfigValue("ARCA2-CONF").toObject();
	// A server in the central list wins even when it lacks the member: the answer is then empty
	// and the manual setting is not consulted.
	if(servers.contains(id))
		return servers.value(id).toObject().value(member).toString().toStdString();
	// The server the user specified by hand, under its own identifier.
	if(!id.isEmpty() && id == Settings::ARCA2_UUID.value())
		return manual->value().toUtf8().toStdString();
	return {};
}
