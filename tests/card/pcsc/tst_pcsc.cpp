/*
 * Tests QPCSC and QPCSCReader in two ways: against virtual readers whose cards VCard inserts and
 * removes through the running smart card service, and against a FakeSCard that answers the calls
 * from scripted replies. Card cases set up a card, insert it, wait until the reader reports it and
 * take it out again, so that the next case finds an empty reader. Cases with the fake look at what
 * was sent and what came back. Signals of the shared QPCSC instance collect in one recorder, which
 * a case clears before the step it wants to observe. The cases depend on their order.
 */
#include "Corvania.h"
#include "QPCSC.h"
#include "QPCSCReader.h"
#include "SystemInfo.h"

#include "ApduLog.h"
#include "FakeSCard.h"
#include "TestCert.h"
#include "VCard.h"

#include <QtTest/QtTest>

#include <memory>

namespace {


// Waits for the control program to finish and accepts only exit code 0. QProcess::execute returns
// a negative number when the program can't be started or crashes, so that counts as failure too.
bool pcscd(const char *command)
{
	return QProcess::execute(qEnvironmentVariable("QSCRIVO_PCSCD_CTL"), {QLatin1String(command)}) == 0;
}

}

// Records the monitor's signals on the test's thread.
class Recorder: public QObject
{
	Q_OBJECT
public:
	// Grows by one entry per signal, in order of arrival, so its size also shows whether a reader
	// was announced twice.
	QList<QPair<QString, QStringList>> status;
	int cards = 0;
	void clear() { status.clear(); cards = 0; }
	// Looks through everything since the last clear(), not just the latest state: a bit that was
	// set for a moment still counts. Clear the recorder before a step, or an older entry can
	// satisfy the check.
	bool sawStatus(const QString &reader, const QString &bit) const
	{
		for(const auto &s: status)
			if(s.first == reader && s.second.contains(bit))
				return true;
		return false;
	}
public slots:
	void statusChanged(const QString &reader, const QStringList &state) { status.append({reader, state}); }
	void cardChanged() { ++cards; }
};

// Qt Test runs these slots in the order of declaration, with each _data slot feeding the one it is
// named after. monitorAtStart() leaves its card in reader 0 and the monitor running;
// insertAndRemove() begins by removing that card, so the two must stay together and in this order.
class PcscTest: public QObject
{
	Q_OBJECT
private slots:
	void initTestCase();
	void cleanupTestCase();
	void readers();
	void monitorAtStart();
	void insertAndRemove();
	void atr_data();
	void atr();
	void chains_data();
	void chains();
	void shortReplies_data();
	void shortReplies();
	void features_data();
	void features();
	void pinPadDecision();
	void verifyStructure_data();
	void verifyStructure();
	void modifyStructure_data();
	void modifyStructure();
	void pinPadResults_data();
	void pinPadResults();
	void maskedLog();
	void serviceStopAndStart();

private:
	// Returns null when the connection fails; callers must check before they use the reader.
	std::unique_ptr<QPCSCReader> connected(int reader = 0);
	void waitPresent(int reader, bool present);

	std::unique_ptr<VCard> vcard;
	// Kept for the whole run: chains() compares the bytes read from the card with the start of
	// this certificate.
	QByteArray authDer;
	Recorder recorder;
};

void PcscTest::initTestCase()
{
	qputenv("APDU_DEBUG", "1");
	apdulog::start();
	QVERIFY(!qEnvironmentVariableIsEmpty("QSCRIVO_PCSCD_CTL"));
	vcard = std::make_unique<VCard>();
	EVP_PKEY *rsa = testcert::newKey(false);
	authDer = testcert::makeDer({{"CN", corvania::accented.cn().c_str()}, {"serialNumber", corvania::accented.serialNumber().c_str()}},
		{{"keyUsage", "digitalSignature,keyAgreement"}}, 7, rsa);
	// The key belongs to this function. It can go as soon as the certificate exists as DER bytes.
	EVP_PKEY_free(rsa);
	const QByteArray signDer = testcert::makeDer({{"CN", corvania::accented.cn().c_str()}},
		{{"keyUsage", "nonRepudiation"}}, 8);
	// Both readers get the same card contents, but no card is inserted yet; monitorAtStart()
	// relies on being the first to do that.
	for(int reader: {0, 1})
	{
		vcard->setCard(reader, {
			{QStringLiteral("kind"), QStringLiteral("idemia")},
			{QStringLiteral("auth"), QString::fromLatin1(authDer.toHex())},
			{QStringLiteral("sign"), QString::fromLatin1(signDer.toHex())},
		});
	}
	QVERIFY(QPCSC::instance()->serviceRunning());
	// Queued delivery runs the recorder's slots on the test's thread, and only while that thread
	// handles events, as the QTRY macros do while they wait. The recorder therefore needs no lock,
	// but a plain QVERIFY sees nothing that is still in the queue.
	connect(QPCSC::instance(), &QPCSC::statusChanged, &recorder, &Recorder::statusChanged, Qt::QueuedConnection);
	connect(QPCSC::instance(), &QPCSC::cardChanged, &recorder, &Recorder::cardChanged, Qt::QueuedConnection);
}

