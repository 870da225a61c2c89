/*
 * Builds a form of five text fields and runs it modally from get(), which hands the typed texts
 * back through its reference parameters. Each field's object name is also the settings key of its
 * history, which fills the field and its completer when the dialog is constructed. A field writes
 * its history back by itself when its editing finishes, independently of how the dialog is closed.
 * The field array, the enum and the list of names share one order and have to be changed together.
 */
#include "RoleAddressDialog.h"

#include "Overlay.h"
#include "PinPopup.h"
#include "Settings.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

namespace {

// A field's history: a string list under the field's own key.
Settings::Option<QStringList> history(const QString &key)
{
	return Settings::Option<QStringList>(key, QStringList());
}

} // namespace

// Holds plain pointers to widgets and layouts that the dialog owns through Qt's parent and layout
// ownership, so deleting this object frees none of them.
class RoleAddressDialog::Private
{
public:
	struct Field
	{
		QVBoxLayout *layout = nullptr;
		QLabel *label = nullptr;
		QLineEdit *edit = nullptr;
	};

	QVBoxLayout *layout = nullptr;
	QLabel *label = nullptr;
	QVBoxLayout *contentLayout = nullptr;
	// Role, City, State, Country, Zip: the order of the form.
	std::array<Field, 5> fields;
	QHBoxLayout *buttonLayout = nullptr;
	QPushButton *cancel = nullptr;
	QPushButton *sign = nullptr;

	// Indexes into fields. The names array in the constructor must follow the same order, or
	// labels and histories end up on the wrong fields.
	enum { Role, City, State, Country, Zip };

	void retranslate()
	{
		label->setText(RoleAddressDialog::tr("Enter your role and address info"));
		fields[Role].label->setText(RoleAddressDialog::tr("Role / resolution"));
		fields[City].label->setText(RoleAddressDialog::tr("City"));
		fields[State].label->setText(RoleAddressDialog::tr("State"));
		fields[Country].label->setText(RoleAddressDialog::tr("Country"));
		fields[Zip].label->setText(RoleAddressDialog::tr("Zip"));
		cancel->setText(RoleAddressDialog::tr("Cancel"));
		sign->setText(RoleAddressDialog::tr("Sign"));
	}

	// Moves the current text to the front of the field's stored history. Removing equal entries
	// first keeps the list free of duplicates: B typed over A, B, C stores B, A, C. An empty text
	// is stored too, so a field that was cleared starts empty next time.
	static void remember(QLineEdit *edit)
	{
		const auto option = history(edit->objectName());
		QStringList list = option.value();
		const QString text = edit->text();
		list.removeAll(text);
		list.prepend(text);
		// With ten entries stored, an eleventh distinct text pushes out the oldest one at the end.
		while(list.size() > RoleAddressDialog::historySize)
			list.removeLast();
		option.clear();
		option.assign(list);
	}
};

