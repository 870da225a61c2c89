/*
 * Shows one signature or timestamp of a container as a row with the signer, validity, role and
 * signing time. The constructor builds the widgets once, and fill() derives all the shown values
 * from the stored DocSignature, again after each language change. A click on the row's labels or
 * icon, or a key on the name, opens the details through the event filter. The remove button asks
 * first and then only emits remove(), so the row itself never changes the document.
 */
#include "SignatureItem.h"

#include "DocSignature.h"
#include "Label.h"
#include "Scrivo.h"
#include "SignatureDialog.h"
#include "SslCertificate.h"
#include "WarningDialog.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QKeyEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSvgWidget>

class SignatureItem::Private
{
public:
	explicit Private(const DocSignature &signature): signature(signature) {}

	QGridLayout *layout = nullptr;
	QSvgWidget *icon = nullptr;
	QLabel *name = nullptr;
	Label *warning = nullptr;
	QPushButton *remove = nullptr;
	QLabel *role = nullptr;
	Label *status = nullptr;
	QLabel *idSignTime = nullptr;

	// A member of its own and not a reference, since fill(), askRemove() and eventFilter() read it
	// long after the constructor has returned.
	DocSignature signature;
	WarningType errorType = NoWarning;
	QString signerCode;
	// The full role on one line. The label may show it shortened, so elideRole() starts from this
	// text each time.
	QString roleText;
	bool timestamp = false;
};

SignatureItem::SignatureItem(const DocSignature &signature, QWidget *parent)
	: Item(parent)
	, d(new Private(signature))
{
	setObjectName(QStringLiteral("SignatureItem"));
	// The row is not visible yet, so Qt delays the resize event until it is shown. By then the
	// role label that event() uses exists.
	resize(465, 65);
	setCursor(Qt::PointingHandCursor);
	// The rules select by the object names set below, so a renamed widget loses its look. The
	// colours of status and warning follow the label value given to setLabel(): "good", "warning"
	// or "error".
	setStyleSheet(QStringLiteral(
		"#SignatureItem {\n"
		"background-color: white;\n"
		"border-bottom: 1px solid #E7EAEF;\n"
		"}\n"
		"QLabel {\n"
		"font-family: Roboto, Helvetica;\n"
		"color: #07142A;\n"
		"}\n"
		"#name {\n"
		"font-size: 14px;\n"
		"font-weight: 700;\n"
		"}\n"
		"#role, #idSignTime, #status, #warning {\n"
		"font-size: 12px;\n"
		"}\n"
		"#status, #warning {\n"
		"color: #091A36;\n"
		"background-color: #F3F5F7;\n"
		"padding: 2px 10px;\n"
		"border-radius: 8px;\n"
		"}\n"
		"#status[label=\"error\"], #warning[label=\"error\"] {\n"
		"color: #AD2A45;\n"
		"background-color: #F5EBED;\n"
		"}\n"
		"#status[label=\"warning\"], #warning[label=\"warning\"] {\n"
		"color: #83612D;\n"
		"background-color: #FDF7EE;\n"
		"}\n"
		"#status[label=\"good\"], #warning[label=\"good\"] {\n"
		"color: #1A641B;\n"
		"background-color: #EAF8EA;\n"
		"}\n"
		"#remove {\n"
		"border: none;\n"
		"}\n"
		"#remove:hover, #remove:focus {\n"
		"icon: url(:/images/icon_remove_hover.svg);\n"
		"}\n"
		"#remove:pressed {\n"
		"icon: url(:/images/icon_remove_clicked.svg);\n"
		"}\n"));

	d->layout = new QGridLayout(this);
	d->layout->setObjectName(QStringLiteral("SignatureItemLayout"));
	d->layout->setHorizontalSpacing(8);
	d->layout->setVerticalSpacing(2);
	d->layout->setContentsMargins(8, 8, 8, 8);

	d->icon = new QSvgWidget(this);
	d->icon->setObjectName(QStringLiteral("icon"));
	d->icon->setFixedSize(32, 32);
	d->name = new QLabel(this);
	d->name->setObjectName(QStringLiteral("name"));
	d->name->setFocusPolicy(Qt::TabFocus);
	// Names and roles come out of the signed file. Without the plain format QLabel could take such
	// text for markup.
	d->name->setTextFormat(Qt::PlainText);
	d->name->setWordWrap(true);
	d->warning = new Label(this);
	d->warning->setObjectName(QStringLiteral("warning"));
	d->warning->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
	// Stays as it is: fill() changes only the text and visibility of this label, while it switches
	// the one of status between "good" and "error".
	d->warning->setLabel(QStringLiteral("warning"));
	d->warning->setTextFormat(Qt::PlainText);
	d->remove = new QPushButton(this);
	d->remove->setObjectName(QStringLiteral("remove"));
	d->remove->setMaximumSize(24, 24);
	d->remove->setCursor(Qt::PointingHandCursor);
	d->remove->setIcon(QIcon(QStringLiteral(":/images/icon_remove.svg")));
	d->remove->setIconSize(QSize(20, 20));
	d->role = new QLabel(this);
	d->role->setObjectName(QStringLiteral("role"));
	d->role->setTextFormat(Qt::PlainText);
	d->status = new Label(this);
	d->status->setObjectName(QStringLiteral("status"));
	d->status->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
	d->status->setLabel(QStringLiteral("good"));
	d->status->setTextFormat(Qt::PlainText);
	d->idSignTime = new QLabel(this);
	d->idSignTime->setObjectName(QStringLiteral("idSignTime"));
	d->idSignTime->setTextFormat(Qt::PlainText);
	d->idSignTime->setWordWrap(true);

	// The icon and the remove button span all three rows at the two ends. Between them are the
	// name and warning, then the role, then the status and signing time.
	d->layout->addWidget(d->icon, 0, 0, 3, 1);
	d->layout->addWidget(d->name, 0, 1, 1, 2);
	d->layout->addWidget(d->warning, 0, 3, 1, 1);
	d->layout->addWidget(d->remove, 0, 4, 3, 1);
	d->layout->addWidget(d->role, 1, 1, 1, 3);
	d->layout->addWidget(d->status, 2, 1, 1, 1);
	d->layout->addWidget(d->idSignTime, 2, 2, 1, 2);

	// The remove button is left out, so a click on it does not open the details as well. The casts
	// give the list one common element type.
	for(QWidget *w: {static_cast<QWidget*>(d->icon), static_cast<QWidget*>(d->name), static_cast<QWidget*>(d->status),
			static_cast<QWidget*>(d->warning), static_cast<QWidget*>(d->idSignTime), static_cast<QWidget*>(d->role)})
		w->installEventFilter(this);
	Scrivo *doc = d->signature.parent();
	// Removal is offered only when the signature has a document and that document is supported.
	d->remove->setVisible(doc && doc->isSupported());
	connect(d->remove, &QPushButton::clicked, this, &SignatureItem::askRemove);
	d->name->setAccessibleDescription(tr("To view signature details press enter or space"));
	d->remove->setAccessibleName(tr("Remove signature"));
	// Comes last, because it writes to nearly all of the widgets created above.
	fill();
}

