/*
 * Drives the card classes against a virtual card in a virtual reader and checks the results
 * together with the exact commands that reached the card. A test builds a JSON description with
 * cardConfig(), alters it, and passes it to insert(), which puts the card in slot 0, connects and
 * empties both logs. The virtual reader, the certificates and the ATR of the inserted card are
 * shared by the whole run, so initTestCase() has to come first and each test inserts its own card.
 * Where a PIN pad, a failing reader or a blocked connect is needed, a replacement for the PC/SC
 * calls is installed for the length of that test.
 */
#include "Card.h"
#include "Corvania.h"
#include "IDEMIACard.h"
#include "QPCSC.h"
#include "Settings.h"
#include "SslCertificate.h"
#include "THALESCard.h"
#include "TLV.h"

#include "ApduLog.h"
#include "FakeSCard.h"
#include "TestCert.h"
#include "VCard.h"

#include <QtTest/QtTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// These are the codes the virtual card starts with, as cardConfig() sets none. Their lengths of 4,
// 5 and 8 are also the minimum lengths that pinPad() expects.
const QString PIN1 = QStringLiteral("1234");
const QString PIN2 = QStringLiteral("12345");
const QString PUK = QStringLiteral("12345678");
// The card's holder.
const QString Surname = QString::fromUtf8(corvania::accented.surname);
const QString GivenNames = QString::fromUtf8(corvania::accentedGivenNames);
const QString PersonalCode = QString::fromUtf8(corvania::accented.code);


// Returns a DER length as hex text, in the shortest form: 16 gives "10", 200 gives "81c8" and 1000
// gives "8203e8". Two length bytes are the most it writes, so n must stay below 65536.
QByteArray derLength(int n)
{
	if(n < 0x80)
		return QByteArray(1, char(n)).toHex();
	if(n < 0x100)
		return "81" + QByteArray(1, char(n)).toHex();
	return "82" + QByteArray(1, char(n >> 8)).toHex() + QByteArray(1, char(n & 0xFF)).toHex();
}

// A certificate whose DER form has exactly the given size (a padding extension makes up
// the difference).
QByteArray certOfSize(int size, EVP_PKEY *key)
{
	// The size is found by trial: build, measure, and move the padding by the difference. One
	// correction may not be enough, because a longer padding can also lengthen the DER length
	// fields around it. The key should give signatures of constant length, as RSA does, or the
	// size would vary between rounds.
	int pad = 16;
	for(int round = 0; round < 40; ++round)
	{
		const QByteArray der = testcert::makeDer({{"CN", corvania::accented.cn().c_str()},
			{"serialNumber", corvania::accented.serialNumber().c_str()}}, {{"keyUsage", "digitalSignature,keyAgreement"},
			{"1.3.6.1.4.1.99999.1", "DER:04" + derLength(pad) + QByteArray(pad, 'A').toHex()}}, 11, key);
		if(der.size() == size)
			return der;
		pad += size - int(der.size());
		// A target below the current size can push the padding under one byte. Restarting from a
		// value that changes with the round keeps the search from repeating itself.
		if(pad < 1)
			pad = 1 + round;
	}
	// An empty result means no round hit the size, and initTestCase() checks for it.
	return {};
}

// Counts the connects made through the reader layer; everything goes on to pcsc-lite.
class ConnectCount: public SCardApi
{
public:
	// The instance that was active is kept and put back by the destructor, so such objects must be
	// destroyed in the reverse order of their creation.
	ConnectCount() { previous = SCardApi::setInstance(this); }
	~ConnectCount() override { SCardApi::setInstance(previous); }
	LONG connect(SCARDCONTEXT context, LPCSTR reader, DWORD shareMode, DWORD protocols,
		SCARDHANDLE *card, LPDWORD activeProtocol) override
	{
		// Counted before the call goes on, so a connect that is still blocked shows up already.
		// connectWaitsOnItsOwnContext() depends on this.
		++entered;
		return SCardApi::connect(context, reader, shareMode, protocols, card, activeProtocol);
	}
	// Atomic because the connect runs on another thread than the one polling the count.
	std::atomic<int> entered{0};

private:
	SCardApi *previous = nullptr;
};

// Matches by prefix, so a shortened command counts a whole family: "00A4020C0250" covers the
// selection of every file from 5000 to 50FF.
int count(const QStringList &log, const QString &prefix)
{
	return int(std::count_if(log.cbegin(), log.cend(), [&](const QString &s) { return s.startsWith(prefix); }));
}

}

// Qt Test runs the private slots in the order of declaration, with initTestCase() before and
// cleanupTestCase() after them. A slot ending in _data supplies the rows for the slot of the same
// name without that ending.
class CardTest: public QObject
{
	Q_OBJECT
private slots:
	void initTestCase();
	void cleanupTestCase();
	void tlv_data();
	void tlv();
	void fileSize_data();
	void fileSize();
	void unsupported();
	void pinTemplate_data();
	void pinTemplate();
	void readAll_data();
	void readAll();
	void chunkSizes_data();
	void chunkSizes();
	void birthDateFromCertificate();
	void faults_data();
	void faults();
	void countersKeptWithout9B();
	void codes_data();
	void codes();
	void exchangeWipesApdu();
	void identify_data();
	void identify();
	void pinPad_data();
	void pinPad();
	void connectWaitsOnItsOwnContext();

private:
	QJsonObject cardConfig(const QString &kind) const;
	std::unique_ptr<Card> insert(const QJsonObject &config, const QJsonObject &faults = {});

	std::unique_ptr<VCard> vcard;
	// The DER bytes are kept so that a certificate read from the card can be compared byte for
	// byte.
	QByteArray authDer, signDer, bigAuthDer;
	void removeCard();
	// ATR of the card that insert() put in slot 0, or empty when there is none. It decides whether
	// the next insert() swaps the card in place or makes a real insertion, so it must follow what
	// is in the reader.
	QString insertedAtr;
};

void CardTest::initTestCase()
{
	qputenv("APDU_DEBUG", "1");
	apdulog::start();
	vcard = std::make_unique<VCard>();
	EVP_PKEY *rsa = testcert::newKey(false);
	authDer = testcert::makeDer(testcert::subjectOf(corvania::accented), {{"keyUsage", "digitalSignature,keyAgreement"},
		{"certificatePolicies", QByteArray(SslCertificate::tspPolicyArc) + ".1.1.1"}}, 21, rsa);
	signDer = testcert::makeDer({{"CN", corvania::accented.cn().c_str()}, {"serialNumber", corvania::accented.serialNumber().c_str()}},
		{{"keyUsage", "nonRepudiation"}}, 22);
	// Uses the same key as authDer, so the key may be freed only after this.
	bigAuthDer = certOfSize(1500, rsa);
	EVP_PKEY_free(rsa);
	QCOMPARE(bigAuthDer.size(), 1500);
	// Above 512 bytes the certificate takes at least three reads of 256 bytes, so the reading
	// faults act on a read of several parts.
	QVERIFY(authDer.size() > 512);
	// pinPad() expects the language id that belongs to this setting.
	Settings::LANGUAGE = QStringLiteral("en");
}

