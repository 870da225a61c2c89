// Operations of the container pages interrupted while they wait: their worker is held where it
// starts (or, for "Save all", its overwrite question is open) while the user clicks Cancel,
// closes the window, a second start hands over a file, or the card is pulled and put back.
// Nothing of that reaches the document meanwhile: the operation finishes on the document it
// started with, and what the user chose happens afterwards (the close, a new window for the
// handed-over file, the page following the card). SoftHSM behind QSigner is the card, the
// library's trust services on 127.0.0.1 extend signatures.
#include "../../core/base/ApplicationTestMain.h"
#include "../../core/dialogs/DialogDriver.h"
#include "../common/WorkerGate.h"
#include "../sign/WindowServices.h"
#include "CardToken.h"
#include "PinFiller.h"
#include "ScrivoLibrary.h"
#include "SignedContainers.h"
#include "SoftSigner.h"
#include "TrustServices.h"
#include "WarningCapture.h"

#include "CDocumentModel.h"
#include "ContainerPage.h"
#include "CredentialStore.h"
#include "CryptoDoc.h"
#include "DocSignature.h"
#include "DocumentModel.h"
#include "FileList.h"
#include "MainAction.h"
#include "MainWindow.h"
#include "MainWindowForm.h"
#include "MemoryCredentialStore.h"
#include "QPCSC.h"
#include "QSigner.h"
#include "Scrivo.h"
#include "Settings.h"
#include "SignatureItem.h"
#include "SslCertificate.h"

#include <scrivo/Container.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

using namespace torvik::qscrivo4;

namespace {

enum Operation { Save, Move, SaveCopy, Extend, RemoveSignature, SaveAll, Encrypt, Decrypt };
enum Interruption { Cancel, Close, HandOver, CardOutAndIn };

const testpki::Pki &pki() { return testpki::Pki::instance(); }
std::string path8(const QString &path) { return QFile::encodeName(path).toStdString(); }
const QString octetStream = QStringLiteral("application/octet-stream");

QList<QPointer<MainWindow>> mainWindows()
{
	QList<QPointer<MainWindow>> windows;
	for(QWidget *top : QApplication::topLevelWidgets())
		if(auto *main = qobject_cast<MainWindow*>(top))
			windows.append(main);
	return windows;
}

// Closes every main window; a new container's question is answered "Remove".
bool closeAll()
{
	WarningCapture remove;
	remove.answers = QList<int>(8, QDialogButtonBox::Discard);
	for(const QPointer<MainWindow> &w : mainWindows())
		if(w)
			w->close();
	return QTest::qWaitFor([] { return mainWindows().isEmpty(); }, 20000);
}

} // namespace

class InterruptionsTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void init();
	void cleanup();
	void interrupted_data();
	void interrupted();

private:
	QString file(const QString &name) const { return caseDir->filePath(name); }
	// The document the operation works on, shown in w.
	bool prepare(MainWindow &w, Operation op);
	// Starts the operation from its page; its questions are answered by driver.
	void start(MainWindow &w, Operation op);
	// What the operation left on disk (and, for a decryption, in its document); empty when right.
	QString result(Operation op, CryptoDoc *crypto) const;
	// The interruption while the operation waits; empty when nothing reached the document.
	QString interrupt(MainWindow &w, Interruption what, const QSignalSpy &certs);

	QTemporaryDir dir;
	std::unique_ptr<QTemporaryDir> caseDir;
	std::unique_ptr<CardToken> card;
	std::unique_ptr<testservices::TrustServices> services;
	QString box;
};

