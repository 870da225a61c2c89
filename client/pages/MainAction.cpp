/*
 * Keeps a large action button in the bottom right corner of its parent, with an arrow that opens
 * the other choices as buttons stacked above it. showActions() sets the list: its first entry
 * labels the main button and the rest fill the dropdown. Either way of choosing ends in the
 * action() signal, and a choice between Mobile-ID and Smart-ID is remembered in the settings to
 * decide which comes first next time. An event filter on the parent follows its size.
 */
#include "MainAction.h"

#include "Settings.h"

#include <QtCore/QEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

using namespace torvik::qscrivo4;

namespace {
// Set on the whole widget, it reaches the main button through the style sheet cascade. The corner
// belongs to the topmost button, so it moves to the dropdown while that is open.
const QString roundedCorner = QStringLiteral("QPushButton { border-top-left-radius: 4px; }");

// Other actions leave the stored preference alone.
void rememberMobileChoice(Actions action)
{
	if(action == SignWithMobileId)
		Settings::MID_ORDER.assign(true);
	else if(action == SignWithSmartId)
		Settings::MID_ORDER.assign(false);
}
}

class MainAction::Private
{
public:
	QHBoxLayout *horizontalLayout = nullptr;
	QPushButton *mainAction = nullptr;
	QToolButton *otherCards = nullptr;
	QList<Actions> list;
	QList<QPushButton*> dropdown;
};

MainAction::MainAction(QWidget *parent)
	: QWidget(parent)
	, d(new Private)
{
	if(objectName().isEmpty())
		setObjectName(QStringLiteral("MainAction"));
	resize(200, 65);
	setMinimumSize(200, 65);
	setStyleSheet(roundedCorner);
	d->horizontalLayout = new QHBoxLayout(this);
	d->horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
	d->horizontalLayout->setSpacing(0);
	d->horizontalLayout->setContentsMargins(0, 0, 0, 0);
	d->mainAction = new QPushButton(this);
	d->mainAction->setObjectName(QStringLiteral("mainAction"));
	d->mainAction->setFixedHeight(65);
	d->mainAction->setCursor(Qt::PointingHandCursor);
	d->mainAction->setStyleSheet(QStringLiteral(
		"QPushButton {\nborder: none;\ncolor: #FFFFFF;\nbackground-color: #2F70B6;\n"
		"font-family: Roboto, Helvetica;\nfont-size: 16px;\nfont-weight: 700;\n}\n"
		"QPushButton:hover, QPushButton:focus { background-color: #2B66A6; }\n"
		"QPushButton:pressed { background-color: #215081; }\n"
		"QPushButton:disabled { background-color: #82A9D3; }"));
	d->otherCards = new QToolButton(this);
	d->otherCards->setObjectName(QStringLiteral("otherCards"));
	d->otherCards->setFixedSize(34, 65);
	d->otherCards->setCursor(Qt::PointingHandCursor);
	d->otherCards->setStyleSheet(QStringLiteral(
		"QToolButton {\nborder: none;\nborder-left: 1px solid #E7EAEF;\nbackground-color: #2F70B6;\n}\n"
		"QToolButton:hover, QToolButton:focus { background-color: #2B66A6; }\n"
		"QToolButton:pressed { background-color: #215081; }"));
	d->otherCards->setIcon(QIcon(QStringLiteral(":/images/arrow_up_white.svg")));
	d->otherCards->setIconSize(QSize(14, 8));
	d->horizontalLayout->addWidget(d->mainAction);
	d->horizontalLayout->addWidget(d->otherCards);
	retranslate();

	d->otherCards->hide();
	d->otherCards->installEventFilter(this);
	// The parent must not be null: it is used here and for the position below.
	parent->installEventFilter(this);
	move(parent->width() - width(), parent->height() - height());
	connect(d->mainAction, &QPushButton::clicked, this, [this] {
		if(d->list.isEmpty())
			return;
		const Actions first = d->list.constFirst();
		rememberMobileChoice(first);
		Q_EMIT action(first);
		hideDropdown();
	});
	connect(d->otherCards, &QToolButton::clicked, this, &MainAction::showDropdown);
	adjustSize();
}

MainAction::~MainAction()
{
	// The dropdown buttons belong to the parent widget and would outlive this one. This has to run
	// before d is deleted, because it reads the list of buttons from there.
	hideDropdown();
	delete d;
}