void CardTest::cleanupTestCase()
{
	// Must run before the virtual reader is destroyed, since it removes the card through it.
	removeCard();
	vcard.reset();
	apdulog::stop();
}

void CardTest::removeCard()
{
	if(insertedAtr.isEmpty())
		return;
	vcard->remove(0);
	// Cleared before the wait, because the macro below leaves this function on a time-out.
	insertedAtr.clear();
	// PC/SC notices the removal with a delay. Without the wait, a following insert() could still
	// see the old card as present and go on too early.
	QTRY_VERIFY_WITH_TIMEOUT(!QPCSCReader(VCard::readerName(0), QPCSC::instance()).isPresent(), 10000);
}

// Describes a complete, working card. Entry i of the records is file 5001 + i, so the document
// number at index 6 is file 5007. The surname has spaces around it on purpose, as readAll()
// expects it trimmed. Tests replace single keys to get their variant.
QJsonObject CardTest::cardConfig(const QString &kind) const
{
	return {
		{QStringLiteral("kind"), kind},
		{QStringLiteral("records"), QJsonArray{
			QStringLiteral("  ") + Surname + QLatin1Char(' '), GivenNames, QStringLiteral("F"), QStringLiteral("XQA"),
			QStringLiteral("01 02 1990 ") + QString::fromUtf8(corvania::city).toUpper(), PersonalCode, QStringLiteral("AB0123456"),
			QStringLiteral("31 12 2030")}},
		{QStringLiteral("auth"), QString::fromLatin1(authDer.toHex())},
		{QStringLiteral("sign"), QString::fromLatin1(signDer.toHex())},
	};
}

// A card with the ATR that is in the reader already is replaced in place (a fresh card to
// the commands); another ATR is a new insertion.
std::unique_ptr<Card> CardTest::insert(const QJsonObject &config, const QJsonObject &faults)
{
	static const QHash<QString, QString> atrs{
		{QStringLiteral("idemia"), QStringLiteral("3BDB960080B1FE451F830012233F536549440F9000F1")},
		{QStringLiteral("idemia2"), QStringLiteral("3BDC960080B1FE451F830012233F54654944320F9000C3")},
		{QStringLiteral("thales"), QStringLiteral("3BFF9600008031FE438031B85365494464B085051012233F1D")},
	};
	// An ATR in the configuration wins over the one for the kind, which is how unsupported()
	// presents a card that no class handles.
	const QString atr = config.value(QLatin1String("atr")).toString(
		atrs.value(config.value(QLatin1String("kind")).toString()));
	if(atr != insertedAtr)
		removeCard();
	vcard->setCard(0, config);
	// Set before the card is recognised and connected, so the faults are in force from the first
	// command.
	if(!faults.isEmpty())
		vcard->faults(0, faults);
	if(insertedAtr.isEmpty())
	{
		vcard->insert(0);
		insertedAtr = atr;
		QDeadlineTimer deadline(10000);
		// The time-out only ends the wait and reports nothing itself.
		while(!QPCSCReader(VCard::readerName(0), QPCSC::instance()).isPresent() && !deadline.hasExpired())
			QTest::qWait(20);
	}
	std::unique_ptr<Card> card = Card::card(VCard::readerName(0));
	// A failed connect gives null just like an unknown card, so callers need one check only.
	if(card && !card->reader->connect())
		return {};
	// Drops what recognition and connect have sent. The assertions on the first command or on the
	// whole list hold only because both logs start empty here.
	vcard->clearLog();
	apdulog::take();
	return card;
}

// Rows that are not readable carry zero for tag and length, which tlv() does not look at.
void CardTest::tlv_data()
{
	QTest::addColumn<QByteArray>("data");
	QTest::addColumn<bool>("readable");
	QTest::addColumn<quint32>("tag");
	QTest::addColumn<quint32>("length");
	QTest::newRow("short") << QByteArray::fromHex("9B0103") << true << quint32(0x9B) << quint32(1);
	QTest::newRow("two-byte tag") << QByteArray::fromHex("DF21020304") << true << quint32(0xDF21) << quint32(2);
	// The low five bits of BF are all set, so the tag goes on. 81 has its top bit set and
	// continues, 01 ends it, and the tag is 0xBF8101 with length 0.
	QTest::newRow("three-byte tag") << QByteArray::fromHex("BF810100") << true << quint32(0xBF8101) << quint32(0);
	QTest::newRow("four-byte tag") << QByteArray::fromHex("BF81810100") << true << quint32(0xBF818101) << quint32(0);
	// Five tag bytes do not fit the 32-bit tag, so the element is refused, not cut.
	QTest::newRow("five-byte tag") << QByteArray::fromHex("BF8181810100") << false << quint32(0) << quint32(0);
	QTest::newRow("ends in tag") << QByteArray::fromHex("BF81") << false << quint32(0) << quint32(0);
	QTest::newRow("82 length") << QByteArray::fromHex("04820003AABBCC") << true << quint32(4) << quint32(3);
	QTest::newRow("81 length") << QByteArray::fromHex("048102AABB") << true << quint32(4) << quint32(2);
	// 83 announces three length bytes but one follows.
	QTest::newRow("length bytes missing") << QByteArray::fromHex("048300") << false << quint32(0) << quint32(0);
	QTest::newRow("bad length byte") << QByteArray::fromHex("0480") << false << quint32(0) << quint32(0);
	// Refused for its five length bytes, although they encode just 1 and that one value byte is
	// there.
	QTest::newRow("85 length byte") << QByteArray::fromHex("04850000000001AA") << false << quint32(0) << quint32(0);
	QTest::newRow("value past end") << QByteArray::fromHex("0405AABB") << false << quint32(0) << quint32(0);
	// A bounds check that added this length to an offset in 32 bits could wrap round and accept
	// it.
	QTest::newRow("huge length") << QByteArray::fromHex("0484FFFFFFFFAA") << false << quint32(0) << quint32(0);
	QTest::newRow("empty") << QByteArray() << false << quint32(0) << quint32(0);
}