void InterruptionsTest::initTestCase()
{
	QVERIFY(dir.isValid());
	qRegisterMetaType<SslCertificate>();
	CredentialStore::setInstance(std::make_unique<MemoryCredentialStore>());
	card = std::make_unique<CardToken>(dir.filePath(QStringLiteral("token")));
	QVERIFY(card->start());
	card->use(CardToken::EC);
	QVERIFY(scrivolibrary::start(dir.filePath(QStringLiteral("library"))));
	services = std::make_unique<testservices::TrustServices>();
	QVERIFY(ConfigFixture::installBuiltIn(dir.filePath(QStringLiteral("conf")), ConfigFixture::document(1, serviceMembers(*services))));
	Settings::ARCA2_USE_KEYSERVER.assign(false);
	// One encrypted container for the card, copied per case.
	QVERIFY(ConfigFixture::writeFile(dir.filePath(QStringLiteral("inner.txt")), "inner\n"));
	box = dir.filePath(QStringLiteral("box.arca2"));
	CryptoDoc doc;
	doc.clear(box, 2);
	QVERIFY(doc.documentModel()->addFile(dir.filePath(QStringLiteral("inner.txt"))));
	doc.addKey(CryptoDoc::Key(card->cert(CardToken::EC)));
	QVERIFY(doc.encrypt());
}

void InterruptionsTest::cleanupTestCase()
{
	scrivolibrary::stop();
	services.reset();
	card.reset();
}

void InterruptionsTest::init()
{
	caseDir = std::make_unique<QTemporaryDir>(dir.filePath(QStringLiteral("case-XXXXXX")));
	QVERIFY(caseDir->isValid());
	QVERIFY(ConfigFixture::writeFile(file(QStringLiteral("a.txt")), "a\n"));
	QVERIFY(ConfigFixture::writeFile(file(QStringLiteral("b.txt")), "b\n"));
	QVERIFY(ConfigFixture::writeFile(file(QStringLiteral("handed over.txt")), "handed over\n"));
}

void InterruptionsTest::cleanup()
{
	QVERIFY(closeAll());
	caseDir.reset();
}

void InterruptionsTest::interrupted_data()
{
	QTest::addColumn<int>("op");
	QTest::addColumn<int>("interruption");
	const std::pair<Operation, const char *> ops[] = {{Save, "save without signing"}, {Move, "move"},
		{SaveCopy, "save a copy"}, {Extend, "extend"}, {RemoveSignature, "remove a signature"}, {SaveAll, "save all"},
		{Encrypt, "encrypt"}, {Decrypt, "decrypt"}};
	const std::pair<Interruption, const char *> interruptions[] = {{Cancel, "Cancel"}, {Close, "window closed"},
		{HandOver, "second start"}, {CardOutAndIn, "card out and in"}};
	for(const auto &[op, opName] : ops)
		for(const auto &[what, whatName] : interruptions)
			QTest::addRow("%s / %s", opName, whatName) << int(op) << int(what);
}

bool InterruptionsTest::prepare(MainWindow &w, Operation op)
{
	switch(op)
	{
	case Save:
		w.openFiles({file(QStringLiteral("a.txt"))});
		break;
	case Move:
	{
		w.openFiles({file(QStringLiteral("a.txt"))});
		auto *doc = w.findChild<Scrivo*>();
		// Saved, then changed: the move saves it in the new place.
		if(!doc || !doc->save() || !doc->documentModel()->addFile(file(QStringLiteral("b.txt")), octetStream))
			return false;
		w.form()->signContainerPage->transition(doc);
		break;
	}
	case SaveCopy:
	case RemoveSignature:
	case SaveAll:
		signedcontainers::make(path8(file(QStringLiteral("signed.asice"))), {{"first.txt", "first\n"}, {"second.txt", "second\n"}},
			{&pki().qualified, &pki().seal});
		w.openFiles({file(QStringLiteral("signed.asice"))});
		if(op == SaveAll && (!QDir().mkpath(file(QStringLiteral("out"))) ||
				!ConfigFixture::writeFile(file(QStringLiteral("out/first.txt")), "older\n")))
			return false;
		break;
	case Extend:
	{
		// A long-term signature by the trust services' signer.
		auto c = scrivo::Container::createPtr(path8(file(QStringLiteral("lt.asice"))));
		const std::string content = "contract\n";
		c->addDataFile("contract.txt", std::vector<unsigned char>(content.begin(), content.end()), "text/plain");
		SoftSigner soft(services->qualified());
		soft.setProfile("time-stamp");
		c->sign(&soft);
		c->save();
		w.openFiles({file(QStringLiteral("lt.asice"))});
		break;
	}
	case Encrypt:
	{
		w.selectPage(MainWindow::CryptoIntro);
		w.openFiles({file(QStringLiteral("a.txt"))});
		auto *doc = w.findChild<CryptoDoc*>();
		if(!doc)
			return false;
		doc->addKey(CryptoDoc::Key(card->cert(CardToken::EC)));
		w.form()->cryptoContainerPage->transition(doc, card->cert(CardToken::EC));
		break;
	}
	case Decrypt:
		if(!QFile::copy(box, file(QStringLiteral("box.arca2"))))
			return false;
		w.selectPage(MainWindow::CryptoIntro);
		w.openFiles({file(QStringLiteral("box.arca2"))});
		break;
	}
	return (op == Encrypt || op == Decrypt) ? w.findChild<CryptoDoc*>() != nullptr : w.findChild<Scrivo*>() != nullptr;
}

