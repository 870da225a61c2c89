// The encrypted-container document over the landed readers and writers, a SoftHSM token
// behind QSigner and a local key server: opening, encrypting for certificates, passwords and
// key servers, decrypting, and every failure with its message.
#include "ApplicationTestMain.h"
#include "ConfigFixture.h"
#include "CardToken.h"
#include "DesktopOpens.h"
#include "KeyContainer.h"
#include "LocalKeyServer.h"
#include "PinFiller.h"
#include "WarningCapture.h"

#include "CDocumentModel.h"
#include "CryptoDoc.h"
#include "QSigner.h"
#include "Settings.h"

#include <arca/ArcaWriter.h>
#include <arca/Recipient.h>
#include <arca/VectorSource.h>

#include "MemoryFiles.h"
#include "SoftCryptoBackend.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <sys/resource.h>

using namespace libarca;
using Fault = arcatest::KeyCapsuleServer::Fault;

namespace {

using ConfigFixture::readFile;
using ConfigFixture::writeFile;

// The bytes of a decrypted row, read through the model's save.
QByteArray rowBytes(CryptoDoc &doc, int row, const QString &folder)
{
	// A file left from an earlier call is removed first, so the bytes returned can only come from
	// this save. If the save fails, the text "(not saved)" comes back and the caller's comparison
	// fails with a readable value.
	const QString path = folder + QStringLiteral("/row%1").arg(row);
	QFile::remove(path);
	return doc.documentModel()->save(row, path) == path ? readFile(path) : QByteArray("(not saved)");
}

QStringList entries(const QString &folder)
{
	// Sorted by name and with hidden entries, so two listings of a folder can be compared directly
	// to show that nothing was added or left behind.
	return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

std::vector<uint8_t> bytesOf(const QByteArray &data)
{
	return { data.cbegin(), data.cend() };
}

// Files of one size made as they are read: file i repeats "file i ", so that the files
// differ and compress well.
class GeneratedFiles : public MultiDataSource
{
public:
	// Serves as the source for containers too large to keep in memory. The writer calls next() to
	// move to a file and read() until that file is used up. One pattern buffer serves the whole
	// file, so memory use does not grow with the file size.
	GeneratedFiles(int count, qint64 size): count(count), size(size) {}

	// Builds in one piece what read() delivers in parts, for comparison with a decrypted row. For
	// file 0 and size 700 the unit "file 0 " has 7 bytes: 700 / 7 + 1 = 101 repeats give 707
	// bytes, which are cut to 700.
	static QByteArray content(int file, qint64 size)
	{
		const QByteArray unit = "file " + QByteArray::number(file) + ' ';
		QByteArray data = unit.repeated(int(size / unit.size()) + 1);
		data.truncate(int(size));
		return data;
	}
	// The number is padded to five digits, so file 7 is "f00007.bin".
	static QByteArray name(int file) { return "f" + QByteArray::number(file).rightJustified(5, '0') + ".bin"; }

	result_t fileCount() override { return count; }
	result_t next(std::string &n, int64_t &s) override
	{
		// Counting starts at -1, so the first call moves to file 0. After the last file, current
		// is set to count, which makes read() return 0 and isEof() true from then on.
		if(current + 1 >= count)
		{
			current = count;
			return END_OF_STREAM;
		}
		++current;
		position = 0;
		// One period of the pattern, long enough for any piece to be cut from it.
		const QByteArray unit = "file " + QByteArray::number(current) + ' ';
		// A piece starts at most unitSize - 1 bytes into the pattern and is at most 65536 bytes
		// long. For a unit of 7 that needs 65542 bytes, and 65536 / 7 + 2 = 9364 repeats give
		// 65548. With one repeat fewer the copy could run past the buffer.
		period = unit.repeated(int(65536 / unit.size()) + 2);
		unitSize = unit.size();
		n = name(current).toStdString();
		s = size;
		return OK;
	}
	result_t read(uint8_t *dst, size_t n) override
	{
		if(current < 0 || current >= count)
			return 0;
		// A piece is limited by the space of the caller, by the 65536 bytes the pattern buffer is
		// made for, and by what is left of the file. At the end of the file nothing is left and
		// the result is 0.
		const qint64 take = std::min<qint64>(qint64(std::min<size_t>(n, 65536)), size - position);
		// The remainder finds the place within the unit, so pieces of any length join up into the
		// unbroken pattern that content() builds.
		std::memcpy(dst, period.constData() + position % unitSize, size_t(take));
		position += take;
		return take;
	}
	bool isError() override { return false; }
	bool isEof() override { return current < 0 || current >= count || position >= size; }

private:
	int count;
	qint64 size;
	int current = -1;
	qint64 position = 0;
	QByteArray period;
	qint64 unitSize = 1;
};

int openDescriptors()
{
	// Callers take one count before and one after an operation and compare them. The number alone
	// also includes whatever the test program itself has open.
	return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot).size());
}

// Whether the files of a decrypted container compare equal to the expected ones
// (through cmp) when each row is saved.
bool savedRowsMatch(CryptoDoc &doc, const QString &folder, const QList<QByteArray> &expected)
{
	// Goes by the length of expected, so further rows in the model pass unnoticed here. Callers to
	// whom the number of rows matters check rowCount() themselves.
	for(int row = 0; row < expected.size(); ++row)
	{
		const QString saved = folder + QStringLiteral("/saved%1").arg(row);
		const QString want = folder + QStringLiteral("/expected%1").arg(row);
		// Removes the file of an earlier call, so that cmp cannot read old bytes.
		QFile::remove(saved);
		// The steps stop at the first failure, and cmp runs only when both files are there.
		// QProcess::execute() gives a negative number when the program cannot be started, so a
		// missing cmp counts as a mismatch too.
		if(doc.documentModel()->save(row, saved) != saved || !writeFile(want, expected[row]) ||
			QProcess::execute(QStringLiteral("cmp"), { saved, want }) != 0)
			return false;
	}
	return true;
}

}

// One card token and one key server are started for the whole class, while the work folder and the
// captured warnings are renewed for each run. Tests change shared things such as settings, server
// faults and module controls, and cleanup() puts these back.
class CryptoDocTest: public QObject
{
	Q_OBJECT
private slots:
	void initTestCase();
	void init();
	void cleanup();
	void openFailures_data();
	void openFailures();
	void openVersion1ListsFiles();
	void keys();
	void changesRefused();
	void encryptNeedsNameAndKeys();
	void password_data();
	void password();
	void passwordContainerForTheReference();
	void withCard_data();
	void withCard();
	void cardFailures_data();
	void cardFailures();
	void noKeyForTheCard();
	void chosenLockMatchesInEveryField();
	void wrongKey();
	void sameNamesInFolders();
	void manyFiles_data();
	void manyFiles();
	void temporaryFolderFails_data();
	void temporaryFolderFails();
	void payloadCutAtItsStart_data();
	void payloadCutAtItsStart();
	void foreignArchiveWithFoldersAndLinks();
	void outputFails_data();
	void outputFails();
	void tamperedPayload_data();
	void tamperedPayload();
	void containerCutAfterOpening();
	void failedEncryption_data();
	void failedEncryption();
	void changedFileFailsEncryption();

private:
	QString path(const QString &name) const { return work.filePath(name); }
	// A new document named file with the given files added.
	std::unique_ptr<CryptoDoc> newDoc(const QString &file, int version, const QList<QPair<QString,QByteArray>> &files);

	// The token and the key server live in dir for the whole run, while init() empties work before
	// each test. A test must therefore keep its own files in work and leave dir alone.
	QTemporaryDir dir, work;
	std::unique_ptr<CardToken> card;
	// Declared after card, and so destroyed before it. The server is built on the card's token,
	// which has to outlive it.
	std::unique_ptr<LocalKeyServer> keyServer;
	std::unique_ptr<WarningCapture> warnings;
	// The second file has a name outside ASCII and 70000 + 4 = 70004 bytes, more than 64 KiB. Its
	// different ending shows whether the last piece arrived.
	const QList<QPair<QString,QByteArray>> someFiles {
		{ QStringLiteral("first.txt"), QByteArray("first file") },
		{ QStringLiteral("P\u00e4ev \u20ac.bin"), QByteArray(70000, '\x5a') + QByteArray("tail") },
	};
};

