// Code changes and unblocks through the card model against the emulated cards of every kind,
// over pcscd and the virtual reader, while the card is pulled or stops answering at each
// command of the operation (before the card runs it, or after it ran it and before it
// answers), or was swapped for another card: what the model publishes and the notice it shows
// agree with what the card holds once it is back in the reader, and no code goes to a card
// that is not the one shown. One pcscd and one emulator serve every case; each case arms the
// emulator's trigger anew.
#include "Corvania.h"
#include "PinUnblockFiller.h"
#include "TestCert.h"
#include "SilenceWatch.h"
#include "VCard.h"

#include "FadeInNotification.h"
#include "QPCSC.h"
#include "QPCSCReader.h"
#include "QSmartCard.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtTest/QtTest>
#include <QtWidgets/QWidget>

namespace {

const QStringList kinds{QStringLiteral("idemia"), QStringLiteral("idemia2"), QStringLiteral("thales")};

QString atrOf(const QString &kind)
{
	static const QHash<QString, QString> atrs{
		{QStringLiteral("idemia"), QStringLiteral("3BDB960080B1FE451F830012233F536549440F9000F1")},
		{QStringLiteral("idemia2"), QStringLiteral("3BDC960080B1FE451F830012233F54654944320F9000C3")},
		{QStringLiteral("thales"), QStringLiteral("3BFF9600008031FE438031B85365494464B085051012233F1D")},
	};
	return atrs.value(kind);
}

bool isThales(const QString &kind)
{
	return kind == QLatin1String("thales");
}

// A holder and the data on the card.
struct Holder
{
	QString surname, given, code, birth, document;
	QByteArray auth, sign;
};

struct Operation
{
	const char *name;
	QSmartCardData::PinType type;
	QSmartCard::PinAction action;
	QString first, code;
	bool wrong;
	bool unblock() const { return action == QSmartCard::UnblockWithPuk; }
};

const QList<Operation> &operations()
{
	static const QList<Operation> list{
		{"change PIN1", QSmartCardData::Pin1Type, QSmartCard::ChangeWithPin, QStringLiteral("1234"), QStringLiteral("2580"), false},
		{"change PIN2", QSmartCardData::Pin2Type, QSmartCard::ChangeWithPin, QStringLiteral("12345"), QStringLiteral("25803"), false},
		{"change PUK", QSmartCardData::PukType, QSmartCard::ChangeWithPin, QStringLiteral("12345678"), QStringLiteral("25803691"), false},
		{"wrong PIN1", QSmartCardData::Pin1Type, QSmartCard::ChangeWithPin, QStringLiteral("9999"), QStringLiteral("2580"), true},
		{"unblock PIN1", QSmartCardData::Pin1Type, QSmartCard::UnblockWithPuk, QStringLiteral("12345678"), QStringLiteral("2580"), false},
		{"unblock PIN2", QSmartCardData::Pin2Type, QSmartCard::UnblockWithPuk, QStringLiteral("12345678"), QStringLiteral("25803"), false},
	};
	return list;
}

// The commands of an operation once connected, in order, as the starts of their APDUs: the
// document number read to tell the card, the code commands, the counters read again.
QStringList checkCommands(const QString &kind)
{
	return {isThales(kind) ? QStringLiteral("00A4080C02DFDD") : QStringLiteral("00A4090C043F005000"),
		QStringLiteral("00A4020C025007"), QStringLiteral("00B0000000")};
}

QStringList codeCommands(const QString &kind, const Operation &op)
{
	const int type = op.type;
	if(isThales(kind))
		return {QStringLiteral("%1%2%3").arg(op.unblock() ? QLatin1String("002C00") : QLatin1String("002400"))
			.arg(0x80 + type, 2, 16).arg(QLatin1String("18")).toUpper()};
	const QString selectQscd = QStringLiteral("00A4040C1051534344");
	const QString reference = QStringList{QString(), QStringLiteral("01"), QStringLiteral("85"), QStringLiteral("02")}.at(type);
	if(!op.unblock())
	{
		const QString change = QStringLiteral("002400") + reference + QStringLiteral("18");
		return type == 2 ? QStringList{selectQscd, change} : QStringList{change};
	}
	QStringList list{QStringLiteral("002000020C")};
	if(type == 2)
		list.append(selectQscd);
	list.append(QStringLiteral("002C02") + reference + QStringLiteral("0C"));
	return list;
}

QStringList counterCommands(const QString &kind)
{
	if(isThales(kind))
		return {QStringLiteral("00CB00FF05A003830181"), QStringLiteral("00CB00FF05A003830182"),
			QStringLiteral("00CB00FF05A003830183")};
	return {QStringLiteral("00A4040C10A0000000770108"), QStringLiteral("00CB3FFF0A4D087006BF8101"),
		QStringLiteral("00CB3FFF0A4D087006BF8102"), QStringLiteral("00A4040C1051534344"),
		QStringLiteral("00CB3FFF0A4D087006BF8105")};
}

bool carriesCode(const QString &apdu)
{
	const QStringView ins = QStringView(apdu).mid(2, 2);
	return ins == QLatin1String("20") || ins == QLatin1String("24") || ins == QLatin1String("2C");
}

int tries(const QJsonObject &state, int type)
{
	return state.value(QLatin1String("tries")).toObject().value(QString::number(type)).toInt(-1);
}

QString code(const QJsonObject &state, int type)
{
	return state.value(QLatin1String("codes")).toObject().value(QString::number(type)).toString();
}

// Every counter the record claims to know is the card's; the first one that is not, if any.
QString staleCounter(const QSmartCardData &data, const QJsonObject &state)
{
	for(int type = 1; type <= 3; ++type)
	{
		const auto t = QSmartCardData::PinType(type);
		if(data.hasRetryCount(t) && int(data.retryCount(t)) != tries(state, type))
			return QStringLiteral("%1: %2 shown, %3 on the card").arg(QSmartCardData::typeString(t))
				.arg(data.retryCount(t)).arg(tries(state, type));
	}
	return {};
}

int knownCounters(const QSmartCardData &data)
{
	int known = 0;
	for(auto type: {QSmartCardData::Pin1Type, QSmartCardData::Pin2Type, QSmartCardData::PukType})
		known += data.hasRetryCount(type) ? 1 : 0;
	return known;
}

} // namespace