void InterruptionsTest::start(MainWindow &w, Operation op)
{
	Ui::MainWindow *ui = w.form();
	auto button = [](ContainerPage *page, const char *name) { return page->findChild<QPushButton*>(QLatin1String(name)); };
	switch(op)
	{
	case Save: button(ui->signContainerPage, "save")->click(); break;
	case Move: button(ui->signContainerPage, "changeLocation")->click(); break;
	case SaveCopy: button(ui->signContainerPage, "saveAs")->click(); break;
	case Extend: button(ui->signContainerPage, "extend")->click(); break;
	case RemoveSignature:
		ui->signContainerPage->findChild<SignatureItem*>()->findChild<QPushButton*>(QStringLiteral("remove"))->click();
		break;
	case SaveAll:
		ui->signContainerPage->findChild<FileList*>(QStringLiteral("leftPane"))->findChild<QPushButton*>(QStringLiteral("download"))->click();
		break;
	case Encrypt:
	case Decrypt:
		ui->cryptoContainerPage->findChild<MainAction*>()->findChild<QPushButton*>(QStringLiteral("mainAction"))->click();
		break;
	}
}

QString InterruptionsTest::result(Operation op, CryptoDoc *crypto) const
{
	auto rows = [](const QString &path) {
		Scrivo again;
		return again.open(path, nullptr) ? again.documentModel()->rowCount() : -1;
	};
	switch(op)
	{
	case Save:
		return rows(file(QStringLiteral("a.asice"))) == 1 ? QString() : QStringLiteral("not saved");
	case Move:
		return !QFileInfo::exists(file(QStringLiteral("a.asice"))) && rows(file(QStringLiteral("moved.asice"))) == 2
			? QString() : QStringLiteral("not moved");
	case SaveCopy:
		return QString::fromStdString(signedcontainers::checkSaved(path8(file(QStringLiteral("copy.asice"))),
			{pki().qualified.cert, pki().seal.cert}));
	case Extend:
	{
		Scrivo again;
		return again.open(file(QStringLiteral("lt.asice")), nullptr) && again.signatures().size() == 1
			&& again.signatures().first().profile() == QLatin1String("BES/time-stamp-archive")
			? QString() : QStringLiteral("not extended");
	}
	case RemoveSignature:
	{
		Scrivo again;
		return again.open(file(QStringLiteral("signed.asice")), nullptr) && again.signatures().size() == 1
			? QString() : QStringLiteral("the signature is still there");
	}
	case SaveAll:
		return ConfigFixture::readFile(file(QStringLiteral("out/first.txt"))) == "first\n"
			&& ConfigFixture::readFile(file(QStringLiteral("out/second.txt"))) == "second\n"
			? QString() : QStringLiteral("the files are not saved");
	case Encrypt:
	{
		CryptoDoc again;
		return again.open(file(QStringLiteral("a.arca2"))) || again.open(file(QStringLiteral("a.arca")))
			? (again.canDecrypt(card->cert(CardToken::EC)) ? QString() : QStringLiteral("not for the card"))
			: QStringLiteral("not encrypted");
	}
	case Decrypt:
		return crypto && !crypto->isEncrypted() && crypto->documentModel()->rowCount() == 1
			&& crypto->documentModel()->data(0) == QLatin1String("inner.txt") ? QString() : QStringLiteral("not decrypted");
	}
	return QStringLiteral("unknown operation");
}