void CryptoDocTest::initTestCase()
{
	QVERIFY(dir.isValid());
	// The English texts that differ from the source texts.
	static_cast<Application*>(qApp)->applyLanguage(QStringLiteral("en"));
	// The card has to run first, since the key server is built with card->hsm().
	card = std::make_unique<CardToken>(dir.path());
	QVERIFY(card->start());
	keyServer = std::make_unique<LocalKeyServer>(card->hsm(), dir.path());
	QVERIFY(keyServer->start());
}

void CryptoDocTest::init()
{
	QVERIFY(work.isValid());
	// QFile::remove() deletes files and fails on a folder, and then the recursive removal takes
	// over. Anything that can be removed neither way fails the test before it starts.
	for(const QString &e: entries(work.path()))
		QVERIFY(QFile::remove(work.filePath(e)) || QDir(work.filePath(e)).removeRecursively());
	warnings = std::make_unique<WarningCapture>();
}

void CryptoDocTest::cleanup()
{
	warnings.reset();
	// Puts back what a test may have changed. As cleanup() also runs after a failed check, a fault
	// or a setting left by one test does not reach the next.
	Settings::ARCA2_USE_KEYSERVER.clear();
	keyServer->server().setSendFault(Fault::None);
	keyServer->server().setFetchFault(Fault::None);
	// Returns the module to the one control the card tests expect, after cardFailures() has set
	// others.
	card->module().set({ { QStringLiteral("emulate_oaep"), QStringLiteral("1") } });
}

std::unique_ptr<CryptoDoc> CryptoDocTest::newDoc(const QString &file, int version,
	const QList<QPair<QString,QByteArray>> &files)
{
	auto doc = std::make_unique<CryptoDoc>();
	// The name and version come first: a document without a name refuses files, as
	// changesRefused() shows.
	doc->clear(file, version);
	QDir().mkpath(path(QStringLiteral("in")));
	for(const auto &[name, data]: files)
	{
		// The sources stay in "in" after they are added. The document reads them again when it
		// encrypts, which changedFileFailsEncryption() uses by changing one in between.
		const QString p = path(QStringLiteral("in/") + name);
		// A null pointer tells the caller that a file could not be written or was refused. Each
		// test checks the pointer before it uses the document.
		if(!writeFile(p, data) || !doc->documentModel()->addFile(p))
			return {};
	}
	return doc;
}

void CryptoDocTest::openFailures_data()
{
	QTest::addColumn<QString>("file");
	QTest::addColumn<QByteArray>("content");
	QTest::newRow("no name") << QString() << QByteArray();
	QTest::newRow("missing") << "missing.arca2" << QByteArray();
	// The length is given because the data starts with a zero byte. Taken as a C string it would
	// be empty, and the test would then not write the file at all.
	QTest::newRow("junk") << "junk.arca2" << QByteArray("\x00\x01 not a container", 19);
	QTest::newRow("other XML") << "other.arca" << QByteArray("<?xml version=\"1.0\"?><html/>");
	// Five bytes, the magic and the version, and then the file ends where the length of the header
	// would follow.
	QTest::newRow("version-2 magic only") << "magic.arca2" << QByteArray("ARCA\x02", 5);
}

void CryptoDocTest::openFailures()
{
	QFETCH(QString, file);
	QFETCH(QByteArray, content);
	const QString p = file.isEmpty() ? QString() : path(file);
	// The rows without content write no file, so "missing" really names a file that is not there.
	if(!content.isEmpty())
		QVERIFY(writeFile(p, content));
	CryptoDoc doc;
	// The document gets a name and a key before the failing open(). The checks below can then show
	// that a failed open leaves the old state and the old key in place.
	doc.clear(path(QStringLiteral("new.arca2")), 2);
	doc.addKey(CryptoDoc::Key(card->cert(CardToken::EC)));
	QVERIFY(!doc.open(p));
	QVERIFY(!doc.isEncrypted());
	QCOMPARE(doc.state(), torvik::qscrivo4::CryptoPlain);
	QCOMPARE(doc.keys().size(), 1);
	QCOMPARE(warnings->seen.size(), 1);
	QCOMPARE(warnings->seen[0].title, "Failed to open document");
	QCOMPARE(warnings->seen[0].text, "Unsupported file format");
}

void CryptoDocTest::openVersion1ListsFiles()
{
	// A version-1 container keeps the names and sizes of its files readable in its XML. They are
	// therefore listed without a key, both right after encrypt() and when another document opens
	// the file.
	const QString file = path(QStringLiteral("listed.arca"));
	auto doc = newDoc(file, 1, someFiles);
	QVERIFY(doc);
	doc->addKey(CryptoDoc::Key(card->cert(CardToken::RSA)));
	QVERIFY(doc->encrypt());
	QCOMPARE(doc->version(), 1);
	QCOMPARE(doc->documentModel()->rowCount(), 2);
	QCOMPARE(doc->documentModel()->data(1), someFiles[1].first);
	QCOMPARE(doc->documentModel()->fileSize(1), quint64(someFiles[1].second.size()));
	// The media type is not among what is listed, so it is empty until the container is decrypted.
	QCOMPARE(doc->documentModel()->mime(1), QString());

	// A property without "|" is a name of size 0; other properties are passed over.
	QByteArray xml = readFile(file);
	// The new properties go just before the closing tag, behind the two that encrypt() wrote. The
	// check that follows makes sure the tag was found, as indexOf() gives -1 otherwise.
	const int end = xml.indexOf("</denc:EncryptionProperties>");
	QVERIFY(end > 0);
	xml.insert(end, "<denc:EncryptionProperty Name=\"orig_file\">plain</denc:EncryptionProperty>"
		"<denc:EncryptionProperty Name=\"other\">x|5</denc:EncryptionProperty>");
	QVERIFY(writeFile(file, xml));
	CryptoDoc opened;
	QVERIFY(opened.open(file));
	QCOMPARE(opened.version(), 1);
	QCOMPARE(opened.keys().size(), 1);
	// The file yields a lock and no certificate, so the key is recognised by its lock alone.
	QVERIFY(opened.keys()[0].cert.isNull());
	QCOMPARE(opened.keys()[0].lock.type, Lock::ARCA1);
	// Two files from encrypt() and the added "plain" make three. The property named "other" gives
	// no row, although its value looks like a name and a size.
	QCOMPARE(opened.documentModel()->rowCount(), 3);
	QCOMPARE(opened.documentModel()->data(0), someFiles[0].first);
	QCOMPARE(opened.documentModel()->fileSize(0), quint64(someFiles[0].second.size()));
	QCOMPARE(opened.documentModel()->data(2), "plain");
	QCOMPARE(opened.documentModel()->fileSize(2), 0u);
	// Listed, not decrypted: nothing to save or open.
	QCOMPARE(opened.documentModel()->save(0, path(QStringLiteral("out"))), QString());
	QVERIFY(!QFile::exists(path(QStringLiteral("out"))));
	QVERIFY(warnings->seen.isEmpty());
}

