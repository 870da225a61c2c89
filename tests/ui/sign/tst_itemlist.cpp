// The scrolling list of rows and its plain rows: add button by state and kind, row
// insertion, tab order, removal requests, clearing, the search group, the hint row, the file
// row's buttons and name, and retranslation.
#include "../../core/base/ApplicationTestMain.h"
#include "../../card/common/TestCert.h"

#include "Corvania.h"
#include "FileItem.h"
#include "ItemList.h"
#include "LabelItem.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSvgWidget>
#include <QTest>
#include <QToolButton>
#include <QTranslator>
#include <QVBoxLayout>

using namespace torvik::qscrivo4;

namespace {

// A row that records what its list hands it.
class RecordingItem : public Item
{
public:
	explicit RecordingItem(QWidget *parent = nullptr)
		: Item(parent), button(new QPushButton(this))
	{}
	// Appends instead of overwriting, so a test sees how often the row was told and not just the
	// latest value.
	void stateChange(ContainerState s) override { states.append(s); }
	void idChanged(const SslCertificate &cert) override { certs.append(cert); }
	// Keeps the widget the list passes in and links the button behind it. The parameter hides the
	// member of the same name, hence this->.
	void initTabOrder(QWidget *previous) override { this->previous = previous; setTabOrder(previous, button); }
	// The list hands this to the following row as its "previous", which is how the tab chain grows
	// row by row.
	QWidget *lastTabWidget() override { return button; }

	QList<ContainerState> states;
	QList<SslCertificate> certs;
	QWidget *previous = nullptr;
	QPushButton *button;
};

// Marks every text of the given contexts, so that a retranslation shows.
class MarkingTranslator : public QTranslator
{
public:
	// A null string means "no translation here", so texts of other contexts fall back to their
	// source. "Search" in the ItemList context becomes "<Search>".
	QString translate(const char *context, const char *source, const char * = nullptr, int = -1) const override
	{
		for(const char *c : {"ItemList", "LabelItem", "FileItem"})
			if(qstrcmp(context, c) == 0 && source && *source)
				return QStringLiteral("<%1>").arg(QLatin1String(source));
		return {};
	}
	// A translator with no loaded catalogue counts as empty, and installTranslator() sends no
	// language change for an empty one. Without this override the widgets would not retranslate.
	bool isEmpty() const override { return false; }
};

QToolButton *addButton(ItemList &list) { return list.findChild<QToolButton*>(QStringLiteral("add")); }
QWidget *child(QWidget *w, const char *name) { return w->findChild<QWidget*>(QLatin1String(name)); }

SslCertificate testCert()
{
	return testcert::make({{"CN", corvania::holder.cn().c_str()}, {"GN", corvania::holder.given}, {"SN", corvania::holder.surname}});
}

} // namespace

// Where isVisible() is checked, the list or row is shown, inside a top widget or by itself.
// Elsewhere isHidden() is used, which reflects the widget's own flag and needs no shown window.
// Rows are created without a parent and handed to the list, which deletes them when they are
// removed or cleared.
class ItemListTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void addButtonByState_data();
	void addButtonByState();
	void insertion();
	void removal();
	void clearing();
	void search();
	void recipientHeader();
	void retranslation();
	void fileItemButtons_data();
	void fileItemButtons();
	void fileItemName();
	void fileItemSignals();
	void labelItem();
};

void ItemListTest::addButtonByState_data()
{
	QTest::addColumn<int>("type");
	QTest::addColumn<bool>("initFirst");
	QTest::addColumn<int>("state");
	QTest::addColumn<bool>("visible");
	QTest::addColumn<QString>("text");
	const QString files = QStringLiteral("+ Add more files");
	for(int s : {SigDraft, SigUnsigned, SigSigned, CryptoPlain, CryptoEncrypted})
	{
		// The mask names the states in which a list accepts more entries; the kind of list does
		// not change it, apart from signatures initialised after the state.
		const bool shown = s & 0x16;
		QTest::addRow("files, state %d", s) << 0 << true << s << shown << files;
		QTest::addRow("recipients, state %d", s) << 2 << true << s << shown << QStringLiteral("+ Add recipient");
		// Signatures hide it at initialisation (it has no text of its own); the next state
		// change decides again.
		QTest::addRow("signatures after state %d", s) << 1 << false << s << false << QString();
		QTest::addRow("signatures before state %d", s) << 1 << true << s << shown << QString();
	}
}

