// The remote signers' pure parts: JSON escapes and bodies, codes shown to the user,
// short file names, service ids and what the log may show.

#include "Corvania.h"
#include "MobileProgress.h"
#include "RemoteSession.h"
#include "SmartIDProgress.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtTest/QTest>

// Feeds fixed inputs to the static helpers of RemoteSession, MobileProgress and SmartIDProgress
// and compares their results, with no window or network involved. Qt Test pairs the slots by name:
// a slot ending in _data fills a table, then the slot without that ending runs once for each row
// and fetches the columns by name. A column's name and type therefore have to match in both
// halves. The last two slots have no table and run once. The expected values were chosen at the
// edges: length limits, byte borders, surrogate pairs and characters with a meaning in JSON or
// URLs.
class RemoteUnitsTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void escapeUnicode_data();
	void escapeUnicode();
	void jsonBody_data();
	void jsonBody();
	void controlCode_data();
	void controlCode();
	void verificationCode_data();
	void verificationCode();
	void shortFileName_data();
	void shortFileName();
	void serviceId_data();
	void serviceId();
	void pathSegment();
	void maskedForLog();
};

void RemoteUnitsTest::escapeUnicode_data()
{
	QTest::addColumn<QString>("text");
	QTest::addColumn<QByteArray>("escaped");
	// A bare literal goes into the table as a QString decoded from UTF-8, so the expected bytes
	// need an explicit QByteArray to match their column's type.
	QTest::newRow("plain") << "Sign document" << QByteArray("Sign document");
	QTest::newRow("quotation mark") << "a\"b" << QByteArray("a\\\"b");
	QTest::newRow("backslash") << "a\\b" << QByteArray("a\\\\b");
	QTest::newRow("slash stays") << "a/b" << QByteArray("a/b");
	QTest::newRow("named controls") << "\b\f\n\r\t" << QByteArray("\\b\\f\\n\\r\\t");
	QTest::newRow("other controls") << QString(QChar(0x01)) + QChar(0x1F) << QByteArray("\\u0001\\u001f");
	QTest::newRow("DEL stays") << QString(QChar(0x7F)) << QByteArray("\x7f");
	QTest::newRow("e acute") << "é" << QByteArray("\\u00e9");
	QTest::newRow("upper range") << QString(QChar(0xFFFD)) << QByteArray("\\ufffd");
	// Characters above U+FFFF become two escapes, one for each UTF-16 half: 0x1F600 - 0x10000 =
	// 0xF600, whose upper ten bits give D800 + 3D and lower ten DC00 + 200.
	QTest::newRow("non-BMP") << QStringLiteral("\U0001F600") << QByteArray("\\ud83d\\ude00");
	QTest::newRow("percent one") << "%1 %2" << QByteArray("%1 %2");
	QTest::newRow("empty") << "" << QByteArray();
}

// The escapes come without surrounding quotation marks. The read-back wraps them in an array
// because QJsonDocument takes an array or object at the top level.
void RemoteUnitsTest::escapeUnicode()
{
	QFETCH(QString, text);
	QFETCH(QByteArray, escaped);
	const QByteArray out = RemoteSession::escapeUnicode(text);
	QCOMPARE(out, escaped);
	// A JSON string of the escapes reads back as the text.
	QCOMPARE(QJsonDocument::fromJson("[\"" + out + "\"]").array().at(0).toString(), text);
}

void RemoteUnitsTest::jsonBody_data()
{
	QTest::addColumn<QString>("name");
	QTest::addColumn<QString>("display");
	QTest::newRow("plain") << "Torvik Scrivo" << "Sign document";
	// A percent sign with a digit is a place holder to QString::arg, so both texts must come
	// through as plain data.
	QTest::newRow("percent in both") << "Party %1" << "Sign %1 document %2";
	QTest::newRow("quotes in both") << "\"x\"" << "a\"b\\c";
	QTest::newRow("non-ASCII") << "Škoda" << "Sign é\U0001F600";
}

