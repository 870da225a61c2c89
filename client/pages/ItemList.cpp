/*
 * Builds a scrolling column of header, search group, rows and add button, and keeps its rows in
 * step with the document state and the card's certificate. init() picks the texts and the visible
 * parts for a list type; addWidget() then inserts rows and hands them the stored state and
 * certificate, and stateChange() and idChanged pass on later changes. A row's removal request
 * leaves as removed() with its index, and the row stays until removeItem() is called. Texts are
 * kept as untranslated source pointers, so a language change can translate them again.
 */
#include "ItemList.h"

#include "Item.h"
#include "PinPopup.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSvgWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace torvik::qscrivo4;

namespace {

// QT_TRANSLATE_NOOP only marks the text for translation; tr() translates it each time it is shown.
const char *const defaultAddText = QT_TRANSLATE_NOOP("ItemList", "+ Add more files");

// arg() fills every %1 with the same name: "icon_download" yields icon_download.svg,
// icon_download_hover.svg and icon_download_clicked.svg, so all three images must exist. The
// parent owns the button.
QPushButton *iconButton(QWidget *parent, const char *name, const QString &icon)
{
	auto *button = new QPushButton(parent);
	button->setObjectName(QLatin1String(name));
	button->setMaximumSize(24, 24);
	button->setCursor(Qt::PointingHandCursor);
	button->setIconSize(QSize(20, 20));
	button->setStyleSheet(QStringLiteral(
		"QPushButton { border: none; icon: url(:/images/%1.svg); }\n"
		"QPushButton:hover, QPushButton:focus { icon: url(:/images/%1_hover.svg); }\n"
		"QPushButton:pressed { icon: url(:/images/%1_clicked.svg); }").arg(icon));
	return button;
}

} // namespace

