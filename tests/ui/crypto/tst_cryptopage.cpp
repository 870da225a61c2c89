// The container page with encrypted-container documents, end to end: files added,
// recipients from a real slapd and from the SoftHSM token behind QSigner, encryption,
// decryption with the PIN, the password road, moving the target and copying the container.

#include "AddRecipients.h"
#include "AddressItem.h"
#include "ApplicationTestMain.h"
#include "CardToken.h"
#include "CDocumentModel.h"
#include "ConfigFixture.h"
#include "ContainerPage.h"
#include "CryptoDoc.h"
#include "DialogDriver.h"
#include "PickerFixture.h"
#include "FileList.h"
#include "LabelItem.h"
#include "LineEdit.h"
#include "PasswordDialog.h"
#include "PinFiller.h"
#include "QSigner.h"
#include "Settings.h"
#include "Slapd.h"
#include "WaitDialog.h"
#include "WarningCapture.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <memory>

using namespace torvik::qscrivo4;

namespace {

// An unreadable file gives an empty array, just like an empty one, so a caller that compares
// contents should first know that the file exists or has bytes, as saveCopy() does.
QByteArray readAll(const QString &path)
{
	QFile f(path);
	return f.open(QFile::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces whatever the file held. A short or failed write returns a count other than data.size(),
// so it yields false, as does a file that can't be opened.
bool writeAll(const QString &path, const QByteArray &data)
{
	QFile f(path);
	return f.open(QFile::WriteOnly | QFile::Truncate) && f.write(data) == data.size();
}

// Each entry of the spy is one emission of the page's action signal, and its first argument is the
// action code. The codes come back in the order of emission, which the tests compare with expected
// sequences.
QList<int> codes(const QSignalSpy &spy)
{
	QList<int> result;
	for(const QList<QVariant> &args : spy)
		result.append(args.at(0).toInt());
	return result;
}

}

// The directory server, the token and the temporary folder live for the whole run, while init()
// and cleanup() give each test its own window, page and warning capture. A test builds its
// document with newDocument(), hands it to the page with transition(), and then works through the
// page's own buttons. Modal dialogs are answered by helpers that must be armed before the click
// that opens them. Results are read from the document, from the page's rows, from the recorded
// action codes and from the captured warnings.
class CryptoPageTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void init();
	void cleanup();
	void cleanupTestCase();
	void endToEnd_data();
	void endToEnd();
	void passwordRoad();
	void cancelledPin();
	void cancelledPicker();
	void removeRecipient();
	void unsupportedEncryption();
	void moveFile();
	void saveCopy();
	void removeLastFile_data();
	void removeLastFile();

private:
	// A new container with three files in its own folder.
	std::unique_ptr<CryptoDoc> newDocument(const QString &name, int version);
	QPushButton *mainButton() const { return page->findChild<QPushButton *>(QStringLiteral("mainAction")); }
	ItemList *recipients() const { return page->findChild<ItemList *>(QStringLiteral("rightPane")); }
	QList<AddressItem *> rows() const;
	bool chooseRecipients(const std::function<void(AddRecipients *)> &choose);
	bool fileDialog(QPushButton *button, const QString &target, QString *caption = nullptr);

	// Holds the data of slapd and of the token, the configuration and all container folders. It is
	// declared before slapd and card, so it is destroyed after them.
	QTemporaryDir dir;
	testca::Ca ca {{{"CN", "TEST of XQ-ID 2025"}, {"O", "Test"}}};
	testca::Issued corp;
	std::unique_ptr<Slapd> slapd;
	std::unique_ptr<CardToken> card;
	// Parent of the page: deleting it deletes the page too, so the page pointer is only borrowed.
	QWidget *host = nullptr;
	ContainerPage *page = nullptr;
	WarningCapture *warnings = nullptr;
	// The expected contents by file name. newDocument() writes these to disk, and endToEnd()
	// compares the decrypted files with them.
	QMap<QString, QByteArray> files;
	// Raised for every new document, so that no two documents share a folder, even under the same
	// container name.
	int folders = 0;
};

// The steps depend on each other: the company certificate must exist before the directory entry
// that carries it, and slapd and the token must run before the configuration is built, because it
// takes slapd's URLs and the token's CA certificate.
void CryptoPageTest::initTestCase()
{
	// The same serialNumber, 12345678, goes into the directory entry below, so the entry and its
	// certificate describe one company.
	corp = ca.issue({{"CN", "Torvik Corp"}, {"serialNumber", "12345678"}}, {{"keyUsage", "keyAgreement"}});
	QByteArray ldif = Slapd::organization("o=Companies,c=XQ", "Companies") +
		Slapd::person("uid=c,o=Companies,c=XQ", QStringLiteral("Torvik Corp"), "12345678", {corp.der});
	slapd = std::make_unique<Slapd>(dir.filePath(QStringLiteral("slapd")), ca);
	QVERIFY(slapd->start(ldif));
	card = std::make_unique<CardToken>(dir.filePath(QStringLiteral("token")));
	QVERIFY(card->start());
	// The card's CA is trusted too.
	QVERIFY(ConfigFixture::installBuiltIn(dir.filePath(QStringLiteral("conf")), ConfigFixture::document(1,
		PickerFixture::members({slapd->url(true, QStringLiteral("o=Persons,c=XQ"))},
			slapd->url(true, QStringLiteral("o=Companies,c=XQ")), {ca.cert},
			{ca.cert, QSslCertificate(card->hsm().caCertPem())}))));
	card->use(CardToken::EC);
	// The signer notices the card on its own time. Waiting here keeps the tests from starting
	// before the authentication certificate is there.
	QTRY_VERIFY(!QSigner::instance()->authToken().cert().isNull());

	QByteArray binary(200 * 1024, Qt::Uninitialized);
	// The range is filled in 32-bit steps: 200 * 1024 = 204800 bytes make 51200 values with no
	// remainder, so no byte stays uninitialized.
	QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(binary.data()), binary.size() / 4);
	// The names cover non-ASCII letters and blanks. The single zero byte needs its explicit length
	// of 1, because a plain string literal would end at the NUL and give an empty array.
	files = {
		{QStringLiteral("minutes.txt"), QByteArray("Board minutes\n").repeated(100)},
		{QStringLiteral("örnam züvel.bin"), binary},
		{QStringLiteral("one byte.dat"), QByteArray("\x00", 1)},
	};
}

