#pragma once

#include "ContainerState.h"
#include "SslCertificate.h"

#include <QScrollArea>

class Item;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSvgWidget;
class QToolButton;
class QVBoxLayout;

// What a list shows (ItemList::init).
enum ItemType : quint8 {
	ItemFile = 0,   // container files
	ItemSignature,  // signatures and timestamps
	ItemAddress,    // recipients of an encrypted container
	ToAddAddresses, // recipient candidates, with a search field
	AddedAddresses, // chosen recipients
};

// A scrolling list of rows under a header, with an optional search group and an add
// button. It hands the document state and the card's certificate to every row; a row's
// removal request goes to the list's owner, which decides.
class ItemList : public QScrollArea
{
	Q_OBJECT
public:
	explicit ItemList(QWidget *parent = nullptr);
	~ItemList() override;

	// header: a source text of the context "ItemList".
	void init(ItemType type, const char *header);
	// Inserts the row before the add button.
	void addWidget(Item *item);
	// Inserts the row at a position of itemLayout(); previous is the widget before the
	// row in tab order (by default the last control of the row before it).
	void addWidget(Item *item, int index, QWidget *previous = nullptr);

	const QList<Item*> &items() const;
	torvik::qscrivo4::ContainerState state() const;
	QVBoxLayout *itemLayout() const;
	QWidget *header() const;
	QLabel *listHeader() const;
	// A label above the header showing text (context "ItemList"); the list translates it
	// again on a language change and deletes it when cleared.
	void setTitle(QLabel *label, const char *text);
	QLabel *title() const;
	void setRecipientTooltip();

	virtual void clear();
	virtual void removeItem(int row);
	virtual void stateChange(torvik::qscrivo4::ContainerState state);
	virtual void remove(Item *item);

Q_SIGNALS:
	void add();
	void idChanged(const SslCertificate &cert);
	void removed(int row);
	void search(const QString &term);

protected:
	bool eventFilter(QObject *object, QEvent *event) override;
	void changeEvent(QEvent *event) override;

	// The list's form; object names are those the style sheet addresses.
	struct Form
	{
		QWidget *items = nullptr;
		QVBoxLayout *itemLayout = nullptr;
		QWidget *header = nullptr;
		QHBoxLayout *headerLayout = nullptr;
		QLabel *listHeader = nullptr;
		QHBoxLayout *headerRightLayout = nullptr;
		QSvgWidget *infoIcon = nullptr;
		QLabel *count = nullptr;
		QPushButton *download = nullptr;
		QWidget *findGroup = nullptr;
		QGridLayout *findGroupLayout = nullptr;
		QLabel *lblFind = nullptr;
		QLineEdit *txtFind = nullptr;
		QPushButton *btnFind = nullptr;
		QToolButton *add = nullptr;
	};
	Form *ui;

private:
	void retranslateForm();
	void retranslate();
	void findTextChanged(const QString &text);

	torvik::qscrivo4::ContainerState m_state = torvik::qscrivo4::CryptoPlain;
	QList<Item*> m_items;
	QLabel *m_titleLabel = nullptr;
	const char *listText = "";
	const char *addText = "";
	const char *titleText = "";
	SslCertificate certificate;
};
