/*
 * Builds the complete view of one signature in its constructor: a left pane with the verdict, its
 * explanation and the role and address, a right pane with a table of technical values, and a bar
 * with the signer and status. Table rows come from a chain of helpers that drop absent values,
 * choose between plain text and a clickable button, and end in addItem, which also links each row
 * into the tab order. The left pane has two sections that open in turn, and each switch calls
 * fitLeftPane, which sets the pane's size and through the fixed layout the size of the window.
 * Texts and visibility must be set before that measurement.
 */
#include "SignatureDialog.h"

#include "AccordionTitle.h"
#include "CertificateDetails.h"
#include "DateTimeFormat.h"
#include "DocumentModel.h"
#include "ElidedButton.h"
#include "ElidedLabel.h"
#include "Label.h"
#include "Overlay.h"
#include "Scrivo.h"
#include "SslCertificate.h"

#include <scrivo/Signature.h>

#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QTreeWidget>

namespace {

// The # selectors match the object names given in the constructor, so renaming a widget there
// silently drops its style. The label="..." variants pick the colours of the status pills and the
// notice.
const char dialogStyle[] = R"(
QWidget {
	font-family: Roboto, Helvetica;
	font-size: 14px;
	color: #07142A;
}
#SignatureDialog {
	background-color: white;
	border-radius: 4px;
}
#leftPaneScrollArea {
	border: none;
	border-right: 1px solid #E7EAEF;
}
#leftPaneScrollArea, #leftPane {
	background-color: white;
}
#lblSignerHeader, #lblSignatureHeader {
	font-size: 22px;
	color: #003168;
}
#status, #warning, #lblNotice {
	font-size: 12px;
	color: #091A36;
	background-color: #F3F5F7;
	padding: 2px 10px;
	border-radius: 8px;
}
#lblNotice {
	font-size: 14px;
}
#status[label="error"], #warning[label="error"], #lblNotice[label="error"] {
	color: #AD2A45;
	background-color: #F5EBED;
}
#status[label="warning"], #warning[label="warning"], #lblNotice[label="warning"] {
	color: #83612D;
	background-color: #FDF7EE;
}
#status[label="good"], #warning[label="good"], #lblNotice[label="good"] {
	color: #1A641B;
	background-color: #EAF8EA;
}
#signerRoles, #signerCity, #signerState, #signerCountry, #signerZip {
	font-size: 16px;
	color: #607496;
	background-color: #F3F5F7;
	border: 1px solid #C4CBD8;
	border-radius: 4px;
	padding: 10px 14px;
}
#signatureView {
	border: none;
}
#signatureView QLabel, #signatureView QPushButton {
	font-size: 12px;
}
#signatureView QPushButton {
	text-align: left;
	text-decoration: underline;
	color: #2F70B6;
	border: none;
	background-color: transparent;
}
#signatureView::item:selected {
	background-color: #E7EAEF;
}
#navigationArea {
	background-color: #F3F5F7;
	border-top: 1px solid #E7EAEF;
}
#navigationArea QPushButton {
	color: white;
	background-color: #2F70B6;
	border: none;
	border-radius: 4px;
	padding: 10px 12px;
	font-weight: bold;
	font-size: 12px;
}
#title {
	font-weight: bold;
}
)";

const QString timeFormat = QStringLiteral("dd.MM.yyyy hh:mm:ss");
// The tallest the dialog gets: it fits a 1366 x 768 screen with a panel.
constexpr int dialogMaxHeight = 720;

// Empty DER data yields a null certificate, which callers test with isNull() to leave the rows
// out. The bytes are copied into the QByteArray, so the result does not depend on the local
// vector.
SslCertificate toCert(const scrivo::X509Cert &cert)
{
	const std::vector<unsigned char> der = cert.der();
	if(der.empty())
		return SslCertificate();
	return QSslCertificate(QByteArray(reinterpret_cast<const char *>(der.data()), qsizetype(der.size())), QSsl::Der);
}

