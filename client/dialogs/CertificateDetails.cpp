/*
 * Shows one certificate in a modal dialog: a rich text summary on the left, a table of fields on
 * the right and the selected field in full below it. The free functions read through OpenSSL what
 * the certificate class is not asked for, and return empty or fallback text when parsing failed.
 * All texts are set by retranslate, which also refills summary and table, so construction and a
 * language change take the same path. The certificate can be saved as PEM.
 */
#include "CertificateDetails.h"

#include "DateTimeFormat.h"
#include "DialogStyle.h"
#include "FileDialog.h"
#include "Overlay.h"
#include "SslCertificate.h"
#include "WarningDialog.h"

#include <QtCore/QDateTime>
#include <QtCore/QEvent>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QTextEdit>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <memory>

namespace {

// Deleter for unique_ptr. The get0 calls below return pointers into the X509, which must not be
// freed separately and are valid only while it lives.
struct X509Free { void operator()(X509 *x) const { X509_free(x); } };

// Null for a null certificate and for data OpenSSL cannot parse; the functions below accept that
// null.
std::unique_ptr<X509, X509Free> parse(const QSslCertificate &cert)
{
	if(cert.isNull())
		return {};
	const QByteArray der = cert.toDer();
	const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
	return std::unique_ptr<X509, X509Free>(d2i_X509(nullptr, &p, long(der.size())));
}

// Upper-case hex with a blank between bytes: the bytes 0x0a 0xff give "0A FF".
QString hexPairs(const QByteArray &data)
{
	return QString::fromLatin1(data.toHex(' ').toUpper());
}

QString signatureAlgorithm(const X509 *x)
{
	if(!x)
		return {};
	const X509_ALGOR *alg = nullptr;
	X509_get0_signature(nullptr, &alg, x);
	const ASN1_OBJECT *obj = nullptr;
	X509_ALGOR_get0(&obj, nullptr, nullptr, alg);
	char buf[50] = {};
	// The 0 asks for the registered name; an algorithm unknown to OpenSSL comes out as its dotted
	// number. Output longer than the buffer is cut to 49 characters.
	if(!obj || OBJ_obj2txt(buf, sizeof(buf), obj, 0) <= 0)
		return {};
	return QString::fromLatin1(buf);
}

// Names the key for the table: a 2048 bit RSA key gives "RSA (2048)", an elliptic curve key the
// name of its curve.
QString publicKeyText(X509 *x)
{
	EVP_PKEY *key = x ? X509_get0_pubkey(x) : nullptr;
	if(key)
	{
		switch(EVP_PKEY_get_base_id(key))
		{
		case EVP_PKEY_RSA: return QStringLiteral("RSA (%1)").arg(EVP_PKEY_get_bits(key));
		case EVP_PKEY_DSA: return QStringLiteral("DSA (%1)").arg(EVP_PKEY_get_bits(key));
		default:
		{
			// Keys that are neither RSA nor DSA are asked for a group name. Without one, control
			// leaves the switch and ends at "Unknown", as it does with no key at all.
			char group[64] = {};
			size_t len = 0;
			if(EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof(group), &len) && len > 0)
				return QString::fromUtf8(group, qsizetype(len));
		}
		}
	}
	return SslCertificate::tr("Unknown");
}

// The key as a DER SubjectPublicKeyInfo, that is, with its algorithm identifier; empty on failure.
QByteArray publicKeyDer(X509 *x)
{
	EVP_PKEY *key = x ? X509_get0_pubkey(x) : nullptr;
	// Starting from null makes i2d_PUBKEY allocate the buffer. It is copied into the byte array
	// and then has to be released with OPENSSL_free.
	unsigned char *buf = nullptr;
	const int len = key ? i2d_PUBKEY(key, &buf) : 0;
	if(len <= 0)
		return {};
	QByteArray der(reinterpret_cast<const char *>(buf), len);
	OPENSSL_free(buf);
	return der;
}