void CardTest::tlv()
{
	QFETCH(QByteArray, data);
	QFETCH(bool, readable);
	QFETCH(quint32, tag);
	QFETCH(quint32, length);
	const TLV t(data);
	QCOMPARE(bool(t), readable);
	if(!readable)
		return;
	QCOMPARE(t.tag, tag);
	QCOMPARE(t.length, length);
	// size runs from the start of the value to the end of the buffer, whereas length is what the
	// element declares. For "82 length" the header takes 4 of 7 bytes, leaving 3.
	QCOMPARE(t.size, qint64(data.size() - (t.data - reinterpret_cast<const unsigned char *>(data.constData()))));

	// Children: the first match, a stop at an unreadable child.
	const QByteArray nested = QByteArray::fromHex("700D" "BF810109" "A007" "9A0103" "9B0102" "00");
	// Each find() searches the children of the element found before, so the chain walks 70,
	// BF8101, A0 and then 9B. The lone 00 at the end is no readable element, but the match comes
	// before it.
	const TLV counter = TLV(nested).find(0xBF8101).find(0xA0).find(0x9B);
	QVERIFY(counter);
	QCOMPARE(counter.data[0], quint8(2));
	QVERIFY(!TLV(nested).find(0xBF8102));
	// DF21 claims five value bytes while its parent has three left. The search has to end there,
	// not go on to the 9B that lies inside the broken value.
	QVERIFY(!TLV(QByteArray::fromHex("A006" "DF2105" "0102" "9B0101")).find(0x9B));
}

// A size of 0 stands for "no usable size" in these rows. The size counts only as a two-byte value
// under the requested tag: 80 02 06 44 gives 0x644, or 1604 bytes.
void CardTest::fileSize_data()
{
	QTest::addColumn<QByteArray>("fcp");
	QTest::addColumn<int>("tag");
	QTest::addColumn<int>("size");
	QTest::newRow("idemia") << QByteArray::fromHex("620F8201018302340180020644" "8A0105") << 0x80 << 0x644;
	QTest::newRow("thales") << QByteArray::fromHex("620F8201018302341181020500" "8A0105") << 0x81 << 0x500;
	QTest::newRow("wrong tag") << QByteArray::fromHex("620F8201018302341181020500" "8A0105") << 0x80 << 0;
	QTest::newRow("one-byte size") << QByteArray::fromHex("620A820101830234018001FF") << 0x80 << 0;
	QTest::newRow("zero length") << QByteArray::fromHex("6209820101830234018000") << 0x80 << 0;
	// The element claims four bytes and only two are left.
	QTest::newRow("past the reply") << QByteArray::fromHex("620B8201018302340180040601") << 0x80 << 0;
	QTest::newRow("cut header") << QByteArray::fromHex("6209820101830234018002") << 0x80 << 0;
	// The first element's value is 80 01, which looks like a size tag. The parser has to step over
	// it as a value and take the 80 02 00 10 behind it.
	QTest::newRow("skipped element") << QByteArray::fromHex("0402800180020010") << 0x80 << 0x10;
	QTest::newRow("empty") << QByteArray() << 0x80 << 0;
}

void CardTest::fileSize()
{
	QFETCH(QByteArray, fcp);
	QFETCH(int, tag);
	QFETCH(int, size);
	QCOMPARE(int(Card::fileSize(fcp, quint8(tag))), size);
}

void CardTest::unsupported()
{
	QJsonObject config = cardConfig(QStringLiteral("idemia"));
	config.insert(QStringLiteral("atr"), QStringLiteral("3B8F8001804F0CA000000306030001000000006A"));
	QVERIFY(!insert(config));
	// Slot 1 gets no card in any of these tests, so this covers a reader without one, and the next
	// line a reader that does not exist.
	QVERIFY(!Card::card(VCard::readerName(1)));
	QVERIFY(!Card::card(QStringLiteral("No such reader")));
}

// A template is 12 bytes long whatever the code's length. Short codes are filled up, with FF for
// IDEMIA and 00 for Thales, and a 13-digit code loses its last digit.
void CardTest::pinTemplate_data()
{
	QTest::addColumn<QString>("kind");
	QTest::addColumn<QString>("code");
	QTest::addColumn<QByteArray>("result");
	QTest::newRow("idemia 4 digits") << "idemia" << "1234" << QByteArray::fromHex("31323334FFFFFFFFFFFFFFFF");
	QTest::newRow("thales 4 digits") << "thales" << "1234" << QByteArray::fromHex("313233340000000000000000");
	QTest::newRow("13 digits") << "idemia" << "1234567890123" << QByteArray("123456789012");
	QTest::newRow("empty idemia") << "idemia" << "" << QByteArray(12, char(0xFF));
	QTest::newRow("empty thales") << "thales" << "" << QByteArray(12, '\0');
}

void CardTest::pinTemplate()
{
	QFETCH(QString, kind);
	QFETCH(QString, code);
	QFETCH(QByteArray, result);
	const std::unique_ptr<Card> card = insert(cardConfig(kind));
	QVERIFY(card);
	QCOMPARE(card->pinTemplate(code), result);
	QCOMPARE(card->fillChar, kind == QLatin1String("thales") ? '\0' : char(0xFF));
}

void CardTest::readAll_data()
{
	QTest::addColumn<QString>("kind");
	QTest::newRow("idemia") << "idemia";
	QTest::newRow("idemia2") << "idemia2";
	QTest::newRow("thales") << "thales";
}