void CryptoDocTest::keys()
{
	// Two key objects are made from the same EC certificate, to show that equality goes by content
	// and not by object.
	const CryptoDoc::Key ec(card->cert(CardToken::EC)), ec2(card->cert(CardToken::EC)), rsa(card->cert(CardToken::RSA));
	QCOMPARE(ec.lock.type, Lock::PUBLIC_KEY);
	QCOMPARE(ec.lock.pk_type, PKType::ECC);
	QCOMPARE(rsa.lock.pk_type, PKType::RSA);
	QCOMPARE(ec.lock.ec_type, SECP_384_R1);
	const QByteArray der = card->cert(CardToken::EC).toDer();
	QCOMPARE(ec.lock.bytesParam(Lock::Cert), std::vector<uint8_t>(der.cbegin(), der.cend()));
	// The bare key: the point for EC (uncompressed P-256), the PKCS#1 key for RSA.
	QCOMPARE(ec.lock.bytesParam(Lock::RecipientKey).size(), size_t(65));
	QCOMPARE(ec.lock.bytesParam(Lock::RecipientKey)[0], 4);
	// 0x30 is the DER tag of a SEQUENCE, with which a PKCS#1 public key begins.
	QCOMPARE(rsa.lock.bytesParam(Lock::RecipientKey)[0], 0x30);
	QVERIFY(ec == ec2);
	QVERIFY(ec != rsa);
	// A lock with the same recipient key is the same key.
	CryptoDoc::Key fromLock(ec.lock);
	fromLock.lock.type = Lock::SERVER;
	fromLock.lock.label = "other";
	QVERIFY(fromLock == ec);
	CryptoDoc::Key password;
	password.lock.type = Lock::PASSWORD;
	// The password lock even gets the recipient key of the EC lock. It still does not equal
	// itself, so the type of the lock rules the comparison out before the key bytes count.
	password.lock.setParam(Lock::RecipientKey, ec.lock.bytesParam(Lock::RecipientKey));
	QVERIFY(!(password == password));
	// Keys without any key data are not equal either. Otherwise two empty keys would be taken for
	// the same recipient.
	QVERIFY(!(CryptoDoc::Key(QSslCertificate()) == CryptoDoc::Key(QSslCertificate())));

	CryptoDoc doc;
	doc.clear(path(QStringLiteral("k.arca2")), 2);
	doc.addKey(ec);
	doc.addKey(rsa);
	// A second object for the same certificate is a duplicate: it is refused with a warning, and
	// the list stays at two.
	doc.addKey(ec2);
	QCOMPARE(doc.keys().size(), 2);
	QCOMPARE(warnings->seen.size(), 1);
	QCOMPARE(warnings->seen[0].title, "Failed to add key");
	QCOMPARE(warnings->seen[0].text, "Key already exists");
	// Keys are removed by index and the rest move up, so the RSA key that stood at 1 is now at 0.
	doc.removeKey(0);
	QCOMPARE(doc.keys().size(), 1);
	QVERIFY(doc.keys()[0] == rsa);
	doc.clearKeys();
	QVERIFY(doc.keys().isEmpty());
}

void CryptoDocTest::changesRefused()
{
	CryptoDoc unnamed;
	// A document without a name takes neither keys nor files. Both calls also show warnings, which
	// are dropped further down before the counting starts.
	unnamed.addKey(CryptoDoc::Key(card->cert(CardToken::EC)));
	QVERIFY(unnamed.keys().isEmpty());
	QVERIFY(!unnamed.documentModel()->addFile(QStringLiteral(QSCRIVO_TEST_DIR "/CMakeLists.txt")));

	const QString file = path(QStringLiteral("pw.arca2"));
	auto doc = newDoc(file, 2, someFiles);
	QVERIFY(doc);
	QVERIFY(doc->encrypt({}, QStringLiteral("label"), "secret"));
	QVERIFY(doc->isEncrypted());
	QCOMPARE(doc->state(), torvik::qscrivo4::CryptoEncrypted);
	// Starts the count anew, so that the titles below belong to the five refused calls on the
	// encrypted document, in the order of the calls.
	warnings->seen.clear();
	doc->addKey(CryptoDoc::Key(card->cert(CardToken::EC)));
	doc->removeKey(0);
	doc->clearKeys();
	QVERIFY(!doc->documentModel()->addFile(path(QStringLiteral("in/first.txt"))));
	QVERIFY(!doc->documentModel()->removeItem(0));
	// The one key is the password lock made by encrypt(). None of the three key calls above
	// changed the list.
	QCOMPARE(doc->keys().size(), 1);
	QCOMPARE(warnings->titles(), QStringList({ "Failed to add key", "Failed to remove key", "Failed to remove key",
		"Failed to add file", "Failed remove document from container" }));
	for(const auto &s: std::as_const(warnings->seen))
		QCOMPARE(s.text, "Container is encrypted");
	QCOMPARE(warnings->seen.size(), 5);
	// The function returns true when the change has to be refused, and a document that is not open
	// counts as well. It shows its own text, which makes this the sixth warning.
	QCOMPARE(unnamed.isEncryptedWarning(QStringLiteral("T")), true);
	QCOMPARE(warnings->seen.last().text, "Container is not open");
	// Encrypting an encrypted document does nothing and says nothing.
	QVERIFY(!doc->encrypt());
	QCOMPARE(warnings->seen.size(), 6);
}

void CryptoDocTest::encryptNeedsNameAndKeys()
{
	auto doc = newDoc(path(QStringLiteral("none.arca2")), 2, someFiles);
	QVERIFY(doc);
	// The document has a name and files but neither a key nor a password, so there is no one to
	// encrypt for.
	QVERIFY(!doc->encrypt());
	CryptoDoc unnamed;
	// Refused with the second of the three warnings, since the document has no name. Passing a
	// password in the next call does not help: without a name, encryption stops with "Container is
	// not open".
	unnamed.addKey(CryptoDoc::Key(card->cert(CardToken::EC)));
	QVERIFY(!unnamed.encrypt({}, {}, "secret"));
	QCOMPARE(warnings->titles(), QStringList({ "Failed to encrypt document", "Failed to add key",
		"Failed to encrypt document" }));
	QCOMPARE(warnings->seen[0].text, "No recipients specified");
	QCOMPARE(warnings->seen[1].text, "Container is not open");
	QCOMPARE(warnings->seen[2].text, "Container is not open");
	// Only the folder of source files is there, so the refused calls did not even create an empty
	// container.
	QVERIFY(entries(work.path()) == QStringList { QStringLiteral("in") });
}

void CryptoDocTest::password_data()
{
	QTest::addColumn<QByteArray>("secret");
	QTest::newRow("ASCII") << QByteArray("correct horse");
	// The literal is split because a hex escape takes every hex digit that follows. Unsplit, the
	// "e" after \xa4 would become part of the escape.
	QTest::newRow("UTF-8") << QByteArray("P\xc3\xa4" "ev\xe2\x82\xac");
}

