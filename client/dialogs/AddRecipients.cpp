/*
 * Lets the user pick certificates to encrypt for, with candidates in the left pane and chosen ones
 * in the right. A typed term or history entries become LDAP queries whose answers come back
 * through signals, pass a filter and turn into candidate rows; file and card certificates enter at
 * addCandidate. addRecipient does the choosing: it asks about expiry and trust, appends to the key
 * list, adds a right-hand row, records the history and disables the candidate. The key list
 * decides what counts as a duplicate. Each query pushes a wait cursor that its answer or error
 * pops.
 */
#include "AddRecipients.h"

#include "AddressItem.h"
#include "ApplicationServices.h"
#include "CertificateHistory.h"
#include "CheckConnection.h"
#include "DialogStyle.h"
#include "FileDialog.h"
#include "HistoryList.h"
#include "IKValidator.h"
#include "ItemList.h"
#include "LdapSearch.h"
#include "Overlay.h"
#include "QSigner.h"
#include "Settings.h"
#include "SslCertificate.h"
#include "TokenData.h"
#include "WarningDialog.h"

#include <QtCore/QDateTime>
#include <QtCore/QEvent>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QPointer>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryFile>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QPushButton>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

namespace {

// Directories used when the central configuration names none.
const char defaultCompanyUrl[] = "ldaps://ldap-corp.torvik.example";
const char *const defaultPersonUrls[] = {
	"ldaps://ldap.torvik.example",
	"ldaps://ldap.torvik.example/o=Identity card of XQ citizen,c=XQ",
};

// Deleters for unique_ptr, so the OpenSSL handles are released on every return path.
struct X509Free { void operator()(X509 *x) const { X509_free(x); } };
struct StoreFree { void operator()(X509_STORE *s) const { X509_STORE_free(s); } };
struct StoreCtxFree { void operator()(X509_STORE_CTX *c) const { X509_STORE_CTX_free(c); } };

// Converts through DER. The result is null when the bytes do not parse, so callers test it before
// use.
std::unique_ptr<X509, X509Free> toX509(const QSslCertificate &cert)
{
	const QByteArray der = cert.toDer();
	// d2i_X509 advances the pointer it is given, hence a separate variable; der must outlive the
	// call.
	const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
	return std::unique_ptr<X509, X509Free>(d2i_X509(nullptr, &p, long(der.size())));
}

// Whether the certificate alone chains to one of the CAs of "CERT-BUNDLE"; its own expiry
// does not count (the caller settled that). A store of its own: no process-wide trust
// setting is touched.
bool isTrusted(const QSslCertificate &cert)
{
	auto x = toX509(cert);
	std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
	std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(X509_STORE_CTX_new());
	if(!x || !store || !ctx)
		return false;
	// X509_STORE_add_cert takes its own reference, so c may be freed at the end of each round. A
	// CA that does not parse is left out.
	for(const QSslCertificate &ca : CheckConnection::sslConfiguration().caCertificates())
		if(auto c = toX509(ca))
			X509_STORE_add_cert(store.get(), c.get());
	// Called for each verification step. Depth 0 is the certificate itself: its expiry is turned
	// into success, while an expired CA at depth 1 or above still fails the chain.
	X509_STORE_set_verify_cb(store.get(), [](int ok, X509_STORE_CTX *c) {
		return ok || (X509_STORE_CTX_get_error(c) == X509_V_ERR_CERT_HAS_EXPIRED &&
			X509_STORE_CTX_get_error_depth(c) == 0) ? 1 : 0;
	});
	// The last argument would be extra untrusted intermediates. With none passed, a chain can only
	// be built from the CAs put in the store above.
	if(X509_STORE_CTX_init(ctx.get(), store.get(), x.get(), nullptr) != 1)
		return false;
	return X509_verify_cert(ctx.get()) == 1;
}

// Either usage will do: RSA keys encrypt the content key directly (key encipherment), elliptic
// curve keys derive a shared secret (key agreement).
bool canEncrypt(const SslCertificate &cert)
{
	const auto usage = cert.keyUsage();
	return usage.contains(SslCertificate::KeyEncipherment) || usage.contains(SslCertificate::KeyAgreement);
}

}

