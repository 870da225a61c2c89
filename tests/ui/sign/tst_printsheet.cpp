// The validity confirmation sheet printed to PDF (A4) and read back with pdftotext and
// pdfinfo: files and sizes, signers with their verdicts, e-seal captions, the notes box, the
// disclaimer, and pages that break where the next block does not fit.
#include "../../core/base/ApplicationTestMain.h"
#include "../common/RowModel.h"
#include "Corvania.h"
#include "ScriptedSignature.h"
#include "TestCa.h"

#include "DocSignature.h"
#include "PrintSheet.h"
#include "Scrivo.h"

#include <QDir>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

// The serial number bytes 0x0A0B0C come back in the sheet as "0a:0b:0c". The extension asks for an
// authority key identifier, which has a caption of its own there.
QByteArray personDer()
{
	return testcert::makeDer({{"CN", corvania::holder.cn().c_str()}, {"GN", corvania::holder.given}, {"SN", corvania::holder.surname},
		{"serialNumber", corvania::holder.serialNumber().c_str()}}, {{"subjectKeyIdentifier", "hash"}, {"authorityKeyIdentifier", "keyid:always"}}, 0x0A0B0C);
}

// The seal policy, not the name, sets this certificate apart from personDer(). It has no given
// name or surname; signers() looks for its common name and for the captions COMPANY and REGISTER
// CODE.
QByteArray sealDer()
{
	return testcert::makeDer({{"CN", "Torvik Seal Service"}, {"serialNumber", "12345678"}, {"O", "Torvik"}},
		{{"certificatePolicies", testca::esealPolicy}});
}

// What the tests vary in a signature. The defaults describe a person without roles or place, so
// signature({}) is enough where the signer itself does not matter.
struct Sig
{
	// Goes into ScriptedSignature as it is. signers() sets a root 0 with one child 14, 6 or 3 for
	// three of its signers and leaves it unset for the seal.
	std::optional<Tree> newer;
	QByteArray cert = personDer();
	std::vector<std::string> roles;
	// In the order of the printed caption: city, state, postal code, country.
	std::string place[4];
};

// Turns the description into the object PrintSheet takes. The signature is scripted, so the
// profile, time and imprint are fixed and the same for each signer; the tests compare the printed
// text with these values.
DocSignature signature(const Sig &s)
{
	auto sig = std::make_shared<ScriptedSignature>();
	sig->newer = s.newer;
	sig->certificate = scrivo::X509Cert(reinterpret_cast<const unsigned char *>(s.cert.constData()), size_t(s.cert.size()));
	sig->profileText = "XAdES_BASELINE_LT";
	// UTC, while the sheet prints local time; signers() converts the same moment before it
	// compares.
	sig->time = "2024-03-05T12:30:45Z";
	sig->roles = s.roles;
	for(int i = 0; i < 4; ++i)
		sig->place[i] = s.place[i];
	// Printed as upper-case hexadecimal without separators: DEADBEEF.
	sig->imprint = {0xde, 0xad, 0xbe, 0xef};
	return DocSignature(sig, nullptr);
}

// Whitespace runs become one blank, so that layout columns do not matter; ligatures of
// the PDF's fonts are split again.
QString squeezed(const QString &text)
{
	// Normalizing comes first, because it also turns special blanks such as the no-break space
	// into plain ones, which the expression then joins. A form feed counts as whitespace too, so
	// text must be split into pages before it is squeezed.
	return text.normalized(QString::NormalizationForm_KC).replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
}

} // namespace

// Each test prints under a name of its own, so none reads another's PDF. The slots share just the
// output directory, which initTestCase() has to set first.
class PrintSheetTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void sizeText_data();
	void sizeText();
	void withoutSignatures();
	void signers();
	void manyFiles();
	void rowOfOneHeight();

private:
	// Prints and returns pdftotext's layout text; pages gets pdfinfo's page count.
	QString print(const QString &name, DocumentModel *model, const QList<DocSignature> &signatures, int *pages = nullptr);
	// The files stay here after the run and can be opened when a test fails.
	QString out;
};

