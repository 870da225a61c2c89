// The recipient history: the file as written (checked with xmllint), reading damaged and
// foreign files, the history type of a certificate, and the history dialog.

#include "ApplicationTestMain.h"
#include "CertificateHistory.h"
#include "ContextTranslator.h"
#include "Corvania.h"
#include "HistoryList.h"
#include "SslCertificate.h"
#include "TestCa.h"
#include "TestFiles.h"
#include "WarningCapture.h"

#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

#include <sys/resource.h>
#include <csignal>

using TestFiles::readFile;
using TestFiles::writeFile;

// Lets the type travel in a QVariant, which the data tables, QFETCH and the recorded signal
// arguments need.
Q_DECLARE_METATYPE(HistoryCertData)
Q_DECLARE_METATYPE(QList<HistoryCertData>)

namespace {

// The fields are given in the order name, type, issuer, expiry date. The defaults serve the tests
// where only name and type matter.
HistoryCertData entry(const char *cn, const char *type, const char *issuer = "TEST CA", const char *date = "01.02.2030")
{
	return {QString::fromUtf8(cn), QString::fromUtf8(type), QString::fromUtf8(issuer), QString::fromUtf8(date)};
}

QTreeWidget *viewOf(CertificateHistory *dlg)
{
	return dlg->findChild<QTreeWidget*>(QStringLiteral("view"));
}

QPushButton *button(CertificateHistory *dlg, const char *name)
{
	return dlg->findChild<QPushButton*>(QLatin1String(name));
}

// Sends a real click to the middle of the row. visualItemRect() is in viewport coordinates, so the
// viewport has to receive the click, and the dialog must be shown for the rectangle to be of use.
void clickRow(QTreeWidget *view, int row)
{
	const QRect r = view->visualItemRect(view->topLevelItem(row));
	QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
}

}

// The first tests deal with the list and its file alone: type mapping, exact output, tolerant
// reading and failed writes. The later ones open the dialog over such a list and work through its
// tree and buttons. The dialog changes the very list it was given, so the tests check that list,
// the view and the file side by side.
class HistoryTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void init();
	void historyType_data();
	void historyType();
	void writtenFile();
	void load_data();
	void load();
	void failedWriteKeepsOldFile();
	void unstorableEntryLeftOut_data();
	void unstorableEntryLeftOut();
	void failedRemovalReported();
	void emptyDialog();
	void typesAndRawValues();
	void toggleSelection();
	void removeEqualEntries();
	void removeNothing();
	void addAndActivate_data();
	void addAndActivate();
	void contexts();

private:
	QString file() const { return dir.filePath(QStringLiteral("data/certhistory.xml")); }
	QTemporaryDir dir;
};

// Removes the file but leaves its folder. writtenFile() is the first test to write there, so it
// alone starts without the folder.
void HistoryTest::init()
{
	QFile::remove(file());
}

// The types are stored as text. A certificate without any policy ends up as "3", the same as
// mobile-ID, and both kinds of Lumo-ID share "2" although their certificate types differ, 0x41 and
// 0x01.
void HistoryTest::historyType_data()
{
	QTest::addColumn<QString>("policy");
	QTest::addColumn<int>("certType");
	QTest::addColumn<QString>("expected");
	QTest::newRow("Lumo-ID E-KORVEN") << testca::lumoIdEKorvenPolicy << 0x41 << "2";
	QTest::newRow("Lumo-ID") << testca::lumoIdPolicy << 0x01 << "2";
	QTest::newRow("e-seal") << testca::esealPolicy << 0x10 << "1";
	QTest::newRow("ID-card") << testca::idCardPolicy << 0x02 << "0";
	QTest::newRow("mobile-ID") << testca::mobileIdPolicy << 0x04 << "3";
	QTest::newRow("none") << QString() << 0 << "3";
}