void CardTest::readAll()
{
	QFETCH(QString, kind);
	const bool thales = kind == QLatin1String("thales");
	QJsonObject config = cardConfig(kind);
	// Three different counts, so that counters mixed up between the codes would be noticed.
	config.insert(QStringLiteral("tries"), QJsonObject{{"1", 3}, {"2", 2}, {"3", 1}});
	config.insert(QStringLiteral("change_required"), QJsonObject{{"2", true}});
	const std::unique_ptr<Card> card = insert(config);
	QVERIFY(card);
	QCOMPARE(bool(dynamic_cast<THALESCard *>(card.get())), thales);
	QCOMPARE(bool(dynamic_cast<IDEMIACard *>(card.get())), !thales);

	QSmartCardData data;
	// A copy taken before the load. It has to stay null, which shows that loading detaches the
	// shared data and does not write into other copies.
	const QSmartCardData before = data;
	QVERIFY(card->loadPersonalData(data));
	QVERIFY(before.isNull());
	QVERIFY(!data.isNull());
	QCOMPARE(data.data(QSmartCardData::Surname).toString(), Surname);
	QCOMPARE(data.data(QSmartCardData::GivenNames).toString(), GivenNames);
	// The third record holds "F" on the card but must not end up in the data. The log check
	// further down shows that its file is still selected once.
	QVERIFY(!data.data(QSmartCardData::PersonalDataType(3)).isValid());
	QCOMPARE(data.data(QSmartCardData::Citizenship).toString(), QStringLiteral("XQA"));
	// The record is "01 02 1990" followed by a place, read as day, month, year: 1 February 1990,
	// with the place dropped.
	QCOMPARE(data.data(QSmartCardData::BirthDate).toDate(), QDate(1990, 2, 1));
	QCOMPARE(data.data(QSmartCardData::PersonalCode).toString(), PersonalCode);
	QCOMPARE(data.data(QSmartCardData::DocumentNumber).toString(), QStringLiteral("AB0123456"));
	// The card is valid through its last day, so the date becomes the last second of 31 December.
	QCOMPARE(data.data(QSmartCardData::Expiry).toDateTime(), QDateTime(QDate(2030, 12, 31), QTime(23, 59, 59)));
	QCOMPARE(data.authCert().toDer(), authDer);
	QCOMPARE(data.signCert().toDer(), signDer);
	QCOMPARE(data.retryCount(QSmartCardData::Pin1Type), quint8(3));
	QCOMPARE(data.retryCount(QSmartCardData::Pin2Type), quint8(2));
	QCOMPARE(data.retryCount(QSmartCardData::PukType), quint8(1));
	// The card requires a PIN2 change for every kind, yet only the Thales class is expected to
	// report it.
	QCOMPARE(data.pinChangeRequired(QSmartCardData::Pin2Type), thales);
	QCOMPARE(data.pinChangeRequired(QSmartCardData::Pin1Type), false);
	QCOMPARE(data.pukChangeable(), !thales);

	const QStringList log = vcard->log();
	// Selecting the directory has to come first, because the files are then selected by their
	// short ids alone.
	QCOMPARE(log.first(), thales ? QStringLiteral("00A4080C02DFDD") : QStringLiteral("00A4090C043F005000"));
	for(int n = 1; n <= 8; ++n)
		QVERIFY(log.contains(QStringLiteral("00A4020C02500%1").arg(n)));
	QCOMPARE(count(log, QStringLiteral("00A4020C025003")), 1);
	// One counter read for each of PIN1, PIN2 and PUK.
	if(thales)
		QCOMPARE(count(log, QStringLiteral("00CB00FF05A0038301")), 3);
	else
		QCOMPARE(count(log, QStringLiteral("00CB3FFF0A4D087006BF81")), 3);

	// A second load with the record filled reads nothing of the personal data again.
	vcard->clearLog();
	QVERIFY(card->loadPersonalData(data));
	QCOMPARE(count(vcard->log(), QStringLiteral("00A4020C0250")), 0);
}

// The certificate has 1500 bytes. idemia2 reads 192 at a time: seven full reads reach offset 1344
// (0x540) and the last asks for the remaining 156 (0x9C). The other kinds ask for 256 with a
// length byte of 00, so the sixth read at 0x500 returns the last 220.
void CardTest::chunkSizes_data()
{
	QTest::addColumn<QString>("kind");
	QTest::addColumn<QStringList>("reads");
	QStringList idemia2;
	for(int i = 0; i < 7; ++i)
		idemia2 << QStringLiteral("00B0%1C0").arg(i * 0xC0, 4, 16, QLatin1Char('0')).toUpper();
	idemia2 << QStringLiteral("00B005409C");
	QTest::newRow("idemia2") << "idemia2" << idemia2;
	QTest::newRow("idemia") << "idemia" << QStringList{"00B0000000", "00B0010000", "00B0020000", "00B0030000",
		"00B0040000", "00B0050000"};
	QTest::newRow("thales") << "thales" << QStringList{"00B0000000", "00B0010000", "00B0020000", "00B0030000",
		"00B0040000", "00B0050000"};
}

void CardTest::chunkSizes()
{
	QFETCH(QString, kind);
	QFETCH(QStringList, reads);
	QJsonObject config = cardConfig(kind);
	config.insert(QStringLiteral("auth"), QString::fromLatin1(bigAuthDer.toHex()));
	const std::unique_ptr<Card> card = insert(config);
	QVERIFY(card);
	bool error = false;
	// Calls the static readers directly on the connected reader, so the log holds the selection
	// and the reads of one certificate and nothing else.
	const QSslCertificate cert = kind == QLatin1String("thales") ?
		THALESCard::readCert(*card->reader, THALESCard::SELECT_AUTH_CERT, error) :
		IDEMIACard::readCert(*card->reader, IDEMIACard::SELECT_AUTH_CERT);
	QVERIFY(!error);
	QCOMPARE(cert.toDer(), bigAuthDer);
	QStringList log = vcard->log();
	// The selection is taken off first, leaving a list that must equal the expected reads in
	// number, offset and length.
	QVERIFY(log.takeFirst().startsWith(QLatin1String("00A40")));
	QCOMPARE(log, reads);
}

void CardTest::birthDateFromCertificate()
{
	QJsonObject config = cardConfig(QStringLiteral("idemia"));
	QJsonArray records = config.value(QLatin1String("records")).toArray();
	// With this record empty the birth date has to come from the holder's other data. That gives 8
	// January 1980, which cannot be confused with the 1 February 1990 of the usual record.
	records[4] = QString();
	// A record of a single NUL character counts as read but empty: the value is valid and its text
	// is blank, unlike a field that was never read.
	records[1] = QStringLiteral("\u0000");
	config.insert(QStringLiteral("records"), records);
	const std::unique_ptr<Card> card = insert(config);
	QVERIFY(card);
	QSmartCardData data;
	QVERIFY(card->loadPersonalData(data));
	QCOMPARE(data.data(QSmartCardData::BirthDate).toDate(), QDate(1980, 1, 8));
	QVERIFY(data.data(QSmartCardData::GivenNames).isValid());
	QCOMPARE(data.data(QSmartCardData::GivenNames).toString(), QString());
}

