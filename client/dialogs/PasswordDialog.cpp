/*
 * Asks for a key label and a password, with one layout for both encryption and decryption. The
 * mode given to the constructor decides which widgets are hidden, whether the user can edit the
 * label and, in retranslate(), which texts appear. The OK button leads to validate(), which either
 * accepts the dialog or passes the reason to showFieldError() and leaves it open. label() and
 * secret() read the live fields, so the caller has to fetch them before the dialog is destroyed,
 * when the password fields are overwritten and emptied.
 */
#include "PasswordDialog.h"

#include "DialogStyle.h"
#include "LineEdit.h"
#include "Overlay.h"

#include <QtCore/QEvent>
#include <QtCore/QRegularExpression>
#include <QtSvgWidgets/QSvgWidget>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <openssl/crypto.h>

namespace {

// Overwrites the field's text where the field keeps it (shared with this copy), then
// empties the field. Text in read-only static data (a literal) is left alone.
void wipe(QLineEdit *field)
{
	QString text = field->text();
	// constData() is used with a cast because data() would first detach text from the field's
	// buffer, and only the copy would be overwritten. The length counts UTF-16 units of two bytes,
	// so 20 units clear 40 bytes.
	if(!text.isEmpty() && text.data_ptr().isMutable())
		OPENSSL_cleanse(const_cast<QChar *>(text.constData()), size_t(text.size()) * sizeof(QChar));
	field->clear();
}

}

class PasswordDialog::Private
{
public:
	PasswordDialog::Mode mode = PasswordDialog::Encrypt;
	QLabel *title = nullptr;
	QLabel *labelLabel = nullptr;
	QLineEdit *labelLine = nullptr;
	QWidget *infoWidget = nullptr;
	QLabel *infoLabel = nullptr;
	QLabel *passwordLabel = nullptr;
	LineEdit *passwordLine = nullptr;
	QLabel *passwordError = nullptr;
	QLabel *passwordHint = nullptr;
	QLabel *password2Label = nullptr;
	LineEdit *password2Line = nullptr;
	QLabel *password2Error = nullptr;
	QPushButton *cancel = nullptr;
	QPushButton *ok = nullptr;
};

