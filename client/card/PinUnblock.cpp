/*
 * Builds a window-modal dialog with three password fields, words it for the requested card action
 * and accepts it once the typed codes pass a set of rules. The constructor stores its arguments in
 * the private struct first, because the texts and patterns set up later are read from there. A
 * click on the change button runs checkRules, which leads to accept() or to an error text under
 * one field. The caller then reads the two codes with the getters and empties the fields; the card
 * itself is not touched here.
 */
#include "PinUnblock.h"

#include "LineEdit.h"
#include "Overlay.h"
#include "PinPopup.h"

#include <QtCore/QEvent>
#include <QtCore/QRegularExpression>
#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Smallest number of digits: 4 for PIN1, 5 for PIN2, 8 for the PUK. pinPattern and lengthError
// both take it from here, so the check and its message agree.
int minLength(QSmartCardData::PinType type)
{
	switch(type)
	{
	case QSmartCardData::Pin2Type: return 5;
	case QSmartCardData::PukType: return 8;
	default: return 4;
	}
}

} // namespace

class PinUnblock::Private
{
public:
	QSmartCardData::PinType type = QSmartCardData::Pin1Type;
	QSmartCard::PinAction action = QSmartCard::ChangeWithPin;
	bool pukChangeable = true;
	QDate birthDate;
	QString personalCode;
	// The new code follows the rule of the code being set, the first field that of the code which
	// authorises the action. Unblocking PIN2 gives 5 to 12 digits for the new code and 8 to 12 for
	// the first.
	QRegularExpression newCodeRule, firstCodeRule;
	QLabel *label = nullptr;
	QLabel *lineText[3] {};
	QLabel *lineBullet[3] {};
	QLabel *labelPuk = nullptr, *labelPin = nullptr, *labelRepeat = nullptr;
	// puk is the first field whatever it asks for: with the PIN actions it takes the current value
	// of the code being changed.
	LineEdit *puk = nullptr, *pin = nullptr, *repeat = nullptr;
	QLabel *errorPuk = nullptr, *errorPin = nullptr, *errorRepeat = nullptr;
	QPushButton *cancel = nullptr, *change = nullptr;

	// Kind of code the first field expects. The three PUK actions are authorised by the PUK;
	// otherwise the code vouches for itself, so changing PIN1 asks for PIN1.
	QSmartCardData::PinType firstType() const
	{
		switch(action)
		{
		case QSmartCard::ActivateWithPuk:
		case QSmartCard::ChangeWithPuk:
		case QSmartCard::UnblockWithPuk:
			return QSmartCardData::PukType;
		default:
			return type;
		}
	}
};

