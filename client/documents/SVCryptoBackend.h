#pragma once

#include "QCryptoBackend.h"

#include <arca/CryptoBackend.h>

#include <functional>
#include <memory>

// The encrypted-container library's key operations: the card's authentication key (through
// QSigner, one login per operation) and the password or key of the current operation.
// Used on the worker thread of a document's encryption or decryption.
class SVCryptoBackend final : public libarca::CryptoBackend
{
public:
	// Card back-end codes.
	enum : libarca::result_t {
		BackendError = -503,
		PinCanceled = -504,
		PinIncorrect = -505,
		PinLocked = -506,
		CardBusy = -507,
	};

	SVCryptoBackend() = default;
	~SVCryptoBackend() final;
	SVCryptoBackend(const SVCryptoBackend &) = delete;
	SVCryptoBackend &operator=(const SVCryptoBackend &) = delete;

	std::string errorText(libarca::result_t code) final;
	libarca::result_t decryptKey(std::vector<uint8_t> &dst, const std::vector<uint8_t> &data, bool oaep,
		unsigned int idx) final;
	libarca::result_t deriveConcatKDF(std::vector<uint8_t> &dst, const std::vector<uint8_t> &publicKey,
		const std::string &digest, const std::vector<uint8_t> &algorithmID, const std::vector<uint8_t> &partyUInfo,
		const std::vector<uint8_t> &partyVInfo, unsigned int idx) final;
	libarca::result_t deriveHMACExtract(std::vector<uint8_t> &dst, const std::vector<uint8_t> &publicKey,
		const std::vector<uint8_t> &salt, unsigned int idx) final;
	libarca::result_t secret(std::vector<uint8_t> &dst, unsigned int idx) final;

	// The password or key handed to the library; wiped when replaced or cleared.
	void setSecret(const QByteArray &secret);
	void clearSecret();
	bool hasSecret() const { return !storedSecret.empty(); }

	// The code of a login or card-operation status (PinOK counts as a back-end error).
	static libarca::result_t statusCode(QCryptoBackend::PinStatus status);
	// The text of a card back-end code; empty for other codes.
	static std::string cardErrorText(libarca::result_t code);

	// A logged-in back end left by a key-server fetch for the operation that follows it.
	std::unique_ptr<QCryptoBackend> backend;

private:
	libarca::result_t cardOperation(std::vector<uint8_t> &dst,
		const std::function<QByteArray(const QCryptoBackend &)> &operation);

	std::vector<uint8_t> storedSecret;
};