QString InterruptionsTest::interrupt(MainWindow &w, Interruption what, const QSignalSpy &certs)
{
	Ui::MainWindow *ui = w.form();
	// Anything the interruption opens is refused and counted.
	QPointer<QWidget> before = QApplication::activeModalWidget();
	int opened = 0;
	QTimer closer;
	connect(&closer, &QTimer::timeout, &closer, [&] {
		auto *dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
		if(dialog && dialog != before && !dialog->inherits("WaitDialog"))
		{
			++opened;
			dialog->reject();
		}
	});
	closer.start(10);
	const int page = ui->startScreen->currentIndex();
	const QString title = w.windowTitle();
	switch(what)
	{
	case Cancel:
		(page == MainWindow::SignDetails ? ui->signContainerPage : ui->cryptoContainerPage)
			->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
		break;
	case Close:
		if(w.close())
			return QStringLiteral("the window closed");
		break;
	case HandOver:
		// What the running instance does with a second start's command line.
		Application::handleArguments({file(QStringLiteral("handed over.txt"))});
		if(mainWindows().size() != 2)
			return QStringLiteral("the handed-over file is not in a window of its own");
		break;
	case CardOutAndIn:
		card->module().set({{QStringLiteral("emulate_oaep"), QStringLiteral("1")}, {QStringLiteral("slots_hidden"), QStringLiteral("1")}});
		Q_EMIT QPCSC::instance()->cardChanged();
		if(!QTest::qWaitFor([ui] { return !ui->noReaderInfo->isHidden(); }, 30000))
			return QStringLiteral("the window did not see the card go");
		card->module().set({{QStringLiteral("emulate_oaep"), QStringLiteral("1")}});
		Q_EMIT QPCSC::instance()->cardChanged();
		if(!QTest::qWaitFor([ui] { return ui->noReaderInfo->isHidden(); }, 30000))
			return QStringLiteral("the window did not see the card come back");
		card->use(CardToken::EC);
		if(!certs.isEmpty())
			return QStringLiteral("the page followed the card while the operation waited");
		break;
	}
	QCoreApplication::processEvents();
	if(opened)
		return QStringLiteral("%1 dialogs opened").arg(opened);
	if(ui->startScreen->currentIndex() != page || w.windowTitle() != title)
		return QStringLiteral("the page changed");
	return {};
}

