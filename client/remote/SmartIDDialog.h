#pragma once

#include <QtWidgets/QDialog>

namespace Ui { class SmartIDDialog; }

class NumberValidator;

// Asks for the country and personal code of a Smart-ID signing and can remember them.
class SmartIDDialog final : public QDialog
{
	Q_OBJECT
public:
	explicit SmartIDDialog(QWidget *parent = nullptr);
	~SmartIDDialog() final;

	QString idCode() const;
	// The chosen country's two-letter code; empty when none is chosen.
	QString country() const;

protected:
	void changeEvent(QEvent *event) final;

private:
	void saveRemembered();
	void validate();
	void setCountryError(bool error);

	Ui::SmartIDDialog *ui;
	NumberValidator *validator;
	const char *errorSource = nullptr;
};
