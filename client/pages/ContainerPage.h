#pragma once

#include "Actions.h"
#include "ContainerState.h"
#include "CryptoDoc.h"
#include "WarningText.h"

#include <QtWidgets/QWidget>

#include <functional>

class DocumentModel;
class Scrivo;
class SslCertificate;
class TokenData;

// A container page of the main window: the container's path, its files on the left, its
// signatures or recipients on the right, the navigation buttons and the main action. It
// shows a document the window owns and reports the user's decisions upward; the window
// decides.
class ContainerPage : public QWidget
{
	Q_OBJECT
public:
	explicit ContainerPage(QWidget *parent = nullptr);
	~ContainerPage() override;

	// Shows a signature container (the window keeps it).
	void transition(Scrivo *doc);

	void setHeader(const QString &path);
	void elideFileName();
	// Lists and buttons for a document state.
	void updatePanes(torvik::qscrivo4::ContainerState state, CryptoDoc *doc = nullptr);
	void showMainAction(const QList<torvik::qscrivo4::Actions> &actions);
	void showSigningButton();
	void showDecryptAction();

	// Shows an encrypted-container document the window owns; cert is the certificate of
	// the current authentication token.
	void transition(CryptoDoc *doc, const QSslCertificate &cert);
	void showEncryptAction(CryptoDoc *doc);
	// Encrypts for the document's recipients, or (longTerm) with a password asked here.
	void encrypt(CryptoDoc *doc, bool longTerm);
	// Decrypts through lock (none: the card's authentication certificate) with secret.
	void decrypt(CryptoDoc *doc, const libarca::Lock *lock, const QByteArray &secret);

public Q_SLOTS:
	// The current signing or authentication token of the card.
	void cardChanged(const TokenData &token);
	// The card's certificate with the blocked state of its PIN, from the card data.
	void cardChanged(const SslCertificate &cert, bool blocked);
	void togglePrinting(bool enable);
	// Empties both lists and announces code.
	void clear(int code);
	// The card changes that came while the window was busy, in their order.
	void applyDeferredCard();

Q_SIGNALS:
	void action(int code, const QString &idCode = QString(), const QString &info2 = QString());
	void addFiles(const QStringList &files);
	void certChanged(const SslCertificate &cert);
	void warning(const WarningText &warning);

protected:
	void changeEvent(QEvent *event) override;
	bool eventFilter(QObject *watched, QEvent *event) override;

private:
	void applyCard(const SslCertificate &cert);
	void handleAction(torvik::qscrivo4::Actions code);
	// A file row of doc asks to be removed; the last file goes with the container, and with
	// it storedFile, the file the document was opened from or written to (none for a new one).
	void removeFile(QObject *doc, DocumentModel *model, int row, const QString &storedFile);
	// Holds a card change back while the window is busy (true); applyDeferredCard runs it.
	bool deferCard(std::function<void()> change);
	void setMainActionEnabled(bool enabled);
	void removeSignature(Scrivo *doc, int row);
	void moveContainer(Scrivo *doc);
	void saveContainer(Scrivo *doc);
	void saveCopy(Scrivo *doc);
	void extendSignatures(Scrivo *doc);
	void printSummary(Scrivo *doc);
	// Refuses target when it names the container itself (a message says so).
	bool refuseOwnFile(const QString &target, const QString &file, const char *text);
	void handleCryptoAction(CryptoDoc *doc, torvik::qscrivo4::Actions code);
	void addRecipientRow(CryptoDoc *doc, const CryptoDoc::Key &key);
	void chooseRecipients(CryptoDoc *doc);
	void removeRecipient(CryptoDoc *doc, int row);
	void decryptWithPassword(CryptoDoc *doc, const CryptoDoc::Key &key);
	void moveTarget(CryptoDoc *doc);
	void saveCopy(CryptoDoc *doc);
	void browse() const;
	void mail() const;
	void retranslate();

	class Private;
	Private *d;
};