// Runs before every test and every data row, so a test always starts with a page that has not
// shown a document yet, with the EC token already announced to it.
void CryptoPageTest::init()
{
	// Version-2 recipients without a key server here; the key-server road is the document's.
	Settings::ARCA2_USE_KEYSERVER.assign(false);
	host = new QWidget;
	host->resize(1000, 620);
	auto *layout = new QVBoxLayout(host);
	page = new ContainerPage(host);
	layout->addWidget(page);
	host->show();
	QVERIFY(QTest::qWaitForWindowExposed(host));
	page->cardChanged(card->token(CardToken::EC));
	// Created last, so it holds only what comes up after the page is set up. Tests read its seen
	// list and may queue button choices in answers.
	warnings = new WarningCapture;
}

// By now the test's local document is gone while the page still exists, so the page has to survive
// the end of the document it showed.
void CryptoPageTest::cleanup()
{
	delete warnings;
	warnings = nullptr;
	delete host;
	host = nullptr;
	page = nullptr;
	// No event loop runs at this point, so objects marked with deleteLater() would otherwise
	// linger into the next test. A null receiver means the pending deletions of all objects.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	// A wait cursor set during an operation must have been restored on every path, including
	// cancelled and failed ones. One left over would also spill into the tests that follow.
	QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void CryptoPageTest::cleanupTestCase()
{
	card.reset();
	slapd.reset();
}

// Returns null if an input file can't be written or added, so callers can check the pointer first.
// The first call uses the folder doc1, with the container named doc1/<name> and its inputs in
// doc1/in. This names the container without writing it: the file appears only when the document is
// encrypted.
std::unique_ptr<CryptoDoc> CryptoPageTest::newDocument(const QString &name, int version)
{
	const QString folder = dir.filePath(QStringLiteral("doc%1").arg(++folders));
	QDir().mkpath(folder + QStringLiteral("/in"));
	auto doc = std::make_unique<CryptoDoc>();
	doc->clear(folder + QLatin1Char('/') + name, version);
	for(auto it = files.cbegin(); it != files.cend(); ++it)
	{
		// The inputs sit in a folder of their own, apart from the container, and keep their map
		// keys as file names. That is how endToEnd() finds the expected bytes again.
		const QString path = folder + QStringLiteral("/in/") + it.key();
		if(!writeAll(path, it.value()) || !doc->documentModel()->addFile(path))
			return {};
	}
	return doc;
}

// Collected afresh on each call, because adding, removing, encrypting and decrypting change the
// rows. Items of other types are skipped, so the index counts address rows only.
QList<AddressItem *> CryptoPageTest::rows() const
{
	QList<AddressItem *> result;
	for(Item *item : recipients()->items())
		if(auto *row = qobject_cast<AddressItem *>(item))
			result.append(row);
	return result;
}

// Runs the given callback on the recipient picker that the page's add button opens, and returns
// whether the driver met the dialog. The callback has to close the picker itself. Capturing by
// reference is fine here, since the callback is used within this call.
bool CryptoPageTest::chooseRecipients(const std::function<void(AddRecipients *)> &choose)
{
	DialogDriver driver(60000);
	driver.then<AddRecipients>([&](AddRecipients *picker) { choose(picker); });
	// Armed before the click, because the dialog opens during the click and the result is asked
	// for right after it.
	driver.start();
	recipients()->findChild<QToolButton *>(QStringLiteral("add"))->click();
	return driver.done();
}

// Answers the file dialog behind the button with the target path. The caption is stored only if
// the caller passes a string for it.
bool CryptoPageTest::fileDialog(QPushButton *button, const QString &target, QString *caption)
{
	DialogDriver driver;
	driver.then<QFileDialog>([&](QFileDialog *d) {
		if(caption)
			*caption = d->windowTitle();
		// Several tests choose a file that already exists. Without this option the dialog would
		// ask about overwriting, and nothing here would answer that question.
		d->setOption(QFileDialog::DontConfirmOverwrite);
		chooseFile(d, target);
		// accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
		// QFileDialog's own version still runs.
		static_cast<QDialog *>(d)->accept();
	});
	driver.start();
	button->click();
	return driver.done();
}

void CryptoPageTest::endToEnd_data()
{
	QTest::addColumn<int>("version");
	QTest::newRow("version 1") << 1;
	QTest::newRow("version 2") << 2;
}

// One container's whole life, run for both format versions: recipients from the directory and from
// the card, encryption, then decryption with the PIN. Each stage checks both the document and what
// the page offers for it.
void CryptoPageTest::endToEnd()
{
	QFETCH(int, version);
	auto doc = newDocument(version == 2 ? QStringLiteral("secret.arca2") : QStringLiteral("secret.arca"), version);
	QVERIFY(doc);
	// Set up before the document is shown, so it records more than the steps of interest. The
	// checks below therefore look only at the end of the list.
	QSignalSpy actions(page, &ContainerPage::action);
	page->transition(doc.get(), card->cert(CardToken::EC));
	QCOMPARE(page->findChild<FileList *>(QStringLiteral("leftPane"))->items().size(), files.size());
	QVERIFY(rows().isEmpty());
	// Without recipients: a version-2 container offers a password, version 1 nothing.
	QCOMPARE(mainButton()->isEnabled(), version == 2);

	QVERIFY(chooseRecipients([&](AddRecipients *picker) {
		auto *left = picker->findChild<ItemList *>(QStringLiteral("leftPane"));
		PickerFixture::startSearch(picker, QStringLiteral("Torvik"));
		// The directory answers asynchronously, so the search gets up to 15 seconds to bring a
		// first result.
		QTest::qWaitFor([left] { return !left->items().isEmpty(); }, 15000);
		// The company is added before the card, and that order decides the keys below: index 0 is
		// the company, index 1 the card.
		left->items().value(0)->findChild<QToolButton *>(QStringLiteral("add"))->click();
		picker->findChild<QPushButton *>(QStringLiteral("fromCard"))->click();
		picker->findChild<QPushButton *>(QStringLiteral("confirm"))->click();
	}));
	QCOMPARE(doc->keys().size(), 2);
	QCOMPARE(rows().size(), 2);
	QCOMPARE(doc->keys().at(0).cert, corp.cert);
	QCOMPARE(doc->keys().at(1).cert, card->cert(CardToken::EC));
	QVERIFY(rows().at(1)->findChild<QLabel *>(QStringLiteral("name"))->text().contains(QStringLiteral("(Yourself)")));
	QVERIFY(mainButton()->isEnabled());
	// Neither the search nor the adding of recipients may have raised a message.
	QVERIFY(warnings->seen.isEmpty());

	mainButton()->click();
	// On failure the titles of the captured warnings are printed, which tells why the encryption
	// did not happen.
	QVERIFY2(doc->isEncrypted(), qPrintable(warnings->titles().join(QLatin1Char(','))));
	QVERIFY(QFile::exists(doc->fileName()));
	// The page shows the written container (clearing its warnings) and reports.
	QCOMPARE(codes(actions).mid(codes(actions).size() - 3), (QList<int>{EncryptContainer, ClearCryptoWarnings, EncryptionDone}));
	// The card is among the recipients: decrypting is offered and enabled.
	QVERIFY(mainButton()->isEnabled());
	// Both recipients stay listed after encryption, but they can no longer be removed.
	QCOMPARE(rows().size(), 2);
	for(AddressItem *row : rows())
		QVERIFY(row->findChild<QPushButton *>(QStringLiteral("remove"))->isHidden());
	// While a version-2 container is encrypted, one label stands in the file list instead of the
	// three file rows.
	if(version == 2)
	{
		const auto items = page->findChild<FileList *>(QStringLiteral("leftPane"))->items();
		QCOMPARE(items.size(), 1);
		QVERIFY(qobject_cast<LabelItem *>(items.at(0)));
	}

	// Must exist before the click, since the PIN is asked for during it.
	PinFiller pins({QString::fromLatin1(CardToken::pin)});
	mainButton()->click();
	QVERIFY2(!doc->isEncrypted(), qPrintable(warnings->titles().join(QLatin1Char(','))));
	// One decryption asks for the PIN exactly once.
	QCOMPARE(pins.seen.size(), 1);
	QCOMPARE(codes(actions).mid(codes(actions).size() - 3), (QList<int>{DecryptWithCard, ClearCryptoWarnings, DecryptionDone}));
	// The files come back byte for byte.
	CDocumentModel *model = doc->documentModel();
	QCOMPARE(model->rowCount(), files.size());
	// Each version saves to its own folder, out1 or out2, so the second run can't pass on files
	// left by the first.
	const QString out = dir.filePath(QStringLiteral("out%1").arg(version));
	QDir().mkpath(out);
	for(int row = 0; row < model->rowCount(); ++row)
	{
		const QString name = model->data(row);
		// Checked before the contents are compared, because value() gives an empty array for an
		// unknown name. Matching by name also leaves the order of the rows open.
		QVERIFY2(files.contains(name), qPrintable(name));
		const QString target = out + QLatin1Char('/') + name;
		QCOMPARE(model->save(row, target), target);
		QCOMPARE(readAll(target), files.value(name));
	}
	QVERIFY(warnings->seen.isEmpty());
}

// Follows one password container through encryption, a wrong password and the right one, and then
// checks on a second document that cancelling leaves no trace.
void CryptoPageTest::passwordRoad()
{
	auto doc = newDocument(QStringLiteral("password.arca2"), 2);
	QVERIFY(doc);
	page->transition(doc.get(), card->cert(CardToken::EC));
	// The document has no recipients at all, yet a version-2 container can be encrypted, because a
	// password takes their place.
	QVERIFY(mainButton()->isEnabled());
	const QString password = QStringLiteral("Correct-Horse-Battery-9");
	DialogDriver encrypt;
	encrypt.then<PasswordDialog>([&](PasswordDialog *d) {
		// The label is stored with the container and has to come back when the password is asked
		// for later.
		d->findChild<QLineEdit *>(QStringLiteral("labelLine"))->setText(QStringLiteral("Board's key"));
		d->findChild<LineEdit *>(QStringLiteral("passwordLine"))->setText(password);
		d->findChild<LineEdit *>(QStringLiteral("password2Line"))->setText(password);
		d->findChild<QPushButton *>(QStringLiteral("ok"))->click();
	});
	encrypt.start();
	mainButton()->click();
	QVERIFY(encrypt.done());
	QVERIFY(doc->isEncrypted());
	// A password container: the card cannot open it.
	QVERIFY(!mainButton()->isEnabled());
	// The password lock is shown as a single row that carries its own decrypt button, so this road
	// doesn't use the main button.
	QCOMPARE(rows().size(), 1);
	auto *decryptButton = rows().at(0)->findChild<QToolButton *>(QStringLiteral("decrypt"));
	QVERIFY(!decryptButton->isHidden());

	// A wrong password: the document says so and stays encrypted.
	QString shownLabel;
	DialogDriver wrong;
	wrong.then<PasswordDialog>([&](PasswordDialog *d) {
		// Read while the dialog is open, since the dialog may be gone once the click returns.
		shownLabel = d->label();
		d->findChild<LineEdit *>(QStringLiteral("passwordLine"))->setText(QStringLiteral("not it"));
		d->findChild<QPushButton *>(QStringLiteral("ok"))->click();
	});
	wrong.start();
	decryptButton->click();
	QVERIFY(wrong.done());
	QCOMPARE(shownLabel, QStringLiteral("Board's key"));
	// The message may arrive after the click has returned, so the comparison is retried until it
	// holds or times out.
	QTRY_COMPARE(warnings->titles(), QStringList{"Failed to decrypt document"});
	QCOMPARE(warnings->seen.at(0).text, QStringLiteral("Wrong password."));
	QVERIFY(doc->isEncrypted());

	DialogDriver right;
	right.then<PasswordDialog>([&](PasswordDialog *d) {
		d->findChild<LineEdit *>(QStringLiteral("passwordLine"))->setText(password);
		d->findChild<QPushButton *>(QStringLiteral("ok"))->click();
	});
	right.start();
	// The row is looked up again rather than reusing decryptButton, so the test doesn't depend on
	// the page keeping its widgets after the failed attempt.
	rows().at(0)->findChild<QToolButton *>(QStringLiteral("decrypt"))->click();
	QVERIFY(right.done());
	QVERIFY(!doc->isEncrypted());
	QCOMPARE(doc->documentModel()->rowCount(), files.size());

	// A cancelled password dialog changes nothing. The window deletes a document before it
	// shows the next one.
	doc.reset();
	auto other = newDocument(QStringLiteral("cancel.arca2"), 2);
	// No card certificate this time, so the main button can only lead to the password dialog.
	page->transition(other.get(), {});
	DialogDriver cancel;
	cancel.then<PasswordDialog>([](PasswordDialog *d) { d->reject(); });
	cancel.start();
	mainButton()->click();
	QVERIFY(cancel.done());
	QVERIFY(!other->isEncrypted());
	// The container file must not exist either: a cancelled encryption writes nothing.
	QVERIFY(!QFile::exists(other->fileName()));
}

// A container encrypted for the card, where the PIN request is cancelled during decryption.
void CryptoPageTest::cancelledPin()
{
	auto doc = newDocument(QStringLiteral("pin.arca2"), 2);
	doc->addKey(CryptoDoc::Key(card->cert(CardToken::EC)));
	page->transition(doc.get(), card->cert(CardToken::EC));
	mainButton()->click();
	QVERIFY(doc->isEncrypted());
	// Created after the encryption, so it holds only the codes of the attempt to decrypt.
	QSignalSpy actions(page, &ContainerPage::action);
	PinFiller pins({QString()});
	mainButton()->click();
	QCOMPARE(pins.seen.size(), 1);
	// Silently: no message, the page still shows the encrypted container.
	QVERIFY(warnings->seen.isEmpty());
	QVERIFY(doc->isEncrypted());
	QVERIFY(!codes(actions).contains(DecryptionDone));
	// The user can try again at once.
	QVERIFY(mainButton()->isEnabled());
	// The shared wait dialog must not be left behind after the cancel.
	QVERIFY(WaitDialog::shared() == nullptr);
}

// The picker works on its own list: choices reach the document only when they are confirmed. Both
// halves leave the picker without confirming and expect the one existing key to remain.
void CryptoPageTest::cancelledPicker()
{
	auto doc = newDocument(QStringLiteral("picker.arca2"), 2);
	doc->addKey(CryptoDoc::Key(corp.cert));
	page->transition(doc.get(), {});
	QVERIFY(chooseRecipients([](AddRecipients *picker) {
		picker->findChild<QPushButton *>(QStringLiteral("fromCard"))->click();
		picker->findChild<QPushButton *>(QStringLiteral("cancel"))->click();
	}));
	// The card was added inside the picker only, so cancelling drops it and the count stays at 1,
	// not 2.
	QCOMPARE(doc->keys().size(), 1);
	QCOMPARE(rows().size(), 1);
	// Removing every chosen recipient disables confirm: the keys stay too.
	QVERIFY(chooseRecipients([](AddRecipients *picker) {
		// The picker's right pane starts with the document's present recipient, and removing it
		// leaves nothing to confirm.
		auto *right = picker->findChild<ItemList *>(QStringLiteral("rightPane"));
		right->items().value(0)->findChild<QPushButton *>(QStringLiteral("remove"))->click();
		QVERIFY(!picker->isUpdated());
		// click() does nothing on a disabled button, so the dialog is still open afterwards and
		// reject() has to end it.
		picker->findChild<QPushButton *>(QStringLiteral("confirm"))->click();
		picker->reject();
	}));
	QCOMPARE(doc->keys().size(), 1);
	QCOMPARE(rows().size(), 1);
	QVERIFY(warnings->seen.isEmpty());
}

// Removes both recipients of an unencrypted container, one after the other, through the page.
void CryptoPageTest::removeRecipient()
{
	auto doc = newDocument(QStringLiteral("remove.arca"), 1);
	doc->addKey(CryptoDoc::Key(corp.cert));
	doc->addKey(CryptoDoc::Key(card->cert(CardToken::EC)));
	page->transition(doc.get(), {});
	QCOMPARE(rows().size(), 2);
	rows().at(0)->findChild<QPushButton *>(QStringLiteral("remove"))->click();
	// The row may vanish only after the click has returned, hence the retry. What was row 1, the
	// card, is now row 0.
	QTRY_COMPARE(rows().size(), 1);
	QCOMPARE(doc->keys().size(), 1);
	QCOMPARE(doc->keys().at(0).cert, card->cert(CardToken::EC));
	rows().at(0)->findChild<QPushButton *>(QStringLiteral("remove"))->click();
	QTRY_COMPARE(rows().size(), 0);
	// Version 1 without recipients: nothing to encrypt for.
	QVERIFY(!mainButton()->isEnabled());
}

// Adds a foreign key element to a written container by hand, and expects one warning and an extra
// row, while the card can still decrypt.
void CryptoPageTest::unsupportedEncryption()
{
	// A version-1 container for the card, with one more key that carries neither a
	// certificate nor an encrypted key.
	auto written = newDocument(QStringLiteral("mixed.arca"), 1);
	written->addKey(CryptoDoc::Key(card->cert(CardToken::EC)));
	QVERIFY(written->encrypt());
	const QString path = written->fileName();
	// The document object is released before its file is changed on disk, so the test reads the
	// edited file through a new object.
	written.reset();
	QByteArray xml = readAll(path);
	const QByteArray keys = "<ds:KeyInfo xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">";
	// Guards the edit: replace() would quietly change nothing if the element were written in
	// another form, and the test would then examine an ordinary container.
	QVERIFY(xml.contains(keys));
	// The new element goes right after the opening tag, ahead of the card's key. That is why the
	// unsupported entry is expected at row 0 and the card at row 1.
	xml.replace(keys, keys + "<denc:EncryptedKey Recipient=\"Nobody\"><denc:EncryptionMethod "
		"Algorithm=\"urn:example:unknown\"/></denc:EncryptedKey>");
	QVERIFY(writeAll(path, xml));

	CryptoDoc doc;
	QVERIFY(doc.open(path));
	// The warning is emitted while the page takes the document, so the spy has to be in place
	// before transition().
	QSignalSpy shown(page, &ContainerPage::warning);
	page->transition(&doc, card->cert(CardToken::EC));
	QList<int> types;
	for(const QList<QVariant> &args : shown)
		types.append(args.at(0).value<WarningText>().type);
	// Comparing the whole list also proves that no other warning was emitted.
	QCOMPARE(types, QList<int>{UnsupportedEncryptionWarning});
	QCOMPARE(shown.at(0).at(0).value<WarningText>().counter, 0);
	QCOMPARE(rows().size(), 2);
	QCOMPARE(rows().at(0)->findChild<QLabel *>(QStringLiteral("idType"))->text(), QStringLiteral("Unsupported"));
	// The card's lock still opens it.
	QVERIFY(mainButton()->isEnabled());
}

// Changing the location of an unencrypted container only changes its name. The file is created at
// the new place by the encryption that follows.
void CryptoPageTest::moveFile()
{
	auto doc = newDocument(QStringLiteral("first.arca2"), 2);
	doc->addKey(CryptoDoc::Key(corp.cert));
	page->transition(doc.get(), {});
	const QString target = dir.filePath(QStringLiteral("moved/second.arca2"));
	// The folder is created first, so that the dialog can accept a target inside it.
	QDir().mkpath(QFileInfo(target).absolutePath());
	QString caption;
	auto *change = page->findChild<QPushButton *>(QStringLiteral("changeLocation"));
	QVERIFY(!change->isHidden());
	QVERIFY(fileDialog(change, target, &caption));
	QCOMPARE(caption, QStringLiteral("Move file"));
	QCOMPARE(doc->fileName(), target);
	QCOMPARE(host->windowFilePath(), QDir::toNativeSeparators(target));
	// Nothing is written by the move itself, because the container has not been encrypted yet.
	QVERIFY(!QFile::exists(target));
	mainButton()->click();
	QVERIFY(doc->isEncrypted());
	QVERIFY(QFile::exists(target));
	// Once the container is written, its location can no longer be changed here.
	QVERIFY(change->isHidden());
}

// Copies an encrypted container in three ways: onto itself, over another file, and from a source
// that has disappeared.
void CryptoPageTest::saveCopy()
{
	auto doc = newDocument(QStringLiteral("copy.arca2"), 2);
	doc->addKey(CryptoDoc::Key(corp.cert));
	page->transition(doc.get(), {});
	mainButton()->click();
	QVERIFY(doc->isEncrypted());
	const QString source = doc->fileName();
	const QByteArray content = readAll(source);
	// Rules out an unreadable source, whose empty contents would make the later comparisons
	// meaningless.
	QVERIFY(!content.isEmpty());
	auto *saveAs = page->findChild<QPushButton *>(QStringLiteral("saveAs"));
	QVERIFY(!saveAs->isHidden());

	// Onto itself: nothing happens.
	const QDateTime modified = QFileInfo(source).lastModified();
	QString caption;
	QVERIFY(fileDialog(saveAs, source, &caption));
	QCOMPARE(caption, QStringLiteral("Save file"));
	QCOMPARE(readAll(source), content);
	QCOMPARE(QFileInfo(source).lastModified(), modified);
	QVERIFY(warnings->seen.isEmpty());

	// Elsewhere: an identical copy, replacing an older file.
	const QString copy = dir.filePath(QStringLiteral("copy-of.arca2"));
	QVERIFY(writeAll(copy, "older"));
	QVERIFY(fileDialog(saveAs, copy));
	QCOMPARE(readAll(copy), content);
	// Saving a copy doesn't move the document: it keeps its own file.
	QCOMPARE(doc->fileName(), source);

	// A copy that fails says so, and an existing target stays.
	QVERIFY(writeAll(copy, "keep me"));
	// With the source renamed away there is nothing to copy, which forces the failure.
	QVERIFY(QFile::rename(source, source + QStringLiteral(".gone")));
	QVERIFY(fileDialog(saveAs, copy));
	QTRY_COMPARE(warnings->titles(), QStringList{"Failed to save file"});
	QCOMPARE(readAll(copy), QByteArray("keep me"));
	// The pattern would also match a half-written or temporary file that keeps the target's name
	// as its beginning, so the folder must show the target alone.
	QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("copy-of*")}, QDir::Files), QStringList{"copy-of.arca2"});
	QVERIFY(QFile::rename(source + QStringLiteral(".gone"), source));
}

