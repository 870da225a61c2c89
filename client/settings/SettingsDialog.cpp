/*
 * Shows the stored settings in a paged dialog and writes most changes back as they are made. The
 * constructor fills the widgets from Settings and the central configuration before it connects the
 * handlers that store them, so loading does not count as an edit. Proxy fields work differently:
 * saveProxy() stores them when the dialog finishes or a connection check begins. The diagnostics
 * report runs on a pool thread and comes back through queued signals guarded by a run number.
 * Private carries what the methods share: the form, the key server list, the current report and
 * the pending quit.
 */
#include "SettingsDialog.h"

#include "SettingsDialogForm.h"

#include "ApplicationServices.h"
#include "CertLabel.h"
#include "CertificateDetails.h"
#include "CheckConnection.h"
#include "ComboBox.h"
#include "Configuration.h"
#include "Diagnostics.h"
#include "FadeInNotification.h"
#include "FileDialog.h"
#include "FirstRun.h"
#include "LineEdit.h"
#include "LogFolder.h"
#include "Overlay.h"
#include "ScrivoConf.h"
#include "Settings.h"
#include "SslCertificate.h"
#include "ThreadSanitizer.h"
#include "WarningDialog.h"

#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QThreadPool>
#include <QtCore/QUuid>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtSvgWidgets/QSvgWidget>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>

#include <memory>

Q_LOGGING_CATEGORY(settingsLog, "qscrivo4.SettingsDialog")

namespace {

// Whether this file exists decides if the diagnostics page offers to save logs; see showPage() and
// saveLog().
const QString LibraryLog = QStringLiteral("libscrivopp.log");

// The application's own log: "qscrivo4.log" in the per-user log folder.
QString applicationLog()
{
	return QCoreApplication::applicationName() + QStringLiteral(".log");
}

// The text form in which the certificate options are stored; fromBase64() is its inverse.
QByteArray base64(const QSslCertificate &cert)
{
	return cert.toDer().toBase64();
}

// An empty or undecodable value gives a null certificate, which updateCert() takes as "nothing to
// show".
QSslCertificate fromBase64(const QByteArray &value)
{
	return QSslCertificate(QByteArray::fromBase64(value), QSsl::Der);
}

// Without a configuration object the standard source's address is used, so a connection check
// still has a target.
QUrl configurationUrl()
{
	Configuration *conf = ApplicationServices::configuration();
	return conf ? conf->url() : Configuration::Source::standard().url;
}

// The servers of the central "ARCA2-CONF" in the document's member order.
QStringList keyServerOrder(const QJsonObject &servers)
{
	QStringList order;
	if(Configuration *conf = ApplicationServices::configuration())
	{
		// QJsonObject sorts its keys, so the order comes from the configuration's own member list.
		// If the document lists "b" before "a", the result is "b", "a", while keys() alone would
		// give "a", "b". Names that are not in servers are passed over.
		for(const QString &id : conf->memberNames(QLatin1String("ARCA2-CONF")))
		{
			if(servers.contains(id))
				order.append(id);
		}
	}
	// Servers the member list did not name are added in key order. With no configuration object
	// this loop supplies the whole list, so no server is lost.
	for(const QString &id : servers.keys())
	{
		if(!order.contains(id))
			order.append(id);
	}
	return order;
}

// A manual text value: the stored setting, else what the library's own configuration holds.
// The library's value is read past the program's override, which answers the system's proxy
// while that is in use (a member pointer would still dispatch to it).
QString storedProxyValue(const Settings::Option<QString> &option, std::string (*base)(const scrivo::XmlConfV5 &))
{
	// The test is whether the option is set, not whether it is empty: a stored empty text wins
	// over the library's value.
	if(option.isSet())
		return option.value();
	const scrivo::XmlConfV5 *conf = scrivo::XmlConfV5::instance();
	return conf ? QString::fromStdString(base(*conf)) : QString();
}

} // namespace

// Created by the constructor and deleted as the destructor's last step, so slots and lambdas of
// the living dialog can use it without a check.
class SettingsDialog::Private
{
public:
	Ui::SettingsDialog ui;
	// "ARCA2-CONF" as the dialog was built.
	QJsonObject keyServers;
	// The report run whose results the view shows; earlier runs are ignored.
	quint64 reportRun = 0;
	// The newest report, shared with the pool thread that runs it. Whoever lets go last
	// deletes it: this dialog on its own thread, or the pool thread once nothing here is
	// connected to it any more.
	std::shared_ptr<Diagnostics> report;
	// The wait cursor of a report that has not finished yet.
	bool waitCursor = false;
	// The user asked to restart: the program quits once the dialog is gone.
	bool quit = false;
};