void RemoteUnitsTest::jsonBody()
{
	QFETCH(QString, name);
	QFETCH(QString, display);
	QString used;
	// The callback gets a marker and puts it where the display text belongs; jsonBody then
	// exchanges it for the escaped text. The marker is kept in used to check below that none of it
	// is left in the body.
	const QByteArray body = RemoteSession::jsonBody([&](const QString &marker) {
		used = marker;
		return QJsonObject{{QStringLiteral("relyingPartyName"), name}, {QStringLiteral("displayText"), marker}};
	}, display);
	QJsonParseError error {};
	const QJsonObject o = QJsonDocument::fromJson(body, &error).object();
	QCOMPARE(error.error, QJsonParseError::NoError);
	QCOMPARE(o.value(QLatin1String("relyingPartyName")).toString(), name);
	QCOMPARE(o.value(QLatin1String("displayText")).toString(), display);
	QVERIFY(!body.contains(used.toLatin1()));
	QVERIFY(body.startsWith("{\n    \""));
	// Each call marks with a new value.
	QString again;
	// Here the callback ignores its marker and returns an empty object, as only the marker's value
	// matters.
	RemoteSession::jsonBody([&](const QString &marker) { again = marker; return QJsonObject(); });
	QVERIFY(again != used);
}

void RemoteUnitsTest::controlCode_data()
{
	QTest::addColumn<QByteArray>("digest");
	QTest::addColumn<QString>("code");
	// The code is the upper six bits of the first byte followed by the lower seven of the last, as
	// four decimal digits: 0xFF gives 63, and 63 * 128 + 0 = 8064. The 0x55 bytes between must not
	// count.
	QTest::newRow("0xFF ... 0x00") << QByteArray("\xFF") + QByteArray(30, '\x55') + QByteArray(1, '\0') << "8064";
	QTest::newRow("0x00 ... 0x7F") << QByteArray(1, '\0') + QByteArray(30, '\x55') + QByteArray("\x7F") << "0127";
	QTest::newRow("all ones") << QByteArray(32, '\xFF') << "8191";
	QTest::newRow("all zeros") << QByteArray(48, '\0') << "0000";
	// 0x04 >> 2 = 1, and 1 * 128 = 128; 0x80 adds nothing, since its only set bit is the eighth.
	QTest::newRow("high bit of the last byte ignored") << QByteArray("\x04") + QByteArray(62, '\0') + QByteArray("\x80") << "0128";
}

void RemoteUnitsTest::controlCode()
{
	QFETCH(QByteArray, digest);
	QFETCH(QString, code);
	QCOMPARE(MobileProgress::controlCode(std::vector<unsigned char>(digest.cbegin(), digest.cend())), code);
}

void RemoteUnitsTest::verificationCode_data()
{
	QTest::addColumn<QByteArray>("tail"); // the last two bytes of SHA-256 over the digest
	QTest::addColumn<QString>("code");
	// The two bytes are read high byte first and the last four decimal digits kept: 0xFFFF = 65535
	// gives 5535, and 0x2710 = 10000 gives 0000.
	QTest::newRow("0xFF 0xFF") << QByteArray("\xFF\xFF") << "5535";
	// The length is given because a literal starting with a zero byte would otherwise be taken as
	// empty.
	QTest::newRow("0x00 0x07") << QByteArray("\x00\x07", 2) << "0007";
	QTest::newRow("0x27 0x10") << QByteArray("\x27\x10") << "0000";
}