void PrintSheetTest::initTestCase()
{
	// The fonts the program registers at its start.
	qobject_cast<Application *>(qApp)->applyLook();
	out = QStringLiteral(QSCRIVO_BINARY_DIR "/printsheet");
	QVERIFY(QDir().mkpath(out));
}

// The sheet is drawn by PrintSheet's constructor; the finished file is then read by external
// tools, which must be on the path. A failed check in here is recorded but does not stop the
// function, so the caller goes on with whatever text came back.
QString PrintSheetTest::print(const QString &name, DocumentModel *model, const QList<DocSignature> &signatures, int *pages)
{
	const QString file = out + QLatin1Char('/') + name + QStringLiteral(".pdf");
	// A PDF left by an earlier run would otherwise be read if printing wrote nothing.
	QFile::remove(file);
	{
		// The block ends the sheet first and the printer after it, so the PDF is complete and
		// closed before pdftotext opens it.
		QPrinter printer(QPrinter::ScreenResolution);
		printer.setOutputFormat(QPrinter::PdfFormat);
		printer.setOutputFileName(file);
		printer.setPageSize(QPageSize(QPageSize::A4));
		PrintSheet sheet(model, signatures, &printer);
		// QVERIFY returns without a value when it fails, which a function returning QString does
		// not allow; the lambda gives it a void function to leave. An inactive sheet here means
		// that the constructor has already finished the drawing.
		[&] { QVERIFY(!sheet.isActive()); }();
	}
	QProcess text;
	text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
	[&] { QVERIFY(text.waitForFinished(30000)); QCOMPARE(text.exitCode(), 0); }();
	if(pages)
	{
		// Without a "Pages:" entry the capture is empty and the count becomes 0, which fails the
		// callers' page checks.
		QProcess info;
		info.start(QStringLiteral("pdfinfo"), {file});
		[&] { QVERIFY(info.waitForFinished(30000)); }();
		const QString output = QString::fromUtf8(info.readAllStandardOutput());
		*pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(output).captured(1).toInt();
		[&] { QVERIFY(output.contains(QStringLiteral("595.276 x 841.89 pts (A4)")) || output.contains(QStringLiteral("(A4)"))); }();
	}
	// The form feeds between pages are kept, as manyFiles() splits on them.
	return QString::fromUtf8(text.readAllStandardOutput());
}

void PrintSheetTest::sizeText_data()
{
	QTest::addColumn<quint64>("size");
	QTest::addColumn<QString>("text");
	// One below the step to the next unit, which is 1024 and not 1000.
	QTest::newRow("bytes") << quint64(1023) << "1023 B";
	// 1536 / 1024 is 1.5, and the fraction is dropped, not rounded to 2.
	QTest::newRow("kilobytes rounded down") << quint64(1536) << "1 KB";
	QTest::newRow("just above a mebibyte") << quint64(1048577) << "1.0 MB";
	// 3 * 2^29 is 1.5 * 2^30. From MB on each larger unit shows one more decimal: 1.0, 1.50,
	// 2.500.
	QTest::newRow("gigabytes") << (quint64(3) << 29) << "1.50 GB";
	// 5 * 2^39 is 2.5 * 2^40. The shift needs the quint64, as the result does not fit an int.
	QTest::newRow("terabytes") << (quint64(5) << 39) << "2.500 TB";
}

void PrintSheetTest::sizeText()
{
	QFETCH(quint64, size);
	QFETCH(QString, text);
	QCOMPARE(PrintSheet::sizeText(size), text);
}

