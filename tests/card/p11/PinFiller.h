#pragma once

// Answers PIN dialogs as they appear: types the next scripted code and presses "OK", or
// presses "Cancel" for an empty entry. Records what each dialog showed.

#include "PinPopup.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include <functional>

class PinFiller: public QObject
{
public:
	struct Seen
	{
		QString title, text, labelPin, errorPin;
		bool errorVisible = false;
		bool pinpad = false;
	};

	explicit PinFiller(QStringList answers = {}, QObject *parent = nullptr)
		: QObject(parent), answers(std::move(answers))
	{
		timer.setInterval(10);
		connect(&timer, &QTimer::timeout, this, &PinFiller::poll);
		timer.start();
	}

	void setAnswers(const QStringList &list) { answers = list; }
	QList<Seen> seen;
	// Called for a dialog in reader mode (no field to fill) once it is visible.
	std::function<void(PinPopup*)> onPinpad;

private:
	void poll()
	{
		for(QWidget *w: QApplication::topLevelWidgets())
		{
			auto *popup = qobject_cast<PinPopup*>(w);
			if(!popup || !popup->isVisible() || handled.contains(popup))
				continue;
			handled.append(popup);
			Seen s;
			s.title = popup->findChild<QLabel*>(QStringLiteral("label"))->text();
			s.text = popup->findChild<QLabel*>(QStringLiteral("text"))->text();
			s.labelPin = popup->findChild<QLabel*>(QStringLiteral("labelPin"))->text();
			auto *error = popup->findChild<QLabel*>(QStringLiteral("errorPin"));
			s.errorPin = error->text();
			s.errorVisible = !error->isHidden();
			s.pinpad = popup->findChild<QProgressBar*>() != nullptr;
			seen.append(s);
			if(s.pinpad)
			{
				if(onPinpad)
					onPinpad(popup);
				continue;
			}
			const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
			if(answer.isEmpty())
			{
				popup->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
				continue;
			}
			auto *field = popup->findChild<QLineEdit*>(QStringLiteral("pin"));
			QTest::keyClicks(field, answer);
			popup->findChild<QPushButton*>(QStringLiteral("ok"))->click();
		}
	}

	QStringList answers;
	QTimer timer;
	QList<QPointer<PinPopup>> handled;
};