void ItemListTest::addButtonByState()
{
	QFETCH(int, type);
	QFETCH(bool, initFirst);
	QFETCH(int, state);
	QFETCH(bool, visible);
	QFETCH(QString, text);
	QWidget top;
	auto *list = new ItemList(&top);
	top.show();
	// Before init() the button is hidden but already carries the text for files.
	QVERIFY(addButton(*list)->isHidden());
	QCOMPARE(addButton(*list)->text(), QStringLiteral("+ Add more files"));
	// Exactly one of the two init() calls runs, before or after the state change. For signatures
	// the order decides whether the button ends up hidden.
	if(initFirst)
		list->init(ItemType(type), "Container files");
	list->stateChange(ContainerState(state));
	if(!initFirst)
		list->init(ItemType(type), "Container files");
	QCOMPARE(list->state(), ContainerState(state));
	QCOMPARE(addButton(*list)->isVisible(), visible);
	QCOMPARE(addButton(*list)->text(), text);
	QCOMPARE(list->listHeader()->text(), QStringLiteral("Container files"));
}

void ItemListTest::insertion()
{
	ItemList list;
	list.init(ItemSignature, "Container signatures");
	// This is the state of a list that was never told one.
	QCOMPARE(list.state(), CryptoPlain);
	list.stateChange(SigSigned);
	const SslCertificate cert = testCert();
	// Emitted while the list has no rows, so the list itself has to keep the certificate for those
	// added later.
	Q_EMIT list.idChanged(cert);

	auto *first = new RecordingItem;
	auto *second = new RecordingItem;
	list.addWidget(first);
	list.addWidget(second);
	// A new row learns the state and the card that were announced before it.
	QCOMPARE(first->states, QList<ContainerState>{SigSigned});
	QCOMPARE(first->certs.size(), 1);
	QCOMPARE(first->certs.first(), cert);
	// Rows stand before the add button, in order; tab order follows them.
	QVBoxLayout *layout = list.itemLayout();
	QCOMPARE(layout->indexOf(first) + 1, layout->indexOf(second));
	QCOMPARE(layout->indexOf(second) + 1, layout->indexOf(addButton(list)));
	// The chain starts at the search button, and the second row continues from the button that the
	// first one returned by lastTabWidget().
	QCOMPARE(first->previous, child(&list, "btnFind"));
	QCOMPARE(second->previous, first->button);
	QCOMPARE(list.items(), (QList<Item*>{first, second}));

	// Above the header, with an explicit previous widget.
	auto *top = new RecordingItem;
	QLabel *title = new QLabel;
	layout->insertWidget(0, title);
	// The header's index is looked up after the title was inserted, since that insertion moved the
	// header down by one. The new row takes the header's place and pushes it one further.
	list.addWidget(top, layout->indexOf(list.header()), title);
	QCOMPARE(layout->indexOf(top) + 1, layout->indexOf(list.header()));
	QCOMPARE(top->previous, title);

	// Later changes reach every row.
	list.stateChange(SigUnsigned);
	Q_EMIT list.idChanged(SslCertificate());
	for(RecordingItem *r : {first, second, top})
	{
		QCOMPARE(r->states.last(), SigUnsigned);
		QVERIFY(r->certs.last().isNull());
	}
}

