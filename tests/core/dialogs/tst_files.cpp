// File dialogs and file-name functions, the digit and personal-code validators and
// date-times with their UTC offset.

#include "../common/TestFiles.h"
#include "Corvania.h"
#include "DateTimeFormat.h"
#include "DialogDriver.h"
#include "FileDialog.h"
#include "IKValidator.h"
#include "NumberValidator.h"
#include "Settings.h"
#include "WarningDialog.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <ctime>

using namespace TestFiles;

// Checks path handling, file choosing, number and personal-code validation and date-time text
// against real files, stored settings and live Qt dialogs. QTest calls the slots in declared
// order; a slot with a matching _data function runs once for each row, which it reads with QFETCH.
// The tests share one temporary folder, while stored settings are cleared before each run. Dialog
// tests queue their reactions on a DialogDriver and start it before the blocking FileDialog call.
// They check done() and the captured values after the call returns.
class FilesTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void init();

	void normalized();
	void safeName_data();
	void safeName();
	void fileIsWritable();
	void isSignedPDF_data();
	void isSignedPDF();
	void setLastPath();
	void openFileName();
	void openFileNames();
	void saveFileNameFilters_data();
	void saveFileNameFilters();
	void saveFileNameCancelled();
	void createNewFileNameFree_data();
	void createNewFileNameFree();
	void createNewFileNameTaken();
	void createNewFileNameNeverTheSource_data();
	void createNewFileNameNeverTheSource();

	void numberValidator_data();
	void numberValidator();
	void numberValidatorInField();
	void ikBirthDate_data();
	void ikBirthDate();
	void ikIsValid_data();
	void ikIsValid();

	void formatWithZone_data();
	void formatWithZone();

private:
	// Shared by all tests and deleted with the test object. Files left by one test are still there
	// for the next, so tests that depend on which names are free or taken work in a subfolder of
	// their own.
	QTemporaryDir dir;
};

void FilesTest::initTestCase()
{
	// A failure here makes QTest skip all the test functions, so none of them runs with an
	// unusable folder.
	QVERIFY(dir.isValid());
}

void FilesTest::init()
{
	// QTest calls this before every test function and every data row. Without it a lastPath stored
	// by one test would still be set in setLastPath(), which first expects the Documents folder as
	// the default.
	QSettings(QSettings::UserScope, Settings::organization(), Settings::application()).clear();
}

void FilesTest::normalized()
{
	// "e" followed by a combining acute accent, and a right-to-left override inside.
	const QString name = QStringLiteral("Cafe\u0301 inv\u202Eoice\u200E.pdf");
	QCOMPARE(FileDialog::normalized(name), QStringLiteral("Caf\u00E9 invoice.pdf"));
	// Four direction marks around a single letter: they are dropped wherever they stand, at the
	// start as well as at the end.
	QCOMPARE(FileDialog::normalized(QStringLiteral("\u200F\u202A\u202Ba\u202E")), QStringLiteral("a"));
	QCOMPARE(FileDialog::normalized(QStringLiteral("plain.txt")), QStringLiteral("plain.txt"));
}

void FilesTest::safeName_data()
{
	QTest::addColumn<QString>("path");
	QTest::addColumn<QString>("name");
	QTest::newRow("plain") << "report.pdf" << "report.pdf";
	QTest::newRow("folder") << "/home/user/report.pdf" << "report.pdf";
	// Only the forward slash separates folders. A backslash is part of the name and becomes an
	// underscore, so "a/b\c.txt" in the next row first loses "a/" and then turns into "b_c.txt".
	QTest::newRow("backslash") << "dir\\sub\\report.pdf" << "dir_sub_report.pdf";
	QTest::newRow("both") << "a/b\\c.txt" << "b_c.txt";
	// Nothing is left after the last slash, and an empty name is replaced by a single underscore.
	QTest::newRow("trailing slash") << "folder/" << "_";
	QTest::newRow("empty") << "" << "_";
	QTest::newRow("dot") << "." << "_";
	// The last part is "..", and each of its dots becomes an underscore. In the next row the dots
	// stay, because there they are only a piece of a longer name.
	QTest::newRow("dot dot") << "../.." << "__";
	QTest::newRow("dot dot backslash") << "..\\..\\x" << ".._.._x";
	QTest::newRow("control") << QStringLiteral("a\nb\tc\u0001\u007F.txt") << "a_b_c__.txt";
	// Joined from pieces so that the nul counts as a character; a plain C string would end at it.
	QTest::newRow("nul") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << "a_b";
	QTest::newRow("hidden file stays") << "dir/.profile" << ".profile";
	// Only a name of exactly one or two dots refers to a folder, so three dots are an ordinary
	// name.
	QTest::newRow("three dots stay") << "..." << "...";
}