void HistoryTest::historyType()
{
	QFETCH(QString, policy);
	QFETCH(int, certType);
	QFETCH(QString, expected);
	// Static, so the CA is created once and serves all data rows.
	static const testca::Ca ca;
	testcert::Entries ext;
	// With no policy the extension is left out altogether, rather than being added empty.
	if(!policy.isEmpty())
		ext.append({"certificatePolicies", policy.toLatin1()});
	const SslCertificate cert = ca.issue({{"CN", "X"}}, ext).cert;
	QCOMPARE(cert.type(), certType);
	QCOMPARE(historyTypeOf(cert), expected);
}

// Fixes the exact bytes of the file: four blanks of indentation, a line break at the end, and
// markup characters and double quotes escaped, while the apostrophe stays as it is. Reading it
// back must then give the same entries.
void HistoryTest::writtenFile()
{
	HistoryList list;
	list.path = file(); // its folder does not exist yet
	list.append(entry("A & \"B\" <C>", "0"));
	list.append(entry(corvania::accented.cn().c_str(), "2", "ISSUER 'X'", "31.12.2029"));
	QVERIFY(list.save());
	const QByteArray expected =
		"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
		"<History>\n"
		"    <item CN=\"A &amp; &quot;B&quot; &lt;C&gt;\" type=\"0\" issuer=\"TEST CA\" expireDate=\"01.02.2030\"/>\n"
		"    <item CN=\"" + QByteArray::fromStdString(corvania::accented.cn()) + "\" type=\"2\" issuer=\"ISSUER 'X'\" expireDate=\"31.12.2029\"/>\n"
		"</History>\n";
	QCOMPARE(readFile(file()), expected);
	// An independent parser confirms that the file is well-formed XML.
	QProcess xmllint;
	xmllint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file()});
	QVERIFY(xmllint.waitForFinished());
	QCOMPARE(xmllint.exitCode(), 0);

	HistoryList again;
	again.load(file());
	QCOMPARE(again.path, file());
	// Both sides are taken as plain lists, so only the entries are compared. The path is checked
	// separately above.
	QCOMPARE(QList<HistoryCertData>(again), QList<HistoryCertData>(list));
}

void HistoryTest::load_data()
{
	QTest::addColumn<QByteArray>("content");
	QTest::addColumn<QList<HistoryCertData>>("expected");
	const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
	// Empty content means that load() writes no file at all, so this row covers a missing history.
	QTest::newRow("missing") << QByteArray() << QList<HistoryCertData>();
	QTest::newRow("other root") << head + "<Other><item CN=\"a\" type=\"1\"/></Other>" << QList<HistoryCertData>();
	// An item without attributes still counts as an entry, with all its fields empty.
	QTest::newRow("no attributes") << head + "<History><item/></History>" << QList<HistoryCertData>{{}};
	// Only items directly below History count: the one inside another item and the one inside y
	// are both ignored.
	QTest::newRow("others ignored") << head + "<History><x CN=\"no\"/><item CN=\"a\" type=\"1\" issuer=\"i\" expireDate=\"d\">"
		"<item CN=\"nested\"/></item><y><item CN=\"deeper\"/></y></History>"
		<< QList<HistoryCertData>{entry("a", "1", "i", "d")};
	// The third item is broken off before its tag ends. The two complete entries before the error
	// are kept.
	QTest::newRow("error after two") << head + "<History><item CN=\"a\"/><item CN=\"b\"/><item CN=\"c\"</History>"
		<< QList<HistoryCertData>{entry("a", "", "", ""), entry("b", "", "", "")};
	QTest::newRow("duplicates stay") << head + "<History><item CN=\"a\"/><item CN=\"a\"/></History>"
		<< QList<HistoryCertData>{entry("a", "", "", ""), entry("a", "", "", "")};
	// The length is given because the data begins with a NUL: 2 bytes plus the 7 letters make 9.
	QTest::newRow("not xml") << QByteArray("\x00\x01garbage", 9) << QList<HistoryCertData>();
}

