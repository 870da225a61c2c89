#pragma once

#include "QSmartCard.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>
#include <type_traits>

class CryptoDoc;
class Scrivo;
namespace Ui { class MainWindow; }

// The program's top-level window: navigation bar, top bar, warning bar and five pages.
// It deletes itself when closed.
class MainWindow : public QWidget
{
	Q_OBJECT
public:
	// Stack pages; a warning's page uses the same numbers, 4 meaning every page.
	enum Pages : quint8 {
		SignIntro = 0,
		SignDetails = 1,
		CryptoIntro = 2,
		CryptoDetails = 3,
		MyEid = 4,
	};

	MainWindow();
	~MainWindow() override;

	// Held by every operation of the window while it waits in a nested event loop (a
	// document's open, save or signing, a modal dialog), and by every operation the user
	// starts on its pages, their rows and its warning bars (userAction). Meanwhile drops and
	// new actions are refused (whenIdle), a close is held back: it runs from the event loop
	// once the last marker is gone, so no window or document is deleted under an operation's
	// stack frame, and the pages follow card changes only then. Markers nest; one made for a
	// widget outside any main window marks nothing.
	class Busy
	{
	public:
		explicit Busy(QWidget *widget);
		~Busy();
		Q_DISABLE_COPY_MOVE(Busy)
	private:
		QPointer<MainWindow> window;
	};
	bool isBusy() const;
	// Runs an operation the user started, under a Busy; false (nothing run) while the
	// window is busy with another one.
	template<class F>
	bool whenIdle(F &&operation)
	{
		if(isBusy())
			return false;
		const Busy busy(this);
		operation();
		return true;
	}
	// The main window widget belongs to; null outside any.
	static MainWindow *of(const QWidget *widget);
	// whenIdle of the window from belongs to; outside any window the operation just runs.
	template<class F>
	static bool whenIdle(const QWidget *from, F &&operation)
	{
		if(MainWindow *window = of(from))
			return window->whenIdle(std::forward<F>(operation));
		operation();
		return true;
	}
	// A slot for a signal by which the user starts something on from (a page, a row, a
	// warning bar): handler runs through whenIdle(from), with the signal's arguments when it
	// takes them.
	template<class F>
	static auto userAction(QWidget *from, F handler)
	{
		return [from = QPointer<QWidget>(from), handler = std::move(handler)](const auto &...args) -> void {
			if(!from)
				return;
			whenIdle(from.data(), [&] { invokeHandler(handler, args...); });
		};
	}
	template<class F, class... A>
	static void invokeHandler(const F &handler, const A &...args)
	{
		if constexpr(std::is_invocable_v<const F &, const A &...>)
			handler(args...);
		else
			handler();
	}

	void selectPage(Pages page);
	void adjustDrops();
	void showSettings(int page);
	void openFileDialog(bool signature);
	// Opens paths in this window, or adds them to the shown container (addToShown, a drop);
	// forceCreate puts even a single container into a new one.
	void openFiles(const QStringList &files, bool addToShown = false, bool forceCreate = false);
	// Makes doc (possibly none) the signature document after asking about unsaved changes
	// of the current one; false (doc dropped, the current one kept) when the user kept it or
	// it could not be saved.
	bool resetScrivo(std::unique_ptr<Scrivo> doc);
	// A new signature container beside file, holding file itself (wrapFile) or the encrypted
	// container's files, made the signature document; false when nothing changed.
	bool wrap(const QString &file, bool wrapFile);
	Ui::MainWindow *form() const;

	// Fed by the card model and the token manager.
	void updateSelector();
	// Opens (checked) or closes the list of the other cards.
	void showCardPopup(bool checked, const QList<TokenData> &tokens);
	void updateMyEidToken(const TokenData &token);
	void updateMyEid(const QSmartCardData &data);
	void pinAction(QSmartCardData::PinType type, QSmartCard::PinAction action);
	// The container pages' decisions.
	void onSignAction(int action, const QString &idCode, const QString &info2);
	void onCryptoAction(int action);

protected:
	void changeEvent(QEvent *event) override;
	void closeEvent(QCloseEvent *event) override;
	void dragEnterEvent(QDragEnterEvent *event) override;
	void dragLeaveEvent(QDragLeaveEvent *event) override;
	void dropEvent(QDropEvent *event) override;
	void mouseReleaseEvent(QMouseEvent *event) override;
	void showEvent(QShowEvent *event) override;

private:
	enum class Target : quint8 { Signature, Crypto, MyEid };
	void openSingle(const QString &file, bool forceCreate, Target target);
	void openSignature(const QString &file);
	void openCrypto(const QString &file);
	// New containers holding files, named after nameFrom (the first file when empty).
	void newSignature(const QStringList &files, const QString &nameFrom = {});
	void newCrypto(const QStringList &files, const QString &nameFrom = {});
	void addToSignature(const QStringList &files);
	void addToCrypto(const QStringList &files);
	// A signed or encrypted container cannot take files: offers a new one holding it and them.
	void askNewContainer(const QStringList &files, bool crypto);
	bool installSignature(std::unique_ptr<Scrivo> doc);
	// Replaces the crypto document; one holding files not encrypted yet goes only when the
	// user agrees. False when doc was dropped instead.
	bool installCrypto(std::unique_ptr<CryptoDoc> doc);
	void signDocument(int code, const QString &idCode, const QString &info2);
	void convertToCrypto();
	QString versionText() const;
	void setNoReaderText(const char *text);

	// The last Busy has gone: held-back card changes and the close.
	void becameIdle();

	int busy = 0;
	bool closePending = false;
	CryptoDoc *cryptoDoc = nullptr;
	Scrivo *digiDoc = nullptr;
	Ui::MainWindow *ui;
};