void FilesTest::safeName()
{
	QFETCH(QString, path);
	QFETCH(QString, name);
	QCOMPARE(FileDialog::safeName(path), name);
}

void FilesTest::fileIsWritable()
{
	const QString missing = dir.filePath(QStringLiteral("missing.txt"));
	// A file that does not exist yet counts as writable when its folder allows it, and the check
	// must leave no empty file behind.
	QVERIFY(FileDialog::fileIsWritable(missing));
	QVERIFY(!QFileInfo::exists(missing));

	const QString existing = dir.filePath(QStringLiteral("existing.txt"));
	QVERIFY(writeFile(existing, "keep me"));
	// Content and modification time are both compared after the probe, so a probe that truncates
	// or rewrites the file would be noticed.
	const QDateTime modified = QFileInfo(existing).lastModified();
	QVERIFY(FileDialog::fileIsWritable(existing));
	QCOMPARE(readFile(existing), QByteArray("keep me"));
	QCOMPARE(QFileInfo(existing).lastModified(), modified);

	// Missing parent folders give false.
	QVERIFY(!FileDialog::fileIsWritable(dir.filePath(QStringLiteral("no/such/folder/x.txt"))));
	QVERIFY(!FileDialog::fileIsWritable(dir.path())); // a folder

	// A dangling link is not removed by the probe.
	const QString link = dir.filePath(QStringLiteral("dangling"));
	QVERIFY(QFile::link(dir.filePath(QStringLiteral("target-missing")), link));
	// The result is ignored on purpose: only the survival of the link matters here. isSymLink()
	// looks at the link itself, whereas exists() would follow it to the missing target and report
	// false either way.
	FileDialog::fileIsWritable(link);
	QVERIFY(QFileInfo(link).isSymLink());
}

void FilesTest::isSignedPDF_data()
{
	QTest::addColumn<QString>("name");
	QTest::addColumn<QByteArray>("content");
	QTest::addColumn<bool>("isSigned");
	// Not a complete PDF. The scan looks for the signature names as plain bytes, so this start and
	// one of the names are enough; some rows below leave even the start out.
	const QByteArray head = "%PDF-1.7\n1 0 obj\n<< /Type /Sig /SubFilter /";
	QTest::newRow("CAdES upper-case name") << "doc.PDF" << (head + "ETSI.CAdES.detached >>") << true;
	QTest::newRow("pkcs7 detached") << "doc.pdf" << (head + "adbe.pkcs7.detached") << true;
	QTest::newRow("pkcs7 sha1") << "doc.pdf" << (head + "adbe.pkcs7.sha1") << true;
	QTest::newRow("x509 rsa sha1") << "doc.pdf" << (head + "adbe.x509.rsa_sha1") << true;
	// Only the ending "pdf" of the name is compared, in any letter case, without asking for a dot
	// before it.
	QTest::newRow("no dot before suffix") << "docpdf" << (head + "adbe.pkcs7.detached") << true;
	QTest::newRow("text file") << "doc.txt" << (head + "ETSI.CAdES.detached") << false;
	QTest::newRow("unsigned") << "doc.pdf" << (head + "none") << false;
	QTest::newRow("empty") << "doc.pdf" << QByteArray() << false;
	// A marker at offset 0 does not count, while one at offset 1 in the next row does.
	QTest::newRow("marker at first byte only") << "doc.pdf" << QByteArray("adbe.pkcs7.detached and more") << false;
	QTest::newRow("marker at second byte") << "doc.pdf" << QByteArray(" adbe.pkcs7.detached") << true;
	QTest::newRow("truncated marker at end") << "doc.pdf" << (head + "ETSI.CAdES.detache") << false;
	// cut is the number of marker bytes that end up before the boundary. The marker has 19 bytes,
	// so with cut 7 it starts at 65529 and leaves "ETSI.CA" in the first block and 12 bytes in the
	// second. 1 and 18 are the extreme splits; a scan that forgets the end of the previous block
	// would miss all three.
	for(int cut : {1, 7, 18})
	{
		// The marker straddles the boundary of the 64 KiB blocks the scan reads.
		QByteArray data(65536 - cut, 'x');
		data += "ETSI.CAdES.detached";
		data += QByteArray(1000, 'y');
		QTest::addRow("across block boundary %d", cut) << "big.pdf" << data << true;
	}
	// 3 MiB are 48 full blocks of 64 KiB, so the marker comes into view only when the scan goes on
	// to the end of the file.
	QByteArray large(3 * 1024 * 1024, 'z');
	large += "adbe.x509.rsa_sha1";
	QTest::newRow("far into a large file") << "large.pdf" << large << true;
	QTest::newRow("large unsigned") << "large.pdf" << QByteArray(3 * 1024 * 1024, 'z') << false;
}

