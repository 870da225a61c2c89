/*
 * Shows a message with title, text, folding details and a row of buttons; the first three stay
 * hidden until they get content. A caller starts with create, chains the with and button methods,
 * which return the dialog itself, and then shows it. The code given to an added button becomes the
 * dialog's result when it is clicked. The spacing and the label of the Close button are remembered
 * in the private data, because a new button or a language change makes it necessary to apply them
 * again.
 */
#include "WarningDialog.h"

#include "AccordionTitle.h"
#include "ApplicationServices.h"
#include "Overlay.h"
#include "StylePolish.h"
#include "WaitDialogHider.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

class WarningDialog::Private
{
public:
	// First member: the wait dialog stays hidden for the whole life of the dialog.
	WaitDialogHider hider;
	QVBoxLayout *layout = nullptr;
	QLabel *title = nullptr;
	QLabel *text = nullptr;
	AccordionTitle *showDetails = nullptr;
	QLabel *details = nullptr;
	QDialogButtonBox *buttonBox = nullptr;
	QPushButton *cancel = nullptr;
	Overlay *overlay = nullptr;
	// Stays -1 until setCancelText picks a label; changeEvent translates the label again only
	// after that.
	int cancelType = -1;
	// Kept here and not just in the layout, so that it can be applied again after the button box
	// has rearranged itself.
	int buttonSpacing = 40;

	void setButtonSpacing(int spacing)
	{
		buttonSpacing = spacing;
		if(QLayout *l = buttonBox->layout())
			l->setSpacing(spacing);
	}
};