void CryptoPageTest::removeLastFile_data()
{
	QTest::addColumn<bool>("decrypted"); // else a new container named onto another file
	QTest::newRow("new, named onto another file: it stays") << false;
	QTest::newRow("decrypted: its file goes with it") << true;
}

// Removing the last file closes the container. Whether the file under its name is deleted depends
// on whether this document wrote it, and the two data rows prepare one case each.
void CryptoPageTest::removeLastFile()
{
	QFETCH(bool, decrypted);
	auto doc = newDocument(decrypted ? QStringLiteral("opened.arca2") : QStringLiteral("new.arca2"), 2);
	QVERIFY(doc);
	doc->addKey(CryptoDoc::Key(card->cert(CardToken::EC)));
	page->transition(doc.get(), card->cert(CardToken::EC));
	const QString other = dir.filePath(QStringLiteral("someone else's.arca2"));
	if(decrypted)
	{
		// Encrypting and decrypting again leaves the container's file on disk while the page shows
		// the plain files.
		mainButton()->click();
		QVERIFY(doc->isEncrypted());
		PinFiller pins({QString::fromLatin1(CardToken::pin)});
		mainButton()->click();
		QVERIFY(!doc->isEncrypted());
	}
	else
	{
		QVERIFY(writeAll(other, "not this document's"));
		// Names the unencrypted document onto an existing file without writing to it, so that
		// file's contents are still foreign.
		QVERIFY(fileDialog(page->findChild<QPushButton *>(QStringLiteral("changeLocation")), other));
		QCOMPARE(doc->fileName(), other);
	}
	const QString name = doc->fileName();
	// The file exists in both cases, so the check at the end tells a deletion from a file that was
	// never there.
	QVERIFY(QFile::exists(name));
	// Started after the preparation, so the removals themselves must account for the only recorded
	// code.
	QSignalSpy actions(page, &ContainerPage::action);
	auto *list = page->findChild<FileList *>(QStringLiteral("leftPane"));
	// Queued for the question that the last removal asks. The loop must not bring up any message
	// that would use it.
	warnings->answers = {QDialogButtonBox::Ok};
	// With three files this runs twice, from 3 to 2 and from 2 to 1, and leaves the last file for
	// the step below.
	while(doc->documentModel()->rowCount() > 1)
	{
		const int before = doc->documentModel()->rowCount();
		list->items().value(0)->findChild<QPushButton *>(QStringLiteral("remove"))->click();
		QCOMPARE(doc->documentModel()->rowCount(), before - 1);
		// Carries out pending deleteLater() calls, so the next round doesn't meet widgets of a row
		// that was already removed.
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	}
	QVERIFY(warnings->seen.isEmpty());
	list->items().value(0)->findChild<QPushButton *>(QStringLiteral("remove"))->click();
	QCOMPARE(warnings->titles(), QStringList{QStringLiteral("You are about to delete the last file in the container")});
	QCOMPARE(codes(actions), QList<int>{CloseContainer});
	// In the decrypted case the file must be gone, and in the other case it must still exist.
	QCOMPARE(QFile::exists(name), !decrypted);
	if(!decrypted)
		QCOMPARE(readAll(other), QByteArray("not this document's"));
}

QSCRIVO_TEST_MAIN(CryptoPageTest)
#include "tst_cryptopage.moc"