QByteArray subjectKeyIdentifier(X509 *x)
{
	const ASN1_OCTET_STRING *id = x ? X509_get0_subject_key_id(x) : nullptr;
	if(!id)
		return {};
	// Copies the bytes, so the result outlives the X509 that owns the string.
	return QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(id)), ASN1_STRING_length(id));
}

// The usage texts in the order of their enumeration.
template<class Key>
QStringList sortedTexts(const QHash<Key, QString> &usages)
{
	// QHash has no fixed iteration order; without sorting, the texts could change places between
	// runs.
	QList<Key> keys = usages.keys();
	std::sort(keys.begin(), keys.end());
	QStringList texts;
	for(Key k : keys)
		texts.append(usages.value(k));
	return texts;
}

// What one table row needs for a name: the one-line text of the cell and the multi-line text for
// the detail pane.
struct NameInfo {
	QString value;
	QString detail;
};

// Per attribute that has a value, its values joined with a blank; these joined with ", ".
// One "name = values" line per attribute for the detail pane.
template<class Attributes, class Values>
NameInfo nameInfo(const Attributes &attributes, Values values, bool renameOrgId)
{
	// For CN "A B" and O "C" the value becomes "A B, C" and the detail has the lines "CN = A B"
	// and "O = C". The caller supplies values because issuer and subject are read through calls
	// with different results.
	QStringList parts;
	QStringList lines;
	for(const QByteArray &attribute : attributes)
	{
		const QString joined = values(attribute);
		if(joined.isEmpty())
			continue;
		parts.append(joined);
		QString name = QString::fromUtf8(attribute);
		// This attribute arrives as a bare number. The readable name is used in the detail lines
		// only, and only when the caller asks for it.
		if(renameOrgId && name == QLatin1String("2.5.4.97"))
			name = QStringLiteral("organizationIdentifier");
		// Both arguments go into one arg() call, so a "%1" or "%2" inside the certificate's text
		// is not taken for a placeholder.
		lines.append(QStringLiteral("%1 = %2").arg(name, joined));
	}
	return {parts.join(QStringLiteral(", ")), lines.join(QLatin1Char('\n'))};
}

}

class CertificateDetails::Private
{
public:
	// Kept because fill reads the certificate again at every language change.
	SslCertificate cert;
	QLabel *lblCertHeader = nullptr;
	QTextEdit *lblCertInfo = nullptr;
	QLabel *lblCertDetails = nullptr;
	QTableWidget *tblDetails = nullptr;
	QTextEdit *detailedValue = nullptr;
	QPushButton *close = nullptr;
	QPushButton *save = nullptr;
};

