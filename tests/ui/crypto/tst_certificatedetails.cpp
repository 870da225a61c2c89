// The certificate viewer over certificates made at test time: summary, field rows, the
// detail pane and saving as PEM (checked with openssl x509).

#include "ApplicationTestMain.h"
#include "CertificateDetails.h"
#include "ContextTranslator.h"
#include "Corvania.h"
#include "DateTimeFormat.h"
#include "DialogDriver.h"
#include "SslCertificate.h"
#include "TestCa.h"
#include "WarningDialog.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QTextEdit>

namespace {

// Issues two certificates from a throwaway CA, opens CertificateDetails on them and compares what
// its child widgets show with expected texts. The widgets are found by object name, so renaming
// one in the dialog breaks the lookups here. The helpers copy the details table into Row values,
// which lets tests find a row by its label instead of its position. initTestCase fills the shared
// rsa and ec certificates; the tests just read them and build their own dialogs. Labels are
// compared as untranslated source texts, except in the last test, which installs a translator that
// is removed again when it goes out of scope.
struct Row
{
	QString field, value, detail;
};

// Takes a snapshot, so rows read before a language change keep their old texts. The detail is not
// a visible column: it is stored under Qt::UserRole in the value cell. Both cells of a row must
// exist, since the item pointers are dereferenced directly.
QList<Row> rowsOf(CertificateDetails &dlg)
{
	auto *t = dlg.findChild<QTableWidget*>(QStringLiteral("tblDetails"));
	QList<Row> rows;
	for(int i = 0; i < t->rowCount(); ++i)
		rows.append({t->item(i, 0)->text(), t->item(i, 1)->text(), t->item(i, 1)->data(Qt::UserRole).toString()});
	return rows;
}

// Keeps table order and duplicates, so comparing the result with a list checks which rows exist,
// how many there are and their order.
QStringList fieldsOf(const QList<Row> &rows)
{
	QStringList fields;
	for(const Row &r : rows)
		fields.append(r.field);
	return fields;
}

// Returns the first match. An absent field gives a Row of null strings, which compares equal to a
// present row with an empty value; fieldsOf tells the two cases apart.
Row rowOf(const QList<Row> &rows, const QString &field)
{
	for(const Row &r : rows)
		if(r.field == field)
			return r;
	return {};
}

// toPlainText() drops markup, so tags from a certificate name appear here only if the dialog
// escaped them.
QString summaryOf(CertificateDetails &dlg)
{
	return dlg.findChild<QTextEdit*>(QStringLiteral("lblCertInfo"))->toPlainText();
}

}

// Qt Test runs initTestCase first and then the slots in declaration order, calling saveAsPem once
// for each row that saveAsPem_data adds.
class CertificateDetailsTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void rsaRows();
	void ecRowsWithoutExtensions();
	void nullCertificate();
	void summary();
	void detailPane();
	void saveAsPem_data();
	void saveAsPem();
	void saveFailure();
	void contextsAndLanguageChange();

private:
	// The attribute order matters: the Issuer row is expected as "Test CA, Test, NTRXQ-10747013",
	// and the detail pane lists the same three in that order.
	testca::Ca ca {{{"CN", "Test CA"}, {"O", "Test"}, {"organizationIdentifier", "NTRXQ-10747013"}}};
	testca::Issued rsa, ec;
};

void CertificateDetailsTest::initTestCase()
{
	// OU is given twice on purpose, to see how repeated attributes are joined. rsaRows expects an
	// RSA key from this call, and ecRowsWithoutExtensions a prime256v1 key from the next one,
	// which leaves out the last argument. The c_str() pointers stay valid for the whole call, as
	// temporaries live until the end of the full expression.
	rsa = ca.issue({{"CN", corvania::accented.cn().c_str()}, {"GN", corvania::accented.given}, {"SN", corvania::accented.surname},
		{"OU", "Alpha"}, {"OU", "Beta"}, {"organizationIdentifier", "NTRXQ-1"},
		{"serialNumber", corvania::accented.serialNumber().c_str()}}, {
		{"keyUsage", "critical,digitalSignature,keyEncipherment"},
		{"extendedKeyUsage", "clientAuth,emailProtection"},
		{"certificatePolicies", "1.3.6.1.4.1.51361.1.1.1,1.2.3.4"},
		{"subjectKeyIdentifier", "hash"},
		{"authorityKeyIdentifier", "keyid"}}, false);
	// The CN has markup characters for summary(), and the slashes in the serial number test the
	// file name proposed in saveAsPem(). The empty extension list is what ecRowsWithoutExtensions
	// depends on.
	ec = ca.issue({{"CN", "<i>Evil</i> & Co"}, {"O", "Corp"}, {"serialNumber", "12/34/56"}}, {});
	// saveAsPem() expects the proposed file in this folder, so it has to exist first. mkpath()
	// also succeeds when it is already there.
	QVERIFY(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)));
	// If either certificate is null, initTestCase fails and Qt Test skips the test functions,
	// rather than letting them fail one by one on empty rows.
	QVERIFY(!rsa.cert.isNull());
	QVERIFY(!ec.cert.isNull());
}