ItemList::ItemList(QWidget *parent)
	: QScrollArea(parent)
	, ui(new Form)
{
	setObjectName(QStringLiteral("ItemList"));
	resize(559, 502);
	setFrameShape(QFrame::NoFrame);
	setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	setWidgetResizable(true);
	setAlignment(Qt::AlignLeft | Qt::AlignTop);
	// On the list's content and its scroll bar rather than on the list: a dialog the list opens
	// (a file dialog, a row's details) is its child and keeps its own look.
	const QString sheet = QStringLiteral(
		"QWidget {\n"
		"color: #07142A;\n"
		"font-family: Roboto, Helvetica;\n"
		"font-size: 14px;\n"
		"}\n"
		"QLineEdit {\n"
		"padding: 10px 14px;\n"
		"border: 1px solid #C4CBD8;\n"
		"border-radius: 4px;\n"
		"background-color: white;\n"
		"font-size: 16px;\n"
		"}\n"
		"#items {\n"
		"background-color: white;\n"
		"}\n"
		"#header {\n"
		"border-bottom: 1px solid #E7EAEF;\n"
		"}\n"
		"#listHeader {\n"
		"color: #003168;\n"
		"font-size: 22px;\n"
		"}\n"
		"#count {\n"
		"color: #2F70B6;\n"
		"}\n"
		"#infoIcon QToolTip, QToolTip {\n"
		"color: #fcfcfc;\n"
		"background-color: #474747;\n"
		"border-radius: 4px;\n"
		"padding: 5px;\n"
		"}\n"
		"#btnFind {\n"
		"padding: 12px 12px;\n"
		"border-radius: 4px;\n"
		"background-color: #2F70B6;\n"
		"color: white;\n"
		"font-weight: 700;\n"
		"}\n"
		"#btnFind:hover, #btnFind:focus {\n"
		"background-color: #2B66A6;\n"
		"}\n"
		"#btnFind:pressed {\n"
		"background-color: #215081;\n"
		"}\n"
		"#btnFind:disabled {\n"
		"background-color: #82A9D3;\n"
		"}\n"
		"#add {\n"
		"font-size: 12px;\n"
		"font-weight: 700;\n"
		"color: #2F70B6;\n"
		"border: 1px solid #2F70B6;\n"
		"border-radius: 4px;\n"
		"padding: 10px 12px;\n"
		"margin-top: 32px;\n"
		"}\n"
		"#add:hover, #add:focus {\n"
		"background-color: #EAF1F8;\n"
		"}\n"
		"#add:pressed {\n"
		"background-color: #BFD3E8;\n"
		"}\n");
	verticalScrollBar()->setStyleSheet(QStringLiteral(
		"QScrollBar:vertical {\n"
		"width: 10px;\n"
		"background: transparent;\n"
		"}\n"
		"QScrollBar::handle:vertical {\n"
		"background-color: #C4CBD8;\n"
		"min-height: 145px;\n"
		"border-radius: 5px;\n"
		"}\n"
		"QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {\n"
		"height: 0px;\n"
		"}\n"));

	ui->items = new QWidget(this);
	ui->items->setObjectName(QStringLiteral("items"));
	ui->items->setStyleSheet(sheet);
	ui->itemLayout = new QVBoxLayout(ui->items);
	ui->itemLayout->setObjectName(QStringLiteral("itemLayout"));
	ui->itemLayout->setSpacing(0);
	ui->itemLayout->setContentsMargins(24, 16, 24, 22);

	ui->header = new QWidget(ui->items);
	ui->header->setObjectName(QStringLiteral("header"));
	// The header's bottom border comes from the style sheet.
	ui->header->setAttribute(Qt::WA_StyledBackground);
	ui->headerLayout = new QHBoxLayout(ui->header);
	ui->headerLayout->setObjectName(QStringLiteral("headerLayout"));
	ui->headerLayout->setSpacing(4);
	ui->headerLayout->setContentsMargins(8, 16, 8, 16);
	// This stretch and the equal one given to headerRightLayout share the free width, which keeps
	// the title near the middle.
	ui->headerLayout->addStretch(1);
	ui->listHeader = new QLabel(ui->header);
	ui->listHeader->setObjectName(QStringLiteral("listHeader"));
	ui->listHeader->setFocusPolicy(Qt::TabFocus);
	ui->headerLayout->addWidget(ui->listHeader);
	ui->headerRightLayout = new QHBoxLayout;
	ui->headerRightLayout->setObjectName(QStringLiteral("headerRightLayout"));
	ui->headerRightLayout->setSpacing(4);
	ui->headerLayout->addLayout(ui->headerRightLayout, 1);
	ui->infoIcon = new QSvgWidget(ui->header);
	ui->infoIcon->setObjectName(QStringLiteral("infoIcon"));
	ui->infoIcon->setFixedSize(20, 20);
	ui->headerRightLayout->addWidget(ui->infoIcon);
	ui->headerRightLayout->addStretch(1);
	ui->count = new QLabel(ui->header);
	ui->count->setObjectName(QStringLiteral("count"));
	ui->count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
	ui->headerRightLayout->addWidget(ui->count);
	ui->download = iconButton(ui->header, "download", QStringLiteral("icon_download"));
	ui->headerRightLayout->addWidget(ui->download);
	ui->itemLayout->addWidget(ui->header);

	ui->findGroup = new QWidget(ui->items);
	ui->findGroup->setObjectName(QStringLiteral("findGroup"));
	ui->findGroupLayout = new QGridLayout(ui->findGroup);
	ui->findGroupLayout->setObjectName(QStringLiteral("findGroupLayout"));
	ui->findGroupLayout->setHorizontalSpacing(24);
	ui->findGroupLayout->setVerticalSpacing(6);
	ui->findGroupLayout->setContentsMargins(0, 8, 0, 16);
	ui->lblFind = new QLabel(ui->findGroup);
	ui->lblFind->setObjectName(QStringLiteral("lblFind"));
	ui->txtFind = new QLineEdit(ui->findGroup);
	ui->txtFind->setObjectName(QStringLiteral("txtFind"));
	ui->txtFind->setAttribute(Qt::WA_MacShowFocusRect, false);
	setPlaceholderColour(ui->txtFind);
	ui->lblFind->setBuddy(ui->txtFind);
	ui->btnFind = new QPushButton(ui->findGroup);
	ui->btnFind->setObjectName(QStringLiteral("btnFind"));
	ui->btnFind->setCursor(Qt::PointingHandCursor);
	ui->findGroupLayout->addWidget(ui->lblFind, 0, 0, 1, 2);
	ui->findGroupLayout->addWidget(ui->txtFind, 1, 0);
	ui->findGroupLayout->addWidget(ui->btnFind, 1, 1);
	ui->itemLayout->addWidget(ui->findGroup);

	ui->add = new QToolButton(ui->items);
	ui->add->setObjectName(QStringLiteral("add"));
	ui->add->setCursor(Qt::PointingHandCursor);
	ui->itemLayout->addWidget(ui->add, 0, Qt::AlignHCenter);
	// Takes up the spare height so that a short list stays at the top. Rows go in before the add
	// button, so the stretch remains last.
	ui->itemLayout->addStretch(1);
	setWidget(ui->items);

	// Only the fixed texts are set here; the header and the type's own button text are known once
	// init() has run.
	retranslateForm();

	// Optional parts start hidden. init() shows the search group or the info icon for the types
	// that need them, and stateChange() decides about the add button.
	ui->findGroup->hide();
	ui->download->hide();
	ui->count->hide();
	ui->infoIcon->hide();
	ui->add->hide();

	connect(ui->add, &QToolButton::clicked, this, &ItemList::add);
	// Keeps the latest certificate for rows added later, which have missed this signal;
	// addWidget() hands it to them.
	connect(this, &ItemList::idChanged, this, [this](const SslCertificate &cert) { certificate = cert; });
	ui->txtFind->installEventFilter(this);
	// The search group is shown only in lists of recipient candidates.
	connect(ui->txtFind, &QLineEdit::textChanged, this, &ItemList::findTextChanged);
	connect(ui->txtFind, &QLineEdit::returnPressed, this, [this] {
		if(!ui->txtFind->text().trimmed().isEmpty())
			Q_EMIT search(ui->txtFind->text());
	});
	connect(ui->btnFind, &QPushButton::clicked, this, [this] { Q_EMIT search(ui->txtFind->text()); });
}