class PinOps: public QObject
{
	Q_OBJECT
private slots:
	void initTestCase();
	void cleanupTestCase();
	void init();
	void pulled_data();
	void pulled();
	void silent_data();
	void silent();
	void swapped_data();
	void swapped();
	void reloadAfterSwap_data();
	void reloadAfterSwap();

private:
	QJsonObject card(const Holder &holder, const QString &kind) const;
	TokenData token(const Holder &holder) const;
	// Puts the card in the reader (in place when one of its kind is in already) and has the
	// model read it.
	bool place(const QJsonObject &config, const Holder &holder);
	// Takes the card in the reader out (when the emulator did not) and puts the next one in.
	bool swap(const QJsonObject &config);
	bool reinsert();
	bool waitPresent(const QString &atr, bool present = true);
	QStringList notices() const;
	void clearNotices();

	std::unique_ptr<VCard> vcard;
	// The holder of the card shown, and of the card put in its place.
	Holder first, second;
	QString placedKind;
	QWidget window;
	QWidget *painted = nullptr;
	std::unique_ptr<QSmartCard> model;
};

void PinOps::initTestCase()
{
	auto makeHolder = [](const corvania::Person &person, const QString &birth, const QString &document, long serial) {
		Holder h{QString::fromUtf8(person.surname), QString::fromUtf8(person.given), QString::fromUtf8(person.code),
			birth, document, {}, {}};
		h.auth = testcert::makeDer(testcert::subjectOf(person), {{"keyUsage", "digitalSignature,keyAgreement"}}, serial);
		h.sign = testcert::makeDer(testcert::subjectOf(person), {{"keyUsage", "nonRepudiation"}}, serial + 1);
		return h;
	};
	const QString city = QString::fromUtf8(corvania::city).toUpper();
	first = makeHolder(corvania::holder, QStringLiteral("08 01 1980 ") + city, QStringLiteral("XQ1000478"), 31);
	second = makeHolder(corvania::secondHolder, QStringLiteral("04 06 1985 ") + city, QStringLiteral("XQ2000913"), 41);
	QVERIFY(!first.auth.isEmpty() && !second.sign.isEmpty());

	vcard = std::make_unique<VCard>();
	model = std::make_unique<QSmartCard>();
	window.resize(600, 400);
	painted = new QWidget(&window);
	painted->resize(100, 100);
	window.show();
	QVERIFY(QTest::qWaitForWindowExposed(&window));
}

void PinOps::cleanupTestCase()
{
	model.reset();
	vcard.reset();
}

void PinOps::init()
{
	clearNotices();
}

