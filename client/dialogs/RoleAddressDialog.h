#pragma once

#include <QDialog>

// Asks the signer's role and the place where the signature is made. Each field offers
// what was typed into it before (newest first, at most ten entries).
class RoleAddressDialog : public QDialog
{
	Q_OBJECT
public:
	explicit RoleAddressDialog(QWidget *parent = nullptr);
	~RoleAddressDialog() override;

	// 1 at once when the role and address question is switched off (the values stay
	// as they are); 0 when the user cancelled; otherwise the answers as typed, and 1.
	int get(QString &city, QString &country, QString &state, QString &zip, QString &role);

	// Entries a field remembers.
	static constexpr int historySize = 10;

protected:
	void changeEvent(QEvent *event) override;

private:
	class Private;
	Private *d;
};