CertificateDetails::CertificateDetails(const SslCertificate &cert, QWidget *parent)
	: QDialog(parent)
	, d(new Private)
{
	d->cert = cert;
	setObjectName(QStringLiteral("CertificateDetails"));
	setWindowModality(Qt::WindowModal);
	setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
	resize(994, 570);
	setStyleSheet(QStringLiteral(R"(
* { font-family: Roboto, Helvetica; font-size: 14px; color: #07142A; }
#CertificateDetails { background-color: #FFFFFF; border-radius: 4px; }
#lblCertHeader, #lblCertDetails { color: #003168; font-size: 22px; }
QTableWidget { background-color: #FFFFFF; }
QTableWidget::item:selected { background-color: #E7EAEF; color: #07142A; }
)") + DialogStyle::whiteHeader() + DialogStyle::navigationArea());

	auto *layout = new QGridLayout(this);
	layout->setObjectName(QStringLiteral("CertificateDetailsLayout"));
	layout->setSpacing(0);
	layout->setContentsMargins(0, 0, 0, 0);
	layout->setColumnStretch(1, 1);

	auto *leftPane = new QVBoxLayout;
	leftPane->setObjectName(QStringLiteral("leftPaneLayout"));
	leftPane->setSpacing(24);
	// The layout's default bottom margin, read before the margins are replaced and used for both
	// columns so that they end at the same height.
	const int bottom = leftPane->contentsMargins().bottom();
	leftPane->setContentsMargins(24, 32, 24, bottom);
	d->lblCertHeader = new QLabel(this);
	d->lblCertHeader->setObjectName(QStringLiteral("lblCertHeader"));
	d->lblCertHeader->setAlignment(Qt::AlignCenter);
	d->lblCertInfo = new QTextEdit(this);
	d->lblCertInfo->setObjectName(QStringLiteral("lblCertInfo"));
	d->lblCertInfo->setReadOnly(true);
	d->lblCertInfo->setFrameShape(QFrame::NoFrame);
	leftPane->addWidget(d->lblCertHeader);
	leftPane->addWidget(d->lblCertInfo);
	layout->addLayout(leftPane, 0, 0);

	auto *page = new QVBoxLayout;
	page->setObjectName(QStringLiteral("pageLayout"));
	page->setSpacing(24);
	page->setContentsMargins(24, 32, 24, bottom);
	d->lblCertDetails = new QLabel(this);
	d->lblCertDetails->setObjectName(QStringLiteral("lblCertDetails"));
	d->lblCertDetails->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
	d->tblDetails = new QTableWidget(0, 2, this);
	d->tblDetails->setObjectName(QStringLiteral("tblDetails"));
	d->tblDetails->setMinimumHeight(320);
	d->tblDetails->setFrameShape(QFrame::NoFrame);
	d->tblDetails->setEditTriggers(QAbstractItemView::NoEditTriggers);
	d->tblDetails->setSelectionMode(QAbstractItemView::SingleSelection);
	d->tblDetails->setSelectionBehavior(QAbstractItemView::SelectRows);
	d->tblDetails->setShowGrid(false);
	d->tblDetails->setWordWrap(false);
	QHeaderView *header = d->tblDetails->horizontalHeader();
	header->setVisible(true);
	header->setMinimumSectionSize(26);
	header->setDefaultSectionSize(140);
	header->setStretchLastSection(true);
	header->setDefaultAlignment(Qt::AlignLeading | Qt::AlignVCenter);
	QHeaderView *rows = d->tblDetails->verticalHeader();
	rows->setVisible(false);
	rows->setMinimumSectionSize(20);
	rows->setDefaultSectionSize(20);
	d->detailedValue = new QTextEdit(this);
	d->detailedValue->setObjectName(QStringLiteral("detailedValue"));
	d->detailedValue->setReadOnly(true);
	d->detailedValue->setFrameShape(QFrame::NoFrame);
	page->addWidget(d->lblCertDetails);
	page->addWidget(d->tblDetails);
	page->addWidget(d->detailedValue);
	layout->addLayout(page, 0, 1);

	QHBoxLayout *navigation = nullptr;
	QWidget *navigationArea = DialogStyle::addNavigationArea(this, &navigation);
	navigation->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
	d->close = DialogStyle::button(navigationArea, "close");
	d->close->setDefault(true);
	d->save = DialogStyle::button(navigationArea, "save");
	navigation->addWidget(d->close);
	navigation->addWidget(d->save);
	layout->addWidget(navigationArea, 1, 0, 1, 2);

	if(parent)
		new Overlay(this, parent);

	// Needs all widgets to exist, and runs before the selection signal is connected, so the first
	// filling does not reach showDetail.
	retranslate();

	// The lambda holds its own copy of the certificate, so it does not depend on the reference
	// passed to the constructor.
	connect(d->save, &QPushButton::clicked, this, [this, cert] { saveCertificate(cert); });
	connect(d->close, &QPushButton::clicked, this, &CertificateDetails::accept);
	connect(this, &CertificateDetails::finished, this, &CertificateDetails::close);
	connect(d->tblDetails, &QTableWidget::itemSelectionChanged, this, &CertificateDetails::showDetail);
}

CertificateDetails::~CertificateDetails()
{
	delete d;
}

// Blocks until the dialog is closed; the dialog lives on the stack and is gone on return.
void CertificateDetails::showCertificate(const SslCertificate &cert, QWidget *parent)
{
	CertificateDetails dialog(cert, parent);
	dialog.exec();
}

// Appends one row. The detail is stored in the value cell under Qt::UserRole; when it is null the
// role stays unset and showDetail falls back to the cell's own text.
void CertificateDetails::addRow(QTableWidget *table, const QString &field, const QString &value,
	const QString &detail)
{
	const int row = table->rowCount();
	table->setRowCount(row + 1);
	table->setItem(row, 0, new QTableWidgetItem(field));
	auto *cell = new QTableWidgetItem(value);
	if(!detail.isNull())
		cell->setData(Qt::UserRole, detail);
	table->setItem(row, 1, cell);
}

// Rebuilds the summary and the table from the stored certificate. It may run any number of times,
// since it replaces the old content instead of adding to it.
void CertificateDetails::fill()
{
	const SslCertificate &c = d->cert;
	auto x = parse(c);
	const QString dateFormat = QStringLiteral("dd.MM.yyyy");
	// These texts serve twice: translated through tr() in the summary, and as they come from the
	// certificate class in the table.
	const QStringList purposes = sortedTexts(c.enhancedKeyUsage());
	const QStringList usages = sortedTexts(c.keyUsage());

	// Texts from the certificate are escaped: the summary is rich text.
	QString info = QStringLiteral("<b>%1</b><ul>").arg(tr("This certificate is intended for following purpose(s):"));
	for(const QString &purpose : purposes)
		info += QStringLiteral("<li>%1</li>").arg(tr(purpose.toUtf8().constData()).toHtmlEscaped());
	info += QStringLiteral("</ul><br /><b>%1</b><br />%2").arg(tr("Issued to:"),
		c.subjectInfo(QSslCertificate::CommonName).toHtmlEscaped());
	info += QStringLiteral("<br /><br /><b>%1</b><br />%2").arg(tr("Issued by:"),
		c.issuerInfo(QSslCertificate::CommonName).join(QLatin1Char(' ')).toHtmlEscaped());
	info += QStringLiteral("<br /><br /><b>%1</b><br /><b>%2</b> %3<br /><b>%4</b> %5").arg(tr("Valid:"),
		tr("From"), c.effectiveDate().toLocalTime().toString(dateFormat),
		tr("To"), c.expiryDate().toLocalTime().toString(dateFormat));
	d->lblCertInfo->setHtml(info);

	QTableWidget *t = d->tblDetails;
	// Drops the rows of an earlier call. The selection goes with them, which is why showDetail has
	// to cope with an empty one.
	t->setRowCount(0);
	// Only the issuer has its organization identifier renamed. Its values come as a list and are
	// joined here, whereas subjectInfo already returns one string.
	const NameInfo issuer = nameInfo(c.issuerInfoAttributes(),
		[&c](const QByteArray &a) { return c.issuerInfo(a).join(QLatin1Char(' ')); }, true);
	const NameInfo subject = nameInfo(c.subjectInfoAttributes(),
		[&c](const QByteArray &a) { return c.subjectInfo(a); }, false);
	const QString dateTimeFormat = QStringLiteral("dd.MM.yyyy hh:mm:ss");

	addRow(t, tr("Version"), QLatin1Char('V') + QString::fromLatin1(c.version()));
	addRow(t, tr("Serial number"), QString::fromLatin1(c.serialNumber()));
	addRow(t, tr("Signature algorithm"), signatureAlgorithm(x.get()));
	addRow(t, tr("Issuer"), issuer.value, issuer.detail);
	addRow(t, tr("Valid from"), formatWithZone(c.effectiveDate().toLocalTime(), dateTimeFormat));
	addRow(t, tr("Valid to"), formatWithZone(c.expiryDate().toLocalTime(), dateTimeFormat));
	addRow(t, tr("Subject"), subject.value, subject.detail);
	// The cell shows the short description, the detail pane the whole encoded key in hex.
	addRow(t, tr("Public key"), publicKeyText(x.get()), hexPairs(publicKeyDer(x.get())));
	// Here, and for policies and key usage below, the row is left out when there is nothing to
	// show. The detail puts each usage on its own line.
	if(!purposes.isEmpty())
		addRow(t, tr("Enhanced key usage"), purposes.join(QStringLiteral(", ")), purposes.join(QLatin1Char('\n')));
	if(const QStringList policies = c.policies(); !policies.isEmpty())
		addRow(t, tr("Certificate policies"), policies.join(QStringLiteral(", ")));
	addRow(t, tr("Authority key identifier"), hexPairs(c.authorityKeyIdentifier()));
	addRow(t, tr("Subject key identifier"), hexPairs(subjectKeyIdentifier(x.get())));
	if(!usages.isEmpty())
		addRow(t, tr("Key usage"), usages.join(QStringLiteral(", ")), usages.join(QLatin1Char('\n')));
	t->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
}

// Sets every text in the current language. The constructor uses it for the first filling,
// changeEvent for later ones.
void CertificateDetails::retranslate()
{
	d->lblCertHeader->setText(tr("Certificate information"));
	d->lblCertDetails->setText(tr("Certificate details"));
	d->tblDetails->setHorizontalHeaderLabels({tr("Field"), tr("Value")});
	d->close->setText(tr("Close"));
	d->save->setText(tr("Save"));
	// Remembered because fill empties the table. The same certificate yields the same rows, so the
	// index still means the same field; it is -1 when no row is current, as on the first call.
	const int selected = d->tblDetails->currentRow();
	fill();
	// Selecting the row again triggers showDetail, which brings the detail pane up to date as
	// well.
	if(selected >= 0)
		d->tblDetails->selectRow(selected);
}

void CertificateDetails::changeEvent(QEvent *event)
{
	if(event->type() == QEvent::LanguageChange)
		retranslate();
	QDialog::changeEvent(event);
}

// Shows the selected row in full. Without a selection the pane keeps its previous text.
void CertificateDetails::showDetail()
{
	const QList<QTableWidgetItem *> selected = d->tblDetails->selectedItems();
	if(selected.isEmpty())
		return;
	// Whole rows are selected, so the list holds the field cell followed by the value cell; the
	// last one carries the detail.
	const QTableWidgetItem *item = selected.last();
	const QVariant detail = item->data(Qt::UserRole);
	d->detailedValue->setPlainText(detail.isNull() ? item->text() : detail.toString());
}

void CertificateDetails::saveCertificate(const SslCertificate &cert)
{
	// Proposes a file in the documents folder named after the subject's serial number, passed
	// through safeName because it is text from the certificate.
	const QString proposal = QStringLiteral("%1/%2.cer").arg(
		QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
		FileDialog::safeName(cert.subjectInfo("serialNumber")));
	const QString file = QFileDialog::getSaveFileName(this, tr("Save certificate"), proposal,
		tr("Certificates (*.cer *.crt *.pem)"));
	if(file.isEmpty())
		return;
	// PEM whatever the suffix; an existing file is replaced only by a complete one.
	QSaveFile f(file);
	// The steps run in order and stop at the first failure. Until commit succeeds the data sits in
	// a temporary file, so a failed open or a short write ends at the message below with an
	// existing target untouched.
	if(f.open(QFile::WriteOnly) && f.write(cert.toPem()) == cert.toPem().size() && f.commit())
		return;
	WarningDialog::create(this)
		->withTitle(FileDialog::tr("Failed to save file"))
		->withDetails(f.errorString())
		->open();
}