// The parent must not be null: its window is passed to the overlay and its geometry centres the
// dialog. The page argument is an id from the menu array further down.
SettingsDialog::SettingsDialog(int page, QWidget *parent)
	: QDialog(parent)
	, d(new Private)
{
	Ui::SettingsDialog &ui = d->ui;
	new Overlay(this, parent->window());
	ui.setupUi(this);
	setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
	QRect frame = geometry();
	frame.moveCenter(parent->geometry().center());
	move(frame.topLeft());

	for(QLineEdit *w : findChildren<QLineEdit*>())
		w->setAttribute(Qt::WA_MacShowFocusRect, false);
	for(QRadioButton *w : findChildren<QRadioButton*>())
		w->setAttribute(Qt::WA_MacShowFocusRect, false);
	for(QCheckBox *w : findChildren<QCheckBox*>())
		w->setAttribute(Qt::WA_MacShowFocusRect, false);
	for(QToolButton *w : findChildren<QToolButton*>())
		w->setCursor(Qt::PointingHandCursor);
	for(QPushButton *w : findChildren<QPushButton*>())
	{
		w->setCursor(Qt::PointingHandCursor);
		// Push buttons in a QDialog are auto-default, so pressing Enter in a text field would
		// otherwise click one of them.
		w->setAutoDefault(false);
	}

	selectLanguage();
	// buttonClicked comes from user clicks and not from setChecked(), so selectLanguage() can set
	// the buttons without starting another language change.
	connect(ui.langGroup, &QButtonGroup::buttonClicked, this, [this](QAbstractButton *button) {
		changeLanguage(button->property("lang").toString());
	});

	// General: these three ignore locks.
	ui.chkShowPrintSummary->setChecked(Settings::SHOW_PRINT_SUMMARY);
	connect(ui.chkShowPrintSummary, &QCheckBox::toggled, this, &SettingsDialog::togglePrinting);
	connect(ui.chkShowPrintSummary, &QCheckBox::toggled, this, [](bool checked) { Settings::SHOW_PRINT_SUMMARY.assign(checked); });
	ui.chkRoleAddressInfo->setChecked(Settings::ROLE_ADDRESS_INFO);
	connect(ui.chkRoleAddressInfo, &QCheckBox::toggled, this, [](bool checked) { Settings::ROLE_ADDRESS_INFO.assign(checked); });
	ui.chkDefaultLTA->setChecked(Settings::DEFAULT_LTA);
	connect(ui.chkDefaultLTA, &QCheckBox::toggled, this, [](bool checked) { Settings::DEFAULT_LTA.assign(checked); });

	setupServicePages();
	setupEncryptionPage();
	setupProxyPage();

	ui.structureFunds->load(QStringLiteral(":/images/funding_logo.svg"));

	ui.chkLibscrivoppDebug->setChecked(Settings::LIBSCRIVOPP_DEBUG);
	// Connected after the box is set, because this handler does more than store a value: it
	// creates the log file and asks for a restart.
	connect(ui.chkLibscrivoppDebug, &QCheckBox::toggled, this, &SettingsDialog::setOneTimeLogging);

	connect(ui.btNavClose, &QPushButton::clicked, this, &SettingsDialog::accept);
	// finished follows both accept() and reject(). Slots run in the order they were connected, and
	// setupProxyPage() has already connected saveProxy(), so the proxy is stored before close()
	// runs.
	connect(this, &SettingsDialog::finished, this, &SettingsDialog::close);
	connect(ui.btnCheckConnection, &QPushButton::clicked, this, &SettingsDialog::checkConnection);
	connect(ui.btnFirstRun, &QPushButton::clicked, this, &SettingsDialog::showFirstRun);
	// The configuration object can outlive this dialog; with the dialog as receiver, the
	// connection ends when the dialog is destroyed.
	if(Configuration *conf = ApplicationServices::configuration())
		connect(conf, &Configuration::finished, this, &SettingsDialog::configurationUpdated);
	connect(ui.btnRefreshConfig, &QPushButton::clicked, this, &SettingsDialog::refreshConfiguration);
	connect(ui.btnNavUseByDefault, &QPushButton::clicked, this, &SettingsDialog::useDefaultSettings);
	connect(ui.btnNavSaveReport, &QPushButton::clicked, this, [this] {
		saveFile(this, QStringLiteral("diagnostics.txt"), d->ui.txtDiagnostics->toPlainText().toUtf8());
	});
	connect(ui.btnNavSaveLibscrivopp, &QPushButton::clicked, this, &SettingsDialog::saveLog);

	// The position in this array is the button's id, the index in the stacked widget and the
	// number showPage() tests. The proxy button, for example, is at 4, and showPage(4) reveals the
	// connection check. Reordering the pages means changing all three together.
	QRadioButton *menu[] = { ui.btnMenuGeneral, ui.btnMenuCertificate, ui.btnMenuValidation, ui.btnMenuEncryption,
		ui.btnMenuProxy, ui.btnMenuDiagnostics, ui.btnMenuInfo };
	for(int i = 0; i < 7; ++i)
		ui.pageGroup->setId(menu[i], i);
	connect(ui.pageGroup, &QButtonGroup::idClicked, this, &SettingsDialog::showPage);

	// The report starts with the dialog, whichever page is opened first, so it may be ready by the
	// time its page is shown.
	updateDiagnostics();
	showPage(page);
}

SettingsDialog::~SettingsDialog()
{
	// A report still running reports to nobody now; its wait cursor goes with the dialog.
	if(d->waitCursor)
		QGuiApplication::restoreOverrideCursor();
	// Only now: a window that runs this dialog refuses to close until it has returned.
	if(d->quit)
		QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
	// Its connections go while it surely lives, not as the pool thread deletes it.
	if(d->report)
		disconnect(d->report.get(), nullptr, this, nullptr);
	// This drops the dialog's share of the report. If the report is still running, the pool
	// thread's copy of the pointer keeps it alive until run() has returned.
	delete d;
}

