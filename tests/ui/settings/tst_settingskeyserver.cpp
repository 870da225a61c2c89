// The manually specified key server, from the encryption page to the encrypted container:
// its identifier is not in the central "ARCA2-CONF", its addresses and pinned certificate
// come from the page, and a version-2 container for the card goes through the local key
// server and is decrypted again through it. Without the pinned certificate the encryption
// fails with a message and leaves no file.
#include "ApplicationTestMain.h"
#include "CardToken.h"
#include "DialogDriver.h"
#include "LocalKeyServer.h"
#include "PinFiller.h"
#include "SettingsTest.h"
#include "WarningCapture.h"

#include "CDocumentModel.h"
#include "ComboBox.h"
#include "Configuration.h"
#include "CryptoDoc.h"
#include "SettingsDialog.h"
#include "SVConfiguration.h"

#include <arca/Lock.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

using namespace SettingsTest;

namespace {

// The settings page, the default key server setting and the lock inside the container must all
// show this one value; that is how the tests tell the manual entry from the central one.
const QString ManualId = QStringLiteral("7e57aa11-0000-4000-8000-00000000beef");

// Replaces a field's text along the editing path: a Delete on the selected text, then insert().
// setText() would count as a change by the program, and QLineEdit does not emit textEdited for
// that.
void retype(QLineEdit *edit, const QString &text)
{
	edit->setFocus();
	edit->selectAll();
	QTest::keyClick(edit, Qt::Key_Delete);
	edit->insert(text);
}

} // namespace

// One card and one key server are started in initTestCase() and shared by all tests. There is no
// init() or cleanup() between tests, so settings stay as the previous test left them:
// manualServerRoad() leaves a pinned certificate behind, and unpinnedServerFails() has to clear it
// itself.
class SettingsKeyServerTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void addresses_data();
	void addresses();
	void manualServerRoad();
	void unpinnedServerFails();

private:
	// Returns null when the input file cannot be written or added, so callers check the pointer
	// before they encrypt.
	std::unique_ptr<CryptoDoc> newDoc(const QString &file);

	QTemporaryDir dir;
	QWidget window;
	std::unique_ptr<CardToken> card;
	// Built from the card's hsm(), hence declared after the card: members are destroyed in reverse
	// order, so the server goes first.
	std::unique_ptr<LocalKeyServer> keyServer;
};

// A failing QVERIFY here makes Qt Test skip the test functions, so they can rely on the card and
// the server having started.
void SettingsKeyServerTest::initTestCase()
{
	QVERIFY(dir.isValid());
	// unpinnedServerFails() compares an English message title, so the language must not depend on
	// the machine.
	qobject_cast<Application*>(qApp)->applyLanguage(QStringLiteral("en"));
	card = std::make_unique<CardToken>(dir.path());
	QVERIFY(card->start());
	card->use(CardToken::EC);
	keyServer = std::make_unique<LocalKeyServer>(card->hsm(), dir.path());
	QVERIFY(keyServer->start());
	// The central list knows its own server only, and nothing vouches for the key server's CA.
	QVERIFY(keyServer->installCentral(true, {}, false));
	// The server hands out its CA as base64 of DER, while the page is given a PEM file.
	// manualServerRoad() compares the stored setting with the base64 DER again, so the page's
	// conversion is covered too.
	QVERIFY(ConfigFixture::writeFile(dir.filePath(QStringLiteral("keyserver-ca.pem")),
		QSslCertificate(QByteArray::fromBase64(keyServer->caDerBase64()), QSsl::Der).toPem()));
	window.resize(1200, 800);
	window.show();
}

void SettingsKeyServerTest::cleanupTestCase()
{
	keyServer.reset();
	card.reset();
	// takeConfiguration() hands the object over, which leaves deleting it to the test.
	delete Application::takeConfiguration();
}

