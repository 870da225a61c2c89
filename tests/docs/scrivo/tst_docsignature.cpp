// A signature's verdict from its validation under the two policies, drawn from scripted
// exception trees and from real signatures, and the values shown of a signature.

#include "ApplicationTestMain.h"
#include "Corvania.h"
#include "ScriptedSignature.h"
#include "ScrivoLibrary.h"

#include "DocSignature.h"
#include "Scrivo.h"
#include "ScrivoConf.h"

#include <scrivo/Container.h>
#include <scrivo/Exception.h>
#include <scrivo/Library.h>
#include <scrivo/Signature.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <optional>

namespace {

const testpki::Pki &pki() { return testpki::Pki::instance(); }

// The helpers take std::string paths, so the name goes through Qt's file-name encoding, the one Qt
// itself uses when it opens files.
std::string path8(const QString &path) { return QFile::encodeName(path).toStdString(); }

// realSignatures() changes first.txt by name and at position 3, so this entry must keep its name
// and stay longer than three bytes.
const std::vector<signedcontainers::File> Files{{"first.txt", "first file\n"}, {"second.txt", "second file\n"}};

} // namespace

// QFETCH and addColumn carry values through QVariant, which needs these types declared as
// meta-types, outside any namespace and before their first use below.
Q_DECLARE_METATYPE(Tree)
Q_DECLARE_METATYPE(std::optional<Tree>)

class DocSignatureTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void status_data();
	void status();
	void lastError();
	void accessors();
	void withoutSignature();
	void realSignatures_data();
	void realSignatures();

private:
	// Holds the library's configuration and the containers that realSignatures() makes. It is
	// deleted with the test object, so after cleanupTestCase() has stopped the library.
	QTemporaryDir dir;
};

void DocSignatureTest::initTestCase()
{
	QVERIFY(dir.isValid());
	QVERIFY(scrivolibrary::start(dir.filePath(QStringLiteral("conf"))));
}

void DocSignatureTest::cleanupTestCase()
{
	scrivolibrary::stop();
}