// Sets up three services on one pattern: a default or custom choice, a field seen only with the
// custom choice, and separate locks for the choice and the value. Time-stamping and validation
// also have a server certificate tied to their address.
void SettingsDialog::setupServicePages()
{
	Ui::SettingsDialog &ui = d->ui;
	auto central = [](const char *key) { return ApplicationServices::centralConfigValue(key).toString(); };

	// Time-stamping service.
	ui.rdTimeStampDefault->setDisabled(Settings::TSA_URL_CUSTOM.isLocked());
	// One lock covers both buttons of the choice. useDefaultSettings() later reads this enabled
	// state to tell whether it may change the choice.
	ui.rdTimeStampCustom->setEnabled(ui.rdTimeStampDefault->isEnabled());
	(Settings::TSA_URL_CUSTOM.value() ? ui.rdTimeStampCustom : ui.rdTimeStampDefault)->setChecked(true);
	// The address has its own lock, so it can be fixed while the choice stays open. A locked field
	// is read-only and loses its clear button, which would be another way to edit it.
	ui.txtTimeStamp->setReadOnly(Settings::TSA_URL.isLocked());
	ui.txtTimeStamp->setClearButtonEnabled(!ui.txtTimeStamp->isReadOnly());
	ui.txtTimeStamp->setVisible(ui.rdTimeStampCustom->isChecked());
	// Seen while the custom address is empty, it shows the central address as a hint without
	// storing it.
	ui.txtTimeStamp->setPlaceholderText(central("TSA-URL"));
	ui.txtTimeStamp->setText(Settings::TSA_URL);
	ui.wgtTSACert->setDisabled(Settings::TSA_CERT.isLocked());
	ui.wgtTSACert->setVisible(ui.rdTimeStampCustom->isChecked());
	// Listening to the custom button alone is enough: it is also toggled, to false, when the
	// default button is chosen. Hiding the fields leaves the stored address and certificate in
	// place for a later return.
	connect(ui.rdTimeStampCustom, &QRadioButton::toggled, this, [this](bool checked) {
		d->ui.txtTimeStamp->setVisible(checked);
		d->ui.wgtTSACert->setVisible(checked);
		Settings::TSA_URL_CUSTOM.assign(checked);
	});
	// The stored certificate belongs to the address, so emptying the field clears it and hides its
	// label and button. Changing the address to another non-empty one keeps the certificate.
	connect(ui.txtTimeStamp, &QLineEdit::textChanged, this, [this](const QString &url) {
		Settings::TSA_URL.assign(url);
		if(!url.isEmpty())
			return;
		Settings::TSA_CERT.clear();
		updateCert(QSslCertificate(), d->ui.btShowTSACert, d->ui.txtTSACert);
	});
	connect(ui.helpTimeStamp, &QToolButton::clicked, this, [] {
		QDesktopServices::openUrl(QUrl(tr("https://www.id.torvik.example/en/article/signing-in-bulk")));
	});
	connect(ui.btInstallTSACert, &QPushButton::clicked, this, [this] {
		const QSslCertificate cert = selectCert(this, tr("Select Time-Stamping server certificate"),
			tr("Time-Stamping service SSL certificate"));
		// A cancelled dialog or an unreadable file leaves the certificate stored so far unchanged.
		if(cert.isNull())
			return;
		Settings::TSA_CERT.assign(base64(cert));
		updateCert(cert, d->ui.btShowTSACert, d->ui.txtTSACert);
	});
	updateCert(fromBase64(Settings::TSA_CERT), ui.btShowTSACert, ui.txtTSACert);

	// Relying party of both mobile signing services.
	ui.rdMIDUUIDDefault->setDisabled(Settings::MIDUUID_CUSTOM.isLocked());
	ui.rdMIDUUIDCustom->setEnabled(ui.rdMIDUUIDDefault->isEnabled());
	(Settings::MIDUUID_CUSTOM.value() ? ui.rdMIDUUIDCustom : ui.rdMIDUUIDDefault)->setChecked(true);
	ui.txtMIDUUID->setReadOnly(Settings::MIDUUID.isLocked());
	ui.txtMIDUUID->setClearButtonEnabled(!ui.txtMIDUUID->isReadOnly());
	ui.txtMIDUUID->setVisible(ui.rdMIDUUIDCustom->isChecked());
	ui.txtMIDUUID->setText(Settings::MIDUUID);
	// One choice and one identifier serve both services, so each change is written to the MIDUUID
	// and the SIDUUID options. The page reads back the MIDUUID pair alone, so the two must be kept
	// in step here.
	connect(ui.rdMIDUUIDCustom, &QRadioButton::toggled, this, [this](bool checked) {
		d->ui.txtMIDUUID->setVisible(checked);
		Settings::MIDUUID_CUSTOM.assign(checked);
		Settings::SIDUUID_CUSTOM.assign(checked);
	});
	connect(ui.txtMIDUUID, &QLineEdit::textChanged, this, [](const QString &uuid) {
		Settings::MIDUUID.assign(uuid);
		Settings::SIDUUID.assign(uuid);
	});
	connect(ui.helpMID, &QToolButton::clicked, this, [] {
		QDesktopServices::openUrl(QUrl(tr("https://www.id.torvik.example/en/article/signing-in-bulk")));
	});

	// Online validation service.
	ui.rdKalvoDefault->setDisabled(Settings::KALVO_URL_CUSTOM.isLocked());
	ui.rdKalvoCustom->setEnabled(ui.rdKalvoDefault->isEnabled());
	(Settings::KALVO_URL_CUSTOM.value() ? ui.rdKalvoCustom : ui.rdKalvoDefault)->setChecked(true);
	ui.txtKalvo->setReadOnly(Settings::KALVO_URL.isLocked());
	ui.txtKalvo->setClearButtonEnabled(!ui.txtKalvo->isReadOnly());
	ui.txtKalvo->setVisible(ui.rdKalvoCustom->isChecked());
	ui.txtKalvo->setPlaceholderText(central("KALVO-URL"));
	ui.txtKalvo->setText(Settings::KALVO_URL);
	ui.wgtKalvoCert->setDisabled(Settings::KALVO_CERT.isLocked());
	ui.wgtKalvoCert->setVisible(ui.rdKalvoCustom->isChecked());
	connect(ui.rdKalvoCustom, &QRadioButton::toggled, this, [this](bool checked) {
		d->ui.txtKalvo->setVisible(checked);
		d->ui.wgtKalvoCert->setVisible(checked);
		Settings::KALVO_URL_CUSTOM.assign(checked);
	});
	// Same rule as for time-stamping: an emptied address takes its certificate with it.
	connect(ui.txtKalvo, &QLineEdit::textChanged, this, [this](const QString &url) {
		Settings::KALVO_URL.assign(url);
		if(!url.isEmpty())
			return;
		Settings::KALVO_CERT.clear();
		updateCert(QSslCertificate(), d->ui.btShowKalvoCert, d->ui.txtKalvoCert);
	});
	connect(ui.helpKalvo, &QToolButton::clicked, this, [] {
		QDesktopServices::openUrl(QUrl(tr("https://www.id.torvik.example/en/article/data-protection-kalvo")));
	});
	connect(ui.btInstallKalvoCert, &QPushButton::clicked, this, [this] {
		const QSslCertificate cert = selectCert(this, tr("Select Kalvo server certificate"),
			tr("Digital Signature Validation Service Kalvo SSL certificate"));
		if(cert.isNull())
			return;
		Settings::KALVO_CERT.assign(base64(cert));
		updateCert(cert, d->ui.btShowKalvoCert, d->ui.txtKalvoCert);
	});
	updateCert(fromBase64(Settings::KALVO_CERT), ui.btShowKalvoCert, ui.txtKalvoCert);
}

