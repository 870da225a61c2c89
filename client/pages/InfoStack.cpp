/*
 * Shows a holder's data as pairs of caption and value in a two-column grid. setTexts() writes the
 * value labels at once, while setCertType() and setExpiry() just store what update() later turns
 * into captions, hidden labels and the look of the expiry date. A caller therefore sets everything
 * first and calls update() last. A language change goes through the same update().
 */
#include "InfoStack.h"

#include "Clock.h"
#include "Label.h"
#include "SslCertificate.h"

#include <QtCore/QEvent>
#include <QtWidgets/QGridLayout>

// The labels are children of the InfoStack, which deletes them; this class only points to them.
// certType holds SslCertificate flags, so it is tested with & and not compared.
class InfoStack::Private
{
public:
	QLabel *labelGivenNames = nullptr, *labelSurname = nullptr, *labelPersonalCode = nullptr;
	QLabel *labelCitizenship = nullptr, *labelExpiryDate = nullptr, *labelDocument = nullptr;
	QLabel *valueGivenNames = nullptr, *valueSurname = nullptr, *valuePersonalCode = nullptr;
	QLabel *valueCitizenship = nullptr, *valueDocument = nullptr;
	Label *valueExpiryDate = nullptr;
	QDateTime expiry;
	int certType = 0;

	// The first four captions serve both kinds of holder: with the EsealType bit set, "Given
	// names" becomes "Name" and "Personal code" becomes "Serial". The wording depends on certType,
	// so this must run after a change of type as well as after a change of language.
	void retranslate()
	{
		const bool seal = certType & SslCertificate::EsealType;
		labelGivenNames->setText(seal ? InfoStack::tr("Name") : InfoStack::tr("Given names"));
		labelSurname->setText(seal ? InfoStack::tr("Organization") : InfoStack::tr("Surname"));
		labelPersonalCode->setText(seal ? InfoStack::tr("Serial") : InfoStack::tr("Personal code"));
		labelCitizenship->setText(seal ? InfoStack::tr("Country") : InfoStack::tr("Citizenship"));
		labelExpiryDate->setText(InfoStack::tr("Expiry date"));
		labelDocument->setText(InfoStack::tr("Document"));
	}
};

InfoStack::InfoStack(QWidget *parent)
	: QWidget(parent)
	, d(std::make_unique<Private>())
{
	setObjectName(QStringLiteral("InfoStack"));
	resize(882, 186);
	setMinimumHeight(186);
	setMaximumHeight(186);
	setStyleSheet(QStringLiteral(
		"QLabel { color: #607496; font-family: Roboto, Helvetica; font-size: 12px; font-weight: 400; }\n"
		"#valueGivenNames, #valueSurname, #valuePersonalCode, #valueCitizenship, #valueExpiryDate, #valueDocument "
		"{ color: #003168; font-size: 14px; font-weight: 700; }\n"
		"#valueExpiryDate[label=\"error\"] { padding: 2px 10px; border-radius: 8px; color: #AD2A45; background-color: #F5EBED; font-weight: 400; }\n"
		"#valueExpiryDate[label=\"good\"] { padding: 2px 10px; border-radius: 8px; color: #1A641B; background-color: #EAF8EA; font-weight: 400; }"));
	auto *layout = new QGridLayout(this);
	layout->setObjectName(QStringLiteral("InfoStackLayout"));
	layout->setHorizontalSpacing(40);
	layout->setVerticalSpacing(0);
	layout->setContentsMargins(20, 16, 20, 20);
	layout->setColumnStretch(1, 1);
	// The object name ties a label to the # selectors of the style sheet. Tab focus lets the
	// keyboard reach the text, which a plain QLabel does not allow.
	auto label = [this](QLabel *l, const char *name) {
		l->setObjectName(QLatin1String(name));
		l->setFocusPolicy(Qt::TabFocus);
		return l;
	};
	auto caption = [&](const char *name) {
		QLabel *l = label(new QLabel(this), name);
		l->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
		return l;
	};
	// Values come from the card or the certificate: plain text, never markup.
	auto value = [&](const char *name) {
		QLabel *l = label(new QLabel(this), name);
		l->setTextFormat(Qt::PlainText);
		return l;
	};
	d->labelGivenNames = caption("labelGivenNames");
	d->valueGivenNames = value("valueGivenNames");
	d->valueGivenNames->setWordWrap(true);
	d->labelSurname = caption("labelSurname");
	d->valueSurname = value("valueSurname");
	d->labelPersonalCode = caption("labelPersonalCode");
	d->valuePersonalCode = value("valuePersonalCode");
	d->labelCitizenship = caption("labelCitizenship");
	d->valueCitizenship = value("valueCitizenship");
	d->labelExpiryDate = caption("labelExpiryDate");
	// The cast holds because label() returns the very pointer it was given, here a new Label.
	d->valueExpiryDate = static_cast<Label *>(label(new Label(this), "valueExpiryDate"));
	d->valueExpiryDate->setTextFormat(Qt::PlainText);
	// A fixed horizontal policy keeps the coloured background as wide as the text instead of as
	// wide as the column.
	d->valueExpiryDate->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
	d->valueExpiryDate->setLabel(QStringLiteral("good"));
	d->labelDocument = caption("labelDocument");
	d->valueDocument = value("valueDocument");

	// The position in this list decides both the grid cell and the tab order, so a caption must
	// come directly before its value. For example, valueCitizenship has i = 7: pair 1, column 1,
	// row 3, right below its caption (i = 6) in row 2.
	const QList<QLabel *> order{d->labelGivenNames, d->valueGivenNames, d->labelSurname, d->valueSurname,
		d->labelPersonalCode, d->valuePersonalCode, d->labelCitizenship, d->valueCitizenship,
		d->labelExpiryDate, d->valueExpiryDate, d->labelDocument, d->valueDocument};
	for(int i = 0; i < order.size(); ++i)
	{
		// Pairs of rows: caption, then value; left column, then right.
		const int pair = i / 4, column = (i / 2) % 2, row = pair * 2 + i % 2;
		layout->addWidget(order[i], row, column);
		if(i > 0)
			setTabOrder(order[i - 1], order[i]);
	}
	d->retranslate();
}