void CryptoDocTest::password()
{
	QFETCH(QByteArray, secret);
	const QString file = path(QStringLiteral("pw.arca2"));
	auto doc = newDoc(file, 2, someFiles);
	QVERIFY(doc);
	// The empty first argument keeps the document's own file name as the target, as the check of
	// fileName() shows.
	QVERIFY(doc->encrypt({}, QStringLiteral("My label"), secret));
	QVERIFY(warnings->seen.isEmpty());
	QVERIFY(doc->isEncrypted());
	QCOMPARE(doc->fileName(), file);
	QCOMPARE(doc->version(), 2);
	// One password lock with 600,000 iterations, named by the label.
	QCOMPARE(doc->keys().size(), 1);
	// The lock is copied out of the document. Decrypting empties the list of keys, and a reference
	// into it would then point to nothing.
	const Lock lock = doc->keys()[0].lock;
	QCOMPARE(lock.type, Lock::PASSWORD);
	QCOMPARE(lock.intParam(Lock::KdfIterations), 600000);
	// The stored label is not the plain text given to encrypt(). It is a set of fields, with the
	// user's text under "label" and the kind of lock under "type".
	QCOMPARE(Lock::parseLabel(lock.label)["label"], "My label");
	QCOMPARE(Lock::parseLabel(lock.label)["type"], "pw");
	QCOMPARE(doc->documentModel()->rowCount(), 0);
	QVERIFY(doc->keys()[0].cert.isNull());

	// A password lock without the password is not tried.
	QVERIFY(!doc->decrypt(&lock));
	QCOMPARE(warnings->seen.size(), 1);
	QCOMPARE(warnings->seen[0].title, "Failed to decrypt document");
	QCOMPARE(warnings->seen[0].text, "You do not have the key to decrypt this document");
	// A wrong password has its own message with details, different from the one for a missing
	// password. The document stays encrypted, so the right password can be tried next on the same
	// object.
	QVERIFY(!doc->decrypt(&lock, "wrong"));
	QCOMPARE(warnings->seen.size(), 2);
	QCOMPARE(warnings->seen[1].text, "Wrong password.");
	QVERIFY(!warnings->seen[1].details.isEmpty());
	QVERIFY(doc->isEncrypted());

	QVERIFY(doc->decrypt(&lock, secret));
	QCOMPARE(warnings->seen.size(), 2);
	QVERIFY(!doc->isEncrypted());
	QCOMPARE(doc->state(), torvik::qscrivo4::CryptoPlain);
	// Password locks do not stay as keys.
	QVERIFY(doc->keys().isEmpty());
	QCOMPARE(doc->documentModel()->rowCount(), 2);
	QCOMPARE(doc->documentModel()->data(1), someFiles[1].first);
	QCOMPARE(doc->documentModel()->mime(1), "application/octet-stream");
	QCOMPARE(doc->documentModel()->fileSize(1), quint64(someFiles[1].second.size()));
	for(int i = 0; i < 2; ++i)
		QCOMPARE(rowBytes(*doc, i, work.path()), someFiles[i].second);

	// The decrypted files can be encrypted again, for a new password.
	const QString again = path(QStringLiteral("again.arca2"));
	// Given a file name, encrypt() writes there. The list of keys was empty, so the new password
	// lock is at index 0.
	QVERIFY(doc->encrypt(again, {}, "new"));
	QVERIFY(doc->isEncrypted());
	const Lock second = doc->keys()[0].lock;
	QVERIFY(doc->decrypt(&second, "new"));
	QCOMPARE(rowBytes(*doc, 1, work.path()), someFiles[1].second);
}

void CryptoDocTest::passwordContainerForTheReference()
{
	const QString file = path(QStringLiteral("ref.arca2"));
	auto doc = newDoc(file, 2, someFiles);
	QVERIFY(doc);
	QVERIFY(doc->encrypt({}, QStringLiteral("reference"), "open sesame"));
	// The folder for the decrypted files is made before the program starts.
	QVERIFY(QDir().mkpath(path(QStringLiteral("ref"))));
	QProcess python;
	python.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
	python.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral(QSCRIVO_ARCA2REF), QStringLiteral("decrypt"), file,
		path(QStringLiteral("ref")), QStringLiteral("--password"), QStringLiteral("open sesame") });
	// Waits up to two minutes. A program that hangs or cannot be started fails here, before its
	// exit code is looked at.
	QVERIFY(python.waitForFinished(120000));
	QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
	const QList<QByteArray> lines = python.readAllStandardOutput().split('\n');
	// The program prints one line for each file, with the name, a tab and the size: "first.txt"
	// with 10, then the second file with 70004. It writes the contents to files named by their
	// index, which are compared below.
	QCOMPARE(lines.value(0), someFiles[0].first.toUtf8() + '\t' + QByteArray::number(someFiles[0].second.size()));
	QCOMPARE(lines.value(1), someFiles[1].first.toUtf8() + '\t' + QByteArray::number(someFiles[1].second.size()));
	QCOMPARE(readFile(path(QStringLiteral("ref/0"))), someFiles[0].second);
	QCOMPARE(readFile(path(QStringLiteral("ref/1"))), someFiles[1].second);
}

// Covers both versions and three kinds of key, with the type of lock each should give: ARCA1 for
// version 1, PUBLIC_KEY for version 2, and SERVER for version 2 when the key server is in use.
void CryptoDocTest::withCard_data()
{
	QTest::addColumn<int>("kind");
	QTest::addColumn<int>("version");
	QTest::addColumn<bool>("viaServer");
	QTest::addColumn<int>("lockType");
	QTest::newRow("EC, version 1") << int(CardToken::EC) << 1 << false << int(Lock::ARCA1);
	QTest::newRow("RSA, version 1") << int(CardToken::RSA) << 1 << false << int(Lock::ARCA1);
	QTest::newRow("EC, version 2") << int(CardToken::EC) << 2 << false << int(Lock::PUBLIC_KEY);
	QTest::newRow("RSA, version 2") << int(CardToken::RSA) << 2 << false << int(Lock::PUBLIC_KEY);
	QTest::newRow("EC, version 2, key server") << int(CardToken::EC) << 2 << true << int(Lock::SERVER);
	QTest::newRow("RSA, version 2, key server") << int(CardToken::RSA) << 2 << true << int(Lock::SERVER);
	QTest::newRow("EC P-384, version 1") << int(CardToken::EC384) << 1 << false << int(Lock::ARCA1);
	QTest::newRow("EC P-384, version 2, key server") << int(CardToken::EC384) << 2 << true << int(Lock::SERVER);
}

void CryptoDocTest::withCard()
{
	QFETCH(int, kind);
	QFETCH(int, version);
	QFETCH(bool, viaServer);
	QFETCH(int, lockType);
	// The other recipient has a different kind of key from the card in use: RSA beside the EC
	// P-256 card, and EC beside the RSA and P-384 ones. The container therefore always has a lock
	// that this card cannot open.
	const auto k = CardToken::KeyKind(kind), other = k == CardToken::EC ? CardToken::RSA : CardToken::EC;
	// The setting is read when the container is encrypted, so it is set before that. cleanup()
	// clears it again.
	Settings::ARCA2_USE_KEYSERVER.assign(viaServer);
	card->use(k);
	const QString file = path(version == 1 ? QStringLiteral("card.arca") : QStringLiteral("card.arca2"));
	auto doc = newDoc(file, version, someFiles);
	QVERIFY(doc);
	// The foreign key is added first, so the lock of the card is at index 1. Taking simply the
	// first lock would fail.
	doc->addKey(CryptoDoc::Key(card->cert(other)));
	doc->addKey(CryptoDoc::Key(card->cert(k)));
	// The server keeps its capsules from one test to the next, so only the difference is checked:
	// one for each of the two recipients with the key server, and none without it.
	const size_t capsules = keyServer->server().capsules().size();
	QVERIFY(doc->encrypt());
	QVERIFY(warnings->seen.isEmpty());
	QCOMPARE(keyServer->server().capsules().size(), capsules + (viaServer ? 2 : 0));
	// One key per lock, without certificates.
	QCOMPARE(doc->keys().size(), 2);
	QCOMPARE(int(doc->keys()[1].lock.type), lockType);
	QVERIFY(doc->keys()[1].cert.isNull());
	// The key made from the lock has no certificate, yet it equals the key made from the card's
	// certificate, because the recipient key is the same in both.
	QVERIFY(doc->keys()[1] == CryptoDoc::Key(card->cert(k)));
	QCOMPARE(int(doc->locks().size()), 2);
	QVERIFY(doc->canDecrypt(card->cert(k)));
	QVERIFY(!doc->canDecrypt(QSslCertificate()));

	// No lock named: the one of the card's authentication certificate.
	PinFiller filler({ QLatin1String(CardToken::pin) });
	QVERIFY(doc->decrypt(nullptr));
	// One PIN entry is enough for the whole decryption.
	QCOMPARE(filler.seen.size(), 1);
	QVERIFY(warnings->seen.isEmpty());
	QCOMPARE(doc->documentModel()->rowCount(), 2);
	for(int i = 0; i < 2; ++i)
		QCOMPARE(rowBytes(*doc, i, work.path()), someFiles[i].second);
	// Both public-key locks stay as keys: the files can be encrypted for them again.
	QCOMPARE(doc->keys().size(), 2);
	QVERIFY(doc->keys()[0] == CryptoDoc::Key(card->cert(other)));
	const QString again = path(version == 1 ? QStringLiteral("again.arca") : QStringLiteral("again.arca2"));
	QVERIFY(doc->encrypt(again));
	QCOMPARE(int(doc->keys()[1].lock.type), lockType);
	// A copy again, since decrypt() changes the list of keys the lock comes from.
	const Lock lock = doc->keys()[1].lock;
	// The first answer is used up, so a new one is supplied for the second PIN entry.
	filler.setAnswers({ QLatin1String(CardToken::pin) });
	QVERIFY(doc->decrypt(&lock));
	QCOMPARE(rowBytes(*doc, 1, work.path()), someFiles[1].second);
	QVERIFY(warnings->seen.isEmpty());
}