SignatureItem::~SignatureItem()
{
	// Only the private data is freed here. The widgets are children of the row, and Qt deletes
	// them with it.
	delete d;
}

WarningType SignatureItem::errorType() const
{
	return d->errorType;
}

QString SignatureItem::signerCode() const
{
	return d->signerCode;
}

bool SignatureItem::isTimestamp() const
{
	return d->timestamp;
}

// Can be repeated: it resets what an earlier run may have left, then works out the name, icon,
// status, time and role. The accessible name is put together last, as it reads the finished
// labels.
void SignatureItem::fill()
{
	const SslCertificate cert = d->signature.cert();
	d->signerCode.clear();
	d->errorType = NoWarning;

	QString name;
	if(cert.isNull())
		name = d->signature.signerName();
	else
	{
		// An organisation is named by its CN, a person by given name and surname.
		name = cert.toString(cert.isOrganization() ? QStringLiteral("CN") : QStringLiteral("GN SN"));
		d->signerCode = cert.toString(QStringLiteral("serialNumber"));
	}

	d->timestamp = d->signature.isTimeStamp();
	if(d->timestamp)
		d->icon->load(QStringLiteral(":/images/icon_ajatempel.svg"));
	else if(cert.type() & SslCertificate::EsealType)
		d->icon->load(QStringLiteral(":/images/icon_digitempel.svg"));
	else
		d->icon->load(QStringLiteral(":/images/icon_Allkiri_small.svg"));

	d->warning->hide();
	const bool ts = d->timestamp;
	switch(d->signature.status())
	{
	// Warnings and restrictions still count as valid: the status stays "good", errorType stays
	// NoWarning, and only the extra label tells them apart.
	case DocSignature::Valid:
	case DocSignature::Warning:
	case DocSignature::Restricted:
		d->status->setLabel(QStringLiteral("good"));
		d->status->setText(ts ? tr("Timestamp is valid") : tr("Signature is valid"));
		if(d->signature.status() == DocSignature::Warning)
		{
			d->warning->setText(tr("Warnings"));
			d->warning->show();
		}
		else if(d->signature.status() == DocSignature::Restricted)
		{
			d->warning->setText(tr("Restrictions"));
			d->warning->show();
		}
		break;
	case DocSignature::Invalid:
		d->status->setLabel(QStringLiteral("error"));
		d->status->setText(ts ? tr("Timestamp is not valid") : tr("Signature is not valid"));
		d->errorType = ts ? InvalidTimestampError : InvalidSignatureError;
		break;
	// An unknown result looks like an error in the row, but errorType() reports it as a warning
	// type.
	case DocSignature::Unknown:
	default:
		d->status->setLabel(QStringLiteral("error"));
		d->status->setText(ts ? tr("Timestamp is unknown") : tr("Signature is unknown"));
		d->errorType = ts ? UnknownTimestampWarning : UnknownSignatureWarning;
		break;
	}

	const QDateTime signingTime = d->signature.signingTime().toLocalTime();
	if(signingTime.isNull())
		d->idSignTime->hide();
	else
	{
		// The day and year are plain numbers, while the month name comes from the default QLocale.
		// In English 5 March 2024 at 14:30 becomes "Signed on 05. March 2024 time 14:30".
		const QDate date = signingTime.date();
		const QString day = date.toString(QStringLiteral("dd. ")) + QLocale().monthName(date.month())
			+ date.toString(QStringLiteral(" yyyy"));
		d->idSignTime->setText(QStringLiteral("%1 %2 %3 %4").arg(tr("Signed on"), day, tr("time"),
			signingTime.toString(QStringLiteral("hh:mm"))));
		d->idSignTime->show();
	}

	// Line breaks become spaces, since the role has a single line to be shortened on.
	d->roleText = d->signature.role().replace(QLatin1Char('\n'), QLatin1Char(' '));
	elideRole();
	d->role->setHidden(d->roleText.isEmpty());

	// A signature without certificate has only the library's signer text.
	d->name->setText(d->signerCode.isEmpty() ? name : name + QLatin1String(", ") + d->signerCode);
	// The whole role, also when the label shows it shortened.
	d->name->setAccessibleName(QStringLiteral("%1. %2. %3 %4").arg(d->name->text().toLower(),
		d->status->text(), d->roleText, d->idSignTime->text()));
}

