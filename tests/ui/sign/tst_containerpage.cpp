// The container page itself: the header with the container's path, the buttons by
// document state, the cancel, convert and print-summary buttons, e-mail and browse of the
// container file, and clearing.
#include "../../core/base/ApplicationTestMain.h"
#include "../../core/common/TestFiles.h"
#include "../../core/common/UrlRecorder.h"
#include "../../card/common/TestCert.h"

#include "Application.h"
#include "ContainerPage.h"
#include "CryptoDoc.h"
#include "MainAction.h"
#include "ItemList.h"
#include "Settings.h"

#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

using namespace torvik::qscrivo4;

namespace {

// Finds a child widget by its object name, so the strings passed in must match the names the page
// gives its buttons. findChild() returns null when no push button has that name.
QPushButton *button(QWidget *page, const char *name)
{
	return page->findChild<QPushButton*>(QLatin1String(name));
}

// What the header label shows, as plain text.
QString shownPath(QWidget *page)
{
	// The label holds rich text: a link with the path inside. Parsing it and reading it back as
	// plain text decodes the entities and drops the tags, so the tests compare what the user sees.
	QTextDocument doc;
	doc.setHtml(page->findChild<QLabel*>(QStringLiteral("containerFile"))->text());
	return doc.toPlainText();
}

} // namespace

// Each test, and each data row, runs on a fresh page built by init() and torn down by cleanup().
// The temporary directory and the environment set in initTestCase() stay the same for the whole
// run.
class ContainerPageTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void init();
	void cleanup();
	void header();
	void longHeader();
	void panes_data();
	void panes();
	void cancelAndConvert();
	void printingToggle();
	void encryptAction_data();
	void encryptAction();
	void decryptAction();
	void clearing();
	void mail();
	void browse();

private:

	// Shared by all the tests, so a test that needs a file to be absent at first has to use a name
	// of its own.
	QTemporaryDir dir;
	QString bin;
	std::unique_ptr<QWidget> window;
	// Owned by the window as its child; valid only between init() and cleanup().
	ContainerPage *page = nullptr;
};

void ContainerPageTest::initTestCase()
{
	QVERIFY(dir.isValid());
	bin = dir.filePath(QStringLiteral("bin"));
	QVERIFY(QDir().mkpath(bin));
	// The test's own directory comes first, so a tool that mail() writes there is found before an
	// installed one of the same name.
	qputenv("PATH", bin.toUtf8() + ":/usr/bin:/bin");
	qunsetenv("KDE_FULL_SESSION");
	qunsetenv("GNOME_DESKTOP_SESSION_ID");
}