// Each row scripts how validation ends under the newer and the older policy: an empty optional is
// a pass, a Tree is a failure with its code and nested causes. The remaining columns are the
// cutoff flag given to DocSignature and what must come out.
void DocSignatureTest::status_data()
{
	QTest::addColumn<std::optional<Tree>>("newer");
	QTest::addColumn<std::optional<Tree>>("older");
	QTest::addColumn<bool>("cutoff");
	QTest::addColumn<int>("status");
	QTest::addColumn<int>("warnings");
	// The policies asked, in order. This checks that a clear answer from the newer policy ends the
	// matter and that the older one is asked only after an inconclusive code.
	QTest::addColumn<QStringList>("asked");

	using O = std::optional<Tree>;
	const QStringList v2{"POLv2"}, both{"POLv2", "POLv1"};
	const int valid = DocSignature::Valid, warning = DocSignature::Warning, restricted = DocSignature::Restricted,
		invalid = DocSignature::Invalid, unknown = DocSignature::Unknown;

	QTest::newRow("valid") << O() << O() << false << valid << 0 << v2;
	// A failure without causes is its own cause.
	QTest::newRow("code 3 without causes") << O(Tree{3, {}}) << O() << false << invalid << 0 << v2;
	QTest::newRow("general failure without causes") << O(Tree{0, {}}) << O() << false << invalid << 0 << v2;
	// Code 6 counts as its own cause here and is inconclusive, so the older policy is asked. Its
	// pass gives Restricted, not Valid.
	QTest::newRow("unknown without causes") << O(Tree{6, {}}) << O() << false << restricted << 0 << both;
	// Only causes count when there are any: the top-level code is not a cause.
	QTest::newRow("top-level code ignored") << O(Tree{51, {{14, {}}}}) << O() << false << warning << 0 << v2;
	// These codes alone lower the verdict to Warning without setting any bit in warnings(), and
	// they are clear enough that the older policy is not asked.
	for(int code : {14, 15, 16, 17})
		QTest::addRow("warning %d", code) << O(Tree{0, {{code, {}}}}) << O() << false << warning << 0 << v2;
	for(int code : {6, 8, 9, 10, 20, 101, 102})
		QTest::addRow("no verdict %d, older policy passes", code) << O(Tree{0, {{code, {}}}}) << O() << false << restricted << 0 << both;
	QTest::newRow("no verdict under either policy") << O(Tree{0, {{6, {}}}}) << O(Tree{0, {{6, {}}}}) << false << unknown << 0 << both;
	QTest::newRow("14 and 6, the older policy is final") << O(Tree{0, {{14, {}}, {6, {}}}}) << O(Tree{0, {{14, {}}, {6, {}}}})
		<< false << unknown << 0 << both;
	// Under the newer policy alone, code 14 would mean Warning. Here code 6 forces the second
	// question, and an older policy that finds nothing worse than 14 gives Restricted.
	QTest::newRow("14 and 6, older finds only 14") << O(Tree{0, {{14, {}}, {6, {}}}}) << O(Tree{0, {{14, {}}}})
		<< false << restricted << 0 << both;
	// The second answer can also make things worse: 9 is inconclusive, then 55 under the older
	// policy is Invalid.
	QTest::newRow("older policy invalid") << O(Tree{0, {{9, {}}}}) << O(Tree{0, {{55, {}}}}) << false << invalid << 0 << both;
	// Tampering is never hidden behind a missing status: no second policy is asked.
	QTest::newRow("tampered and unknown") << O(Tree{0, {{6, {}}, {50, {}}}}) << O() << false << invalid << 0 << v2;
	QTest::newRow("unknown after tampered") << O(Tree{0, {{51, {}}, {20, {}}}}) << O() << false << invalid << 0 << v2;
	// The search must reach the deepest cause. Stopping at the inconclusive 6 would miss the 52
	// two levels below it and ask the older policy.
	QTest::newRow("tampered deep below unknown") << O(Tree{0, {{6, {{0, {{52, {}}}}}}}}) << O() << false << invalid << 0 << v2;
	QTest::newRow("revoked") << O(Tree{0, {{5, {}}}}) << O() << false << invalid << 0 << v2;
	QTest::newRow("19 is invalid") << O(Tree{0, {{19, {}}}}) << O() << false << invalid << 0 << v2;
	// Weak digests.
	QTest::newRow("SHA-1 reference") << O(Tree{0, {{12, {}}}}) << O() << false << warning << 4 << v2;
	QTest::newRow("SHA-1 method") << O(Tree{0, {{13, {}}}}) << O() << false << warning << 4 << v2;
	// The two results are independent: the nested 5 makes the status Invalid, while the 12 above
	// it still sets warning 4.
	QTest::newRow("12 with nested 5") << O(Tree{0, {{12, {{5, {}}}}}}) << O() << false << invalid << 4 << v2;
	// With the cutoff flag set, 12 and 13 count neither for the status nor for the warnings, so
	// nothing is left and the signature is Valid.
	QTest::newRow("SHA-1 archived in time") << O(Tree{0, {{12, {}}, {13, {}}}}) << O() << true << valid << 0 << v2;
	// Only the 13 itself is forgiven. Its nested 5 still counts, so skipping the whole branch
	// would wrongly give Valid.
	QTest::newRow("SHA-1 archived, revoked") << O(Tree{0, {{13, {{5, {}}}}}}) << O() << true << invalid << 0 << v2;
	QTest::newRow("SHA-1 and unknown") << O(Tree{0, {{13, {}}, {6, {}}}}) << O(Tree{0, {{13, {}}, {6, {}}}}) << false
		<< unknown << 4 << both;
}