void ItemListTest::removal()
{
	ItemList list;
	list.init(ItemFile, "Container files");
	auto *a = new RecordingItem;
	auto *b = new RecordingItem;
	list.addWidget(a);
	list.addWidget(b);
	QSignalSpy removed(&list, &ItemList::removed);
	// A request only asks; the owner decides.
	Q_EMIT b->remove(b);
	QCOMPARE(removed.size(), 1);
	// The signal carries the row's index and not its pointer; b is the second row, hence 1.
	QCOMPARE(removed.first().first().toInt(), 1);
	QCOMPARE(list.items().size(), 2);
	// A row the list does not hold is not announced.
	RecordingItem stranger;
	list.remove(&stranger);
	QCOMPARE(removed.size(), 1);

	QPointer<Item> gone = a;
	// With two rows, -1 and 2 lie just outside the valid indexes 0 and 1. Both are ignored.
	list.removeItem(-1);
	list.removeItem(2);
	QCOMPARE(list.items().size(), 2);
	// Unlike remove(), which only announces the wish, removeItem() takes the row out.
	list.removeItem(0);
	QCOMPARE(list.items(), QList<Item*>{b});
	// Deleted later, not at once.
	QVERIFY(gone);
	QTRY_VERIFY(!gone);
}

void ItemListTest::clearing()
{
	ItemList list;
	list.init(ItemSignature, "Container signatures");
	auto *title = new QLabel;
	list.itemLayout()->insertWidget(0, title);
	// From here the list knows the title, so clear() has to delete it along with the rows.
	list.setTitle(title, "Container timestamps");
	QCOMPARE(title->text(), QStringLiteral("Container timestamps"));
	QPointer<QLabel> titleAlive = title;
	QPointer<Item> row = new RecordingItem;
	list.addWidget(row);
	// Both are shown by hand, so that finding them hidden afterwards is the work of clear().
	child(&list, "download")->show();
	child(&list, "count")->show();
	list.clear();
	QVERIFY(list.items().isEmpty());
	QVERIFY(!list.title());
	QVERIFY(child(&list, "download")->isHidden());
	QVERIFY(child(&list, "count")->isHidden());
	// Deletion may be deferred, so the event loop runs until both pointers have turned null.
	QTRY_VERIFY(!row && !titleAlive);
}

void ItemListTest::search()
{
	QWidget top;
	auto *list = new ItemList(&top);
	list->init(ToAddAddresses, "Add recipients");
	top.show();
	auto *find = list->findChild<QLineEdit*>(QStringLiteral("txtFind"));
	auto *button = list->findChild<QPushButton*>(QStringLiteral("btnFind"));
	QVERIFY(child(list, "findGroup")->isVisible());
	QCOMPARE(addButton(*list)->text(), QStringLiteral("Add all"));
	QVERIFY(!button->isEnabled());
	QVERIFY(button->isDefault());
	QSignalSpy search(list, &ItemList::search);
	// Blanks alone do not count as something to search for: the button stays disabled, and Return
	// below has no effect.
	QTest::keyClicks(find, QStringLiteral("   "));
	QVERIFY(!button->isEnabled());
	QTest::keyClick(find, Qt::Key_Return);
	QCOMPARE(search.size(), 0);
	// Typed after the three blanks, which are still in the field.
	QTest::keyClicks(find, QString::fromUtf8(corvania::holder.code) + QLatin1Char(' '));
	QVERIFY(button->isEnabled());
	QVERIFY(!button->isDefault());
	QVERIFY(!button->autoDefault());
	// Return and Enter go through the button: one search each, with the text as typed.
	QTest::keyClick(find, Qt::Key_Return);
	QTest::keyClick(find, Qt::Key_Enter);
	// Two keys, two signals: neither key triggers the search both through the field and through
	// the button.
	QCOMPARE(search.size(), 2);
	// Blanks decide whether the button is enabled, but they are not trimmed from the text that is
	// sent.
	QCOMPARE(search.at(0).first().toString(), QStringLiteral("   ") + QString::fromUtf8(corvania::holder.code) + QLatin1Char(' '));
	button->click();
	QCOMPARE(search.size(), 3);
}

