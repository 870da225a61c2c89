#pragma once

#include "CryptoDoc.h"
#include "Item.h"

// One recipient of an encrypted container: a person or organisation with a certificate,
// or a lock read from an opened container. A search result with "Add" in the recipient
// picker, a chosen recipient there, or a recipient on the encrypted-container page (with
// "Decrypt" for password locks). Clicking the row shows the key's details.
class AddressItem : public Item
{
	Q_OBJECT
public:
	enum Type : quint8 {
		Candidate = 0,
		ChosenRecipient = 1,
		ContainerRecipient = 2,
	};

	AddressItem(const CryptoDoc::Key &key, Type type, QWidget *parent = nullptr);
	~AddressItem() override;

	const CryptoDoc::Key &key() const;

	void stateChange(torvik::qscrivo4::ContainerState state) override;
	void idChanged(const SslCertificate &cert) override;
	void initTabOrder(QWidget *previous) override;
	QWidget *lastTabWidget() override;

Q_SIGNALS:
	// The row's own copy of its lock.
	void decrypt(const libarca::Lock *lock);

protected:
	void mouseReleaseEvent(QMouseEvent *event) override;
	void changeEvent(QEvent *event) override;

private:
	void setName();
	void setIdType(const SslCertificate &cert);
	void updateDetails();
	void retranslateButtons();

	class Private;
	Private *d;
};