void DocSignatureTest::status()
{
	QFETCH(std::optional<Tree>, newer);
	QFETCH(std::optional<Tree>, older);
	QFETCH(bool, cutoff);
	QFETCH(int, status);
	QFETCH(int, warnings);
	QFETCH(QStringList, asked);
	auto signature = std::make_shared<ScriptedSignature>();
	signature->newer = newer;
	signature->older = older;
	Scrivo doc;
	// The signature stays shared with the test, which reads the asked policies from it afterwards.
	// doc is declared first and so outlives s, whose parent() points to it.
	const DocSignature s(signature, &doc, cutoff);
	QCOMPARE(int(s.status()), status);
	QCOMPARE(s.warnings(), warnings);
	QCOMPARE(signature->asked, asked);
	QCOMPARE(s.archivedBeforeCutoff(), cutoff);
	QCOMPARE(s.parent(), &doc);
	// The error text belongs to the last policy asked. When 6 is followed by a pass under the
	// older policy, two were asked and the text must be empty although the newer one failed.
	QCOMPARE(s.lastError().isEmpty(), !(asked.size() == 2 ? older : newer).has_value());
}

void DocSignatureTest::lastError()
{
	// Code 6 leads on to the older policy, whose tree is written from the root down, one line for
	// each exception with its source position and code.
	auto signature = std::make_shared<ScriptedSignature>();
	signature->newer = Tree{0, {{6, {}}}};
	signature->older = Tree{0, {{55, {{54, {}}}}}};
	// The older policy's failure is the one kept.
	QCOMPARE(DocSignature(signature, nullptr).lastError(), QStringLiteral("Validate.cpp:0 code 0\nValidate.cpp:55 code 55\nValidate.cpp:54 code 54"));
	// The older tree is still set, but 19 is already Invalid under the newer policy, so it plays
	// no part. For this tree a readable sentence replaces the list of codes.
	signature->newer = Tree{0, {{16, {{19, {}}}}}};
	QCOMPARE(DocSignature(signature, nullptr).lastError(),
		QStringLiteral("The timestamp added to the signature must be taken before validity confirmation."));
}

void DocSignatureTest::accessors()
{
	auto signature = std::make_shared<ScriptedSignature>();
	// The blanks and the empty entry show the difference between the two accessors: roles() trims
	// but keeps the empty entry in its place, while role() leaves it out when joining.
	signature->roles = {"  Director ", "", "Member"};
	// Only the first and last of the four places are filled. The two between must come back as
	// empty strings, so that each position keeps its meaning.
	signature->place[0] = std::string(" ") + corvania::city + ' ';
	signature->place[3] = "XQ";
	// A leap day one second before midnight: read as local time instead of UTC, it would be
	// another instant wherever the zone is not UTC.
	signature->time = "2024-02-29T23:59:59Z";
	signature->profileText = "CAdES-BES";
	signature->policyId = "1.3.6.1.4.1.10015.1000.3.2.1";
	signature->signer = corvania::holder.cn();
	signature->imprint = {0xde, 0xad, 0xbe, 0xef};
	signature->certificate = pki().qualified.cert;
	const DocSignature s(signature, nullptr);
	QCOMPARE(s.roles(), (QStringList{"Director", "", "Member"}));
	QCOMPARE(s.role(), QStringLiteral("Director / Member"));
	QCOMPARE(s.locations(), (QStringList{corvania::city, "", "", "XQ"}));
	QCOMPARE(s.hashValue(), QByteArray::fromHex("deadbeef"));
	QCOMPARE(s.signingTime(), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59), Qt::UTC));
	QCOMPARE(s.signerName(), QString::fromStdString(corvania::holder.cn()));
	QCOMPARE(s.profile(), QStringLiteral("CAdES-BES"));
	QVERIFY(s.isCades() && s.isBES() && !s.isTimeStamp());
	QCOMPARE(s.policy(), QStringLiteral("1.3.6.1.4.1.10015.1000.3.2.1"));
	QCOMPARE(s.cert().serialNumber().isEmpty(), false);
	QCOMPARE(s.cert().subjectInfo(QSslCertificate::CommonName).value(0),
		QString::fromStdString(pki().qualified.cert.subjectName("CN")));
	QCOMPARE(s.signature(), signature.get());

	// The same scripted object gets new values and a new DocSignature, now with everything
	// optional empty: no role, a null time and a null certificate instead of an error.
	signature->roles = {};
	signature->time.clear();
	signature->profileText = "TimeStampToken";
	signature->certificate = {};
	const DocSignature ts(signature, nullptr);
	QCOMPARE(ts.role(), QString());
	QVERIFY(ts.signingTime().isNull());
	QVERIFY(ts.isTimeStamp() && !ts.isBES());
	QVERIFY(ts.cert().isNull());
}