void CertificateDetailsTest::rsaRows()
{
	CertificateDetails dlg(rsa.cert);
	const QList<Row> rows = rowsOf(dlg);
	QCOMPARE(fieldsOf(rows), QStringList({"Version", "Serial number", "Signature algorithm", "Issuer",
		"Valid from", "Valid to", "Subject", "Public key", "Enhanced key usage", "Certificate policies",
		"Authority key identifier", "Subject key identifier", "Key usage"}));
	QCOMPARE(rowOf(rows, "Version").value, QStringLiteral("V3"));
	QCOMPARE(rowOf(rows, "Serial number").value, QString::fromLatin1(rsa.cert.serialNumber()));
	// The signature comes from the CA's key, so ECDSA is right here even though the certificate's
	// own key is RSA.
	QCOMPARE(rowOf(rows, "Signature algorithm").value, QStringLiteral("ecdsa-with-SHA256"));
	QCOMPARE(rowOf(rows, "Public key").value, QStringLiteral("RSA (2048)"));
	// Only the beginning is compared, because further on the bytes depend on the key generated for
	// this run.
	QVERIFY(rowOf(rows, "Public key").detail.startsWith(QStringLiteral("30 82 01 22 30 0D 06 09 2A 86 48 86 F7 0D")));

	// Two OU values: joined inside the value, one "name = values" line in the detail.
	const Row subject = rowOf(rows, "Subject");
	// Both OU values come back as a list. "Alpha Beta" has 5 + 1 + 4 = 10 characters, and the size
	// check holds for either order of the two.
	const QString ou = rsa.cert.subjectInfo("OU").join(QLatin1Char(' '));
	QCOMPARE(ou.size(), 10);
	// The separators on both sides show that the joined OU values sit between other attributes, as
	// one entry.
	QVERIFY2(subject.value.contains(QStringLiteral(", %1, ").arg(ou)), qPrintable(subject.value));
	const QString cn = QString::fromStdString(corvania::accented.cn());
	QVERIFY(subject.value.contains(cn + QStringLiteral(", ")));
	QVERIFY(subject.detail.split('\n').contains(QStringLiteral("OU = ") + ou));
	QVERIFY(subject.detail.split('\n').contains(QStringLiteral("CN = ") + cn));
	// The subject keeps the attribute name it came with.
	QByteArray orgId;
	// Looks the attribute up by its value, so the test does not assume under which name Qt reports
	// it. The detail line must then use that same name.
	for(const QByteArray &a : rsa.cert.subjectInfoAttributes())
		if(rsa.cert.subjectInfo(a).contains(QStringLiteral("NTRXQ-1")))
			orgId = a;
	QVERIFY(!orgId.isEmpty());
	QVERIFY(subject.detail.split('\n').contains(QString::fromLatin1(orgId) + QStringLiteral(" = NTRXQ-1")));
	const Row issuer = rowOf(rows, "Issuer");
	QCOMPARE(issuer.value, QStringLiteral("Test CA, Test, NTRXQ-10747013"));
	// Unlike the subject check above, this one requires the readable attribute name for the
	// issuer.
	QVERIFY2(issuer.detail.split('\n').contains(QStringLiteral("organizationIdentifier = NTRXQ-10747013")), qPrintable(issuer.detail));

	QCOMPARE(rowOf(rows, "Enhanced key usage").value,
		QStringLiteral("Proves your identity to a remote computer, Protects email messages"));
	// The same usages as in the value, but separated by line breaks instead of commas.
	QCOMPARE(rowOf(rows, "Enhanced key usage").detail,
		QStringLiteral("Proves your identity to a remote computer\nProtects email messages"));
	QCOMPARE(rowOf(rows, "Certificate policies").value, QStringLiteral("1.3.6.1.4.1.51361.1.1.1, 1.2.3.4"));
	QCOMPARE(rowOf(rows, "Key usage").value, QStringLiteral("Digital signature, Key encipherment"));
	QCOMPARE(rowOf(rows, "Key usage").detail, QStringLiteral("Digital signature\nKey encipherment"));
	const QString aki = rowOf(rows, "Authority key identifier").value;
	// A 20-byte identifier printed as two hex digits per byte with a separator between bytes: 20 *
	// 3 - 1 = 59 characters.
	QCOMPARE(aki.size(), 20 * 3 - 1);
	QCOMPARE(aki, aki.toUpper());
	QCOMPARE(rowOf(rows, "Subject key identifier").value.size(), 20 * 3 - 1);
	// The expected text is built from the certificate's own date in local time, so the check does
	// not depend on the machine's time zone.
	QCOMPARE(rowOf(rows, "Valid to").value,
		formatWithZone(rsa.cert.expiryDate().toLocalTime(), QStringLiteral("dd.MM.yyyy hh:mm:ss")));
	QVERIFY(rowOf(rows, "Valid from").value.endsWith(QStringLiteral(":00")));
}