class AddRecipients::Private
{
public:
	ItemList *leftPane = nullptr;
	ItemList *rightPane = nullptr;
	QPushButton *fromCard = nullptr;
	QPushButton *fromFile = nullptr;
	QPushButton *fromHistory = nullptr;
	QPushButton *cancel = nullptr;
	QPushButton *confirm = nullptr;

	// The chosen keys in the order of choosing, each at most once. addRecipient and
	// removeRecipient are the places that change it, and they set the confirm button to match.
	QList<CryptoDoc::Key> keys;
	QList<LdapSearch *> personSearch;
	LdapSearch *companySearch = nullptr;
	// Directory answers still to come, of every search running; each holds one wait
	// cursor on the application's stack.
	int outstanding = 0;
	// Holds the configured directory CAs as PEM. The file is removed together with this object, so
	// its name stays usable while the dialog lives.
	QTemporaryFile caFile;
	HistoryList history;
	// The last save of the history failed (and was reported).
	bool historyFailed = false;
};

AddRecipients::AddRecipients(ItemList *containerRecipients, QWidget *parent)
	: QDialog(parent)
	, d(new Private)
{
	d->history.load(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/certhistory.xml"));

	QString caFileName;
	const QJsonArray cas = ApplicationServices::centralConfigValue("LDAP-CERTS").toArray();
	if(!cas.isEmpty() && d->caFile.open())
	{
		// The configuration carries base64 DER, the file gets concatenated PEM. Entries that do
		// not decode to a certificate are skipped.
		for(const QJsonValue &value : cas)
		{
			const QSslCertificate ca(QByteArray::fromBase64(value.toString().toLatin1()), QSsl::Der);
			if(!ca.isNull())
				d->caFile.write(ca.toPem());
		}
		// Closing flushes the data, so that a reader opening the file by name sees all of it;
		// QTemporaryFile keeps the file on disk after close.
		d->caFile.close();
		caFileName = d->caFile.fileName();
	}
	const QJsonValue corp = ApplicationServices::centralConfigValue("LDAP-CORP-URL");
	d->companySearch = new LdapSearch(corp.isString() ? corp.toString() : QString::fromLatin1(defaultCompanyUrl),
		caFileName, this);
	for(const QJsonValue &url : ApplicationServices::centralConfigValue("LDAP-PERSON-URLS").toArray())
		d->personSearch.append(new LdapSearch(url.toString(), caFileName, this));
	// A missing value, a value that is not an array and an empty array all end here, since toArray
	// then yields nothing.
	if(d->personSearch.isEmpty())
	{
		for(const char *url : defaultPersonUrls)
			d->personSearch.append(new LdapSearch(QString::fromLatin1(url), caFileName, this));
	}

	setObjectName(QStringLiteral("AddRecipients"));
	setWindowModality(Qt::WindowModal);
	setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
	resize(880, 480);
	setMinimumSize(880, 480);
	setStyleSheet(QStringLiteral(R"(
* { color: #07142A; font-family: Roboto, Helvetica; font-size: 14px; }
#AddRecipients { background-color: #FFFFFF; }
#leftPane, #rightPane { background-color: #FFFFFF; }
#leftPane { border-right: 1px solid #E7EAEF; }
#navigationArea { border-top: 1px solid #E7EAEF; background-color: #F3F5F7; }
#navigationArea QPushButton { padding: 10px 12px; border: 1px solid transparent; border-radius: 4px;
	font-size: 12px; font-weight: 700; color: #2F70B6; background-color: transparent; }
#navigationArea QPushButton:hover, #navigationArea QPushButton:focus { background-color: #EAF1F8; }
#navigationArea QPushButton:pressed { background-color: #BFD3E8; }
#navigationArea QPushButton:disabled { color: #82A9D3; }
#navigationArea QPushButton:default { color: #FFFFFF; background-color: #2F70B6; }
#navigationArea QPushButton:default:hover, #navigationArea QPushButton:default:focus { background-color: #2B66A6; }
#navigationArea QPushButton:default:pressed { background-color: #215081; }
#navigationArea QPushButton:default:disabled { color: #FFFFFF; background-color: #82A9D3; }
#navigationArea #cancel { border-color: #AD2A45; color: #AD2A45; }
#navigationArea #cancel:hover, #navigationArea #cancel:focus { background-color: #F5EBED; }
#navigationArea #cancel:pressed { background-color: #E1C1C6; }
)"));

	auto *layout = new QGridLayout(this);
	layout->setObjectName(QStringLiteral("AddRecipientsLayout"));
	layout->setSpacing(0);
	layout->setContentsMargins(0, 0, 0, 0);
	d->leftPane = new ItemList(this);
	d->leftPane->setObjectName(QStringLiteral("leftPane"));
	d->rightPane = new ItemList(this);
	d->rightPane->setObjectName(QStringLiteral("rightPane"));
	layout->addWidget(d->leftPane, 0, 0);
	layout->addWidget(d->rightPane, 0, 1);

	QHBoxLayout *navigation = nullptr;
	QWidget *navigationArea = DialogStyle::addNavigationArea(this, &navigation);
	auto button = [navigationArea](const char *name) {
		QPushButton *b = DialogStyle::button(navigationArea, name);
		b->setCursor(Qt::PointingHandCursor);
		return b;
	};
	d->fromCard = button("fromCard");
	d->fromCard->setEnabled(false);
	d->fromFile = button("fromFile");
	d->fromHistory = button("fromHistory");
	d->cancel = button("cancel");
	d->confirm = button("confirm");
	d->confirm->setEnabled(false);
	d->confirm->setDefault(true);
	navigation->addWidget(d->fromCard);
	navigation->addWidget(d->fromFile);
	navigation->addWidget(d->fromHistory);
	navigation->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
	// In a layout that starts empty the three source buttons take positions 0 to 2, so 3 is the
	// spacer: it takes the spare width and pushes cancel and confirm to the far side.
	navigation->setStretch(3, 1);
	auto *actions = new QHBoxLayout;
	actions->setObjectName(QStringLiteral("actionLayout"));
	actions->setSpacing(16);
	actions->addWidget(d->cancel);
	actions->addWidget(d->confirm);
	navigation->addLayout(actions);
	layout->addWidget(navigationArea, 1, 0, 1, 2);
	if(parent)
		new Overlay(this, parent);

	// QT_TRANSLATE_NOOP only marks the text for extraction under the ItemList context; the literal
	// is handed over untranslated.
	d->leftPane->init(ToAddAddresses, QT_TRANSLATE_NOOP("ItemList", "Add recipients"));
	d->rightPane->init(AddedAddresses, QT_TRANSLATE_NOOP("ItemList", "Added recipients"));
	retranslate();

	connect(d->confirm, &QPushButton::clicked, this, &AddRecipients::accept);
	connect(d->cancel, &QPushButton::clicked, this, &AddRecipients::reject);
	connect(this, &AddRecipients::finished, this, &AddRecipients::close);
	connect(d->leftPane, &ItemList::search, this, &AddRecipients::onSearch);
	// All directories report to the same two slots. What tells the answers apart is the userData
	// sent with each query.
	for(LdapSearch *ldap : d->personSearch + QList<LdapSearch *>{d->companySearch})
	{
		connect(ldap, &LdapSearch::searchResult, this, &AddRecipients::showSearchResult);
		connect(ldap, &LdapSearch::error, this, &AddRecipients::showError);
	}
	connect(d->leftPane, &ItemList::add, this, &AddRecipients::addAll);
	connect(d->rightPane, &ItemList::removed, d->rightPane, &ItemList::removeItem);
	connect(d->fromCard, &QPushButton::clicked, this, &AddRecipients::addFromCard);
	// The signal reports later changes only, so the button's first state is read from the current
	// token.
	if(QSigner *s = QSigner::instance())
	{
		connect(s, &QSigner::authDataChanged, this, &AddRecipients::updateFromCard);
		d->fromCard->setEnabled(!s->authToken().cert().isNull());
	}
	connect(d->fromFile, &QPushButton::clicked, this, &AddRecipients::addFromFile);
	connect(d->fromHistory, &QPushButton::clicked, this, &AddRecipients::showHistory);

	// Passing false skips the expiry and trust questions: these recipients are already in the
	// container. They still enter the key list, enable confirm and are recorded in the history.
	if(containerRecipients)
	{
		for(Item *item : containerRecipients->items())
			addRecipient(item, false);
	}
}

// Searches may still be unanswered here, and their cursors would stay on the application's stack.
// They are popped before d goes, because the counter lives there.
AddRecipients::~AddRecipients()
{
	while(d->outstanding > 0)
		popWaitCursor();
	delete d;
}

void AddRecipients::retranslate()
{
	d->fromCard->setText(tr("Certificate from card"));
	d->fromFile->setText(tr("Certificate from file"));
	d->fromHistory->setText(tr("Latest used certificate"));
	d->cancel->setText(tr("Cancel"));
	d->confirm->setText(tr("Confirm"));
}

void AddRecipients::changeEvent(QEvent *event)
{
	if(event->type() == QEvent::LanguageChange)
		retranslate();
	QDialog::changeEvent(event);
}

// The button doubles as the state: addRecipient enables it, removeRecipient disables it with the
// last key.
bool AddRecipients::isUpdated() const
{
	return d->confirm->isEnabled();
}

// Read from the rows of the right pane rather than from d->keys, which keeps the order of
// choosing. Rows that are no AddressItem are skipped.
QList<CryptoDoc::Key> AddRecipients::keys() const
{
	QList<CryptoDoc::Key> result;
	for(Item *item : d->rightPane->items())
		if(auto *address = qobject_cast<AddressItem *>(item))
			result.append(address->key());
	return result;
}

// Works in a single pass over the input, so the backslashes it inserts are not escaped again. "Foo
// (X*)" becomes "Foo \28X\2a\29"; text without special characters comes back unchanged.
QString AddRecipients::escapeFilterValue(const QString &term)
{
	QString value;
	value.reserve(term.size());
	for(const QChar c : term)
	{
		switch(c.unicode())
		{
		case '\\': value += QLatin1String("\\5c"); break;
		case '*': value += QLatin1String("\\2a"); break;
		case '(': value += QLatin1String("\\28"); break;
		case ')': value += QLatin1String("\\29"); break;
		case 0: value += QLatin1String("\\00"); break;
		default: value += c; break;
		}
	}
	return value;
}

// Called before the query is sent, so that an answer arriving at once already finds itself
// counted.
void AddRecipients::pushWaitCursor()
{
	QGuiApplication::setOverrideCursor(Qt::WaitCursor);
	++d->outstanding;
}

void AddRecipients::popWaitCursor()
{
	// Only what this dialog pushed: another window's cursor stays.
	if(d->outstanding <= 0)
		return;
	--d->outstanding;
	QGuiApplication::restoreOverrideCursor();
}

// Returns -1 when the key is not chosen; callers compare with >= 0.
int AddRecipients::indexOfKey(const CryptoDoc::Key &key) const
{
	return int(d->keys.indexOf(key));
}

// Returns null when no row holds the key. The row belongs to the list.
AddressItem *AddRecipients::itemForKey(ItemList *list, const CryptoDoc::Key &key)
{
	for(Item *item : list->items())
	{
		auto *address = qobject_cast<AddressItem *>(item);
		if(address && address->key() == key)
			return address;
	}
	return nullptr;
}

// Only a typed search clears the pane here. searchHistory clears it once itself and then calls
// search several times, so that the results add up.
void AddRecipients::onSearch(const QString &term)
{
	d->leftPane->clear();
	search(term, false, {});
}

// Picks directory and filter from the form of the term. 11 digits are a personal code and go to
// every person directory; 8 digits, such as 12345678, give (serialNumber=12345678) in the company
// directory; anything else, such as "Foo AS", gives (cn=*Foo AS*) there. With select set, matching
// results are chosen at once, limited to the given type unless that is empty.
void AddRecipients::search(const QString &term, bool select, const QString &type)
{
	QVariantMap userData {
		{QStringLiteral("type"), type},
		{QStringLiteral("select"), select},
	};
	// Escaping leaves digits alone, so the length tests below see the true number of digits.
	const QString cleanTerm = escapeFilterValue(term.simplified());
	bool isNumber = false;
	cleanTerm.toULongLong(&isNumber, 10);
	if(isNumber && cleanTerm.size() == 11)
	{
		// Refused before any cursor is pushed, so this return needs no pop.
		if(!IKValidator::isValid(cleanTerm))
		{
			WarningDialog::create(this)->withTitle(tr("Personal code is not valid!"))->open();
			return;
		}
		// Comes back with the answer and makes showSearchResult accept client authentication
		// certificates, which it drops for company searches.
		userData[QStringLiteral("personSearch")] = true;
		// Each directory answers on its own, so each query gets its own cursor: two directories
		// raise outstanding by 2.
		for(LdapSearch *ldap : std::as_const(d->personSearch))
		{
			pushWaitCursor();
			ldap->search(QStringLiteral("(serialNumber=PNOXQ-%1)").arg(cleanTerm), userData);
		}
		return;
	}
	pushWaitCursor();
	if(isNumber && cleanTerm.size() == 8)
		d->companySearch->search(QStringLiteral("(serialNumber=%1)").arg(cleanTerm), userData);
	else
		d->companySearch->search(QStringLiteral("(cn=*%1*)").arg(cleanTerm), userData);
}

// Takes one directory's answer. Certificates unable to encrypt, server certificates and Mobile-ID
// ones are dropped; the rest become candidates.
void AddRecipients::showSearchResult(const QList<QSslCertificate> &result, int resultCount, const QVariantMap &userData)
{
	const bool personSearch = userData.value(QStringLiteral("personSearch")).toBool();
	const bool select = userData.value(QStringLiteral("select")).toBool();
	const QString type = userData.value(QStringLiteral("type")).toString();
	for(const SslCertificate cert : result)
	{
		const auto usage = cert.enhancedKeyUsage();
		if(!canEncrypt(cert) || usage.contains(SslCertificate::ServerAuth) ||
			(!personSearch && usage.contains(SslCertificate::ClientAuth)) || cert.type() == SslCertificate::MobileIDType)
			continue;
		// An empty type matches everything; a history search passes the entry's type, so other
		// certificates of the same holder are listed but not chosen.
		addCandidate(cert, select && (type.isEmpty() || type == historyTypeOf(cert)));
	}
	// Has to precede the test for outstanding == 0 below. With two directories the first empty
	// answer leaves 1 and stays silent; the second leaves 0, and only then is the user told that
	// nothing was found.
	popWaitCursor();
	// The hint appears from 50 results upward and takes precedence over the message for an empty
	// list.
	if(resultCount > 49)
	{
		WarningDialog::create(this)
			->withText(tr("The name you were looking for gave too many results, please refine your search."))
			->open();
	}
	else if(d->outstanding == 0 && d->leftPane->items().isEmpty())
	{
		WarningDialog::create(this)
			->withTitle(tr("Person or company does not own a valid certificate"))
			->withText(tr("It is necessary to have a valid certificate for encryption.<br /><a href='%1'>Read more about it</a>.")
				.arg(tr("https://www.torvik.example/en/scrivo4/help/encryption/")))
			->open();
	}
}

// An error is that query's answer too, so it pops the cursor just as a result does.
void AddRecipients::showError(const QString &title, const QString &details)
{
	popWaitCursor();
	WarningDialog::create(this)->withTitle(title)->withDetails(details)->open();
}

// Shows the certificate at most once: when two directories return the same one, the second finds
// the existing row. A row whose key is already chosen starts disabled.
void AddRecipients::addCandidate(const SslCertificate &cert, bool select)
{
	const CryptoDoc::Key key(cert);
	AddressItem *row = itemForKey(d->leftPane, key);
	if(!row)
	{
		row = new AddressItem(key, AddressItem::Candidate, d->leftPane);
		d->leftPane->addWidget(row);
		row->setDisabled(indexOfKey(key) >= 0);
		connect(row, &Item::add, this, [this](Item *item) { addRecipient(item, true); });
		// The list's own "Add all", not a row's "Add".
		if(auto *addAll = d->leftPane->widget()->findChild<QWidget *>(QStringLiteral("add"), Qt::FindDirectChildrenOnly))
			addAll->show();
	}
	// Also reached for a row that existed before; addRecipient ignores a key that is already
	// chosen.
	if(select)
		addRecipient(row, true);
}

// Moves a candidate or container recipient to the chosen side; a key already chosen is ignored.
// With update set the user may be asked up to two questions, and any answer but Yes leaves
// everything unchanged.
void AddRecipients::addRecipient(Item *item, bool update)
{
	QPointer<AddressItem> address = qobject_cast<AddressItem *>(item);
	if(!address || indexOfKey(address->key()) >= 0)
		return;
	// Copied before the questions: the row may be gone when they return, and nothing below touches
	// it again.
	const CryptoDoc::Key key = address->key();
	const SslCertificate cert(key.cert);
	if(update)
	{
		const QDateTime expiry = cert.expiryDate();
		// A certificate without a readable expiry date is treated as expired, and so is one
		// expiring at this very moment.
		if(!expiry.isValid() || expiry <= QDateTime::currentDateTimeUtc())
		{
			// With both settings on an expired certificate is refused outright; otherwise the user
			// decides.
			if(Settings::ARCA2_DEFAULT.value() && Settings::ARCA2_USE_KEYSERVER.value())
			{
				WarningDialog::create(this)
					->withTitle(tr("Failed to add certificate"))
					->withText(tr("An expired certificate cannot be used for encryption."))
					->open();
				return;
			}
			if(WarningDialog::create(this)
					->withText(tr("Are you sure that you want use certificate for encrypting, which expired on %1?<br />"
						"When decrypter has updated certificates then decrypting is impossible.")
						.arg(expiry.toUTC().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))))
					->setCancelText(WarningDialog::No)
					->addButton(WarningDialog::Yes, QDialogButtonBox::Yes)
					->exec() != QDialogButtonBox::Yes)
				return;
		}
		// Evaluated left to right, so the question appears only for an untrusted chain. isTrusted
		// overlooks the certificate's own expiry, so a user who has just accepted that is not
		// asked about it a second time.
		if(!isTrusted(cert) &&
			WarningDialog::create(this)
				->withText(tr("Recipient’s certification chain contains certificates that are not trusted. Continue with encryption?"))
				->setCancelText(WarningDialog::No)
				->addButton(WarningDialog::Yes, QDialogButtonBox::Yes)
				->exec() != QDialogButtonBox::Yes)
			return;
		// The questions ran event loops: the choice may have been made meanwhile.
		if(indexOfKey(key) >= 0)
			return;
	}

	d->keys.append(key);
	// The right pane gets an item of its own; the candidate stays in the left pane and is only
	// disabled.
	auto *chosen = new AddressItem(key, AddressItem::ChosenRecipient, d->rightPane);
	connect(chosen, &Item::remove, this, &AddRecipients::removeRecipient);
	d->rightPane->addWidget(chosen);
	d->confirm->setEnabled(true);

	// Keys taken from a container may carry no certificate, and then there is nothing to record.
	if(!key.cert.isNull())
	{
		const HistoryCertData entry {
			cert.subjectInfo(QSslCertificate::CommonName),
			historyTypeOf(cert),
			cert.issuerInfo(QSslCertificate::CommonName).join(QLatin1Char(' ')),
			cert.expiryDate().toLocalTime().toString(QStringLiteral("dd.MM.yyyy")),
		};
		if(!d->history.contains(entry))
		{
			d->history.append(entry);
			// One report for a run of failures, not one per recipient.
			d->historyFailed = !CertificateHistory::save(d->history, this, !d->historyFailed);
		}
	}
	// Looked up by key, since the item passed in may be a container row or already deleted.
	if(AddressItem *candidate = itemForKey(d->leftPane, key))
		candidate->setDisabled(true);
}

// Works on a snapshot of guarded pointers. Each addRecipient can run event loops in which rows are
// deleted; those pointers turn null and are skipped.
void AddRecipients::addAll()
{
	QList<QPointer<Item>> rows;
	for(Item *item : d->leftPane->items())
		rows.append(item);
	for(const QPointer<Item> &row : rows)
		if(row)
			addRecipient(row, true);
}

// Makes the candidate, if still listed, available again and forgets the key. Taking the row off
// the right pane is left to the pane's removed signal, connected in the constructor.
void AddRecipients::removeRecipient(Item *item)
{
	auto *address = qobject_cast<AddressItem *>(item);
	if(!address)
		return;
	if(AddressItem *candidate = itemForKey(d->leftPane, address->key()))
		candidate->setDisabled(false);
	d->keys.removeAll(address->key());
	d->confirm->setEnabled(!d->keys.isEmpty());
}

void AddRecipients::addFromFile()
{
	const QString file = FileDialog::getOpenFileName(this, windowTitle(), {}, tr("Certificates (*.cer *.crt *.pem)"));
	if(file.isEmpty())
		return;
	QFile f(file);
	if(!f.open(QFile::ReadOnly))
	{
		WarningDialog::create(this)->withTitle(tr("Failed to read certificate"))->open();
		return;
	}
	const QByteArray data = f.readAll();
	// value(0) gives a null certificate when the data holds no PEM, and DER is tried next. Of
	// several PEM certificates only the first is used.
	SslCertificate cert(QSslCertificate::fromData(data, QSsl::Pem).value(0));
	if(cert.isNull())
		cert = QSslCertificate(data, QSsl::Der);
	if(cert.isNull())
	{
		WarningDialog::create(this)->withTitle(tr("Failed to read certificate"))->open();
		return;
	}
	// Checked here because a file does not pass the filter in showSearchResult.
	if(!canEncrypt(cert))
	{
		WarningDialog::create(this)->withTitle(tr("This certificate cannot be used for encryption"))->open();
		return;
	}
	addCandidate(cert, true);
}

void AddRecipients::addFromCard()
{
	if(QSigner *s = QSigner::instance())
		addCandidate(s->authToken().cert(), true);
}

// Only the button follows the card: a recipient already chosen from it stays chosen.
void AddRecipients::updateFromCard(const TokenData &token)
{
	d->fromCard->setEnabled(!token.cert().isNull());
}

void AddRecipients::showHistory()
{
	auto *dialog = new CertificateHistory(d->history, this);
	// open() returns at once, so the selection arrives through this signal.
	connect(dialog, &CertificateHistory::addSelectedCerts, this, &AddRecipients::searchHistory);
	dialog->open();
}

// Repeats a search for each picked entry and chooses the matches of the entry's type. An empty
// selection leaves the pane as it is.
void AddRecipients::searchHistory(const QList<HistoryCertData> &entries)
{
	if(entries.isEmpty())
		return;
	d->leftPane->clear();
	for(const HistoryCertData &entry : entries)
	{
		// Types "1" and "3" are searched by the whole common name. For the others the third
		// comma-separated part is the term: "A,B,123" searches for "123".
		const bool byName = entry.type == QLatin1String("1") || entry.type == QLatin1String("3");
		search(byName ? entry.CN : entry.CN.split(QLatin1Char(',')).value(2), true, entry.type);
	}
}