void PcscTest::cleanupTestCase()
{
	// initTestCase() can end at its first check, before vcard is created, and Qt Test still runs
	// this slot.
	if(vcard)
	{
		vcard->remove(0);
		vcard->remove(1);
	}
	vcard.reset();
	apdulog::stop();
}

// The macro evaluates its expression again on every try, so each poll asks through a new reader
// object. A time-out marks the test as failed but normally returns from this helper only; the
// caller goes on with its next line.
void PcscTest::waitPresent(int reader, bool present)
{
	QTRY_VERIFY_WITH_TIMEOUT(QPCSCReader(VCard::readerName(reader), QPCSC::instance()).isPresent() == present, 10000);
}

std::unique_ptr<QPCSCReader> PcscTest::connected(int reader)
{
	auto r = std::make_unique<QPCSCReader>(VCard::readerName(reader), QPCSC::instance());
	if(!r->connect())
		return {};
	return r;
}

void PcscTest::readers()
{
	// The list comparison is strict about order: reader 0 has to come before reader 1.
	const QStringList expected{VCard::readerName(0), VCard::readerName(1)};
	QCOMPARE(QPCSC::instance()->readers(), expected);
	QCOMPARE(readerNames(), expected);
	const QByteArray raw = QPCSC::instance()->listReaders();
	// The raw list is a sequence of zero-terminated names closed by one more zero, hence two zeros
	// at the end.
	QVERIFY(raw.endsWith(QByteArray("\0\0", 2)));
	// 0x3FF sets the ten lowest bits, and the names come out from the lowest bit upwards.
	QCOMPARE(QPCSC::stateNames(0x3FF), (QStringList{"IGNORE", "CHANGED", "UNKNOWN", "UNAVAILABLE", "EMPTY",
		"PRESENT", "ATRMATCH", "EXCLUSIVE", "INUSE", "MUTE"}));
	// 0x22 is 0x02 (CHANGED) plus 0x20 (PRESENT). Bit 0x10000 has no name and must simply drop
	// out; PC/SC keeps an event counter in the upper half of this value.
	QCOMPARE(QPCSC::stateNames(0x22 | 0x10000), (QStringList{"CHANGED", "PRESENT"}));
	QVERIFY(QPCSC::stateNames(0).isEmpty());
}

// Two readers, one holding a card: each reader is announced once, the card once.
void PcscTest::monitorAtStart()
{
	// The card has to be in before start(), so that the monitor meets it in its first look at the
	// readers and not as a later change.
	vcard->insert(0);
	waitPresent(0, true);
	QPCSC::instance()->start();
	QTRY_COMPARE_WITH_TIMEOUT(recorder.status.size(), 2, 10000);
	QTRY_COMPARE_WITH_TIMEOUT(recorder.cards, 1, 5000);
	QVERIFY(recorder.sawStatus(VCard::readerName(0), QStringLiteral("PRESENT")));
	QVERIFY(recorder.sawStatus(VCard::readerName(1), QStringLiteral("EMPTY")));
	QVERIFY(!recorder.sawStatus(VCard::readerName(1), QStringLiteral("PRESENT")));
}