void ItemListTest::recipientHeader()
{
	QWidget top;
	auto *list = new ItemList(&top);
	list->init(ItemAddress, "Recipients");
	top.show();
	auto *icon = list->findChild<QSvgWidget*>(QStringLiteral("infoIcon"));
	QVERIFY(icon->isVisible());
	QCOMPARE(icon->size(), QSize(20, 20));
	// The tooltip is a message key; with no translator installed, the key itself is what shows.
	QCOMPARE(icon->toolTip(), QStringLiteral("RECIPIENT_MESSAGE"));
	QVERIFY(!child(list, "findGroup")->isVisible());
}

void ItemListTest::retranslation()
{
	ItemList list;
	list.init(ItemFile, "Container files");
	auto *title = new QLabel;
	list.setTitle(title, "Container timestamps");
	list.itemLayout()->insertWidget(0, title);
	// QT_TRANSLATE_NOOP marks the text for extraction and yields it untranslated. The row needs
	// the source text, because it has to translate it anew after each language change.
	auto *hint = new LabelItem(QT_TRANSLATE_NOOP("LabelItem",
		"The container must be decrypted in order to see the contents of an encrypted container."));
	list.addWidget(hint);
	MarkingTranslator translator;
	QCoreApplication::installTranslator(&translator);
	// Polls until the language change has been handled; the checks after it then read the texts
	// directly.
	QTRY_COMPARE(list.listHeader()->text(), QStringLiteral("<Container files>"));
	QCOMPARE(addButton(list)->text(), QStringLiteral("<+ Add more files>"));
	QCOMPARE(title->text(), QStringLiteral("<Container timestamps>"));
	QCOMPARE(child(&list, "download")->accessibleName(), QStringLiteral("<Download all files>"));
	QCOMPARE(list.findChild<QPushButton*>(QStringLiteral("btnFind"))->text(), QStringLiteral("<Search>"));
	QCOMPARE(hint->findChild<QLabel*>(QStringLiteral("label"))->text(),
		QStringLiteral("<The container must be decrypted in order to see the contents of an encrypted container.>"));
	// No tooltip was set: none appears.
	QVERIFY(child(&list, "infoIcon")->toolTip().isEmpty());
	QCoreApplication::removeTranslator(&translator);
	// The plain text coming back shows that the list kept the source text and did not translate
	// the translated one.
	QTRY_COMPARE(list.listHeader()->text(), QStringLiteral("Container files"));
}

// Signed differs from unsigned only in that files can no longer be removed, and encrypted is the
// one state in which the name cannot be clicked.
void ItemListTest::fileItemButtons_data()
{
	QTest::addColumn<int>("state");
	QTest::addColumn<bool>("nameEnabled");
	QTest::addColumn<bool>("download");
	QTest::addColumn<bool>("remove");
	QTest::newRow("draft") << int(SigDraft) << true << false << true;
	QTest::newRow("unsigned") << int(SigUnsigned) << true << true << true;
	QTest::newRow("signed") << int(SigSigned) << true << true << false;
	QTest::newRow("plain") << int(CryptoPlain) << true << true << true;
	QTest::newRow("encrypted") << int(CryptoEncrypted) << false << false << false;
}

void ItemListTest::fileItemButtons()
{
	QFETCH(int, state);
	QFETCH(bool, nameEnabled);
	QFETCH(bool, download);
	QFETCH(bool, remove);
	FileItem item(QStringLiteral("report.pdf"));
	item.stateChange(ContainerState(state));
	item.show();
	QCOMPARE(child(&item, "fileName")->isEnabled(), nameEnabled);
	QCOMPARE(child(&item, "download")->isVisible(), download);
	QCOMPARE(child(&item, "remove")->isVisible(), remove);
	// The remove button ends the row's tab chain even in the states where it is hidden.
	QCOMPARE(item.lastTabWidget(), child(&item, "remove"));
	QCOMPARE(item.height(), 53);
	// The name underlines under the mouse while it can be opened.
	QEvent enter(QEvent::Enter);
	QCoreApplication::sendEvent(&item, &enter);
	QCOMPARE(child(&item, "fileName")->font().underline(), nameEnabled);
	QEvent leave(QEvent::Leave);
	QCoreApplication::sendEvent(&item, &leave);
	QVERIFY(!child(&item, "fileName")->font().underline());
}