void SettingsDialog::setupEncryptionPage()
{
	Ui::SettingsDialog &ui = d->ui;
	// Hidden first and connected before the button is checked: checking it emits toggled(true) and
	// reveals the panel. If the option is off nothing is emitted and the panel stays hidden.
	ui.wgtArca2->hide();
	connect(ui.rdArca2, &QRadioButton::toggled, ui.wgtArca2, &QWidget::setVisible);
	if(Settings::ARCA2_DEFAULT)
		ui.rdArca2->setChecked(true);
	connect(ui.rdArca2, &QRadioButton::toggled, this, [](bool checked) { Settings::ARCA2_DEFAULT.assign(checked); });

	ui.wgtArca2Server->hide();
	connect(ui.chkArca2KeyServer, &QCheckBox::toggled, ui.wgtArca2Server, &QWidget::setVisible);
	ui.chkArca2KeyServer->setChecked(Settings::ARCA2_USE_KEYSERVER);
	connect(ui.chkArca2KeyServer, &QCheckBox::toggled, this, [](bool checked) { Settings::ARCA2_USE_KEYSERVER.assign(checked); });

	// Read once per dialog. A configuration update that arrives while the dialog is open does not
	// change this list or the combo box until the dialog is built again.
	d->keyServers = ApplicationServices::centralConfigValue("ARCA2-CONF").toObject();
	for(const QString &id : keyServerOrder(d->keyServers))
		ui.cmbArca2Name->addItem(d->keyServers.value(id).toObject().value(QLatin1String("NAME")).toString(), id);
	// The manual server always has an identifier of its own.
	const QUuid uuid = QUuid::fromString(Settings::ARCA2_UUID.value());
	// fromString() gives a null UUID for empty as well as malformed text, so either is replaced by
	// a new random identifier and stored at once.
	if(uuid.isNull())
		Settings::ARCA2_UUID.assign(QUuid::createUuid().toString(QUuid::WithoutBraces));
	// The manual entry must stay last. retranslate(), updateKeyServerFields() and the identifier's
	// edit handler all find it by position, at count() - 1.
	ui.cmbArca2Name->addItem(tr("Use a manually specified key transfer server for encryption"), Settings::ARCA2_UUID.value());
	// findData() returns -1 when the stored identifier matches no entry. The box then shows no
	// selection, and updateKeyServerFields() treats the server as not manual.
	ui.cmbArca2Name->setCurrentIndex(ui.cmbArca2Name->findData(Settings::ARCA2_DEFAULT_KEYSERVER.value(), Qt::UserRole,
		Qt::MatchExactly | Qt::MatchCaseSensitive));
	connect(ui.cmbArca2Name, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
		const QString id = d->ui.cmbArca2Name->itemData(index).toString();
		Settings::ARCA2_DEFAULT_KEYSERVER.assign(id);
		updateKeyServerFields(id);
	});
	// The index was set before the handler above was connected, so the fields have to be filled by
	// this first direct call.
	updateKeyServerFields(Settings::ARCA2_DEFAULT_KEYSERVER);

	// textEdited, unlike textChanged, is not emitted by setText(). updateKeyServerFields() fills
	// these fields with a central server's data, and with textChanged that data would overwrite
	// the stored manual server.
	connect(ui.txtArca2UUID, &QLineEdit::textEdited, this, [this](const QString &id) {
		Settings::ARCA2_UUID.assign(id);
		Settings::ARCA2_DEFAULT_KEYSERVER.assign(id);
		// The manual entry follows its edited identifier, so choosing it again keeps it.
		d->ui.cmbArca2Name->setItemData(d->ui.cmbArca2Name->count() - 1, id);
	});
	// One certificate serves both the fetch and the post address, so emptying either address
	// clears both stored copies.
	auto addressEdited = [this](const Settings::Option<QString> &option, const QString &url) {
		option.assign(url);
		if(!url.isEmpty())
			return;
		Settings::ARCA2_GET_CERT.clear();
		Settings::ARCA2_POST_CERT.clear();
		updateCert(QSslCertificate(), d->ui.btShowArca2Cert, d->ui.txtArca2Cert);
	};
	connect(ui.txtArca2Fetch, &QLineEdit::textEdited, this, [addressEdited](const QString &url) {
		addressEdited(Settings::ARCA2_GET, url);
	});
	connect(ui.txtArca2Post, &QLineEdit::textEdited, this, [addressEdited](const QString &url) {
		addressEdited(Settings::ARCA2_POST, url);
	});
	connect(ui.btInstallArca2Cert, &QPushButton::clicked, this, [this] {
		const QSslCertificate cert = selectCert(this, tr("Select a key transfer server certificate"),
			tr("Key transfer server SSL certificate"));
		if(cert.isNull())
			return;
		Settings::ARCA2_GET_CERT.assign(base64(cert));
		Settings::ARCA2_POST_CERT.assign(base64(cert));
		updateCert(cert, d->ui.btShowArca2Cert, d->ui.txtArca2Cert);
	});
	// The install handler writes the same certificate to both options, so showing the fetch copy
	// is enough.
	updateCert(fromBase64(Settings::ARCA2_GET_CERT), ui.btShowArca2Cert, ui.txtArca2Cert);
}

