// File functions and dialogs where permissions decide; run as an unprivileged user.

#include "DialogDriver.h"
#include "FileDialog.h"
#include "WarningDialog.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// Exercises file choosing and probing where the file system refuses access. initTestCase builds
// one tree shared by the tests: a writable temporary folder holding a subfolder without write
// permission, which in turn holds a three-byte read-only file. The dialog tests queue their
// handlers on a DialogDriver and start it before calling the blocking function, then use done() to
// confirm that the queued handlers ran. cleanupTestCase gives the write permission back.
class PermissionsTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void fileIsWritable();
	void isSignedPDFUnreadable();
	void saveIntoReadOnlyFolder();
	void createNewFileNameInReadOnlyFolder();

private:
	QTemporaryDir dir;
	// Empty until set-up has chosen the name; cleanupTestCase relies on that when set-up ends
	// early.
	QString readOnly;
};

void PermissionsTest::initTestCase()
{
	if(geteuid() == 0)
		QSKIP("permissions do not bind root: run through as-unprivileged.sh");
	QVERIFY(dir.isValid());
	// The tags in the name are legal in a Unix file name and let saveIntoReadOnlyFolder check that
	// the message escapes them.
	readOnly = dir.filePath(QStringLiteral("read only <b>x</b>"));
	QVERIFY(QDir().mkpath(readOnly));
	QFile existing(readOnly + QStringLiteral("/old.asice"));
	QVERIFY(existing.open(QFile::WriteOnly));
	existing.write("old");
	existing.close();
	QVERIFY(existing.setPermissions(QFile::ReadOwner));
	// Comes last, because old.asice could not be created once the folder is closed to writing. The
	// execute bit stays so that paths inside can still be looked up.
	QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner));
}

void PermissionsTest::cleanupTestCase()
{
	// Deleting an entry needs write permission on its folder, so this must happen before dir
	// removes the tree in its destructor.
	if(!readOnly.isEmpty())
		QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void PermissionsTest::fileIsWritable()
{
	QVERIFY(!FileDialog::fileIsWritable(readOnly + QStringLiteral("/new.txt")));
	QVERIFY(!QFileInfo::exists(readOnly + QStringLiteral("/new.txt")));
	QVERIFY(!FileDialog::fileIsWritable(readOnly + QStringLiteral("/old.asice")));
	QFile old(readOnly + QStringLiteral("/old.asice"));
	// Still the three bytes of "old": asking about an existing file must not truncate it.
	QCOMPARE(old.size(), 3);
	QVERIFY(FileDialog::fileIsWritable(dir.filePath(QStringLiteral("writable.txt"))));
	// A positive answer must leave no probe file behind either.
	QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("writable.txt"))));
}

void PermissionsTest::isSignedPDFUnreadable()
{
	const QString path = dir.filePath(QStringLiteral("locked.pdf"));
	QFile f(path);
	QVERIFY(f.open(QFile::WriteOnly));
	f.write("%PDF-1.7 /SubFilter /ETSI.CAdES.detached");
	f.close();
	// The readable file is recognised first, so the later false can come only from the removed
	// permissions and not from the content.
	QVERIFY(FileDialog::isSignedPDF(path));
	QVERIFY(f.setPermissions({}));
	QVERIFY(!FileDialog::isSignedPDF(path));
}

void PermissionsTest::saveIntoReadOnlyFolder()
{
	const QString proposal = dir.filePath(QStringLiteral("proposal.pdf"));
	const QString refused = readOnly + QStringLiteral("/refused.pdf");
	const QString accepted = dir.filePath(QStringLiteral("accepted.pdf"));
	QString title;
	QString text;
	Qt::TextFormat format = Qt::AutoText;
	QString reproposed;
	DialogDriver driver;
	driver.then<QFileDialog>([&](QFileDialog *d) {
		chooseFile(d, refused);
		// QFileDialog declares accept() protected while QDialog has it public; through the cast
		// the virtual call still reaches the file dialog's own version.
		static_cast<QDialog*>(d)->accept();
	}).then<WarningDialog>([&](WarningDialog *w) {
		title = w->findChild<QLabel*>(QStringLiteral("title"))->text();
		auto *label = w->findChild<QLabel*>(QStringLiteral("text"));
		text = label->text();
		format = label->textFormat();
		w->reject();
	}).then<QFileDialog>([&](QFileDialog *d) {
		// Read before chooseFile replaces the selection: the second dialog should offer the
		// original proposal again, not the refused name.
		reproposed = d->selectedFiles().value(0);
		chooseFile(d, accepted);
		static_cast<QDialog*>(d)->accept();
	});
	driver.start();
	QCOMPARE(FileDialog::getSaveFileName(nullptr, QStringLiteral("Save"), proposal), accepted);
	QVERIFY(driver.done());
	QCOMPARE(title, QStringLiteral("Failed to save file"));
	QCOMPARE(format, Qt::RichText);
	// The folder name is shown as text, never as markup.
	QCOMPARE(text, QStringLiteral("You don't have sufficient privileges to write this file into folder %1")
		.arg(QDir::toNativeSeparators(readOnly).toHtmlEscaped()));
	QVERIFY(text.contains(QLatin1String("&lt;b&gt;x&lt;/b&gt;")));
	QCOMPARE(reproposed, proposal);
	// The remembered folder is that of the accepted file; the refused attempt leaves no trace in
	// it.
	QCOMPARE(FileDialog::lastPath(), dir.path());
	QVERIFY(!QFileInfo::exists(refused));
}

void PermissionsTest::createNewFileNameInReadOnlyFolder()
{
	// The name is free but the folder is not writable: the user is asked.
	const QString source = readOnly + QStringLiteral("/report.pdf");
	QString proposed;
	DialogDriver driver;
	driver.then<QFileDialog>([&](QFileDialog *d) {
		proposed = d->selectedFiles().value(0);
		d->reject();
	});
	driver.start();
	// Rejecting the dialog yields an empty name, not the proposed one.
	QCOMPARE(FileDialog::createNewFileName(source, true, nullptr), QString());
	QVERIFY(driver.done());
	QCOMPARE(proposed, readOnly + QStringLiteral("/report.asice"));
}

QTEST_MAIN(PermissionsTest)
#include "tst_permissions.moc"
