// The library adapters that need no card: the key-server settings, the error texts, a card
// login left by a fetch, and the file source and consumer at their edges.
#include "ApplicationTestMain.h"
#include "ConfigFixture.h"
#include "FakeCard.h"

#include "QSigner.h"
#include "StreamListSource.h"
#include "SVConfiguration.h"
#include "SVCryptoBackend.h"
#include "SVNetworkBackend.h"
#include "TempListConsumer.h"

#include <arca/Crypto.h>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTemporaryFile>
#include <QtTest/QtTest>

using namespace libarca;

namespace {

std::vector<uint8_t> bytes(const QByteArray &data)
{
	// The braces pick the iterator-range constructor, since a pointer cannot become a uint8_t
	// element; the result has one element per byte, and none for empty data.
	return { data.cbegin(), data.cend() };
}

CryptoDoc::File diskFile(const QString &path, const std::string &name)
{
	CryptoDoc::File f;
	f.name = name;
	f.path = path;
	// The size is a snapshot of this moment. sourceRefusesChangedFiles depends on that: it changes
	// the file afterwards, so that record and disk disagree.
	f.size = QFileInfo(path).size();
	return f;
}

CryptoDoc::File memoryFile(const QByteArray &data, const std::string &name)
{
	CryptoDoc::File f;
	f.name = name;
	f.size = data.size();
	auto buffer = std::make_unique<QBuffer>();
	// QBuffer ignores setData while it is open, so the data goes in before open.
	buffer->setData(data);
	buffer->open(QIODevice::ReadOnly);
	f.device = std::move(buffer);
	return f;
}

// The bytes of a record, read the way the program reads them.
QByteArray recordBytes(const CryptoDoc::File &file)
{
	// Whatever openForReading puts into this pointer has to live until readAll is done; it is
	// released on return, which leaves no descriptor behind for openIn to count.
	std::unique_ptr<QIODevice> opened;
	QIODevice *device = file.openForReading(opened);
	// The marker keeps a record that cannot be opened apart from an empty one, which gives no
	// bytes.
	return device ? device->readAll() : QByteArray("(unreadable)");
}

// Descriptors of this process open on files of the folder.
int openIn(const QString &folder)
{
	int n = 0;
	// The links in /proc hold resolved paths, so the folder is resolved too. The closing slash
	// keeps /tmp/ab from matching files in /tmp/abc.
	const QString prefix = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
	// Works on Linux, where each entry here is a link to what the descriptor has open.
	// QDir::System also lists links whose target is no path on disk, such as sockets and pipes;
	// those fail the prefix test and add 0.
	for(const QFileInfo &fd: QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
		n += fd.symLinkTarget().startsWith(prefix) ? 1 : 0;
	return n;
}

// Everything the source delivers for its current file.
QByteArray readAll(StreamListSource &src)
{
	QByteArray out;
	// Seven bytes make a larger file arrive in many pieces: 200000 bytes are 28571 full buffers
	// and 3 bytes more.
	char buf[7];
	// Call this after a successful next(): before the first file read gives 0 and isEof stays
	// false, so the loop would not end.
	while(!src.isEof())
	{
		const result_t n = src.read(reinterpret_cast<uint8_t*>(buf), sizeof(buf));
		// An error replaces what was collected so far, so a caller compares with one text such as
		// "error -107".
		if(n < 0)
			return "error " + QByteArray::number(n);
		out.append(buf, qsizetype(n));
	}
	return out;
}

}

// The slots share just the folder and the configuration installed at the start; each builds its
// own backends, source or consumer, so no error state passes from one to the next.
class Streams: public QObject
{
	Q_OBJECT
private slots:
	void initTestCase();
	void configuration_data();
	void configuration();
	void errorTexts_data();
	void errorTexts();
	void secret();
	void heldCardServesOneOperation_data();
	void heldCardServesOneOperation();
	void noSignerIsABackendError();
	void unknownDigestAsksNoCard();
	void sourceOverFiles();
	void sourceRefusesChangedFiles_data();
	void sourceRefusesChangedFiles();
	void consumerNames_data();
	void consumerNames();
	void consumerDevices();
	void consumerMemoryBudget();
	void consumerWithoutFile();
	void consumerHoldsNoDescriptors();
	void consumerFolderFails_data();
	void consumerFolderFails();

private:
	QTemporaryDir dir;
};

void Streams::initTestCase()
{
	QVERIFY(dir.isValid());
	// The entries are made for the rows of configuration_data: "srv" is complete, "half" has no
	// FETCH member, and "odd" is a number where an object belongs.
	QVERIFY(ConfigFixture::installBuiltIn(dir.filePath(QStringLiteral("conf")), ConfigFixture::document(1,
		"\"ARCA2-CONF\": {\"srv\": {\"NAME\": \"A\", \"POST\": \"https://post.example:8443\", "
		"\"FETCH\": \"https://get.example:8444/\xc3\xa4\"}, \"half\": {\"POST\": \"https://p\"}, \"odd\": 5}")));
}

void Streams::configuration_data()
{
	QTest::addColumn<QByteArray>("domain");
	QTest::addColumn<QByteArray>("param");
	QTest::addColumn<QByteArray>("value");
	// KEYSERVER_SEND_URL is answered from the POST member and KEYSERVER_FETCH_URL from FETCH. Each
	// lookup that finds nothing gives an empty string.
	QTest::newRow("send") << QByteArray("srv") << QByteArray("KEYSERVER_SEND_URL") << QByteArray("https://post.example:8443");
	QTest::newRow("fetch, UTF-8") << QByteArray("srv") << QByteArray("KEYSERVER_FETCH_URL")
		<< QByteArray("https://get.example:8444/\xc3\xa4");
	QTest::newRow("member missing") << QByteArray("half") << QByteArray("KEYSERVER_FETCH_URL") << QByteArray();
	QTest::newRow("server not an object") << QByteArray("odd") << QByteArray("KEYSERVER_SEND_URL") << QByteArray();
	QTest::newRow("unknown server") << QByteArray("other") << QByteArray("KEYSERVER_SEND_URL") << QByteArray();
	// The member's own name is no parameter: asking for POST yields nothing although "srv" has
	// such a member.
	QTest::newRow("other parameter") << QByteArray("srv") << QByteArray("POST") << QByteArray();
	QTest::newRow("case matters") << QByteArray("srv") << QByteArray("keyserver_send_url") << QByteArray();
}

void Streams::configuration()
{
	QFETCH(QByteArray, domain);
	QFETCH(QByteArray, param);
	QFETCH(QByteArray, value);
	SVConfiguration conf;
	QCOMPARE(QByteArray::fromStdString(conf.getValue(domain.toStdString(), param.toStdString())), value);
}

void Streams::errorTexts_data()
{
	QTest::addColumn<qlonglong>("code");
	QTest::addColumn<QString>("crypto");
	QTest::addColumn<QString>("network");
	// The network backend answers -503 and -303 with its lastError, while the PIN and card codes
	// -504 to -507 read the same from both backends.
	QTest::newRow("-503") << -503LL << "Backend error" << "last failure";
	QTest::newRow("-504") << -504LL << "PIN entry canceled" << "PIN entry canceled";
	QTest::newRow("-505") << -505LL << "PIN incorrect" << "PIN incorrect";
	QTest::newRow("-506") << -506LL << "PIN locked" << "PIN locked";
	QTest::newRow("-507") << -507LL << "Signing/decrypting is already in progress another window."
		<< "Signing/decrypting is already in progress another window.";
	QTest::newRow("-303") << -303LL << "Internal error" << "last failure";
	// Each backend has its own fallback for codes it does not know: the crypto one says "Internal
	// error" for -109 and -300, the network one names the number, as here for -201.
	QTest::newRow("-201") << -201LL << "CryptoBackend: Invalid parameters" << "Unknown result code -201";
	QTest::newRow("-109") << -109LL << "Internal error" << "Wrong key";
	QTest::newRow("-300") << -300LL << "Internal error" << "NetworkBackend: Network error";
}

void Streams::errorTexts()
{
	QFETCH(qlonglong, code);
	QFETCH(QString, crypto);
	QFETCH(QString, network);
	SVCryptoBackend c;
	SVNetworkBackend n(&c);
	// Set for each row, so that rows expecting another text also show that an old failure does not
	// displace it.
	n.lastError = "last failure";
	QCOMPARE(QString::fromStdString(c.errorText(code)), crypto);
	QCOMPARE(QString::fromStdString(n.errorText(code)), network);
}

void Streams::secret()
{
	SVCryptoBackend c;
	// Filled beforehand to show that the call replaces the contents. Without a secret it still
	// returns OK, so the empty vector is the sole sign that none was set.
	std::vector<uint8_t> out { 9, 9 };
	QCOMPARE(c.secret(out, 3), OK);
	QVERIFY(out.empty());
	c.setSecret("p\xc3\xa4ss");
	QVERIFY(c.hasSecret());
	QCOMPARE(c.secret(out, 0), OK);
	QCOMPARE(out, bytes("p\xc3\xa4ss"));
	c.clearSecret();
	QVERIFY(!c.hasSecret());
	QCOMPARE(c.secret(out, 0), OK);
	QVERIFY(out.empty());
}

void Streams::heldCardServesOneOperation_data()
{
	QTest::addColumn<QByteArray>("result");
	QTest::addColumn<int>("status");
	QTest::addColumn<qlonglong>("code");
	QTest::newRow("result") << QByteArray("key") << int(QCryptoBackend::PinOK) << 0LL;
	// A good PIN status with no bytes still counts as a failure, -503, the same code as for a
	// device error; the other statuses keep codes of their own.
	QTest::newRow("empty result, status OK") << QByteArray() << int(QCryptoBackend::PinOK) << -503LL;
	QTest::newRow("cancelled") << QByteArray() << int(QCryptoBackend::PinCanceled) << -504LL;
	QTest::newRow("incorrect") << QByteArray() << int(QCryptoBackend::PinIncorrect) << -505LL;
	QTest::newRow("locked") << QByteArray() << int(QCryptoBackend::PinLocked) << -506LL;
	QTest::newRow("busy") << QByteArray() << int(QCryptoBackend::InProgress) << -507LL;
	QTest::newRow("device error") << QByteArray() << int(QCryptoBackend::DeviceError) << -503LL;
}

void Streams::heldCardServesOneOperation()
{
	QFETCH(QByteArray, result);
	QFETCH(int, status);
	QFETCH(qlonglong, code);
	using Op = std::function<result_t(SVCryptoBackend &, std::vector<uint8_t> &)>;
	// Each operation is paired with the line the fake card logs for it: byte arguments in hex, so
	// { 1, 2 } becomes 0102, and true as 1. The last argument of each call, 5, 0 or 1, does not
	// appear in the log.
	const std::vector<std::pair<Op, QString>> ops {
		{ [](SVCryptoBackend &c, std::vector<uint8_t> &dst) { return c.decryptKey(dst, { 1, 2 }, true, 5); }, "decrypt 0102 1" },
		{ [](SVCryptoBackend &c, std::vector<uint8_t> &dst) {
			// The digest goes in as a URI string and must reach the card as the Qt enum value.
			return c.deriveConcatKDF(dst, { 4 }, std::string(Crypto::SHA512_MTH), { 5 }, { 6 }, { 7 }, 0);
		}, QStringLiteral("concat 04 %1 05 06 07").arg(int(QCryptographicHash::Sha512)) },
		{ [](SVCryptoBackend &c, std::vector<uint8_t> &dst) { return c.deriveHMACExtract(dst, { 8 }, { 9 }, 1); },
			"extract 08 09 32" },
	};
	for(const auto &[op, call]: ops)
	{
		SVCryptoBackend c;
		QStringList log;
		// The card put here plays the login left by a fetch. Since an operation uses it up, each
		// one gets a new backend, card and log.
		c.backend = std::make_unique<FakeCard>(result, QCryptoBackend::PinStatus(status), &log);
		std::vector<uint8_t> dst { 1 };
		QCOMPARE(op(c, dst), code);
		// The 1 put into dst must be gone in failing rows too, where the result is empty.
		QCOMPARE(dst, bytes(result));
		// No login of its own, and the card is released after its one operation, whatever
		// the outcome.
		QCOMPARE(log, QStringList({ call, QStringLiteral("released") }));
		QVERIFY(!c.backend);
	}
}

void Streams::noSignerIsABackendError()
{
	// The test holds only while no signer exists: with neither a held card nor a signer to log in
	// through, both operations must return an error.
	QVERIFY(!QSigner::instance());
	SVCryptoBackend c;
	std::vector<uint8_t> dst;
	QCOMPARE(c.decryptKey(dst, { 1 }, false, 0), -503);
	QCOMPARE(c.deriveHMACExtract(dst, { 1 }, { 2 }, 0), -503);
}

void Streams::unknownDigestAsksNoCard()
{
	SVCryptoBackend c;
	QStringList log;
	c.backend = std::make_unique<FakeCard>("x", QCryptoBackend::PinOK, &log);
	std::vector<uint8_t> dst { 1 };
	// This digest is not accepted, so the log shows no operation, yet the held card is released
	// and dst is emptied just as after a real attempt.
	QCOMPARE(c.deriveConcatKDF(dst, { 4 }, "http://www.w3.org/2001/04/xmlenc#sha1", {}, {}, {}, 0), -503);
	QCOMPARE(log, QStringList { QStringLiteral("released") });
	QVERIFY(dst.empty());
}

void Streams::sourceOverFiles()
{
	const QString a = dir.filePath(QStringLiteral("a.bin"));
	QByteArray big(200000, 'a');
	// The different last byte shows up a lost or repeated end that a file of equal bytes could
	// hide.
	big[199999] = 'z';
	QVERIFY(ConfigFixture::writeFile(a, big));
	std::vector<CryptoDoc::File> files;
	files.push_back(diskFile(a, "a.bin"));
	files.push_back(memoryFile("second", "b.txt"));
	files.push_back(memoryFile({}, "empty"));
	StreamListSource src(files);
	QCOMPARE(src.fileCount(), 3);
	// Before the first file nothing is read and the stream has not ended.
	QVERIFY(!src.isEof());
	QVERIFY(!src.isError());
	uint8_t b[4];
	// Zero here means that no file is current yet; it is neither an error nor the end.
	QCOMPARE(src.read(b, sizeof(b)), 0);
	std::string name;
	int64_t size = 0;
	QCOMPARE(src.next(name, size), OK);
	QCOMPARE(name, "a.bin");
	QCOMPARE(size, 200000);
	QCOMPARE(readAll(src), big);
	QCOMPARE(src.next(name, size), OK);
	QCOMPARE(name, "b.txt");
	QCOMPARE(size, 6);
	QCOMPARE(readAll(src), QByteArray("second"));
	QCOMPARE(src.next(name, size), OK);
	// An empty file is still delivered: next returns OK, the size drops from 6 to 0, and isEof is
	// true without a read. Only the call after it gives END_OF_STREAM, and repeating that call
	// gives the same.
	QCOMPARE(size, 0);
	QVERIFY(src.isEof());
	QCOMPARE(src.next(name, size), END_OF_STREAM);
	QVERIFY(src.isEof());
	QVERIFY(!src.isError());
	QCOMPARE(src.next(name, size), END_OF_STREAM);

	// The records are read again from their start.
	StreamListSource again(files);
	QCOMPARE(again.next(name, size), OK);
	// The second record's buffer was read to its end by the first source, so the new source has to
	// rewind it to deliver all 6 bytes.
	QCOMPARE(again.next(name, size), OK);
	QCOMPARE(readAll(again), QByteArray("second"));
}

void Streams::sourceRefusesChangedFiles_data()
{
	QTest::addColumn<QString>("change");
	// True where the change comes before next(), which must then refuse the file; false where it
	// comes after the first 10 bytes and a later read has to notice.
	QTest::addColumn<bool>("atNext");
	QTest::newRow("removed") << "remove" << true;
	QTest::newRow("shorter") << "shrink" << true;
	QTest::newRow("longer") << "grow" << true;
	QTest::newRow("shorter while read") << "shrink late" << false;
	QTest::newRow("longer while read") << "grow late" << false;
}

void Streams::sourceRefusesChangedFiles()
{
	QFETCH(QString, change);
	QFETCH(bool, atNext);
	const QString path = dir.filePath(QStringLiteral("changing.bin"));
	QVERIFY(ConfigFixture::writeFile(path, QByteArray(1000, 'c')));
	std::vector<CryptoDoc::File> files;
	files.push_back(diskFile(path, "changing.bin"));
	// "shrink" and "shrink late" both cut the 1000 bytes to 500; the two "grow" rows extend them
	// to 1500.
	auto apply = [&] {
		if(change == QLatin1String("remove"))
			QFile::remove(path);
		else
			QFile::resize(path, change.startsWith(QLatin1String("shrink")) ? 500 : 1500);
	};
	StreamListSource src(files);
	std::string name;
	int64_t size = 0;
	if(atNext)
	{
		apply();
		QCOMPARE(src.next(name, size), INPUT_ERROR);
	}
	else
	{
		QCOMPARE(src.next(name, size), OK);
		uint8_t b[10];
		QCOMPARE(src.read(b, sizeof(b)), 10);
		apply();
		// The announced size was 1000, so both an early end at 500 and extra data up to 1500 must
		// end in INPUT_ERROR, not in a short or overlong file.
		QCOMPARE(readAll(src), QByteArray("error -107"));
	}
	QVERIFY(src.isError());
	QVERIFY(!src.isEof());
	QVERIFY(QString::fromStdString(src.errorText(INPUT_ERROR)).contains(QLatin1String("changing.bin")));
	// The error sticks: next gives INPUT_ERROR again instead of END_OF_STREAM, so a caller cannot
	// take the broken list for a finished one.
	QCOMPARE(src.next(name, size), INPUT_ERROR);
}

void Streams::consumerNames_data()
{
	QTest::addColumn<QByteArray>("name");
	QTest::addColumn<QByteArray>("record");
	// The record name is what follows the last slash. If nothing follows, or the rest is dots
	// alone, underscores stand in: "./PaxHeaders.X/" gives "_" and ".." gives "__".
	QTest::newRow("plain") << QByteArray("report.pdf") << QByteArray("report.pdf");
	QTest::newRow("pax prefix") << QByteArray("./PaxHeaders.X/long name.txt") << QByteArray("long name.txt");
	QTest::newRow("pax prefix alone") << QByteArray("./PaxHeaders.X/") << QByteArray("_");
	QTest::newRow("short of the prefix") << QByteArray("./PaxHeaders.X") << QByteArray("PaxHeaders.X");
	QTest::newRow("folders") << QByteArray("a/b/c.txt") << QByteArray("c.txt");
	QTest::newRow("parent") << QByteArray("../../etc/passwd") << QByteArray("passwd");
	QTest::newRow("dot dot") << QByteArray("..") << QByteArray("__");
	QTest::newRow("dot") << QByteArray("x/.") << QByteArray("_");
	QTest::newRow("empty") << QByteArray() << QByteArray("_");
	// A backslash does not separate folders here; it is replaced like a control character, so the
	// dots before it stay as harmless parts of one name.
	QTest::newRow("backslash") << QByteArray("..\\..\\x") << QByteArray(".._.._x");
	QTest::newRow("control") << QByteArray("a\nb") << QByteArray("a_b");
	QTest::newRow("utf-8") << QByteArray("\xc3\xa4.txt") << QByteArray("\xc3\xa4.txt");
}

void Streams::consumerNames()
{
	QFETCH(QByteArray, name);
	QFETCH(QByteArray, record);
	TempListConsumer c;
	QCOMPARE(c.open(name.toStdString(), 1), OK);
	QCOMPARE(QByteArray::fromStdString(c.files().back().name), record);
	QCOMPARE(c.files().back().mime, "application/octet-stream");
	// The announced size of 1 is not taken over; the record's size starts at 0 and follows what is
	// written.
	QCOMPARE(c.files().back().size, 0);
}

void Streams::consumerDevices()
{
	QString tempPath;
	{
		TempListConsumer c;
		QCOMPARE(c.open("./PaxHeaders.X/small", 10), OK);
		QVERIFY(qobject_cast<QBuffer*>(c.files().back().device.get()));
		QCOMPARE(c.write(reinterpret_cast<const uint8_t*>("0123456789"), 10), 10);
		// The announcement alone picks the device: 524288001 is one byte more than 500 MiB, so
		// this goes to a file although just 3 bytes follow. An unknown size, -1, goes to a file as
		// well.
		QCOMPARE(c.open("large", 524288001), OK);
		auto *temp = qobject_cast<QTemporaryFile*>(c.files().back().device.get());
		QVERIFY(temp);
		tempPath = temp->fileName();
		QVERIFY(QFile::exists(tempPath));
		QCOMPARE(c.write(reinterpret_cast<const uint8_t*>("abc"), 3), 3);
		QCOMPARE(c.open("unknown", -1), OK);
		QVERIFY(qobject_cast<QTemporaryFile*>(c.files().back().device.get()));
		QCOMPARE(c.close(), OK);
		QVERIFY(!c.isError());
		QCOMPARE(c.files()[0].size, 10);
		QCOMPARE(c.files()[1].size, 3);
		QIODevice *d = c.files()[0].device.get();
		// Writing leaves the device at its end, so it is rewound before reading.
		QVERIFY(d->seek(0));
		QCOMPARE(d->readAll(), QByteArray("0123456789"));
	}
	// Files left in the consumer go with it.
	QVERIFY(!QFile::exists(tempPath));
}

void Streams::consumerMemoryBudget()
{
	// The budget of 100 bytes is shared by the files: "a" takes 60, which leaves 40 for those
	// after it.
	TempListConsumer c(100);
	QCOMPARE(c.open("a", 60), OK);
	QVERIFY(qobject_cast<QBuffer*>(c.files().back().device.get()));
	const QByteArray sixty(60, 'a');
	QCOMPARE(c.write(reinterpret_cast<const uint8_t*>(sixty.constData()), 60), 60);
	// Announced small, but memory holds only what is left of the budget.
	QCOMPARE(c.open("b", 10), OK);
	QVERIFY(qobject_cast<QBuffer*>(c.files().back().device.get()));
	QByteArray b;
	for(int i = 0; i < 10; ++i)
	{
		// Parts of 15 make 15, then 30, then 45 bytes; the third passes the 40 left, so "b" moves
		// to a file. A digit of its own for each part shows whether the bytes already in memory
		// came along in order.
		const QByteArray part(15, char('0' + i));
		b += part;
		QCOMPARE(c.write(reinterpret_cast<const uint8_t*>(part.constData()), 15), 15);
	}
	QVERIFY(qobject_cast<QTemporaryFile*>(c.files().back().device.get()));
	QCOMPARE(c.files().back().size, 150);
	QIODevice *d = c.files().back().device.get();
	QVERIFY(d->seek(0));
	QCOMPARE(d->readAll(), b);
	// An announcement over what is left goes to a file at once.
	QCOMPARE(c.open("c", 41), OK);
	QVERIFY(qobject_cast<QTemporaryFile*>(c.files().back().device.get()));
	// Exactly 40 still fits, so the bytes of "b" no longer count against the budget once they are
	// in a file.
	QCOMPARE(c.open("d", 40), OK);
	QVERIFY(qobject_cast<QBuffer*>(c.files().back().device.get()));
	std::vector<CryptoDoc::File> taken = c.takeFiles();
	QCOMPARE(taken.size(), size_t(4));
	QVERIFY(c.files().empty());
}

void Streams::consumerWithoutFile()
{
	TempListConsumer c;
	QCOMPARE(c.write(reinterpret_cast<const uint8_t*>("x"), 1), -105);
	QCOMPARE(c.close(), -105);
	// A call without an open file is refused with -105, but leaves the consumer without an error
	// state, unlike a failed write to a folder.
	QVERIFY(!c.isError());
}

void Streams::consumerHoldsNoDescriptors()
{
	QTemporaryDir folder;
	QVERIFY(folder.isValid());
	const QByteArray tmpdir = qgetenv("TMPDIR");
	// Qt takes the temporary folder from TMPDIR, so the consumer's files land in a folder of their
	// own, where files and descriptors can be counted.
	qputenv("TMPDIR", QFile::encodeName(folder.path()));
	QStringList kept;
	{
		// With a budget of 0 even 5 announced bytes go to disk, so all 20 records are files.
		TempListConsumer c(0);
		for(int i = 0; i < 20; ++i)
		{
			QCOMPARE(c.open("f" + std::to_string(i), 5), OK);
			// Only the file being written is open.
			QCOMPARE(openIn(folder.path()), 1);
			const QByteArray data = "file " + QByteArray::number(i);
			QCOMPARE(c.write(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size())), result_t(data.size()));
		}
		QCOMPARE(c.close(), OK);
		QCOMPARE(openIn(folder.path()), 0);
		QVERIFY(!c.isError());
		QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 20);
		for(int i = 0; i < 20; ++i)
		{
			const CryptoDoc::File &f = c.files()[size_t(i)];
			// The text "file " has 5 bytes and the number 1 or 2: record 7 has size 6, record 12
			// has size 7.
			QCOMPARE(f.size, qint64(QByteArray::number(i).size() + 5));
			QCOMPARE(recordBytes(f), "file " + QByteArray::number(i));
			kept.append(f.path);
		}
		// Reading opens a file for the time of the read.
		QCOMPARE(openIn(folder.path()), 0);
		std::vector<CryptoDoc::File> taken = c.takeFiles();
		// Each record owns its file: erasing the first one deletes it, while the next can still be
		// read.
		taken.erase(taken.begin());
		QVERIFY(!QFile::exists(kept[0]));
		QCOMPARE(recordBytes(taken[0]), QByteArray("file 1"));
		// Left open on purpose, so that the consumer also has an unfinished file to remove when
		// the block ends.
		c.open("later", 3);
	}
	qputenv("TMPDIR", tmpdir);
	// The files went with their records.
	QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
}

