#include "QSmartCard.h"

#include "Card.h"
#include "FadeInNotification.h"
#include "PinPopup.h"
#include "PinUnblock.h"
#include "QPCSC.h"
#include "QSigner.h"
#include "WaitFor.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QRecursiveMutex>
#include <QtCore/QScopeGuard>

#include <optional>

Q_LOGGING_CATEGORY(smartCardLog, "qscrivo4.QSmartCard")

namespace {

void wipe(QString &text)
{
	text.fill(QChar(0));
	text.clear();
}

void wipe(QByteArray &data)
{
	data.fill('\0');
	data.clear();
}

bool isPukAction(QSmartCard::PinAction action)
{
	return action == QSmartCard::ActivateWithPuk || action == QSmartCard::ChangeWithPuk ||
		action == QSmartCard::UnblockWithPuk;
}

// The tries a status word says are left of the code the card checked: 63Cx after a wrong
// code, none for a blocked one.
std::optional<quint8> triesLeft(quint16 sw)
{
	if((sw & 0xFFF0) == 0x63C0)
		return quint8(sw & 0x0F);
	if(sw == 0x6983 || sw == 0x6984)
		return quint8(0);
	return std::nullopt;
}

// Whether the card's counters may have changed: after every answer but the reader's own
// (time-out, cancel, codes that differ or have the wrong length) and a refused new code,
// and after a lost answer, where the card may have acted.
bool countersMayChange(quint16 sw)
{
	switch(sw)
	{
	case 0x6400:
	case 0x6401:
	case 0x6402:
	case 0x6403:
	case 0x6985:
	case 0x6A80:
		return false;
	default:
		return true;
	}
}

// The PC/SC name of a token's reader: a slot description cut short ("...") stands for the
// last reader listed whose name starts like it.
QString readerName(const TokenData &token)
{
	QString reader = token.reader();
	if(reader.endsWith(QLatin1String("...")))
	{
		const QString start = reader.left(reader.size() - 3);
		for(const QString &name: QPCSC::instance()->readers())
		{
			if(name.startsWith(start))
				reader = name;
		}
	}
	return reader;
}

// Reads the whole card in the reader into a fresh record of that card identity, on the
// context given or else on one of its own; nothing when it cannot be read completely.
std::optional<QSmartCardData> readCard(const QString &reader, const QString &cardId,
	const QPCSC::Context *context = nullptr)
{
	qCDebug(smartCardLog) << "Read" << reader;
	std::unique_ptr<Card> card = context ? Card::card(reader, *context) : Card::card(reader);
	if(!card)
		return std::nullopt;
	if(!card->reader->connect(2 /* SCARD_SHARE_SHARED */))
		return std::nullopt;

	qCDebug(smartCardLog) << "Read card" << cardId << "info";
	// Every field starts from its default: nothing of another card's record stays.
	QSmartCardData copy;
	QSmartCardDataPrivate *w = copy.write();
	w->card = cardId;
	w->reader = card->reader->name();
	w->pinpad = card->reader->isPinPad();
	if(card->loadPersonalData(copy))
		return copy;
	qCDebug(smartCardLog) << "Failed to read card info, try again next round";
	return std::nullopt;
}

// What the card part of a code operation came to.
struct Outcome
{
	enum Stage
	{
		Busy,          // a signing or decryption holds the card
		NotConnected,
		NoAnswer,      // the card did not answer before a code was sent
		OtherCard,     // another card than the one shown is in the reader: nothing sent
		Sent,
	} stage = Busy;
	QPCSCReader::Result response;
	// The card's data to show afterwards; none when the operation learnt nothing new.
	std::optional<QSmartCardData> data;
};

// The card part of a code operation, on a worker thread: connects, checks that the card is
// the one shown, sends the codes (templates made with fill) and reads the counters again. A
// failed re-read leaves no counter of the old record: the card is read again, and what it
// cannot tell stays unknown. Its own PC/SC context: the library runs the calls of one context
// one at a time, and a card that stops answering would hold up every other thread's calls.
Outcome runOperation(const QSmartCardData &shown, char fill, QSmartCardData::PinType type,
	QSmartCard::PinAction action, QSmartCardData::PinType firstType, const QByteArray &firstCode, const QByteArray &newCode)
{
	Outcome outcome;
	const QSigner::CardLock lock;
	if(!lock)
		return outcome;
	outcome.stage = Outcome::NotConnected;
	const QPCSC::Context context;
	std::unique_ptr<Card> card = Card::card(shown.reader(), context);
	if(!card || !card->reader->connect(2 /* SCARD_SHARE_SHARED */))
		return outcome;

	// A card of another kind is another card.
	switch(card->fillChar == fill ? card->identify(shown) : Card::OtherCard)
	{
	case Card::SameCard:
		break;
	case Card::OtherCard:
		qCDebug(smartCardLog) << "Another card in the reader, no code sent";
		outcome.stage = Outcome::OtherCard;
		card.reset();
		outcome.data = readCard(shown.reader(), shown.card(), &context);
		return outcome;
	case Card::NoAnswer:
		qCDebug(smartCardLog) << "The card does not answer, no code sent";
		outcome.stage = Outcome::NoAnswer;
		card.reset();
		outcome.data = readCard(shown.reader(), shown.card(), &context);
		return outcome;
	}

	outcome.stage = Outcome::Sent;
	outcome.response = action == QSmartCard::ActivateWithPin || action == QSmartCard::ChangeWithPin
		? card->pinChange(type, firstCode, newCode)
		: card->pinUnblock(type, firstCode, newCode);
	const quint16 sw = outcome.response.SW;
	if(!countersMayChange(sw))
		return outcome;

	QSmartCardData counters = shown;
	QSmartCardDataPrivate *w = counters.write();
	// The card's own answer on the code it checked holds even when nothing more can be read.
	const std::optional<quint8> left = triesLeft(sw);
	if(left)
		w->retry[firstType] = *left;
	if(card->updateCounters(counters))
	{
		outcome.data = counters;
		return outcome;
	}
	qCDebug(smartCardLog) << "Failed to read the counters, reading the card again";
	w = counters.write();
	w->retry.clear();
	w->changeRequired.clear();
	if(left)
		w->retry[firstType] = *left;
	card.reset();
	outcome.data = readCard(shown.reader(), shown.card(), &context).value_or(counters);
	return outcome;
}

} // namespace