PinUnblock::PinUnblock(QSmartCardData::PinType type, QSmartCard::PinAction action, short leftAttempts,
		bool pukChangeable, const QDate &birthDate, const QString &personalCode, QWidget *parent)
	: QDialog(parent)
	, d(std::make_unique<Private>())
{
	d->type = type;
	d->action = action;
	d->birthDate = birthDate;
	d->personalCode = personalCode;

	setObjectName(QStringLiteral("PinUnblock"));
	setWindowModality(Qt::WindowModal);
	resize(430, 588);
	setStyleSheet(pinDialogStyle(objectName()));
	auto *layout = new QVBoxLayout(this);
	layout->setObjectName(QStringLiteral("PinUnblockLayout"));
	layout->setSpacing(40);
	// The dialog keeps to the size hint of its layout, so it grows and shrinks as error labels and
	// info lines are shown or hidden.
	layout->setSizeConstraint(QLayout::SetFixedSize);
	layout->setContentsMargins(40, 32, 40, 32);
	d->label = new QLabel(tr("%1 code change"), this);
	d->label->setObjectName(QStringLiteral("label"));
	d->label->setMinimumWidth(350);
	d->label->setFocusPolicy(Qt::TabFocus);
	d->label->setAlignment(Qt::AlignCenter);
	layout->addWidget(d->label);

	auto *content = new QVBoxLayout;
	content->setObjectName(QStringLiteral("layoutContent"));
	content->setSpacing(24);
	auto *info = new QGridLayout;
	info->setObjectName(QStringLiteral("infoBoxLayout"));
	info->setSpacing(0);
	for(int i = 0; i < 3; ++i)
	{
		d->lineBullet[i] = new QLabel(QStringLiteral("&bull;"), this);
		d->lineBullet[i]->setObjectName(QStringLiteral("line%1_bullet").arg(i + 1));
		d->lineBullet[i]->setTextFormat(Qt::RichText);
		d->lineBullet[i]->setFixedWidth(15);
		d->lineBullet[i]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
		d->lineText[i] = new QLabel(this);
		d->lineText[i]->setObjectName(QStringLiteral("line%1_text").arg(i + 1));
		d->lineText[i]->setFocusPolicy(Qt::TabFocus);
		d->lineText[i]->setTextFormat(Qt::RichText);
		d->lineText[i]->setWordWrap(true);
		d->lineText[i]->setOpenExternalLinks(true);
		info->addWidget(d->lineBullet[i], i, 0);
		info->addWidget(d->lineText[i], i, 1);
	}
	content->addLayout(info);
	// Makes one label, field and error label, and hands the pointers back through the last three
	// reference parameters. The calls below run in the order the fields stand on the screen.
	auto group = [this, content](const char *layoutName, const char *labelName, const QString &labelText,
			const char *fieldName, const char *errorName, QLabel *&label, LineEdit *&field, QLabel *&error) {
		auto *box = new QVBoxLayout;
		box->setObjectName(QLatin1String(layoutName));
		box->setSpacing(6);
		label = new QLabel(labelText, this);
		label->setObjectName(QLatin1String(labelName));
		field = new LineEdit(this);
		field->setObjectName(QLatin1String(fieldName));
		field->setEchoMode(QLineEdit::Password);
		field->setLabel(QString());
		setPlaceholderColour(field);
		label->setBuddy(field);
		error = new QLabel(this);
		error->setObjectName(QLatin1String(errorName));
		error->setMinimumHeight(20);
		error->setFocusPolicy(Qt::TabFocus);
		box->addWidget(label);
		box->addWidget(field);
		box->addWidget(error);
		content->addLayout(box);
	};
	group("inputAndLabelPukLayout", "labelPuk", tr("Current PUK code"), "puk", "errorPuk", d->labelPuk, d->puk, d->errorPuk);
	group("inputAndLabelPinLayout", "labelPin", tr("New %1 code"), "pin", "errorPin", d->labelPin, d->pin, d->errorPin);
	group("inputAndLabelPinRepeatLayout", "labelRepeat", tr("Repeat new %1 code"), "repeat", "errorRepeat", d->labelRepeat, d->repeat, d->errorRepeat);
	layout->addLayout(content);

	auto *buttons = new QHBoxLayout;
	buttons->setObjectName(QStringLiteral("buttonLayout"));
	buttons->setSpacing(0);
	d->cancel = new QPushButton(tr("Cancel"), this);
	d->cancel->setObjectName(QStringLiteral("cancel"));
	d->cancel->setCursor(Qt::PointingHandCursor);
	d->cancel->setAutoDefault(false);
	d->change = new QPushButton(tr("Change"), this);
	d->change->setObjectName(QStringLiteral("change"));
	d->change->setCursor(Qt::PointingHandCursor);
	d->change->setDefault(true);
	buttons->addWidget(d->cancel);
	buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
	buttons->addWidget(d->change);
	layout->addLayout(buttons);

	setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
	d->puk->setFocus();
	d->errorPuk->hide();
	d->errorPin->hide();
	d->errorRepeat->hide();
	if(parent)
		new Overlay(this, parent);

	d->newCodeRule = QRegularExpression(pinPattern(type));
	d->firstCodeRule = QRegularExpression(pinPattern(d->firstType()));

	// retranslate() reads this flag for the unblocking text, so it has to be set first.
	d->pukChangeable = pukChangeable;
	retranslate();

	// The validators keep out anything but digits and stop at 12, yet a code that is still too
	// short can stand in a field. checkRules() therefore tests the full pattern again.
	d->pin->setValidator(new QRegularExpressionValidator(d->newCodeRule, d->pin));
	d->repeat->setValidator(new QRegularExpressionValidator(d->newCodeRule, d->repeat));
	d->puk->setValidator(new QRegularExpressionValidator(d->firstCodeRule, d->puk));

	// With two or fewer attempts left a warning appears at once under the first field. An edit
	// there or the next check replaces it with an empty text.
	if(leftAttempts <= 2)
	{
		const bool pinAction = action == QSmartCard::ActivateWithPin || action == QSmartCard::ChangeWithPin;
		showFieldError(d->puk, d->errorPuk, (pinAction ? tr("Remaining attempts: %1") : tr("PUK remaining attempts: %1"))
			.arg(leftAttempts));
	}


	connect(d->cancel, &QPushButton::clicked, this, &PinUnblock::reject);
	connect(this, &PinUnblock::finished, this, &PinUnblock::close);
	for(auto [field, error]: { std::pair{d->puk, d->errorPuk}, {d->pin, d->errorPin}, {d->repeat, d->errorRepeat} })
	{
		connect(field, &QLineEdit::returnPressed, d->change, &QPushButton::click);
		// textEdited fires for typing but not for clear() or setText(), so clearCodes() does not
		// reset the error texts.
		connect(field, &QLineEdit::textEdited, this, [field = field, error = error] { showFieldError(field, error, {}); });
	}
	connect(d->change, &QPushButton::clicked, this, [this] {
		if(checkRules())
			accept();
	});
}

