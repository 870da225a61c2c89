/*
 * Shows the remembered certificates in a sortable table from which the user can hand entries back
 * or delete them. The dialog works on the caller's HistoryList by reference: fillView() copies it
 * into rows, selectedItems() turns the selected rows back into entries, and removeSelected()
 * deletes those entries from the list, saves it and fills the view again. Add emits
 * addSelectedCerts() and then closes the dialog. A language change refills the rows as well, since
 * the type column holds translated text.
 */
#include "CertificateHistory.h"

#include "DialogStyle.h"
#include "WarningDialog.h"

#include <QtCore/QDir>

#include <QtCore/QEvent>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

class CertificateHistory::Private
{
public:
	// Holds a reference, not a copy: the caller's list must outlive the dialog, and removals show
	// in it at once.
	explicit Private(HistoryList &list) : history(list) {}
	HistoryList &history;
	QLabel *label = nullptr;
	QTreeWidget *view = nullptr;
	QPushButton *close = nullptr;
	QPushButton *select = nullptr;
	QPushButton *remove = nullptr;
};

CertificateHistory::CertificateHistory(HistoryList &history, QWidget *parent)
	: QDialog(parent)
	, d(new Private(history))
{
	setObjectName(QStringLiteral("CertificateHistory"));
	setWindowModality(Qt::WindowModal);
	setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
	// Closing deletes the dialog, so it has to be created with new and not used after it closes.
	setAttribute(Qt::WA_DeleteOnClose);
	resize(880, 480);
	setStyleSheet(QStringLiteral(R"(
* { font-family: Roboto, Helvetica; font-size: 14px; color: #07142A; }
#CertificateHistory { background-color: #FFFFFF; }
#label { color: #003168; font-size: 20px; font-weight: 700; }
QTreeWidget { font-size: 12px; background-color: #FFFFFF; }
QTreeWidget::item:selected { background-color: #E7EAEF; color: #07142A; }
QHeaderView::section { font-size: 14px; background-color: #FFFFFF; border: none; border-bottom: 1px solid #E7EAEF; padding-right: 5px; }
QHeaderView::down-arrow, QHeaderView::up-arrow { width: 7px; height: 7px; subcontrol-position: center right; }
)") + DialogStyle::navigationArea());

	auto *layout = new QVBoxLayout(this);
	layout->setObjectName(QStringLiteral("CertificateHistoryLayout"));
	layout->setSpacing(0);
	layout->setContentsMargins(0, 0, 0, 0);
	auto *body = new QVBoxLayout;
	body->setObjectName(QStringLiteral("bodyLayout"));
	body->setSpacing(24);
	body->setContentsMargins(24, 24, 24, body->contentsMargins().bottom());
	d->label = new QLabel(this);
	d->label->setObjectName(QStringLiteral("label"));
	d->view = new QTreeWidget(this);
	d->view->setObjectName(QStringLiteral("view"));
	d->view->setColumnCount(4);
	d->view->setFrameShape(QFrame::NoFrame);
	d->view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	d->view->setSelectionMode(QAbstractItemView::MultiSelection);
	d->view->setRootIsDecorated(false);
	d->view->setEditTriggers(QAbstractItemView::NoEditTriggers);
	d->view->setSortingEnabled(true);
	d->view->header()->setStretchLastSection(false);
	body->addWidget(d->label);
	body->addWidget(d->view);
	layout->addLayout(body);

	QHBoxLayout *navigation = nullptr;
	QWidget *navigationArea = DialogStyle::addNavigationArea(this, &navigation);
	navigation->addItem(new QSpacerItem(590, 15, QSizePolicy::Expanding, QSizePolicy::Minimum));
	d->close = DialogStyle::button(navigationArea, "close");
	d->close->setAutoDefault(true);
	d->close->setDefault(true);
	d->select = DialogStyle::button(navigationArea, "select");
	d->select->setEnabled(false);
	d->remove = DialogStyle::button(navigationArea, "remove");
	d->remove->setEnabled(false);
	navigation->addWidget(d->close);
	navigation->addWidget(d->select);
	navigation->addWidget(d->remove);
	layout->addWidget(navigationArea);
	retranslate();

	// The minimum size comes first because it may enlarge the dialog, and the move needs the
	// resulting frame. With the parent's centre at (700, 400) and the dialog's at (440, 240), the
	// dialog moves by (260, 160).
	if(parent)
	{
		setMinimumSize(parent->frameSize());
		move(pos() + (parent->frameGeometry().center() - frameGeometry().center()));
	}

	connect(d->view, &QTreeWidget::itemSelectionChanged, this, &CertificateHistory::updateButtons);
	connect(d->close, &QPushButton::clicked, this, &CertificateHistory::reject);
	// Slots run in the order they were connected, so the selection is emitted before reject()
	// closes the dialog.
	connect(d->select, &QPushButton::clicked, this, &CertificateHistory::onAdd);
	connect(d->select, &QPushButton::clicked, this, &CertificateHistory::reject);
	connect(d->remove, &QPushButton::clicked, this, &CertificateHistory::removeSelected);
	// Activating a row acts as Add, also while Add is disabled.
	connect(d->view, &QTreeWidget::itemActivated, d->select, [this] { Q_EMIT d->select->clicked(); });

	fillView();

	QHeaderView *header = d->view->header();
	header->setMinimumSectionSize(QFontMetrics(d->view->font()).boundingRect(tr("Expiry date")).width() + 25);
	// The call without an index sets every column, so the stretch for column 0 has to follow it;
	// the owner column then takes the width the others leave.
	header->setSectionResizeMode(QHeaderView::ResizeToContents);
	header->setSectionResizeMode(0, QHeaderView::Stretch);
	d->view->sortByColumn(0, Qt::AscendingOrder);
}

CertificateHistory::~CertificateHistory()
{
	delete d;
}

// Text that is no decimal number, an empty one included, counts as 0 and gives "ID-card"; a number
// outside 0 to 2, such as "3", gives "Other".
QString CertificateHistory::typeLabel(const QString &type)
{
	bool ok = false;
	const int value = type.toInt(&ok, 10);
	switch(ok ? value : 0)
	{
	case 0: return tr("ID-card");
	case 1: return tr("Certificate for Encryption");
	case 2: return tr("Lumo-ID");
	default: return tr("Other");
	}
}

void CertificateHistory::changeEvent(QEvent *event)
{
	if(event->type() == QEvent::LanguageChange)
	{
		retranslate();
		fillView();
	}
	QDialog::changeEvent(event);
}

void CertificateHistory::retranslate()
{
	setWindowTitle(tr("Used certificates"));
	d->label->setText(tr("Last used certificates"));
	d->view->setHeaderLabels({tr("Owner"), tr("Type"), tr("Issuer"), tr("Expiry date")});
	d->view->headerItem()->setTextAlignment(3, Qt::AlignLeading | Qt::AlignVCenter);
	d->close->setText(tr("Close"));
	d->select->setText(tr("Add"));
	d->remove->setText(tr("Remove"));
}

void CertificateHistory::fillView()
{
	d->view->clear();
	d->view->header()->setSortIndicatorShown(!d->history.isEmpty());
	for(const HistoryCertData &entry : std::as_const(d->history))
	{
		auto *item = new QTreeWidgetItem(d->view);
		item->setText(0, entry.CN);
		item->setText(1, typeLabel(entry.type));
		// Keeps the stored type beside its translated label, so that selectedItems() can rebuild
		// an entry that equals the one in the history.
		item->setData(1, Qt::UserRole, entry.type);
		item->setText(2, entry.issuer);
		item->setText(3, entry.expireDate);
	}
}

QList<HistoryCertData> CertificateHistory::selectedItems() const
{
	QList<HistoryCertData> entries;
	for(const QTreeWidgetItem *item : d->view->selectedItems())
		entries.append({item->text(0), item->data(1, Qt::UserRole).toString(), item->text(2), item->text(3)});
	return entries;
}

void CertificateHistory::updateButtons()
{
	const bool any = !d->view->selectedItems().isEmpty();
	d->select->setEnabled(any);
	d->remove->setEnabled(any);
}

void CertificateHistory::onAdd()
{
	Q_EMIT addSelectedCerts(selectedItems());
}

void CertificateHistory::removeSelected()
{
	bool removed = false;
	// Loops over copies, so the list can shrink meanwhile. removeOne() stands left of the ||
	// because it would be skipped once removed is true. It takes out one equal entry per selected
	// row, so a duplicate that is not selected stays.
	for(const HistoryCertData &entry : selectedItems())
		removed = d->history.removeOne(entry) || removed;
	if(removed)
		save(d->history, this);
	// The new rows start unselected, which turns Add and Remove off.
	fillView();
	updateButtons();
}

// Returns false on failure whether or not report is set. The path is escaped so that a '<' or '&'
// in a folder name is not read as markup.
bool CertificateHistory::save(const HistoryList &history, QWidget *parent, bool report)
{
	QString error;
	if(history.save(&error))
		return true;
	if(report)
		WarningDialog::create(parent)
			->withTitle(tr("Failed to save the used certificates"))
			->withText(tr("The list of used certificates could not be written to %1.")
				.arg(QDir::toNativeSeparators(history.path).toHtmlEscaped()))
			->withDetails(error)
			->open();
	return false;
}