// loaded is the expected result of loadPersonalData(), authNull tells whether the authentication
// certificate is then missing, and maxCommands caps the commands sent. The cap is what proves that
// an endless reply is given up.
void CardTest::faults_data()
{
	QTest::addColumn<QString>("kind");
	QTest::addColumn<QJsonObject>("faults");
	QTest::addColumn<bool>("loaded");
	QTest::addColumn<bool>("authNull");
	QTest::addColumn<int>("maxCommands");
	for(const QString &kind: {QStringLiteral("idemia"), QStringLiteral("idemia2"), QStringLiteral("thales")})
	{
		const bool thales = kind == QLatin1String("thales");
		auto row = [&](const char *name) -> QTestData & { return QTest::addRow("%s %s", qPrintable(kind), name); };
		row("61xx chain") << kind << QJsonObject{{"chain_61", 3}} << true << false << 200;
		row("6Cxx resend") << kind << QJsonObject{{"chain_6c", true}} << true << false << 200;
		row("short chunk") << kind << QJsonObject{{"short_chunk", 100}} << true << false << 200;
		row("endless 61xx") << kind << QJsonObject{{"endless_61", true}} << false << true << 100;
		row("endless 6Cxx") << kind << QJsonObject{{"endless_6c", true}} << false << true << 100;
		row("9000 without data") << kind << QJsonObject{{"empty_9000", true}} << false << true << 40;
		// READ BINARY has 15 bits for the offset, so reading must stop short of 0x8000 whatever
		// size the card states. In steps of 192 bytes that is 171 reads, well under the limit of
		// 500.
		row("size past READ BINARY range") << kind << QJsonObject{{"fcp_size", 0xFFFF}} << false << true << 500;
		// No usable size: a null certificate; only IDEMIA needs both certificates.
		row("no size tag") << kind << QJsonObject{{"fcp_no_size", true}} << thales << true << 40;
		row("1-byte size") << kind << QJsonObject{{"fcp_size1", true}} << thales << true << 40;
		row("size past the reply") << kind << QJsonObject{{"fcp_size_past", true}} << thales << true << 40;
		// Eight commands are exactly the directory, three records with a selection and a read
		// each, and the failing selection of the fourth.
		row("record not found") << kind << QJsonObject{{"record_not_found", 4}} << false << true << 8;
		// A failed counter read fails the whole read, on both kinds.
		row("counters fail") << kind << QJsonObject{{"get_data_sw", "6F00"}} << false << false << 60;
	}
}

void CardTest::faults()
{
	QFETCH(QString, kind);
	QFETCH(QJsonObject, faults);
	QFETCH(bool, loaded);
	QFETCH(bool, authNull);
	QFETCH(int, maxCommands);
	const std::unique_ptr<Card> card = insert(cardConfig(kind), faults);
	QVERIFY(card);
	QSmartCardData data;
	QCOMPARE(card->loadPersonalData(data), loaded);
	// Checked after a failed load too: when only the counters fail, the certificate read before
	// them stays in the data.
	QCOMPARE(data.authCert().isNull(), authNull);
	if(!authNull)
		QCOMPARE(data.authCert().toDer(), authDer);
	const QStringList log = vcard->log();
	QVERIFY2(log.size() <= maxCommands, qPrintable(QString::number(log.size())));
	if(faults.contains(QLatin1String("record_not_found")))
	{
		// Nothing is read after the failing record.
		QCOMPARE(log.last(), QStringLiteral("00A4020C025004"));
		QCOMPARE(data.data(QSmartCardData::Citizenship), QVariant());
		// Fields read before the failing record are kept.
		QCOMPARE(data.data(QSmartCardData::Surname).toString(), Surname);
	}
	// GET RESPONSE is limited per exchange, and the bound leaves room for two exchanges that run
	// to that limit.
	if(faults.contains(QLatin1String("endless_61")))
		QVERIFY(count(log, QStringLiteral("00C00000")) <= 2 * QPCSCReader::maxChainSteps);
	// This would be the first read at offset 0x8000. With the top bit set, the card would take the
	// byte as a short file id and not as an offset.
	if(faults.contains(QLatin1String("fcp_size")))
		QVERIFY(!log.contains(QStringLiteral("00B0800000")));
}

void CardTest::countersKeptWithout9B()
{
	const std::unique_ptr<Card> card = insert(cardConfig(QStringLiteral("idemia")), {{"no_9b", true}});
	QVERIFY(card);
	QSmartCardData data;
	// 7 is a value the card does not report, so finding it afterwards proves that the old count
	// was left alone. A reply without tag 9B is no failure, and PIN2, never set, stays at 0.
	data.write()->retry[QSmartCardData::Pin1Type] = 7;
	QVERIFY(card->updateCounters(data));
	QCOMPARE(data.retryCount(QSmartCardData::Pin1Type), quint8(7));
	QCOMPARE(data.retryCount(QSmartCardData::Pin2Type), quint8(0));

	// A Thales reply without DF2F: no change required.
	QJsonObject config = cardConfig(QStringLiteral("thales"));
	config.insert(QStringLiteral("change_required"), QJsonObject{{"1", true}});
	// The card requires a PIN1 change but leaves DF2F out of its reply. The flag must then read as
	// false, while the try counter of the same reply is still taken.
	const std::unique_ptr<Card> thales = insert(config, {{"no_df2f", true}});
	QVERIFY(thales);
	QSmartCardData t;
	QVERIFY(thales->updateCounters(t));
	QCOMPARE(t.pinChangeRequired(QSmartCardData::Pin1Type), false);
	QCOMPARE(t.retryCount(QSmartCardData::Pin1Type), quint8(3));
}