QJsonObject PinOps::card(const Holder &holder, const QString &kind) const
{
	return {
		{QStringLiteral("kind"), kind},
		{QStringLiteral("records"), QJsonArray{holder.surname, holder.given, QStringLiteral("F"), QStringLiteral("XQA"),
			holder.birth, holder.code, holder.document, QStringLiteral("31 12 2030")}},
		{QStringLiteral("auth"), QString::fromLatin1(holder.auth.toHex())},
		{QStringLiteral("sign"), QString::fromLatin1(holder.sign.toHex())},
	};
}

TokenData PinOps::token(const Holder &holder) const
{
	TokenData t;
	t.setCard(holder.document);
	t.setReader(VCard::readerName(0));
	return t;
}

bool PinOps::waitPresent(const QString &atr, bool present)
{
	QDeadlineTimer deadline(10000);
	while(!deadline.hasExpired())
	{
		const QPCSCReader reader(VCard::readerName(0), QPCSC::instance());
		if(present ? reader.isPresent() && QString::fromLatin1(reader.atr()) == atr : !reader.isPresent())
			return true;
		QTest::qWait(10);
	}
	return false;
}

bool PinOps::swap(const QJsonObject &config)
{
	if(vcard->state(0).value(QLatin1String("inserted")).toBool())
		vcard->remove(0);
	if(!waitPresent({}, false))
		return false;
	vcard->setCard(0, config);
	vcard->insert(0);
	placedKind = config.value(QLatin1String("kind")).toString();
	return waitPresent(atrOf(placedKind));
}

bool PinOps::reinsert()
{
	if(!waitPresent({}, false))
		return false;
	vcard->insert(0);
	return waitPresent(atrOf(placedKind));
}

bool PinOps::place(const QJsonObject &config, const Holder &holder)
{
	const QString kind = config.value(QLatin1String("kind")).toString();
	if(kind != placedKind || !vcard->state(0).value(QLatin1String("inserted")).toBool())
	{
		if(!swap(config))
			return false;
	}
	else
		vcard->setCard(0, config);
	model->reloadCard(token(holder), true);
	return model->data().data(QSmartCardData::Surname).toString() == holder.surname;
}

QStringList PinOps::notices() const
{
	QStringList result;
	for(FadeInNotification *n: window.findChildren<FadeInNotification *>())
		result.append(n->text());
	return result;
}

void PinOps::clearNotices()
{
	for(FadeInNotification *n: window.findChildren<FadeInNotification *>())
		delete n;
}

void PinOps::pulled_data()
{
	QTest::addColumn<QString>("kind");
	QTest::addColumn<int>("op");
	QTest::addColumn<int>("at");
	QTest::addColumn<QString>("when");
	for(const QString &kind: kinds)
	{
		for(int op = 0; op < operations().size(); ++op)
		{
			const QStringList commands = checkCommands(kind) + codeCommands(kind, operations()[op]) + counterCommands(kind);
			for(int at = 1; at <= commands.size(); ++at)
			{
				const QString &apdu = commands[at - 1];
				// A command that changes nothing on the card is the same pulled before or after.
				for(const char *when: {"before", "after"})
				{
					if(qstrcmp(when, "after") == 0 && !carriesCode(apdu))
						continue;
					QTest::addRow("%s %s #%d %s %s", qPrintable(kind), operations()[op].name, at, qPrintable(apdu), when)
						<< kind << op << at << QString::fromLatin1(when);
				}
			}
		}
	}
}

