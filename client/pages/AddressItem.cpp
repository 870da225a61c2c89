/*
 * Draws one recipient as a row with a name, a type, an expiry label and up to three buttons. The
 * constructor copies the key and takes the name from its certificate or, failing that, from the
 * label of its lock; setName and updateDetails then turn this data into text and run again when
 * the language changes. A key with neither a certificate nor a usable lock is shown as
 * unsupported. The row changes no recipient list itself: its buttons emit signals, and stateChange
 * and idChanged adapt it to the container's state and the current card.
 */
#include "AddressItem.h"

#include "KeyDialog.h"
#include "Label.h"
#include "SslCertificate.h"

#include <QtCore/QDateTime>
#include <QtCore/QEvent>
#include <QtSvgWidgets/QSvgWidget>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

using namespace torvik::qscrivo4;

namespace {

// Label types that have a text of their own.
[[maybe_unused]] const char *const labelTypes[] = {
	QT_TRANSLATE_NOOP("AddressItem", "ID-CARD"),
	QT_TRANSLATE_NOOP("AddressItem", "pw"),
};

// A lock needs a known type, a label and an encrypted key before its details are shown; if one is
// missing, the row falls back to the unsupported text.
bool isUsable(const libarca::Lock &lock)
{
	return lock.type != libarca::Lock::INVALID && !lock.label.empty() && !lock.encrypted_fmk.empty();
}

// Whole decimal seconds since the epoch; null otherwise.
QDateTime fromSeconds(const std::string &text)
{
	// toLongLong also accepts signs and surrounding spaces, so the digit check is needed to refuse
	// "+5" or " 5", while ok catches overflow. "1700000000" gives 14 November 2023, 22:13:20 UTC.
	bool ok = false;
	const qint64 seconds = QString::fromStdString(text).toLongLong(&ok, 10);
	return ok && !text.empty() && text.find_first_not_of("0123456789") == std::string::npos ?
		QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC) : QDateTime();
}

}

class AddressItem::Private
{
public:
	CryptoDoc::Key key;
	QString code;
	QString name;
	// Filled from server_exp for locks without a certificate; stays invalid when the label has no
	// such entry.
	QDateTime expiry;
	// Set by idChanged when the current card's key is this recipient's key; setName turns it into
	// a suffix.
	bool yourself = false;
	AddressItem::Type type = AddressItem::Candidate;

	QSvgWidget *icon = nullptr;
	QLabel *name_ = nullptr;
	QLabel *idType = nullptr;
	Label *expire = nullptr;
	QPushButton *remove = nullptr;
	QToolButton *add = nullptr;
	QToolButton *decrypt = nullptr;

	// Parses the label anew on each call, so callers keep the resulting map while they hold
	// iterators into it.
	std::map<std::string, std::string> label() const
	{
		return libarca::Lock::parseLabel(key.lock.label);
	}
};