void PcscTest::insertAndRemove()
{
	// Drops the counts from the start of the monitor, so that exactly one card change can be put
	// down to the removal.
	recorder.clear();
	vcard->remove(0);
	QTRY_COMPARE_WITH_TIMEOUT(recorder.cards, 1, 10000);
	// The card signal and the status signal are delivered separately, so seeing the first doesn't
	// prove that the second has arrived.
	QTRY_VERIFY_WITH_TIMEOUT(recorder.sawStatus(VCard::readerName(0), QStringLiteral("EMPTY")), 5000);
	QVERIFY(recorder.sawStatus(VCard::readerName(0), QStringLiteral("CHANGED")));
	QVERIFY(QPCSCReader(VCard::readerName(0), QPCSC::instance()).atr().isEmpty());

	recorder.clear();
	vcard->insert(1);
	QTRY_COMPARE_WITH_TIMEOUT(recorder.cards, 1, 10000);
	QTRY_VERIFY_WITH_TIMEOUT(recorder.sawStatus(VCard::readerName(1), QStringLiteral("PRESENT")), 5000);
	// Reader 0 didn't change in this step, so an entry for it would mean that the monitor repeats
	// old states.
	for(const auto &s: recorder.status)
		QCOMPARE(s.first, VCard::readerName(1));

	recorder.clear();
	vcard->remove(1);
	QTRY_COMPARE_WITH_TIMEOUT(recorder.cards, 1, 10000);
	QTRY_VERIFY_WITH_TIMEOUT(recorder.sawStatus(VCard::readerName(1), QStringLiteral("EMPTY")), 5000);
}

void PcscTest::atr_data()
{
	QTest::addColumn<QString>("kind");
	QTest::addColumn<QByteArray>("atr");
	QTest::newRow("idemia") << "idemia" << QByteArray("3BDB960080B1FE451F830012233F536549440F9000F1");
	QTest::newRow("idemia2") << "idemia2" << QByteArray("3BDC960080B1FE451F830012233F54654944320F9000C3");
	QTest::newRow("thales") << "thales" << QByteArray("3BFF9600008031FE438031B85365494464B085051012233F1D");
	// Same kind of card as the first row, but with another ATR: the ATR set in atr() takes the
	// place of the one belonging to the kind.
	QTest::newRow("other") << "idemia" << QByteArray("3B8F8001804F0CA000000306030001000000006A");
}

void PcscTest::atr()
{
	QFETCH(QString, kind);
	QFETCH(QByteArray, atr);
	// Each row replaces the contents while reader 0 is empty and inserts the card afterwards.
	vcard->setCard(0, {{QStringLiteral("kind"), kind}, {QStringLiteral("atr"), QString::fromLatin1(atr)},
		{QStringLiteral("auth"), QString::fromLatin1(authDer.toHex())}});
	vcard->insert(0);
	waitPresent(0, true);
	QPCSCReader reader(VCard::readerName(0), QPCSC::instance());
	// No connect() comes before this: the ATR must be available from the reader's state alone, as
	// upper-case hex text.
	QCOMPARE(reader.atr(), atr);
	QCOMPARE(reader.name(), VCard::readerName(0));
	vcard->remove(0);
	waitPresent(0, false);
}

// The command count includes the first command. A chain of 3 gives 1 + 3 = 4 commands, and one
// resend gives 2. The endless rows pin the limit at 16 follow-ups, 17 commands in all: with 61xx
// each reply adds one byte, giving 17 bytes, and with 6Cxx no data arrives and the last status,
// 6C11, is handed to the caller.
void PcscTest::chains_data()
{
	QTest::addColumn<QString>("fault");
	QTest::addColumn<QJsonValue>("value");
	QTest::addColumn<int>("commands");
	QTest::addColumn<int>("sw");
	QTest::addColumn<int>("bytes");
	QTest::newRow("plain") << "" << QJsonValue() << 1 << 0x9000 << 256;
	QTest::newRow("61xx chain") << "chain_61" << QJsonValue(3) << 4 << 0x9000 << 256;
	QTest::newRow("6Cxx resend") << "chain_6c" << QJsonValue(true) << 2 << 0x9000 << 0xE0;
	QTest::newRow("endless 61xx") << "endless_61" << QJsonValue(true) << 17 << 0x6101 << 17;
	QTest::newRow("endless 6Cxx") << "endless_6c" << QJsonValue(true) << 17 << 0x6C11 << 0;
}