void Streams::consumerFolderFails_data()
{
	QTest::addColumn<QString>("folder"); // "file" (TMPDIR names a file) or "missing"
	QTest::addColumn<qint64>("budget");
	QTest::addColumn<QString>("failure");
	QTest::newRow("file at once") << "file" << qint64(0) << "Cannot create a file in the folder ";
	// The 5 announced bytes fit a budget of 10, so open succeeds; the 20 bytes written do not, and
	// the failure comes from write instead.
	QTest::newRow("file when spilling") << "file" << qint64(10) << "Cannot create a file in the folder ";
	QTest::newRow("missing folder") << "missing" << qint64(0) << "does not exist";
}

void Streams::consumerFolderFails()
{
	QFETCH(QString, folder);
	QFETCH(qint64, budget);
	QFETCH(QString, failure);
	QTemporaryDir dir;
	QVERIFY(dir.isValid());
	// This path is used as the temporary folder. One row creates a plain file there, in which
	// nothing can be created; the other leaves the path missing.
	const QString temp = dir.filePath(folder);
	if(folder == QLatin1String("file"))
	{
		QFile f(temp);
		QVERIFY(f.open(QFile::WriteOnly));
	}
	const QByteArray tmpdir = qgetenv("TMPDIR");
	qputenv("TMPDIR", QFile::encodeName(temp));
	TempListConsumer c(budget);
	const QByteArray data(20, 'd');
	result_t opened = c.open("a", 5);
	result_t written = opened == OK ? c.write(reinterpret_cast<const uint8_t*>(data.constData()), 20) : opened;
	// Restored before the first check on the consumer, since a failing check returns at once and
	// would leave the bad folder to later tests.
	qputenv("TMPDIR", tmpdir);
	// The failure is the library's output error, never Qt's -1, and says what failed where.
	QCOMPARE(budget == 0 ? opened : written, result_t(OUTPUT_ERROR));
	QVERIFY(c.isError());
	QVERIFY2(c.failure().contains(failure) && c.failure().contains(temp), qPrintable(c.failure()));
	QCOMPARE(QString::fromStdString(c.errorText(OUTPUT_ERROR)), c.failure());
	// After the first failure write, open and close all return OUTPUT_ERROR, even for one byte
	// that would fit the budget.
	QCOMPARE(c.write(reinterpret_cast<const uint8_t*>(data.constData()), 1), result_t(OUTPUT_ERROR));
	QCOMPARE(c.open("b", 1), result_t(OUTPUT_ERROR));
	QCOMPARE(c.close(), result_t(OUTPUT_ERROR));
}

QSCRIVO_TEST_MAIN(Streams)
#include "tst_streams.moc"