// Each row asks for one parameter of one identifier; an empty value means that no address is
// expected. The manual addresses here must equal those that addresses() puts into the settings.
void SettingsKeyServerTest::addresses_data()
{
	QTest::addColumn<QString>("id");
	QTest::addColumn<QByteArray>("param");
	QTest::addColumn<QString>("value");
	const QString central = QLatin1String(LocalKeyServer::serverId);
	QTest::newRow("manual, send") << ManualId << QByteArray("KEYSERVER_SEND_URL") << "https://post.manual.example:8443";
	QTest::newRow("manual, fetch") << ManualId << QByteArray("KEYSERVER_FETCH_URL") << "https://get.manual.example:8444";
	QTest::newRow("manual, other parameter") << ManualId << QByteArray("POST") << "";
	QTest::newRow("another identifier") << QStringLiteral("00000000-0000-0000-0000-000000000000")
		<< QByteArray("KEYSERVER_SEND_URL") << "";
	QTest::newRow("empty identifier") << QString() << QByteArray("KEYSERVER_SEND_URL") << "";
	// A central entry keeps priority, also when the manual server has its identifier.
	QTest::newRow("central beats manual") << central << QByteArray("KEYSERVER_SEND_URL")
		<< QString::fromStdString(keyServer->server().sendUrl());
}

void SettingsKeyServerTest::addresses()
{
	QFETCH(QString, id);
	QFETCH(QByteArray, param);
	QFETCH(QString, value);
	// In the central row the manual server takes the central identifier, so both sources could
	// answer and priority decides. In the other rows the setting stays ManualId; the all-zero
	// identifier, for example, matches neither source and gives an empty string.
	Settings::ARCA2_UUID.assign(id == QLatin1String(LocalKeyServer::serverId) ? id : ManualId);
	Settings::ARCA2_POST.assign(QStringLiteral("https://post.manual.example:8443"));
	Settings::ARCA2_GET.assign(QStringLiteral("https://get.manual.example:8444"));
	// Created after the settings are assigned, so the result does not depend on whether they are
	// read in the constructor or in getValue().
	SVConfiguration conf;
	QCOMPARE(QString::fromStdString(conf.getValue(id.toStdString(), param.toStdString())), value);
	// Keeps the example addresses from reaching the later tests, which share these settings.
	for(const char *key : {"ARCA2-UUID", "ARCA2-POST", "ARCA2-GET"})
		user().remove(QLatin1String(key));
}

std::unique_ptr<CryptoDoc> SettingsKeyServerTest::newDoc(const QString &file)
{
	auto doc = std::make_unique<CryptoDoc>();
	// The format the main window picks for a new container.
	doc->clear(file, Settings::ARCA2_DEFAULT.value() ? 2 : 1);
	const QString input = dir.filePath(QStringLiteral("secret.txt"));
	if(!ConfigFixture::writeFile(input, "for the card only") || !doc->documentModel()->addFile(input))
		return {};
	// The card's EC certificate is the only recipient, so decrypting needs the key that
	// initTestCase() selected with use().
	doc->addKey(CryptoDoc::Key(card->cert(CardToken::EC)));
	return doc;
}

