#pragma once

#include <QDialog>

// The program's message dialog: configured by chained calls, deleted when closed.
// While it lives the shared wait dialog is hidden.
class WarningDialog : public QDialog
{
	Q_OBJECT
public:
	enum ButtonText : quint8 {
		Cancel,
		OK,
		No,
		Yes,
		Remove,
	};
	Q_ENUM(ButtonText)

	explicit WarningDialog(QWidget *parent = nullptr);
	~WarningDialog() override;

	// A new dialog on parent, or on the main window when parent is null.
	static WarningDialog *create(QWidget *parent = nullptr);
	static QString buttonText(int type);

	// Title and body are rich text: text from outside the program must be escaped
	// by the caller (QString::toHtmlEscaped). Empty text hides the line.
	WarningDialog *withTitle(const QString &title);
	WarningDialog *withText(const QString &text);
	// Plain text, collapsed under the "Details" toggle; empty hides the toggle.
	WarningDialog *withDetails(const QString &details);
	WarningDialog *addButton(const QString &text, int code, bool red = false);
	WarningDialog *addButton(ButtonText type, int code, bool red = false);
	WarningDialog *setCancelText(ButtonText type);
	WarningDialog *resetCancelStyle(bool warning);

protected:
	void changeEvent(QEvent *event) override;
	void showEvent(QShowEvent *event) override;

private:
	class Private;
	Private *d;
};