void SignatureItem::elideRole()
{
	// Keeps 10 pixels free: a label 300 wide gets text of at most 290. The width changes with the
	// row, so the Resize event calls this again.
	d->role->setText(d->role->fontMetrics().elidedText(d->roleText, Qt::ElideRight, d->role->width() - 10));
}

void SignatureItem::askRemove()
{
	const SslCertificate cert = d->signature.cert();
	// The certificate's text is escaped, so that characters such as "<" in a name are shown as
	// they are.
	auto *dlg = WarningDialog::create(this)
		->withTitle(tr("Remove signature"))
		->withText(cert.toString(cert.isOrganization() ? QStringLiteral("CN serialNumber")
			: QStringLiteral("GN SN serialNumber")).toHtmlEscaped())
		->setCancelText(WarningDialog::Cancel)
		->resetCancelStyle(false)
		->addButton(WarningDialog::Remove, QDialogButtonBox::Ok, true);
	// The row is the context object, so the connection ends if the row is deleted while the dialog
	// is open.
	connect(dlg, &WarningDialog::finished, this, [this](int result) {
		if(result == QDialogButtonBox::Ok)
			Q_EMIT remove(this);
	});
	// Returns at once. The answer arrives later through finished().
	dlg->open();
}

void SignatureItem::initTabOrder(QWidget *previous)
{
	// Within the row the focus goes from the name to the remove button. lastTabWidget() returns
	// that button, so a following row can be chained to it.
	setTabOrder(previous, d->name);
	setTabOrder(d->name, d->remove);
}

QWidget *SignatureItem::lastTabWidget()
{
	return d->remove;
}

// Does not look at watched, so each widget that has the filter reacts in the same way.
bool SignatureItem::eventFilter(QObject *watched, QEvent *event)
{
	switch(event->type())
	{
	case QEvent::MouseButtonRelease:
		(new SignatureDialog(d->signature, this))->open();
		// Consumed, so the label does not handle the release and pass it on to the row.
		return true;
	case QEvent::KeyRelease:
	{
		// Of the filtered widgets, the name is the one given keyboard focus here. The key is not
		// consumed and goes on to the base class.
		const int key = static_cast<QKeyEvent*>(event)->key();
		// Enter of the keypad, not Return.
		if(isEnabled() && (key == Qt::Key_Enter || key == Qt::Key_Space))
			(new SignatureDialog(d->signature, this))->open();
		break;
	}
	default:
		break;
	}
	return Item::eventFilter(watched, event);
}

bool SignatureItem::event(QEvent *event)
{
	switch(event->type())
	{
	case QEvent::Resize:
		// Shortens the full role anew, so a wider row shows more of it again.
		elideRole();
		break;
	case QEvent::LanguageChange:
		d->name->setAccessibleDescription(tr("To view signature details press enter or space"));
		d->remove->setAccessibleName(tr("Remove signature"));
		// Rebuilds the status, date and accessible name, which contain translated words.
		fill();
		break;
	default:
		break;
	}
	return Item::event(event);
}