void CertificateDetailsTest::ecRowsWithoutExtensions()
{
	CertificateDetails dlg(ec.cert);
	const QList<Row> rows = rowsOf(dlg);
	// Compared with the RSA certificate, "Certificate policies" and "Key usage" disappear.
	// "Enhanced key usage" stays with a general text, and the two identifier rows stay with empty
	// values, giving 11 rows instead of 13.
	QCOMPARE(fieldsOf(rows), QStringList({"Version", "Serial number", "Signature algorithm", "Issuer",
		"Valid from", "Valid to", "Subject", "Public key", "Enhanced key usage",
		"Authority key identifier", "Subject key identifier"}));
	QCOMPARE(rowOf(rows, "Public key").value, QStringLiteral("prime256v1"));
	QCOMPARE(rowOf(rows, "Enhanced key usage").value, QStringLiteral("All application policies"));
	QCOMPARE(rowOf(rows, "Authority key identifier").value, QString());
	QCOMPARE(rowOf(rows, "Subject key identifier").value, QString());
	QVERIFY(summaryOf(dlg).contains(QStringLiteral("All application policies")));
}

void CertificateDetailsTest::nullCertificate()
{
	// The braces are needed: with parentheses this line would declare a function taking a
	// function, not create a dialog.
	CertificateDetails dlg{SslCertificate()};
	const QList<Row> rows = rowsOf(dlg);
	// The fixed "V" prefix is left alone because a null certificate has an empty version.
	QCOMPARE(rowOf(rows, "Version").value, QStringLiteral("V"));
	QCOMPARE(rowOf(rows, "Public key").value, QStringLiteral("Unknown"));
	QCOMPARE(rowOf(rows, "Serial number").value, QString());
	QCOMPARE(rowOf(rows, "Subject").value, QString());
	QCOMPARE(rowOf(rows, "Valid from").value, QString());
	// Checked through fieldsOf, since rowOf would return an empty value whether or not the row
	// existed.
	QCOMPARE(fieldsOf(rows).contains(QStringLiteral("Key usage")), false);
}

void CertificateDetailsTest::summary()
{
	CertificateDetails dlg(ec.cert);
	const QString text = summaryOf(dlg);
	// The holder's name is shown literally, not as markup.
	QVERIFY2(text.contains(QStringLiteral("Issued to:\n<i>Evil</i> & Co")), qPrintable(text));
	QVERIFY(text.contains(QStringLiteral("Issued by:\nTest CA")));
	QVERIFY(text.startsWith(QStringLiteral("This certificate is intended for following purpose(s):")));
	const QString from = ec.cert.effectiveDate().toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
	const QString to = ec.cert.expiryDate().toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
	QVERIFY2(text.contains(QStringLiteral("Valid:\nFrom %1\nTo %2").arg(from, to)), qPrintable(text));

	// This certificate names its usages, so the general text shown for the EC certificate must not
	// appear beside them.
	CertificateDetails other(rsa.cert);
	const QString purposes = summaryOf(other);
	QVERIFY(purposes.contains(QStringLiteral("Proves your identity to a remote computer")));
	QVERIFY(purposes.contains(QStringLiteral("Protects email messages")));
	QVERIFY(!purposes.contains(QStringLiteral("All application policies")));
}