void CryptoDocTest::cardFailures_data()
{
	QTest::addColumn<QString>("control");
	QTest::addColumn<QStringList>("answers");
	QTest::addColumn<QString>("text");
	// A cancelled PIN entry shows nothing.
	QTest::newRow("cancelled") << QString() << QStringList { QString() } << QString();
	// No answers, because no PIN entry is expected: the locked state is noticed before the user is
	// asked.
	QTest::newRow("locked") << "token_flags_set=0x40000" << QStringList() << "PIN locked";
	QTest::newRow("device error") << "login=0x30" << QStringList { CardToken::pin }
		<< "Please check your internet connection and network settings.";
}

void CryptoDocTest::cardFailures()
{
	QFETCH(QString, control);
	QFETCH(QStringList, answers);
	QFETCH(QString, text);
	card->use(CardToken::EC);
	auto doc = newDoc(path(QStringLiteral("f.arca2")), 2, someFiles);
	QVERIFY(doc);
	doc->addKey(CryptoDoc::Key(card->cert(CardToken::EC)));
	QVERIFY(doc->encrypt());
	// The control that the other tests run with is kept in the map beside the faulty one.
	QMap<QString,QString> values { { QStringLiteral("emulate_oaep"), QStringLiteral("1") } };
	// A control is written as name=value and split at the first sign, so "login=0x30" becomes the
	// name "login" with the value "0x30".
	if(!control.isEmpty())
		values.insert(control.section(QLatin1Char('='), 0, 0), control.section(QLatin1Char('='), 1));
	// Set after encrypt(), so that the fault meets the decryption alone.
	card->module().set(values);
	PinFiller filler(answers);
	QVERIFY(!doc->decrypt(nullptr));
	// The number of PIN entries has to match the number of answers: one for the cancelled entry
	// and the device error, and none for the locked PIN.
	QCOMPARE(filler.seen.size(), answers.size());
	QCOMPARE(warnings->seen.size(), text.isEmpty() ? 0 : 1);
	if(!text.isEmpty())
	{
		QCOMPARE(warnings->seen[0].title, "Failed to decrypt document");
		QCOMPARE(warnings->seen[0].text, text);
	}
	// Still encrypted, nothing changed.
	QVERIFY(doc->isEncrypted());
	QCOMPARE(doc->keys().size(), 1);
	QCOMPARE(doc->documentModel()->rowCount(), 0);
}

void CryptoDocTest::noKeyForTheCard()
{
	// The card in use holds the EC key, while the container is made for the RSA key alone. The
	// mismatch is found from the certificates, so the user is not asked for a PIN.
	card->use(CardToken::EC);
	auto doc = newDoc(path(QStringLiteral("rsa.arca2")), 2, someFiles);
	QVERIFY(doc);
	doc->addKey(CryptoDoc::Key(card->cert(CardToken::RSA)));
	QVERIFY(doc->encrypt());
	QVERIFY(!doc->canDecrypt(card->cert(CardToken::EC)));
	PinFiller filler;
	QVERIFY(!doc->decrypt(nullptr));
	QCOMPARE(filler.seen.size(), 0);
	QCOMPARE(warnings->seen.size(), 1);
	QCOMPARE(warnings->seen[0].text, "You do not have the key to decrypt this document");
	// A lock that is not one of the container's is not tried either.
	Lock foreign = doc->keys()[0].lock;
	foreign.encrypted_fmk.back() ^= 1;
	QVERIFY(!doc->decrypt(&foreign));
	QCOMPARE(warnings->seen.size(), 2);
	QCOMPARE(warnings->seen[1].text, "You do not have the key to decrypt this document");
	QCOMPARE(filler.seen.size(), 0);
}

void CryptoDocTest::chosenLockMatchesInEveryField()
{
	// Two password locks with the same label, each for its own password.
	const QString file = path(QStringLiteral("two.arca2"));
	{
		// The block ends the writer and its backend before the document opens the file they made.
		arcatest::SoftCryptoBackend crypto;
		// The secrets go by the position of the recipient: "first" opens lock 0 and "second" opens
		// lock 1.
		crypto.setSecret(0, std::string("first"));
		crypto.setSecret(1, std::string("second"));
		std::unique_ptr<ArcaWriter> writer(ArcaWriter::createWriter(2, file.toStdString(), nullptr, &crypto, nullptr));
		QVERIFY(writer);
		arcatest::MemorySource src({ { "a.txt", { 'a' } } });
		QCOMPARE(writer->encrypt(src, { Recipient::makeSymmetric("same", 1000), Recipient::makeSymmetric("same", 1000) }), 0);
	}
	CryptoDoc doc;
	QVERIFY(doc.open(file));
	const std::vector<Lock> locks = doc.locks();
	QCOMPARE(locks.size(), size_t(2));
	QCOMPARE(locks[0].label, locks[1].label);
	// The second lock is chosen on purpose. If it were looked up by its label, which both share,
	// the first would be found and "second" would be a wrong password for it.
	QVERIFY(doc.decrypt(&locks[1], "second"));
	QVERIFY(warnings->seen.isEmpty());
	QCOMPARE(rowBytes(doc, 0, work.path()), QByteArray("a"));
}

void CryptoDocTest::wrongKey()
{
	// A symmetric-key lock: the secret is the key itself.
	const QString file = path(QStringLiteral("key.arca2"));
	{
		arcatest::SoftCryptoBackend crypto;
		// The key is 32 bytes of 0x11. The attempt below with 0x12 in every byte has the right
		// length and the wrong value.
		crypto.setDefaultSecret(std::vector<uint8_t>(32, 0x11));
		std::unique_ptr<ArcaWriter> writer(ArcaWriter::createWriter(2, file.toStdString(), nullptr, &crypto, nullptr));
		QVERIFY(writer);
		arcatest::MemorySource src({ { "k.txt", { 'k' } } });
		// With 0 iterations the lock is of the type SYMMETRIC_KEY, as checked below, and the
		// secret is used without being derived from a password.
		QCOMPARE(writer->encrypt(src, { Recipient::makeSymmetric("key", 0) }), 0);
	}
	CryptoDoc doc;
	QVERIFY(doc.open(file));
	const Lock lock = doc.locks().at(0);
	QCOMPARE(lock.type, Lock::SYMMETRIC_KEY);
	// The message speaks of a key here, where password() gets "Wrong password." The failed attempt
	// leaves the document usable for the right key.
	QVERIFY(!doc.decrypt(&lock, QByteArray(32, '\x12')));
	QCOMPARE(warnings->seen.size(), 1);
	QCOMPARE(warnings->seen[0].text, "Wrong key.");
	QVERIFY(doc.decrypt(&lock, QByteArray(32, '\x11')));
	QCOMPARE(rowBytes(doc, 0, work.path()), QByteArray("k"));
}

