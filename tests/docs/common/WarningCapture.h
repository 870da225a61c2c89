#pragma once

// Records every WarningDialog as it is shown (title, text, details, buttons, parent) and
// ends it with the next scripted answer, or with 0 (the close button) when none is left.
// Modal and non-modal dialogs alike are answered from the event loop that shows them.

#include "WarningDialog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <functional>

class WarningCapture : public QObject
{
public:
	struct Seen
	{
		QString title, text, details;
		QStringList buttons;      // texts in the box's order
		QPointer<QWidget> parent; // the dialog's parent widget
		bool modal = false;       // run with exec (application-modal)
	};

	WarningCapture() { qApp->installEventFilter(this); }
	~WarningCapture() override { qApp->removeEventFilter(this); }

	// Result codes for the next dialogs, in order.
	QList<int> answers;
	// Leaves the dialogs open (for screenshots); answers are not used then.
	bool keepOpen = false;
	// Called with each dialog once recorded, before it is answered.
	std::function<void(WarningDialog *)> onShow;
	QList<Seen> seen;

	QStringList titles() const
	{
		QStringList result;
		for(const Seen &s : seen)
			result.append(s.title);
		return result;
	}
	void clear() { seen.clear(); answers.clear(); }

	static QString labelText(QWidget *dialog, const char *name)
	{
		auto *label = dialog->findChild<QLabel *>(QLatin1String(name));
		return label && !label->isHidden() ? label->text() : QString();
	}

protected:
	bool eventFilter(QObject *object, QEvent *event) override
	{
		if(event->type() != QEvent::Show)
			return false;
		auto *dialog = qobject_cast<WarningDialog *>(object);
		if(!dialog || recorded.contains(dialog))
			return false;
		recorded.append(dialog);
		Seen s;
		s.title = labelText(dialog, "title");
		s.text = labelText(dialog, "text");
		if(auto *details = dialog->findChild<QLabel *>(QStringLiteral("details")))
			s.details = details->text();
		if(auto *box = dialog->findChild<QDialogButtonBox *>())
			for(QAbstractButton *b : box->buttons())
				s.buttons.append(b->text());
		s.parent = dialog->parentWidget();
		s.modal = dialog->windowModality() == Qt::ApplicationModal;
		seen.append(s);
		if(onShow)
			onShow(dialog);
		if(keepOpen)
			return false;
		const int code = answers.isEmpty() ? 0 : answers.takeFirst();
		QTimer::singleShot(0, dialog, [dialog, code] { dialog->done(code); });
		return false;
	}

private:
	QList<QPointer<WarningDialog>> recorded;
};
