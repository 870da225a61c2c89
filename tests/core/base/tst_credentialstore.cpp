#include "ApplicationTestMain.h"

#include "CredentialStore.h"
#include "KeychainCredentialStore.h"
#include "Settings.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <thread>

class CredentialStoreTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void noKeyringNoClearText();
	void keyringFromWorkerThread();
	void keyringWhileQuitting();
};

void CredentialStoreTest::noKeyringNoClearText()
{
	// The test runs without a session bus: the desktop keyring cannot answer.
	QVERIFY(CredentialStore::instance());
	KeychainCredentialStore store(QStringLiteral("qscrivo4"));
	QString value;
	QVERIFY(store.read(QStringLiteral("ProxyPass"), value) != CredentialStore::Ok);
	QVERIFY(!store.write(QStringLiteral("ProxyPass"), QStringLiteral("kl4rtext")));

	// The option keeps the password for this run and writes it nowhere.
	Settings::PROXY_PASS.assign(QStringLiteral("kl4rtext"));
	QCOMPARE(Settings::PROXY_PASS.value(), QStringLiteral("kl4rtext"));
	const QStringList roots = {qEnvironmentVariable("HOME"), qEnvironmentVariable("XDG_CONFIG_HOME"),
		qEnvironmentVariable("XDG_DATA_HOME"), qEnvironmentVariable("XDG_CACHE_HOME")};
	for(const QString &root : roots)
	{
		QDirIterator it(root, QDir::Files|QDir::Hidden, QDirIterator::Subdirectories);
		while(it.hasNext())
		{
			QFile f(it.next());
			QVERIFY(f.open(QFile::ReadOnly));
			QVERIFY2(!f.readAll().contains("kl4rtext"), qPrintable(f.fileName()));
		}
	}
}

void CredentialStoreTest::keyringFromWorkerThread()
{
	// Library threads read the proxy password too: the store must answer there as well.
	KeychainCredentialStore store(QStringLiteral("qscrivo4"));
	CredentialStore::Result result = CredentialStore::Ok;
	std::thread([&] {
		QString value;
		result = store.read(QStringLiteral("ProxyPass"), value);
	}).join();
	QVERIFY(result != CredentialStore::Ok);
	// The GUI thread keeps using the keychain after a worker did.
	QVERIFY(!store.write(QStringLiteral("ProxyPass"), QStringLiteral("kl4rtext")));
	QCoreApplication::sendPostedEvents();
	QCoreApplication::processEvents();
}

void CredentialStoreTest::keyringWhileQuitting()
{
	// While the application quits its loops end at once: the store still reports what
	// the keychain answered, never an empty success.
	KeychainCredentialStore store(QStringLiteral("qscrivo4"));
	bool written = true;
	CredentialStore::Result read = CredentialStore::Ok;
	QTimer::singleShot(0, qApp, [&] {
		QCoreApplication::quit();
		written = store.write(QStringLiteral("ProxyPass"), QStringLiteral("kl4rtext"));
		QString value;
		read = store.read(QStringLiteral("ProxyPass"), value);
	});
	QCoreApplication::exec();
	QVERIFY(!written);
	QCOMPARE(read, CredentialStore::Failed);
}

QSCRIVO_TEST_MAIN(CredentialStoreTest)
#include "tst_credentialstore.moc"