class QSmartCard::Private
{
public:
	// Guards token and data, held only while they are read or replaced.
	mutable QMutex mutex;
	// One card read at a time.
	QRecursiveMutex reloadMutex;
	TokenData token;
	QSmartCardData data;
	// A code operation runs (GUI thread only).
	bool pinBusy = false;
};

QSmartCard::QSmartCard(QObject *parent)
	: QObject(parent)
	, d(std::make_unique<Private>())
{}

QSmartCard::~QSmartCard() = default;

QSmartCardData QSmartCard::data() const
{
	QMutexLocker locker(&d->mutex);
	return d->data;
}

TokenData QSmartCard::token() const
{
	QMutexLocker locker(&d->mutex);
	return d->token;
}

void QSmartCard::reloadCard(const TokenData &token, bool reloadCounters)
{
	QMutexLocker reload(&d->reloadMutex);
	qCDebug(smartCardLog) << "Polling";
	{
		QMutexLocker locker(&d->mutex);
		d->token = token;
	}
	Q_EMIT tokenChanged(token);

	if(token.card().isEmpty() || token.reader().isEmpty())
	{
		qCDebug(smartCardLog) << "Is null or no reader";
		QMutexLocker locker(&d->mutex);
		d->data = QSmartCardData();
		return;
	}

	{
		QMutexLocker locker(&d->mutex);
		if(d->data.card() == token.card())
		{
			if(!reloadCounters)
				return;
			qCDebug(smartCardLog) << "Reload counter";
		}
		else
		{
			qCDebug(smartCardLog) << "Different token";
			d->data = QSmartCardData();
		}
	}

	if(std::optional<QSmartCardData> copy = readCard(readerName(token), token.card()))
	{
		{
			QMutexLocker locker(&d->mutex);
			d->data = *copy;
		}
		Q_EMIT dataChanged(*copy);
	}
}