// startTries is the counter of the tested code before the command. sw, tries, pukTries and code
// are the status, the two counters and the code on the card afterwards.
void CardTest::codes_data()
{
	QTest::addColumn<QString>("kind");
	QTest::addColumn<bool>("unblock");
	QTest::addColumn<int>("type");
	QTest::addColumn<QString>("first");
	QTest::addColumn<QString>("next");
	QTest::addColumn<int>("startTries");
	QTest::addColumn<int>("sw");
	QTest::addColumn<int>("tries");
	QTest::addColumn<int>("pukTries");
	QTest::addColumn<QString>("code");
	for(const QString &kind: {QStringLiteral("idemia"), QStringLiteral("thales")})
	{
		auto row = [&](const char *name) -> QTestData & { return QTest::addRow("%s %s", qPrintable(kind), name); };
		row("change PIN1") << kind << false << 1 << PIN1 << "4321" << 3 << 0x9000 << 3 << 3 << "4321";
		// The last digit of 63Cx is the number of tries left, so a wrong code with 3 tries gives
		// 63C2.
		row("change PIN1 wrong") << kind << false << 1 << "9999" << "4321" << 3 << 0x63C2 << 2 << 3 << PIN1;
		row("change PIN1 last try") << kind << false << 1 << "9999" << "4321" << 1 << 0x63C0 << 0 << 3 << PIN1;
		// The right code does not help once the counter is at 0: the card answers 6983 and keeps
		// the old code.
		row("change PIN1 blocked") << kind << false << 1 << PIN1 << "4321" << 0 << 0x6983 << 0 << 3 << PIN1;
		// Repeating the current code as the new one is refused with 6A80 and costs no try.
		row("change PIN1 same code") << kind << false << 1 << PIN1 << PIN1 << 3 << 0x6A80 << 3 << 3 << PIN1;
		// Starts at 2 to show that a success sets the counter back to 3.
		row("change PIN2") << kind << false << 2 << PIN2 << "54321" << 2 << 0x9000 << 3 << 3 << "54321";
		row("change PIN2 wrong") << kind << false << 2 << "99999" << "54321" << 3 << 0x63C2 << 2 << 3 << PIN2;
		row("change PUK") << kind << false << 3 << PUK << "87654321" << 3 << 0x9000 << 3 << 3 << "87654321";
		// Here the tested code is the PUK itself, so both counters are the same one and both drop
		// to 2.
		row("change PUK wrong") << kind << false << 3 << "99999999" << "87654321" << 3 << 0x63C2 << 2 << 2 << PUK;
		row("unblock PIN1") << kind << true << 1 << PUK << "4321" << 0 << 0x9000 << 3 << 3 << "4321";
		// A wrong PUK costs a try of the PUK and not of the PIN. The 2 in 63C2 is the PUK's, while
		// PIN1 stays blocked at 0.
		row("unblock PIN1 wrong PUK") << kind << true << 1 << "99999999" << "4321" << 0 << 0x63C2 << 0 << 2 << PIN1;
		row("unblock PIN2") << kind << true << 2 << PUK << "54321" << 0 << 0x9000 << 3 << 3 << "54321";
		row("unblock PIN2 wrong PUK") << kind << true << 2 << "99999999" << "54321" << 1 << 0x63C2 << 1 << 2 << PIN2;
	}
}

void CardTest::codes()
{
	QFETCH(QString, kind);
	QFETCH(bool, unblock);
	QFETCH(int, type);
	QFETCH(QString, first);
	QFETCH(QString, next);
	QFETCH(int, startTries);
	QFETCH(int, sw);
	QFETCH(int, tries);
	QFETCH(int, pukTries);
	QFETCH(QString, code);
	QJsonObject config = cardConfig(kind);
	// Only the tested code's counter is set; the others keep the card's default of 3.
	config.insert(QStringLiteral("tries"), QJsonObject{{QString::number(type), startTries}});
	const std::unique_ptr<Card> card = insert(config);
	QVERIFY(card);
	const auto pinType = QSmartCardData::PinType(type);
	const QByteArray firstTemplate = card->pinTemplate(first);
	const QByteArray nextTemplate = card->pinTemplate(next);
	const QPCSCReader::Result result = unblock ?
		card->pinUnblock(pinType, firstTemplate, nextTemplate) :
		card->pinChange(pinType, firstTemplate, nextTemplate);
	QCOMPARE(QByteArray::number(result.SW, 16), QByteArray::number(sw, 16));
	// Taken before updateCounters(), whose own commands would otherwise be in the list.
	const QStringList log = vcard->log();

	QSmartCardData data;
	QVERIFY(card->updateCounters(data));
	QCOMPARE(int(data.retryCount(pinType)), tries);
	QCOMPARE(int(data.retryCount(QSmartCardData::PukType)), pukTries);
	const QJsonObject state = vcard->state();
	// Asks the virtual card itself which code it now holds, independent of the status it returned.
	QCOMPARE(state.value(QLatin1String("codes")).toObject().value(QString::number(type)).toString(), code);

	// What went to the card, and what the log shows of it.
	const bool thales = kind == QLatin1String("thales");
	// Thales numbers its codes 81, 82 and 83. IDEMIA uses 01, 85 and 02, looked up by type, with
	// an unused entry at 0.
	const QString ref = thales ? QStringLiteral("%1").arg(0x80 + type, 2, 16).toUpper() :
		QStringList{"", "01", "85", "02"}.at(type);
	if(!unblock)
	{
		// The length 18 is 24 bytes: the current and the new template of 12 bytes each, in this
		// order.
		QVERIFY(log.contains(QStringLiteral("002400") + ref + QStringLiteral("18") +
			QString::fromLatin1((firstTemplate + nextTemplate).toHex().toUpper())));
		// On IDEMIA, PIN2 belongs to another application, which has to be selected by name before
		// the change. No other change may send that selection.
		QCOMPARE(count(log, QStringLiteral("00A4040C1051534344")) > 0, !thales && type == 2);
	}
	else if(thales)
		QVERIFY(log.contains(QStringLiteral("002C00") + ref + QStringLiteral("18") +
			QString::fromLatin1((firstTemplate + nextTemplate).toHex().toUpper())));
	else
	{
		// IDEMIA unblocks in two steps: it verifies the PUK, then resets the PIN with the new
		// template alone (0C is 12 bytes). Thales sends both templates in one command.
		QCOMPARE(log.first(), QStringLiteral("002000020C") + QString::fromLatin1(firstTemplate.toHex().toUpper()));
		// After a wrong PUK the reset must not be sent at all.
		QCOMPARE(count(log, QStringLiteral("002C02") + ref + QStringLiteral("0C")), sw == 0x9000 ? 1 : 0);
	}
	// The card's log above necessarily contains the codes, but the application's own log must not.
	// A code would appear there as hex, "1234" as 31323334.
	for(const QString &line: apdulog::take())
	{
		QVERIFY2(!line.contains(QString::fromLatin1(first.toLatin1().toHex())), qPrintable(line));
		QVERIFY2(!line.contains(QString::fromLatin1(next.toLatin1().toHex())), qPrintable(line));
	}
}

