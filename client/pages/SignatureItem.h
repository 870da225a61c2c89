#pragma once

#include "Item.h"
#include "WarningText.h"

class DocSignature;

// The row of one signature or timestamp: the signer's kind, name, personal code and role,
// the verdict with its badges, the signing time and, for containers that take changes, a
// remove button that asks first.
class SignatureItem : public Item
{
	Q_OBJECT
public:
	explicit SignatureItem(const DocSignature &signature, QWidget *parent = nullptr);
	~SignatureItem() override;

	// The warning kind the page counts for this row; NoWarning for none.
	WarningType errorType() const;
	// The signer's personal code from the signing certificate; empty without one.
	QString signerCode() const;
	bool isTimestamp() const;

	void initTabOrder(QWidget *previous) override;
	QWidget *lastTabWidget() override;

protected:
	bool event(QEvent *event) override;
	// A click, or Enter or Space, on the row's texts and icon opens the details.
	bool eventFilter(QObject *watched, QEvent *event) override;

private:
	void fill();
	void elideRole();
	void askRemove();

	class Private;
	Private *d;
};
