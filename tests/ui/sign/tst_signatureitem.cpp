// The row of one signature or time-stamp: verdict badges and the warning kind it counts,
// icons, name and personal code as plain text, time, role, the remove question, and the
// texts again after a language change.
#include "../../core/base/ApplicationTestMain.h"
#include "Corvania.h"
#include "ScriptedSignature.h"
#include "TestCa.h"
#include "WarningCapture.h"

#include "DocSignature.h"
#include "Label.h"
#include "Scrivo.h"
#include "SignatureItem.h"

#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

namespace {

QByteArray personDer()
{
	// The strings behind c_str() are temporaries that live until makeDer() has returned. Moving
	// the list into a variable of its own would leave its pointers dangling. The result is static,
	// so later calls return the same bytes.
	static const QByteArray der = testcert::makeDer({{"CN", corvania::holder.cn().c_str()}, {"GN", corvania::holder.given},
		{"SN", corvania::holder.surname}, {"serialNumber", corvania::holder.serialNumber().c_str()}, {"C", "XQ"}});
	return der;
}

// An organisation's certificate: no given name or surname, so the row has to use the common name.
// The angle brackets and ampersand in that name test plain-text display, and the policy extension
// sets it apart from personDer().
QByteArray sealDer()
{
	static const QByteArray der = testcert::makeDer({{"CN", "Torvik <AS> & Co"}, {"serialNumber", "NTRXQ-12345678"},
		{"O", "Torvik"}, {"C", "XQ"}}, {{"certificatePolicies", testca::esealPolicy}});
	return der;
}

// The defaults describe a valid signature by a person, with no findings and no roles, so a test
// sets just what it varies.
struct Options
{
	// The two verdict trees handed to the scripted signature. Leaving both empty gives a valid
	// signature, as the "valid" rows of status_data() show.
	std::optional<Tree> newer, older;
	QByteArray cert = personDer();
	std::string profile = "XAdES_BASELINE_LT";
	std::string time = "2024-03-05T12:30:00Z";
	std::vector<std::string> roles;
	// Differs from the certificate's name, so a row that wrongly preferred this text would fail
	// nameAndCode(). withoutCertificate() covers the case where it is used.
	std::string signer = "Library's signer text";
};

// Builds a signature from scripted answers, with no container file behind it. The parent is the
// document it belongs to; without one the row offers no removal.
DocSignature signature(const Options &o, Scrivo *parent = nullptr)
{
	auto s = std::make_shared<ScriptedSignature>();
	s->newer = o.newer;
	s->older = o.older;
	// An empty byte array is not parsed; the scripted signature then keeps the certificate it was
	// constructed with.
	if(!o.cert.isEmpty())
		s->certificate = scrivo::X509Cert(reinterpret_cast<const unsigned char *>(o.cert.constData()), size_t(o.cert.size()));
	s->profileText = o.profile;
	s->time = o.time;
	s->roles = o.roles;
	s->signer = o.signer;
	return DocSignature(s, parent);
}

QString text(QWidget *row, const char *name)
{
	return row->findChild<QLabel*>(QLatin1String(name))->text();
}

// isVisible() is true only if the ancestors are shown too, so a test must show the row or its
// window before asking.
bool shown(QWidget *row, const char *name)
{
	return row->findChild<QWidget*>(QLatin1String(name))->isVisible();
}

// Size, format and background must match the overload below, because the two images are compared
// pixel by pixel.
QImage rendered(const QString &file)
{
	QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
	// A new QImage holds undefined pixels; without the fill, areas the icon leaves unpainted would
	// differ at random.
	image.fill(Qt::transparent);
	QPainter p(&image);
	QSvgRenderer(file).render(&p);
	return image;
}

QImage rendered(QSvgWidget *icon)
{
	QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
	image.fill(Qt::transparent);
	QPainter p(&image);
	icon->renderer()->render(&p);
	return image;
}

// Puts brackets around the texts of one context, so "Remove signature" becomes "[Remove
// signature]". For other contexts it returns a null string, and Qt then goes on to the source
// text.
class MarkingTranslator : public QTranslator
{
public:
	QString translate(const char *context, const char *source, const char * = nullptr, int = -1) const override
	{
		return qstrcmp(context, "SignatureItem") == 0 ? QStringLiteral("[%1]").arg(QLatin1String(source)) : QString();
	}
	// A translator with no file loaded counts as empty, and Qt announces no language change when
	// an empty one is installed. Without this override the row would not be told to update.
	bool isEmpty() const override { return false; }
};

using O = std::optional<Tree>;

} // namespace

class SignatureItemTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void status_data();
	void status();
	void icons_data();
	void icons();
	void nameAndCode();
	void withoutCertificate();
	void timeAndRole();
	void removal_data();
	void removal();
	void retranslated();

private:
	QTemporaryDir dir;
};

void SignatureItemTest::initTestCase()
{
	QVERIFY(dir.isValid());
}

// The newer tree is not the last word. Where it is the unknown one, an empty older tree still
// gives a valid row with the Restrictions badge, while the same tree in both places makes the row
// unknown.
void SignatureItemTest::status_data()
{
	QTest::addColumn<O>("newer");
	QTest::addColumn<O>("older");
	QTest::addColumn<bool>("timestamp");
	QTest::addColumn<QString>("statusText");
	QTest::addColumn<QString>("label");
	QTest::addColumn<QString>("warning"); // empty: badge hidden
	QTest::addColumn<int>("errorType");
	const O none;
	const O unknown = Tree{0, {{6, {}}}};
	// The same five cases run for signatures and time-stamps, ten rows in all. The trees stay the
	// same; the texts and the error types differ.
	for(bool ts : {false, true})
	{
		const char *kind = ts ? "timestamp" : "signature";
		const QString valid = ts ? QStringLiteral("Timestamp is valid") : QStringLiteral("Signature is valid");
		QTest::addRow("%s valid", kind) << none << none << ts << valid << "good" << "" << 0;
		// Warnings and restrictions leave the error type at 0, so such a row is not counted as a
		// problem although it shows a second badge.
		QTest::addRow("%s warnings", kind) << O(Tree{0, {{14, {}}}}) << none << ts << valid << "good" << "Warnings" << 0;
		QTest::addRow("%s restricted", kind) << unknown << none << ts << valid << "good" << "Restrictions" << 0;
		QTest::addRow("%s invalid", kind) << O(Tree{0, {{3, {}}}}) << none << ts
			<< (ts ? "Timestamp is not valid" : "Signature is not valid") << "error" << "" << (ts ? 14 : 13);
		QTest::addRow("%s unknown", kind) << unknown << unknown << ts
			<< (ts ? "Timestamp is unknown" : "Signature is unknown") << "error" << "" << (ts ? 16 : 15);
	}
}

void SignatureItemTest::status()
{
	QFETCH(O, newer);
	QFETCH(O, older);
	QFETCH(bool, timestamp);
	QFETCH(QString, statusText);
	QFETCH(QString, label);
	QFETCH(QString, warning);
	QFETCH(int, errorType);
	Options o;
	o.newer = newer;
	o.older = older;
	if(timestamp)
		o.profile = "TimeStampToken";
	SignatureItem row(signature(o));
	// The visibility check on the warning badge needs a shown row.
	row.show();
	QCOMPARE(row.isTimestamp(), timestamp);
	QCOMPARE(text(&row, "status"), statusText);
	QCOMPARE(row.findChild<Label*>(QStringLiteral("status"))->label(), label);
	QCOMPARE(shown(&row, "warning"), !warning.isEmpty());
	if(!warning.isEmpty())
	{
		QCOMPARE(text(&row, "warning"), warning);
		QCOMPARE(row.findChild<Label*>(QStringLiteral("warning"))->label(), QStringLiteral("warning"));
		// The two badges side by side, in one type size.
		QCOMPARE(row.findChild<Label*>(QStringLiteral("warning"))->font().pixelSize(),
			row.findChild<Label*>(QStringLiteral("status"))->font().pixelSize());
	}
	QCOMPARE(int(row.errorType()), errorType);
}

