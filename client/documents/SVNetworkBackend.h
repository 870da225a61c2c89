#pragma once

#include <arca/NetworkBackend.h>

class QNetworkReply;
class SVCryptoBackend;

// The program's key-server transport for the encrypted-container library: capsules are
// stored over HTTPS and fetched with the identity card as TLS client. Used on the worker
// thread of a document's encryption or decryption; each call waits for its reply there.
class SVNetworkBackend final : public libarca::NetworkBackend
{
public:
	// A key-server transport failure.
	static constexpr libarca::result_t TransportError = -303;

	explicit SVNetworkBackend(SVCryptoBackend *crypto = nullptr): crypto(crypto) {}

	std::string errorText(libarca::result_t code) final;
	libarca::result_t sendKey(CapsuleInfo &dst, const std::string &url, const std::vector<uint8_t> &rcpt_key,
		const std::vector<uint8_t> &key_material, const std::string &type, uint64_t expiry_ts) final;
	libarca::result_t fetchKey(std::vector<uint8_t> &dst, const std::string &url,
		const std::string &transaction_id) final;

	// Milliseconds a key-server request may take: 30000, or QSCRIVO_KEYSERVER_TIMEOUT when set.
	static int timeout();

	// The crypto back end that a fetch hands its logged-in card to; not owned.
	SVCryptoBackend *crypto;
	// The text of the last transport failure.
	std::string lastError;

private:
	libarca::result_t fail(std::string text);
	// Waits for the reply (at most timeout()); false with lastError set when it failed.
	bool finish(QNetworkReply *reply);
};