void RemoteUnitsTest::verificationCode()
{
	QFETCH(QByteArray, tail);
	QFETCH(QString, code);
	// A digest whose hash ends in the bytes wanted.
	QByteArray digest(32, '\0');
	// SHA-256 can't be run backwards, so a counter in the first four bytes is tried until the hash
	// fits. Two given bytes turn up once in 65536 tries on average.
	for(quint32 i = 0;; ++i)
	{
		memcpy(digest.data(), &i, sizeof(i));
		if(QCryptographicHash::hash(digest, QCryptographicHash::Sha256).endsWith(tail))
			break;
		// A failed QVERIFY returns from the slot, which ends a search that finds nothing.
		QVERIFY(i < 10000000);
	}
	QCOMPARE(SmartIDProgress::verificationCode(std::vector<unsigned char>(digest.cbegin(), digest.cend())), code);
}

void RemoteUnitsTest::shortFileName_data()
{
	QTest::addColumn<QString>("file");
	QTest::addColumn<QString>("shown");
	QTest::newRow("short") << "report.pdf" << "report.pdf";
	// Up to six characters before the suffix stay whole; from seven on, the first three and last
	// three remain around three dots.
	QTest::newRow("long") << "contract-final.asice" << "con...nal.asice";
	QTest::newRow("seven characters") << "abcdefg.txt" << "abc...efg.txt";
	// The dot before the suffix is written even when there is no suffix.
	QTest::newRow("no suffix") << "contract" << "con...act.";
	QTest::newRow("two dots") << "a.tar.gz" << "a.tar.gz";
	QTest::newRow("path") << "/home/user/long-folder-name/minutes.docx" << "min...tes.docx";
	QTest::newRow("quotation mark") << "a\"b.pdf" << "a\"b.pdf";
	// Counted and cut in characters as shown, never inside a surrogate pair or a cluster.
	const QString smile = QStringLiteral("\U0001F600");
	QTest::newRow("four outside the BMP") << smile.repeated(4) + ".pdf" << smile.repeated(4) + ".pdf";
	QTest::newRow("six outside the BMP") << smile.repeated(6) + ".pdf" << smile.repeated(6) + ".pdf";
	QTest::newRow("seven outside the BMP") << smile.repeated(7) + ".pdf" << smile.repeated(3) + "..." + smile.repeated(3) + ".pdf";
	QTest::newRow("mixed with the BMP") << QStringLiteral("ab\U0001D49Ccd\U0001D49Fef.txt")
		<< QStringLiteral("ab\U0001D49C...\U0001D49Fef.txt");
	const QString accented = QStringLiteral("e\u0301");
	// Each %1 becomes an e with a separate accent, so the name has eight visible characters,
	// though eleven code units.
	QTest::newRow("combining marks") << QStringLiteral("a%1b%1cd%1e").arg(accented) + ".txt"
		<< QStringLiteral("a%1b...d%1e").arg(accented) + ".txt";
	const QString flag = QStringLiteral("\U0001F1FD\U0001F1F6");
	QTest::newRow("flags") << flag.repeated(7) + ".pdf" << flag.repeated(3) + "..." + flag.repeated(3) + ".pdf";
	const QString family = QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467");
	// One family is five code points joined into a single character, so five of them stay below
	// the limit despite their 40 code units.
	QTest::newRow("joined emoji") << family.repeated(5) + ".pdf" << family.repeated(5) + ".pdf";
	// Devanagari letters before or among them.
	QTest::newRow("Devanagari before outside the BMP") << QStringLiteral("\u0915\u0916\u0917") + smile.repeated(4) + ".pdf"
		<< QStringLiteral("\u0915\u0916\u0917...") + smile.repeated(3) + ".pdf";
	QTest::newRow("Devanagari among outside the BMP") << smile + QStringLiteral("\u0915") + smile.repeated(5) + ".pdf"
		<< smile + QStringLiteral("\u0915") + smile + "..." + smile.repeated(3) + ".pdf";
}

void RemoteUnitsTest::shortFileName()
{
	QFETCH(QString, file);
	QFETCH(QString, shown);
	const QString out = SmartIDProgress::shortFileName(file);
	QCOMPARE(out, shown);
	QVERIFY(out.isValidUtf16());
}

