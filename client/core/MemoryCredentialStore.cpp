/*
 * Holds secrets in a hash under one mutex; the stored string is wiped before it is replaced,
 * erased or destroyed.
 */
#include "MemoryCredentialStore.h"

#include <openssl/crypto.h>

namespace {
void wipe(QString &s)
{
	if(!s.isEmpty())
	{
		s.detach();
		// A plain memset could be optimised away, as the text is dropped right after.
		OPENSSL_cleanse(s.data(), size_t(s.size()) * sizeof(QChar));
	}
	s.clear();
}
}

MemoryCredentialStore::~MemoryCredentialStore()
{
	for(QString &v : values)
		wipe(v);
}

CredentialStore::Result MemoryCredentialStore::read(const QString &key, QString &value)
{
	QMutexLocker locker(&lock);
	auto i = values.constFind(key);
	if(i == values.constEnd())
		return NotFound;
	value = i.value();
	return Ok;
}

bool MemoryCredentialStore::write(const QString &key, const QString &value)
{
	QMutexLocker locker(&lock);
	// A new key gets an empty slot here, which wipe() passes over.
	QString &slot = values[key];
	wipe(slot);
	slot = value;
	return true;
}

bool MemoryCredentialStore::remove(const QString &key)
{
	QMutexLocker locker(&lock);
	auto i = values.find(key);
	if(i != values.end())
	{
		wipe(i.value());
		values.erase(i);
	}
	return true;
}