void SettingsDialog::setupProxyPage()
{
	Ui::SettingsDialog &ui = d->ui;
	// saveProxy() runs however the dialog ends, so closing it with Escape also stores the proxy
	// fields.
	connect(this, &SettingsDialog::finished, this, &SettingsDialog::saveProxy);
	// The ids are the values stored in PROXY_CONFIG: 0 for none, 1 for the system's proxy, 2 for
	// the manual one. Changing them would change the meaning of settings already saved.
	ui.proxyGroup->setId(ui.rdProxyNone, 0);
	ui.proxyGroup->setId(ui.rdProxySystem, 1);
	ui.proxyGroup->setId(ui.rdProxyManual, 2);
	ui.wgtProxyManual->hide();
	connect(ui.rdProxyManual, &QRadioButton::toggled, ui.wgtProxyManual, &QWidget::setVisible);
	// Every other stored value means the manual proxy.
	QAbstractButton *mode = ui.proxyGroup->button(Settings::PROXY_CONFIG);
	(mode ? mode : ui.rdProxyManual)->setChecked(true);
	// The stored manual values, whatever the mode: closing the dialog writes them back unchanged.
	ui.txtProxyHost->setText(storedProxyValue(Settings::PROXY_HOST,
		[](const scrivo::XmlConfV5 &conf) { return conf.XmlConfV5::proxyHost(); }));
	ui.txtProxyPort->setText(storedProxyValue(Settings::PROXY_PORT,
		[](const scrivo::XmlConfV5 &conf) { return conf.XmlConfV5::proxyPort(); }));
	ui.txtProxyUsername->setText(storedProxyValue(Settings::PROXY_USER,
		[](const scrivo::XmlConfV5 &conf) { return conf.XmlConfV5::proxyUser(); }));
	// setText() leaves the field's modified flag off. saveProxy() relies on that to tell a typed
	// password from the loaded one.
	ui.txtProxyPassword->setText(Settings::PROXY_PASS);
}

// Used for the first page and for each menu click. setChecked() does not emit idClicked, so
// marking the button here does not call this method again.
void SettingsDialog::showPage(int page)
{
	Ui::SettingsDialog &ui = d->ui;
	if(QAbstractButton *button = ui.pageGroup->button(page))
		button->setChecked(true);
	ui.stackedWidget->setCurrentIndex(page);
	ui.btnNavUseByDefault->setVisible(page == 1 || page == 2);
	ui.btnFirstRun->setVisible(page == 0);
	ui.btnRefreshConfig->setVisible(page == 0);
	ui.btnCheckConnection->setVisible(page == 4);
	ui.btnNavSaveReport->setVisible(page == 5);
	// Checked each time a page is shown, so a library log that appears while the dialog is open is
	// offered when the user next comes to this page.
	ui.btnNavSaveLibscrivopp->setVisible(page == 5 && LogFolder::exists(LibraryLog));
	ui.btnNavFromHistory->hide();
}

void SettingsDialog::changeEvent(QEvent *event)
{
	if(event->type() == QEvent::LanguageChange)
		retranslate();
	QDialog::changeEvent(event);
}

// retranslateUi() resets the texts that come from the form. The version line and the manual server
// entry are set in code, so they are written again afterwards.
void SettingsDialog::retranslate()
{
	Ui::SettingsDialog &ui = d->ui;
	ui.retranslateUi(this);
	ui.txtNavVersion->setText(tr("Scrivo4 version %1, released %2")
		.arg(QCoreApplication::applicationVersion(), QStringLiteral("28.07.2026")));
	// An empty list gives last = -1 and is skipped. The other entries are names from the
	// configuration and are not translated.
	if(int last = ui.cmbArca2Name->count() - 1; last >= 0)
		ui.cmbArca2Name->setItemText(last, tr("Use a manually specified key transfer server for encryption"));
}