void CardTest::exchangeWipesApdu()
{
	const std::unique_ptr<Card> card = insert(cardConfig(QStringLiteral("idemia")));
	QVERIFY(card);
	QByteArray apdu = QByteArray::fromHex("002000010C") + card->pinTemplate(PIN1);
	QCOMPARE(card->transfer(true, apdu, QSmartCardData::Pin1Type, 0, false).SW, quint16(0x9000));
	// transfer() overwrites the caller's own buffer so that no PIN stays in memory. The 5 header
	// bytes and 12 template bytes become 17 characters '0', not NUL bytes.
	QCOMPARE(apdu, QByteArray(17, '0'));

	// A PIN pad exchange that throws on its worker: the caller gets the exception, and the
	// command is wiped all the same.
	FakeSCard fake;
	// Announcing this feature makes the reader count as a PIN pad, so the exchange goes through
	// the control call that throws below.
	fake.features = FakeSCard::feature(0x06, 0x42330006);
	fake.onControl = [](SCARDHANDLE, DWORD, const QByteArray &, QByteArray &) -> LONG {
		throw std::runtime_error("reader gone");
	};
	// With a PIN pad the code is typed on the reader, so the template sent holds padding only.
	QByteArray padApdu = QByteArray::fromHex("002000010C") + card->pinTemplate(QString());
	bool thrown = false;
	try
	{
		card->transfer(true, padApdu, QSmartCardData::Pin1Type, 0, false);
	}
	catch(const std::runtime_error &)
	{
		thrown = true;
	}
	QVERIFY(thrown);
	QCOMPARE(padApdu, QByteArray(17, '0'));
}

void CardTest::identify_data()
{
	QTest::addColumn<QString>("kind");
	QTest::addColumn<QString>("number");
	QTest::addColumn<QByteArray>("auth");
	QTest::addColumn<QByteArray>("sign");
	QTest::addColumn<QJsonObject>("faults");
	QTest::addColumn<int>("identity");
	for(const QString &kind: {QStringLiteral("idemia"), QStringLiteral("idemia2"), QStringLiteral("thales")})
	{
		auto row = [&](const char *name) -> QTestData & { return QTest::addRow("%s %s", qPrintable(kind), name); };
		row("same number") << kind << "AB0123456" << QByteArray() << QByteArray() << QJsonObject() << int(Card::SameCard);
		// Both certificates match, yet the differing number decides: once a number is shown, the
		// certificates do not count.
		row("other number") << kind << "AB0123457" << authDer << signDer << QJsonObject() << int(Card::OtherCard);
		// A number that cannot be read from the card means another card; there is no falling back
		// to the certificates.
		row("no number file") << kind << "AB0123456" << QByteArray() << QByteArray()
			<< QJsonObject{{"record_not_found", 7}} << int(Card::OtherCard);
		// Without a number shown, the certificates are compared, and either one is enough for a
		// match, as the signing row shows.
		row("same certificate") << kind << QString() << authDer << signDer << QJsonObject() << int(Card::SameCard);
		row("other certificate") << kind << QString() << signDer << QByteArray() << QJsonObject() << int(Card::OtherCard);
		row("signing certificate") << kind << QString() << QByteArray() << signDer << QJsonObject() << int(Card::SameCard);
		row("nothing shown") << kind << QString() << QByteArray() << QByteArray() << QJsonObject() << int(Card::OtherCard);
		// A card that disappears during the check is reported as NoAnswer, apart from a card that
		// is known to be different.
		row("pulled") << kind << "AB0123456" << QByteArray() << QByteArray() << QJsonObject() << int(Card::NoAnswer);
	}
}

// Whether the card in the reader is the card shown, read without a code.
void CardTest::identify()
{
	QFETCH(QString, kind);
	QFETCH(QString, number);
	QFETCH(QByteArray, auth);
	QFETCH(QByteArray, sign);
	QFETCH(QJsonObject, faults);
	QFETCH(int, identity);
	const std::unique_ptr<Card> card = insert(cardConfig(kind), faults);
	QVERIFY(card);
	QSmartCardData shown;
	QSmartCardDataPrivate *d = shown.write();
	// The field is left unset for an empty number, so identify() sees data in which no number was
	// read.
	if(!number.isEmpty())
		d->data[QSmartCardData::DocumentNumber] = number;
	// Empty bytes give a null certificate, which stands for one not shown.
	d->authCert = QSslCertificate(auth, QSsl::Der);
	d->signCert = QSslCertificate(sign, QSsl::Der);
	const bool pulled = identity == Card::NoAnswer;
	// The pull takes effect at the second command, so the log ends with the selection of the
	// number file and the read never happens.
	if(pulled)
		vcard->trigger(0, 2, QStringLiteral("pull"));
	QCOMPARE(int(card->identify(shown)), identity);
	const QStringList log = vcard->log();
	// 20, 24 and 2C are the commands that verify, change and reset a code. Identification must
	// send none of them.
	for(const QString &apdu: log)
		QVERIFY2(!apdu.startsWith(QLatin1String("0020")) && !apdu.startsWith(QLatin1String("0024")) &&
			!apdu.startsWith(QLatin1String("002C")), qPrintable(apdu));
	// The number costs three commands and no certificate read. The record_not_found rows are left
	// out because they fail before the read.
	if(!number.isEmpty() && !faults.contains(QLatin1String("record_not_found")))
		QCOMPARE(log, (QStringList{kind == QLatin1String("thales") ? QStringLiteral("00A4080C02DFDD") : QStringLiteral("00A4090C043F005000"),
			QStringLiteral("00A4020C025007"), QStringLiteral("00B0000000")}).mid(0, pulled ? 2 : 3));
	// With nothing to compare, the answer has to come without any command to the card.
	if(number.isEmpty() && auth.isEmpty() && sign.isEmpty())
		QVERIFY(log.isEmpty());
	if(pulled)
	{
		// The card went: the next case puts it in again.
		QVERIFY(!vcard->state().value(QLatin1String("inserted")).toBool());
		// The card is gone from the reader but insertedAtr still names it. Unless that is cleared,
		// the next insert() with the same ATR would skip the insertion.
		removeCard();
	}
}

// An empty reply lets the typed codes go through to the card; otherwise the reply is returned as
// the reader's own status and the card sees nothing. minlen is the minimum length for the code
// asked last: 4 for PIN1, 5 for PIN2, 8 for the PUK.
void CardTest::pinPad_data()
{
	QTest::addColumn<QString>("kind");
	QTest::addColumn<bool>("unblock");
	QTest::addColumn<int>("type");
	QTest::addColumn<QByteArray>("reply");
	QTest::addColumn<int>("sw");
	QTest::addColumn<QString>("code");
	QTest::addColumn<int>("minlen");
	QTest::newRow("idemia change PIN1") << "idemia" << false << 1 << QByteArray() << 0x9000 << "4321" << 4;
	QTest::newRow("idemia change PIN2") << "idemia" << false << 2 << QByteArray() << 0x9000 << "4321" << 5;
	QTest::newRow("idemia unblock PIN1") << "idemia" << true << 1 << QByteArray() << 0x9000 << "4321" << 4;
	QTest::newRow("thales change PIN1") << "thales" << false << 1 << QByteArray() << 0x9000 << "4321" << 4;
	QTest::newRow("thales unblock PIN2") << "thales" << true << 2 << QByteArray() << 0x9000 << "4321" << 5;
	QTest::newRow("time-out") << "idemia" << false << 1 << QByteArray::fromHex("6400") << 0x6400 << "1234" << 4;
	QTest::newRow("cancelled") << "thales" << false << 1 << QByteArray::fromHex("6401") << 0x6401 << "1234" << 4;
	QTest::newRow("codes differ") << "idemia" << false << 3 << QByteArray::fromHex("6402") << 0x6402 << "12345678" << 8;
	QTest::newRow("wrong length") << "thales" << true << 1 << QByteArray::fromHex("6403") << 0x6403 << "1234" << 4;
}