void ItemListTest::fileItemName()
{
	QWidget top;
	auto *layout = new QVBoxLayout(&top);
	// 140 characters, far too many for a row 600 pixels wide; the distinct start and end show
	// which part was cut.
	const QString longName = QStringLiteral("Tom & Jerry ") + QString(120, QLatin1Char('x')) + QStringLiteral(" end.pdf");
	auto *item = new FileItem(longName);
	auto *shortItem = new FileItem(QStringLiteral("Tom & Jerry.pdf"));
	layout->addWidget(item);
	layout->addWidget(shortItem);
	top.resize(600, 200);
	top.show();
	// The layout settles the real widths once the window is exposed, and the shortened text
	// depends on them.
	QVERIFY(QTest::qWaitForWindowExposed(&top));
	auto *name = item->findChild<QPushButton*>(QStringLiteral("fileName"));
	auto *shortName = shortItem->findChild<QPushButton*>(QStringLiteral("fileName"));
	// "&" is shown once: the button's text escapes it.
	QCOMPARE(shortName->text(), QStringLiteral("Tom && Jerry.pdf"));
	// fileName() returns the name in full, neither shortened nor escaped.
	QCOMPARE(item->fileName(), longName);
	// Shortened in the middle: both ends stay.
	QString shown = name->text();
	QVERIFY(shown.startsWith(QStringLiteral("Tom && Jerry")));
	QVERIFY(shown.endsWith(QStringLiteral(" end.pdf")));
	QVERIFY(shown.contains(QChar(0x2026)));
	// "&&" is drawn as a single "&", so the pairs are reduced before measuring; otherwise the
	// width would come out too large.
	QVERIFY(name->fontMetrics().horizontalAdvance(QString(shown).replace(QLatin1String("&&"), QLatin1String("&"))) <= name->width());
	// Wider, and the row shows more of the name.
	top.resize(1400, 200);
	// The text is shortened anew on a resize, and from the full name: the already shortened text
	// could not grow again.
	QTRY_VERIFY(name->text().size() > shown.size());
	QVERIFY(name->text().endsWith(QStringLiteral(" end.pdf")));
}

void ItemListTest::fileItemSignals()
{
	FileItem item(QStringLiteral("a.txt"));
	QSignalSpy open(&item, &FileItem::open), download(&item, &FileItem::download), remove(&item, &Item::remove);
	// Set by hand so that the check after the click can show that opening the file clears it.
	item.setUnderline(true);
	qobject_cast<QPushButton*>(child(&item, "fileName"))->click();
	QCOMPARE(open.size(), 1);
	QCOMPARE(open.first().first().value<FileItem*>(), &item);
	QVERIFY(!child(&item, "fileName")->font().underline());
	qobject_cast<QPushButton*>(child(&item, "download"))->click();
	qobject_cast<QPushButton*>(child(&item, "remove"))->click();
	QCOMPARE(download.size(), 1);
	QCOMPARE(remove.size(), 1);
	QCOMPARE(child(&item, "remove")->accessibleName(), QStringLiteral("Remove file"));
	QCOMPARE(child(&item, "download")->accessibleName(), QStringLiteral("Download file"));
}

void ItemListTest::labelItem()
{
	LabelItem item("Hint text");
	auto *label = item.findChild<QLabel*>(QStringLiteral("label"));
	QCOMPARE(label->text(), QStringLiteral("Hint text"));
	QVERIFY(label->wordWrap());
	// A QLabel takes no focus by default; with this policy the hint can be reached with the Tab
	// key.
	QCOMPARE(label->focusPolicy(), Qt::TabFocus);
	QCOMPARE(item.objectName(), QStringLiteral("LabelItem"));
}

QSCRIVO_TEST_MAIN(ItemListTest)
#include "tst_itemlist.moc"
