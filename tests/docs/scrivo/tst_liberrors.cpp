// Library failures as the program reports them: the parsed chain with its decisive code,
// and the message dialog chosen by that code.

#include "ApplicationTestMain.h"
#include "WarningCapture.h"

#include "QCryptoBackend.h"
#include "Scrivo.h"

#include <scrivo/Exception.h>

#include <QtTest/QtTest>

namespace {

// A compact exception tree: code, then its causes.
struct Tree
{
	// Any number is allowed, because build() casts it to the library's enumeration without
	// checking it.
	int code;
	QList<Tree> causes;
};

scrivo::Exception build(const Tree &t, int &counter)
{
	// The number is taken before the causes are visited, and the counter is shared by the whole
	// tree, so numbering is depth first: for 1, {5, {20}}, {7} the parts are 0, 1, 2 and 3.
	const int n = counter++;
	scrivo::Exception e("/src/lib/Part" + std::to_string(n) + ".cpp", 10 + n, "message " + std::to_string(n));
	e.setCode(scrivo::Exception::ExceptionCode(t.code));
	for(const Tree &c : t.causes)
		e.addCause(build(c, counter));
	return e;
}

// Starts a fresh count for each tree, so that the numbers agree with expectedLines(), which also
// begins at 0.
scrivo::Exception build(const Tree &t)
{
	int counter = 0;
	return build(t, counter);
}

QStringList expectedLines(int count)
{
	QStringList lines;
	for(int n = 0; n < count; ++n)
		lines.append(QStringLiteral("Part%1.cpp:%2 message %1").arg(n).arg(10 + n));
	return lines;
}

} // namespace

// Needed to carry a Tree in a test data column. It specialises a Qt template, so it has to stand
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Tree)

class LibraryErrors : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void parse_data();
	void parse();
	void parseTexts();
	void show_data();
	void show();
	void conversions();
};

void LibraryErrors::parse_data()
{
	QTest::addColumn<Tree>("tree");
	QTest::addColumn<int>("lines");
	QTest::addColumn<int>("code");

	// The starting code is 77: it stays when nothing decisive is met.
	QTest::newRow("one, general") << Tree{0, {}} << 1 << 77;
	QTest::newRow("one, format error") << Tree{56, {}} << 1 << 77;
	QTest::newRow("own code") << Tree{20, {}} << 1 << 20;
	QTest::newRow("nested cause") << Tree{0, {{0, {{6, {}}}}}} << 3 << 6;
	// Depth first: 1, 5, 20, then 7 - the last one met wins.
	QTest::newRow("last decisive wins") << Tree{1, {{5, {{20, {}}}}, {7, {}}}} << 4 << 7;
	// Code 50 decides nothing itself, but its cause is still visited: the order is 0, 3, 50, 102,
	// so 102 replaces 3.
	QTest::newRow("deep beats earlier") << Tree{0, {{3, {}}, {50, {{102, {}}}}}} << 4 << 102;
	QTest::newRow("later non-decisive keeps") << Tree{19, {{51, {}}, {57, {}}}} << 3 << 19;
	for(int decisive : {1, 2, 3, 4, 5, 6, 7, 11, 18, 19, 20, 21, 101, 102})
		QTest::addRow("decisive %d", decisive) << Tree{0, {{decisive, {}}}} << 2 << decisive;
	for(int other : {8, 9, 10, 12, 13, 14, 15, 16, 17, 50, 51, 52, 53, 54, 55, 56, 57})
		QTest::addRow("not decisive %d", other) << Tree{0, {{other, {}}}} << 2 << 77;
}

void LibraryErrors::parse()
{
	QFETCH(Tree, tree);
	QFETCH(int, lines);
	QFETCH(int, code);
	// 77 is in neither list of codes above, so finding it afterwards shows that parsing left the
	// value alone.
	int result = 77;
	QCOMPARE(Scrivo::parseException(build(tree), result), expectedLines(lines));
	QCOMPARE(result, code);
}