PasswordDialog::PasswordDialog(Mode mode, QWidget *parent)
	: QDialog(parent)
	, d(new Private)
{
	d->mode = mode;
	const bool decrypt = mode == Decrypt;
	setObjectName(QStringLiteral("PasswordDialog"));
	setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
	// WA_DeleteOnClose is not set here, so the caller can still read label() and secret() after
	// the dialog closes.
	setWindowModality(Qt::WindowModal);
	resize(528, 628);
	setStyleSheet(QStringLiteral(R"(
* { color: #07142A; font-family: Roboto, Helvetica; font-size: 14px; }
#PasswordDialog { background-color: #FFFFFF; border-radius: 4px; }
#title { font-size: 20px; font-weight: 700; color: #003168; }
#infoWidget { background-color: #F3F5F7; border-radius: 4px; }
#passwordHint { color: #607496; margin-left: 6px; }
#passwordError, #password2Error { color: #AD2A45; }
QLineEdit { font-size: 16px; padding: 10px 14px; border: 1px solid #C4CBD8; border-radius: 4px; background-color: #FFFFFF; }
QLineEdit[label="error"] { border-color: #BE7884; }
QLineEdit:disabled, QLineEdit:read-only { color: #607496; background-color: #F3F5F7; }
)") + DialogStyle::outlinedButtons());

	auto *layout = new QVBoxLayout(this);
	layout->setObjectName(QStringLiteral("PasswordDialogLayout"));
	// 24, not 32: with both field errors shown the dialog still fits a 1366 x 768 screen.
	layout->setSpacing(24);
	// The dialog takes its size hint as a fixed size: it grows when an error label appears,
	// shrinks when one is hidden, and the user cannot resize it.
	layout->setSizeConstraint(QLayout::SetFixedSize);
	layout->setContentsMargins(40, 32, 40, 32);

	d->title = new QLabel(this);
	d->title->setObjectName(QStringLiteral("title"));
	d->title->setAlignment(Qt::AlignCenter);
	layout->addWidget(d->title);

	auto *labelLayout = new QVBoxLayout;
	labelLayout->setObjectName(QStringLiteral("labelLayout"));
	d->labelLabel = new QLabel(this);
	d->labelLabel->setObjectName(QStringLiteral("labelLabel"));
	d->labelLine = new QLineEdit(this);
	d->labelLine->setObjectName(QStringLiteral("labelLine"));
	d->labelLine->setMinimumWidth(400);
	// Read-only bars typing but not setLabel(), so the caller can still fill in the label when
	// decrypting.
	d->labelLine->setReadOnly(decrypt);
	d->labelLabel->setBuddy(d->labelLine);
	labelLayout->addWidget(d->labelLabel);
	labelLayout->addWidget(d->labelLine);
	layout->addLayout(labelLayout);

	d->infoWidget = new QWidget(this);
	d->infoWidget->setObjectName(QStringLiteral("infoWidget"));
	d->infoWidget->setAttribute(Qt::WA_StyledBackground);
	auto *infoLayout = new QHBoxLayout(d->infoWidget);
	infoLayout->setObjectName(QStringLiteral("infoWidgetLayout"));
	infoLayout->setSpacing(10);
	infoLayout->setContentsMargins(12, 12, 12, 12);
	auto *infoIcon = new QSvgWidget(QStringLiteral(":/images/icon_info_main.svg"), d->infoWidget);
	infoIcon->setObjectName(QStringLiteral("infoIcon"));
	infoIcon->setFixedSize(24, 24);
	d->infoLabel = new QLabel(d->infoWidget);
	d->infoLabel->setObjectName(QStringLiteral("infoLabel"));
	d->infoLabel->setWordWrap(true);
	infoLayout->addWidget(infoIcon, 0, Qt::AlignTop);
	infoLayout->addWidget(d->infoLabel, 1);
	d->infoWidget->setHidden(decrypt);
	layout->addWidget(d->infoWidget);

	auto *passwordLayout = new QVBoxLayout;
	passwordLayout->setObjectName(QStringLiteral("passwordLayout"));
	passwordLayout->setSpacing(6);
	d->passwordLabel = new QLabel(this);
	d->passwordLabel->setObjectName(QStringLiteral("passwordLabel"));
	d->passwordLabel->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
	d->passwordLine = new LineEdit(this);
	d->passwordLine->setObjectName(QStringLiteral("passwordLine"));
	d->passwordLine->setEchoMode(QLineEdit::Password);
	d->passwordLabel->setBuddy(d->passwordLine);
	d->passwordError = new QLabel(this);
	d->passwordError->setObjectName(QStringLiteral("passwordError"));
	d->passwordError->hide();
	d->passwordHint = new QLabel(this);
	d->passwordHint->setObjectName(QStringLiteral("passwordHint"));
	d->passwordHint->setTextFormat(Qt::AutoText);
	d->passwordHint->setHidden(decrypt);
	passwordLayout->addWidget(d->passwordLabel);
	passwordLayout->addWidget(d->passwordLine);
	passwordLayout->addWidget(d->passwordError);
	passwordLayout->addWidget(d->passwordHint);
	layout->addLayout(passwordLayout);

	auto *password2Layout = new QVBoxLayout;
	password2Layout->setObjectName(QStringLiteral("password2Layout"));
	password2Layout->setSpacing(6);
	d->password2Label = new QLabel(this);
	d->password2Label->setObjectName(QStringLiteral("password2Label"));
	d->password2Line = new LineEdit(this);
	d->password2Line->setObjectName(QStringLiteral("password2Line"));
	d->password2Line->setEchoMode(QLineEdit::Password);
	d->password2Label->setBuddy(d->password2Line);
	d->password2Error = new QLabel(this);
	d->password2Error->setObjectName(QStringLiteral("password2Error"));
	d->password2Error->hide();
	// validate() looks at the hidden state of password2Line to tell whether a repeat is required,
	// so this hiding also decides how the input is checked.
	d->password2Label->setHidden(decrypt);
	d->password2Line->setHidden(decrypt);
	password2Layout->addWidget(d->password2Label);
	password2Layout->addWidget(d->password2Line);
	password2Layout->addWidget(d->password2Error);
	layout->addLayout(password2Layout);

	auto *buttonLayout = new QHBoxLayout;
	buttonLayout->setObjectName(QStringLiteral("buttonLayout"));
	d->cancel = new QPushButton(this);
	d->cancel->setObjectName(QStringLiteral("cancel"));
	d->cancel->setAutoDefault(false);
	d->ok = new QPushButton(this);
	d->ok->setObjectName(QStringLiteral("ok"));
	d->ok->setDefault(true);
	buttonLayout->addWidget(d->cancel);
	buttonLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
	buttonLayout->addWidget(d->ok);
	layout->addLayout(buttonLayout);

	// The casts give all three pointers one type, which the braced list needs in a range-based
	// for.
	for(QLineEdit *field : {d->labelLine, static_cast<QLineEdit *>(d->passwordLine), static_cast<QLineEdit *>(d->password2Line)})
	{
		QPalette p = field->palette();
		p.setColor(QPalette::PlaceholderText, QColor(0x60, 0x74, 0x96));
		field->setPalette(p);
	}
	// The label would come first in the focus order but is read-only here, so the focus goes
	// straight to the password.
	if(decrypt)
		d->passwordLine->setFocus();
	if(parent)
		new Overlay(this, parent);
	// Has to follow the creation of the widgets, since it sets their texts without null checks.
	retranslate();

	connect(d->cancel, &QPushButton::clicked, this, &PasswordDialog::reject);
	connect(d->ok, &QPushButton::clicked, this, &PasswordDialog::validate);
	// textEdited reports typing but not setText() or clear(), so wiping the fields in the
	// destructor does not come through here. Each field passes its own error label with an empty
	// message.
	connect(d->passwordLine, &QLineEdit::textEdited, this, [this] {
		showFieldError(d->passwordLine, d->passwordError, {});
	});
	connect(d->password2Line, &QLineEdit::textEdited, this, [this] {
		showFieldError(d->password2Line, d->password2Error, {});
	});
}

PasswordDialog::~PasswordDialog()
{
	// The fields are children of the dialog and still exist here; they must be wiped before d
	// goes, because it holds the pointers to them.
	wipe(d->passwordLine);
	wipe(d->password2Line);
	delete d;
}

QString PasswordDialog::label() const
{
	return d->labelLine->text();
}

void PasswordDialog::setLabel(const QString &label)
{
	d->labelLine->setText(label);
}

// Returns a new UTF-8 copy that belongs to the caller; wiping the fields does not touch it. A
// letter outside ASCII takes more than one byte, so the size can exceed the number of characters
// typed.
QByteArray PasswordDialog::secret() const
{
	return d->passwordLine->text().toUtf8();
}

void PasswordDialog::changeEvent(QEvent *event)
{
	if(event->type() == QEvent::LanguageChange)
		retranslate();
	QDialog::changeEvent(event);
}

void PasswordDialog::retranslate()
{
	const bool decrypt = d->mode == Decrypt;
	d->title->setText(decrypt ? tr("Decrypt with password") : tr("Encrypt with password"));
	d->labelLabel->setText(tr("Key label (recipient name or id)"));
	d->infoLabel->setText(tr("Be sure to save the password in a secure place\n"
		"- without the password, you won’t be able to open the file again."));
	d->passwordLabel->setText(decrypt ? tr("Enter password to decrypt the document") :
		tr("Enter a password to encrypt the document"));
	// States the rule that validate() checks; a change to one has to be made in the other.
	d->passwordHint->setText(tr("• Length: 20–64 characters\n• Contains at least one number (0–9)\n"
		"• Contains at least one uppercase letter\n• Contains at least one lowercase letter"));
	d->password2Label->setText(tr("Repeat password"));
	d->cancel->setText(tr("Cancel"));
	d->ok->setText(decrypt ? tr("Decrypt") : tr("Encrypt"));
}

// Stops at the first failure, so an attempt gives one message. accept() leaves the text in the
// field, where secret() picks it up.
void PasswordDialog::validate()
{
	const QString password = d->passwordLine->text();
	if(password.isEmpty())
	{
		showFieldError(d->passwordLine, d->passwordError, tr("Password is empty"));
		return;
	}
	// isHidden() reports the explicit hiding done in the constructor. When decrypting, the checks
	// end here: any non-empty password is accepted.
	if(d->password2Line->isHidden())
	{
		accept();
		return;
	}
	// The lookaheads all start at the first character and test independently: 20 to 64 characters,
	// a digit, an ASCII capital and an ASCII small letter. A capital, nine small letters and ten
	// digits make 20 and pass; with nine digits the length is 19 and the match fails. Being
	// static, the expression is built once.
	static const QRegularExpression rule(QStringLiteral("^(?=.{20,64}$)(?=.*\\d)(?=.*[A-Z])(?=.*[a-z]).*$"));
	if(!rule.match(password).hasMatch())
	{
		showFieldError(d->passwordLine, d->passwordError, tr("Password does not meet complexity requirements"));
		return;
	}
	if(d->password2Line->text() == password)
	{
		accept();
		return;
	}
	showFieldError(d->password2Line, d->password2Error, tr("Passwords do not match"));
}