void HistoryTest::load()
{
	QFETCH(QByteArray, content);
	QFETCH(QList<HistoryCertData>, expected);
	QDir().mkpath(QFileInfo(file()).absolutePath());
	if(!content.isEmpty())
		QVERIFY(writeFile(file(), content));
	HistoryList list;
	list.load(file());
	// The caller isn't told of a damaged file. It simply gets the entries that could be read.
	QCOMPARE(QList<HistoryCertData>(list), expected);
	// The next save replaces whatever stood there with a valid history.
	list.append(entry("new", "3"));
	// No path is set here: load() has remembered it, even if the file was missing.
	QVERIFY(list.save());
	HistoryList again;
	again.load(file());
	// After the row "error after two", for example, 2 entries were read and 1 was added, so 3 come
	// back.
	QCOMPARE(again.size(), expected.size() + 1);
	QCOMPARE(again.last(), entry("new", "3"));
}

// A save that breaks off midway must leave the previous file untouched, report a cause and leave
// no temporary file behind.
void HistoryTest::failedWriteKeepsOldFile()
{
	HistoryList list;
	list.path = file();
	list.append(entry("old", "0"));
	QVERIFY(list.save());
	const QByteArray old = readFile(file());
	// The name alone has 57 characters, so 200 entries need more than 11400 bytes, far above the
	// limit of 4096.
	for(int i = 0; i < 200; ++i)
		list.append(entry("a long enough name to fill the file beyond its size limit", "1"));
	// The process may not write files larger than 4 KiB: the new history does not fit.
	rlimit saved {};
	QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
	// By default this signal ends the process when the limit is passed. Ignored, it lets the write
	// fail with an error that save() can report.
	auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
	rlimit small = saved;
	// Only the soft limit is lowered. The hard limit stays, so the old value can be restored
	// without special rights.
	small.rlim_cur = 4096;
	QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
	QString error;
	const bool saved4k = list.save(&error);
	// Limit and signal handler are restored before the result is checked, because a failing check
	// leaves the function at once and the rest of the run would keep the limit.
	setrlimit(RLIMIT_FSIZE, &saved);
	std::signal(SIGXFSZ, oldHandler);
	QVERIFY(!saved4k);
	QVERIFY2(!error.isEmpty(), "the cause is told");
	QCOMPARE(readFile(file()), old);
	QCOMPARE(QDir(QFileInfo(file()).absolutePath()).entryList(QDir::Files), QStringList(QStringLiteral("certhistory.xml")));
	// The entries stay in memory although they could not be written.
	QCOMPARE(list.size(), 201);
}

// XML 1.0 has no way to hold these characters, not even as character references. The rows place
// them in different fields, since each field has to be examined.
void HistoryTest::unstorableEntryLeftOut_data()
{
	QTest::addColumn<HistoryCertData>("bad");
	const QString c1 = QStringLiteral("Nordvik") + QChar(0x01) + QStringLiteral("Freight");
	QTest::newRow("control character in the name") << HistoryCertData{c1, "3", "TEST CA", "01.02.2030"};
	QTest::newRow("control character in the issuer") << HistoryCertData{"Nordvik", "3", c1, "01.02.2030"};
	QTest::newRow("U+FFFE") << HistoryCertData{QString(QChar(0xFFFE)), "3", "TEST CA", "01.02.2030"};
	QTest::newRow("unpaired high surrogate") << HistoryCertData{QString(QChar(0xD83D)) + "x", "3", "TEST CA", "01.02.2030"};
	QTest::newRow("unpaired low surrogate") << HistoryCertData{"x" + QString(QChar(0xDE00)), "3", "TEST CA", "01.02.2030"};
	QTest::newRow("NUL in the type") << HistoryCertData{"Nordvik", QString(QChar(0)), "TEST CA", "01.02.2030"};
}

