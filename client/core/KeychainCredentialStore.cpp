#include "KeychainCredentialStore.h"

#ifdef QSCRIVO_HAVE_KEYCHAIN

#include "ThreadSanitizer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QLoggingCategory>
#include <QtCore/QThread>

#include <memory>
#include <type_traits>

#include <qt6keychain/keychain.h>

Q_LOGGING_CATEGORY(keychainLog, "qscrivo4.CredentialStore")

namespace {

// The keychain library queues its jobs in one process-wide object bound to the thread
// that used it first, so every job of the process runs on this one thread of its own,
// whichever thread asks. Its event loop also keeps running while the application quits.
class KeychainThread
{
public:
	// Null once the application object is gone.
	static KeychainThread *instance()
	{
		static const bool started = [] {
			new KeychainThread;
			qAddPostRoutine([] { delete self; self = nullptr; });
			return true;
		}();
		Q_UNUSED(started)
		return self;
	}

	template<class F>
	void call(F &&f)
	{
		if(QThread::currentThread() == &thread)
		{
			f();
			return;
		}
		// The blocking call orders both threads inside Qt; the sanitizer is told so.
		const auto token = std::make_unique<char>();
		ThreadSanitizer::handOver(token.get());
		QMetaObject::invokeMethod(&context, [&f, t = token.get()] {
			ThreadSanitizer::takeOver(t);
			f();
			ThreadSanitizer::handOver(t);
		}, Qt::BlockingQueuedConnection);
		ThreadSanitizer::takeOver(token.get());
	}

private:
	KeychainThread()
	{
		self = this;
		thread.setObjectName(QStringLiteral("Keychain"));
		context.moveToThread(&thread);
		thread.start();
	}
	~KeychainThread()
	{
		thread.quit();
		thread.wait();
	}

	QThread thread;
	QObject context;
	static inline KeychainThread *self = nullptr;
};

// Makes a keychain job on the keychain thread, runs it to its end and deletes it;
// text receives the secret of a finished read.
template<class J, class Setup>
QKeychain::Error run(const QString &service, Setup setup, QString *text = nullptr)
{
	QKeychain::Error error = QKeychain::OtherError;
	KeychainThread *keychain = KeychainThread::instance();
	if(!keychain)
		return error;
	keychain->call([&] {
		auto *job = new J(service);
		job->setAutoDelete(false);
		job->setInsecureFallback(false);
		setup(job);
		bool done = false;
		QEventLoop loop;
		QObject::connect(job, &QKeychain::Job::finished, &loop, [&done, &loop] {
			done = true;
			loop.quit();
		});
		job->start();
		if(!done)
			loop.exec();
		if(!done)
		{
			// The loop could not run: the job deletes itself when it ends.
			QObject::disconnect(job, &QKeychain::Job::finished, &loop, nullptr);
			job->setAutoDelete(true);
			qCWarning(keychainLog) << "Credential store: the job did not end";
			return;
		}
		error = job->error();
		if(error != QKeychain::NoError && error != QKeychain::EntryNotFound)
			qCWarning(keychainLog) << "Credential store:" << job->errorString();
		else if constexpr(std::is_same_v<J, QKeychain::ReadPasswordJob>)
		{
			if(error == QKeychain::NoError && text)
				*text = job->textData();
		}
		delete job;
	});
	return error;
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service)
	: service(std::move(service))
{}

CredentialStore::Result KeychainCredentialStore::read(const QString &key, QString &value)
{
	switch(run<QKeychain::ReadPasswordJob>(service, [&key](auto *job) { job->setKey(key); }, &value))
	{
	case QKeychain::NoError: return Ok;
	case QKeychain::EntryNotFound: return NotFound;
	default: return Failed;
	}
}

bool KeychainCredentialStore::write(const QString &key, const QString &value)
{
	return run<QKeychain::WritePasswordJob>(service, [&key, &value](auto *job) {
		job->setKey(key);
		job->setTextData(value);
	}) == QKeychain::NoError;
}

bool KeychainCredentialStore::remove(const QString &key)
{
	const QKeychain::Error error = run<QKeychain::DeletePasswordJob>(service,
		[&key](auto *job) { job->setKey(key); });
	return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}

#else

KeychainCredentialStore::KeychainCredentialStore(QString service)
	: service(std::move(service))
{}

CredentialStore::Result KeychainCredentialStore::read(const QString &, QString &) { return Failed; }
bool KeychainCredentialStore::write(const QString &, const QString &) { return false; }
bool KeychainCredentialStore::remove(const QString &) { return false; }

#endif