// The chains run over the card; each step is a command the card logs.
void PcscTest::chains()
{
	QFETCH(QString, fault);
	QFETCH(QJsonValue, value);
	QFETCH(int, commands);
	QFETCH(int, sw);
	QFETCH(int, bytes);
	vcard->setCard(0, {{QStringLiteral("kind"), QStringLiteral("idemia")},
		{QStringLiteral("auth"), QString::fromLatin1(authDer.toHex())}});
	// The plain row has an empty fault name and runs on an undisturbed card. Faults are set after
	// setCard() and before the card goes in.
	if(!fault.isEmpty())
		vcard->faults(0, {{fault, value}});
	vcard->insert(0);
	waitPresent(0, true);
	{
		// The reader lives in this inner block, so it is destroyed before the card is removed
		// below.
		auto reader = connected();
		QVERIFY(reader);
		// Selects the file that the read below works on. It goes through the same transfer(), so
		// the card's log is cleared afterwards and counts only the read and its follow-ups.
		QCOMPARE(reader->transfer(QByteArray::fromHex("00A40904063F00ADF1340100")).SW, quint16(0x9000));
		vcard->clearLog();
		// A last byte of 00 asks for up to 256 bytes, which is what the plain row expects back.
		const QPCSCReader::Result result = reader->transfer(QByteArray::fromHex("00B0000000"));
		QCOMPARE(result.err, quint32(0));
		QCOMPARE(int(result.SW), sw);
		QCOMPARE(int(result.data.size()), bytes);
		// The bytes are compared only when the read ends well; the endless rows check just the
		// amount.
		if(sw == 0x9000)
			QCOMPARE(result.data, authDer.left(bytes));
		const QStringList log = vcard->log();
		QCOMPARE(log.size(), commands);
		QCOMPARE(log.first(), QStringLiteral("00B0000000"));
		if(fault == QLatin1String("chain_61"))
		{
			// Entry 0 is the read itself. All later ones must be GET RESPONSE (C0) commands that
			// fetch the rest.
			for(int i = 1; i < log.size(); ++i)
				QVERIFY2(log.at(i).startsWith(QLatin1String("00C00000")), qPrintable(log.at(i)));
		}
		// The same read is sent again with only its length byte changed, from 00 to E0, the 224
		// bytes the card offers.
		if(fault == QLatin1String("chain_6c"))
			QCOMPARE(log.at(1), QStringLiteral("00B00000E0"));
		if(fault == QLatin1String("endless_6c"))
			QCOMPARE(log.at(1), QStringLiteral("00B0000001"));
	}
	vcard->remove(0);
	waitPresent(0, false);
}

// The last two bytes of a reply are the status and the rest is data: 0102036A82 gives data 010203
// and status 6A82. A reply of fewer than two bytes gives status 0 and no data, without an error;
// one stray byte must not turn up as data. When the call itself fails, its code goes to err.
void PcscTest::shortReplies_data()
{
	QTest::addColumn<QByteArray>("reply");
	QTest::addColumn<int>("result");
	QTest::addColumn<QByteArray>("data");
	QTest::addColumn<int>("sw");
	QTest::addColumn<int>("err");
	QTest::newRow("status only") << QByteArray::fromHex("9000") << 0 << QByteArray() << 0x9000 << 0;
	QTest::newRow("one byte") << QByteArray::fromHex("90") << 0 << QByteArray() << 0 << 0;
	QTest::newRow("nothing") << QByteArray() << 0 << QByteArray() << 0 << 0;
	QTest::newRow("data") << QByteArray::fromHex("0102036A82") << 0 << QByteArray::fromHex("010203") << 0x6A82 << 0;
	QTest::newRow("card gone") << QByteArray() << int(SCARD_W_REMOVED_CARD) << QByteArray() << 0 << int(SCARD_W_REMOVED_CARD);
}

void PcscTest::shortReplies()
{
	QFETCH(QByteArray, reply);
	QFETCH(int, result);
	QFETCH(QByteArray, data);
	QFETCH(int, sw);
	QFETCH(int, err);
	FakeSCard fake;
	fake.onTransmit = [&](const QByteArray &, QByteArray &out) {
		out = reply;
		return LONG(result);
	};
	QPCSCReader reader(VCard::readerName(0), QPCSC::instance());
	// Sent without connect(), since the reply comes from the fake and no card is involved.
	const QPCSCReader::Result r = reader.transfer(QByteArray::fromHex("00B0000000"));
	QCOMPARE(r.data, data);
	QCOMPARE(int(r.SW), sw);
	QCOMPARE(int(r.err), err);
}