void PinOps::pulled()
{
	QFETCH(QString, kind);
	QFETCH(int, op);
	QFETCH(int, at);
	QFETCH(QString, when);
	const Operation &o = operations()[op];
	const int type = o.type;
	const int firstType = o.unblock() ? 3 : type;
	const int checks = int(checkCommands(kind).size());
	const int lastCode = checks + int(codeCommands(kind, o).size());
	const QString prefix = (checkCommands(kind) + codeCommands(kind, o) + counterCommands(kind)).at(at - 1);

	QJsonObject config = card(first, kind);
	if(o.unblock())
		config.insert(QStringLiteral("tries"), QJsonObject{{QString::number(type), 0}});
	QVERIFY(place(config, first));
	const QJsonObject initial = vcard->state(0);
	QCOMPARE(knownCounters(model->data()), 3);

	QSignalSpy published(model.get(), &QSmartCard::dataChanged);
	vcard->trigger(0, at, QStringLiteral("pull"), when);
	PinUnblockFiller filler({{o.first, o.code}});
	const bool result = model->pinChange(o.type, o.action, &window);
	QCOMPARE(filler.handled, 1);
	const QStringList shown = notices();
	const QJsonObject fired = vcard->state(0).value(QLatin1String("fired")).toObject();
	QVERIFY2(fired.value(QLatin1String("apdu")).toString().startsWith(prefix),
		qPrintable(fired.value(QLatin1String("apdu")).toString() + QStringLiteral(" for ") + prefix));

	// The card back in the reader holds the truth.
	QVERIFY(reinsert());
	const QJsonObject state = vcard->state(0);
	const bool acted = at > lastCode || (at == lastCode && when == QLatin1String("after"));
	for(int t = 1; t <= 3; ++t)
	{
		int expectedTries = tries(initial, t);
		QString expectedCode = code(initial, t);
		if(acted && o.wrong && t == type)
			expectedTries = 2;
		else if(acted && !o.wrong && (t == type || (o.unblock() && t == 3)))
		{
			expectedTries = 3;
			if(t == type)
				expectedCode = o.code;
		}
		QCOMPARE(tries(state, t), expectedTries);
		QCOMPARE(code(state, t), expectedCode);
	}

	const QString typeText = QSmartCardData::typeString(o.type);
	if(at <= lastCode)
	{
		// No answer to the codes: nothing told but the failure.
		QCOMPARE(shown, QStringList{QStringLiteral("Changing %1 failed").arg(typeText)});
		QVERIFY(!result);
	}
	else if(o.wrong)
	{
		// The card's own answer gave the tries left.
		QCOMPARE(shown, QStringList{QStringLiteral("Wrong %1 code. You can try %2 more time(s).")
			.arg(QSmartCardData::typeString(QSmartCardData::PinType(firstType))).arg(tries(state, firstType))});
		QVERIFY(!result);
	}
	else if(o.unblock())
	{
		QCOMPARE(shown, QStringList{QStringLiteral("%1 has been changed and the certificate has been unblocked!").arg(typeText)});
		QVERIFY(result);
	}
	else
	{
		QCOMPARE(shown, QStringList{QStringLiteral("%1 changed!").arg(typeText)});
		QVERIFY(!result);
	}

	// What the model shows afterwards: nothing it claims to know is stale.
	if(at <= checks)
	{
		// Nothing went to the card: the counters shown stay, and they are the card's.
		QCOMPARE(published.size(), 0);
		QCOMPARE(knownCounters(model->data()), 3);
	}
	else
	{
		QCOMPARE(published.size(), 1);
		const QSmartCardData data = published.first().first().value<QSmartCardData>();
		QVERIFY2(staleCounter(data, state).isEmpty(), qPrintable(staleCounter(data, state)));
		// Only the card's own word on a wrong code is known; the card could not be read again.
		QCOMPARE(knownCounters(data), at > lastCode && o.wrong ? 1 : 0);
		QCOMPARE(data.data(QSmartCardData::Surname).toString(), first.surname);
	}
	QVERIFY2(staleCounter(model->data(), state).isEmpty(), qPrintable(staleCounter(model->data(), state)));

	// Read again, the model shows the card's counters.
	model->reloadCard(token(first), true);
	QCOMPARE(knownCounters(model->data()), 3);
	QVERIFY2(staleCounter(model->data(), state).isEmpty(), qPrintable(staleCounter(model->data(), state)));
}

void PinOps::silent_data()
{
	QTest::addColumn<QString>("kind");
	QTest::addColumn<QString>("when");
	for(const QString &kind: kinds)
	{
		for(const char *when: {"before", "after"})
			QTest::addRow("%s %s", qPrintable(kind), when) << kind << QString::fromLatin1(when);
	}
}

// The card stops answering the code change: the window goes on serving its timers and
// painting, and pulling the card ends the wait.
void PinOps::silent()
{
	QFETCH(QString, kind);
	QFETCH(QString, when);
	const Operation &o = operations().first();
	const int at = int(checkCommands(kind).size() + codeCommands(kind, o).size());
	QVERIFY(place(card(first, kind), first));
	QSignalSpy published(model.get(), &QSmartCard::dataChanged);
	vcard->trigger(0, at, QStringLiteral("silent"), when);

	SilenceWatch watch(*vcard, painted, [this] { vcard->remove(0); });
	PinUnblockFiller filler({{o.first, o.code}});
	QVERIFY(!model->pinChange(o.type, o.action, &window));
	watch.stop();
	QCOMPARE(filler.handled, 1);
	QVERIFY(watch.silencedBy.startsWith(codeCommands(kind, o).constLast()));
	// The operation ended only when the card was pulled.
	QVERIFY(watch.pulled);
	QCOMPARE(notices(), QStringList{QStringLiteral("Changing PIN1 failed")});
	QCOMPARE(published.size(), 1);
	QCOMPARE(knownCounters(published.first().first().value<QSmartCardData>()), 0);

	QVERIFY(reinsert());
	const QJsonObject state = vcard->state(0);
	QCOMPARE(code(state, 1), when == QLatin1String("after") ? o.code : o.first);
	QCOMPARE(tries(state, 1), 3);
	model->reloadCard(token(first), true);
	QVERIFY2(staleCounter(model->data(), state).isEmpty(), qPrintable(staleCounter(model->data(), state)));
}

