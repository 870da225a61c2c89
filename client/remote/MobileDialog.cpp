/*
 * Asks for a phone number and a personal code, and accepts only when both pass validate. Field 0
 * is the phone and field 1 the code throughout, in the error texts as in the widgets. Edits clear
 * the field's error and go straight to the settings if remembering is ticked.
 */
#include "MobileDialog.h"
#include "ui_MobileDialog.h"

#include "IKValidator.h"
#include "NumberValidator.h"
#include "Overlay.h"
#include "PinPopup.h"
#include "Settings.h"

MobileDialog::MobileDialog(QWidget *parent)
	: QDialog(parent)
	, ui(new Ui::MobileDialog)
{
	if(parent)
		new Overlay(this, parent);
	ui->setupUi(this);
	setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
	setPlaceholderColour(ui->idCode);
	setPlaceholderColour(ui->phoneNo);

	ui->idCode->setValidator(new NumberValidator(ui->idCode));
	ui->idCode->setText(Settings::MOBILE_CODE);
	ui->errorCode->hide();
	ui->phoneNo->setValidator(new NumberValidator(ui->phoneNo));
	ui->phoneNo->setText(Settings::MOBILE_NUMBER);
	ui->phoneNo->setFocus();
	ui->errorPhone->hide();
	ui->cbRemember->setChecked(Settings::MOBILE_SETTINGS);
	for(QWidget *w : {static_cast<QWidget*>(ui->idCode), static_cast<QWidget*>(ui->phoneNo), static_cast<QWidget*>(ui->cbRemember)})
		w->setAttribute(Qt::WA_MacShowFocusRect, false);

	for(int field : {0, 1})
	{
		LineEdit *edit = field ? ui->idCode : ui->phoneNo;
		connect(edit, &QLineEdit::returnPressed, ui->sign, &QPushButton::click);
		// textEdited fires for typing but not for setText, so filling in the stored values above
		// does not trigger a save.
		connect(edit, &QLineEdit::textEdited, this, [this, field] {
			setError(field, nullptr);
			saveRemembered();
		});
	}
	connect(ui->cbRemember, &QCheckBox::clicked, this, &MobileDialog::saveRemembered);
	connect(ui->sign, &QPushButton::clicked, this, &MobileDialog::validate);
	connect(ui->cancel, &QPushButton::clicked, this, &MobileDialog::reject);
	connect(this, &MobileDialog::finished, this, &MobileDialog::close);
}

MobileDialog::~MobileDialog()
{
	delete ui;
}

const QStringList &MobileDialog::callingCodes()
{
	static const QStringList codes {QStringLiteral("283"), QStringLiteral("286")};
	return codes;
}

QString MobileDialog::idCode() const
{
	return ui->idCode->text();
}

QString MobileDialog::phoneNo() const
{
	return ui->phoneNo->text();
}

// Without the tick, empty strings are written, which erases values stored earlier.
void MobileDialog::saveRemembered()
{
	const bool remember = ui->cbRemember->isChecked();
	Settings::MOBILE_SETTINGS = remember;
	Settings::MOBILE_CODE = remember ? ui->idCode->text() : QString();
	Settings::MOBILE_NUMBER = remember ? ui->phoneNo->text() : QString();
}

// Keeps the untranslated source, so that changeEvent can translate it again; null clears the
// error.
void MobileDialog::setError(int field, const char *source)
{
	errorSource[field] = source;
	showFieldError(field ? ui->idCode : ui->phoneNo, field ? ui->errorCode : ui->errorPhone,
		source ? tr(source) : QString());
}

void MobileDialog::validate()
{
	// Both fields are judged before the decision, so two errors show together.
	setError(1, IKValidator::isValid(ui->idCode->text()) ? nullptr : QT_TR_NOOP("Personal code is not valid"));
	const QString phone = ui->phoneNo->text();
	// At least 8 characters with a known prefix are needed: "2831234" has 7 and counts as not
	// entered, "28312345" passes, "99912345" fails on its code.
	if(phone.size() <= 7)
		setError(0, QT_TR_NOOP("Phone number is not entered"));
	else if(!callingCodes().contains(phone.left(3)))
		setError(0, QT_TR_NOOP("Invalid country code"));
	else
		setError(0, nullptr);
	if(!errorSource[0] && !errorSource[1])
		accept();
}

void MobileDialog::changeEvent(QEvent *event)
{
	if(event->type() == QEvent::LanguageChange)
	{
		ui->retranslateUi(this);
		for(int field : {0, 1})
		{
			if(errorSource[field])
				(field ? ui->errorCode : ui->errorPhone)->setText(tr(errorSource[field]));
		}
	}
	QDialog::changeEvent(event);
}