// A reader counts as a PIN pad when it can verify, by tag 6 (direct) or tag 1 (start); being able
// to modify alone isn't enough. One surplus byte makes the whole list invalid, even though the
// entry before it is complete. Tag 0 is skipped without losing the entries that follow.
void PcscTest::features_data()
{
	QTest::addColumn<QByteArray>("reply");
	QTest::addColumn<int>("result");
	QTest::addColumn<QList<int>>("tags");
	QTest::addColumn<bool>("pinpad");
	const QByteArray verifyDirect = FakeSCard::feature(0x06, 0x42330006);
	const QByteArray modifyDirect = FakeSCard::feature(0x07, 0x42330007);
	QTest::newRow("direct") << verifyDirect + modifyDirect << 0 << QList<int>{6, 7} << true;
	QTest::newRow("start") << FakeSCard::feature(0x01, 0x42330001) << 0 << QList<int>{1} << true;
	QTest::newRow("modify only") << modifyDirect << 0 << QList<int>{7} << false;
	QTest::newRow("odd length") << verifyDirect + QByteArray(1, '\0') << 0 << QList<int>{} << false;
	QTest::newRow("zero tag skipped") << FakeSCard::feature(0, 1) + verifyDirect << 0 << QList<int>{6} << true;
	QTest::newRow("not supported") << verifyDirect << int(SCARD_E_UNSUPPORTED_FEATURE) << QList<int>{} << false;
}

void PcscTest::features()
{
	QFETCH(QByteArray, reply);
	QFETCH(int, result);
	QFETCH(QList<int>, tags);
	QFETCH(bool, pinpad);
	FakeSCard fake;
	fake.features = reply;
	fake.featureResult = result;
	QPCSCReader reader(VCard::readerName(0), QPCSC::instance());
	QList<int> got;
	for(quint8 tag: reader.features().keys())
		got.append(tag);
	// The order of the keys isn't part of what is tested, so they are sorted before the
	// comparison.
	std::sort(got.begin(), got.end());
	QCOMPARE(got, tags);
	QCOMPARE(reader.isPinPad(), pinpad);
	if(tags.contains(6))
		QCOMPARE(reader.features().value(6), quint32(0x42330006));

	// A repeated tag keeps its last code; a failed query is asked again next time.
	fake.features = FakeSCard::feature(0x06, 1) + FakeSCard::feature(0x06, 2);
	fake.featureResult = SCARD_S_SUCCESS;
	QPCSCReader again(VCard::readerName(0), QPCSC::instance());
	QCOMPARE(again.features().value(6), quint32(2));
	// Only the rows that ended with no features get here: the first reader object must ask again
	// and now see the new reply, code 2.
	if(tags.isEmpty())
		QCOMPARE(reader.features().value(6), quint32(2));
}

void PcscTest::pinPadDecision()
{
	FakeSCard fake;
	fake.features = FakeSCard::feature(0x06, 0x42330006);
	QVERIFY(QPCSCReader(VCard::readerName(0), QPCSC::instance()).isPinPad());
	// The fake still offers direct verification here, so only the reader's name can be the reason
	// for the refusal. The second name has text before and after the known part, which must not
	// prevent the match.
	QVERIFY(!QPCSCReader(QStringLiteral("HID Global OMNIKEY 3x21 Smart Card Reader 00 00"), QPCSC::instance()).isPinPad());
	QVERIFY(!QPCSCReader(QStringLiteral("Vendor HID Global OMNIKEY 6121 Smart Card Reader [1]"), QPCSC::instance()).isPinPad());
	qputenv("QUERNLIB_NOPINPAD", "");
	QVERIFY(!QPCSCReader(VCard::readerName(0), QPCSC::instance()).isPinPad());
	// The environment belongs to the whole process; left in place, the variable would switch off
	// the PIN pad in later cases as well.
	qunsetenv("QUERNLIB_NOPINPAD");
	// The real virtual reader answers no control call.
	SCardApi::setInstance(nullptr);
	QVERIFY(!QPCSCReader(VCard::readerName(0), QPCSC::instance()).isPinPad());
	SCardApi::setInstance(&fake);
}