void ContainerPageTest::init()
{
	// The window must really be shown: isVisible() is false for each child of a hidden window, and
	// the button checks rely on it. The width matters too, as longHeader() needs a path that does
	// not fit.
	window = std::make_unique<QWidget>();
	auto *layout = new QVBoxLayout(window.get());
	page = new ContainerPage(window.get());
	layout->addWidget(page);
	window->resize(1024, 600);
	window->show();
	QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void ContainerPageTest::cleanup()
{
	// Deletes the page with the window. The print summary setting is cleared as well, or the value
	// assigned by a row of panes() would carry over into printingToggle(), which expects the
	// button hidden at first.
	window.reset();
	Settings::SHOW_PRINT_SUMMARY.clear();
}

void ContainerPageTest::header()
{
	// The name holds a tag, a bare ampersand and the text of an entity. Put into the label
	// unescaped, <b> would vanish and &lt; would turn into <, and the comparison below would fail.
	const QString path = dir.filePath(QStringLiteral("<b>Tom & Jerry&lt;.asice"));
	page->setHeader(path);
	// Shown literally, never as markup.
	QCOMPARE(shownPath(page), path);
	QCOMPARE(window->windowTitle(), QStringLiteral("<b>Tom & Jerry&lt;.asice"));
	QCOMPARE(window->windowFilePath(), QDir::toNativeSeparators(path));
	QVERIFY(page->findChild<QLabel*>(QStringLiteral("containerFile"))->text().startsWith(
		QStringLiteral("<a href='#browse-Container' style='color:#215081'>")));
	page->setHeader(QString());
	// An empty path takes the file out of the window: the title falls back to the application's
	// name.
	QCOMPARE(window->windowTitle(), QStringLiteral("Scrivo4 Client"));
	QVERIFY(window->windowFilePath().isEmpty());
}

void ContainerPageTest::longHeader()
{
	// The 300 letters make the path too wide for the label, so its middle is replaced by an
	// ellipsis (U+2026) while both ends stay. The ampersand near the end checks that shortening
	// and escaping work together.
	const QString path = QStringLiteral("/start/") + QString(300, QLatin1Char('x')) + QStringLiteral("/end & more.asice");
	page->setHeader(path);
	const QString shown = shownPath(page);
	QVERIFY(shown.startsWith(QStringLiteral("/start/")));
	QVERIFY(shown.endsWith(QStringLiteral("end & more.asice")));
	QVERIFY(shown.contains(QChar(0x2026)));
	// The window grows: more of the path shows.
	window->resize(1600, 600);
	// Compared with the text at the 1024 width. It is polled because the new layout may reach the
	// label only after events are processed.
	QTRY_VERIFY(shownPath(page).size() > shown.size());
	QVERIFY(shownPath(page).endsWith(QStringLiteral("end & more.asice")));
}

void ContainerPageTest::panes_data()
{
	QTest::addColumn<int>("state");
	QTest::addColumn<bool>("summaryOption");
	// changeLocation, convert, saveAs, email, summary, save, extend, rightPane
	QTest::addColumn<QList<bool>>("shown");
	QTest::addColumn<QString>("cancel");
	QTest::addColumn<QString>("convert");
	QTest::addColumn<QString>("header");
	using L = QList<bool>;
	// Read against the column list above: a draft shows changeLocation, convert and save only. The
	// summary stays hidden although its option is on.
	QTest::newRow("draft") << int(SigDraft) << true << L{1, 1, 0, 0, 0, 1, 0, 0} << "Cancel" << "Encrypt" << "";
	QTest::newRow("unsigned") << int(SigUnsigned) << false << L{1, 1, 1, 1, 0, 0, 0, 1} << "Start" << "Encrypt" << "Container is not signed";
	QTest::newRow("unsigned, summary") << int(SigUnsigned) << true << L{1, 1, 1, 1, 1, 0, 0, 1} << "Start" << "Encrypt" << "Container is not signed";
	QTest::newRow("signed") << int(SigSigned) << false << L{0, 1, 1, 1, 0, 0, 1, 1} << "Start" << "Encrypt" << "Container signatures";
	QTest::newRow("signed, summary") << int(SigSigned) << true << L{0, 1, 1, 1, 1, 0, 1, 1} << "Start" << "Encrypt" << "Container signatures";
	// The summary keeps what it had (hidden at first) on the encryption side.
	QTest::newRow("plain") << int(CryptoPlain) << true << L{1, 1, 0, 0, 0, 0, 0, 1} << "Start" << "Sign" << "";
	QTest::newRow("encrypted") << int(CryptoEncrypted) << true << L{0, 0, 1, 1, 0, 0, 0, 1} << "Start" << "Sign" << "";
}

void ContainerPageTest::panes()
{
	QFETCH(int, state);
	QFETCH(bool, summaryOption);
	QFETCH(QList<bool>, shown);
	QFETCH(QString, cancel);
	QFETCH(QString, convert);
	QFETCH(QString, header);
	// Has to be set before updatePanes(), which goes by it in the unsigned and signed states.
	Settings::SHOW_PRINT_SUMMARY.assign(summaryOption);
	page->updatePanes(ContainerState(state));
	// Same order as the flags in the "shown" column, since the loop pairs them by index.
	const QList<QWidget*> widgets {button(page, "changeLocation"), button(page, "convert"), button(page, "saveAs"),
		button(page, "email"), button(page, "summary"), button(page, "save"), button(page, "extend"),
		page->findChild<QWidget*>(QStringLiteral("rightPane"))};
	for(int i = 0; i < widgets.size(); ++i)
		QVERIFY2(widgets[i]->isVisible() == shown[i], qPrintable(widgets[i]->objectName()));
	QCOMPARE(button(page, "cancel")->text(), cancel);
	QCOMPARE(button(page, "convert")->text(), convert);
	// An empty header in a row means that the heading is not compared, not that it must be empty.
	if(!header.isEmpty())
		QCOMPARE(page->findChild<ItemList*>(QStringLiteral("rightPane"))->listHeader()->text(), header);
	// Both lists follow the state.
	QCOMPARE(page->findChild<ItemList*>(QStringLiteral("leftPane"))->state(), ContainerState(state));
	// Back to a signature state: the texts follow again.
	page->updatePanes(SigDraft);
	QCOMPARE(button(page, "cancel")->text(), QStringLiteral("Cancel"));
}

void ContainerPageTest::cancelAndConvert()
{
	QSignalSpy actions(page, &ContainerPage::action);
	page->setHeader(dir.filePath(QStringLiteral("a.asice")));
	button(page, "cancel")->click();
	QCOMPARE(actions.size(), 1);
	// The first emission's first argument is the action code. Nothing is connected to the signal
	// but the spy, so the title reset checked next is the page's own work.
	QCOMPARE(actions.first().first().toInt(), int(CancelContainer));
	QCOMPARE(window->windowTitle(), QStringLiteral("Scrivo4 Client"));
	QVERIFY(window->windowFilePath().isEmpty());
	button(page, "convert")->click();
	QCOMPARE(actions.last().first().toInt(), int(ConvertContainer));
	QVERIFY(button(page, "cancel")->isDefault());
}

void ContainerPageTest::printingToggle()
{
	page->updatePanes(SigSigned);
	QVERIFY(!button(page, "summary")->isVisible());
	// Takes effect at once, with no further updatePanes().
	page->togglePrinting(true);
	QVERIFY(button(page, "summary")->isVisible());
	page->togglePrinting(false);
	QVERIFY(!button(page, "summary")->isVisible());
}

void ContainerPageTest::encryptAction_data()
{
	QTest::addColumn<int>("version");
	QTest::addColumn<bool>("recipient");
	QTest::addColumn<QString>("label");
	QTest::addColumn<bool>("enabled");
	// Without recipients the version decides: 2 still allows encryption, under the long-term
	// label, while 1 leaves the button disabled. One recipient gives both versions the plain,
	// enabled button.
	QTest::newRow("version 2 without recipients") << 2 << false << "Encrypt\nlong-term" << true;
	QTest::newRow("version 2 with a recipient") << 2 << true << "Encrypt" << true;
	QTest::newRow("version 1 without recipients") << 1 << false << "Encrypt" << false;
	QTest::newRow("version 1 with a recipient") << 1 << true << "Encrypt" << true;
}

void ContainerPageTest::encryptAction()
{
	QFETCH(int, version);
	QFETCH(bool, recipient);
	QFETCH(QString, label);
	QFETCH(bool, enabled);
	CryptoDoc doc;
	doc.clear(dir.filePath(QStringLiteral("new.arca")), version);
	if(recipient)
		doc.addKey(CryptoDoc::Key(testcert::make({{"CN", "Recipient"}})));
	// The document is passed along because label and enabled state depend on its version and keys,
	// not on the state alone.
	page->updatePanes(CryptoPlain, &doc);
	auto *action = page->findChild<MainAction*>();
	QVERIFY(action->isVisible());
	auto *main = action->findChild<QPushButton*>(QStringLiteral("mainAction"));
	QCOMPARE(main->text(), label);
	QCOMPARE(main->isEnabled(), enabled);
	QCOMPARE(action->actions().size(), 1);
}

void ContainerPageTest::decryptAction()
{
	page->updatePanes(CryptoEncrypted);
	auto *action = page->findChild<MainAction*>();
	QCOMPARE(action->actions(), QList<Actions>{DecryptWithCard});
	// Until a document says the card opens it, decrypting is off.
	QVERIFY(!action->findChild<QPushButton*>(QStringLiteral("mainAction"))->isEnabled());
	// With this certificate and another updatePanes(), the single action changes from
	// DecryptWithCard to DecryptWithToken.
	page->cardChanged(testcert::make({{"CN", "Seal"}}, {{"certificatePolicies", "1.3.6.1.4.1.51361.7.1"}}), false);
	page->updatePanes(CryptoEncrypted);
	QCOMPARE(action->actions(), QList<Actions>{DecryptWithToken});
	QCOMPARE(action->findChild<QPushButton*>(QStringLiteral("mainAction"))->text(), QStringLiteral("Decrypt"));
}

void ContainerPageTest::clearing()
{
	QSignalSpy actions(page, &ContainerPage::action);
	// The code passed to clear() comes back out as one action signal.
	page->clear(ClearSignatureWarnings);
	QCOMPARE(actions.size(), 1);
	QCOMPARE(actions.first().first().toInt(), int(ClearSignatureWarnings));
}

void ContainerPageTest::mail()
{
	// The application's own mail handler, with a stand-in for the desktop's mail tool.
	QDesktopServices::setUrlHandler(QStringLiteral("mailto"), qApp, "mailTo");
	const QString log = dir.filePath(QStringLiteral("xdg-email.log"));
	QVERIFY(TestFiles::writeTool(bin + QStringLiteral("/xdg-email"), log));
	// The apostrophe and the spaces must survive the way through the mailto URL to the tool, with
	// the path still one argument.
	const QString file = dir.filePath(QStringLiteral("it's a box.asice"));
	page->setHeader(file);
	page->updatePanes(SigSigned);
	// Not yet written: nothing to send.
	button(page, "email")->click();
	// The tool would run as a separate process, so the log gets time to fill before its emptiness
	// counts.
	QTest::qWait(100);
	QVERIFY(TestFiles::toolCalls(log).isEmpty());
	QVERIFY(TestFiles::writeFile(file, "box"));
	button(page, "email")->click();
	// The log has one argument per line. Comparing with a list of one call also shows that the
	// first click sent nothing late.
	QTRY_COMPARE(TestFiles::toolCalls(log),
		QStringList{QStringLiteral("--subject\nit's a box.asice\n--attach\n%1\n").arg(file)});
	QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
}

void ContainerPageTest::browse()
{
	UrlRecorder recorder;
	// The registration holds for the whole process and points to a local object, so it is removed
	// at the end of the test.
	QDesktopServices::setUrlHandler(QStringLiteral("browse"), &recorder, "open");
	const QString file = dir.filePath(QStringLiteral("browsed.asice"));
	page->setHeader(file);
	auto *label = page->findChild<QLabel*>(QStringLiteral("containerFile"));
	// Emits the link signal directly instead of clicking in the label. The file does not exist
	// yet, so no URL may be opened.
	Q_EMIT label->linkActivated(QStringLiteral("#browse-Container"));
	QVERIFY(recorder.urls.isEmpty());
	QVERIFY(TestFiles::writeFile(file, "box"));
	Q_EMIT label->linkActivated(QStringLiteral("#browse-Container"));
	QCOMPARE(recorder.urls.size(), 1);
	QCOMPARE(recorder.urls.first().scheme(), QStringLiteral("browse"));
	QCOMPARE(recorder.urls.first().path(), file);
	QDesktopServices::unsetUrlHandler(QStringLiteral("browse"));
}

QSCRIVO_TEST_MAIN(ContainerPageTest)
#include "tst_containerpage.moc"