void CertificateDetailsTest::detailPane()
{
	CertificateDetails dlg(rsa.cert);
	auto *t = dlg.findChild<QTableWidget*>(QStringLiteral("tblDetails"));
	auto *pane = dlg.findChild<QTextEdit*>(QStringLiteral("detailedValue"));
	// Nothing has been selected yet, so the pane starts empty.
	QCOMPARE(pane->toPlainText(), QString());
	// Index 3 follows the order checked in rsaRows: Version, Serial number, Signature algorithm,
	// Issuer. The next check catches a changed order.
	t->selectRow(3); // Issuer
	QCOMPARE(t->item(3, 0)->text(), QStringLiteral("Issuer"));
	QCOMPARE(pane->toPlainText(), QStringLiteral("CN = Test CA\nO = Test\norganizationIdentifier = NTRXQ-10747013"));
	t->selectRow(0);
	// For a plain field the detail is the same text as the value.
	QCOMPARE(pane->toPlainText(), QStringLiteral("V3"));
}

void CertificateDetailsTest::saveAsPem_data()
{
	// Each name must end up holding PEM text, whatever its suffix. saveAsPem opens exactly the
	// name given here, so "cert" must be saved without a suffix being added.
	QTest::addColumn<QString>("name");
	QTest::newRow("cer") << "cert.cer";
	QTest::newRow("crt") << "cert.crt";
	QTest::newRow("pem") << "cert.pem";
	QTest::newRow("no suffix") << "cert";
}