bool QSmartCard::pinChange(QSmartCardData::PinType type, PinAction action, QWidget *parent)
{
	if(isPukAction(action) && type == QSmartCardData::PukType)
		return false;
	// One code operation at a time: while it waits for the card the window serves its events.
	if(d->pinBusy)
		return false;
	d->pinBusy = true;
	const auto idle = qScopeGuard([this] { d->pinBusy = false; });

	const QSmartCardData current = data();
	const QString typeText = QSmartCardData::typeString(type);
	std::unique_ptr<Card> card = Card::card(current.reader());
	if(!card)
	{
		FadeInNotification::warning(parent, tr("Changing %1 failed").arg(typeText));
		return false;
	}

	const QSmartCardData::PinType firstType = isPukAction(action) ? QSmartCardData::PukType : type;
	// A counter that is not known warns of nothing.
	const quint8 firstRetry = current.hasRetryCount(firstType) ? current.retryCount(firstType) : 3;
	QByteArray firstCode, newCode;
	QPointer<PinPopup> prompt;
	if(!current.isPinpad())
	{
		PinUnblock dialog(type, action, short(firstRetry), current.pukChangeable(),
			current.data(QSmartCardData::BirthDate).toDate(), current.data(QSmartCardData::PersonalCode).toString(), parent);
		if(dialog.exec() == 0)
			return false;
		// Once the fields let go of their texts these copies are the only ones and are wiped in place.
		QString first = dialog.firstCodeText(), code = dialog.newCodeText();
		dialog.clearCodes();
		firstCode = card->pinTemplate(first);
		newCode = card->pinTemplate(code);
		wipe(first);
		wipe(code);
	}
	else
	{
		int flags = PinPopup::PinpadChangeFlag;
		switch(firstRetry)
		{
		case 0: flags |= PinPopup::PinLockedFlag; break;
		case 1: flags |= PinPopup::PinFinalTryFlag; break;
		case 2: flags |= PinPopup::PinCountLowFlag; break;
		default: break;
		}
		QString text;
		switch(action)
		{
		case ActivateWithPuk:
		case ChangeWithPuk:
			text = tr("To change %1 code with the PUK code on a PinPad reader the PUK code has to be entered first and then the %1 code twice.").arg(typeText);
			break;
		case UnblockWithPuk:
			text = tr("To unblock the %1 code on a PinPad reader the PUK code has to be entered first and then the %1 code twice.").arg(typeText);
			break;
		default:
			text = tr("To change %1 on a PinPad reader the old %1 code has to be entered first and then the new %1 code twice.").arg(typeText);
			break;
		}
		prompt = new PinPopup(firstType, PinPopup::PinFlags(flags), current.authCert(), parent, text);
		prompt->open();
		firstCode = card->pinTemplate({});
		newCode = card->pinTemplate({});
	}

	// The card works on a worker thread: a card that stops answering holds only that thread,
	// until it is pulled.
	const char fill = card->fillChar;
	card.reset();
	const Outcome outcome = waitFor([&] {
		return runOperation(current, fill, type, action, firstType, firstCode, newCode);
	});
	wipe(firstCode);
	wipe(newCode);
	if(prompt)
		prompt->deleteLater();

	// Published before the message, so the message and the page show the same counters.
	if(outcome.data)
	{
		bool adopted = false;
		{
			QMutexLocker locker(&d->mutex);
			// Another card chosen meanwhile keeps its own data.
			if(d->data.card() == current.card() && d->data.reader() == current.reader())
			{
				d->data = *outcome.data;
				adopted = true;
			}
		}
		if(adopted)
			Q_EMIT dataChanged(*outcome.data);
	}

	const QString failed = tr("Changing %1 failed").arg(typeText);
	switch(outcome.stage)
	{
	case Outcome::Busy:
	case Outcome::NotConnected:
	case Outcome::NoAnswer:
		FadeInNotification::warning(parent, failed);
		return false;
	case Outcome::OtherCard:
		FadeInNotification::warning(parent, tr("The card in the reader is not the card shown. %1 was not changed.").arg(typeText));
		return true;
	case Outcome::Sent:
		break;
	}

	const QString firstText = QSmartCardData::typeString(firstType);
	const quint16 sw = outcome.response.SW;
	if(const std::optional<quint8> left = triesLeft(sw))
	{
		if(*left == 0)
		{
			FadeInNotification::warning(parent, tr("%1 blocked").arg(firstText));
			return true;
		}
		FadeInNotification::warning(parent, tr("Wrong %1 code. You can try %n more time(s).", nullptr, *left).arg(firstText));
		return false;
	}
	switch(sw)
	{
	case 0x9000:
		switch(action)
		{
		case ActivateWithPuk:
		case ActivateWithPin:
			FadeInNotification::success(parent, tr("%1 changed!").arg(typeText));
			return true;
		case UnblockWithPuk:
			FadeInNotification::success(parent, tr("%1 has been changed and the certificate has been unblocked!").arg(typeText));
			return true;
		default:
			FadeInNotification::success(parent, tr("%1 changed!").arg(typeText));
			return false;
		}
	case 0x6400:
		FadeInNotification::warning(parent, tr("%1 timeout").arg(typeText));
		return false;
	case 0x6401: // cancelled on the PIN pad
		return false;
	case 0x6402:
		FadeInNotification::warning(parent, tr("New %1 codes doesn't match").arg(typeText));
		return false;
	case 0x6403:
		FadeInNotification::warning(parent, tr("%1 length has to be between %2 and 12").arg(firstText)
			.arg(firstType == QSmartCardData::Pin2Type ? 5 : firstType == QSmartCardData::PukType ? 8 : 4));
		return false;
	case 0x6985:
	case 0x6A80:
		FadeInNotification::warning(parent, tr("Old and new %1 has to be different!").arg(typeText));
		return false;
	default:
		FadeInNotification::warning(parent, failed);
		return false;
	}
}
