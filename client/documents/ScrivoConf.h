#pragma once

#include <scrivo/Conf.h>

#include <memory>

// The program's configuration of the signature library: its services, certificates,
// proxy and log come from the user's settings and the central configuration, else from
// the library's own values. The library may ask on any of its threads; every answer is
// read at the time of the question.
class ScrivoConf final : public scrivo::XmlConfV5
{
public:
	ScrivoConf();
	~ScrivoConf() final;

	int logLevel() const final;
	std::string logFile() const final;
	std::string proxyHost() const final;
	std::string proxyPort() const final;
	std::string proxyUser() const final;
	std::string proxyPass() const final;
	std::string TSUrl() const final;
	std::string verifyServiceUri() const final;
	// Asks the user once per run; true only when the notice that an expired list is used
	// was shown.
	bool allowExpiredTrustList() const final;
	std::vector<scrivo::X509Cert> TSLCerts() const final;
	std::string TSLUrl() const final;
	scrivo::X509Cert verifyServiceCert() const final;
	std::vector<scrivo::X509Cert> validationServiceCerts() const final;
	std::vector<scrivo::X509Cert> timeStampCerts() const final;

	// The certificates of the central configuration's array under key (Base64 DER), in
	// array order; entries that are empty or no certificate are left out.
	static std::vector<scrivo::X509Cert> certList(const char *key);
	// Makes the stored proxy choice the application's network proxy: none, the system's,
	// or the manual proxy as conf answers it (the settings when there is no conf).
	static void applyApplicationProxy(const scrivo::Conf *conf);

private:
	class Private;
	std::unique_ptr<Private> d;
};
