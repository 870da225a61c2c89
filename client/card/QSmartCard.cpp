#include "QSmartCard.h"

#include "Card.h"
#include "FadeInNotification.h"
#include "PinPopup.h"
#include "PinUnblock.h"
#include "QPCSC.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QRecursiveMutex>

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

	QSmartCardData base;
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
		base = d->data;
	}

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

	qCDebug(smartCardLog) << "Read" << reader;
	std::unique_ptr<Card> card = Card::card(reader);
	if(!card)
		return;
	if(!card->reader->connect(2 /* SCARD_SHARE_SHARED */))
		return;

	qCDebug(smartCardLog) << "Read card" << token.card() << "info";
	QSmartCardData copy = base;
	QSmartCardDataPrivate *w = copy.write();
	w->card = token.card();
	w->reader = card->reader->name();
	w->pinpad = card->reader->isPinPad();
	w->data.clear();
	w->authCert = QSslCertificate();
	w->signCert = QSslCertificate();
	w->retry.clear();
	w->changeRequired.clear();

	if(card->loadPersonalData(copy))
	{
		{
			QMutexLocker locker(&d->mutex);
			d->data = copy;
		}
		Q_EMIT dataChanged(copy);
	}
	else
		qCDebug(smartCardLog) << "Failed to read card info, try again next round";
}

bool QSmartCard::pinChange(QSmartCardData::PinType type, PinAction action, QWidget *parent)
{
	if(isPukAction(action) && type == QSmartCardData::PukType)
		return false;

	const QSmartCardData current = data();
	const QString typeText = QSmartCardData::typeString(type);
	std::unique_ptr<Card> card = Card::card(current.reader());
	if(!card)
	{
		FadeInNotification::warning(parent, tr("Changing %1 failed").arg(typeText));
		return false;
	}

	const QSmartCardData::PinType firstType = isPukAction(action) ? QSmartCardData::PukType : type;
	QByteArray firstCode, newCode;
	QPointer<PinPopup> prompt;
	if(!current.isPinpad())
	{
		PinUnblock dialog(type, action, short(current.retryCount(firstType)), current.pukChangeable(),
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
		switch(current.retryCount(firstType))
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

	bool result = false;
	if(!card->reader->connect(2 /* SCARD_SHARE_SHARED */))
		FadeInNotification::warning(parent, tr("Changing %1 failed").arg(typeText));
	else
	{
		const QPCSCReader::Result response = action == ActivateWithPin || action == ChangeWithPin
			? card->pinChange(type, firstCode, newCode)
			: card->pinUnblock(type, firstCode, newCode);
		auto refresh = [this, &card] {
			QSmartCardData counters = data();
			card->updateCounters(counters);
			QMutexLocker locker(&d->mutex);
			d->data = counters;
			return counters;
		};
		const QString firstText = QSmartCardData::typeString(firstType);
		switch(response.SW)
		{
		case 0x9000:
			refresh();
			switch(action)
			{
			case ActivateWithPuk:
			case ActivateWithPin:
				FadeInNotification::success(parent, tr("%1 changed!").arg(typeText));
				result = true;
				break;
			case UnblockWithPuk:
				FadeInNotification::success(parent, tr("%1 has been changed and the certificate has been unblocked!").arg(typeText));
				result = true;
				break;
			default:
				FadeInNotification::success(parent, tr("%1 changed!").arg(typeText));
				break;
			}
			break;
		case 0x63C0:
		case 0x6983:
		case 0x6984:
			refresh();
			FadeInNotification::warning(parent, tr("%1 blocked").arg(firstText));
			result = true;
			break;
		case 0x63C1:
		case 0x63C2:
		case 0x63C3:
		{
			const QSmartCardData counters = refresh();
			FadeInNotification::warning(parent, tr("Wrong %1 code. You can try %n more time(s).", nullptr,
				counters.retryCount(firstType)).arg(firstText));
			break;
		}
		case 0x6400:
			FadeInNotification::warning(parent, tr("%1 timeout").arg(typeText));
			break;
		case 0x6401: // cancelled on the PIN pad
			break;
		case 0x6402:
			FadeInNotification::warning(parent, tr("New %1 codes doesn't match").arg(typeText));
			break;
		case 0x6403:
			FadeInNotification::warning(parent, tr("%1 length has to be between %2 and 12").arg(firstText)
				.arg(firstType == QSmartCardData::Pin2Type ? 5 : firstType == QSmartCardData::PukType ? 8 : 4));
			break;
		case 0x6985:
		case 0x6A80:
			FadeInNotification::warning(parent, tr("Old and new %1 has to be different!").arg(typeText));
			break;
		default:
			FadeInNotification::warning(parent, tr("Changing %1 failed").arg(typeText));
			break;
		}
	}

	wipe(firstCode);
	wipe(newCode);
	card.reset();
	if(prompt)
		prompt->deleteLater();
	return result;
}
