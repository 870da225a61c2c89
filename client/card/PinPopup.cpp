/*
 * Builds the dialog that asks for a PIN, either typed into a field or entered on the reader's PIN
 * pad. The constructor creates the widgets, stores type, flags and custom text, and then lets
 * retranslate() fill in the wording, which a language change repeats. The flags choose between a
 * waiting picture, a countdown bar and the input field. For typed input one regular expression
 * serves both as the field's validator and as the test that enables OK. In the PIN pad modes the
 * buttons are hidden and reject() does nothing.
 */
#include "PinPopup.h"

#include "DialogStyle.h"
#include "LineEdit.h"
#include "Overlay.h"
#include "SslCertificate.h"
#include "WaitDialogHider.h"

#include <QtCore/QEvent>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimeLine>
#include <QtGui/QRegularExpressionValidator>
#include <QtSvgWidgets/QSvgWidget>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QVBoxLayout>

// The object name fills the #%1 rule, so the white background reaches the dialog only if it bears
// that name. The button style is appended after arg(), so a percent sign in it is not taken for a
// placeholder.
QString pinDialogStyle(const QString &objectName)
{
	return QStringLiteral(R"(
* { color: #07142A; font-family: Roboto, Helvetica; font-size: 14px; }
#%1 { background-color: #FFFFFF; border-radius: 4px; }
#label { color: #003168; font-size: 20px; font-weight: 700; }
#errorPin, #errorPuk, #errorRepeat { color: #AD2A45; }
QLineEdit { padding: 10px 14px; border: 1px solid #C4CBD8; border-radius: 4px; background-color: #FFFFFF;
	font-size: 16px; }
QLineEdit[label="error"] { border-color: #BE7884; }
)").arg(objectName) + DialogStyle::outlinedButtons();
}

void setPlaceholderColour(QWidget *field)
{
	// Changes one role in a copy of the field's palette, so its other colours stay as they are.
	QPalette p = field->palette();
	p.setColor(QPalette::PlaceholderText, QColor(0x60, 0x74, 0x96));
	field->setPalette(p);
}

class PinPopup::Private
{
public:
	WaitDialogHider hider;
	QLabel *label = nullptr;
	QLabel *text = nullptr;
	QLabel *labelPin = nullptr;
	QLabel *errorPin = nullptr;
	QPushButton *cancel = nullptr;
	QPushButton *ok = nullptr;
	QVBoxLayout *layoutContent = nullptr;
	QSmartCardData::PinType type = QSmartCardData::Pin1Type;
	PinPopup::PinFlags flags {};
	// Kept because retranslate() must put it back after a language change; empty means the
	// standard texts.
	QString customText;
};

PinPopup::PinPopup(QSmartCardData::PinType type, PinFlags flags, const QSslCertificate &c, QWidget *parent, const QString &text)
	: QDialog(parent)
	, d(std::make_unique<Private>())
{
	if(objectName().isEmpty())
		setObjectName(QStringLiteral("PinPopup"));
	setWindowModality(Qt::WindowModal);
	resize(430, 348);
	// CustomizeWindowHint without further hints leaves out the title bar with its close button.
	setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
	setStyleSheet(pinDialogStyle(objectName()));

	auto *layout = new QVBoxLayout(this);
	layout->setObjectName(QStringLiteral("PinPopupLayout"));
	layout->setSpacing(40);
	layout->setContentsMargins(40, 32, 40, 32);
	d->label = new QLabel(this);
	d->label->setObjectName(QStringLiteral("label"));
	d->label->setMinimumWidth(350);
	// The labels accept Tab focus so that their text can be reached with the keyboard.
	d->label->setFocusPolicy(Qt::TabFocus);
	d->label->setAlignment(Qt::AlignCenter);
	d->label->setWordWrap(true);
	layout->addWidget(d->label);

	d->layoutContent = new QVBoxLayout;
	d->layoutContent->setObjectName(QStringLiteral("layoutContent"));
	d->layoutContent->setSpacing(24);
	d->text = new QLabel(this);
	d->text->setObjectName(QStringLiteral("text"));
	d->text->setFocusPolicy(Qt::TabFocus);
	d->text->setAlignment(Qt::AlignCenter);
	d->text->setWordWrap(true);
	d->layoutContent->addWidget(d->text);
	auto *pinLayout = new QVBoxLayout;
	pinLayout->setObjectName(QStringLiteral("pinLayout"));
	pinLayout->setSpacing(6);
	d->labelPin = new QLabel(this);
	d->labelPin->setObjectName(QStringLiteral("labelPin"));
	m_pin = new LineEdit(this);
	m_pin->setObjectName(QStringLiteral("pin"));
	m_pin->setEchoMode(QLineEdit::Password);
	m_pin->setLabel(QString());
	setPlaceholderColour(m_pin);
	d->labelPin->setBuddy(m_pin);
	d->errorPin = new QLabel(this);
	d->errorPin->setObjectName(QStringLiteral("errorPin"));
	d->errorPin->setMinimumHeight(20);
	d->errorPin->setFocusPolicy(Qt::TabFocus);
	pinLayout->addWidget(d->labelPin);
	pinLayout->addWidget(m_pin);
	pinLayout->addWidget(d->errorPin);
	d->layoutContent->addLayout(pinLayout);
	layout->addLayout(d->layoutContent);

	auto *buttonLayout = new QHBoxLayout;
	buttonLayout->setObjectName(QStringLiteral("buttonLayout"));
	buttonLayout->setSpacing(0);
	d->cancel = new QPushButton(tr("Cancel"), this);
	d->cancel->setObjectName(QStringLiteral("cancel"));
	d->cancel->setMinimumSize(100, 40);
	d->cancel->setCursor(Qt::PointingHandCursor);
	d->cancel->setAutoDefault(false);
	d->ok = new QPushButton(QStringLiteral("OK"), this);
	d->ok->setObjectName(QStringLiteral("ok"));
	d->ok->setMinimumSize(100, 40);
	d->ok->setCursor(Qt::PointingHandCursor);
	d->ok->setDefault(true);
	// Stays disabled until an edit makes the text match the expression.
	d->ok->setEnabled(false);
	buttonLayout->addWidget(d->cancel);
	buttonLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
	buttonLayout->addWidget(d->ok);
	layout->addLayout(buttonLayout);
	d->text->setText(tr("You need to use a personal identification certificate for the selected activity."));
	d->labelPin->setText(tr("Enter PIN1 to use the certificate"));

	if(parent)
		new Overlay(this, parent);
	// Has to exist before setPinLen() is called below, which reads and replaces its expression.
	m_regexp = new QRegularExpressionValidator(m_pin);
	m_pin->setValidator(m_regexp);

	connect(d->ok, &QPushButton::clicked, this, &PinPopup::accept);
	connect(d->cancel, &QPushButton::clicked, this, &PinPopup::reject);
	connect(this, &PinPopup::finished, this, &PinPopup::close);
	// Return does nothing while OK is disabled, because click() has no effect on a disabled
	// button.
	connect(m_pin, &QLineEdit::returnPressed, d->ok, &QPushButton::click);

	d->type = type;
	d->flags = flags;
	d->customText = text;
	// With a custom text no length rule is set here. The expression stays empty, which matches any
	// input, until setPinLen() or the e-seal case below sets one.
	if(!text.isEmpty())
		d->labelPin->hide();
	else
		setPinLen(type == QSmartCardData::Pin2Type ? 5 : 4);

	const SslCertificate cert(c);
	d->label->setText(cert.toString(cert.isOrganization() ?
		QStringLiteral("CN, serialNumber") : QStringLiteral("GN SN, serialNumber")));
	if(!(flags & (PinFinalTryFlag | PinCountLowFlag)))
		d->errorPin->hide();
	// Needs type, flags and customText already stored. It replaces the provisional texts set
	// above.
	retranslate();

	// Tested before PinpadFlag, so it wins when both are set. This mode shows a picture without a
	// time limit.
	if(flags & PinpadChangeFlag)
	{
		isPinPad = true;
		m_pin->hide();
		d->ok->hide();
		d->cancel->hide();
		d->errorPin->setAlignment(Qt::AlignCenter);
		auto *movie = new QSvgWidget(QStringLiteral(":/images/wait.svg"), this);
		movie->setObjectName(QStringLiteral("movie"));
		const int size = m_pin->sizeHint().height();
		movie->setFixedSize(size, size);
		d->layoutContent->addWidget(movie, 0, Qt::AlignCenter);
	}
	else if(flags & PinpadFlag)
	{
		isPinPad = true;
		m_pin->hide();
		d->ok->hide();
		d->cancel->hide();
		auto *progress = new QProgressBar(this);
		progress->setObjectName(QStringLiteral("progress"));
		progress->setFixedSize(200, 30);
		progress->setTextVisible(false);
		progress->setRange(0, 30);
		progress->setValue(progress->maximum());
		d->layoutContent->addWidget(progress, 0, Qt::AlignCenter);
		// Thirty frames over 30000 ms: the bar starts full and loses one step a second, down to 0.
		// It runs only once startTimer is emitted, so the countdown can begin with the reader's
		// prompt instead of the dialog's creation.
		auto *statusTimer = new QTimeLine(progress->maximum() * 1000, this);
		statusTimer->setObjectName(QStringLiteral("statusTimer"));
		statusTimer->setEasingCurve(QEasingCurve::Linear);
		statusTimer->setFrameRange(progress->maximum(), progress->minimum());
		connect(statusTimer, &QTimeLine::frameChanged, progress, &QProgressBar::setValue);
		connect(this, &PinPopup::startTimer, statusTimer, &QTimeLine::start);
	}
	else
	{
		m_pin->setFocus();
		m_pin->setMaxLength(12);
		// textEdited reports the user's edits, not setText() or clear(). The expression is looked
		// up at each edit, so a later setPinLen() applies from the next one.
		connect(m_pin, &QLineEdit::textEdited, this, [this](const QString &t) {
			d->ok->setEnabled(m_regexp->regularExpression().match(t).hasMatch());
		});
		d->text->setBuddy(m_pin);
	}

	// Must come after the general set-up, since it overrides both the digits-only rule and the
	// limit of 12: an e-seal code may hold any characters, at least four. 32767 is the usual
	// maximum of a QLineEdit.
	if(cert.type() & SslCertificate::EsealType)
	{
		m_regexp->setRegularExpression(QRegularExpression(QStringLiteral("^.{4,}$")));
		m_pin->setMaxLength(32767);
	}
}

PinPopup::~PinPopup() = default;

void PinPopup::changeEvent(QEvent *event)
{
	if(event->type() == QEvent::LanguageChange)
		retranslate();
	QDialog::changeEvent(event);
}

// A custom text replaces the description, and the PIN label is then left alone, as the constructor
// has hidden it.
void PinPopup::retranslate()
{
	d->cancel->setText(tr("Cancel"));
	const QString typeText = QSmartCardData::typeString(d->type);
	if(!d->customText.isEmpty())
		d->text->setText(d->customText);
	else if(d->type == QSmartCardData::Pin2Type)
	{
		d->text->setText(tr("Selected action requires sign certificate."));
		d->labelPin->setText(d->flags & PinpadFlag ?
			tr("For using sign certificate enter PIN2 at the reader") :
			tr("For using sign certificate enter PIN2"));
	}
	else
	{
		d->text->setText(tr("Selected action requires authentication certificate."));
		d->labelPin->setText(d->flags & PinpadFlag ?
			tr("For using authentication certificate enter PIN1 at the reader") :
			tr("For using authentication certificate enter PIN1"));
	}
	// The final-try warning takes precedence when both flags are set. Without either flag the
	// label stays hidden and its text is not set.
	if(d->flags & PinFinalTryFlag)
		d->errorPin->setText(tr("%1 will be locked next failed attempt").arg(typeText));
	else if(d->flags & PinCountLowFlag)
		d->errorPin->setText(tr("%1 has been entered incorrectly at least once").arg(typeText));
}

// Limits of 5 and 12 give ^\d{5,12}$. After the e-seal rule, whose pattern starts with "^.", the
// same call gives ^.{5,12}$, so changing the length does not bring back the digits-only rule.
void PinPopup::setPinLen(unsigned long minLen, unsigned long maxLen)
{
	const QString charPattern = m_regexp->regularExpression().pattern().startsWith(QLatin1String("^."))
		? QStringLiteral(".") : QStringLiteral("\\d");
	m_regexp->setRegularExpression(QRegularExpression(QStringLiteral("^%1{%2,%3}$").arg(charPattern).arg(minLen).arg(maxLen)));
}

// The returned string is independent of the field: clearPin() does not clear it, so the caller
// holds the code from here on.
QString PinPopup::pin() const
{
	return m_pin->text();
}

void PinPopup::clearPin()
{
	m_pin->clear();
}

// Escape and closing the window also arrive here. With a PIN pad they are ignored, so the dialog
// stays up while the reader waits and is ended by accept() or done().
void PinPopup::reject()
{
	if(!isPinPad)
		QDialog::reject();
}