void MainAction::retranslate()
{
	d->otherCards->setAccessibleName(tr("Token selection", "accessible"));
}

QList<Actions> MainAction::actions() const
{
	return d->list;
}

QString MainAction::actionLabel(Actions action)
{
	switch(action)
	{
	case EncryptContainer: return tr("Encrypt");
	case DecryptWithCard: return tr("Decrypt with\nID-Card");
	case DecryptWithToken: return tr("Decrypt");
	case SignWithMobileId: return tr("Sign with\nMobile-ID");
	case SignWithSmartId: return tr("Sign with\nSmart-ID");
	case SignWithSeal: return tr("Sign with\nE-Seal");
	case EncryptLongTerm: return tr("Encrypt\nlong-term");
	// Covers signing with the ID-card and every action without a case of its own.
	default: return tr("Sign with\nID-Card");
	}
}

void MainAction::showActions(QList<Actions> actions)
{
	// Expects Mobile-ID first in the pair: with MID_ORDER false, Mobile-ID, Smart-ID becomes
	// Smart-ID, Mobile-ID. Longer or mixed lists keep the caller's order.
	if(actions.size() == 2 && !Settings::MID_ORDER.value()
		&& std::all_of(actions.cbegin(), actions.cend(), [](Actions a) { return a == SignWithMobileId || a == SignWithSmartId; }))
		std::reverse(actions.begin(), actions.end());
	d->list = std::move(actions);
	updateLabel();
	d->otherCards->setVisible(d->list.size() > 1);
	show();
}

void MainAction::updateLabel()
{
	// Open dropdown buttons carry the old actions and texts, so they are closed rather than
	// updated. With an empty list the main button keeps its last text, but a click on it does
	// nothing.
	hideDropdown();
	if(!d->list.isEmpty())
		d->mainAction->setText(actionLabel(d->list.constFirst()));
}

void MainAction::showDropdown()
{
	// The arrow works as a toggle: a second click closes the open dropdown.
	if(d->list.size() < 2 || !d->dropdown.isEmpty())
	{
		hideDropdown();
		return;
	}
	for(qsizetype i = 1; i < d->list.size(); ++i)
	{
		const Actions code = d->list.at(i);
		// A child of the parent widget, because the button lies above this widget's own area,
		// where a child of this one would be clipped.
		auto *button = new QPushButton(actionLabel(code), parentWidget());
		button->setCursor(d->mainAction->cursor());
		button->resize(size());
		button->show();
		// The last entry ends up on top of the stack and so gets the rounded corner.
		button->setStyleSheet(d->mainAction->styleSheet() + (i == d->list.size() - 1 ? QLatin1String("\n") + roundedCorner : QString()));
		connect(button, &QPushButton::clicked, this, [this, code] {
			// The button is only scheduled for deletion, so it still exists while its click is
			// being handled; code is captured by value.
			hideDropdown();
			rememberMobileChoice(code);
			Q_EMIT action(code);
		});
		d->dropdown.append(button);
	}
	placeDropdown();
	setStyleSheet(QString());
}

void MainAction::placeDropdown()
{
	QWidget *previous = this;
	for(QPushButton *button : qAsConst(d->dropdown))
	{
		// Each button sits one height and a one-pixel gap above the one before. With a height of
		// 65 and this widget at y = 435, they go to 369, 303 and so on.
		button->move(previous->x(), previous->y() - height() - 1);
		previous = button;
	}
}

void MainAction::hideDropdown()
{
	for(QPushButton *button : qAsConst(d->dropdown))
		button->deleteLater();
	d->dropdown.clear();
	setStyleSheet(roundedCorner);
}

bool MainAction::eventFilter(QObject *watched, QEvent *event)
{
	if(watched == parent() && event->type() == QEvent::Resize)
	{
		// The parent already has its new size when the event arrives. The dropdown is placed after
		// the move because its positions start from this widget.
		move(parentWidget()->width() - width(), parentWidget()->height() - height());
		placeDropdown();
	}
	return QWidget::eventFilter(watched, event);
}

void MainAction::changeEvent(QEvent *event)
{
	if(event->type() == QEvent::LanguageChange)
	{
		retranslate();
		updateLabel();
	}
	QWidget::changeEvent(event);
}
