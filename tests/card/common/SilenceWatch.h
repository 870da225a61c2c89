#pragma once

// While an operation waits on an emulated card that went silent (VCard::trigger "silent"),
// checks that the window still serves: a timer ticks every 10 ms and repaints a widget. Once
// the trigger fired and the window went on for 20 ticks and 5 paintings, pull() is called
// (it takes the card out, which ends the wait). Start it before the operation; stop() after.
#include "VCard.h"

#include <QtCore/QEvent>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <functional>

class SilenceWatch: public QObject
{
public:
	SilenceWatch(VCard &vcard, QWidget *painted, std::function<void()> pull)
		: vcard(vcard), painted(painted), pull(std::move(pull))
	{
		painted->installEventFilter(this);
		connect(&timer, &QTimer::timeout, this, &SilenceWatch::tick);
		timer.start(10);
	}
	~SilenceWatch() override { stop(); }

	void stop()
	{
		timer.stop();
		if(painted)
			painted->removeEventFilter(this);
		painted = nullptr;
	}

	// The card was pulled after the window had served through its silence.
	bool pulled = false;
	// The command the card went silent at.
	QString silencedBy;

protected:
	bool eventFilter(QObject *, QEvent *event) override
	{
		if(event->type() == QEvent::Paint)
			++paints;
		return false;
	}

private:
	void tick()
	{
		++ticks;
		if(painted)
			painted->update();
		if(pulled)
			return;
		if(ticksAtSilence < 0)
		{
			const QJsonObject fired = vcard.state(0).value(QLatin1String("fired")).toObject();
			if(fired.isEmpty())
				return;
			silencedBy = fired.value(QLatin1String("apdu")).toString();
			ticksAtSilence = ticks;
			paintsAtSilence = paints;
		}
		else if(ticks - ticksAtSilence >= 20 && paints - paintsAtSilence >= 5)
		{
			pulled = true;
			pull();
		}
	}

	VCard &vcard;
	QWidget *painted;
	std::function<void()> pull;
	QTimer timer;
	int ticks = 0, ticksAtSilence = -1, paints = 0, paintsAtSilence = 0;
};