void RemoteUnitsTest::serviceId_data()
{
	QTest::addColumn<QString>("id");
	QTest::addColumn<bool>("usable");
	QTest::newRow("uuid") << "de305d54-75b4-431b-adb2-eb6b9e546014" << true;
	QTest::newRow("document number") << QString::fromStdString(corvania::mobileUser.serialNumber() + "-MOCK-Q") << true;
	QTest::newRow("dots inside") << "a.b_c" << true;
	QTest::newRow("empty") << "" << false;
	// In a URL path these two names mean the current and the parent folder, so they are refused
	// although dots inside an id are fine.
	QTest::newRow("dot") << "." << false;
	QTest::newRow("dot dot") << ".." << false;
	QTest::newRow("slash") << "a/b" << false;
	QTest::newRow("percent") << "a%2Fb" << false;
	QTest::newRow("query") << "a?b" << false;
	QTest::newRow("space") << "a b" << false;
	QTest::newRow("non-ASCII") << "aé" << false;
}

void RemoteUnitsTest::serviceId()
{
	QFETCH(QString, id);
	QFETCH(bool, usable);
	QCOMPARE(RemoteSession::isServiceId(id), usable);
}

void RemoteUnitsTest::pathSegment()
{
	QCOMPARE(RemoteSession::pathSegment(QStringLiteral("XQ")), QStringLiteral("XQ"));
	// Dots pass unchanged, so a lone ".." is stopped by isServiceId and not by this encoding.
	QCOMPARE(RemoteSession::pathSegment(QStringLiteral("../a/b?c#d e")), QStringLiteral("..%2Fa%2Fb%3Fc%23d%20e"));
	// Encoding works on the UTF-8 bytes, two for ö, and a percent sign is itself encoded.
	QCOMPARE(RemoteSession::pathSegment(QStringLiteral("ö%")), QStringLiteral("%C3%B6%25"));
}

void RemoteUnitsTest::maskedForLog()
{
	// Values to hide sit at the top level, in a nested object and in an object inside an array, so
	// masking has to reach every depth.
	const QByteArray body = R"({"relyingPartyUUID": "7b1a6c2e", "relyingPartyName": "Torvik Scrivo",
		"nationalIdentityNumber": ")" + QByteArray(corvania::mobileUser.code) + R"(", "phoneNumber": "+)" + corvania::phone
		+ R"(", "hash": "AAAA", "cert": "MIIBcert", "result": {"endResult": "OK", "documentNumber": ")"
		+ QByteArray::fromStdString(corvania::mobileUser.serialNumber()) + R"("},
		"signature": {"value": "c2lnbmF0dXJl", "algorithm": "sha256WithRSAEncryption"},
		"list": [{"value": "inner"}]})";
	const QByteArray masked = RemoteSession::maskedForLog(body);
	for(const char *secret : {"7b1a6c2e", corvania::mobileUser.code, corvania::phone, "MIIBcert", "c2lnbmF0dXJl", "inner"})
		QVERIFY2(!masked.contains(secret), secret);
	// Masking goes by key: the algorithm stays readable beside the hidden signature value.
	for(const char *kept : {"Torvik Scrivo", "AAAA", "sha256WithRSAEncryption", "endResult"})
		QVERIFY2(masked.contains(kept), kept);
	// Text that isn't JSON has no keys to go by, so its size is logged instead: 9 bytes of
	// "personal " and 11 of the code make 20.
	const QByteArray notJson = RemoteSession::maskedForLog(QByteArray("personal ") + corvania::mobileUser.code);
	QVERIFY(!notJson.contains(corvania::mobileUser.code));
	QVERIFY(notJson.contains("20 bytes"));
}

// The class with Q_OBJECT is defined in this .cpp, so moc's output has to be included after it, or
// the meta-object that lists the slots is not linked in.
QTEST_MAIN(RemoteUnitsTest)
#include "tst_remote_units.moc"
