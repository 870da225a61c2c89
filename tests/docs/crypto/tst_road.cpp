// Whole roads of an encrypted container, as a user takes them: files encrypted for the
// card's certificate, the container opened again from disk, decrypted with the PIN and the
// files saved byte for byte. Version 2 goes through the key server, the decryption fetching
// the capsule over TLS signed by the card.
#include "ApplicationTestMain.h"
#include "CardToken.h"
#include "LocalKeyServer.h"
#include "PinFiller.h"
#include "WarningCapture.h"

#include "CDocumentModel.h"
#include "CryptoDoc.h"
#include "Settings.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace libarca;

// Both rows share one token and one key server, started once; each row picks its own key kind and
// works in a folder named after its version.
class Road: public QObject
{
	Q_OBJECT
private slots:
	void initTestCase();
	void road_data();
	void road();

private:
	QTemporaryDir dir;
	// Members are destroyed from last to first, so the key server, built on the card's hsm(), goes
	// before the card, and the folder given to both goes last.
	std::unique_ptr<CardToken> card;
	std::unique_ptr<LocalKeyServer> keyServer;
};

void Road::initTestCase()
{
	QVERIFY(dir.isValid());
	card = std::make_unique<CardToken>(dir.path());
	QVERIFY(card->start());
	keyServer = std::make_unique<LocalKeyServer>(card->hsm(), dir.path());
	QVERIFY(keyServer->start());
}

void Road::road_data()
{
	QTest::addColumn<int>("kind");
	QTest::addColumn<int>("version");
	QTest::newRow("EC token, version 2 through the key server") << int(CardToken::EC) << 2;
	QTest::newRow("RSA token, version 1") << int(CardToken::RSA) << 1;
}

void Road::road()
{
	QFETCH(int, kind);
	QFETCH(int, version);
	const auto k = CardToken::KeyKind(kind);
	WarningCapture warnings;
	// The setting outlasts this function, so both rows assign it, version 1 to false, and the last
	// line clears it.
	Settings::ARCA2_USE_KEYSERVER.assign(version == 2);
	card->use(k);
	const QString folder = dir.filePath(QStringLiteral("road%1").arg(version));
	QVERIFY(QDir().mkpath(folder + QStringLiteral("/in")));
	QVERIFY(QDir().mkpath(folder + QStringLiteral("/out")));
	QStringList names { QStringLiteral("report.pdf"), QStringLiteral("data \u00e4.bin"), QStringLiteral("empty-ish.txt") };
	QList<QByteArray> contents { QByteArray("%PDF-1.4 report"), QByteArray(3 << 20, 0), QByteArray("x") };
	for(char &c: contents[1])
		c = char(QRandomGenerator::global()->generate());
	const QString container = folder + (version == 2 ? QStringLiteral("/road.arca2") : QStringLiteral("/road.arca"));
	{
		CryptoDoc doc;
		doc.clear(container, version);
		for(int i = 0; i < names.size(); ++i)
		{
			QFile f(folder + QStringLiteral("/in/") + names[i]);
			QVERIFY(f.open(QFile::WriteOnly) && f.write(contents[i]) == contents[i].size());
			// Closing writes out what QFile still buffers; without it addFile could meet a file of
			// 0 bytes where the contents have 1.
			f.close();
			QVERIFY(doc.documentModel()->addFile(f.fileName()));
		}
		doc.addKey(CryptoDoc::Key(card->cert(k)));
		// From here the list holds just this row's traffic: encrypting adds one request in version
		// 2 and none in version 1.
		keyServer->server().clearRequests();
		QVERIFY(doc.encrypt());
	}
	QVERIFY(QFile::exists(container));
	const auto stored = keyServer->server().requests();
	QCOMPARE(stored.size(), size_t(version == 2 ? 1 : 0));

	CryptoDoc doc;
	QVERIFY(doc.open(container));
	QCOMPARE(doc.version(), version);
	QCOMPARE(doc.keys().size(), 1);
	QCOMPARE(int(doc.keys()[0].lock.type), version == 2 ? int(Lock::SERVER) : int(Lock::ARCA1));
	QVERIFY(doc.canDecrypt(card->cert(k)));
	// The PIN is asked for while decrypt runs, so the filler must exist before that call. A single
	// prompt has to do, also in version 2, where the card signs for TLS as well.
	PinFiller filler({ QLatin1String(CardToken::pin) });
	QVERIFY(doc.decrypt(nullptr));
	QCOMPARE(filler.seen.size(), 1);
	if(version == 2)
	{
		const auto requests = keyServer->server().requests();
		// One request from encrypting plus one from decrypting makes 2, and the later one must be
		// the fetch.
		QCOMPARE(requests.size(), size_t(2));
		QCOMPARE(requests.back().method, "GET");
		QCOMPARE(QByteArray::fromStdString(requests.back().peerCertDer), card->cert(k).toDer());
	}
	QCOMPARE(doc.documentModel()->rowCount(), names.size());
	for(int i = 0; i < names.size(); ++i)
	{
		QCOMPARE(doc.documentModel()->data(i), names[i]);
		const QString out = folder + QStringLiteral("/out/") + names[i];
		// The cmp below exits with 0 for equal files and 1 for different ones; execute returns a
		// negative number if cmp cannot start, so a missing tool fails the row too.
		QCOMPARE(doc.documentModel()->save(i, out), out);
		// Byte for byte, by an independent tool.
		QCOMPARE(QProcess::execute(QStringLiteral("cmp"), { QStringLiteral("-s"), out,
			folder + QStringLiteral("/in/") + names[i] }), 0);
	}
	QVERIFY(warnings.seen.isEmpty());
	Settings::ARCA2_USE_KEYSERVER.clear();
}

QSCRIVO_TEST_MAIN(Road)
#include "tst_road.moc"