// Frees just the struct of pointers. The widgets are children of the list and go with it.
ItemList::~ItemList()
{
	delete ui;
}

// Stores the header pointer without copying the text, so it must stay valid as long as the list; a
// string literal does.
void ItemList::init(ItemType type, const char *header)
{
	listText = header;
	ui->listHeader->setText(tr(listText));
	switch(type)
	{
	case ItemFile:
		addText = defaultAddText;
		break;
	case ItemSignature:
		ui->add->hide();
		break;
	case ItemAddress:
		ui->infoIcon->load(QStringLiteral(":/images/icon_info.svg"));
		ui->infoIcon->show();
		setRecipientTooltip();
		addText = QT_TRANSLATE_NOOP("ItemList", "+ Add recipient");
		break;
	case ToAddAddresses:
		ui->findGroup->show();
		// textChanged fires only when the text changes, so the button's first state has to be set
		// by hand: an empty field disables it.
		findTextChanged(ui->txtFind->text());
		addText = QT_TRANSLATE_NOOP("ItemList", "Add all");
		break;
	case AddedAddresses:
		break;
	}
	ui->add->setText(tr(addText));
}

// Text of blanks alone counts as empty. Disabling the button also stops the Return key, because
// eventFilter() searches through click(), which does nothing on a disabled button.
void ItemList::findTextChanged(const QString &text)
{
	const bool empty = text.trimmed().isEmpty();
	ui->btnFind->setDisabled(empty);
	ui->btnFind->setDefault(empty);
	ui->btnFind->setAutoDefault(empty);
}

void ItemList::setRecipientTooltip()
{
	ui->infoIcon->setToolTip(tr("RECIPIENT_MESSAGE"));
}

void ItemList::addWidget(Item *item)
{
	// The new row takes the add button's position and pushes the button down. With the header at
	// 0, the search group at 1 and the button at 2, the first row lands at 2 and the next at 3.
	addWidget(item, ui->itemLayout->indexOf(ui->add));
}

void ItemList::addWidget(Item *item, int index, QWidget *previous)
{
	if(!previous)
	{
		// The tab order continues from the row just above, if there is one. For the first row the
		// widget above is the search group, which is no Item, so the order continues from btnFind.
		// Index 0 has nothing above it and takes the same path.
		QLayoutItem *before = index > 0 ? ui->itemLayout->itemAt(index - 1) : nullptr;
		if(Item *row = before ? qobject_cast<Item*>(before->widget()) : nullptr)
			previous = row->lastTabWidget();
		else
			previous = ui->btnFind;
	}
	// Inserting makes the row a child of the list's content widget, which then owns it.
	ui->itemLayout->insertWidget(index, item);
	// remove() is virtual, so a subclass's override receives the request.
	connect(item, &Item::remove, this, &ItemList::remove);
	connect(this, &ItemList::idChanged, item, &Item::idChanged);
	// A new row has missed earlier changes, so it gets the current state and certificate directly.
	item->stateChange(m_state);
	item->idChanged(certificate);
	item->show();
	// Appended whatever the index was: m_items follows the order of insertion, and the row numbers
	// of removed() and removeItem() refer to it, not to layout positions.
	m_items.append(item);
	// Must follow the insertion, since Qt can only chain widgets that share a window.
	item->initTabOrder(previous);
}

