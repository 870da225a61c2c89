/*
 * Collects a country and a personal code, checks the code for the first listed country only, and
 * closes as accepted once both pass. The constructor fills the fields from Settings before it
 * connects their signals; from then on each edit writes the input back through saveRemembered. The
 * field handlers clear the errors that validate shows, and errorSource keeps the untranslated
 * message so that a language change can show it again.
 */
#include "SmartIDDialog.h"
#include "ui_SmartIDDialog.h"

#include "IKValidator.h"
#include "NumberValidator.h"
#include "Overlay.h"
#include "PinPopup.h"
#include "Settings.h"

#include <QtWidgets/QStyle>

SmartIDDialog::SmartIDDialog(QWidget *parent)
	: QDialog(parent)
	, ui(new Ui::SmartIDDialog)
{
	if(parent)
		new Overlay(this, parent);
	ui->setupUi(this);
	setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
	setPlaceholderColour(ui->idCode);
	ui->idCode->setFocus();
	ui->idCode->setAttribute(Qt::WA_MacShowFocusRect, false);
	ui->cbRemember->setAttribute(Qt::WA_MacShowFocusRect, false);
	ui->errorCode->hide();

	const QStringList &countries = Settings::SMARTID_COUNTRY_LIST;
	const QString remembered = Settings::SMART_ID_COUNTRY;
	validator = new NumberValidator(ui->idCode);
	if(remembered == countries.first())
		ui->idCode->setValidator(validator);
	ui->idCode->setText(Settings::SMART_ID);
	// The entries get their codes by position, so the form's order must match
	// SMARTID_COUNTRY_LIST. The shorter of the two ends the loop.
	for(int i = 0; i < ui->idCountry->count() && i < countries.size(); ++i)
		ui->idCountry->setItemData(i, countries.at(i));
	// findData gives -1 for a code outside the list; the box then has no current entry and
	// country() is empty.
	ui->idCountry->setCurrentIndex(ui->idCountry->findData(remembered, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
	ui->cbRemember->setChecked(Settings::SMART_ID_SETTINGS);

	// Connected only after the fields are filled: setCurrentIndex could otherwise run
	// saveRemembered before cbRemember is set, and that would clear the stored code and country.
	connect(ui->idCode, &QLineEdit::returnPressed, ui->sign, &QPushButton::click);
	connect(ui->idCode, &QLineEdit::textEdited, this, [this] {
		saveRemembered();
		errorSource = nullptr;
		showFieldError(ui->idCode, ui->errorCode, {});
	});
	connect(ui->idCountry, &QComboBox::currentTextChanged, this, [this] {
		ui->idCode->setValidator(country() == Settings::SMARTID_COUNTRY_LIST.first() ? validator : nullptr);
		setCountryError(false);
		saveRemembered();
	});
	connect(ui->cbRemember, &QCheckBox::clicked, this, &SmartIDDialog::saveRemembered);
	connect(ui->cancel, &QPushButton::clicked, this, &SmartIDDialog::reject);
	connect(ui->sign, &QPushButton::clicked, this, &SmartIDDialog::validate);
	resize(430, 455);
}

SmartIDDialog::~SmartIDDialog()
{
	delete ui;
}

QString SmartIDDialog::idCode() const
{
	return ui->idCode->text();
}

QString SmartIDDialog::country() const
{
	return ui->idCountry->currentData(Qt::UserRole).toString();
}

void SmartIDDialog::saveRemembered()
{
	const bool remember = ui->cbRemember->isChecked();
	Settings::SMART_ID_SETTINGS = remember;
	Settings::SMART_ID = remember ? ui->idCode->text() : QString();
	// A remembered country outside the list stays until one is chosen.
	if(!remember)
		Settings::SMART_ID_COUNTRY = Settings::SMARTID_COUNTRY_LIST.first();
	else if(!country().isEmpty())
		Settings::SMART_ID_COUNTRY = country();
}

void SmartIDDialog::setCountryError(bool error)
{
	const QString label = error ? QStringLiteral("error") : QString();
	if(ui->idCountry->property("label").toString() == label)
		return;
	ui->idCountry->setProperty("label", label);
	// A style sheet rule that depends on a property is not reapplied when the property changes, so
	// the style is taken off and put on again.
	ui->idCountry->style()->unpolish(ui->idCountry);
	ui->idCountry->style()->polish(ui->idCountry);
}

void SmartIDDialog::validate()
{
	if(country().isEmpty())
	{
		// No country chosen (a remembered code outside the list): nothing to sign with.
		setCountryError(true);
		ui->idCountry->setFocus();
		return;
	}
	// A set validator marks the first country; codes of other countries skip this check.
	if(ui->idCode->validator() && !IKValidator::isValid(ui->idCode->text()))
	{
		errorSource = QT_TR_NOOP("Personal code is not valid");
		showFieldError(ui->idCode, ui->errorCode, tr(errorSource));
		return;
	}
	errorSource = nullptr;
	showFieldError(ui->idCode, ui->errorCode, {});
	accept();
}

void SmartIDDialog::changeEvent(QEvent *event)
{
	if(event->type() == QEvent::LanguageChange)
	{
		ui->retranslateUi(this);
		if(errorSource)
			ui->errorCode->setText(tr(errorSource));
	}
	QDialog::changeEvent(event);
}