// The codes are the control calls expected after the feature query, in order. Properties are asked
// for only if tag 0x0A is offered, and the number message becomes 0xFF only when they begin with a
// display layout other than zero. The last row offers both ways of verifying and expects the pair
// of start and finish to win over direct.
void PcscTest::verifyStructure_data()
{
	QTest::addColumn<QByteArray>("features");
	QTest::addColumn<QByteArray>("properties");
	QTest::addColumn<QList<quint32>>("codes");
	QTest::addColumn<quint8>("numberMessage");
	const QByteArray start = FakeSCard::feature(0x01, 0x42330001) + FakeSCard::feature(0x02, 0x42330002);
	const QByteArray direct = FakeSCard::feature(0x06, 0x42330006);
	const QByteArray props = FakeSCard::feature(0x0A, 0x4233000A);
	QTest::newRow("direct, no display") << direct << QByteArray() << QList<quint32>{0x42330006} << quint8(0x00);
	QTest::newRow("direct, display") << direct + props << QByteArray::fromHex("02100000")
		<< QList<quint32>{0x4233000A, 0x42330006} << quint8(0xFF);
	QTest::newRow("direct, no lcd") << direct + props << QByteArray::fromHex("00000000")
		<< QList<quint32>{0x4233000A, 0x42330006} << quint8(0x00);
	QTest::newRow("start and finish") << direct + start << QByteArray()
		<< QList<quint32>{0x42330001, 0x42330002} << quint8(0x00);
}

void PcscTest::verifyStructure()
{
	QFETCH(QByteArray, features);
	QFETCH(QByteArray, properties);
	QFETCH(QList<quint32>, codes);
	QFETCH(quint8, numberMessage);
	FakeSCard fake;
	fake.features = features;
	fake.pinProperties = properties;
	fake.onControl = [](SCARDHANDLE, DWORD, const QByteArray &, QByteArray &reply) {
		reply = QByteArray::fromHex("9000");
		return LONG(SCARD_S_SUCCESS);
	};
	QPCSCReader reader(VCard::readerName(0), QPCSC::instance());
	const QByteArray apdu = QByteArray::fromHex("002000020C") + QByteArray(12, char(0xFF));
	// The 8 is the shortest PIN allowed and 0x0409 the language; both appear again in the expected
	// structure.
	const QPCSCReader::Result result = reader.transferCTL(apdu, true, 0x0409, 8, 0, false);
	QCOMPARE(result.SW, quint16(0x9000));
	QCOMPARE(result.err, quint32(0));
	QList<FakeSCard::Call> calls = fake.takeCalls();
	// Takes the feature query off the front, so that the remaining calls line up with codes one by
	// one.
	QCOMPARE(calls.takeFirst().code, DWORD(CM_IOCTL_GET_FEATURE_REQUEST));
	QCOMPARE(calls.size(), codes.size());
	for(int i = 0; i < codes.size(); ++i)
		QCOMPARE(calls.at(i).code, DWORD(codes.at(i)));
	// If the properties were queried, that call comes first and the PIN structure is in the second
	// one.
	const QByteArray cmd = calls.at(codes.contains(0x4233000A) ? 1 : 0).input;
	// Numbers are little-endian. 0C08 holds the longest PIN, 12, and then the shortest, 8; 0904 is
	// language 0x0409. The final 11000000 is the length of the APDU that follows: 5 header bytes +
	// 12 filler bytes = 17 = 0x11. Up to there the structure takes 19 bytes, where the APDU
	// begins.
	QByteArray expected = QByteArray::fromHex("1E1E0200000C0802") + char(numberMessage) +
		QByteArray::fromHex("0904" "00" "000000" "11000000");
	QCOMPARE(cmd.left(19).toHex(), expected.toHex());
	QCOMPARE(cmd.mid(19), apdu);
	// The PIN structure goes with the start call; the finish call carries no input.
	if(codes.contains(0x42330002))
		QVERIFY(calls.last().input.isEmpty());
}

// With the current PIN asked for, the new one is placed at offset 0C, behind the 12 bytes of the
// old, the confirm byte is 03 instead of 01, and the messages count from 00 instead of 01. The
// length is 5 + 24 = 29 = 0x1D, against 5 + 12 = 17 = 0x11 for the new PIN alone.
void PcscTest::modifyStructure_data()
{
	QTest::addColumn<bool>("requestCurrent");
	QTest::addColumn<QByteArray>("expected");
	QTest::newRow("current and new") << true << QByteArray::fromHex("1E1E020000000C0C05" "03" "02" "03" "2504" "000102" "000000" "1D000000");
	QTest::newRow("new only") << false << QByteArray::fromHex("1E1E02000000000C05" "01" "02" "03" "2504" "010203" "000000" "11000000");
}