InfoStack::~InfoStack() = default;

int InfoStack::certType() const
{
	return d->certType;
}

// Takes effect on screen with the next update().
void InfoStack::setCertType(int type)
{
	d->certType = type;
}

QDateTime InfoStack::expiry() const
{
	return d->expiry;
}

void InfoStack::setExpiry(const QDateTime &expiry)
{
	d->expiry = expiry;
}

void InfoStack::setTexts(const QString &givenNames, const QString &surname, const QString &personalCode,
	const QString &citizenship, const QString &document)
{
	d->valueGivenNames->setText(givenNames);
	d->valueSurname->setText(surname);
	d->valuePersonalCode->setText(personalCode);
	d->valueCitizenship->setText(citizenship);
	d->valueDocument->setText(document);
}

// Not an override: QWidget::update() is not virtual, so a call through a QWidget pointer only
// repaints and leaves the texts as they are.
void InfoStack::update()
{
	d->valueExpiryDate->setText(d->expiry.toString(QStringLiteral("dd.MM.yyyy")));
	if(d->certType & SslCertificate::LumoIDType)
	{
		// An empty label matches neither the "error" nor the "good" rule of the style sheet, so
		// the sentence that replaces the date gets no coloured background.
		d->valueExpiryDate->setLabel(QString());
		d->valueExpiryDate->setText(tr("You're using digital identity card"));
	}
	else
		d->valueExpiryDate->setLabel(d->expiry < Clock::now() ? QStringLiteral("error") : QStringLiteral("good"));
	d->labelDocument->setHidden(d->certType & SslCertificate::EsealType);
	// Reads what setTexts() put into the label, so setTexts() has to come before update().
	const bool noCitizenship = d->valueCitizenship->text().isEmpty();
	d->valueCitizenship->setHidden(noCitizenship);
	d->labelCitizenship->setHidden(noCitizenship);
	d->retranslate();
}

// Captions, hidden labels and the colour of the expiry date stay as they were until the next
// update().
void InfoStack::clearData()
{
	d->certType = 0;
	d->expiry = QDateTime();
	for(QLabel *l: {d->valueGivenNames, d->valueSurname, d->valuePersonalCode, d->valueCitizenship,
			static_cast<QLabel *>(d->valueExpiryDate), d->valueDocument})
		l->clear();
}

void InfoStack::changeEvent(QEvent *event)
{
	// Runs the whole update() and not just retranslate(), because the expiry field may hold a
	// translated sentence too.
	if(event->type() == QEvent::LanguageChange)
		update();
	QWidget::changeEvent(event);
}
