#pragma once

#include <QtCore/QString>

#include <memory>

// A place for secrets outside the settings file (the desktop's keyring).
class CredentialStore
{
public:
	enum Result { Ok, NotFound, Failed };

	virtual ~CredentialStore();
	// Reads the secret stored under key into value.
	virtual Result read(const QString &key, QString &value) = 0;
	// Returns true only when the store confirmed the write.
	virtual bool write(const QString &key, const QString &value) = 0;
	// Returns true when the entry is gone (also when there was none).
	virtual bool remove(const QString &key) = 0;

	// The process-wide store: the desktop keyring when built with one, else none.
	static CredentialStore *instance();
	// Replaces the process-wide store (nullptr: no store); the old one is deleted.
	static void setInstance(std::unique_ptr<CredentialStore> store);
};