void SettingsKeyServerTest::manualServerRoad()
{
	Settings::ARCA2_UUID.assign(ManualId);
	// The page: version 2 through a key server, the manual entry with its addresses and certificate.
	{
		// The block destroys the dialog before the settings are checked, so the checks below see
		// what was stored and not the state of widgets.
		SettingsDialog dialog(3, &window);
		dialog.show();
		child<QRadioButton>(&dialog, "rdArca2")->click();
		// isVisible() is true only when all parents are shown as well, so this also proves that
		// the dialog opened on the right page.
		QVERIFY(child<QWidget>(&dialog, "wgtArca2Server")->isVisible());
		auto *servers = child<ComboBox>(&dialog, "cmbArca2Name");
		QCOMPARE(servers->count(), 2);
		servers->setCurrentIndex(1);
		QCOMPARE(child<QLineEdit>(&dialog, "txtArca2UUID")->text(), ManualId);
		retype(child<QLineEdit>(&dialog, "txtArca2Post"), QString::fromStdString(keyServer->server().sendUrl()));
		retype(child<QLineEdit>(&dialog, "txtArca2Fetch"), QString::fromStdString(keyServer->server().fetchUrl()));
		// The answer is queued before the button is clicked, because a modal file dialog keeps
		// click() from returning until it is closed.
		DialogDriver driver;
		driver.then<QFileDialog>([this](QFileDialog *d) {
			chooseFile(d, dir.filePath(QStringLiteral("keyserver-ca.pem")));
			// QFileDialog declares accept() protected while QDialog has it public. The cast makes
			// the call possible, and as the method is virtual, QFileDialog's version still runs.
			static_cast<QDialog*>(d)->accept();
		});
		driver.start();
		child<QPushButton>(&dialog, "btInstallArca2Cert")->click();
		QVERIFY(driver.done());
		dialog.accept();
	}
	QVERIFY(Settings::ARCA2_DEFAULT.value());
	QVERIFY(Settings::ARCA2_USE_KEYSERVER.value());
	QCOMPARE(Settings::ARCA2_DEFAULT_KEYSERVER.value(), ManualId);
	QCOMPARE(Settings::ARCA2_POST_CERT.value(), keyServer->caDerBase64());

	WarningCapture warnings;
	const QString file = dir.filePath(QStringLiteral("manual.arca2"));
	// The counts below start from here: one request after encrypting, two after decrypting.
	keyServer->server().clearRequests();
	{
		auto doc = newDoc(file);
		QVERIFY(doc);
		QVERIFY(doc->encrypt());
	}
	QVERIFY(warnings.seen.isEmpty());
	QCOMPARE(keyServer->server().requests().size(), size_t(1));
	QCOMPARE(keyServer->server().requests().front().method, "POST");

	// A second document reads the container from disk, so the version, the lock and the server's
	// identifier must really be in the file.
	CryptoDoc doc;
	QVERIFY(doc.open(file));
	QCOMPARE(doc.version(), 2);
	QCOMPARE(doc.keys().size(), 1);
	QCOMPARE(int(doc.keys()[0].lock.type), int(libarca::Lock::SERVER));
	QCOMPARE(QString::fromStdString(doc.keys()[0].lock.stringParam(libarca::Lock::KeyServerId)), ManualId);
	// Has to exist before decrypt(), as the PIN is needed during that call.
	PinFiller filler({ QLatin1String(CardToken::pin) });
	QVERIFY(doc.decrypt(nullptr));
	QCOMPARE(keyServer->server().requests().size(), size_t(2));
	QCOMPARE(keyServer->server().requests().back().method, "GET");
	QCOMPARE(doc.documentModel()->rowCount(), 1);
	QVERIFY(warnings.seen.isEmpty());
}

void SettingsKeyServerTest::unpinnedServerFails()
{
	Settings::ARCA2_DEFAULT.assign(true);
	Settings::ARCA2_UUID.assign(ManualId);
	Settings::ARCA2_DEFAULT_KEYSERVER.assign(ManualId);
	// Only the send address is assigned, since encrypting sends a key to the server and fetches
	// none.
	Settings::ARCA2_POST.assign(QString::fromStdString(keyServer->server().sendUrl()));
	Settings::ARCA2_GET_CERT.clear();
	Settings::ARCA2_POST_CERT.clear();
	WarningCapture warnings;
	const QString file = dir.filePath(QStringLiteral("unpinned.arca2"));
	keyServer->server().clearRequests();
	auto doc = newDoc(file);
	QVERIFY(doc);
	QVERIFY(!doc->encrypt());
	QCOMPARE(warnings.seen.size(), 1);
	QCOMPARE(warnings.seen.constFirst().title, QStringLiteral("Failed to encrypt document"));
	// The transport's own reason, the refused certificate, is shown.
	QVERIFY(warnings.seen.constFirst().details.contains(QLatin1String("SSL handshake failed")));
	// The handshake breaks off before any HTTP is sent, so the server must not have recorded a
	// request.
	QVERIFY(keyServer->server().requests().empty());
	QVERIFY(!QFile::exists(file));
}

QSCRIVO_TEST_MAIN(SettingsKeyServerTest)

#include "tst_settingskeyserver.moc"
