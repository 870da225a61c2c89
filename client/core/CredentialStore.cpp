/*
 * Hands out one process-wide store behind a mutex; the first instance() call creates the default
 * unless setInstance() has already made the choice.
 */
#include "CredentialStore.h"

#include "KeychainCredentialStore.h"

#include <QtCore/QMutex>

namespace {
QMutex storeLock;
// Kept apart from the pointer, so a store deliberately set to null stays null.
bool storeSet = false;
std::unique_ptr<CredentialStore> store;
}

CredentialStore::~CredentialStore() = default;

CredentialStore *CredentialStore::instance()
{
	QMutexLocker locker(&storeLock);
	if(!storeSet)
	{
		storeSet = true;
#ifdef QSCRIVO_HAVE_KEYCHAIN
		store = std::make_unique<KeychainCredentialStore>(QStringLiteral("qscrivo4"));
#endif
	}
	return store.get();
}

void CredentialStore::setInstance(std::unique_ptr<CredentialStore> newStore)
{
	QMutexLocker locker(&storeLock);
	storeSet = true;
	store = std::move(newStore);
}
