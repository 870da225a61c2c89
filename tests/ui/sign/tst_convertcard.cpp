// Converting a signature container into an encrypted one while a card is present: the card's
// authentication certificate (a SoftHSM token behind the program's token manager) becomes
// the new container's recipient.
#include "../../core/base/ApplicationTestMain.h"
#include "CardToken.h"
#include "ConfigFixture.h"
#include "ScrivoLibrary.h"
#include "SignedContainers.h"
#include "TestPki.h"
#include "WarningCapture.h"

#include "CDocumentModel.h"
#include "CryptoDoc.h"
#include "DocumentModel.h"
#include "MainWindow.h"
#include "MainWindowForm.h"
#include "QSigner.h"
#include "Scrivo.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>

using namespace torvik::qscrivo4;

// Opens a main window on a plain file or on a ready signature container, clicks the page's convert
// button and checks the document that takes its place. Both rows share one token and one running
// library: initTestCase() starts the token before the library, and cleanupTestCase() stops the
// library before it drops the token. Each row works in its own folder below the shared one, so the
// files of one row cannot meet those of the other.
class ConvertCardTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void convert_data();
	void convert();

private:
	QTemporaryDir dir;
	std::unique_ptr<CardToken> card;
};

void ConvertCardTest::initTestCase()
{
	QVERIFY(dir.isValid());
	card = std::make_unique<CardToken>(dir.filePath(QStringLiteral("token")));
	QVERIFY(card->start());
	QVERIFY(scrivolibrary::start(dir.filePath(QStringLiteral("conf"))));
	card->use(CardToken::EC);
	// Polls because the certificate may reach QSigner after use() has returned; convert() does not
	// wait for it again.
	QTRY_VERIFY(!QSigner::instance()->authToken().cert().isNull());
}

void ConvertCardTest::cleanupTestCase()
{
	scrivolibrary::stop();
	card.reset();
}

void ConvertCardTest::convert_data()
{
	QTest::addColumn<bool>("signedContainer");
	QTest::addColumn<QString>("contents");
	QTest::newRow("new container: its files") << false << "a.txt";
	QTest::newRow("signed container: the container itself") << true << "signed.asice";
}

void ConvertCardTest::convert()
{
	QFETCH(bool, signedContainer);
	QFETCH(QString, contents);
	QTemporaryDir caseDir(dir.filePath(QStringLiteral("case-XXXXXX")));
	const QString a = caseDir.filePath(QStringLiteral("a.txt"));
	QVERIFY(ConfigFixture::writeFile(a, "a\n"));
	const QString container = caseDir.filePath(QStringLiteral("signed.asice"));
	signedcontainers::make(QFile::encodeName(container).toStdString(), {{"first.txt", "first\n"}},
		{&testpki::Pki::instance().qualified});
	MainWindow w;
	// The window lives on the stack, so close() must not delete it.
	w.setAttribute(Qt::WA_DeleteOnClose, false);
	w.show();
	w.openFiles({signedContainer ? container : a});
	QVERIFY(w.findChild<Scrivo*>());
	// Created after openFiles(), so the check below covers just the conversion.
	WarningCapture warnings;
	w.form()->signContainerPage->findChild<QPushButton*>(QStringLiteral("convert"))->click();
	QVERIFY(warnings.seen.isEmpty());
	auto *doc = w.findChild<CryptoDoc*>();
	QVERIFY(doc);
	QVERIFY(!w.findChild<Scrivo*>());
	QCOMPARE(w.form()->startScreen->currentIndex(), int(MainWindow::CryptoDetails));
	QCOMPARE(doc->documentModel()->rowCount(), 1);
	QCOMPARE(doc->documentModel()->data(0), contents);
	QCOMPARE(doc->keys().size(), 1);
	QCOMPARE(doc->keys().first().cert, card->cert(CardToken::EC));
	// Set after the check that nothing was asked, so this answer can serve close() alone.
	warnings.answers = {0x800000};
	w.close();
}

QSCRIVO_TEST_MAIN(ConvertCardTest)
#include "tst_convertcard.moc"
