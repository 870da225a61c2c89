#pragma once

#include "CryptoDoc.h"

#include <QDialog>

class AddressItem;
struct HistoryCertData;
class Item;
class ItemList;
class SslCertificate;
class TokenData;

// Choosing the recipients of an encrypted container: candidates from the certificate
// directories, a certificate file, the card and the history on the left, the chosen
// recipients on the right. Choosing a candidate checks its expiry and its chain with
// questions to the user and records it in the history.
class AddRecipients : public QDialog
{
	Q_OBJECT
public:
	// Starts with every recipient of containerRecipients chosen.
	explicit AddRecipients(ItemList *containerRecipients, QWidget *parent = nullptr);
	~AddRecipients() override;

	// True while a key is chosen (the confirm button is enabled).
	bool isUpdated() const;
	// The chosen keys in display order.
	QList<CryptoDoc::Key> keys() const;

	// The term as an LDAP filter value (RFC 4515 escapes).
	static QString escapeFilterValue(const QString &term);

protected:
	void changeEvent(QEvent *event) override;

private:
	void onSearch(const QString &term);
	void search(const QString &term, bool select, const QString &type);
	void showSearchResult(const QList<QSslCertificate> &result, int resultCount, const QVariantMap &userData);
	void showError(const QString &title, const QString &details);
	void addCandidate(const SslCertificate &cert, bool select);
	void addRecipient(Item *item, bool update);
	void addAll();
	void removeRecipient(Item *item);
	void addFromFile();
	void addFromCard();
	void updateFromCard(const TokenData &token);
	void showHistory();
	void searchHistory(const QList<HistoryCertData> &entries);
	int indexOfKey(const CryptoDoc::Key &key) const;
	static AddressItem *itemForKey(ItemList *list, const CryptoDoc::Key &key);
	void pushWaitCursor();
	void popWaitCursor();
	void retranslate();

	class Private;
	Private *d;
};