void LibraryErrors::parseTexts()
{
	// The file part only; texts normalised (NFC, direction controls removed).
	scrivo::Exception e("C:relative/dir/Zip.cpp", 7, "bad name \xE2\x80\xAE" "e\xCC\x81.txt");
	int code = 0;
	// The folder is cut at the last slash, U+202E is dropped, and "e" with U+0301 becomes one
	// letter. The literal above is split because "e" would otherwise be read as part of the hex
	// escape.
	QCOMPARE(Scrivo::parseException(e, code),
		QStringList{QStringLiteral("Zip.cpp:7 bad name \u00E9.txt")});
	// Even an exception without file and text gives one line, with the colon, the number and the
	// space kept.
	scrivo::Exception bare("", 0, "");
	QCOMPARE(Scrivo::parseException(bare, code), QStringList{QStringLiteral(":0 ")});
}

void LibraryErrors::show_data()
{
	QTest::addColumn<int>("code");
	QTest::addColumn<QString>("text");
	QTest::addColumn<bool>("dialog");

	QTest::newRow("1 wrong PIN") << 1 << QCryptoBackend::errorString(QCryptoBackend::PinIncorrect) << true;
	// No dialog is expected here, so show() returns before it looks at the text.
	QTest::newRow("2 cancelled") << 2 << QString() << false;
	QTest::newRow("3") << 3 << "PIN Locked. Unblock to reuse PIN." << true;
	QTest::newRow("4") << 4 << "PIN Login failed" << true;
	QTest::newRow("5") << 5 << "Certificate status revoked" << true;
	QTest::newRow("6") << 6 << "Certificate status unknown" << true;
	QTest::newRow("7") << 7 << "Please check your computer time. <a href" << true;
	QTest::newRow("11") << 11 << "You have not granted IP-based access. Check your validity confirmation service access settings." << true;
	QTest::newRow("18") << 18 << "The limit for digital signatures per month has been reached for this IP address. <a href" << true;
	QTest::newRow("19") << 19 << QString() << true;
	QTest::newRow("20") << 20 << "Please check your internet connection." << true;
	QTest::newRow("21") << 21 << "Check your Time-Stamping service access settings." << true;
	QTest::newRow("101") << 101 << "Please check your internet connection and network settings." << true;
	QTest::newRow("102") << 102 << "Please check your internet connection and network settings." << true;
	QTest::newRow("0") << 0 << QString() << true;
	QTest::newRow("57") << 57 << QString() << true;
}

void LibraryErrors::show()
{
	QFETCH(int, code);
	QFETCH(QString, text);
	QFETCH(bool, dialog);
	WarningCapture capture;
	// The decisive code sits in a cause, below a general failure.
	Scrivo::showLibraryError(QStringLiteral("Failed to sign container"), build(Tree{0, {{code, {}}, {56, {}}}}));
	// Serves events until no top-level widget is left, so a dialog from one row cannot linger into
	// the next.
	QTRY_COMPARE(qApp->topLevelWidgets().count(), 0);
	QCOMPARE(capture.seen.size(), dialog ? 1 : 0);
	if(!dialog)
		return;
	const WarningCapture::Seen &s = capture.seen.first();
	QCOMPARE(s.title, QStringLiteral("Failed to sign container"));
	// Every text starts with an empty one, so the second condition is what makes a row without
	// text demand a dialog without text.
	QVERIFY2(s.text.startsWith(text) && (text.isEmpty() == s.text.isEmpty()), qPrintable(s.text));
	if(code == 7 || code == 18)
		QVERIFY(s.text.endsWith(QLatin1String(">Additional information</a>")));
	// Three lines: the general failure on top, the cause with the tested code, and the cause with
	// 56.
	QCOMPARE(s.details, expectedLines(3).join(QLatin1Char('\n')));
	QVERIFY(!s.modal);
}

void LibraryErrors::conversions()
{
	QCOMPARE(parseLibraryTime("2018-07-01T00:00:00Z"), QDateTime(QDate(2018, 7, 1), QTime(0, 0), Qt::UTC));
	QCOMPARE(parseLibraryTime("2024-02-29T23:59:59Z").timeSpec(), Qt::UTC);
	QVERIFY(parseLibraryTime("").isNull());
	QVERIFY(!parseLibraryTime("yesterday").isValid());
	// U+200E, a direction mark, is removed. The literal is split because "B" is a hex digit too.
	QCOMPARE(fromStdString("A\xE2\x80\x8E" "B"), QStringLiteral("AB"));
}

QSCRIVO_TEST_MAIN(LibraryErrors)
#include "tst_liberrors.moc"