// A PIN pad over the virtual reader: the test layer types the codes into the command and
// hands it to the card, or answers as the reader would.
void CardTest::pinPad()
{
	QFETCH(QString, kind);
	QFETCH(bool, unblock);
	QFETCH(int, type);
	QFETCH(QByteArray, reply);
	QFETCH(int, sw);
	QFETCH(QString, code);
	QFETCH(int, minlen);
	const std::unique_ptr<Card> card = insert(cardConfig(kind));
	QVERIFY(card);
	const QByteArray current = (type == 1 ? PIN1 : type == 2 ? PIN2 : PUK).toLatin1();
	// Installed after insert(), so recognition and connect run without it.
	FakeSCard fake;
	fake.features = FakeSCard::feature(0x06, 0x42330006) + FakeSCard::feature(0x07, 0x42330007);
	QByteArray structure;
	QThread *worker = nullptr;
	fake.onControl = [&](SCARDHANDLE handle, DWORD control, const QByteArray &in, QByteArray &out) {
		worker = QThread::currentThread();
		// Overwritten by each call, so after an unblock in two steps it holds the structure of the
		// second one.
		structure = in;
		if(!reply.isEmpty())
		{
			out = reply;
			return LONG(SCARD_S_SUCCESS);
		}
		const bool verify = control == 0x42330006;
		// The command follows a header of 19 bytes in the verify structure and 24 in the modify
		// structure.
		QByteArray apdu = in.mid(verify ? 19 : 24);
		// The code starts behind the 5 command bytes and overwrites the padding from there; the
		// rest of the template keeps its fill characters. A verify occurs only in the IDEMIA
		// unblock, hence the PUK.
		if(verify)
			apdu.replace(5, PUK.size(), PUK.toLatin1());
		else
		{
			// Position of the new code within the command data. Behind a current template of 12
			// bytes it is 12, which puts the code at byte 17 of the command.
			const int newOffset = quint8(in.at(6));
			// When unblocking, the first code asked for is the PUK and not the blocked PIN.
			if(in.at(9) & 0x02) // asks for the current code first
				apdu.replace(5, current.size(), unblock ? PUK.toLatin1() : current);
			apdu.replace(5 + newOffset, code.size(), code.toLatin1());
		}
		return fake.forward(handle, apdu, out);
	};
	QVERIFY(card->reader->isPinPad());
	const QByteArray empty = card->pinTemplate(QString());
	const QPCSCReader::Result result = unblock ?
		card->pinUnblock(QSmartCardData::PinType(type), empty, empty) :
		card->pinChange(QSmartCardData::PinType(type), empty, empty);
	QCOMPARE(QByteArray::number(result.SW, 16), QByteArray::number(sw, 16));
	// The pad exchange lasts as long as the user types, so it has to run on a thread other than
	// the caller's.
	QVERIFY(worker && worker != QThread::currentThread());
	QCOMPARE(vcard->state().value(QLatin1String("codes")).toObject().value(QString::number(type)).toString(),
		sw == 0x9000 ? code : QString::fromLatin1(current));
	// Language 0x0409 for "en", and the minimum length of the code asked last.
	const bool verify = structure.size() == 19 + 5 + 12;
	// The length limits are a 16-bit little-endian field with the minimum in its upper byte, which
	// is byte 6 in the verify structure and byte 8 in the modify one.
	QCOMPARE(int(quint8(structure.at(verify ? 6 : 8))), minlen);
	QCOMPARE(structure.mid(verify ? 9 : 12, 2), QByteArray::fromHex("0904"));
}

// Another client holds a transaction on the card (the diagnostics report, another program):
// a card read that waits for it in its connect holds up no other PC/SC call of this process.
// The process's shared context still lists the readers, and the holder goes on, ends its
// transaction, and then the read connects.
void CardTest::connectWaitsOnItsOwnContext()
{
	// The returned card is destroyed at once, so it stays in the reader without a connection from
	// here.
	QVERIFY(insert(cardConfig(QStringLiteral("idemia"))));
	const QString reader = VCard::readerName(0);
	// A context of its own makes the holder behave like a separate PC/SC client. It must outlive
	// the reader that refers to it.
	auto holderContext = std::make_unique<QPCSC::Context>();
	auto holder = std::make_unique<QPCSCReader>(reader, *holderContext);
	QVERIFY(holder->connect());

	// Created after the holder has connected, so the only connect it can count is the one of the
	// reading thread.
	ConnectCount connects;
	std::atomic<bool> connected{false}, readDone{false};
	std::thread read([&] {
		std::unique_ptr<Card> card = Card::card(reader);
		connected = card && card->reader->connect();
		readDone = true;
	});
	// Entering connect is the sign that the read has reached the blocking call; only then does it
	// mean something that it has not finished.
	QTRY_VERIFY_WITH_TIMEOUT(connects.entered.load() > 0, 10000);
	QVERIFY(!readDone);

	std::atomic<bool> listed{false};
	// Listing runs on its own thread, so if it were held up the wait below would time out and the
	// test thread would not hang in the call.
	std::thread list([&] {
		listed = QPCSC::instance()->readers().contains(reader);
	});
	QTRY_VERIFY_WITH_TIMEOUT(listed, 10000);
	list.join();
	// The holder can still use the card while the other connect waits for it.
	QCOMPARE(holder->transfer(QByteArray::fromHex("00A4040C10A000000077010800070000FE00000100")).SW, quint16(0x9000));
	QVERIFY(!readDone);

	// The reader goes first, which ends its transaction and lets the waiting connect through, and
	// then its context.
	holder.reset();
	holderContext.reset();
	QTRY_VERIFY_WITH_TIMEOUT(readDone, 10000);
	read.join();
	// connected is written before readDone, so its value is final here.
	QVERIFY(connected);
}

// The guiless variant still provides an application object, whose events the timed waits process,
// but needs no display.
QTEST_GUILESS_MAIN(CardTest)
#include "tst_card.moc"