AddressItem::AddressItem(const CryptoDoc::Key &key, Type type, QWidget *parent)
	: Item(parent)
	, d(new Private)
{
	d->key = key;
	d->type = type;
	setObjectName(QStringLiteral("AddressItem"));
	resize(619, 54);
	setStyleSheet(QStringLiteral(R"(
#AddressItem { border-bottom: 1px solid #E7EAEF; background-color: #FFFFFF; }
#AddressItem:disabled { background-color: #F0F0F2; }
QWidget { font-family: Roboto, Helvetica; }
#name { color: #07142A; font-size: 14px; font-weight: 700; }
#idType { color: #07142A; font-size: 12px; }
QLabel[label] { font-size: 12px; padding: 2px 8px; border-radius: 8px; }
QLabel[label="default"] { color: #07142A; background-color: #F3F5F7; }
QLabel[label="error"] { color: #AD2A45; background-color: #F5EBED; }
QLabel[label="good"] { color: #1A641B; background-color: #EAF8EA; }
#add, #decrypt { padding: 9px 8px; font-size: 12px; font-weight: 700; border-radius: 4px; border: none; color: #2F70B6; }
#add:hover, #add:focus, #decrypt:hover, #decrypt:focus { background-color: #EAF1F8; }
#add:pressed, #decrypt:pressed { background-color: #BFD3E8; }
#remove { border: none; icon: url(:/images/icon_remove.svg); }
#remove:hover, #remove:focus { icon: url(:/images/icon_remove_hover.svg); }
#remove:pressed { icon: url(:/images/icon_remove_clicked.svg); }
)"));

	auto *layout = new QGridLayout(this);
	layout->setObjectName(QStringLiteral("AddressItemLayout"));
	layout->setHorizontalSpacing(8);
	layout->setVerticalSpacing(2);
	layout->setContentsMargins(8, 8, 8, 8);
	d->icon = new QSvgWidget(QStringLiteral(":/images/icon_Krypto_small.svg"), this);
	d->icon->setObjectName(QStringLiteral("icon"));
	d->icon->setFixedSize(32, 32);
	d->icon->setVisible(type == ContainerRecipient);
	d->name_ = new QLabel(this);
	d->name_->setObjectName(QStringLiteral("name"));
	d->name_->setFocusPolicy(Qt::TabFocus);
	d->name_->setWordWrap(true);
	// Rich text is needed for the span that setName writes, so whatever goes into this label must
	// be escaped there.
	d->name_->setTextFormat(Qt::RichText);
	d->idType = new QLabel(this);
	d->idType->setObjectName(QStringLiteral("idType"));
	d->idType->setFocusPolicy(Qt::TabFocus);
	// Label texts come from the container.
	d->idType->setTextFormat(Qt::PlainText);
	d->expire = new Label(this);
	d->expire->setObjectName(QStringLiteral("expire"));
	d->expire->setFocusPolicy(Qt::TabFocus);
	d->expire->setLabel(QStringLiteral("default"));
	d->expire->setTextFormat(Qt::PlainText);
	// Clicks on the texts fall through to the row, whose mouseReleaseEvent opens the details.
	for(QWidget *w : {static_cast<QWidget *>(d->name_), static_cast<QWidget *>(d->idType), static_cast<QWidget *>(d->expire)})
		w->setAttribute(Qt::WA_TransparentForMouseEvents);
	d->remove = new QPushButton(this);
	d->remove->setObjectName(QStringLiteral("remove"));
	d->remove->setMaximumSize(24, 24);
	d->remove->setIcon(QIcon(QStringLiteral(":/images/icon_remove.svg")));
	d->remove->setIconSize(QSize(20, 20));
	d->remove->setCursor(Qt::PointingHandCursor);
	d->add = new QToolButton(this);
	d->add->setObjectName(QStringLiteral("add"));
	d->add->setCursor(Qt::PointingHandCursor);
	d->decrypt = new QToolButton(this);
	d->decrypt->setObjectName(QStringLiteral("decrypt"));
	d->decrypt->setCursor(Qt::PointingHandCursor);
	layout->addWidget(d->icon, 0, 0, 2, 1);
	layout->addWidget(d->name_, 0, 1, 1, 3);
	layout->addWidget(d->idType, 1, 1);
	layout->addWidget(d->expire, 1, 2);
	layout->addItem(new QSpacerItem(40, 10, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 3);
	layout->addWidget(d->remove, 0, 4, 2, 1);
	layout->addWidget(d->add, 0, 5, 2, 1);
	layout->addWidget(d->decrypt, 0, 6, 2, 1);
	retranslateButtons();

	if(!key.cert.isNull())
	{
		const SslCertificate cert(key.cert);
		d->code = cert.personalCode();
		const QString given = cert.subjectInfo(QByteArrayLiteral("GN"));
		const QString surname = cert.subjectInfo(QByteArrayLiteral("SN"));
		// Both name parts must be present; otherwise the common name is used, as for a certificate
		// issued to an organisation.
		d->name = !given.isEmpty() && !surname.isEmpty() ? given + QLatin1Char(' ') + surname :
			cert.subjectInfo(QSslCertificate::CommonName);
		d->decrypt->hide();
		setCursor(Qt::PointingHandCursor);
	}
	else if(isUsable(key.lock))
	{
		// The name is the first of these that exists: the cn entry, the label entry, the raw label
		// text.
		const auto label = d->label();
		if(auto cn = label.find("cn"); cn != label.end())
			d->name = QString::fromStdString(cn->second);
		else if(auto l = label.find("label"); l != label.end())
			d->name = QString::fromStdString(l->second);
		else
			d->name = QString::fromStdString(key.lock.label);
		if(auto exp = label.find("server_exp"); exp != label.end())
		{
			const QDateTime when = fromSeconds(exp->second);
			// An unreadable time becomes the start of 1970, a valid date in the past. For a lock
			// that is not of type SERVER, updateDetails therefore reports "12x" as expired instead
			// of showing no expiry.
			d->expiry = when.isValid() ? when : QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
		}
		setCursor(Qt::PointingHandCursor);
	}

	connect(d->add, &QToolButton::clicked, this, [this] { Q_EMIT add(this); });
	connect(d->remove, &QPushButton::clicked, this, [this] { Q_EMIT remove(this); });
	// The pointer leads into this row's own key, so a receiver must not keep it beyond the life of
	// the row.
	connect(d->decrypt, &QToolButton::clicked, this, [this] { Q_EMIT decrypt(&d->key.lock); });
	setName();
	updateDetails();

	// A candidate can be added and the other two types removed, until stateChange adjusts the
	// remove button. Decrypt is offered for a password lock without a certificate.
	d->add->setVisible(type == Candidate);
	d->remove->setVisible(type != Candidate);
	d->decrypt->setVisible(key.lock.type == libarca::Lock::PASSWORD && key.cert.isNull());
}

AddressItem::~AddressItem()
{
	delete d;
}

const CryptoDoc::Key &AddressItem::key() const
{
	// The reference is valid as long as the row exists.
	return d->key;
}

void AddressItem::retranslateButtons()
{
	d->remove->setAccessibleName(tr("Remove"));
	d->add->setText(isEnabled() ? tr("Add") : tr("Added"));
	d->decrypt->setText(tr("Decrypt"));
}

void AddressItem::changeEvent(QEvent *event)
{
	switch(event->type())
	{
	case QEvent::LanguageChange:
		retranslateButtons();
		setName();
		updateDetails();
		break;
	// A disabled row reads "Added", so the text has to follow the enabled state as well as the
	// language.
	case QEvent::EnabledChange:
		d->add->setText(isEnabled() ? tr("Add") : tr("Added"));
		break;
	default:
		break;
	}
	Item::changeEvent(event);
}

void AddressItem::mouseReleaseEvent(QMouseEvent *event)
{
	// open() returns at once, so the handler does not wait for the dialog. The row is its parent,
	// and deleting the row deletes a dialog that is still open.
	Q_UNUSED(event)
	(new KeyDialog(d->key, this))->open();
}

void AddressItem::stateChange(ContainerState state)
{
	// A candidate never shows the remove button; for the other types it appears in the CryptoPlain
	// state and is hidden in the rest.
	if(d->type != Candidate)
		d->remove->setVisible(state == CryptoPlain);
}

void AddressItem::idChanged(const SslCertificate &cert)
{
	// Cleared first, so that a removed card or one with another key takes the mark away again.
	d->yourself = false;
	const libarca::Lock &lock = d->key.lock;
	if(lock.isPKI() && lock.hasParam(libarca::Lock::RecipientKey) && !cert.isNull())
	{
		// The card's key encoded as a recipient key is: the EC point or the PKCS#1 key.
		const CryptoDoc::Key own(cert);
		// Presence is checked on both sides before the bytes are compared, so two missing keys
		// never count as a match.
		d->yourself = own.lock.hasParam(libarca::Lock::RecipientKey) &&
			own.lock.bytesParam(libarca::Lock::RecipientKey) == lock.bytesParam(libarca::Lock::RecipientKey);
	}
	setName();
}

void AddressItem::initTabOrder(QWidget *previous)
{
	// The chain ends at the add button, which is also what lastTabWidget returns, so the next
	// widget can be linked on from there. Change the two together.
	setTabOrder(previous, d->name_);
	setTabOrder(d->name_, d->idType);
	setTabOrder(d->idType, d->expire);
	setTabOrder(d->expire, d->remove);
	setTabOrder(d->remove, d->add);
}

QWidget *AddressItem::lastTabWidget()
{
	return d->add;
}

void AddressItem::setName()
{
	// Looked up on each call, so the text follows a change of language.
	if(d->key.cert.isNull() && !isUsable(d->key.lock))
		d->name = tr("Unsupported cryptographic algorithm or recipient type");
	// The suffix goes onto a copy; adding it to d->code would repeat it at every refresh.
	QString code = d->code;
	if(d->yourself)
		code += tr(" (Yourself)");
	// Both values are passed in one arg call, which replaces the markers in a single pass, so a
	// name that contains "%2" stays as it is. Escaping keeps markup in the names from being
	// rendered.
	d->name_->setText(QStringLiteral("%1 <span style=\"font-weight:normal;\">%2</span>")
		.arg(d->name.toHtmlEscaped(), code.toHtmlEscaped()));
}

void AddressItem::setIdType(const SslCertificate &cert)
{
	// The type is a set of bits and the first match wins: a certificate with both the LumoIDType
	// and the IDCardType bit is shown as lumo-ID. With no match the label keeps its text.
	const int type = cert.type();
	if(type & SslCertificate::LumoIDType)
		d->idType->setText(tr("lumo-ID"));
	else if(type & SslCertificate::IDCardType)
		d->idType->setText(tr("ID-card"));
	else if(type & SslCertificate::MobileIDType)
		d->idType->setText(tr("mobile-ID"));
	else if(type & SslCertificate::EsealType)
	{
		// The usage for signatures is tested before client authentication, so a seal certificate
		// with both is named e-Seal.
		if(cert.keyUsage().contains(SslCertificate::NonRepudiation))
			d->idType->setText(tr("e-Seal"));
		else if(cert.enhancedKeyUsage().contains(SslCertificate::ClientAuth))
			d->idType->setText(tr("Authentication certificate"));
		else
			d->idType->setText(tr("Certificate for Encryption"));
	}
	const QDateTime now = QDateTime::currentDateTimeUtc();
	const bool expired = now < cert.effectiveDate() || now > cert.expiryDate() || cert.isBlacklisted();
	d->expire->setLabel(QStringLiteral("default"));
	d->expire->setText(QStringLiteral("%1 %2").arg(expired ? tr("Expired on") : tr("Expires on"),
		cert.expiryDate().toLocalTime().toString(QStringLiteral("dd.MM.yyyy"))));
}

void AddressItem::updateDetails()
{
	// Emptied first because the visibility set at the end depends on the text; a lock without an
	// expiry then shows no label.
	d->expire->clear();
	const libarca::Lock &lock = d->key.lock;
	auto showExpiry = [this](const QDateTime &until) {
		// The limit itself no longer counts: when the current time equals until, decryption is
		// shown as expired.
		if(QDateTime::currentDateTimeUtc() < until)
		{
			d->expire->setLabel(QStringLiteral("good"));
			d->expire->setText(QStringLiteral("%1 %2").arg(tr("Decryption is possible until:"),
				until.toLocalTime().toString(QStringLiteral("dd.MM.yyyy"))));
		}
		else
		{
			d->expire->setLabel(QStringLiteral("error"));
			d->expire->setText(tr("Decryption has expired"));
		}
	};
	if(!d->key.cert.isNull())
		setIdType(d->key.cert);
	else if(isUsable(lock))
	{
		const auto label = d->label();
		// An ARCA1 lock is described by the certificate that KeyDialog obtains from the key, not
		// by label entries.
		if(lock.type == libarca::Lock::ARCA1)
			setIdType(KeyDialog::certificateOf(d->key));
		else
		{
			// The type is translated at run time. Its translatable values are registered in
			// labelTypes above, and a type without a translation appears as it stands in the
			// label.
			const auto type = label.find("type");
			d->idType->setText(type == label.end() ? QString() : tr(type->second.c_str()));
		}
		const auto exp = label.find("server_exp");
		// A SERVER lock is judged by the label directly, so an unreadable time leaves the expiry
		// empty; other types use the date stored by the constructor.
		if(lock.type == libarca::Lock::SERVER && exp != label.end() && !exp->second.empty())
		{
			if(const QDateTime until = fromSeconds(exp->second); until.isValid())
				showExpiry(until);
		}
		else if(lock.type != libarca::Lock::SERVER && d->expiry.isValid())
			showExpiry(d->expiry);
	}
	else
	{
		d->idType->setText(QStringLiteral("Unsupported"));
		d->expire->hide();
	}
	// Labels without text are hidden, so they leave no padded box and no empty tab stop.
	d->idType->setHidden(d->idType->text().isEmpty());
	d->expire->setHidden(d->expire->text().isEmpty());
}
