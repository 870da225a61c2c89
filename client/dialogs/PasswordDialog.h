#pragma once

#include <QDialog>

// Asks for the password of a password-protected container: in encrypt mode a key label and
// the password twice under the complexity rule, in decrypt mode one password for the shown
// label. The fields are wiped when the dialog is destroyed.
class PasswordDialog : public QDialog
{
	Q_OBJECT
public:
	enum Mode : quint8 {
		Encrypt = 0,
		Decrypt = 1,
	};

	explicit PasswordDialog(Mode mode, QWidget *parent = nullptr);
	~PasswordDialog() override;

	QString label() const;
	void setLabel(const QString &label);
	// The password in UTF-8; the caller wipes its copy after use.
	QByteArray secret() const;

protected:
	void changeEvent(QEvent *event) override;

private:
	void retranslate();
	void validate();

	class Private;
	Private *d;
};