void InterruptionsTest::interrupted()
{
	QFETCH(int, op);
	QFETCH(int, interruption);
	const auto operation = Operation(op);
	const bool crypto = operation == Encrypt || operation == Decrypt;
	auto *w = new MainWindow; // deletes itself when closed
	QPointer<MainWindow> window(w);
	w->show();
	QVERIFY(QTest::qWaitForWindowExposed(w));
	Ui::MainWindow *ui = w->form();
	QVERIFY(prepare(*w, operation));
	QPointer<Scrivo> signature = w->findChild<Scrivo*>();
	QPointer<CryptoDoc> encrypted = w->findChild<CryptoDoc*>();
	QSignalSpy certs(ui->cryptoContainerPage, &ContainerPage::certChanged);

	bool held = false;
	QString during;
	WorkerGate gate;
	auto act = [&] {
		held = true;
		during = interrupt(*w, Interruption(interruption), certs);
		gate.release();
	};
	// The operation's own questions.
	DialogDriver driver(60000);
	switch(operation)
	{
	case Move:
	case SaveCopy:
		driver.then<QFileDialog>([this, operation](QFileDialog *d) {
			chooseFile(d, file(operation == Move ? QStringLiteral("moved.asice") : QStringLiteral("copy.asice")));
			static_cast<QDialog*>(d)->accept();
		});
		break;
	case Extend:
		driver.then<WarningDialog>([](WarningDialog *d) { d->done(QDialogButtonBox::Yes); });
		// "Container validity extended" opens as the operation returns; a close held back runs
		// right then and takes the note with the window, before or after it is seen.
		if(Interruption(interruption) != Close)
			driver.then<WarningDialog>([](WarningDialog *d) { d->done(0); });
		break;
	case RemoveSignature:
		driver.then<WarningDialog>([](WarningDialog *d) { d->done(QDialogButtonBox::Ok); });
		break;
	case SaveAll:
		driver.then<QFileDialog>([this](QFileDialog *d) {
			chooseFile(d, file(QStringLiteral("out")));
			static_cast<QDialog*>(d)->accept();
		}).then<WarningDialog>([&act](WarningDialog *d) {
			// "first.txt already exists": the interruption comes while it is asked.
			act();
			d->done(QDialogButtonBox::Yes);
		});
		break;
	default:
		break;
	}
	std::unique_ptr<PinFiller> pins;
	if(operation == Decrypt)
		pins = std::make_unique<PinFiller>(QStringList{QString::fromLatin1(CardToken::pin)});
	// Everything else waits for its worker: the interruption comes while it is held.
	QTimer watch;
	if(operation != SaveAll)
	{
		gate.arm();
		connect(&watch, &QTimer::timeout, &watch, [&] {
			if(gate.held() == 0)
				return;
			watch.stop();
			act();
		});
		watch.start(10);
	}
	driver.start();
	start(*w, operation);
	// The operation ran within the click (a close held back has not run yet), except the
	// removal of a signature, which runs from the answer to its question.
	QString outcome = QStringLiteral("not finished");
	if(operation != RemoveSignature)
		outcome = result(operation, encrypted);
	QTRY_VERIFY_WITH_TIMEOUT(held && (!window || !window->isBusy()), 60000);
	if(operation == RemoveSignature)
		outcome = result(operation, encrypted);
	QVERIFY2(during.isEmpty(), qPrintable(during));
	QCOMPARE(outcome, QString());
	QTRY_VERIFY(driver.done());

	WarningCapture after;
	switch(Interruption(interruption))
	{
	case Cancel:
		// Now it is the user's next action: the page closes its container (nothing unsaved).
		QVERIFY(window);
		(crypto ? ui->cryptoContainerPage : ui->signContainerPage)->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
		QTRY_VERIFY(crypto ? !encrypted : !signature);
		QCOMPARE(ui->startScreen->currentIndex(), int(crypto ? MainWindow::CryptoIntro : MainWindow::SignIntro));
		break;
	case Close:
		// The close held back runs now.
		QTRY_VERIFY(!window);
		QVERIFY(!signature && !encrypted);
		break;
	case HandOver:
	{
		QVERIFY(window);
		QCOMPARE(mainWindows().size(), 2);
		MainWindow *other = mainWindows().value(0) == window ? mainWindows().value(1) : mainWindows().value(0);
		auto *handed = other->findChild<Scrivo*>();
		QVERIFY(handed);
		QCOMPARE(QFileInfo(handed->fileName()).fileName(), QStringLiteral("handed over.asice"));
		QVERIFY(crypto ? bool(encrypted) : bool(signature));
		break;
	}
	case CardOutAndIn:
		// The page follows the card only now, through every change in order.
		QVERIFY(window);
		QVERIFY(certs.size() >= 3);
		QCOMPARE(certs.last().first().value<SslCertificate>(), SslCertificate(card->cert(CardToken::EC)));
		break;
	}
	QVERIFY(after.seen.isEmpty());
}

QSCRIVO_TEST_MAIN(InterruptionsTest)
#include "tst_interruptions.moc"