void CryptoDocTest::sameNamesInFolders()
{
	// Two files of the same name in two folders decrypt into two rows named "x.txt".
	const QString file = path(QStringLiteral("folders.arca2"));
	const QList<QByteArray> contents { "the first of two", "the second of two" };
	// The folders differ and the file names are the same. A temporary file named by the file name
	// alone would let the second file overwrite the first.
	arcatest::MemorySource source({ { "a/x.txt", bytesOf(contents[0]) }, { "b/x.txt", bytesOf(contents[1]) } });
	QVERIFY(KeyContainer::write(file, source));
	CryptoDoc doc;
	QVERIFY(doc.open(file));
	QVERIFY(KeyContainer::decrypt(doc));
	CDocumentModel *model = doc.documentModel();
	QCOMPARE(model->rowCount(), 2);
	QCOMPARE(model->data(0), QStringLiteral("x.txt"));
	QCOMPARE(model->data(1), QStringLiteral("x.txt"));
	// Comparing the bytes shows that the rows are not mixed up, which their equal names could not
	// show.
	QVERIFY(savedRowsMatch(doc, work.path(), contents));

	// Each row opens (and is dragged as) its own copy, under its own name.
	DesktopOpens desktop;
	// Row 1 is opened before row 0, so the first URL belongs to the second row. Each copy has to
	// follow its row and not the order of opening.
	model->open(1);
	model->open(0);
	QCOMPARE(desktop.urls.size(), 2);
	const QString second = desktop.urls[0].toLocalFile(), first = desktop.urls[1].toLocalFile();
	QVERIFY(first != second);
	QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("x.txt"));
	QCOMPARE(QFileInfo(second).fileName(), QStringLiteral("x.txt"));
	QCOMPARE(readFile(first), contents[0]);
	QCOMPARE(readFile(second), contents[1]);
	// Asking again gives the path that was already handed to the desktop, so a row keeps one copy.
	QCOMPARE(model->saveToTemp(0), first);
	QCOMPARE(model->saveToTemp(1), second);

	// Removing a row deletes its copy only; the other row keeps its copy and its bytes.
	QVERIFY(model->removeItem(0));
	QVERIFY(!QFile::exists(first));
	QCOMPARE(readFile(second), contents[1]);
	// After the removal the old row 1 is row 0, and its copy has moved with it. A copy remembered
	// by row number would now belong to the wrong file.
	QCOMPARE(model->saveToTemp(0), second);
	QVERIFY(savedRowsMatch(doc, work.path(), { contents[1] }));
	QVERIFY(warnings->seen.isEmpty());
}

void CryptoDocTest::manyFiles_data()
{
	QTest::addColumn<int>("count");
	QTest::addColumn<qint64>("size");
	QTest::addColumn<QByteArray>("budget"); // bytes held in memory, all files together
	// A budget of 0 sends even the smallest file to the disk.
	QTest::newRow("5,000 small files") << 5000 << qint64(700) << QByteArray("0");
	// 16777216 bytes hold 16 files of 1 MiB, so about 1984 of the 2000 have to go to temporary
	// files.
	QTest::newRow("2,000 files of 1 MiB") << 2000 << qint64(1 << 20) << QByteArray("16777216");
}

void CryptoDocTest::manyFiles()
{
	QFETCH(int, count);
	QFETCH(qint64, size);
	QFETCH(QByteArray, budget);
	const QString file = path(QStringLiteral("many.arca2"));
	GeneratedFiles source(count, size);
	QVERIFY(KeyContainer::write(file, source));
	CryptoDoc doc;
	QVERIFY(doc.open(file));
	// Both counts are taken after open() and before decrypt(), so that the difference comes from
	// the decryption alone.
	const QStringList before = entries(QDir::tempPath());
	const int descriptors = openDescriptors();

	// Far more files go to temporary files than the usual descriptor limit allows open at once.
	qputenv("QSCRIVO_DECRYPT_MEMORY_LIMIT", budget);
	rlimit old {};
	QCOMPARE(getrlimit(RLIMIT_NOFILE, &old), 0);
	// Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
	// again without privileges.
	rlimit limit = old;
	limit.rlim_cur = 1024;
	QCOMPARE(setrlimit(RLIMIT_NOFILE, &limit), 0);
	// The result is kept and checked later. A failing check returns at once and would leave the
	// low limit and the variable in place for the tests that follow.
	const bool decrypted = KeyContainer::decrypt(doc);
	setrlimit(RLIMIT_NOFILE, &old);
	qunsetenv("QSCRIVO_DECRYPT_MEMORY_LIMIT");
	QVERIFY(decrypted);
	QVERIFY(warnings->seen.isEmpty());
	// The files wait in closed temporary files.
	QVERIFY2(openDescriptors() <= descriptors + 2, qPrintable(QString::number(openDescriptors() - descriptors)));
	// Shows that the files really went to the disk: for 2000 files more than 1000 new entries are
	// expected. This allows for those that stayed in memory.
	QVERIFY(entries(QDir::tempPath()).size() > before.size() + count / 2);

	CDocumentModel *model = doc.documentModel();
	QCOMPARE(model->rowCount(), count);
	for(int row = 0; row < count; ++row)
		QCOMPARE(model->fileSize(row), quint64(size));
	// The first two, the middle and the last two rows, for 2000 files 0, 1, 1000, 1998 and 1999.
	// The sizes are checked for every row above.
	for(int row : { 0, 1, count / 2, count - 2, count - 1 })
	{
		QCOMPARE(model->data(row), QString::fromLatin1(GeneratedFiles::name(row)));
		QVERIFY(rowBytes(doc, row, work.path()) == GeneratedFiles::content(row, size));
	}
	// Reading a file holds its descriptor only meanwhile.
	QVERIFY(openDescriptors() <= descriptors + 2);
	// Closing the document deletes its temporary files, and the folder has to look exactly as it
	// did before the decryption.
	doc.clear();
	QCOMPARE(entries(QDir::tempPath()), before);
}

void CryptoDocTest::temporaryFolderFails_data()
{
	QTest::addColumn<QString>("folder"); // "full" (a full disk), "file", "missing"
	QTest::addColumn<QString>("reason"); // in the details
	QTest::newRow("full disk") << "full" << "No space left on device";
	QTest::newRow("a file, no folder") << "file" << "Cannot create a file in the folder";
	QTest::newRow("missing folder") << "missing" << "does not exist";
}

void CryptoDocTest::temporaryFolderFails()
{
	QFETCH(QString, folder);
	QFETCH(QString, reason);
	QString temp;
	if(folder == QLatin1String("full"))
	{
		// A really full disk needs a small file system prepared outside the test. Its folder comes
		// from the environment, and without it the row is skipped and not counted as failed.
		temp = qEnvironmentVariable("QSCRIVO_SMALL_TMPFS");
		if(temp.isEmpty())
			QSKIP("A full disk needs tests/tools/with-small-tmpfs");
	}
	else
	{
		// For "missing" this path is never created, and for "file" an ordinary file is put where
		// the folder should be.
		temp = path(folder);
		if(folder == QLatin1String("file"))
			QVERIFY(writeFile(temp, "a file"));
	}
	// The first file fits on the small disk, the second does not.
	const QString file = path(QStringLiteral("spill.arca2"));
	GeneratedFiles source(3, 600 * 1024);
	// The container is written and opened while the usual temporary folder is still in force, so
	// the failure can only come from decrypt().
	QVERIFY(KeyContainer::write(file, source));
	CryptoDoc doc;
	QVERIFY(doc.open(file));
	const QByteArray tmpdir = qgetenv("TMPDIR");
	// QDir::tempPath() takes its folder from TMPDIR on Unix. With the memory limit at 0 as well,
	// the first decrypted file already has to go there.
	qputenv("TMPDIR", temp.toLocal8Bit());
	qputenv("QSCRIVO_DECRYPT_MEMORY_LIMIT", "0");
	const bool decrypted = KeyContainer::decrypt(doc);
	// Both variables are put back before the result is checked, as a failing check would leave
	// them set for the later tests.
	qputenv("TMPDIR", tmpdir);
	qunsetenv("QSCRIVO_DECRYPT_MEMORY_LIMIT");
	QVERIFY(!decrypted);
	QCOMPARE(warnings->seen.size(), 1);
	QCOMPARE(warnings->seen[0].title, "Failed to decrypt document");
	// Not the network's fault: the folder is named.
	QCOMPARE(warnings->seen[0].text, QStringLiteral("The decrypted files could not be written to the temporary folder %1. "
		"Check that its disk has free space and that the folder can be written.").arg(temp));
	QVERIFY2(warnings->seen[0].details.contains(reason), qPrintable(warnings->seen[0].details));
	QVERIFY(doc.isEncrypted());
	QCOMPARE(doc.documentModel()->rowCount(), 0);
	// The file that did fit before the disk was full has to be gone as well. For the other two
	// rows there is no folder to look into.
	if(folder == QLatin1String("full"))
		QCOMPARE(entries(temp), QStringList());
	// With room again, the same document decrypts.
	QVERIFY(KeyContainer::decrypt(doc));
	// The failed attempt left no rows behind, so the second one gives the three files and not
	// more.
	QCOMPARE(doc.documentModel()->rowCount(), 3);
	QVERIFY(rowBytes(doc, 1, work.path()) == GeneratedFiles::content(1, 600 * 1024));
}