PinUnblock::~PinUnblock() = default;

void PinUnblock::changeEvent(QEvent *event)
{
	if(event->type() == QEvent::LanguageChange)
		retranslate();
	QDialog::changeEvent(event);
}

// Rebuilds the title, labels, buttons and info lines. General wording is set first and the switch
// replaces what differs for the action, so it can run again after a language change.
void PinUnblock::retranslate()
{
	d->cancel->setText(tr("Cancel"));
	d->change->setText(tr("Change"));
	d->labelPuk->setText(tr("Current PUK code"));
	const QString typeText = QSmartCardData::typeString(d->type);
	QString title;
	QString lines[3];
	auto pinSentence = [this] {
		return d->type == QSmartCardData::Pin2Type
			? tr("PIN2 code is used to digitally sign documents.")
			: tr("PIN1 code is used for confirming the identity of a person.");
	};
	switch(d->action)
	{
	case QSmartCard::ActivateWithPuk:
	case QSmartCard::ChangeWithPuk:
		title = tr("%1 code change").arg(typeText);
		lines[0] = pinSentence();
		lines[1] = tr("If you have forgotten PIN%1, but know PUK, then here you can enter new PIN%1.").arg(int(d->type));
		lines[2] = tr("PUK code is written in the envelope, that is given with the ID-card.");
		break;
	case QSmartCard::ActivateWithPin:
	case QSmartCard::ChangeWithPin:
		title = tr("%1 code change").arg(typeText);
		d->labelPuk->setText(tr("Valid %1 code").arg(typeText));
		if(d->type == QSmartCardData::PukType)
		{
			lines[0] = tr("PUK code is used for unblocking the certificates, when PIN1 or PIN2 has been entered 3 times incorrectly.");
			lines[1] = tr("If you forget the PUK code or the certificates remain blocked, please visit the "
				"<a href=\"https://www.id.torvik.example/en/service-centres\"><span style=\"color:#2F70B6\">service center</span></a> "
				"to obtain new codes.");
		}
		else
		{
			lines[0] = pinSentence();
			lines[1] = d->type == QSmartCardData::Pin2Type
				? tr("If %1 is inserted incorrectly 3 times the %2 certificate will be blocked and it will be impossible to use ID-card to %3, until it is unblocked via the PUK code.")
					.arg(typeText, tr("signing"), tr("digital signing"))
				: tr("If %1 is inserted incorrectly 3 times the %2 certificate will be blocked and it will be impossible to use ID-card to %3, until it is unblocked via the PUK code.")
					.arg(typeText, tr("identification"), tr("verify identification"));
		}
		break;
	case QSmartCard::UnblockWithPuk:
		title = tr("%1 unblocking").arg(typeText);
		d->change->setText(tr("Unblock"));
		lines[0] = tr("To unblock the certificate you have to enter the PUK code.");
		lines[1] = tr("You can find your PUK code inside the ID-card codes envelope.");
		lines[2] = d->pukChangeable
			? tr("If you have forgotten the PUK code for your ID card, please visit the "
				"<a href=\"https://www.id.torvik.example/en/service-centres\"><span style=\"color:#2F70B6\">service center</span></a> "
				"to obtain new PIN codes.")
			: tr("If you have forgotten the PUK code, you can view it in the card issuer's online portal. "
				"<a href=\"https://www.id.torvik.example/en/article/forgotten-puk\"><span style=\"color:#2F70B6\">Additional information</span></a>");
		break;
	}
	d->label->setText(title);
	setWindowTitle(title);
	d->labelPin->setText(tr("New %1 code").arg(typeText));
	d->labelRepeat->setText(tr("Repeat new %1 code").arg(typeText));

	// A line left empty is hidden together with its bullet. Changing a PIN by its current value
	// fills two lines, so the third row disappears.
	for(int i = 0; i < 3; ++i)
	{
		d->lineText[i]->setText(lines[i]);
		d->lineText[i]->setHidden(lines[i].isEmpty());
		d->lineBullet[i]->setHidden(lines[i].isEmpty());
	}
}