WarningDialog::WarningDialog(QWidget *parent)
	: QDialog(parent)
	, d(new Private)
{
	if(objectName().isEmpty())
		setObjectName(QStringLiteral("WarningDialog"));
	resize(570, 281);
	setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
	// The dialog deletes itself on closing, so it has to be created with new, and a pointer to it
	// must not be used afterwards.
	setAttribute(Qt::WA_DeleteOnClose);
	setStyleSheet(QStringLiteral(
		"#WarningDialog {\n"
		"background-color: #FFFFFF;\n"
		"border-radius: 4px;\n"
		"}\n"
		"QLabel {\n"
		"color: #07142A;\n"
		"font-family: Roboto, Helvetica;\n"
		"font-size: 14px;\n"
		"}\n"
		"#title {\n"
		"color: #003168;\n"
		"font-size: 20px;\n"
		"font-weight: 700;\n"
		"}\n"
		"QDialogButtonBox {\n"
		"dialogbuttonbox-buttons-have-icons: 0;\n"
		"}\n"
		"QPushButton {\n"
		"padding: 12px;\n"
		"border: 1px solid #2F70B6;\n"
		"border-radius: 4px;\n"
		"background-color: #2F70B6;\n"
		"color: #FFFFFF;\n"
		"font-family: Roboto, Helvetica;\n"
		"font-size: 14px;\n"
		"font-weight: 700;\n"
		"}\n"
		"QPushButton:hover, QPushButton:focus {\n"
		"background-color: #2B66A6;\n"
		"}\n"
		"QPushButton:pressed {\n"
		"background-color: #215081;\n"
		"}\n"
		"QPushButton:default:disabled {\n"
		"background-color: #82A9D3;\n"
		"}\n"
		"QPushButton[warning=\"true\"] {\n"
		"background-color: transparent;\n"
		"border-color: #AD2A45;\n"
		"color: #AD2A45;\n"
		"}\n"
		"QPushButton[warning=\"true\"]:hover, QPushButton[warning=\"true\"]:focus {\n"
		"background-color: #F5EBED;\n"
		"}\n"
		"QPushButton[warning=\"true\"]:pressed {\n"
		"background-color: #E1C1C6;\n"
		"}\n"));

	d->layout = new QVBoxLayout(this);
	d->layout->setObjectName(QStringLiteral("WarningDialogLayout"));
	d->layout->setSpacing(24);
	d->layout->setContentsMargins(24, 24, 24, 24);
	// Ties the size to the content: the dialog grows when the details open and shrinks when they
	// close, and the user can't resize it.
	d->layout->setSizeConstraint(QLayout::SetFixedSize);

	d->title = new QLabel(this);
	d->title->setObjectName(QStringLiteral("title"));
	d->title->setFocusPolicy(Qt::TabFocus);
	d->title->setAlignment(Qt::AlignCenter);
	// Title and text are rich text, so characters such as < and & in them act as markup.
	d->title->setTextFormat(Qt::RichText);

	const auto interaction = Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard;
	d->text = new QLabel(this);
	d->text->setObjectName(QStringLiteral("text"));
	d->text->setTextFormat(Qt::RichText);
	d->text->setWordWrap(true);
	// A clicked link opens outside the program, without a handler here.
	d->text->setOpenExternalLinks(true);
	d->text->setTextInteractionFlags(interaction);
	d->text->setCursor(Qt::IBeamCursor);
	d->text->setFocusPolicy(Qt::TabFocus);

	d->showDetails = new AccordionTitle(this);
	d->showDetails->setObjectName(QStringLiteral("showDetails"));
	d->showDetails->setFixedHeight(40);
	d->showDetails->setCursor(Qt::PointingHandCursor);
	d->showDetails->setChecked(false);

	d->details = new QLabel(this);
	d->details->setObjectName(QStringLiteral("details"));
	d->details->setStyleSheet(QStringLiteral("QLabel {\nmargin: 0px 15px 0px 15px;\n}"));
	d->details->setAlignment(Qt::AlignLeft | Qt::AlignTop);
	// Details carry library messages and names from files: never interpreted as markup.
	d->details->setTextFormat(Qt::PlainText);
	d->details->setWordWrap(true);
	d->details->setTextInteractionFlags(interaction);
	d->details->setCursor(Qt::IBeamCursor);
	d->details->setFocusPolicy(Qt::TabFocus);

	d->buttonBox = new QDialogButtonBox(QDialogButtonBox::Close, this);
	d->buttonBox->setObjectName(QStringLiteral("buttonBox"));
	// The width inside the margins: 570 - 2 * 24 = 522. It keeps a dialog with a short text from
	// becoming narrow.
	d->buttonBox->setMinimumWidth(522);
	d->buttonBox->setCenterButtons(true);
	d->setButtonSpacing(40);

	d->layout->addWidget(d->title);
	d->layout->addWidget(d->text);
	d->layout->addWidget(d->showDetails);
	d->layout->addWidget(d->details);
	d->layout->addWidget(d->buttonBox);

	// Hidden widgets take no room in the layout, so a dialog without title or details shows no gap
	// for them.
	d->title->hide();
	d->text->hide();
	d->showDetails->hide();
	d->details->hide();
	connect(d->showDetails, &AccordionTitle::toggled, d->details, &QLabel::setVisible);

	d->cancel = d->buttonBox->button(QDialogButtonBox::Close);
	d->cancel->setCursor(Qt::PointingHandCursor);
	// The style sheet selects the red outline by this property. Qt does not evaluate such
	// selectors again when a property changes, hence the repolish after each change.
	d->cancel->setProperty("warning", true);
	StylePolish::repolish(d->cancel);
	// Only the Close button rejects; every added button, also one with the reject
	// role, ends the dialog with its own code.
	connect(d->cancel, &QPushButton::clicked, this, &QDialog::reject);

	d->showDetails->setText(tr("Details"));
}

WarningDialog::~WarningDialog()
{
	delete d;
}

// Without a parent the main window is used, so that the dialog still has a window to belong to.
// The caller need not delete the result.
WarningDialog *WarningDialog::create(QWidget *parent)
{
	return new WarningDialog(parent ? parent : ApplicationServices::findMainWindow());
}

// A type not listed here gets the text of Cancel.
QString WarningDialog::buttonText(int type)
{
	switch(type)
	{
	case No: return tr("No");
	case Yes: return tr("Yes");
	case Remove: return tr("Remove");
	case OK: return QStringLiteral("OK");
	case Cancel:
	default: return tr("Cancel");
	}
}