void PcscTest::modifyStructure()
{
	QFETCH(bool, requestCurrent);
	QFETCH(QByteArray, expected);
	FakeSCard fake;
	fake.features = FakeSCard::feature(0x07, 0x42330007) + FakeSCard::feature(0x0A, 0x4233000A);
	fake.pinProperties = QByteArray::fromHex("0101");
	fake.onControl = [](SCARDHANDLE, DWORD, const QByteArray &, QByteArray &reply) {
		reply = QByteArray::fromHex("9000");
		return LONG(SCARD_S_SUCCESS);
	};
	QPCSCReader reader(VCard::readerName(0), QPCSC::instance());
	const QByteArray apdu = requestCurrent ?
		QByteArray::fromHex("0024008518") + QByteArray(24, char(0xFF)) :
		QByteArray::fromHex("002C02850C") + QByteArray(12, char(0xFF));
	// The fifth argument is the offset of the new PIN in the command data: 12 when the current
	// PIN's block stands before it, otherwise 0.
	QCOMPARE(reader.transferCTL(apdu, false, 0x0425, 5, requestCurrent ? 12 : 0, requestCurrent).SW, quint16(0x9000));
	const QList<FakeSCard::Call> calls = fake.takeCalls();
	// The feature query, the properties query and the modify call, which is why the last is read
	// at index 2. Its structure takes 24 bytes before the APDU, five more than for verifying.
	QCOMPARE(calls.size(), 3);
	QCOMPARE(calls.at(2).code, DWORD(0x42330007));
	QCOMPARE(calls.at(2).input.left(24).toHex(), expected.toHex());
	QCOMPARE(calls.at(2).input.mid(24), apdu);
}

// The reader's own codes 6400 to 6403 and the card's 63C2 must reach the caller unchanged. Even
// 6110 is passed on as it is, with no attempt to fetch more data. A failed control call leaves
// status 0 and puts its code in err.
void PcscTest::pinPadResults_data()
{
	QTest::addColumn<QByteArray>("reply");
	QTest::addColumn<int>("sw");
	QTest::addColumn<int>("err");
	QTest::newRow("time-out") << QByteArray::fromHex("6400") << 0x6400 << 0;
	QTest::newRow("cancelled") << QByteArray::fromHex("6401") << 0x6401 << 0;
	QTest::newRow("codes differ") << QByteArray::fromHex("6402") << 0x6402 << 0;
	QTest::newRow("wrong length") << QByteArray::fromHex("6403") << 0x6403 << 0;
	QTest::newRow("card says wrong") << QByteArray::fromHex("63C2") << 0x63C2 << 0;
	QTest::newRow("no 61xx handling") << QByteArray::fromHex("6110") << 0x6110 << 0;
	QTest::newRow("control fails") << QByteArray() << 0 << int(SCARD_E_UNSUPPORTED_FEATURE);
}

void PcscTest::pinPadResults()
{
	QFETCH(QByteArray, reply);
	QFETCH(int, sw);
	QFETCH(int, err);
	FakeSCard fake;
	fake.features = FakeSCard::feature(0x06, 0x42330006) + FakeSCard::feature(0x07, 0x42330007);
	fake.onControl = [&](SCARDHANDLE, DWORD, const QByteArray &, QByteArray &out) {
		out = reply;
		// An empty reply marks the row in which the control call itself fails.
		return reply.isEmpty() ? LONG(SCARD_E_UNSUPPORTED_FEATURE) : LONG(SCARD_S_SUCCESS);
	};
	QPCSCReader reader(VCard::readerName(0), QPCSC::instance());
	// Runs every row through both the verify and the modify path, as the fake offers tags 6 and 7.
	for(bool verify: {true, false})
	{
		const QPCSCReader::Result result = reader.transferCTL(QByteArray::fromHex("0020000100"), verify, 0, 4, 0, false);
		QCOMPARE(int(result.SW), sw);
		QCOMPARE(int(result.err), err);
		QVERIFY(result.data.isEmpty());
	}
}