void CertificateDetailsTest::saveAsPem()
{
	QFETCH(QString, name);
	QTemporaryDir dir;
	const QString target = dir.filePath(name);
	// The temporary QFile is destroyed at the end of the statement, so the empty file is closed
	// before the dialog writes to it.
	QVERIFY(QFile(target).open(QFile::WriteOnly)); // an older file is replaced
	CertificateDetails dlg(ec.cert);
	QString proposed, caption;
	QStringList filters;
	DialogDriver driver;
	driver.then<QFileDialog>([&](QFileDialog *d) {
		// Read before chooseFile() replaces the selection, otherwise the dialog's own proposal
		// would be lost.
		proposed = d->selectedFiles().value(0);
		caption = d->windowTitle();
		filters = d->nameFilters();
		// The target already exists, so accept() would otherwise stop to ask about overwriting it.
		d->setOption(QFileDialog::DontConfirmOverwrite);
		chooseFile(d, target);
		// accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
		// file dialog's own version still runs.
		static_cast<QDialog*>(d)->accept();
	});
	// The step is registered and the driver started before the click, because click() may not
	// return until the file dialog has been answered.
	driver.start();
	dlg.findChild<QPushButton*>(QStringLiteral("save"))->click();
	QVERIFY(driver.done());
	QCOMPARE(caption, QStringLiteral("Save certificate"));
	QCOMPARE(filters, QStringList(QStringLiteral("Certificates (*.cer *.crt *.pem)")));
	// The serial number is made a safe file name (its last part).
	QCOMPARE(proposed, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/56.cer"));
	QFile f(target);
	QVERIFY(f.open(QFile::ReadOnly));
	QCOMPARE(f.readAll(), ec.cert.toPem());
	QProcess openssl;
	openssl.start(QStringLiteral("openssl"), {"x509", "-in", target, "-noout", "-subject"});
	// Also fails when the openssl program cannot be started, so it must be on the path.
	QVERIFY(openssl.waitForFinished());
	QCOMPARE(openssl.exitCode(), 0);
	QVERIFY(openssl.readAllStandardOutput().contains("O = Corp"));
	QVERIFY(dlg.findChildren<WarningDialog*>().isEmpty());
}

void CertificateDetailsTest::saveFailure()
{
	// A "folder" that is a plain file: not even root can create files in it.
	QTemporaryDir dir;
	const QString blocker = dir.filePath(QStringLiteral("blocker"));
	QVERIFY(QFile(blocker).open(QFile::WriteOnly));
	const QString target = blocker + QStringLiteral("/x.cer");
	CertificateDetails dlg(ec.cert);
	// Shown here because the test later checks that a failed save leaves the dialog open.
	dlg.show();
	DialogDriver driver;
	driver.then<QFileDialog>([&](QFileDialog *d) {
		// The dialog's own checks are skipped; the name field holds the whole path.
		chooseFile(d, target);
		d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(target);
		static_cast<QDialog*>(d)->done(QDialog::Accepted);
	});
	driver.start();
	dlg.findChild<QPushButton*>(QStringLiteral("save"))->click();
	QVERIFY(driver.done());
	WarningDialog *warning = nullptr;
	// The assignment is repeated on each retry until the warning exists as a child of the dialog
	// and is visible; the lines below use the pointer it leaves behind.
	QTRY_VERIFY((warning = dlg.findChild<WarningDialog*>()) && warning->isVisible());
	QCOMPARE(warning->findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("Failed to save file"));
	QVERIFY(dlg.isVisible());
	// The failed save must leave the blocking file as it was: still a plain file, still empty.
	QVERIFY(QFileInfo(blocker).isFile());
	QCOMPARE(QFileInfo(blocker).size(), 0);
	warning->close();

	// Cancelling the file dialog does nothing.
	DialogDriver cancel;
	cancel.then<QFileDialog>([](QFileDialog *d) { d->reject(); });
	cancel.start();
	dlg.findChild<QPushButton*>(QStringLiteral("save"))->click();
	QVERIFY(cancel.done());
	// Retried because the warning closed above may be deleted only later, by the event loop. A new
	// warning raised by the cancelled dialog would keep the list from becoming empty.
	QTRY_VERIFY(dlg.findChildren<WarningDialog*>().isEmpty());
}

void CertificateDetailsTest::contextsAndLanguageChange()
{
	CertificateDetails dlg(rsa.cert);
	auto *t = dlg.findChild<QTableWidget*>(QStringLiteral("tblDetails"));
	// Selected before the language changes, so that the currentRow() check below shows the
	// selection survives the retranslation.
	t->selectRow(3);
	ContextTranslator translator({QStringLiteral("CertificateDetails"), QStringLiteral("SslCertificate")});
	QCoreApplication::installTranslator(&translator);
	// Qt tells widgets about a new translator through events, hence the retry. The checks after it
	// run just once and rely on the rest of the dialog being updated by the time the header is.
	QTRY_COMPARE(dlg.findChild<QLabel*>(QStringLiteral("lblCertHeader"))->text(),
		ContextTranslator::mark("CertificateDetails", QStringLiteral("Certificate information")));
	QCOMPARE(dlg.findChild<QPushButton*>(QStringLiteral("close"))->text(),
		ContextTranslator::mark("CertificateDetails", QStringLiteral("Close")));
	QCOMPARE(t->horizontalHeaderItem(0)->text(), ContextTranslator::mark("CertificateDetails", QStringLiteral("Field")));
	QCOMPARE(t->item(0, 0)->text(), ContextTranslator::mark("CertificateDetails", QStringLiteral("Version")));
	QCOMPARE(t->currentRow(), 3);
	const QString summary = summaryOf(dlg);
	QVERIFY(summary.contains(ContextTranslator::mark("CertificateDetails", QStringLiteral("Issued to:"))));
	// Usage texts pass through both contexts.
	QVERIFY2(summary.contains(ContextTranslator::mark("CertificateDetails",
		ContextTranslator::mark("SslCertificate", QStringLiteral("Protects email messages")))), qPrintable(summary));
	// Created with the translator already installed, so its labels are translated from the start
	// and the row must be looked up by the marked label. The curve name itself stays unmarked.
	CertificateDetails ecDlg(ec.cert);
	QCOMPARE(rowOf(rowsOf(ecDlg), ContextTranslator::mark("CertificateDetails", QStringLiteral("Public key"))).value,
		QStringLiteral("prime256v1"));
	// Here the value is a translatable text and carries the SslCertificate mark, while its label
	// carries the CertificateDetails one.
	CertificateDetails nullDlg{SslCertificate()};
	QCOMPARE(rowOf(rowsOf(nullDlg), ContextTranslator::mark("CertificateDetails", QStringLiteral("Public key"))).value,
		ContextTranslator::mark("SslCertificate", QStringLiteral("Unknown")));
}

QSCRIVO_TEST_MAIN(CertificateDetailsTest)
#include "tst_certificatedetails.moc"
