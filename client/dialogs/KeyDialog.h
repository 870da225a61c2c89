#pragma once

#include "CryptoDoc.h"

#include <QDialog>

// What is known about one recipient key of an encrypted container: its label, lock type,
// key-server reference or certificate data, with the certificate offered for viewing.
// Window-modal; deletes itself when closed.
class KeyDialog : public QDialog
{
	Q_OBJECT
public:
	explicit KeyDialog(const CryptoDoc::Key &key, QWidget *parent = nullptr);
	~KeyDialog() override;

	// The recipient's certificate: the key's own, or for a version-1 lock the one it
	// carries; null when there is none.
	static QSslCertificate certificateOf(const CryptoDoc::Key &key);

protected:
	void changeEvent(QEvent *event) override;

private:
	void addItem(const QString &attribute, const QString &value);
	void fill();
	void showCertificate();

	class Private;
	Private *d;
};