// The texts are renewed by a direct call, without waiting for a LanguageChange event. The report
// is then cleared and started again, and a run still under way is dropped.
void SettingsDialog::changeLanguage(const QString &lang)
{
	if(auto *app = qobject_cast<ApplicationServices*>(QCoreApplication::instance()))
		app->applyLanguage(lang);
	retranslate();
	updateDiagnostics();
}

void SettingsDialog::selectLanguage()
{
	const QString lang = Settings::LANGUAGE;
	// Exactly the matching button is checked, also when none matches.
	d->ui.langGroup->setExclusive(false);
	// An exclusive group does not let its checked button be unchecked, so exclusivity is off
	// during this loop. Without that the previous language would stay checked when none matches.
	for(QAbstractButton *button : d->ui.langGroup->buttons())
		button->setChecked(button->property("lang").toString() == lang);
	d->ui.langGroup->setExclusive(true);
}

void SettingsDialog::setOneTimeLogging(bool enable)
{
	Settings::LIBSCRIVOPP_DEBUG.assign(enable);
	if(!enable)
	{
		// Removing the file undoes the request, since start-up takes its existence as the sign to
		// log.
		LogFolder::remove(applicationLog());
		return;
	}
	// Start-up logs into this file when it exists: logging begins with the next start.
	QFile log;
	// Truncate empties a log left from before, so the next start writes into a fresh file.
	if(!LogFolder::open(log, applicationLog(), QFile::WriteOnly | QFile::Truncate))
		qCWarning(settingsLog) << "The application log cannot be created";
	log.close();
	auto *dialog = WarningDialog::create(this)
		->withTitle(tr("Restart Scrivo4 Client to activate logging"))
		->withText(tr("Read more <a href=\"https://www.id.torvik.example/en/article/log-file-generation\">here</a>. Restart now?"))
		->setCancelText(WarningDialog::No)
		->addButton(WarningDialog::Yes, 0x4000);
	// With any other answer the setting and the empty file remain, so logging begins at the next
	// ordinary start.
	connect(dialog, &WarningDialog::finished, this, [this](int result) {
		if(result != 0x4000)
			return;
		qApp->setProperty("restart", true);
		// The quit is only noted here; the destructor carries it out. reject() emits finished on
		// the way, so the proxy fields are saved before the restart.
		d->quit = true;
		reject();
	});
	dialog->open();
}

// Each log gets its own save dialog, and cancelling the first does not skip the second. The button
// stays visible if the library log is still there afterwards, so the user can try again.
void SettingsDialog::saveLog()
{
	Settings::LIBSCRIVOPP_DEBUG.assign(false);
	saveLogFile(this, QStringLiteral("libscrivopp.txt"), LibraryLog);
	saveLogFile(this, QStringLiteral("qscrivo4.txt"), applicationLog());
	d->ui.btnNavSaveLibscrivopp->setVisible(LogFolder::exists(LibraryLog));
}

// Returns true only once the log has been saved and its removal requested. A log that cannot be
// opened returns false before any dialog appears.
bool SettingsDialog::saveLogFile(QWidget *parent, const QString &defaultName, const QString &logName)
{
	QFile log;
	if(!LogFolder::open(log, logName, QFile::ReadOnly | QFile::Text))
		return false;
	const QByteArray data = log.readAll();
	// readAll() returns what it got even after an error, so the error state is the sign of a
	// partial read. It is taken before close(), which can reset it. The file is closed before
	// removal because Windows refuses to delete an open file.
	const bool read = log.error() == QFile::NoError;
	log.close();
	// A log that could not be read whole stays for a later attempt.
	if(!read || !saveFile(parent, defaultName, data))
		return false;
	LogFolder::remove(logName);
	return true;
}

bool SettingsDialog::saveFile(QWidget *parent, const QString &defaultName, const QByteArray &data)
{
	// With the name "qscrivo4" and a version "1.2.3", a report is proposed as
	// "qscrivo4_1.2.3_diagnostics.txt" in the documents folder. All four parts go into one arg()
	// call, so a "%1" inside a folder name is not taken for a placeholder.
	const QString proposed = QStringLiteral("%1/%2_%3_%4").arg(
		FileDialog::existingFolder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)),
		QCoreApplication::applicationName(), QCoreApplication::applicationVersion(), defaultName);
	const QString path = FileDialog::getSaveFileName(parent, tr("Save as"), proposed, tr("Text files (*.txt)"));
	if(path.isEmpty())
		return false;
	// Written beside the target and renamed over it when complete: a failure keeps what was there.
	QSaveFile file(path);
	// The steps stop at the first failure, so commit() is reached only after every byte has been
	// accepted, and the target is replaced only then.
	if(file.open(QFile::WriteOnly | QFile::Text) && file.write(data) == data.size() && file.commit())
		return true;
	qCWarning(settingsLog) << "Failed to write" << path << file.errorString();
	file.cancelWriting();
	WarningDialog::create(parent)->withText(tr("Failed write to file!"))->exec();
	return false;
}