void PinOps::swapped_data()
{
	QTest::addColumn<QString>("from");
	QTest::addColumn<QString>("to");
	for(const QString &from: kinds)
	{
		for(const QString &to: kinds)
			QTest::addRow("%s to %s", qPrintable(from), qPrintable(to)) << from << to;
	}
}

// Another card was put in the reader while the model shows the first: no code goes to it,
// the model reads the card that is there, and the user is told.
void PinOps::swapped()
{
	QFETCH(QString, from);
	QFETCH(QString, to);
	QVERIFY(place(card(first, from), first));
	QVERIFY(swap(card(second, to)));
	vcard->clearLog(0);
	QSignalSpy published(model.get(), &QSmartCard::dataChanged);
	PinUnblockFiller filler({{QStringLiteral("1234"), QStringLiteral("2580")}});
	QVERIFY(model->pinChange(QSmartCardData::Pin1Type, QSmartCard::ChangeWithPin, &window));
	QCOMPARE(filler.handled, 1);
	QCOMPARE(notices(), QStringList{QStringLiteral("The card in the reader is not the card shown. PIN1 was not changed.")});
	for(const QString &apdu: vcard->log(0))
		QVERIFY2(!carriesCode(apdu), qPrintable(apdu));
	const QJsonObject state = vcard->state(0);
	QCOMPARE(code(state, 1), QStringLiteral("1234"));
	QCOMPARE(tries(state, 1), 3);

	// What is shown now is the card in the reader.
	QCOMPARE(published.size(), 1);
	for(const QSmartCardData &data: {published.first().first().value<QSmartCardData>(), model->data()})
	{
		QCOMPARE(data.data(QSmartCardData::Surname).toString(), second.surname);
		QCOMPARE(data.data(QSmartCardData::DocumentNumber).toString(), second.document);
		QCOMPARE(data.authCert().toDer(), second.auth);
		QCOMPARE(data.pukChangeable(), !isThales(to));
		QCOMPARE(knownCounters(data), 3);
	}
}

void PinOps::reloadAfterSwap_data()
{
	swapped_data();
}

// The same token read again after a swap: nothing of the first card's record stays.
void PinOps::reloadAfterSwap()
{
	QFETCH(QString, from);
	QFETCH(QString, to);
	QJsonObject shown = card(first, from);
	shown.insert(QStringLiteral("change_required"), QJsonObject{{"1", true}, {"2", true}});
	QVERIFY(place(shown, first));
	const QSmartCardData before = model->data();
	QCOMPARE(before.pukChangeable(), !isThales(from));
	QCOMPARE(before.pinChangeRequired(QSmartCardData::Pin1Type), isThales(from));

	QJsonObject other = card(second, to);
	other.insert(QStringLiteral("tries"), QJsonObject{{"1", 2}, {"2", 1}, {"3", 3}});
	QVERIFY(swap(other));
	model->reloadCard(token(first), true);
	const QSmartCardData data = model->data();
	QCOMPARE(data.card(), first.document);
	QCOMPARE(data.data(QSmartCardData::Surname).toString(), second.surname);
	QCOMPARE(data.data(QSmartCardData::GivenNames).toString(), second.given);
	QCOMPARE(data.data(QSmartCardData::BirthDate).toDate(), QDate(1985, 6, 4));
	QCOMPARE(data.signCert().toDer(), second.sign);
	QCOMPARE(int(data.retryCount(QSmartCardData::Pin1Type)), 2);
	QCOMPARE(int(data.retryCount(QSmartCardData::Pin2Type)), 1);
	QCOMPARE(data.pinChangeRequired(QSmartCardData::Pin1Type), false);
	QCOMPARE(data.pinChangeRequired(QSmartCardData::Pin2Type), false);
	QCOMPARE(data.pukChangeable(), !isThales(to));
}

QTEST_MAIN(PinOps)
#include "tst_pinops.moc"