void SignatureItemTest::icons_data()
{
	QTest::addColumn<QByteArray>("cert");
	QTest::addColumn<QString>("profile");
	QTest::addColumn<QString>("icon");
	QTest::newRow("person") << personDer() << "XAdES_BASELINE_LT" << ":/images/icon_Allkiri_small.svg";
	QTest::newRow("e-seal") << sealDer() << "XAdES_BASELINE_LT" << ":/images/icon_digitempel.svg";
	// Uses the e-seal's certificate on purpose of contrast with the row above: the profile decides
	// first, so a time-stamp keeps its own icon whoever issued it.
	QTest::newRow("timestamp") << sealDer() << "TimeStampToken" << ":/images/icon_ajatempel.svg";
}

void SignatureItemTest::icons()
{
	QFETCH(QByteArray, cert);
	QFETCH(QString, profile);
	QFETCH(QString, icon);
	Options o;
	o.cert = cert;
	o.profile = profile.toStdString();
	SignatureItem row(signature(o));
	auto *svg = row.findChild<QSvgWidget*>(QStringLiteral("icon"));
	QCOMPARE(svg->size(), QSize(32, 32));
	// Checked before the pictures are compared, since two renderers that failed to load would both
	// paint nothing and so look equal.
	QVERIFY(svg->renderer()->isValid());
	// The widget does not tell which file it loaded, so the icon is recognised by its pixels.
	QCOMPARE(rendered(svg), rendered(icon));
}

// The person's row shows name and bare code, the organisation's its common name and the whole
// serialNumber, prefix included. signerCode() returns the same code that the row displays.
void SignatureItemTest::nameAndCode()
{
	SignatureItem person(signature({}));
	QCOMPARE(text(&person, "name"), QString::fromStdString(corvania::holder.name() + ", " + corvania::holder.code));
	QCOMPARE(person.signerCode(), QString::fromUtf8(corvania::holder.code));
	// An organisation by its common name; markup in it is shown as it is.
	Options o;
	o.cert = sealDer();
	SignatureItem seal(signature(o));
	QCOMPARE(text(&seal, "name"), QStringLiteral("Torvik <AS> & Co, NTRXQ-12345678"));
	// A QLabel left to detect the format itself could take the brackets in a name for markup and
	// drop part of it.
	QCOMPARE(seal.findChild<QLabel*>(QStringLiteral("name"))->textFormat(), Qt::PlainText);
	QCOMPARE(seal.signerCode(), QStringLiteral("NTRXQ-12345678"));
	QCOMPARE(seal.findChild<QLabel*>(QStringLiteral("name"))->accessibleDescription(),
		QStringLiteral("To view signature details press enter or space"));
	QCOMPARE(seal.findChild<QWidget*>(QStringLiteral("remove"))->accessibleName(), QStringLiteral("Remove signature"));
}

// Without a certificate the name comes from the library's signer text, brackets kept, and the code
// is empty.
void SignatureItemTest::withoutCertificate()
{
	Options o;
	o.cert.clear();
	o.signer = "Someone <unknown>";
	SignatureItem row(signature(o));
	QCOMPARE(text(&row, "name"), QStringLiteral("Someone <unknown>"));
	QVERIFY(row.signerCode().isEmpty());
}

void SignatureItemTest::timeAndRole()
{
	Options o;
	// The line break becomes a space, the empty role is dropped and outer spaces are trimmed; what
	// is left is joined with " / ".
	o.roles = {"Chief\nengineer", "", " Board member "};
	SignatureItem row(signature(o));
	// Wide enough for the whole role, which is shortened when space runs out.
	row.resize(900, 65);
	row.show();
	// The signature carries UTC and the row shows local time, so the expected text is converted as
	// well and holds in whatever time zone the test runs.
	const QDateTime local = QDateTime(QDate(2024, 3, 5), QTime(12, 30), Qt::UTC).toLocalTime();
	// The month name comes from the default locale. With English and a UTC clock the whole label
	// reads "Signed on 05. March 2024 time 12:30".
	const QString date = local.date().toString(QStringLiteral("dd. ")) + QLocale().monthName(local.date().month())
		+ local.date().toString(QStringLiteral(" yyyy"));
	QCOMPARE(text(&row, "idSignTime"), QStringLiteral("Signed on %1 time %2").arg(date, local.toString(QStringLiteral("hh:mm"))));
	QVERIFY(shown(&row, "idSignTime"));
	QTRY_COMPARE(text(&row, "role"), QStringLiteral("Chief engineer / Board member"));
	// The accessible name joins name, status, role and time. Just the name and code are in lower
	// case.
	QCOMPARE(row.findChild<QLabel*>(QStringLiteral("name"))->accessibleName(),
		QString::fromStdString(corvania::holder.name() + ", " + corvania::holder.code).toLower()
			+ QStringLiteral(". Signature is valid. Chief engineer / Board member ") + text(&row, "idSignTime"));
	// A narrow row shortens the role at its end.
	row.resize(200, 65);
	// 0x2026 is the ellipsis character. The check is repeated for a while because the text need
	// not change within the resize call.
	QTRY_VERIFY(text(&row, "role").endsWith(QChar(0x2026)));

	Options bare;
	// With neither a time nor roles, both labels must be hidden instead of standing empty.
	bare.time.clear();
	SignatureItem plain(signature(bare));
	plain.show();
	QVERIFY(!shown(&plain, "idSignTime"));
	QVERIFY(!shown(&plain, "role"));
}