// The sizes repeat two rows of sizeText_data(), now seen through the printed table: "report.pdf 1
// KB" is found only if name and size share a row.
void PrintSheetTest::withoutSignatures()
{
	RowModel model({{QStringLiteral("report.pdf"), QByteArray(1536, 'x')}, {QStringLiteral("notes.txt"), QByteArray(1023, 'y')}});
	int pages = 0;
	const QString text = print(QStringLiteral("unsigned"), &model, {}, &pages);
	const QString flat = squeezed(text);
	QCOMPARE(pages, 1);
	for(const QString &part : {QStringLiteral("VALIDITY CONFIRMATION SHEET"), QStringLiteral("SIGNED FILES"),
			QStringLiteral("FILE NAME"), QStringLiteral("FILE SIZE"), QStringLiteral("report.pdf 1 KB"),
			QStringLiteral("notes.txt 1023 B"), QStringLiteral("SIGNERS"), QStringLiteral("NOTES"),
			QStringLiteral("The print out of files listed in the section \"Signed Files\" are inseparable part of this Validity Confirmation Sheet."),
			QStringLiteral("Declaration of signers\u2019 signature can be verified only through digitally signed file.")})
		QVERIFY2(flat.contains(part), qPrintable(part + QStringLiteral("\n") + text));
	// No signer entries.
	QVERIFY(!flat.contains(QStringLiteral("PERSONAL CODE")));
	// The loop has already shown that both texts exist, so neither index is -1 and the comparison
	// is about order alone.
	QVERIFY(flat.indexOf(QStringLiteral("SIGNERS")) < flat.indexOf(QStringLiteral("The print out")));
}

// Four signers with different outcomes on one sheet. The loop below checks that each text occurs
// somewhere, not beside which signer it stands.
void PrintSheetTest::signers()
{
	RowModel model({{QStringLiteral("contract with a rather long name that goes on and on and on beyond the cell ")
		+ QString(60, QLatin1Char('z')) + QStringLiteral(".pdf"), QByteArray(1048577, 'c')}});
	Sig person;
	person.newer = Tree{0, {{14, {}}}};
	// The empty role in the middle must leave no gap or second slash: "Chief engineer / Board
	// member" is expected.
	person.roles = {"Chief engineer", "", "Board member"};
	// The state, index 1, stays empty and is left out together with its comma.
	person.place[0] = corvania::otherCity;
	person.place[2] = corvania::otherPostalCode;
	person.place[3] = "Corvania";
	Sig seal;
	seal.cert = sealDer();
	Sig restricted;
	restricted.newer = Tree{0, {{6, {}}}};
	Sig invalid;
	invalid.newer = Tree{0, {{3, {}}}};
	const QList<DocSignature> list {signature(person), signature(seal), signature(restricted), signature(invalid)};
	int pages = 0;
	const QString text = print(QStringLiteral("signed"), &model, list, &pages);
	const QString flat = squeezed(text);
	// One file and four signer blocks do not fit on one page, so this also takes the sheet through
	// a page break.
	QVERIFY(pages >= 2);
	// Converted to the zone of the machine, so that the test does not depend on where it runs.
	const QString time = QDateTime(QDate(2024, 3, 5), QTime(12, 30, 45), Qt::UTC).toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
	for(const QString &part : {QStringLiteral("1.0 MB"), QStringLiteral("NO."), QStringLiteral("NAME"),
			QStringLiteral("PERSONAL CODE"), QStringLiteral("TIME"), QString::fromStdString(corvania::holder.name()), QString::fromUtf8(corvania::holder.code),
			time, QStringLiteral("VALIDITY OF SIGNATURE"), QStringLiteral("SIGNATURE IS VALID (NB! WARNINGS)"),
			QStringLiteral("ROLE / RESOLUTION"), QStringLiteral("Chief engineer / Board member"),
			QStringLiteral("PLACE OF CONFIRMATION (CITY, STATE, ZIP, COUNTRY)"),
			QStringLiteral("%1, %2, Corvania").arg(QString::fromUtf8(corvania::otherCity), QString::fromUtf8(corvania::otherPostalCode)),
			QStringLiteral("SERIAL NUMBER OF SIGNER CERTIFICATE"), QStringLiteral("0a:0b:0c"),
			QStringLiteral("ISSUER OF CERTIFICATE"), QStringLiteral("AUTHORITY KEY IDENTIFIER"),
			QStringLiteral("HASH VALUE OF SIGNATURE"), QStringLiteral("DEADBEEF"),
			QStringLiteral("COMPANY"), QStringLiteral("REGISTER CODE"), QStringLiteral("Torvik Seal Service"),
			QStringLiteral("SIGNATURE IS VALID (NB! RESTRICTIONS)"), QStringLiteral("SIGNATURE IS NOT VALID")})
		QVERIFY2(flat.contains(part), qPrintable(part + QStringLiteral("\n") + text));
	// The time carries its UTC offset.
	QVERIFY(QRegularExpression(QRegularExpression::escape(time) + QStringLiteral(" [+-]\\d\\d:\\d\\d")).match(flat).hasMatch());
	// The long name wraps inside its cell: its end is on a line of its own.
	QVERIFY(!text.contains(QStringLiteral("contract with a rather long name that goes on and on and on beyond the cell ") + QString(60, QLatin1Char('z'))));
	// The numbers follow the list.
	QVERIFY(flat.indexOf(QString::fromStdString(corvania::holder.name())) < flat.indexOf(QStringLiteral("Torvik Seal Service")));

	// Built by hand because Sig has no field for the older result. With 6 in both the newer and
	// the older tree the verdict is unknown, whereas the restricted signer above has 6 in the
	// newer one alone.
	auto sig = std::make_shared<ScriptedSignature>();
	sig->newer = Tree{0, {{6, {}}}};
	sig->older = Tree{0, {{6, {}}}};
	const QString unknownText = squeezed(print(QStringLiteral("unknown"), &model, {DocSignature(sig, nullptr)}));
	QVERIFY(unknownText.contains(QStringLiteral("VALIDITY OF SIGNATURE UNKNOWN")));
}