QString issuerName(const SslCertificate &cert)
{
	return cert.issuerInfo(QSslCertificate::CommonName).join(QLatin1Char(' '));
}

bool isWebUrl(const QString &text)
{
	const QUrl url(text, QUrl::StrictMode);
	return url.isValid() && !url.host().isEmpty() &&
		(url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

} // namespace

// The widgets belong to their Qt parents; this object only points to them.
class SignatureDialog::Private
{
public:
	DocSignature signature;
	QLabel *lblSignerHeader = nullptr;
	Label *lblNotice = nullptr;
	QLabel *info = nullptr;
	AccordionTitle *showErrors = nullptr;
	QTextEdit *error = nullptr;
	AccordionTitle *showRole = nullptr;
	QWidget *role = nullptr;
	QWidget *leftPane = nullptr;
	QScrollArea *leftPaneScrollArea = nullptr;
	QLabel *labelRoles = nullptr, *signerRoles = nullptr;
	QLabel *labelCity = nullptr, *signerCity = nullptr;
	QLabel *labelState = nullptr, *signerState = nullptr;
	QLabel *labelCountry = nullptr, *signerCountry = nullptr;
	QLabel *labelZip = nullptr, *signerZip = nullptr;
	QLabel *lblSignatureHeader = nullptr;
	QTreeWidget *signatureView = nullptr;
	QLabel *title = nullptr;
	Label *status = nullptr;
	Label *warning = nullptr;
	QPushButton *close = nullptr;
	// The last widget in the tab chain of the table. addItem continues from it and moves it on, so
	// it has to be set before the first row is added.
	QWidget *lastTab = nullptr;
};

SignatureDialog::SignatureDialog(const DocSignature &signature, QWidget *parent)
	: QDialog(parent)
	, d(std::make_unique<Private>())
{
	d->signature = signature;
	setObjectName(QStringLiteral("SignatureDialog"));
	setWindowModality(Qt::WindowModal);
	// The dialog deletes itself once closed, so it has to be created with new and its pointer must
	// not be used after closing.
	setAttribute(Qt::WA_DeleteOnClose);
	setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
	resize(1090, 816);
	setStyleSheet(QLatin1String(dialogStyle));

	auto *layout = new QGridLayout(this);
	layout->setObjectName(QStringLiteral("SignatureDialogLayout"));
	// The window always takes the size the layout asks for. This is how the fixed size set by
	// fitLeftPane reaches the window when a section opens or closes, and it overrides the resize()
	// above.
	layout->setSizeConstraint(QLayout::SetFixedSize);
	layout->setSpacing(0);
	layout->setContentsMargins(0, 0, 0, 0);

	// The left pane scrolls when its sections are taller than the screen allows.
	d->leftPaneScrollArea = new QScrollArea(this);
	d->leftPaneScrollArea->setObjectName(QStringLiteral("leftPaneScrollArea"));
	d->leftPaneScrollArea->setFrameShape(QFrame::NoFrame);
	// With no horizontal bar the pane must be as wide as its content, which fitLeftPane sees to by
	// adding the width of the vertical bar.
	d->leftPaneScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	d->leftPaneScrollArea->setWidgetResizable(true);
	d->leftPaneScrollArea->verticalScrollBar()->setStyleSheet(QStringLiteral(
		"QScrollBar:vertical { background: #FFFFFF; width: 8px; margin: 0px; border: none; }\n"
		"QScrollBar::handle:vertical { background: #C4CBD8; min-height: 24px; border-radius: 4px; }\n"
		"QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }\n"
		"QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
	auto *leftPane = d->leftPane = new QWidget(d->leftPaneScrollArea);
	leftPane->setObjectName(QStringLiteral("leftPane"));
	// Makes a plain QWidget paint the background given in the style sheet.
	leftPane->setAttribute(Qt::WA_StyledBackground);
	auto *left = new QVBoxLayout(leftPane);
	left->setObjectName(QStringLiteral("leftPaneLayout"));
	left->setSpacing(24);
	left->setContentsMargins(24, 32, 24, 24);
	d->lblSignerHeader = new QLabel(tr("Signer"), leftPane);
	d->lblSignerHeader->setObjectName(QStringLiteral("lblSignerHeader"));
	d->lblSignerHeader->setMinimumWidth(506);
	d->lblSignerHeader->setFocusPolicy(Qt::TabFocus);
	d->lblSignerHeader->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
	left->addWidget(d->lblSignerHeader);
	d->lblNotice = new Label(tr("Warnings"), leftPane);
	d->lblNotice->setObjectName(QStringLiteral("lblNotice"));
	d->lblNotice->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
	d->lblNotice->setFocusPolicy(Qt::TabFocus);
	d->lblNotice->setLabel(QStringLiteral("warning"));
	left->addWidget(d->lblNotice);
	d->info = new QLabel(leftPane);
	d->info->setObjectName(QStringLiteral("info"));
	d->info->setFocusPolicy(Qt::TabFocus);
	d->info->setWordWrap(true);
	d->info->setOpenExternalLinks(true);
	// Markup and links are wanted here, because this label shows only the dialog's own translated
	// texts. Messages taken from the signature go to the error box as plain text.
	d->info->setTextFormat(Qt::RichText);
	left->addWidget(d->info);
	d->showErrors = new AccordionTitle(leftPane);
	d->showErrors->setObjectName(QStringLiteral("showErrors"));
	d->showErrors->setMinimumHeight(40);
	d->showErrors->setCursor(Qt::PointingHandCursor);
	d->showErrors->setText(tr("Technical information"));
	left->addWidget(d->showErrors);
	d->error = new QTextEdit(leftPane);
	d->error->setObjectName(QStringLiteral("error"));
	d->error->setReadOnly(true);
	d->error->setFrameShape(QFrame::NoFrame);
	d->error->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
	d->error->setStyleSheet(QStringLiteral("QScrollBar:vertical { width: 6px; }"));
	left->addWidget(d->error);
	d->showRole = new AccordionTitle(leftPane);
	d->showRole->setObjectName(QStringLiteral("showRole"));
	d->showRole->setMinimumHeight(40);
	d->showRole->setCursor(Qt::PointingHandCursor);
	d->showRole->setText(tr("Role and address"));
	// Set before the toggled handlers are connected, so no handler runs yet. The role section
	// starts open and its widget is visible by default.
	d->showRole->setChecked(true);
	left->addWidget(d->showRole);
	d->role = new QWidget(leftPane);
	d->role->setObjectName(QStringLiteral("role"));
	auto *roleLayout = new QVBoxLayout(d->role);
	roleLayout->setObjectName(QStringLiteral("roleLayout"));
	roleLayout->setSpacing(24);
	roleLayout->setContentsMargins(0, 0, 0, 0);
	// Creates a caption above a value and stores both through the references, which fills the two
	// matching members of Private. The values stay empty until the signature is read further down.
	auto pair = [&](QLabel *&caption, QLabel *&value, const char *captionName, const char *valueName,
			const char *layoutName, const QString &text) {
		auto *pairLayout = new QVBoxLayout;
		pairLayout->setObjectName(QLatin1String(layoutName));
		pairLayout->setSpacing(6);
		caption = new QLabel(text, d->role);
		caption->setObjectName(QLatin1String(captionName));
		value = new QLabel(d->role);
		value->setObjectName(QLatin1String(valueName));
		// The signer's own texts: never markup.
		value->setTextFormat(Qt::PlainText);
		value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
		pairLayout->addWidget(caption);
		pairLayout->addWidget(value);
		roleLayout->addLayout(pairLayout);
	};
	pair(d->labelRoles, d->signerRoles, "labelRoles", "signerRoles", "signerRolesLayout", tr("Role / resolution"));
	// Roles are a joined list of free length, so they wrap and are capped in height; a long list
	// would otherwise stretch the pane.
	d->signerRoles->setMaximumHeight(300);
	d->signerRoles->setWordWrap(true);
	pair(d->labelCity, d->signerCity, "labelCity", "signerCity", "signerCityLayout", tr("City"));
	pair(d->labelState, d->signerState, "labelState", "signerState", "signerStateLayout", tr("State"));
	pair(d->labelCountry, d->signerCountry, "labelCountry", "signerCountry", "signerCountryLayout", tr("Country"));
	pair(d->labelZip, d->signerZip, "labelZip", "signerZip", "signerZipLayout", tr("Zip"));
	d->signerZip->setWordWrap(true);
	left->addWidget(d->role);
	// Takes up spare height, so that the sections stay at the top when the pane is taller than its
	// content.
	left->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
	d->leftPaneScrollArea->setWidget(leftPane);
	layout->addWidget(d->leftPaneScrollArea, 0, 0);

	auto *right = new QVBoxLayout;
	right->setObjectName(QStringLiteral("rightPaneLayout"));
	right->setSpacing(24);
	right->setContentsMargins(24, 32, 24, 24);
	d->lblSignatureHeader = new QLabel(tr("Signature"), this);
	d->lblSignatureHeader->setObjectName(QStringLiteral("lblSignatureHeader"));
	d->lblSignatureHeader->setMinimumWidth(488);
	d->lblSignatureHeader->setFocusPolicy(Qt::TabFocus);
	d->lblSignatureHeader->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
	right->addWidget(d->lblSignatureHeader);
	d->signatureView = new QTreeWidget(this);
	d->signatureView->setObjectName(QStringLiteral("signatureView"));
	d->signatureView->setFrameShape(QFrame::NoFrame);
	d->signatureView->setEditTriggers(QAbstractItemView::NoEditTriggers);
	d->signatureView->setSelectionMode(QAbstractItemView::SingleSelection);
	d->signatureView->setSelectionBehavior(QAbstractItemView::SelectRows);
	d->signatureView->setIndentation(5);
	d->signatureView->setRootIsDecorated(false);
	d->signatureView->setColumnCount(2);
	d->signatureView->setHeaderLabels({tr("Attribute"), tr("Value")});
	d->signatureView->header()->setSectionResizeMode(0, QHeaderView::Fixed);
	d->signatureView->header()->resizeSection(0, 244);
	right->addWidget(d->signatureView);
	layout->addLayout(right, 0, 1);

	auto *navigationArea = new QWidget(this);
	navigationArea->setObjectName(QStringLiteral("navigationArea"));
	navigationArea->setAttribute(Qt::WA_StyledBackground);
	navigationArea->setFixedHeight(48);
	auto *navigation = new QHBoxLayout(navigationArea);
	navigation->setObjectName(QStringLiteral("navigationAreaLayout"));
	navigation->setSpacing(16);
	navigation->setContentsMargins(24, 0, 24, 0);
	d->title = new QLabel(navigationArea);
	d->title->setObjectName(QStringLiteral("title"));
	d->title->setFocusPolicy(Qt::TabFocus);
	d->title->setTextFormat(Qt::PlainText);
	d->title->setTextInteractionFlags(Qt::TextSelectableByMouse);
	navigation->addWidget(d->title);
	d->status = new Label(navigationArea);
	d->status->setObjectName(QStringLiteral("status"));
	d->status->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
	d->status->setLabel(QStringLiteral("good"));
	navigation->addWidget(d->status);
	d->warning = new Label(navigationArea);
	d->warning->setObjectName(QStringLiteral("warning"));
	d->warning->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
	d->warning->setLabel(QStringLiteral("warning"));
	navigation->addWidget(d->warning);
	navigation->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
	d->close = new QPushButton(tr("Close"), navigationArea);
	d->close->setObjectName(QStringLiteral("close"));
	d->close->setDefault(true);
	d->close->setCursor(Qt::PointingHandCursor);
	navigation->addWidget(d->close);
	layout->addWidget(navigationArea, 1, 0, 1, 2);

	// The technical section starts hidden and its title appears only when there is an error text
	// to show.
	d->showErrors->hide();
	d->error->hide();
	if(parent)
		new Overlay(this, parent);

	// Only one of the two sections is open at a time.
	connect(d->showErrors, &AccordionTitle::toggled, this, [this](bool checked) {
		d->showRole->setChecked(!checked);
		// When there is no error text, closing the role section still checks the hidden title, and
		// the second condition keeps the empty box from appearing. isHidden() is used because
		// isVisible() would also be false while the dialog itself is not shown yet.
		d->error->setVisible(d->showErrors->isChecked() && !d->showErrors->isHidden());
		fitLeftPane();
	});
	connect(d->showRole, &AccordionTitle::toggled, this, [this](bool checked) {
		d->showErrors->setChecked(!checked);
		d->role->setVisible(d->showRole->isChecked());
		fitLeftPane();
	});

	// The verdict.
	const bool timestamp = signature.profile() == QLatin1String("TimeStampToken");
	d->warning->hide();
	QString errorText, infoText;
	// Looks the short status texts up in the SignatureItem translation context, so they share the
	// translations registered there.
	auto item = [](const char *text) { return QCoreApplication::translate("SignatureItem", text); };
	// Each case sets the status pill and, except for a valid signature, the explanation. Both
	// texts staying empty is what marks a plainly valid signature further down. Warning and
	// Restricted keep the "good" status and show the second pill beside it.
	switch(signature.status())
	{
	case DocSignature::Valid:
		d->status->setLabel(QStringLiteral("good"));
		d->status->setText(timestamp ? item("Timestamp is valid") : item("Signature is valid"));
		break;
	case DocSignature::Warning:
		d->status->setLabel(QStringLiteral("good"));
		d->status->setText(timestamp ? item("Timestamp is valid") : item("Signature is valid"));
		d->warning->show();
		d->warning->setText(item("Warnings"));
		d->lblNotice->setLabel(QStringLiteral("warning"));
		errorText = signature.lastError();
		// warnings() is a set of flags, so the weak digest is tested as a bit and wins over the
		// general explanation when other flags are set as well.
		infoText = signature.warnings() & DocSignature::WeakDigest ?
			tr("The signature is technically correct, but it is based on the currently weak hash algorithm SHA-1, "
				"therefore it is not protected against forgery or alteration.") :
			tr("The signature is valid, but the container has a specific feature. Usually, this feature has arisen "
				"accidentally when containers were created. However, as it is not possible to edit a container without "
				"invalidating the signature, <a href=\"https://www.torvik.example/en/scrivo4/container-warnings\">a warning</a> is displayed.");
		break;
	case DocSignature::Restricted:
		d->status->setLabel(QStringLiteral("good"));
		d->status->setText(timestamp ? item("Timestamp is valid") : item("Signature is valid"));
		d->warning->show();
		d->warning->setText(item("Restrictions"));
		d->lblNotice->setLabel(QStringLiteral("warning"));
		errorText = signature.lastError();
		infoText = tr("This e-Signature is not equivalent with handwritten signature and therefore can be used only in "
			"transactions where Qualified e-Signature is not required.");
		break;
	case DocSignature::Invalid:
		d->status->setLabel(QStringLiteral("error"));
		d->status->setText(timestamp ? item("Timestamp is not valid") : item("Signature is not valid"));
		d->lblNotice->setLabel(QStringLiteral("error"));
		// The fallback keeps the text from being empty, so the technical section is always offered
		// for an invalid or unknown signature.
		errorText = signature.lastError().isEmpty() ? tr("Unknown error") : signature.lastError();
		infoText = tr("This is an invalid signature or malformed digitally signed file. The signature is not valid.");
		break;
	case DocSignature::Unknown:
		d->status->setLabel(QStringLiteral("error"));
		d->status->setText(timestamp ? item("Timestamp is unknown") : item("Signature is unknown"));
		d->lblNotice->setLabel(QStringLiteral("error"));
		errorText = signature.lastError().isEmpty() ? tr("Unknown error") : signature.lastError();
		infoText = tr("Signature status is displayed \"unknown\" if you don't have all validity confirmation service "
			"certificates and/or certificate authority certificates installed into your computer "
			"(<a href=\"https://www.torvik.example/en/scrivo4/unknown-signature-status\">additional information</a>).");
		break;
	}
	d->error->setPlainText(errorText);
	d->info->setText(infoText);
	// A warning without a message keeps the notice and the explanation but not the technical
	// section. Only when both texts are empty are the notice and explanation hidden too.
	if(!errorText.isEmpty())
		d->showErrors->show();
	else if(infoText.isEmpty())
	{
		d->lblNotice->hide();
		d->info->hide();
	}

	const SslCertificate cert = signature.cert();
	// Without a certificate there are no name fields to read, so the title falls back to the name
	// the signature itself reports.
	if(cert.isNull())
		d->title->setText(signature.signerName());
	else
		d->title->setText(cert.toString(cert.isOrganization() ?
			QStringLiteral("CN serialNumber") : QStringLiteral("GN SN serialNumber")));
	connect(d->close, &QPushButton::clicked, this, &SignatureDialog::accept);

	// The list is ordered city, state, zip, country, unlike the form, which shows the country
	// before the zip. value() returns an empty string for positions a shorter list does not have.
	const QStringList locations = signature.locations();
	d->signerCity->setText(locations.value(0));
	d->signerState->setText(locations.value(1));
	d->signerZip->setText(locations.value(2));
	d->signerCountry->setText(locations.value(3));
	d->signerRoles->setText(signature.roles().join(QStringLiteral(", ")));
	// Both calls need the texts in place: updateFocus looks for empty values, and fitLeftPane
	// measures the filled pane.
	updateFocus();
	fitLeftPane();

	// The technical table.
	d->lastTab = d->lblSignatureHeader;
	// May be null. Rows read from the library object are added only when it exists, while the
	// others come from the wrapper and are added either way.
	const scrivo::Signature *s = signature.signature();
	addCertificate(tr("Signer's Certificate"), tr("Signer's Certificate issuer"), cert);
	if(s)
		addUrl(tr("Signature method"), fromStdString(s->signatureMethod()));
	const Scrivo *doc = signature.parent();
	if(doc)
		addText(tr("Container format"), doc->mediaType());
	addText(tr("Signature format"), signature.profile());
	addText(tr("Signature policy"), policyText(signature.policy()));
	// Without a container or a model the count is 0, and the row is still shown because "0" is not
	// an empty text.
	const int files = doc && doc->documentModel() ? doc->documentModel()->rowCount() : 0;
	addText(tr("Signed file count"), QString::number(files));
	if(s)
	{
		addUrl(QStringLiteral("SPUri"), fromStdString(s->SPUri()));
		addTimes(tr("Signature Timestamp"), parseLibraryTime(s->TimeStampTime()));
		addCertificate(tr("TS Certificate"), tr("TS Certificate issuer"), toCert(s->TimeStampCertificate()));
	}
	QStringList hash;
	// The cast to quint8 keeps bytes from 0x80 up from turning negative where char is signed. Each
	// byte gives two digits, so 0x0A becomes "0A", and the pairs are joined with spaces.
	for(char byte: signature.hashValue())
		hash.append(QStringLiteral("%1").arg(quint8(byte), 2, 16, QLatin1Char('0')).toUpper());
	addText(tr("Hash value of signature"), hash.join(QLatin1Char(' ')));
	if(s)
	{
		addCertificate(tr("OCSP Certificate"), tr("OCSP Certificate issuer"), toCert(s->OCSPCertificate()));
		addTimes(tr("OCSP time"), parseLibraryTime(s->OCSPProducedAt()));
	}
	addTime(tr("Signing time (UTC)"), signature.signingTime());
	if(s)
	{
		addTime(tr("Claimed signing time (UTC)"), parseLibraryTime(s->claimedSigningTime()));
		for(const scrivo::Signature::TSAInfo &archive: s->ArchiveTimeStamps())
		{
			addTimes(tr("Archive Timestamp"), parseLibraryTime(archive.time));
			const SslCertificate archiveCert = toCert(archive.cert);
			// The time rows of an archive timestamp stay even when its certificate is missing;
			// only the certificate and issuer rows are skipped.
			if(archiveCert.isNull())
				continue;
			addCertificateItem(tr("Archive TS Certificate"), archiveCert);
			addText(tr("Archive TS Certificate issuer"), issuerName(archiveCert));
		}
	}
}

// Defined here because the unique_ptr needs the complete Private class to delete it.
SignatureDialog::~SignatureDialog() = default;

// Keeps the last three components of a dotted policy and lowers each by one: "1.2.3.4.5" becomes
// "2.3.4". Fewer than three components are returned unchanged, and so is an empty policy, for
// which addText then adds no row.
QString SignatureDialog::policyText(const QString &policy)
{
	QStringList parts = policy.split(QLatin1Char('.'));
	if(parts.size() < 3)
		return policy;
	QStringList last;
	for(qsizetype i = parts.size() - 3; i < parts.size(); ++i)
	{
		bool ok = false;
		const uint value = parts.at(i).toUInt(&ok);
		// Only positive numbers are lowered; anything else leaves the policy as it stands.
		if(!ok || value == 0)
			return policy;
		last.append(QString::number(value - 1));
	}
	return QStringLiteral("%1.%2.%3").arg(last.at(0), last.at(1), last.at(2));
}

QWidget *SignatureDialog::itemLabel(const QString &text)
{
	auto *label = new ElidedLabel(text, this);
	label->setToolTip(text);
	label->setFocusPolicy(Qt::TabFocus);
	// Values come from the signature: plain text only.
	label->setTextFormat(Qt::PlainText);
	label->setTextInteractionFlags(Qt::TextSelectableByMouse);
	return label;
}

// Callers cast the result back to QPushButton without a check, so the widget created here must
// derive from that class.
QWidget *SignatureDialog::itemButton(const QString &text)
{
	auto *button = new ElidedButton(text, this);
	button->setToolTip(text);
	button->setCursor(Qt::PointingHandCursor);
	return button;
}

// Appends one row and takes the value widget over, since setItemWidget hands it to the view. The
// tab chain is extended in front of the close button: after two rows it runs header, caption 1,
// value 1, caption 2, value 2, close. Rows are therefore reached in the order they are added.
void SignatureDialog::addItem(const QString &caption, QWidget *value)
{
	auto *item = new QTreeWidgetItem(d->signatureView);
	QWidget *label = itemLabel(caption);
	d->signatureView->setItemWidget(item, 0, label);
	d->signatureView->setItemWidget(item, 1, value);
	setTabOrder(d->lastTab, label);
	setTabOrder(label, value);
	setTabOrder(value, d->close);
	d->lastTab = value;
}

// An empty value adds no row, so callers can pass optional values without testing them.
void SignatureDialog::addText(const QString &caption, const QString &text)
{
	if(!text.isEmpty())
		addItem(caption, itemLabel(text));
}

void SignatureDialog::addTime(const QString &caption, const QDateTime &time)
{
	addText(caption, formatWithZone(time, timeFormat));
}

// Shows one moment twice, in local time and in UTC. A null time adds neither row.
void SignatureDialog::addTimes(const QString &caption, const QDateTime &time)
{
	if(time.isNull())
		return;
	addTime(caption, time.toLocalTime());
	addTime(caption + QStringLiteral(" (UTC)"), time.toUTC());
}

void SignatureDialog::addUrl(const QString &caption, const QString &url)
{
	if(url.isEmpty())
		return;
	// Only web addresses open; anything else is shown as the text it is.
	if(!isWebUrl(url))
		return addText(caption, url);
	QWidget *button = itemButton(url);
	// The address is captured by value because the click comes long after this call returns. It is
	// parsed in the same strict mode as in isWebUrl, so what opens is what was checked.
	connect(static_cast<QPushButton *>(button), &QPushButton::clicked, this, [url] {
		QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
	});
	addItem(caption, button);
}

// Adds a button with the certificate's name that opens its details. The certificate is captured by
// value, as the caller's object, often a temporary, is gone by the time of the click.
void SignatureDialog::addCertificateItem(const QString &caption, const SslCertificate &cert)
{
	auto *button = static_cast<QPushButton *>(itemButton(cert.toString(cert.isOrganization() ?
		QStringLiteral("CN") : QStringLiteral("GN,SN,serialNumber"))));
	connect(button, &QPushButton::clicked, this, [this, cert] { CertificateDetails::showCertificate(cert, this); });
	addItem(caption, button);
}

// Adds a certificate and its issuer as two rows. A null certificate adds neither, and an issuer
// without a common name leaves out only the second.
void SignatureDialog::addCertificate(const QString &caption, const QString &issuerCaption, const SslCertificate &cert)
{
	if(cert.isNull())
		return;
	addCertificateItem(caption, cert);
	addText(issuerCaption, issuerName(cert));
}

// Sizes the left pane to its content up to a limit and turns the scroll bar on beyond it. The size
// hint leaves out hidden sections, so this has to run again after each change of visibility.
void SignatureDialog::fitLeftPane()
{
	// The dialog, the bottom bar included, is at most 720 px high (it fits a 1366 x 768
	// screen with a panel) and stays 24 px inside the available height of a smaller screen.
	const QWidget *window = parentWidget() ? parentWidget()->window() : nullptr;
	const QScreen *screen = window ? window->screen() : QGuiApplication::primaryScreen();
	const int available = screen ? screen->availableGeometry().height() - 2 * 24 : dialogMaxHeight;
	// Applies the style sheet now. Before the first show the size hint would otherwise be measured
	// with the unstyled fonts and paddings.
	ensurePolished();
	// The 48 px are the fixed height of the bottom bar. An available geometry of 1040 px gives
	// 992, which is capped to 720, so the pane gets 672; one of 600 px gives 552 and a pane of
	// 504. The floor of 200 keeps the pane usable on very low screens.
	const int maximum = std::max(200, std::min(dialogMaxHeight, available) - 48);
	const QSize content = d->leftPane->sizeHint();
	const bool scrolls = content.height() > maximum;
	const int bar = scrolls ? d->leftPaneScrollArea->verticalScrollBar()->sizeHint().width() : 0;
	// The bar is forced on or off instead of being left to Qt, so that the width added below
	// always agrees with what is shown.
	d->leftPaneScrollArea->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
	d->leftPaneScrollArea->setFixedSize(content.width() + bar, std::min(content.height(), maximum));
}

// Takes empty address and role fields out of the tab order together with their captions, so
// keyboard and screen reader users do not stop on blanks. It reads the current texts and must run
// after they are set.
void SignatureDialog::updateFocus()
{
	const QList<QPair<QLabel *, QLabel *>> pairs{{d->labelCity, d->signerCity}, {d->labelState, d->signerState},
		{d->labelCountry, d->signerCountry}, {d->labelZip, d->signerZip}, {d->labelRoles, d->signerRoles}};
	for(const auto &[caption, value]: pairs)
	{
		const Qt::FocusPolicy policy = value->text().isEmpty() ? Qt::NoFocus : Qt::TabFocus;
		caption->setFocusPolicy(policy);
		value->setFocusPolicy(policy);
	}
}
