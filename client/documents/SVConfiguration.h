#pragma once

#include <arca/Configuration.h>

// The encrypted-container library's settings: the key-server addresses of the central
// configuration's "ARCA2-CONF", or of the server specified by hand (ARCA2-UUID with
// ARCA2-POST and ARCA2-GET) for an identifier the central list lacks; read at every call
// (from any thread).
class SVConfiguration final : public libarca::Configuration
{
public:
	// "KEYSERVER_SEND_URL" gives the server's "POST" (the manual ARCA2-POST), "KEYSERVER_FETCH_URL"
	// its "FETCH" (ARCA2-GET); anything else, or a missing server or member, gives an empty text.
	std::string getValue(std::string_view domain, std::string_view param) final;
};