void CryptoDocTest::payloadCutAtItsStart_data()
{
	QTest::addColumn<int>("kept"); // bytes of the payload left
	// Each length is a row of its own. At 0 the payload is missing altogether, and the other
	// lengths end it inside or shortly after its opening bytes.
	for(int kept : { 0, 1, 11, 12, 27, 28, 40 })
		QTest::newRow(qPrintable(QStringLiteral("%1 bytes").arg(kept))) << kept;
}

void CryptoDocTest::payloadCutAtItsStart()
{
	QFETCH(int, kept);
	const QString file = path(QStringLiteral("cut.arca2"));
	arcatest::MemorySource source({ { "a.txt", bytesOf("some text to decrypt") } });
	QVERIFY(KeyContainer::write(file, source));
	const QByteArray data = readFile(file);
	// The length of the header stands in bytes 5 to 8, highest byte first, after the magic and the
	// version. The bytes 00 00 01 2C give 256 + 44 = 300. The casts to uchar matter, because a
	// plain char of 0x80 or more can be negative and would spoil the sum.
	const qint64 header = qint64(uchar(data[5])) << 24 | uchar(data[6]) << 16 | uchar(data[7]) << 8 | uchar(data[8]);
	// The payload starts after 9 bytes, the header and 32 more bytes. With a header of 300 and 12
	// bytes kept, the file is cut to 9 + 300 + 32 + 12 = 353 bytes.
	QVERIFY(QFile::resize(file, 9 + header + 32 + kept));
	CryptoDoc doc;
	// Opening needs no more than the part before the payload, so it succeeds for each length. The
	// damage shows when the document is decrypted.
	QVERIFY(doc.open(file));
	QVERIFY(!KeyContainer::decrypt(doc));
	QCOMPARE(warnings->seen.size(), 1);
	QCOMPARE(warnings->seen[0].text, "Corrupted or tampered file.");
	QVERIFY2(!warnings->seen[0].details.contains(QLatin1String("Internal error")), qPrintable(warnings->seen[0].details));
	QVERIFY(doc.isEncrypted());
}

void CryptoDocTest::foreignArchiveWithFoldersAndLinks()
{
	// A folder tree as GNU tar's pax format stores it, in a container of another writer.
	const QString tree = path(QStringLiteral("tree"));
	const QMap<QString, QByteArray> contents {
		{ QStringLiteral("report.txt"), "the report" },
		{ QStringLiteral("deep.txt"), "deep in the tree" },
		{ QStringLiteral("r\u00e9sum\u00e9.txt"), "a summary" },
	};
	QVERIFY(QDir().mkpath(tree + QStringLiteral("/docs/sub/deeper")));
	QVERIFY(QDir().mkpath(tree + QStringLiteral("/empty")));
	QVERIFY(writeFile(tree + QStringLiteral("/docs/report.txt"), contents[QStringLiteral("report.txt")]));
	QVERIFY(writeFile(tree + QStringLiteral("/docs/sub/deeper/deep.txt"), contents[QStringLiteral("deep.txt")]));
	QVERIFY(writeFile(tree + QStringLiteral("/r\u00e9sum\u00e9.txt"), contents[QStringLiteral("r\u00e9sum\u00e9.txt")]));
	// A hard link, which tar stores as a further name of a file already in the archive. Both names
	// end in "report.txt", so the row has the same name whichever of the two tar meets first.
	QCOMPARE(QProcess::execute(QStringLiteral("ln"), { tree + QStringLiteral("/docs/report.txt"), tree + QStringLiteral("/report.txt") }), 0);
	// The targets of the two symbolic links are relative to the tree. One points to a file and one
	// to a folder, and both count as links in the warning.
	QVERIFY(QFile::link(QStringLiteral("docs/report.txt"), tree + QStringLiteral("/report link")));
	QVERIFY(QFile::link(QStringLiteral("docs"), tree + QStringLiteral("/docs link")));
	const QString tar = path(QStringLiteral("tree.tar")), file = path(QStringLiteral("tree.arca2"));
	QCOMPARE(QProcess::execute(QStringLiteral("tar"), { QStringLiteral("--format=pax"), QStringLiteral("-cf"), tar,
		QStringLiteral("-C"), tree, QStringLiteral(".") }), 0);
	QProcess python;
	python.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
	// The reference program packs the finished tar file as it is, so the document meets entries
	// that its own writer does not make from a list of files.
	python.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral(QSCRIVO_ARCA2REF), QStringLiteral("forge"), file,
		QStringLiteral("--password"), QStringLiteral("pw"), QStringLiteral("--iterations"), QStringLiteral("1000"),
		QStringLiteral("--tar"), tar });
	QVERIFY(python.waitForFinished(120000));
	QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());

	CryptoDoc doc;
	QVERIFY(doc.open(file));
	const Lock lock = doc.keys().at(0).lock;
	QVERIFY(doc.decrypt(&lock, "pw"));
	// The files, each once, under their own names; the links are named to the user.
	CDocumentModel *model = doc.documentModel();
	// The three regular files. The folders give no rows, not even the empty one, and they are not
	// counted in the warning.
	QCOMPARE(model->rowCount(), 3);
	QList<QByteArray> expected;
	QStringList names;
	// The order of the rows follows the archive, and tar takes that from the file system. The
	// expected contents are therefore collected by name in the order of the rows, and the names
	// are sorted before they are compared.
	for(int row = 0; row < model->rowCount(); ++row)
	{
		names.append(model->data(row));
		expected.append(contents.value(model->data(row)));
	}
	names.sort();
	QCOMPARE(names, QStringList(contents.keys()));
	QVERIFY(savedRowsMatch(doc, work.path(), expected));
	QCOMPARE(warnings->seen.size(), 1);
	QCOMPARE(warnings->seen[0].title, "Some entries were left out");
	QCOMPARE(warnings->seen[0].text, "The container holds entries that are not files. They were left out; its files were decrypted."
		"<br />Hard links, further names of files that were decrypted: 1<br />Symbolic links: 2");
}

void CryptoDocTest::outputFails_data()
{
	QTest::addColumn<QString>("file");
	// On Linux this device can be opened, and every write to it fails as on a full disk.
	QTest::newRow("full disk") << "/dev/full";
	QTest::newRow("no such folder") << "missing/folder/out.arca2";
}

void CryptoDocTest::outputFails()
{
	QFETCH(QString, file);
	// An absolute name is used as it is, and a relative one is placed in the work folder.
	auto doc = newDoc(file.startsWith(QLatin1Char('/')) ? file : path(file), 2, someFiles);
	QVERIFY(doc);
	QVERIFY(!doc->encrypt({}, {}, "pw"));
	// A full disk is not a network problem.
	QCOMPARE(warnings->seen.size(), 1);
	QCOMPARE(warnings->seen[0].title, "Failed to encrypt document");
	QCOMPARE(warnings->seen[0].text, "Cannot write the encrypted container.");
	QVERIFY(!warnings->seen[0].details.isEmpty());
	// The failed attempt leaves the document plain with both of its files, so it can be encrypted
	// again to another place.
	QVERIFY(!doc->isEncrypted());
	QCOMPARE(doc->documentModel()->rowCount(), 2);
	// The missing folder is not created on the way to the failure.
	QVERIFY(!QDir(path(QStringLiteral("missing"))).exists());
}

void CryptoDocTest::tamperedPayload_data()
{
	QTest::addColumn<QString>("damage");
	QTest::newRow("payload byte flipped") << "flip";
	QTest::newRow("tag cut short") << "cut";
}