// One unstorable entry must not spoil the file for the others: it is skipped when writing but
// stays in the list.
void HistoryTest::unstorableEntryLeftOut()
{
	QFETCH(HistoryCertData, bad);
	QVERIFY(!HistoryList::isStorable(bad));
	// Tabs, line breaks and characters outside the BMP are XML text: they are kept.
	const HistoryCertData odd {QStringLiteral("Line\tone\r\ntwo \U0001F600"), "1", "TEST CA", "01.02.2030"};
	QVERIFY(HistoryList::isStorable(odd));
	HistoryList list;
	list.path = file();
	list.append(entry("before", "0"));
	list.append(bad);
	list.append(odd);
	QVERIFY(list.save());
	QProcess xmllint;
	xmllint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file()});
	QVERIFY(xmllint.waitForFinished());
	QCOMPARE(xmllint.exitCode(), 0);
	HistoryList onDisk;
	onDisk.load(file());
	QCOMPARE(QList<HistoryCertData>(onDisk), (QList<HistoryCertData>{entry("before", "0"), odd}));
	// In memory it stays, and later saves keep working.
	QCOMPARE(list.size(), 3);
	// Leaves the unstorable entry and the odd one in memory, so the next file should hold the odd
	// one alone.
	list.removeFirst();
	QVERIFY(list.save());
	// Emptied first, so the comparison doesn't depend on what load() does with entries already
	// there.
	onDisk.clear();
	onDisk.load(file());
	QCOMPARE(QList<HistoryCertData>(onDisk), QList<HistoryCertData>{odd});
}

// Removes an entry through the dialog while the file can't be saved, and expects one warning that
// belongs to the dialog.
void HistoryTest::failedRemovalReported()
{
	// A regular file where the history's folder should be: nothing can be written.
	QVERIFY(writeFile(dir.filePath(QStringLiteral("blocked")), "not a folder"));
	HistoryList list;
	list.path = dir.filePath(QStringLiteral("blocked/certhistory.xml"));
	list.append(entry("A", "0"));
	list.append(entry("B", "1"));
	QWidget parent;
	auto *dlg = new CertificateHistory(list, &parent);
	WarningCapture warnings;
	dlg->open();
	QTreeWidget *view = viewOf(dlg);
	view->topLevelItem(0)->setSelected(true);
	button(dlg, "remove")->click();
	QTRY_COMPARE(warnings.seen.size(), 1);
	QCOMPARE(warnings.seen.at(0).title, QStringLiteral("Failed to save the used certificates"));
	// The message has to name the path, so the user can see where saving failed.
	QVERIFY2(warnings.seen.at(0).text.contains(QStringLiteral("blocked")), qPrintable(warnings.seen.at(0).text));
	QVERIFY(!warnings.seen.at(0).details.isEmpty());
	QCOMPARE(warnings.seen.at(0).parent.data(), dlg);
	// The removal holds for this dialog.
	QCOMPARE(list.size(), 1);
	QCOMPARE(view->topLevelItemCount(), 1);
	// The dialog works on the local list, so it is deleted while that list still exists.
	delete dlg;
}

void HistoryTest::emptyDialog()
{
	HistoryList list;
	list.load(file());
	QWidget parent;
	parent.resize(900, 500);
	auto *dlg = new CertificateHistory(list, &parent);
	QCOMPARE(dlg->windowTitle(), QStringLiteral("Used certificates"));
	QCOMPARE(viewOf(dlg)->topLevelItemCount(), 0);
	// With no rows there is nothing to sort. typesAndRawValues() expects the indicator once there
	// are entries.
	QVERIFY(!viewOf(dlg)->header()->isSortIndicatorShown());
	QVERIFY(!button(dlg, "select")->isEnabled());
	QVERIFY(!button(dlg, "remove")->isEnabled());
	QVERIFY(button(dlg, "close")->isDefault());
	QCOMPARE(dlg->findChild<QLabel*>(QStringLiteral("label"))->text(), QStringLiteral("Last used certificates"));
	// The dialog is made at least as large as its parent's window, frame included.
	QCOMPARE(dlg->minimumSize(), parent.frameSize());
	// Turns null when the dialog is destroyed, which is how the test sees that closing also
	// deletes it.
	QPointer<CertificateHistory> alive(dlg);
	dlg->open();
	button(dlg, "close")->click();
	// The deletion may wait for the event loop, which the retry keeps running.
	QTRY_VERIFY(!alive);
}