// Tests the fields from top to bottom and stops at the first broken rule, so one error is reported
// at a time. The order matters: the tests after the pattern check rely on code having at least
// four digits.
bool PinUnblock::checkRules()
{
	for(auto [field, error]: { std::pair{d->puk, d->errorPuk}, {d->pin, d->errorPin}, {d->repeat, d->errorRepeat} })
		showFieldError(field, error, {});
	const QString typeText = QSmartCardData::typeString(d->type);
	const QString code = d->pin->text();
	auto fail = [](LineEdit *field, QLabel *error, const QString &text) {
		showFieldError(field, error, text);
		return false;
	};
	if(!d->firstCodeRule.match(d->puk->text()).hasMatch())
		return fail(d->puk, d->errorPuk, lengthError(d->firstType()));
	if(!d->newCodeRule.match(code).hasMatch())
		return fail(d->pin, d->errorPin, lengthError(d->type));
	// The string runs through the digits twice and two more, 22 in all, so a 12-digit run fits
	// from any starting digit and may wrap past 0: 7890 is found at index 6, 90123 at index 8. The
	// decreasing string below works the same way.
	if(QStringLiteral("1234567890123456789012").contains(code))
		return fail(d->pin, d->errorPin, tr("New %1 code can't be increasing sequence").arg(typeText));
	if(QStringLiteral("0987654321098765432109").contains(code))
		return fail(d->pin, d->errorPin, tr("New %1 code can't be decreasing sequence").arg(typeText));
	// at(0) needs a non-empty code. In 7777 the first digit occurs 4 times in 4 characters, so the
	// code is refused; 7778 gives 3 and passes.
	if(code.count(code.at(0)) == code.size())
		return fail(d->pin, d->errorPin, tr("New %1 code can't be sequence of same numbers").arg(typeText));
	if(d->personalCode.contains(code))
		return fail(d->pin, d->errorPin, tr("New %1 code can't be part of your personal code").arg(typeText));
	if(d->birthDate.isValid())
	{
		// For 7 March 1990 the refused codes are 1990, 0703, 0307, 19900307 and 07031990. The
		// whole code has to match, so 19905 passes this test, and a PIN2 can meet only the two
		// eight-digit forms.
		for(const char *format: { "yyyy", "ddMM", "MMdd", "yyyyMMdd", "ddMMyyyy" })
		{
			if(code == d->birthDate.toString(QLatin1String(format)))
				return fail(d->pin, d->errorPin, tr("New %1 code can't be your date of birth").arg(typeText));
		}
	}
	if(d->action == QSmartCard::ChangeWithPin && code == d->puk->text())
		return fail(d->pin, d->errorPin, tr("Current %1 code and new %1 code must be different").arg(typeText));
	// A repeat of the wrong length gets the length message, which tells the user more than a
	// mismatch would.
	if(!d->newCodeRule.match(d->repeat->text()).hasMatch())
		return fail(d->repeat, d->errorRepeat, lengthError(d->type));
	if(d->repeat->text() != code)
		return fail(d->repeat, d->errorRepeat, tr("New %1 codes doesn't match").arg(typeText));
	return true;
}

QString PinUnblock::firstCodeText() const
{
	return d->puk->text();
}

QString PinUnblock::newCodeText() const
{
	return d->pin->text();
}

void PinUnblock::clearCodes()
{
	d->puk->clear();
	d->pin->clear();
	d->repeat->clear();
}

// Anchored at both ends so that the whole text has to fit: PIN2 gives ^\d{5,12}$. The upper limit
// 12 is also written in lengthError(), and the digit strings in checkRules() are long enough for
// it.
QString PinUnblock::pinPattern(QSmartCardData::PinType type)
{
	return QStringLiteral("^\\d{%1,12}$").arg(minLength(type));
}

QString PinUnblock::lengthError(QSmartCardData::PinType type)
{
	return tr("%1 length has to be between %2 and 12").arg(QSmartCardData::typeString(type)).arg(minLength(type));
}