// Commands that carry codes show only their header and length in the log; their resend
// copies go the same way.
void PcscTest::maskedLog()
{
	FakeSCard fake;
	int calls = 0;
	fake.onTransmit = [&](const QByteArray &, QByteArray &out) {
		// The first reply, 6C0C, forces a resend, so that the log has a second copy of the PIN
		// command to check. Every later call gets 63C2.
		out = ++calls == 1 ? QByteArray::fromHex("6C0C") : QByteArray::fromHex("63C2");
		return LONG(SCARD_S_SUCCESS);
	};
	QPCSCReader reader(VCard::readerName(0), QPCSC::instance());
	// Empties the log, so that only the lines of this case are counted.
	apdulog::take();
	const QByteArray verify = QByteArray::fromHex("002000010C") + QByteArray("4711").leftJustified(12, char(0xFF));
	QCOMPARE(reader.transfer(verify).SW, quint16(0x63C2));
	QCOMPARE(reader.transfer(QByteArray::fromHex("00B0000010")).SW, quint16(0x63C2));
	const QStringList log = apdulog::take();
	// Two lines per exchange: the verify command, its resend and the read make three exchanges.
	// The masked part is 12 bytes, hence 24 stars.
	QCOMPARE(log.size(), 6);
	QCOMPARE(log.at(0), QStringLiteral("T0> 002000010c") + QString(24, QLatin1Char('*')));
	QCOMPARE(log.at(1), QStringLiteral("T0< 6c0c"));
	QCOMPARE(log.at(2), QStringLiteral("T0> 002000010c") + QString(24, QLatin1Char('*')));
	QCOMPARE(log.at(4), QStringLiteral("T0> 00b0000010"));
	// 34373131 is the PIN 4711 as hex of its ASCII digits; it must not appear in any line, sent or
	// received.
	for(const QString &line: log)
		QVERIFY2(!line.contains(QLatin1String("34373131")), qPrintable(line));
	QCOMPARE(QPCSCReader::logText(QByteArray::fromHex("0024000018") + QByteArray(24, '1')),
		QByteArray("0024000018") + QByteArray(48, '*'));
	// These two stay readable: the first ends after its length byte and holds no code, the second
	// is a plain file selection.
	QCOMPARE(QPCSCReader::logText(QByteArray::fromHex("002C0281") + QByteArray(1, 0x01)), QByteArray("002c028101"));
	QCOMPARE(QPCSCReader::logText(QByteArray::fromHex("00A4020C025001")), QByteArray("00a4020c025001"));
}

void PcscTest::serviceStopAndStart()
{
	vcard->setCard(0, {{QStringLiteral("kind"), QStringLiteral("thales")}});
	vcard->insert(0);
	waitPresent(0, true);
	QVERIFY(pcscd("stop"));
	// The control program returning isn't taken as proof that the service is down, so the state is
	// polled before the empty lists are checked.
	QTRY_VERIFY_WITH_TIMEOUT(!QPCSC::instance()->serviceRunning(), 10000);
	QVERIFY(QPCSC::instance()->readers().isEmpty());
	QVERIFY(QPCSC::instance()->listReaders().isEmpty());
	QVERIFY(readerNames().isEmpty());
	QVERIFY(QPCSCReader(VCard::readerName(0), QPCSC::instance()).atr().isEmpty());

	// Cleared while the service is down, so the PRESENT awaited at the end can only come from
	// after this point.
	recorder.clear();
	// The card's connection went down with the service; it comes back with a new one.
	vcard->remove(0);
	QVERIFY(pcscd("start"));
	QTRY_VERIFY_WITH_TIMEOUT(QPCSC::instance()->serviceRunning(), 10000);
	QCOMPARE(QPCSC::instance()->readers(), (QStringList{VCard::readerName(0), VCard::readerName(1)}));
	QCOMPARE(readerNames(), (QStringList{VCard::readerName(0), VCard::readerName(1)}));
	vcard->insert(0);
	waitPresent(0, true);
	QCOMPARE(QPCSCReader(VCard::readerName(0), QPCSC::instance()).atr(),
		QByteArray("3BFF9600008031FE438031B85365494464B085051012233F1D"));
	// The monitor starts over on the new service and announces the readers again.
	QTRY_VERIFY_WITH_TIMEOUT(recorder.sawStatus(VCard::readerName(0), QStringLiteral("PRESENT")), 20000);
	QVERIFY(recorder.cards >= 1);
	vcard->remove(0);
	waitPresent(0, false);
}

// Creates a QCoreApplication without a GUI. An application object with its event handling is
// needed for the queued signals to reach the recorder.
QTEST_GUILESS_MAIN(PcscTest)
#include "tst_pcsc.moc"
