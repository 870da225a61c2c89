#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QObject>

#include "QPCSC.h"

// One reader and, once connected, the card in it.
class QPCSCReader: public QObject
{
	Q_OBJECT
public:
	struct Result {
		QByteArray data;
		quint16 SW = 0;
		quint32 err = 0;
		bool ok() const { return SW == 0x9000; }
	};

	// Chains of 61xx (more data) and 6Cxx (wrong length) replies end after this many steps.
	static constexpr int maxChainSteps = 16;

	QPCSCReader(const QString &reader, QPCSC *parent);
	// The reader on a context of the caller's own.
	QPCSCReader(const QString &reader, const QPCSC::Context &context);
	~QPCSCReader() override;

	QByteArray atr() const;
	bool isPresent() const;
	// The reader's state bits (SCARD_STATE_...), as read when the object was made.
	unsigned long state() const;
	bool isPinPad() const;
	QString name() const;

	bool connect(int mode = 2 /* SCARD_SHARE_SHARED */);
	QHash<quint8, quint32> features() const;

	Result transfer(const QByteArray &apdu) const;
	// A reader control call with code and input; the output on success. err holds the
	// PC/SC result, logged to the reader category.
	Result control(quint32 code, const QByteArray &input = {}, int outputSize = 256) const;
	Result transferCTL(const QByteArray &apdu, bool verify, quint16 lang, quint8 minlen,
		quint8 newPINOffset, bool requestCurrentPIN) const;

	// The APDU as its log shows it: a command that carries codes keeps only its header
	// and length, the data is masked.
	static QByteArray logText(const QByteArray &apdu);

private:
	Q_DISABLE_COPY(QPCSCReader)
	class Private;
	Private *d;
};