// An empty title hides its label again, so the call can also take a title away; withText works
// alike.
WarningDialog *WarningDialog::withTitle(const QString &title)
{
	d->title->setText(title);
	d->title->setHidden(title.isEmpty());
	return this;
}

WarningDialog *WarningDialog::withText(const QString &text)
{
	d->text->setText(text);
	d->text->setHidden(text.isEmpty());
	return this;
}

// New details start folded. The label is hidden explicitly as well, because an already unchecked
// title may report no change that would hide it. Empty details also hide the line that opens them.
WarningDialog *WarningDialog::withDetails(const QString &details)
{
	d->details->setText(details);
	d->showDetails->setChecked(false);
	d->details->hide();
	d->showDetails->setHidden(details.isEmpty());
	return this;
}

WarningDialog *WarningDialog::addButton(const QString &text, int code, bool red)
{
	// Counted before the new button is added and with Close included: three added buttons keep the
	// spacing, and from the fifth button in the row on it drops to 5.
	if(d->buttonBox->buttons().size() > 3)
		d->setButtonSpacing(5);
	// The order of the tests matters: red wins over every code, and 0x8000 has to be taken out
	// before the larger codes. So 0x4000 gives YesRole, 0x10000 gives NoRole and 1 stays
	// AcceptRole. The role decides the place in the row, which depends on the platform, and below
	// also the style.
	QDialogButtonBox::ButtonRole role = QDialogButtonBox::AcceptRole;
	if(red)
		role = QDialogButtonBox::RejectRole;
	else if(code == 0x8000)
		role = QDialogButtonBox::YesRole;
	else if(code > 0x8000)
		role = QDialogButtonBox::NoRole;
	else if(code >= 0x2001)
		role = QDialogButtonBox::YesRole;
	QPushButton *button = d->buttonBox->addButton(text, role);
	button->setCursor(Qt::PointingHandCursor);
	// A button in one of the two negative roles gets the red outline, so a code above 0x8000 is
	// enough for it without red.
	if(role == QDialogButtonBox::RejectRole || role == QDialogButtonBox::NoRole)
	{
		button->setProperty("warning", true);
		StylePolish::repolish(button);
	}
	connect(button, &QPushButton::clicked, this, [this, code] { done(code); });
	// The box lays its buttons out anew; keep the spacing chosen for them.
	d->setButtonSpacing(d->buttonSpacing);
	return this;
}

WarningDialog *WarningDialog::addButton(ButtonText type, int code, bool red)
{
	return addButton(buttonText(type), code, red);
}

// Puts the same button into the box again, so its click connection and style stay; the box then
// rearranges itself, which is why the spacing is applied once more.
WarningDialog *WarningDialog::setCancelText(ButtonText type)
{
	d->cancelType = type;
	d->cancel->setText(buttonText(type));
	d->buttonBox->addButton(d->cancel, QDialogButtonBox::RejectRole);
	d->setButtonSpacing(d->buttonSpacing);
	return this;
}

// With false the Close button gets the filled look of the ordinary buttons, with true the red
// outline it starts with.
WarningDialog *WarningDialog::resetCancelStyle(bool warning)
{
	d->cancel->setProperty("warning", warning);
	StylePolish::repolish(d->cancel);
	return this;
}

// Translates only the texts chosen here. Title, text, details and added buttons keep the language
// in which the caller set them.
void WarningDialog::changeEvent(QEvent *event)
{
	if(event->type() == QEvent::LanguageChange)
	{
		d->showDetails->setText(tr("Details"));
		if(d->cancelType >= 0)
			d->cancel->setText(buttonText(d->cancelType));
	}
	QDialog::changeEvent(event);
}

// The overlay is made at the first show and kept, so showing the dialog again adds no second one;
// without a parent there is nothing to cover.
void WarningDialog::showEvent(QShowEvent *event)
{
	QDialog::showEvent(event);
	if(!d->overlay && parentWidget())
		d->overlay = new Overlay(this, parentWidget());
}