void DocSignatureTest::withoutSignature()
{
	// With no signature behind it the object must still answer every call. The verdict is Invalid
	// rather than Unknown, and locations() keeps its four entries.
	const DocSignature none;
	QCOMPARE(int(none.status()), int(DocSignature::Invalid));
	QVERIFY(!none.signature());
	QCOMPARE(none.locations().size(), 4);
	QVERIFY(none.cert().isNull());
	QCOMPARE(int(DocSignature(nullptr, nullptr).status()), int(DocSignature::Invalid));
}

void DocSignatureTest::realSignatures_data()
{
	QTest::addColumn<QString>("change"); // "data", "signature value" or empty
	QTest::addColumn<QString>("method");
	QTest::addColumn<int>("status");
	QTest::addColumn<int>("warnings");
	// Without revocation data (baseline B-B) no verdict can be given yet.
	QTest::newRow("sound") << QString() << QString() << int(DocSignature::Unknown) << 0;
	// Also without revocation data, a changed byte makes it invalid, never unknown.
	QTest::newRow("flipped data byte") << "data" << QString() << int(DocSignature::Invalid) << 0;
	QTest::newRow("flipped signature value") << "signature value" << QString() << int(DocSignature::Invalid) << 0;
	// The weak digest is reported through warning 4 even though the missing revocation data leaves
	// the status Unknown.
	QTest::newRow("SHA-1") << QString() << "http://www.w3.org/2000/09/xmldsig#rsa-sha1" << int(DocSignature::Unknown) << 4;
}

void DocSignatureTest::realSignatures()
{
	QFETCH(QString, change);
	QFETCH(QString, method);
	QFETCH(int, status);
	QFETCH(int, warnings);
	// The tag becomes part of the file name, which keeps the rows apart in the shared folder. Its
	// spaces are replaced because the path later goes unquoted into a command line.
	const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
	signedcontainers::SignOptions options;
	options.method = method.toStdString();
	std::string path = signedcontainers::make(path8(dir.filePath(tag + QStringLiteral(".asice"))), Files, {&pki().qualified}, options);
	if(!change.isEmpty())
	{
		const std::string changed = path8(dir.filePath(tag + QStringLiteral("-changed.asice")));
		std::string ops = "flip first.txt 3";
		if(change == QLatin1String("signature value"))
		{
			std::string xml = testpki::readEntry(path, "META-INF/signatures0.xml");
			// The searched text is six characters long, so at + 6 is the first character after the
			// opening tag.
			const size_t at = xml.find("-SIG\">");
			QVERIFY(at != std::string::npos);
			char &c = xml[at + 6];
			// The character must really change: an A becomes B and anything else becomes A. Both
			// belong to the Base64 alphabet, so the text stays decodable.
			c = c == 'A' ? 'B' : 'A';
			testpki::writeFile(changed + ".xml", xml);
			ops = "put META-INF/signatures0.xml " + changed + ".xml";
		}
		std::string log;
		QCOMPARE(testpki::run("python3 " QSCRIVO_SOURCE_DIR "/tests/scrivo/ziptool.py " + path + " " + changed + " " + ops, &log), 0);
		path = changed;
	}
	Scrivo doc;
	// Opening succeeds for the changed containers too. Damage to signed content shows in the
	// signature's status, not as a failure to open.
	QVERIFY(doc.open(QString::fromStdString(path), nullptr));
	QCOMPARE(doc.signatures().size(), 1);
	const DocSignature s = doc.signatures().first();
	QCOMPARE(int(s.status()), status);
	QCOMPARE(s.warnings(), warnings);
	// No row expects Valid, so even the sound container must explain why it got no verdict.
	QVERIFY(!s.lastError().isEmpty());
}

QSCRIVO_TEST_MAIN(DocSignatureTest)
#include "tst_docsignature.moc"
