#pragma once

#include <arca/Configuration.h>

// The encrypted-container library's settings: the key-server addresses of the central
// configuration's "ARCA2-CONF", read at every call (from any thread).
class SVConfiguration final : public libarca::Configuration
{
public:
	// "KEYSERVER_SEND_URL" gives the server's "POST", "KEYSERVER_FETCH_URL" its "FETCH";
	// anything else, or a missing server or member, gives an empty text.
	std::string getValue(std::string_view domain, std::string_view param) final;
};