const QList<Item*> &ItemList::items() const
{
	return m_items;
}

ContainerState ItemList::state() const
{
	return m_state;
}

QVBoxLayout *ItemList::itemLayout() const
{
	return ui->itemLayout;
}

QWidget *ItemList::header() const
{
	return ui->header;
}

QLabel *ItemList::listHeader() const
{
	return ui->listHeader;
}

void ItemList::setTitle(QLabel *label, const char *text)
{
	// The list owns its title, so a replaced label is deleted. Passing the current label again
	// only changes its text.
	if(m_titleLabel && m_titleLabel != label)
		m_titleLabel->deleteLater();
	m_titleLabel = label;
	titleText = text;
	if(m_titleLabel)
		m_titleLabel->setText(tr(titleText));
}

QLabel *ItemList::title() const
{
	return m_titleLabel;
}

// Only reports the request: the row stays until removeItem() is called with the emitted index. An
// item that is not in the list is ignored.
void ItemList::remove(Item *item)
{
	if(const qsizetype row = m_items.indexOf(item); row >= 0)
		Q_EMIT removed(int(row));
}

// An index out of range is ignored. Later rows move up, so after removing row 1 the former row 2
// is row 1.
void ItemList::removeItem(int row)
{
	if(row < 0 || row >= m_items.size())
		return;
	// Deletion waits for the event loop, because the call may come from a signal of this very row.
	m_items.takeAt(row)->deleteLater();
}

void ItemList::stateChange(ContainerState state)
{
	// Kept for rows added later. Until the first call the state is CryptoPlain.
	m_state = state;
	// States are flags, so one mask test covers the three in which the add button is offered.
	ui->add->setVisible(state & (SigDraft | SigUnsigned | CryptoPlain));
	for(Item *item : std::as_const(m_items))
		item->stateChange(state);
}

// Removes the rows and the title but keeps the state, the certificate and the header text, so the
// list can be filled again. Deleted rows leave the layout only once the event loop runs; until
// then positions in itemLayout() still count them.
void ItemList::clear()
{
	ui->download->hide();
	ui->count->hide();
	if(m_titleLabel)
		m_titleLabel->deleteLater();
	// Without this reset a later setTitle() or retranslate() would use a deleted label.
	m_titleLabel = nullptr;
	for(Item *item : std::as_const(m_items))
		item->deleteLater();
	m_items.clear();
}

bool ItemList::eventFilter(QObject *object, QEvent *event)
{
	if(object == ui->txtFind && event->type() == QEvent::KeyPress)
	{
		const int key = static_cast<QKeyEvent*>(event)->key();
		if(key == Qt::Key_Return || key == Qt::Key_Enter)
		{
			ui->btnFind->click();
			// Consuming the key keeps the line edit from handling it too, so one press starts one
			// search.
			return true;
		}
	}
	return QScrollArea::eventFilter(object, event);
}

void ItemList::retranslateForm()
{
	ui->download->setAccessibleName(tr("Download all files"));
	ui->lblFind->setText(tr("Enter the personal code, institution or registry code"));
	ui->btnFind->setText(tr("Search"));
	ui->add->setText(tr(defaultAddText));
}

void ItemList::retranslate()
{
	// Comes first because it resets the add button to the default text, which the type's own text
	// then replaces below.
	retranslateForm();
	ui->listHeader->setText(tr(listText));
	ui->add->setText(tr(addText));
	if(m_titleLabel)
		m_titleLabel->setText(tr(titleText));
	// A tooltip that is already set marks a list that uses it; other lists stay without one.
	if(!ui->infoIcon->toolTip().isEmpty())
		setRecipientTooltip();
}

void ItemList::changeEvent(QEvent *event)
{
	if(event->type() == QEvent::LanguageChange)
		retranslate();
	QScrollArea::changeEvent(event);
}