RoleAddressDialog::RoleAddressDialog(QWidget *parent)
	: QDialog(parent)
	, d(new Private)
{
	setObjectName(QStringLiteral("RoleAddressDialog"));
	setWindowModality(Qt::WindowModal);
	resize(430, 614);
	setStyleSheet(QStringLiteral(
		"QWidget {\n"
		"color: #07142A;\n"
		"font-family: Roboto, Helvetica;\n"
		"font-size: 14px;\n"
		"}\n"
		"#RoleAddressDialog {\n"
		"background-color: #FFFFFF;\n"
		"border-radius: 4px;\n"
		"}\n"
		"#label {\n"
		"color: #003168;\n"
		"font-size: 20px;\n"
		"font-weight: 700;\n"
		"}\n"
		"QLineEdit {\n"
		"padding: 10px 14px;\n"
		"border: 1px solid #C4CBD8;\n"
		"border-radius: 4px;\n"
		"background-color: white;\n"
		"font-size: 16px;\n"
		"}\n"
		"QPushButton {\n"
		"padding: 12px 12px;\n"
		"border: 1px solid #AD2A45;\n"
		"border-radius: 4px;\n"
		"color: #AD2A45;\n"
		"font-weight: 700;\n"
		"}\n"
		"QPushButton:hover, QPushButton:focus {\n"
		"background-color: #F5EBED;\n"
		"}\n"
		"QPushButton:pressed {\n"
		"background-color: #E1C1C6;\n"
		"}\n"
		"QPushButton:default {\n"
		"border-color: #2F70B6;\n"
		"background-color: #2F70B6;\n"
		"color: #FFFFFF;\n"
		"}\n"
		"QPushButton:default:hover, QPushButton:default:focus {\n"
		"background-color: #2B66A6;\n"
		"}\n"
		"QPushButton:default:pressed {\n"
		"background-color: #215081;\n"
		"}\n"
		"QPushButton:default:disabled {\n"
		"background-color: #82A9D3;\n"
		"}\n"));

	d->layout = new QVBoxLayout(this);
	d->layout->setObjectName(QStringLiteral("SmartIDDialogLayout"));
	d->layout->setSpacing(40);
	// The window takes the layout's size hint and cannot be resized by the user, so longer
	// translations widen it by themselves.
	d->layout->setSizeConstraint(QLayout::SetFixedSize);
	d->layout->setContentsMargins(40, 32, 40, 32);

	d->label = new QLabel(this);
	d->label->setObjectName(QStringLiteral("label"));
	d->label->setMinimumWidth(350);
	d->label->setFocusPolicy(Qt::TabFocus);
	d->label->setAlignment(Qt::AlignCenter);
	d->layout->addWidget(d->label);

	d->contentLayout = new QVBoxLayout;
	d->contentLayout->setObjectName(QStringLiteral("contentLayout"));
	d->contentLayout->setSpacing(24);
	d->layout->addLayout(d->contentLayout);
	// These names become the settings keys of the histories. Changing one loses what users have
	// stored under it.
	static const std::array<const char*, 5> names {"Role", "City", "State", "Country", "Zip"};
	for(size_t i = 0; i < names.size(); ++i)
	{
		Private::Field &f = d->fields[i];
		const QString name = QLatin1String(names[i]);
		f.layout = new QVBoxLayout;
		f.layout->setObjectName(name + QLatin1String("Layout"));
		f.layout->setSpacing(6);
		f.label = new QLabel(this);
		f.label->setObjectName(name + QLatin1String("Label"));
		f.edit = new QLineEdit(this);
		f.edit->setObjectName(name);
		f.label->setBuddy(f.edit);
		f.layout->addWidget(f.label);
		f.layout->addWidget(f.edit);
		d->contentLayout->addLayout(f.layout);
	}

	d->buttonLayout = new QHBoxLayout;
	d->buttonLayout->setObjectName(QStringLiteral("buttonLayout"));
	d->buttonLayout->setSpacing(0);
	d->cancel = new QPushButton(this);
	d->cancel->setObjectName(QStringLiteral("cancel"));
	d->cancel->setCursor(Qt::PointingHandCursor);
	// An auto-default button would become the default while it has the focus. Switching that off
	// keeps Enter on the sign button.
	d->cancel->setAutoDefault(false);
	d->sign = new QPushButton(this);
	d->sign->setObjectName(QStringLiteral("sign"));
	d->sign->setCursor(Qt::PointingHandCursor);
	d->sign->setDefault(true);
	d->buttonLayout->addWidget(d->cancel);
	d->buttonLayout->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
	d->buttonLayout->addWidget(d->sign);
	d->layout->addLayout(d->buttonLayout);
	d->retranslate();

	// Without the usual title bar hints there is no close button in the frame, so the user leaves
	// through the two buttons or the keyboard, where Escape rejects.
	setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
	connect(d->cancel, &QPushButton::clicked, this, &QDialog::reject);
	connect(d->sign, &QPushButton::clicked, this, &QDialog::accept);
	d->fields[Private::Role].edit->setFocus();

	// Runs after the fields exist and have their object names, since the name is the key the
	// history is read with.
	for(Private::Field &f : d->fields)
	{
		QLineEdit *edit = f.edit;
		edit->setAttribute(Qt::WA_MacShowFocusRect, false);
		setPlaceholderColour(edit);
		const QStringList list = history(edit->objectName()).value();
		// The completer works on the list as it was read here; texts remembered while the dialog
		// is open are offered by the next dialog.
		auto *completer = new QCompleter(list, edit);
		completer->setMaxVisibleItems(historySize);
		completer->setCompletionMode(QCompleter::PopupCompletion);
		completer->setCaseSensitivity(Qt::CaseInsensitive);
		// The newest entry is filled in. value(0) yields an empty string for a field without
		// history, where at(0) would be out of range.
		edit->setText(list.value(0));
		edit->setCompleter(completer);
		// Fires on Enter or when the field loses the focus, so a text is remembered even if the
		// dialog is cancelled later.
		connect(edit, &QLineEdit::editingFinished, this, [edit] { Private::remember(edit); });
		completer->popup()->setStyleSheet(QStringLiteral("background-color:#FFFFFF; color: #000000;"));
	}
}

RoleAddressDialog::~RoleAddressDialog()
{
	delete d;
}

void RoleAddressDialog::changeEvent(QEvent *event)
{
	if(event->type() == QEvent::LanguageChange)
		d->retranslate();
	QDialog::changeEvent(event);
}

// The parameters are all of one type and in a different order from the form, so the compiler will
// not notice swapped arguments.
int RoleAddressDialog::get(QString &city, QString &country, QString &state, QString &zip, QString &role)
{
	if(!Settings::ROLE_ADDRESS_INFO.value())
		return 1;
	if(parentWidget())
		new Overlay(this, parentWidget());
	const int result = exec();
	// Leaves before any assignment, so a cancelled dialog does not change the caller's strings.
	if(result == 0)
		return 0;
	role = d->fields[Private::Role].edit->text();
	city = d->fields[Private::City].edit->text();
	state = d->fields[Private::State].edit->text();
	country = d->fields[Private::Country].edit->text();
	zip = d->fields[Private::Zip].edit->text();
	return result;
}