void FilesTest::isSignedPDF()
{
	QFETCH(QString, name);
	QFETCH(QByteArray, content);
	QFETCH(bool, isSigned);
	const QString path = dir.filePath(name);
	QVERIFY(writeFile(path, content));
	QCOMPARE(FileDialog::isSignedPDF(path), isSigned);
	// Removing the file lets the same path stand for a missing file, and also keeps rows that
	// share a name apart.
	QFile::remove(path);
	QVERIFY(!FileDialog::isSignedPDF(path)); // missing file
}

void FilesTest::setLastPath()
{
	// Holds only while no lastPath is stored, which init() has seen to.
	QCOMPARE(FileDialog::lastPath(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
	const QString file = dir.filePath(QStringLiteral("sub/file.txt"));
	// The full path is handed back unchanged while only its folder is remembered. That folder was
	// not created, so it need not exist.
	QCOMPARE(FileDialog::setLastPath(file), file);
	QCOMPARE(FileDialog::lastPath(), dir.filePath(QStringLiteral("sub")));
	// Read through a separate QSettings object, which shows that the value is kept under this key
	// and not just in memory.
	QCOMPARE(QSettings(QSettings::UserScope, Settings::organization(), Settings::application())
		.value(QStringLiteral("lastPath")).toString(), dir.filePath(QStringLiteral("sub")));
	// An empty path, as a cancelled dialog gives, is returned as empty and must not overwrite the
	// remembered folder.
	QCOMPARE(FileDialog::setLastPath({}), QString());
	QCOMPARE(FileDialog::lastPath(), dir.filePath(QStringLiteral("sub")));
}

void FilesTest::openFileName()
{
	QDir(dir.path()).mkpath(QStringLiteral("start"));
	QDir(dir.path()).mkpath(QStringLiteral("other"));
	const QString file = dir.filePath(QStringLiteral("other/chosen.pdf"));
	QVERIFY(writeFile(file, "x"));
	// The argument is a file path, so the folder remembered is "start", where the dialog is
	// expected to open.
	FileDialog::setLastPath(dir.filePath(QStringLiteral("start/any")));
	QString startedIn;
	QString caption;
	DialogDriver driver;
	driver.then<QFileDialog>([&](QFileDialog *d) {
		startedIn = d->directory().absolutePath();
		caption = d->windowTitle();
		chooseFile(d, file);
		// accept() is protected in QFileDialog but public in QDialog, hence the cast. The call is
		// virtual, so the file dialog's own version still runs with its checks.
		static_cast<QDialog*>(d)->accept();
	});
	// The static dialog call below blocks until the dialog closes, so the driver has to be running
	// before it.
	driver.start();
	QCOMPARE(FileDialog::getOpenFileName(nullptr, QStringLiteral("Open"), {}, QStringLiteral("All (*)")), file);
	QVERIFY(driver.done());
	QCOMPARE(startedIn, dir.filePath(QStringLiteral("start")));
	QCOMPARE(caption, QStringLiteral("Open"));
	QCOMPARE(FileDialog::lastPath(), dir.filePath(QStringLiteral("other")));

	// A given folder wins over the remembered one; cancelling returns nothing.
	DialogDriver cancel;
	cancel.then<QFileDialog>([&](QFileDialog *d) {
		startedIn = d->directory().absolutePath();
		d->reject();
	});
	cancel.start();
	// The remembered folder is "other" by now, so starting in "start" can only come from the
	// argument. After the cancel "other" must still be remembered.
	QCOMPARE(FileDialog::getOpenFileName(nullptr, {}, dir.filePath(QStringLiteral("start"))), QString());
	QVERIFY(cancel.done());
	QCOMPARE(startedIn, dir.filePath(QStringLiteral("start")));
	QCOMPARE(FileDialog::lastPath(), dir.filePath(QStringLiteral("other")));
}

void FilesTest::openFileNames()
{
	QDir(dir.path()).mkpath(QStringLiteral("many"));
	const QString a = dir.filePath(QStringLiteral("many/a.txt"));
	const QString b = dir.filePath(QStringLiteral("many/b.txt"));
	QVERIFY(writeFile(a, "a"));
	QVERIFY(writeFile(b, "b"));
	DialogDriver driver;
	driver.then<QFileDialog>([&](QFileDialog *d) {
		d->setDirectory(dir.filePath(QStringLiteral("many")));
		// The field takes several names when each is in quotes. They carry no path, so the folder
		// has to be set first.
		d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("\"b.txt\" \"a.txt\""));
		static_cast<QDialog*>(d)->accept();
	});
	driver.start();
	const QStringList files = FileDialog::getOpenFileNames(nullptr, {}, dir.path());
	QVERIFY(driver.done());
	QCOMPARE(files.size(), 2);
	// The order of the returned files is left open, so each path is looked up instead of comparing
	// whole lists.
	QVERIFY(files.contains(a) && files.contains(b));
	QCOMPARE(FileDialog::lastPath(), dir.filePath(QStringLiteral("many")));

	DialogDriver cancel;
	cancel.then<QFileDialog>([](QFileDialog *d) { d->reject(); });
	cancel.start();
	QVERIFY(FileDialog::getOpenFileNames().isEmpty());
	QVERIFY(cancel.done());
}

void FilesTest::saveFileNameFilters_data()
{
	QTest::addColumn<QString>("name");
	QTest::addColumn<QString>("filter");
	QTest::newRow("adoc") << "x.adoc" << "Documents (*.adoc)";
	// Suffixes that belong together share one filter: both x.asice and x.SCE give "*.asice *.sce",
	// whatever the letter case.
	QTest::newRow("asice") << "x.asice" << "Documents (*.asice *.sce)";
	QTest::newRow("sce upper") << "x.SCE" << "Documents (*.asice *.sce)";
	QTest::newRow("asics") << "x.asics" << "Documents (*.asics *.scs)";
	QTest::newRow("scs") << "x.scs" << "Documents (*.asics *.scs)";
	QTest::newRow("vsig") << "x.vsig" << "Documents (*.vsig)";
	QTest::newRow("arca") << "x.arca" << "Documents (*.arca)";
	QTest::newRow("arca2") << "x.arca2" << "Documents (*.arca2)";
	QTest::newRow("scrv") << "x.scrv" << "Documents (*.scrv)";
	QTest::newRow("edoc") << "x.edoc" << "Documents (*.edoc)";
	QTest::newRow("pdf") << "x.Pdf" << "Documents (*.pdf)";
	// A suffix without an entry of its own leaves the filter passed by the caller in place. That
	// caller filter is the same in every row, so the other rows show it being replaced.
	QTest::newRow("other keeps filter") << "x.txt" << "Text (*.txt)";
}

void FilesTest::saveFileNameFilters()
{
	QFETCH(QString, name);
	QFETCH(QString, filter);
	QDir(dir.path()).mkpath(QStringLiteral("save"));
	const QString proposal = dir.filePath(QStringLiteral("save/Caf\u0065\u0301 ") + name);
	const QString chosen = dir.filePath(QStringLiteral("save/chosen-") + name);
	QStringList filters;
	QString proposed;
	DialogDriver driver;
	driver.then<QFileDialog>([&](QFileDialog *d) {
		filters = d->nameFilters();
		// Read before a file is chosen, so this is the name the dialog proposed. value(0) gives an
		// empty string for an empty list, where an index would be out of range.
		proposed = d->selectedFiles().value(0);
		chooseFile(d, chosen);
		static_cast<QDialog*>(d)->accept();
	});
	driver.start();
	QCOMPARE(FileDialog::getSaveFileName(nullptr, QStringLiteral("Save"), proposal, QStringLiteral("Text (*.txt)")), chosen);
	QVERIFY(driver.done());
	QCOMPARE(filters, QStringList(filter));
	QCOMPARE(proposed, FileDialog::normalized(proposal));
	QVERIFY(proposed.contains(QStringLiteral("Caf\u00E9")));
	QCOMPARE(FileDialog::lastPath(), dir.filePath(QStringLiteral("save")));
	// Choosing a name creates nothing; writing the file is left to the caller.
	QVERIFY(!QFileInfo::exists(chosen));
}

void FilesTest::saveFileNameCancelled()
{
	FileDialog::setLastPath(dir.filePath(QStringLiteral("remembered.txt")));
	DialogDriver driver;
	driver.then<QFileDialog>([](QFileDialog *d) { d->reject(); });
	driver.start();
	QCOMPARE(FileDialog::getSaveFileName(nullptr, {}, dir.filePath(QStringLiteral("elsewhere/x.pdf"))), QString());
	QVERIFY(driver.done());
	// The proposal pointed to "elsewhere", but a cancelled dialog keeps the folder remembered
	// before it.
	QCOMPARE(FileDialog::lastPath(), dir.path());
}

void FilesTest::createNewFileNameFree_data()
{
	QTest::addColumn<bool>("signature");
	QTest::addColumn<bool>("arca2");
	QTest::addColumn<QString>("suffix");
	QTest::newRow("signature") << true << false << ".asice";
	// The ARCA2 setting matters for crypto containers only; signature containers get .asice with
	// either value.
	QTest::newRow("signature, arca2 default") << true << true << ".asice";
	QTest::newRow("crypto") << false << false << ".arca";
	QTest::newRow("crypto, arca2 default") << false << true << ".arca2";
}

void FilesTest::createNewFileNameFree()
{
	QFETCH(bool, signature);
	QFETCH(bool, arca2);
	QFETCH(QString, suffix);
	Settings::ARCA2_DEFAULT.assign(arca2);
	QDir(dir.path()).mkpath(QStringLiteral("free"));
	const QString source = dir.filePath(QStringLiteral("free/report.final.pdf"));
	QVERIFY(writeFile(source, "pdf"));
	// The target name is free, so it is returned without a dialog; no driver is running that could
	// close one. Only the last suffix is replaced: report.final.pdf becomes report.final.asice.
	QCOMPARE(FileDialog::createNewFileName(source, signature, nullptr),
		dir.filePath(QStringLiteral("free/report.final") + suffix));
	// The source is still the only file, so the function has picked a name without creating the
	// container.
	QCOMPARE(QDir(dir.filePath(QStringLiteral("free"))).entryList(QDir::Files), QStringList(QStringLiteral("report.final.pdf")));
}

void FilesTest::createNewFileNameTaken()
{
	QDir(dir.path()).mkpath(QStringLiteral("taken"));
	const QString source = dir.filePath(QStringLiteral("taken/report.pdf"));
	const QString existing = dir.filePath(QStringLiteral("taken/report.asice"));
	QVERIFY(writeFile(source, "pdf"));
	QVERIFY(writeFile(existing, "old container"));

	QString caption;
	QStringList filters;
	QString proposed;
	DialogDriver driver;
	driver.then<QFileDialog>([&](QFileDialog *d) {
		caption = d->windowTitle();
		filters = d->nameFilters();
		proposed = d->selectedFiles().value(0);
		static_cast<QDialog*>(d)->accept(); // the proposal, which exists: the dialog asks before replacing it
	}).then<QMessageBox>([](QMessageBox *box) {
		box->button(QMessageBox::Yes)->click();
	});
	driver.start();
	QCOMPARE(FileDialog::createNewFileName(source, true, nullptr), existing);
	QVERIFY(driver.done());
	QCOMPARE(caption, QStringLiteral("Create signature container"));
	QCOMPARE(filters, QStringList(QStringLiteral("Signature container (*.asice)")));
	QCOMPARE(proposed, existing);
	// Nothing is removed before the new container is written.
	QCOMPARE(readFile(existing), QByteArray("old container"));

	// Cancelled: empty, the old file stays.
	Settings::ARCA2_DEFAULT.assign(true);
	// The crypto target must be taken as well, otherwise the name would be returned at once and
	// there would be no dialog to cancel.
	QVERIFY(writeFile(dir.filePath(QStringLiteral("taken/report.arca2")), "old"));
	DialogDriver cancel;
	cancel.then<QFileDialog>([&](QFileDialog *d) {
		caption = d->windowTitle();
		filters = d->nameFilters();
		d->reject();
	});
	cancel.start();
	QCOMPARE(FileDialog::createNewFileName(source, false, nullptr), QString());
	QVERIFY(cancel.done());
	QCOMPARE(caption, QStringLiteral("Create crypto container"));
	QCOMPARE(filters, QStringList(QStringLiteral("Crypto container (*.arca2)")));
	QCOMPARE(readFile(dir.filePath(QStringLiteral("taken/report.arca2"))), QByteArray("old"));
}

void FilesTest::createNewFileNameNeverTheSource_data()
{
	QTest::addColumn<QString>("folder");
	QTest::newRow("plain folder") << QStringLiteral("same");
	// Placeholder-like text in the folder stays as it is in the proposal.
	QTest::newRow("folder with %0, %1 and %3") << QStringLiteral("same %0 %1 %3");
}

void FilesTest::createNewFileNameNeverTheSource()
{
	QFETCH(QString, folder);
	QDir(dir.path()).mkpath(folder);
	const QString source = dir.filePath(folder + QStringLiteral("/box.asice"));
	QVERIFY(writeFile(source, "source container"));
	// The source already has the container suffix, so its own name is the first candidate. With
	// box.asice and "box (1).asice" both taken, the proposal has to be "box (2).asice".
	QVERIFY(writeFile(dir.filePath(folder + QStringLiteral("/box (1).asice")), "taken too"));

	QString firstProposal;
	QString secondProposal;
	QString warningText;
	const QString other = dir.filePath(folder + QStringLiteral("/new.asice"));
	DialogDriver driver;
	driver.then<QFileDialog>([&](QFileDialog *d) {
		firstProposal = d->selectedFiles().value(0);
		// Picks the source itself. Qt's own question about replacing it is answered with yes, and
		// the choice must still be refused: a warning naming the file appears, then the file
		// dialog opens again.
		chooseFile(d, source);
		static_cast<QDialog*>(d)->accept();
	}).then<QMessageBox>([](QMessageBox *box) {
		box->button(QMessageBox::Yes)->click(); // yes, replace
	}).then<WarningDialog>([&](WarningDialog *w) {
		warningText = w->findChild<QLabel*>(QStringLiteral("text"))->text();
		w->reject();
	}).then<QFileDialog>([&](QFileDialog *d) {
		secondProposal = d->selectedFiles().value(0);
		chooseFile(d, other);
		static_cast<QDialog*>(d)->accept();
	});
	driver.start();
	QCOMPARE(FileDialog::createNewFileName(source, true, nullptr), other);
	QVERIFY(driver.done());
	QCOMPARE(firstProposal, dir.filePath(folder + QStringLiteral("/box (2).asice")));
	// The refused choice is not carried over; the second dialog starts from the same free name.
	QCOMPARE(secondProposal, firstProposal);
	QVERIFY(warningText.contains(QLatin1String("box.asice")));
	QCOMPARE(readFile(source), QByteArray("source container"));
}

void FilesTest::numberValidator_data()
{
	QTest::addColumn<QString>("input");
	QTest::addColumn<QString>("output");
	QTest::newRow("digits") << QString::fromUtf8(corvania::holder.code) << QString::fromUtf8(corvania::holder.code);
	QTest::newRow("letter inside") << "380a0108" << "380";
	QTest::newRow("letters only") << "abc" << "";
	// Leading non-digits are skipped, then the first run of digits is kept and the rest is cut
	// off: "ab12c3" gives "12", not "123".
	QTest::newRow("leading letters") << "ab12c3" << "12";
	QTest::newRow("plus sign") << QString(QLatin1Char('+') + QString::fromUtf8(corvania::phone)) << QString::fromUtf8(corvania::phone);
	QTest::newRow("blank inside") << "555 1234" << "555";
	QTest::newRow("empty") << "" << "";
	// These are Arabic-Indic digits, which QChar::isDigit() accepts; here only 0 to 9 count.
	QTest::newRow("other scripts' digits") << QStringLiteral("\u0661\u0662\u0663") << "";
}

void FilesTest::numberValidator()
{
	QFETCH(QString, input);
	QFETCH(QString, output);
	NumberValidator v;
	int pos = input.size();
	QString text = input;
	// The validator corrects the text instead of rejecting it, so even input reduced to nothing is
	// Acceptable.
	QCOMPARE(v.validate(text, pos), QValidator::Acceptable);
	QCOMPARE(text, output);
	// The cursor position is left as it was, even when it now lies behind the end of the shortened
	// text. The cast gives QCOMPARE two values of the same type.
	QCOMPARE(pos, int(input.size()));
}

void FilesTest::numberValidatorInField()
{
	QLineEdit field;
	field.setValidator(new NumberValidator(&field));
	// Each key is validated separately. "12x" is cut back to "12" at once, and 3 and 4 are then
	// appended, giving "1234". The same text validated in one piece would end as "12".
	QTest::keyClicks(&field, QStringLiteral("12x34"));
	QCOMPARE(field.text(), QStringLiteral("1234"));
	field.setCursorPosition(2);
	// A non-digit inside the number cuts it there.
	QTest::keyClicks(&field, QStringLiteral("-"));
	QCOMPARE(field.text(), QStringLiteral("12"));
	// The personal-code field takes digits the same way.
	QLineEdit code;
	code.setValidator(new IKValidator(&code));
	QTest::keyClicks(&code, QStringLiteral("3a76"));
	QCOMPARE(code.text(), QStringLiteral("376"));
}

void FilesTest::ikBirthDate_data()
{
	QTest::addColumn<QString>("code");
	QTest::addColumn<QDate>("date");
	// The first digit selects the century, two digits for each: 1 and 2 the 1800s, 3 and 4 the
	// 1900s, 5 and 6 the 2000s, 7 and 8 the 2100s. Year, month and day follow, so 37605030004 is
	// 19, 76, 05, 03: 3 May 1976.
	QTest::newRow("century 1") << "17605030002" << QDate(1876, 5, 3);
	QTest::newRow("century 2") << "27605030003" << QDate(1876, 5, 3);
	QTest::newRow("century 3") << "37605030004" << QDate(1976, 5, 3);
	QTest::newRow("century 4") << "47605030005" << QDate(1976, 5, 3);
	QTest::newRow("century 5") << "57605030006" << QDate(2076, 5, 3);
	QTest::newRow("century 6") << "61202290109" << QDate(2012, 2, 29);
	QTest::newRow("century 7") << "77605030008" << QDate(2176, 5, 3);
	QTest::newRow("century 8") << "89912310102" << QDate(2199, 12, 31);
	// 9 and 0 stand for no century, and the result is a null date, as for an impossible day or a
	// wrong length.
	QTest::newRow("century 9") << "97605030108" << QDate();
	QTest::newRow("century 0") << "07605030101" << QDate();
	QTest::newRow("month 13") << "37613010104" << QDate();
	QTest::newRow("month 0") << "37600010107" << QDate();
	QTest::newRow("day 0") << "37601000105" << QDate();
	QTest::newRow("31 April") << "37604310101" << QDate();
	// 1900 is divisible by 100 but not by 400, so it has no 29 February; 2000 in the next row has
	// one.
	QTest::newRow("29 February 1900") << "30002290109" << QDate();
	QTest::newRow("29 February 2000") << "50002290100" << QDate(2000, 2, 29);
	QTest::newRow("1 January 1900") << "40001010103" << QDate(1900, 1, 1);
	QTest::newRow("10 characters") << "3760503000" << QDate();
	QTest::newRow("12 characters") << "376050300040" << QDate();
	QTest::newRow("empty") << "" << QDate();
}

void FilesTest::ikBirthDate()
{
	QFETCH(QString, code);
	QFETCH(QDate, date);
	QCOMPARE(IKValidator::birthDate(code), date);
}

void FilesTest::ikIsValid_data()
{
	QTest::addColumn<QString>("code");
	QTest::addColumn<bool>("valid");
	// First weight round decides.
	QTest::newRow("1st round, century 1") << "17605030002" << true;
	// With weights 1 to 9 and then 1, the first ten digits sum to 3 + 14 + 18 + 25 + 21 = 81. 81
	// mod 11 is 4, the last digit.
	QTest::newRow("1st round, century 3") << "37605030004" << true;
	QTest::newRow("1st round, century 5") << "57605030006" << true;
	QTest::newRow("1st round, century 8") << "87605030009" << true;
	QTest::newRow("1st round, wrong digit") << "37605030005" << false;
	QTest::newRow("1st round, each wrong digit") << "37605030003" << false;
	// s1 mod 11 is 10: the second weight round decides.
	QTest::newRow("2nd round, century 3") << "37605030064" << true;
	QTest::newRow("2nd round, century 7") << "77605030024" << true;
	QTest::newRow("2nd round, not 0") << "37605030060" << false;
	QTest::newRow("2nd round, not the 1st remainder") << "37605030061" << false;
	// Both remainders are 10: the check digit is 0.
	QTest::newRow("both rounds 10, century 3") << "37605030920" << true;
	QTest::newRow("both rounds 10, century 6") << "67605031550" << true;
	QTest::newRow("both rounds 10, not 1") << "37605030921" << false;
	// Dates.
	QTest::newRow("leap day 2000") << "50002290100" << true;
	QTest::newRow("leap day 2012") << "61202290109" << true;
	// The impossible dates below carry a matching check digit, so the date alone must reject them.
	// For month 13 the sum is 70, and 70 mod 11 is 4, the last digit of that code.
	QTest::newRow("no leap day 1900") << "30002290109" << false;
	QTest::newRow("month 13") << "37613010104" << false;
	QTest::newRow("month 0") << "37600010107" << false;
	QTest::newRow("day 0") << "37601000105" << false;
	QTest::newRow("31 April") << "37604310101" << false;
	QTest::newRow("century 9") << "97605030108" << false;
	QTest::newRow("century 0") << "07605030101" << false;
	// Lengths and characters.
	QTest::newRow("10 characters") << "3760503000" << false;
	QTest::newRow("12 characters") << "376050300040" << false;
	QTest::newRow("empty") << "" << false;
	// Eleven characters long, so the length check does not catch it; every character has to be a
	// digit.
	QTest::newRow("blank at end") << "3760503000 " << false;
	QTest::newRow("letter as check digit") << "3760503000a" << false;
	QTest::newRow("filter characters in serial") << "3760503*)(4" << false;
	QTest::newRow("serial with blanks") << "376050300 4" << false;
	// Spells the valid code 37605030004 in Arabic-Indic digits, so the rejection can only come
	// from the kind of digit.
	QTest::newRow("other scripts' digits") << QStringLiteral("\u0663\u0667\u0666\u0660\u0665\u0660\u0663\u0660\u0660\u0660\u0664") << false;
	// Built-in test codes.
	QTest::newRow("test code first") << "90001010000" << true;
	QTest::newRow("test code last") << "90001010009" << true;
	QTest::newRow("not a test code") << "90001010010" << false;
}

void FilesTest::ikIsValid()
{
	QFETCH(QString, code);
	QFETCH(bool, valid);
	QCOMPARE(IKValidator::isValid(code), valid);
}

void FilesTest::formatWithZone_data()
{
	QTest::addColumn<QDateTime>("dateTime");
	QTest::addColumn<QString>("text");
	QTest::addColumn<QString>("format");
	const QString format = QStringLiteral("dd.MM.yyyy hh:mm:ss");
	const QDate winter(2024, 1, 15);
	const QDate summer(2024, 7, 15);
	const QTime t(12, 34, 56);
	QTest::newRow("UTC") << QDateTime(winter, t, Qt::UTC) << "15.01.2024 12:34:56 +00:00" << format;
	QTest::newRow("local winter") << QDateTime(winter, t, Qt::LocalTime) << "15.01.2024 12:34:56 +02:00" << format;
	QTest::newRow("local summer") << QDateTime(summer, t, Qt::LocalTime) << "15.07.2024 12:34:56 +03:00" << format;
	// 12:34:56 UTC in July is 15:34:56 local time, so clock time and offset must both come from
	// the converted value.
	QTest::newRow("UTC shown as local") << QDateTime(summer, t, Qt::UTC).toLocalTime() << "15.07.2024 15:34:56 +03:00" << format;
	// The offset is in seconds: 12600 is 3 h 30 min, negated as a whole. The text has one sign for
	// hours and minutes together.
	QTest::newRow("west of UTC") << QDateTime(winter, t, QTimeZone(-(3 * 3600 + 1800)))
		<< "15.01.2024 12:34:56 -03:30" << format;
	QTest::newRow("fixed offset east") << QDateTime(winter, t, QTimeZone(5 * 3600 + 2700))
		<< "15.01.2024 12:34:56 +05:45" << format;
	// An invalid date-time gives an empty text, not an offset standing alone.
	QTest::newRow("invalid") << QDateTime() << "" << format;
	// Quoted text in a format is copied literally. "%1 %3" must come through unchanged, so the
	// result may not be treated as a pattern with placeholders when the offset is added.
	QTest::newRow("format with placeholder text") << QDateTime(winter, t, Qt::UTC)
		<< "%1 %3 15.01.2024 +00:00" << QStringLiteral("'%1 %3' dd.MM.yyyy");
}

void FilesTest::formatWithZone()
{
	QFETCH(QDateTime, dateTime);
	QFETCH(QString, text);
	QFETCH(QString, format);
	// The leading :: is needed because the test method of the same name hides the free function.
	QCOMPARE(::formatWithZone(dateTime, format), text);
}

int main(int argc, char *argv[])
{
	// Local time of the date-time tests: two hours east of UTC in winter, three in summer.
	qputenv("TZ", "Europe/Helsinki");
	// Makes the C library take over the TZ value set just before. Both steps come ahead of the
	// application and the tests, so no local time is computed in the machine's own zone.
	tzset();
	// The dialogs and input fields are widgets, which need an application object before they are
	// created.
	QApplication app(argc, argv);
	FilesTest test;
	// Returns the number of failed tests, so the process exits with 0 only when nothing has
	// failed.
	return QTest::qExec(&test, argc, argv);
}
#include "tst_files.moc"