void SignatureItemTest::removal_data()
{
	QTest::addColumn<int>("answer");
	QTest::addColumn<bool>("removed");
	QTest::newRow("Cancel keeps the row") << 0 << false;
	// 1024 is the answer that stands for the Remove button; tst_signaturepage.cpp writes the same
	// number as 0x400.
	QTest::newRow("Remove") << 1024 << true;
}

void SignatureItemTest::removal()
{
	QFETCH(int, answer);
	QFETCH(bool, removed);
	// Only a container that takes changes offers removal.
	SignatureItem lone(signature({}));
	lone.show();
	QVERIFY(!shown(&lone, "remove"));
	// create() makes the document without a container file having to exist, and a new one accepts
	// changes.
	std::unique_ptr<Scrivo> doc(Scrivo::create(dir.filePath(QStringLiteral("box.asice")), nullptr));
	QVERIFY(doc->isSupported());
	QWidget top;
	// top owns the row and is declared after doc, so the row is destroyed while the document its
	// signature points to still exists.
	auto *row = new SignatureItem(signature({}, doc.get()), &top);
	top.show();
	QVERIFY(shown(row, "remove"));
	QSignalSpy remove(row, &Item::remove);
	WarningCapture warnings;
	warnings.answers = {answer};
	row->findChild<QPushButton*>(QStringLiteral("remove"))->click();
	QTRY_COMPARE(warnings.seen.size(), 1);
	QCOMPARE(warnings.seen.first().title, QStringLiteral("Remove signature"));
	QCOMPARE(warnings.seen.first().text, QString::fromStdString(corvania::holder.name() + ' ' + corvania::holder.code));
	QCOMPARE(warnings.seen.first().buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Remove")}));
	QVERIFY(!warnings.seen.first().modal);
	// The question is not modal, so the answer may arrive after click() has returned.
	QTRY_COMPARE(remove.size(), removed ? 1 : 0);
	// For Cancel the comparison above passes at once, before a signal could have come. The wait
	// gives a late or second signal time to show up.
	QTest::qWait(50);
	QCOMPARE(remove.size(), removed ? 1 : 0);
}

void SignatureItemTest::retranslated()
{
	SignatureItem row(signature({}));
	MarkingTranslator translator;
	QCoreApplication::installTranslator(&translator);
	QTRY_COMPARE(text(&row, "status"), QStringLiteral("[Signature is valid]"));
	// The words before the date are translated on their own, so the bracket closes ahead of the
	// date.
	QVERIFY(text(&row, "idSignTime").startsWith(QStringLiteral("[Signed on] ")));
	QCOMPARE(row.findChild<QWidget*>(QStringLiteral("remove"))->accessibleName(), QStringLiteral("[Remove signature]"));
	// Removing the translator is a language change too, so the row must return to the plain texts,
	// and later tests are not affected.
	QCoreApplication::removeTranslator(&translator);
	QTRY_COMPARE(text(&row, "status"), QStringLiteral("Signature is valid"));
}

QSCRIVO_TEST_MAIN(SignatureItemTest)
#include "tst_signatureitem.moc"