// The outcome of the configuration update is reported through configurationUpdated(). The trust
// list cache is refreshed even when there is no configuration object.
void SettingsDialog::refreshConfiguration()
{
	if(Configuration *conf = ApplicationServices::configuration())
		conf->update(true);
	ApplicationServices::refreshTrustListCache(QDateTime());
}

// An empty error text means success. The changed flag is ignored, so the user gets an answer even
// if the configuration was already current.
void SettingsDialog::configurationUpdated(bool changed, const QString &error)
{
	Q_UNUSED(changed)
	if(error.isEmpty())
	{
		auto *dialog = WarningDialog::create(this)->withTitle(tr("Scrivo4 Client configuration update was successful."));
		new Overlay(dialog, window());
		dialog->open();
		return;
	}
	WarningDialog::create(this)
		->withTitle(tr("Checking updates has failed."))
		->withText(tr("Please try again."))
		->withDetails(error)
		->open();
}

void SettingsDialog::showFirstRun()
{
	auto *intro = new FirstRun(this);
	// The order matters: selectLanguage() reads the stored language, so changeLanguage() has to
	// apply the new one first. Both run before the signal returns, as FirstRun expects.
	connect(intro, &FirstRun::langChanged, this, [this](const QString &lang) {
		changeLanguage(lang);
		selectLanguage();
	});
	intro->open();
}

// Works through the buttons alone: checking a default button unchecks its custom partner, whose
// toggled handler stores the choice and hides the fields. Addresses and certificates entered
// earlier stay stored.
void SettingsDialog::useDefaultSettings()
{
	Ui::SettingsDialog &ui = d->ui;
	// A locked choice stays as the administrator set it.
	for(QRadioButton *button : { ui.rdTimeStampDefault, ui.rdKalvoDefault, ui.rdMIDUUIDDefault })
	{
		if(button->isEnabled())
			button->setChecked(true);
	}
	(Settings::ARCA2_DEFAULT.defaultResult() ? ui.rdArca2 : ui.rdArca1)->setChecked(true);
}

// Runs when the dialog finishes and before each connection check, so it must be harmless to
// repeat. The values are stored first and applied to the application last.
void SettingsDialog::saveProxy()
{
	Ui::SettingsDialog &ui = d->ui;
	Settings::PROXY_CONFIG.assign(ui.proxyGroup->checkedId());
	const QString host = ui.txtProxyHost->text();
	const QString port = ui.txtProxyPort->text();
	const QString user = ui.txtProxyUsername->text();
	// Where the library configuration's getters look first, and in the library's own file.
	Settings::PROXY_HOST.assign(host);
	Settings::PROXY_PORT.assign(port);
	Settings::PROXY_USER.assign(user);
	if(scrivo::XmlConfV5 *conf = scrivo::XmlConfV5::instance())
	{
		conf->setProxyHost(host.toUtf8().toStdString());
		conf->setProxyPort(port.toUtf8().toStdString());
		conf->setProxyUser(user.toUtf8().toStdString());
	}
	// The password has one place: the credential store behind the option.
	if(ui.txtProxyPassword->isModified())
	{
		// Clearing the modified flag keeps a connection check followed by closing the dialog from
		// writing the same password twice.
		Settings::PROXY_PASS.assign(ui.txtProxyPassword->text());
		ui.txtProxyPassword->setModified(false);
	}
	setApplicationProxy(scrivo::Conf::instance());
}

void SettingsDialog::checkConnection()
{
	QGuiApplication::setOverrideCursor(Qt::WaitCursor);
	// Saved first so that the check uses the proxy values now in the fields, not those from when
	// the dialog was opened.
	saveProxy();
	CheckConnection connection;
	const bool reachable = connection.check(configurationUrl());
	QGuiApplication::restoreOverrideCursor();
	if(reachable)
	{
		FadeInNotification::success(this, tr("The connection to certificate status service is successful!"));
		return;
	}
	// The details come first, then any further error text as a paragraph of its own. An error text
	// "Timed out" is added after a blank line as "Timed out."
	QString message = connection.errorDetails();
	if(!connection.errorString.isEmpty())
		message += QStringLiteral("\n\n") + connection.errorString + QLatin1Char('.');
	FadeInNotification::error(this, message, 120);
}

void SettingsDialog::setApplicationProxy(const scrivo::Conf *conf)
{
	ScrivoConf::applyApplicationProxy(conf);
}

// Starts a new report and makes it the only one that counts. Saving stays disabled until
// diagnosticsFinished(), so a half-filled view cannot be saved as a report.
void SettingsDialog::updateDiagnostics()
{
	Ui::SettingsDialog &ui = d->ui;
	ui.txtNavVersion->setText(tr("Scrivo4 version %1, released %2")
		.arg(QCoreApplication::applicationVersion(), QStringLiteral("28.07.2026")));
	ui.txtDiagnostics->setEnabled(false);
	ui.txtDiagnostics->clear();
	ui.btnNavSaveReport->setEnabled(false);
	// Override cursors form a stack and diagnosticsFinished() removes one. The flag keeps
	// overlapping runs from pushing a second cursor that would never be removed.
	if(!d->waitCursor)
	{
		QGuiApplication::setOverrideCursor(Qt::WaitCursor);
		d->waitCursor = true;
	}
	// Only the newest run writes into the view; an earlier one still running is ignored.
	const quint64 run = ++d->reportRun;
	// Disconnecting stops new signals, but calls already queued can still arrive. The run number
	// catches those: after a restart reportRun is 2, so text queued by run 1 is dropped.
	if(d->report)
		disconnect(d->report.get(), nullptr, this, nullptr);
	auto report = std::make_shared<Diagnostics>();
	report->setAutoDelete(false);
	d->report = report;
	// The report emits from the pool thread while widgets may only be touched on the dialog's
	// thread. The queued connection moves the call there and keeps the pieces in the order they
	// were emitted.
	connect(report.get(), &Diagnostics::update, this, [this, run](const QString &html) {
		if(run == d->reportRun)
			d->ui.txtDiagnostics->insertHtml(html);
	}, Qt::QueuedConnection);
	connect(report.get(), &Diagnostics::finished, this, [this, run] {
		if(run == d->reportRun)
			diagnosticsFinished();
	}, Qt::QueuedConnection);
	// The lambda holds its own copy of the shared pointer, so the report stays alive through run()
	// even if the dialog is deleted or a newer report replaces it.
	QThreadPool::globalInstance()->start([report] {
		report->run();
		ThreadSanitizer::endPoolTask();
	});
}

