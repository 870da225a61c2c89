#pragma once

#include <QtWidgets/QDialog>

namespace Ui { class MobileDialog; }

// Asks for the phone number and personal code of a Mobile-ID signing and can remember them.
class MobileDialog final : public QDialog
{
	Q_OBJECT
public:
	explicit MobileDialog(QWidget *parent = nullptr);
	~MobileDialog() final;

	QString idCode() const;
	// Digits, the calling code first, no plus sign.
	QString phoneNo() const;

	// The accepted calling codes: the home country's first, then the neighbour's.
	static const QStringList &callingCodes();

protected:
	void changeEvent(QEvent *event) final;

private:
	void saveRemembered();
	void validate();
	void setError(int field, const char *source);

	Ui::MobileDialog *ui;
	const char *errorSource[2] {};
};