// The view shows a readable label for each type, but the stored text is passed on unchanged, even
// if it is no valid type.
void HistoryTest::typesAndRawValues()
{
	HistoryList list;
	list.append(entry("A", "7"));
	list.append(entry("B", "x"));
	list.append(entry("C", ""));
	list.append(entry("D", "1"));
	list.append(entry("E", "2"));
	list.append(entry("F", "99999999999"));
	auto *dlg = new CertificateHistory(list);
	QTreeWidget *view = viewOf(dlg);
	QVERIFY(view->header()->isSortIndicatorShown());
	QCOMPARE(view->topLevelItemCount(), 6);
	QStringList labels;
	for(int i = 0; i < view->topLevelItemCount(); ++i)
		labels.append(view->topLevelItem(i)->text(1));
	// Text that is no number, an empty type and a number too large for an int are all shown like
	// type 0, as "ID-card". The number 7 is readable but unknown, and becomes "Other".
	QCOMPARE(labels, QStringList({"Other", "ID-card", "ID-card", "Certificate for Encryption", "Lumo-ID", "ID-card"}));
	QCOMPARE(view->headerItem()->text(3), QStringLiteral("Expiry date"));
	QCOMPARE(view->topLevelItem(0)->text(2), QStringLiteral("TEST CA"));
	QCOMPARE(view->topLevelItem(0)->text(3), QStringLiteral("01.02.2030"));

	QSignalSpy spy(dlg, &CertificateHistory::addSelectedCerts);
	view->topLevelItem(0)->setSelected(true);
	view->topLevelItem(1)->setSelected(true);
	QVERIFY(button(dlg, "select")->isEnabled());
	QVERIFY(button(dlg, "remove")->isEnabled());
	button(dlg, "select")->click();
	QCOMPARE(spy.size(), 1);
	const auto handed = spy.at(0).at(0).value<QList<HistoryCertData>>();
	// The types are still "7" and "x": the labels in the view have no effect on the data.
	QCOMPARE(handed, QList<HistoryCertData>({entry("A", "7"), entry("B", "x")}));
}

// Plain clicks without a modifier key toggle single rows, so several can be selected, and a second
// click on a row deselects it alone.
void HistoryTest::toggleSelection()
{
	HistoryList list{};
	list.append(entry("A", "0"));
	list.append(entry("B", "0"));
	CertificateHistory dlg(list);
	dlg.show();
	QVERIFY(QTest::qWaitForWindowExposed(&dlg));
	QTreeWidget *view = viewOf(&dlg);
	clickRow(view, 0);
	clickRow(view, 1);
	QCOMPARE(view->selectedItems().size(), 2);
	clickRow(view, 0);
	QCOMPARE(view->selectedItems().size(), 1);
	QCOMPARE(view->selectedItems().at(0)->text(0), QStringLiteral("B"));
	clickRow(view, 1);
	QVERIFY(view->selectedItems().isEmpty());
	// Selecting is offered only while at least one row is selected.
	QVERIFY(!button(&dlg, "select")->isEnabled());
}

// Two of the three entries are equal in every field. Both are selected and both must go, from the
// list, the view and the file, while the one between them stays.
void HistoryTest::removeEqualEntries()
{
	HistoryList list;
	list.path = file();
	list.append(entry("A", "0"));
	list.append(entry("B", "1"));
	list.append(entry("A", "0"));
	QVERIFY(list.save());
	auto *dlg = new CertificateHistory(list);
	dlg->open();
	QTreeWidget *view = viewOf(dlg);
	for(int i = 0; i < view->topLevelItemCount(); ++i)
		view->topLevelItem(i)->setSelected(view->topLevelItem(i)->text(0) == QLatin1String("A"));
	button(dlg, "remove")->click();
	QCOMPARE(QList<HistoryCertData>(list), QList<HistoryCertData>{entry("B", "1")});
	QCOMPARE(view->topLevelItemCount(), 1);
	// The selected rows are gone, and with them the selection that enables the button.
	QVERIFY(!button(dlg, "remove")->isEnabled());
	QVERIFY(dlg->isVisible()); // removing keeps the dialog open
	HistoryList onDisk;
	onDisk.load(file());
	QCOMPARE(QList<HistoryCertData>(onDisk), QList<HistoryCertData>{entry("B", "1")});
	delete dlg;
}