// File i holds i + 1 bytes, so a size tells which file it belongs to: file 00 has 1 B and file 59
// has 60 B. The two-digit numbers keep the names equally long.
void PrintSheetTest::manyFiles()
{
	QList<RowModel::Row> rows;
	for(int i = 0; i < 60; ++i)
		rows.append({QStringLiteral("file %1.txt").arg(i, 2, 10, QLatin1Char('0')), QByteArray(i + 1, 'f')});
	RowModel model(rows);
	int pages = 0;
	const QString text = print(QStringLiteral("many"), &model, {signature({})}, &pages);
	QVERIFY(pages >= 2);
	// Split before squeezing, which would turn the form feeds into blanks.
	const QStringList pageTexts = text.split(QLatin1Char('\f'));
	// (pdftotext may join a short size and its unit.)
	QVERIFY(squeezed(pageTexts.first()).contains(QRegularExpression(QStringLiteral("file 00\\.txt 1 ?B"))));
	QVERIFY(!squeezed(pageTexts.first()).contains(QStringLiteral("file 59.txt")));
	// The second page must take all the remaining rows, down to the last.
	QVERIFY(squeezed(pageTexts.at(1)).contains(QStringLiteral("file 59.txt 60 B")));
	// Every file is printed once, in order.
	int last = -1;
	for(int i = 0; i < 60; ++i)
	{
		const int at = squeezed(text).indexOf(QStringLiteral("file %1.txt").arg(i, 2, 10, QLatin1Char('0')));
		// A missing name gives -1, which fails even for the first file because last starts at -1.
		QVERIFY(at > last);
		last = at;
	}
}

