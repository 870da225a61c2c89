#pragma once

#include "CredentialStore.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>

// Keeps secrets for the life of the process only; values are wiped when replaced.
class MemoryCredentialStore : public CredentialStore
{
public:
	~MemoryCredentialStore() override;
	Result read(const QString &key, QString &value) override;
	bool write(const QString &key, const QString &value) override;
	bool remove(const QString &key) override;

private:
	QMutex lock;
	QHash<QString, QString> values;
};
