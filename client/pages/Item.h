#pragma once

#include "StyledWidget.h"

class SslCertificate;

// One row of a page's list: it follows the document state (stateChange) and the
// certificate of the card in use (idChanged), and asks its list to be taken over or
// removed.
class Item : public StyledWidget
{
	Q_OBJECT
public:
	explicit Item(QWidget *parent = nullptr);
	~Item() override;

	virtual void idChanged(const SslCertificate &cert);
	// Chains the row's controls into the tab order after previous.
	virtual void initTabOrder(QWidget *previous);
	// The last control of the row in tab order.
	virtual QWidget *lastTabWidget();

Q_SIGNALS:
	void add(Item *item);
	void remove(Item *item);
};