void CryptoDocTest::tamperedPayload()
{
	QFETCH(QString, damage);
	// Every decrypted byte goes to a temporary file here.
	qputenv("QSCRIVO_DECRYPT_MEMORY_LIMIT", "0");
	const QString file = path(QStringLiteral("t.arca2"));
	auto doc = newDoc(file, 2, someFiles);
	QVERIFY(doc);
	QVERIFY(doc->encrypt({}, {}, "pw"));
	QByteArray data = readFile(file);
	// Both kinds of damage touch only the end of the file: one bit 30 bytes before the end, or the
	// last 5 bytes gone. The header stays whole, so open() succeeds and decrypt() has to find the
	// damage.
	if(damage == QLatin1String("flip"))
		data[data.size() - 30] = char(data[data.size() - 30] ^ 0x01);
	else
		data.chop(5);
	QVERIFY(writeFile(file, data));
	CryptoDoc opened;
	QVERIFY(opened.open(file));
	// Listed after the container is made and opened, so that the later comparison covers the
	// decryption alone.
	const QStringList before = entries(QDir::tempPath());
	const Lock lock = opened.keys()[0].lock;
	QVERIFY(!opened.decrypt(&lock, "pw"));
	qunsetenv("QSCRIVO_DECRYPT_MEMORY_LIMIT");
	QCOMPARE(warnings->seen.size(), 1);
	QCOMPARE(warnings->seen[0].text, "Corrupted or tampered file.");
	QCOMPARE(warnings->seen[0].details, "Crypto payload integrity check failed");
	// Nothing reached the document, nothing stayed on disk.
	QVERIFY(opened.isEncrypted());
	QCOMPARE(opened.documentModel()->rowCount(), 0);
	// With the memory limit at 0 the decrypted bytes were already on the disk when the check
	// failed, and these files had to be deleted again.
	QCOMPARE(entries(QDir::tempPath()), before);
}

void CryptoDocTest::containerCutAfterOpening()
{
	const QString file = path(QStringLiteral("u.arca2"));
	// Too large to sit in the reader's buffer.
	QByteArray noise(1 << 20, 0);
	// Random bytes do not compress, so the payload stays about as large as the 1 MiB of the
	// source. A repeated pattern would shrink to a small part of that.
	for(char &c: noise)
		c = char(QRandomGenerator::global()->generate());
	auto doc = newDoc(file, 2, { { QStringLiteral("noise.bin"), noise } });
	QVERIFY(doc);
	QVERIFY(doc->encrypt({}, {}, "pw"));
	// The file loses its payload after it was opened.
	const QByteArray data = readFile(file);
	const Lock lock = doc->keys()[0].lock;
	// Cuts the file right where the payload starts, with the same sum as in payloadCutAtItsStart()
	// and nothing kept. Here the document already knows the container from encrypt(), so the loss
	// comes after the header was read.
	QVERIFY(QFile::resize(file, 9 + (qint64(uchar(data[5])) << 24 | uchar(data[6]) << 16 | uchar(data[7]) << 8 | uchar(data[8])) + 32));
	QVERIFY(!doc->decrypt(&lock, "pw"));
	QCOMPARE(warnings->seen.size(), 1);
	QCOMPARE(warnings->seen[0].text, "Corrupted or tampered file.");
	QVERIFY(doc->isEncrypted());
	QCOMPARE(doc->documentModel()->rowCount(), 0);
}

void CryptoDocTest::failedEncryption_data()
{
	QTest::addColumn<int>("version");
	QTest::addColumn<int>("fault");
	QTest::addColumn<bool>("reachable");
	QTest::addColumn<bool>("password");
	QTest::addColumn<QString>("text");
	QTest::addColumn<QString>("details");
	const QString network = QStringLiteral("Please check your internet connection and network settings.");
	// The server can be reached and answers with a status the client does not accept. In the next
	// row it cannot be reached at all. The advice to the user is the same, and only the details
	// tell the two apart.
	QTest::newRow("key server refuses") << 2 << int(Fault::Status200) << true << false << network
		<< "The key server answered with HTTP status 200";
	QTest::newRow("no connection") << 2 << int(Fault::None) << false << false << network << "No connection";
	// Version 1 has no lock for a password. This has nothing to do with the network, so the text
	// must not point there, although the key server setting is on in this row too.
	QTest::newRow("no password in version 1") << 1 << int(Fault::None) << true << true
		<< "The files could not be encrypted." << "Invalid recipient type";
}

void CryptoDocTest::failedEncryption()
{
	QFETCH(int, version);
	QFETCH(int, fault);
	QFETCH(bool, reachable);
	QFETCH(bool, password);
	QFETCH(QString, text);
	QFETCH(QString, details);
	Settings::ARCA2_USE_KEYSERVER.assign(true);
	keyServer->server().setSendFault(Fault(fault));
	// Decides whether the key server can be reached. It is set before encrypt(), and put back to
	// reachable near the end of the test.
	QVERIFY(keyServer->installCentral(reachable));
	const QString file = path(version == 1 ? QStringLiteral("fail.arca") : QStringLiteral("fail.arca2"));
	auto doc = newDoc(file, version, someFiles);
	QVERIFY(doc);
	// The password row adds no certificate, so the password is its only recipient and the one
	// cause of the failure.
	if(!password)
		doc->addKey(CryptoDoc::Key(card->cert(CardToken::EC)));
	const QStringList before = entries(work.path());
	QVERIFY(!doc->encrypt({}, {}, password ? "pw" : QByteArray()));
	QCOMPARE(warnings->seen.size(), 1);
	QCOMPARE(warnings->seen[0].title, "Failed to encrypt document");
	QCOMPARE(warnings->seen[0].text, text);
	QCOMPARE(warnings->seen[0].details, details);
	// Nothing written, the document as it was.
	QCOMPARE(entries(work.path()), before);
	QVERIFY(!doc->isEncrypted());
	QCOMPARE(doc->documentModel()->rowCount(), 2);

	// A file the container was to replace stays as it was.
	QVERIFY(writeFile(file, "old content"));
	QVERIFY(!doc->encrypt({}, {}, password ? "pw" : QByteArray()));
	// Put back before the last checks, as a failing one returns at once and would leave the server
	// out of reach for later tests.
	QVERIFY(keyServer->installCentral(true));
	QCOMPARE(readFile(file), QByteArray("old content"));
	// The listing from before plus the old container, and nothing else, so no half-written file
	// stayed beside it. The list is sorted because entries() returns its names in order.
	QStringList expected = before + QStringList { QFileInfo(file).fileName() };
	expected.sort();
	QCOMPARE(entries(work.path()), expected);
}

void CryptoDocTest::changedFileFailsEncryption()
{
	const QString file = path(QStringLiteral("changed.arca2"));
	auto doc = newDoc(file, 2, someFiles);
	QVERIFY(doc);
	// Cuts the source from 10 bytes to 3 after it was added, so its size no longer fits the row.
	QVERIFY(QFile::resize(path(QStringLiteral("in/first.txt")), 3));
	QVERIFY(!doc->encrypt({}, {}, "pw"));
	QCOMPARE(warnings->seen.size(), 1);
	QCOMPARE(warnings->seen[0].text, "Cannot read file.");
	QVERIFY(warnings->seen[0].details.contains(QLatin1String("first.txt was changed after it was added")));
	QVERIFY(!QFile::exists(file));
	// Now the source is gone altogether. The user sees the same text as for the changed file, and
	// again no container is left behind.
	QVERIFY(QFile::remove(path(QStringLiteral("in/first.txt"))));
	QVERIFY(!doc->encrypt({}, {}, "pw"));
	QCOMPARE(warnings->seen.size(), 2);
	QCOMPARE(warnings->seen[1].text, "Cannot read file.");
	QVERIFY(!QFile::exists(file));
}

QSCRIVO_TEST_MAIN(CryptoDocTest)
#include "tst_cryptodoc.moc"