void HistoryTest::removeNothing()
{
	// Formatted differently from what the program writes: a rewrite would show.
	const QByteArray content = "<History><item CN=\"A\" type=\"0\" issuer=\"TEST CA\" expireDate=\"01.02.2030\"/></History>";
	QDir().mkpath(QFileInfo(file()).absolutePath());
	QVERIFY(writeFile(file(), content));
	HistoryList list;
	list.load(file());
	// The clicked signal is emitted directly below, because click() would do nothing on the
	// disabled button and the handler would stay untested.
	CertificateHistory dlg(list);
	// Nothing selected: Remove is disabled, but a click through the signal changes nothing.
	Q_EMIT button(&dlg, "remove")->clicked();
	// The file still has its single-line form, which proves that it wasn't saved again.
	QCOMPARE(readFile(file()), content);
	QCOMPARE(list.size(), 1);
}

void HistoryTest::addAndActivate_data()
{
	QTest::addColumn<bool>("activate");
	QTest::newRow("Add") << false;
	QTest::newRow("activate row") << true;
}

// The button and the activation of a row must behave alike: the selection is handed over exactly
// once, and the dialog then closes and deletes itself.
void HistoryTest::addAndActivate()
{
	QFETCH(bool, activate);
	HistoryList list;
	list.append(entry("A", "0"));
	list.append(entry("B", "2"));
	QWidget parent;
	auto *dlg = new CertificateHistory(list, &parent);
	QPointer<CertificateHistory> alive(dlg);
	QSignalSpy spy(dlg, &CertificateHistory::addSelectedCerts);
	dlg->open();
	QVERIFY(QTest::qWaitForWindowExposed(dlg));
	QTreeWidget *view = viewOf(dlg);
	view->topLevelItem(1)->setSelected(true);
	// The signal is emitted by hand, since the gesture that activates a row, a single or double
	// click, depends on the platform's style.
	if(activate)
		Q_EMIT view->itemActivated(view->topLevelItem(1), 0);
	else
		button(dlg, "select")->click();
	QCOMPARE(spy.size(), 1);
	QCOMPARE(spy.at(0).at(0).value<QList<HistoryCertData>>(), QList<HistoryCertData>{entry("B", "2")});
	QTRY_VERIFY(!alive);
}

// The dialog is already built when the translator is installed, so it has to renew its texts on
// the language change, including those of existing rows and of the header.
void HistoryTest::contexts()
{
	HistoryList list;
	list.append(entry("A", "3"));
	CertificateHistory dlg(list);
	// Declared after the dialog, so it is destroyed first, and its destructor takes it out of the
	// application again.
	ContextTranslator translator({QStringLiteral("CertificateHistory")});
	QCoreApplication::installTranslator(&translator);
	// The change of language reaches the widget through the event loop, so the first check is
	// retried. Once it holds, the other texts are expected to be renewed as well.
	QTRY_COMPARE(dlg.windowTitle(), ContextTranslator::mark("CertificateHistory", QStringLiteral("Used certificates")));
	QCOMPARE(viewOf(&dlg)->topLevelItem(0)->text(1), ContextTranslator::mark("CertificateHistory", QStringLiteral("Other")));
	QCOMPARE(viewOf(&dlg)->headerItem()->text(0), ContextTranslator::mark("CertificateHistory", QStringLiteral("Owner")));
	QCOMPARE(button(&dlg, "select")->text(), ContextTranslator::mark("CertificateHistory", QStringLiteral("Add")));
}

QSCRIVO_TEST_MAIN(HistoryTest)
#include "tst_history.moc"
