#pragma once

#include "CredentialStore.h"

// Secrets in the desktop's keyring (Secret Service or KWallet), never in a file.
class KeychainCredentialStore : public CredentialStore
{
public:
	explicit KeychainCredentialStore(QString service);
	Result read(const QString &key, QString &value) override;
	bool write(const QString &key, const QString &value) override;
	bool remove(const QString &key) override;

private:
	QString service;
};
