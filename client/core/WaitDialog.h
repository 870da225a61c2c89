#pragma once

#include <QDialog>

// The one shared wait indicator (an animation and one line of text) shown while a
// long operation runs.
class WaitDialog : public QDialog
{
	Q_OBJECT
public:
	~WaitDialog() override;

	void setText(const QString &text);
	QString text() const;

	// The shared dialog, or null when there is none.
	static WaitDialog *shared();
	// Creates the shared dialog on parent when there is none and sets its text; shows it
	// now, or after 5000 ms when the operation still runs then.
	static void showWithText(QWidget *parent, const QString &text, bool showNow = true);
	// Deletes the shared dialog, if any.
	static void destroyShared();

	// Delay of the deferred show, in milliseconds.
	static constexpr int showDelay = 5000;
	bool isPending() const;

protected:
	void showEvent(QShowEvent *event) override;
	void hideEvent(QHideEvent *event) override;

private:
	explicit WaitDialog(QWidget *parent);
	void centreOnParent();
	void stopPending();

	class Private;
	Private *d;
	friend class WaitDialogHider;
};
