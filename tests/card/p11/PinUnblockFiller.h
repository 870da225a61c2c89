#pragma once

// Answers the code change dialogs (PinUnblock) as they appear: types the next scripted pair
// of first code (current PIN or PUK) and new code into it and presses "change", or presses
// "cancel" for an empty first code.

#include "PinUnblock.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

class PinUnblockFiller: public QObject
{
public:
	struct Answer
	{
		QString first, code;
	};

	explicit PinUnblockFiller(QList<Answer> answers, QObject *parent = nullptr)
		: QObject(parent), answers(std::move(answers))
	{
		connect(&timer, &QTimer::timeout, this, [this] {
			for(QWidget *w: QApplication::topLevelWidgets())
			{
				auto *dialog = qobject_cast<PinUnblock*>(w);
				if(!dialog || !dialog->isVisible() || handledDialogs.contains(dialog) || this->answers.isEmpty())
					continue;
				handledDialogs.append(dialog);
				const Answer answer = this->answers.takeFirst();
				++handled;
				if(answer.first.isEmpty())
				{
					dialog->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
					continue;
				}
				QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("puk")), answer.first);
				QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("pin")), answer.code);
				QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("repeat")), answer.code);
				dialog->findChild<QPushButton*>(QStringLiteral("change"))->click();
			}
		});
		timer.start(10);
	}

	// Dialogs answered so far.
	int handled = 0;

private:
	QList<Answer> answers;
	QList<QPointer<PinUnblock>> handledDialogs;
	QTimer timer;
};
