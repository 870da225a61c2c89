/*
 * Stores, reads and deletes text secrets under a service name in the platform's credential store
 * through QtKeychain. Each operation creates a job, lets run() wait for it in a local event loop,
 * takes the result and deletes the job. Events of the calling thread are still handled during that
 * wait, so other code can run before a call returns. Built without QtKeychain, the same methods
 * all report failure.
 */
#include "KeychainCredentialStore.h"

#ifdef QSCRIVO_HAVE_KEYCHAIN

#include <QtCore/QEventLoop>
#include <QtCore/QLoggingCategory>

#include <qt6keychain/keychain.h>

Q_LOGGING_CATEGORY(keychainLog, "qscrivo4.CredentialStore")

namespace {
// Runs a keychain job to its end in a local event loop; the job is deleted afterwards.
QKeychain::Error run(QKeychain::Job *job)
{
	// QtKeychain would otherwise delete the finished job itself, while the callers still read its
	// result and delete it.
	job->setAutoDelete(false);
	// Without a secure store the job fails instead of keeping the secret in plain text.
	job->setInsecureFallback(false);
	QEventLoop loop;
	QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
	job->start();
	loop.exec();
	const QKeychain::Error error = job->error();
	// A missing entry is an ordinary answer to a lookup, so it is not logged.
	if(error != QKeychain::NoError && error != QKeychain::EntryNotFound)
		qCWarning(keychainLog) << "Credential store:" << job->errorString();
	return error;
}
}

KeychainCredentialStore::KeychainCredentialStore(QString service)
	: service(std::move(service))
{}

CredentialStore::Result KeychainCredentialStore::read(const QString &key, QString &value)
{
	auto *job = new QKeychain::ReadPasswordJob(service);
	job->setKey(key);
	const QKeychain::Error error = run(job);
	// On any other outcome value keeps what the caller put in it.
	if(error == QKeychain::NoError)
		value = job->textData();
	delete job;
	switch(error)
	{
	case QKeychain::NoError: return Ok;
	case QKeychain::EntryNotFound: return NotFound;
	default: return Failed;
	}
}

bool KeychainCredentialStore::write(const QString &key, const QString &value)
{
	auto *job = new QKeychain::WritePasswordJob(service);
	job->setKey(key);
	job->setTextData(value);
	const bool ok = run(job) == QKeychain::NoError;
	delete job;
	return ok;
}

bool KeychainCredentialStore::remove(const QString &key)
{
	auto *job = new QKeychain::DeletePasswordJob(service);
	job->setKey(key);
	const QKeychain::Error error = run(job);
	delete job;
	// An entry that was not there counts as removed, so the call can be repeated.
	return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}

#else

KeychainCredentialStore::KeychainCredentialStore(QString service)
	: service(std::move(service))
{}

// Failed rather than NotFound: the caller can tell a store that is not available from an entry
// that does not exist.
CredentialStore::Result KeychainCredentialStore::read(const QString &, QString &) { return Failed; }
bool KeychainCredentialStore::write(const QString &, const QString &) { return false; }
bool KeychainCredentialStore::remove(const QString &) { return false; }

#endif
