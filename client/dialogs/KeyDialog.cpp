/*
 * Lists what one recipient key holds as attribute and value rows. The constructor copies the key,
 * derives the certificate once with certificateOf() and builds the widgets; fill() then writes all
 * texts and rows from that stored data, and runs again after a language change. Which rows appear
 * depends on the lock type and on whether a certificate was found. The same certificate decides
 * whether the button that opens CertificateDetails is shown.
 */
#include "KeyDialog.h"

#include "CertificateDetails.h"
#include "DialogStyle.h"
#include "Overlay.h"
#include "SslCertificate.h"

#include <QtCore/QDateTime>
#include <QtCore/QEvent>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

namespace {

// The length is passed because the vector carries no terminating zero.
QString fromBytes(const std::vector<uint8_t> &bytes)
{
	return QString::fromUtf8(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

QString lockTypeName(libarca::Lock::Type type)
{
	switch(type)
	{
	case libarca::Lock::SYMMETRIC_KEY: return QStringLiteral("SYMMETRIC_KEY");
	case libarca::Lock::PASSWORD: return QStringLiteral("PASSWORD");
	case libarca::Lock::PUBLIC_KEY: return QStringLiteral("PUBLIC_KEY");
	case libarca::Lock::ARCA1: return QStringLiteral("ARCA1");
	case libarca::Lock::SERVER: return QStringLiteral("SERVER");
	default: return QStringLiteral("UNKNOWN");
	}
}

}

class KeyDialog::Private
{
public:
	CryptoDoc::Key key;
	SslCertificate cert;
	QTreeWidget *view = nullptr;
	QPushButton *close = nullptr;
	QPushButton *showCert = nullptr;
};

KeyDialog::KeyDialog(const CryptoDoc::Key &key, QWidget *parent)
	: QDialog(parent)
	, d(new Private)
{
	d->key = key;
	d->cert = certificateOf(key);
	setObjectName(QStringLiteral("KeyDialog"));
	setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
	setWindowModality(Qt::WindowModal);
	setAttribute(Qt::WA_DeleteOnClose);
	resize(515, 369);
	setMinimumSize(500, 222);
	setStyleSheet(QStringLiteral(R"(
* { color: #07142A; font-family: Roboto, Helvetica; font-size: 14px; }
#KeyDialog { background-color: #FFFFFF; border-radius: 4px; }
QTreeWidget { background-color: #FFFFFF; }
)") + DialogStyle::outlinedButtons() + DialogStyle::whiteHeader());

	auto *layout = new QVBoxLayout(this);
	layout->setObjectName(QStringLiteral("KeyDialogLayout"));
	layout->setSpacing(40);
	layout->setContentsMargins(40, 32, 40, 32);
	d->view = new QTreeWidget(this);
	d->view->setObjectName(QStringLiteral("view"));
	d->view->setColumnCount(2);
	d->view->setFrameShape(QFrame::NoFrame);
	d->view->setRootIsDecorated(false);
	layout->addWidget(d->view);
	auto *buttons = new QHBoxLayout;
	buttons->setObjectName(QStringLiteral("buttonLayout"));
	buttons->setSpacing(0);
	d->close = new QPushButton(this);
	d->close->setObjectName(QStringLiteral("close"));
	d->close->setCursor(Qt::PointingHandCursor);
	d->close->setAutoDefault(false);
	d->showCert = new QPushButton(this);
	d->showCert->setObjectName(QStringLiteral("showCert"));
	d->showCert->setCursor(Qt::PointingHandCursor);
	d->showCert->setDefault(true);
	d->showCert->setHidden(d->cert.isNull());
	buttons->addWidget(d->close);
	buttons->addItem(new QSpacerItem(25, 18, QSizePolicy::Expanding, QSizePolicy::Minimum));
	buttons->addWidget(d->showCert);
	layout->addLayout(buttons);

	// The overlay belongs to the parent's window and removes itself once this dialog is destroyed,
	// which WA_DeleteOnClose brings about on closing.
	if(parent)
		new Overlay(this, parent);
	connect(d->close, &QPushButton::clicked, this, &KeyDialog::accept);
	connect(d->showCert, &QPushButton::clicked, this, &KeyDialog::showCertificate);

	// The rows and button texts must be in place before adjustSize() measures them.
	fill();
	adjustSize();
}

KeyDialog::~KeyDialog()
{
	delete d;
}

// The key's own certificate wins. Only an ARCA1 lock that has the Cert parameter is decoded, and
// hasParam() is asked before the bytes are fetched; in the other cases key.cert, possibly null, is
// returned. DER that cannot be parsed also gives a null certificate, which hides the button and
// leaves out the certificate rows.
QSslCertificate KeyDialog::certificateOf(const CryptoDoc::Key &key)
{
	if(!key.cert.isNull() || key.lock.type != libarca::Lock::ARCA1 || !key.lock.hasParam(libarca::Lock::Cert))
		return key.cert;
	const std::vector<uint8_t> &der = key.lock.bytesParam(libarca::Lock::Cert);
	return QSslCertificate(QByteArray(reinterpret_cast<const char *>(der.data()), qsizetype(der.size())), QSsl::Der);
}

// An empty value adds no row, so fill() can pass fields without checking them.
void KeyDialog::addItem(const QString &attribute, const QString &value)
{
	if(value.isEmpty())
		return;
	auto *item = new QTreeWidgetItem(d->view);
	item->setText(0, attribute);
	item->setText(1, value);
}

void KeyDialog::fill()
{
	setWindowTitle(tr("Encrypt for"));
	d->view->setHeaderLabels({tr("Attribute"), tr("Value")});
	d->close->setText(tr("Close"));
	d->showCert->setText(tr("Show certificate"));
	// Without this a language change would add a second set of rows.
	d->view->clear();
	const libarca::Lock &lock = d->key.lock;
	const bool hasCert = !d->cert.isNull();
	addItem(tr("Recipient"), QString::fromStdString(lock.label));
	addItem(tr("Lock type"), lockTypeName(lock.type));
	// A SERVER lock without a certificate gives four rows if no value is empty: recipient, lock
	// type, key server ID and transaction ID. An ARCA1 lock with one gives five: recipient, lock
	// type, digest method, expiry date and issuer.
	if(!hasCert && lock.type == libarca::Lock::SERVER)
	{
		addItem(tr("Key server ID"), QString::fromStdString(lock.stringParam(libarca::Lock::KeyServerId)));
		addItem(tr("Transaction ID"), QString::fromStdString(lock.stringParam(libarca::Lock::TransactionId)));
	}
	if(hasCert && lock.type == libarca::Lock::ARCA1)
		addItem(tr("ConcatKDF digest method"), fromBytes(lock.bytesParam(libarca::Lock::ConcatDigest)));
	if(hasCert)
	{
		// Shown in local time: 21:59:59 UTC reads 23:59:59 at UTC+2.
		addItem(tr("Expiry date"), d->cert.expiryDate().toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
		addItem(tr("Issuer"), d->cert.issuerInfo(QSslCertificate::CommonName).join(QLatin1Char(' ')));
	}
	d->view->resizeColumnToContents(0);
}

void KeyDialog::changeEvent(QEvent *event)
{
	if(event->type() == QEvent::LanguageChange)
		fill();
	QDialog::changeEvent(event);
}

void KeyDialog::showCertificate()
{
	CertificateDetails::showCertificate(d->cert, this);
}