// The words pdftotext finds on the first page, with their boxes in points.
QList<QPair<QString, QRectF>> words(const QString &file)
{
	QProcess bbox;
	bbox.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
		QStringLiteral("-l"), QStringLiteral("1"), file, QStringLiteral("-")});
	// An empty list makes the caller's search return an invalid box, and its check fails there.
	if(!bbox.waitForFinished(30000))
		return {};
	// The groups are the left, top, right and bottom edges and then the word, which cannot contain
	// "<" as the output is markup.
	static const QRegularExpression word(QStringLiteral(
		"<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
	QList<QPair<QString, QRectF>> result;
	for(auto m = word.globalMatch(QString::fromUtf8(bbox.readAllStandardOutput())); m.hasNext();)
	{
		const auto match = m.next();
		// The vertical values grow downwards from the top of the page, as in an image, so the
		// caller gets pixels by scaling alone.
		result.append({match.captured(5), QRectF(QPointF(match.captured(1).toDouble(), match.captured(2).toDouble()),
			QPointF(match.captured(3).toDouble(), match.captured(4).toDouble()))});
	}
	return result;
}

void PrintSheetTest::rowOfOneHeight()
{
	// An e-seal whose register code is longer than its column: the code wraps, and every
	// cell of the signer's row takes its height.
	Sig seal;
	// The hyphen and the long run of digits make the code too wide for its column; its first piece
	// still begins with NTRXQ, by which the cell is found below.
	seal.cert = testcert::makeDer({{"CN", "Torvik Seal Service"}, {"serialNumber", "NTRXQ-1234567890123456789012345"},
		{"O", "Torvik"}}, {{"certificatePolicies", testca::esealPolicy}});
	RowModel model({{QStringLiteral("contract.pdf"), QByteArray(10, 'c')}});
	const QString layout = print(QStringLiteral("row"), &model, {signature(seal)});
	// The time and its UTC offset on one line of its cell.
	QVERIFY2(QRegularExpression(QStringLiteral("\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d\\d:\\d\\d"))
		.match(layout).hasMatch(), qPrintable(layout));

	const QString file = out + QStringLiteral("/row.pdf");
	const QString prefix = out + QStringLiteral("/row");
	// pdftoppm adds the page number to the prefix. An old image is removed so that a failed run
	// shows as a null image and not as an earlier result.
	QFile::remove(prefix + QStringLiteral("-1.png"));
	QProcess raster;
	raster.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-gray"),
		QStringLiteral("-png"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), file, prefix});
	QVERIFY(raster.waitForFinished(30000));
	const QImage page(prefix + QStringLiteral("-1.png"));
	QVERIFY(!page.isNull());
	const qreal scale = 2; // 144 dpi over 72 points per inch

	// The first word of each cell of the row: the number, the name, the code, the date.
	const auto found = words(file);
	// Takes the first match in the order pdftotext lists the words, or an invalid box if there is
	// none.
	auto first = [&found](const QRegularExpression &pattern) {
		for(const auto &w : found)
			if(pattern.match(w.first).hasMatch())
				return w.second;
		return QRectF();
	};
	const QRectF name = first(QRegularExpression(QStringLiteral("^Torvik$")));
	QVERIFY(name.isValid());
	const QList<QRectF> cells {name, first(QRegularExpression(QStringLiteral("^NTRXQ"))),
		first(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4}$")))};
	// The frame lines above and below a word, found a little left of it, inside its cell.
	auto frame = [&](const QRectF &box) {
		// 1.5 points are 3 pixels here: left of the letters, so that the scan meets neither the
		// word nor the wrapped lines under it, but still right of the cell's side line.
		const int x = int((box.left() - 1.5) * scale);
		int top = int(box.top() * scale), bottom = int(box.bottom() * scale);
		// Moves away from the word until a pixel is dark, 160 or less of 255. The page edge ends
		// the search if there is no line.
		while(top > 0 && qGray(page.pixel(x, top)) > 160)
			--top;
		while(bottom < page.height() - 1 && qGray(page.pixel(x, bottom)) > 160)
			++bottom;
		return QPair<int, int>(top, bottom);
	};
	const auto row = frame(name);
	// At least 10 points between the lines.
	QVERIFY(row.second - row.first > 20);
	for(const QRectF &cell : cells)
	{
		QVERIFY(cell.isValid());
		const auto lines = frame(cell);
		// One pixel of difference is allowed, since box edges and drawn lines are rounded to the
		// pixel grid.
		QVERIFY2(std::abs(lines.first - row.first) <= 1 && std::abs(lines.second - row.second) <= 1,
			qPrintable(QStringLiteral("cell at %1: %2..%3, row %4..%5").arg(cell.left()).arg(lines.first).arg(lines.second)
				.arg(row.first).arg(row.second)));
	}
}

QSCRIVO_TEST_MAIN(PrintSheetTest)
#include "tst_printsheet.moc"