void SettingsDialog::diagnosticsFinished()
{
	Ui::SettingsDialog &ui = d->ui;
	ui.txtDiagnostics->setEnabled(true);
	// Inserting the text left the cursor at the end; this returns the view to the start of the
	// report.
	ui.txtDiagnostics->moveCursor(QTextCursor::Start);
	ui.txtDiagnostics->ensureCursorVisible();
	ui.btnNavSaveReport->setEnabled(true);
	if(d->waitCursor)
	{
		QGuiApplication::restoreOverrideCursor();
		d->waitCursor = false;
	}
}

QString SettingsDialog::certificateInfo(const QSslCertificate &cert)
{
	const QDateTime now = QDateTime::currentDateTimeUtc();
	const bool valid = cert.effectiveDate() <= now && now <= cert.expiryDate() && !cert.isBlacklisted();
	// The result is HTML, so the name taken from the certificate is escaped to keep its characters
	// from being read as markup. A subject may hold several common names; they are joined with
	// spaces.
	return tr("Issued to: %1<br />Valid to: %2 %3").arg(
		cert.subjectInfo(QSslCertificate::CommonName).join(QLatin1Char(' ')).toHtmlEscaped(),
		cert.expiryDate().toLocalTime().toString(QStringLiteral("dd.MM.yyyy")),
		valid ? QString() : QStringLiteral("<font color='red'>(%1)</font>").arg(tr("expired")));
}

void SettingsDialog::updateCert(const QSslCertificate &cert, QPushButton *button, CertLabel *label)
{
	// Old handlers go first, before the early return. Otherwise each new certificate would add
	// another handler and one click would open a window for every certificate set so far, while a
	// removed one would keep its handler.
	disconnect(button, &QPushButton::clicked, nullptr, nullptr);
	button->setHidden(cert.isNull());
	label->setHidden(cert.isNull());
	label->setProperty("cert", QVariant::fromValue(cert));
	if(cert.isNull())
		return;
	label->setText(certificateInfo(cert));
	// The certificate is captured by value, because the caller's reference may be gone by the time
	// the button is clicked.
	connect(button, &QPushButton::clicked, this, [this, cert] {
		CertificateDetails::showCertificate(SslCertificate(cert), this);
	});
}

// Returns a null certificate when the user cancels, the file cannot be opened or its content is
// neither PEM nor DER; callers then change nothing.
QSslCertificate SettingsDialog::selectCert(QWidget *parent, const QString &title, const QString &filterName)
{
	const QString path = FileDialog::getOpenFileName(parent, title, QString(),
		QStringLiteral("%1 (*.crt *.cer *.pem)").arg(filterName));
	QFile file(path);
	if(path.isEmpty() || !file.open(QFile::ReadOnly))
		return QSslCertificate();
	QSslCertificate cert(&file, QSsl::Pem);
	// The PEM attempt has consumed the file, so it must be rewound before the same bytes are tried
	// as DER.
	if(cert.isNull() && file.seek(0))
		cert = QSslCertificate(&file, QSsl::Der);
	return cert;
}

// Call this after the combo box has its new index, since the index decides whether the fields can
// be edited.
void SettingsDialog::updateKeyServerFields(const QString &id)
{
	Ui::SettingsDialog &ui = d->ui;
	ui.txtArca2UUID->setText(id);
	const QJsonObject server = d->keyServers.value(id).toObject();
	const QJsonValue fetch = server.value(QLatin1String("FETCH"));
	const QJsonValue post = server.value(QLatin1String("POST"));
	// For the manual server the lookup gives an empty object, so both addresses come from the
	// stored options. A central server without one of the two members falls back for that address
	// alone.
	ui.txtArca2Fetch->setText(fetch.isString() ? fetch.toString() : Settings::ARCA2_GET.value());
	ui.txtArca2Post->setText(post.isString() ? post.toString() : Settings::ARCA2_POST.value());
	// With two central servers the box has three entries, so index 2 is the manual one, while 0, 1
	// and -1 for no selection are not. An empty box would count as manual, as -1 is not below -1.
	const bool manual = ui.cmbArca2Name->currentIndex() >= ui.cmbArca2Name->count() - 1;
	for(QLineEdit *field : { ui.txtArca2UUID, ui.txtArca2Fetch, ui.txtArca2Post })
	{
		field->setEnabled(manual);
		field->setClearButtonEnabled(manual);
	}
	ui.wgtArca2Cert->setVisible(manual);
}
