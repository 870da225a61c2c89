// The diagnostics report: package versions from stand-ins for dpkg-query and rpm (or
// neither) and lsusb on a private PATH that record their arguments, outside text escaped,
// the trusted-list cache and the central configuration, and the readers of a real pcscd
// with the virtual reader driver: an emulated card, a second empty reader, and reader
// properties answered as a PIN-pad reader would.

#include "ApplicationTestMain.h"

#include "ConfigFixture.h"
#include "Configuration.h"
#include "Diagnostics.h"
#include "FakeSCard.h"
#include "QPCSC.h"
#include "QPCSCReader.h"
#include "Settings.h"
#include "VCard.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

using namespace TestFiles;

class DiagnosticsTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void packages_data();
	void packages();
	void generalPart();
	void readers();

private:
	QStringList report();
	void writeTool(const QString &bin, const QString &name, const QString &body);
	QStringList calls(const QString &name) const { return toolCalls(dir.filePath(name + QStringLiteral(".log"))); }

	QTemporaryDir dir;
	const QString path = qEnvironmentVariable("PATH");
};

void DiagnosticsTest::initTestCase()
{
	QVERIFY(dir.isValid());
}

QStringList DiagnosticsTest::report()
{
	QStringList fragments;
	Diagnostics diagnostics;
	connect(&diagnostics, &Diagnostics::update, this, [&fragments](const QString &data) { fragments.append(data); });
	diagnostics.run();
	return fragments;
}

// A stand-in in bin that records its calls in NAME.log, then runs body.
void DiagnosticsTest::writeTool(const QString &bin, const QString &name, const QString &body)
{
	QVERIFY(TestFiles::writeTool(bin + QLatin1Char('/') + name, dir.filePath(name + QStringLiteral(".log")), body));
}

void DiagnosticsTest::packages_data()
{
	QTest::addColumn<QString>("tools");
	QTest::newRow("dpkg-query") << "dpkg-query";
	QTest::newRow("rpm only") << "rpm";
	QTest::newRow("neither") << "";
}

void DiagnosticsTest::packages()
{
	QFETCH(QString, tools);
	const QString bin = dir.filePath(QStringLiteral("bin-") + (tools.isEmpty() ? QStringLiteral("none") : tools));
	QVERIFY(QDir().mkpath(bin));
	for(const QString &log : QDir(dir.path()).entryList({QStringLiteral("*.log")}))
		QFile::remove(dir.filePath(log));
	// The package name is the last argument of either tool. "opensc" answers nothing.
	const QString versions = QStringLiteral("for n; do :; done\ncase \"$n\" in torvik-id-software) printf ' 1.2.3\\n';; "
		"libxml2) printf '2.9.14';; firefox) printf '115.0';; opensc) ;; *) exit 1;; esac");
	if(!tools.isEmpty())
	{
		writeTool(bin, tools, versions);
		writeTool(bin, QStringLiteral("lsusb"), QStringLiteral("printf 'Bus 001 Device 002: ID 072f:90cc <Reader> & Co\\nBus 002 Device 001: root\\n'"));
	}
	qputenv("PATH", bin.toUtf8());
	qputenv("LC_CTYPE", "<x>");
	const QStringList fragments = report();
	qputenv("PATH", path.toUtf8());
	qunsetenv("LC_CTYPE");

	QCOMPARE(fragments.size(), 7);
	QVERIFY2(fragments.at(0).startsWith(QLatin1String("<b>Locale:</b> ")), qPrintable(fragments.at(0)));
	QVERIFY(fragments.at(0).endsWith(QLatin1String(" / &lt;x&gt;<br /><br />")));
	const QString version = QStringLiteral("<b>Application version:</b> 4.11.0.0 (64 bit)<br />");
	const QString libraries = fragments.at(3).mid(fragments.at(3).indexOf(QLatin1String("libarca (0.5.1.0)<br />")));
	if(tools.isEmpty())
	{
		QCOMPARE(fragments.at(1), version);
		QCOMPARE(libraries, QStringLiteral("libarca (0.5.1.0)<br /><br /><br />"));
		QCOMPARE(fragments.at(5), QStringLiteral("<br /><br /><b>XDG_SESSION_TYPE:</b> %1").arg(qEnvironmentVariable("XDG_SESSION_TYPE")));
		QCOMPARE(fragments.at(6), QString());
		return;
	}
	QCOMPARE(fragments.at(1), QStringLiteral("<b>Base version:</b> 1.2.3<br />") + version);
	QCOMPARE(libraries, QStringLiteral("libarca (0.5.1.0)<br />libxml2 (2.9.14)<br /><br />"));
	QVERIFY(fragments.at(5).endsWith(QLatin1String("<br /><br /><b>Browsers:</b><br />firefox (115.0)<br /><br />")));
	QCOMPARE(fragments.at(6), QStringLiteral("<b>USB info:</b><br/> Bus 001 Device 002: ID 072f:90cc &lt;Reader&gt; &amp; Co"
		"<br />Bus 002 Device 001: root<br /><br />"));
	// One query per package, in order: the base package, eight libraries, four browsers.
	const QStringList queries = calls(tools);
	QCOMPARE(queries.size(), 13);
	QCOMPARE(queries.constFirst(), tools == QLatin1String("rpm")
		? QStringLiteral("-q\n--qf\n%{VERSION}\ntorvik-id-software\n") : QStringLiteral("-W\n-f=${Version}\ntorvik-id-software\n"));
	QVERIFY(queries.at(5).endsWith(QLatin1String("\nlibxml2\n")));
	QVERIFY(queries.at(12).endsWith(QLatin1String("\ngoogle-chrome-stable\n")));
	QCOMPARE(calls(QStringLiteral("lsusb")), QStringList());
}

// Addresses, options, the cached trusted lists with their numbers and the central
// configuration's metadata.
void DiagnosticsTest::generalPart()
{
	QVERIFY(ConfigFixture::installBuiltIn(dir.filePath(QStringLiteral("conf")), ConfigFixture::document(8)));
	const QString cache = Application::libraryConfigValue(Application::TSLCache).toString();
	QVERIFY(QDir().mkpath(cache));
	QVERIFY(writeFile(cache + QStringLiteral("/XQ.xml"), "<a><TSLSequenceNumber>42</TSLSequenceNumber></a>"));
	QVERIFY(writeFile(cache + QStringLiteral("/broken.xml"), "<a/>"));
	QVERIFY(writeFile(cache + QStringLiteral("/other.txt"), "<a><TSLSequenceNumber>3</TSLSequenceNumber></a>"));
	QString text;
	QTextStream s(&text);
	Diagnostics().generalInfo(s);
	s.flush();
	QVERIFY2(text.contains(QLatin1String("<b>URLs:</b><br />CONFIG_URL: https://127.0.0.1:1/config.json<br />")), qPrintable(text));
	QVERIFY(text.contains(QLatin1String("<br />RPUUID: is set by default<br />TSL_URL: ")));
	QVERIFY(text.contains(QLatin1String("<br /><b>ARCA2:</b><br />ARCA2-DEFAULT: ")));
	QVERIFY(text.contains(QStringLiteral("<br /><b>Settings:</b><br />Proxy config: %1<br />Proxy auth: false")
		.arg(Settings::PROXY_CONFIG.value())));
	QVERIFY(text.contains(QStringLiteral("<b>TSL cache</b> (%1):<br />XQ.xml (42)<br /><br />").arg(cache.toHtmlEscaped())));
	// In the document's own order, not sorted.
	QVERIFY2(text.contains(QLatin1String("<b>Central Configuration:</b><br />VER: 1<br />SERIAL: 8"
		"<br />URL: https://127.0.0.1/config.json<br />DATE: 20260101120000Z<br /><br />")), qPrintable(text));
	delete Application::takeConfiguration();
}

// Two readers, the first with a card: each reader's properties, its state, and for the card
// the answers of both card applications.
void DiagnosticsTest::readers()
{
	VCard vcard;
	QJsonObject thales;
	thales.insert(QStringLiteral("kind"), QStringLiteral("thales"));
	vcard.setCard(0, thales);
	vcard.insert(0);
	QTRY_VERIFY_WITH_TIMEOUT(QPCSCReader(VCard::readerName(0), QPCSC::instance()).isPresent(), 10000);
	QTRY_VERIFY_WITH_TIMEOUT(QPCSC::instance()->readers().size() == 2, 10000);
	FakeSCard fake;
	fake.features = FakeSCard::feature(0x06, 0x42330006) + FakeSCard::feature(0x12, 0x42330012);
	// Tag 0x0A, the largest APDU, 261 little-endian, between two other properties.
	fake.onControl = [](SCARDHANDLE, DWORD code, const QByteArray &, QByteArray &reply) -> LONG {
		if(code != 0x42330012)
			return SCARD_E_UNSUPPORTED_FEATURE;
		reply = QByteArray::fromHex("0102ffff" "0a020501" "0b0400000000");
		return SCARD_S_SUCCESS;
	};
	const QString text = report().value(4);
	const QString first = QStringLiteral("<br />%1 - PinPad max APDU size 261<br />Reader state: ").arg(VCard::readerName(0));
	const QString second = QStringLiteral("<br />%1 - PinPad max APDU size 261<br />Reader state: ").arg(VCard::readerName(1));
	QVERIFY2(text.contains(QLatin1String("<b>Smart Card service status: </b> Running<br /><b>Smart Card readers:</b>")), qPrintable(text));
	QVERIFY2(text.contains(first), qPrintable(text));
	QVERIFY2(text.contains(second), qPrintable(text));
	const QString card = text.mid(text.indexOf(first), text.indexOf(second) - text.indexOf(first));
	QVERIFY2(card.contains(QLatin1String("<br />ATR - 3BFF9600008031FE438031B85365494464B085051012233F1D<br />"
		"AID_IDEMIA: 6a82 (Not found)<br />AID_THALES: ")), qPrintable(card));
	QVERIFY(!card.contains(QLatin1String("ID - ")));
	QVERIFY(!text.mid(text.indexOf(second)).contains(QLatin1String("ATR - ")));
}

QSCRIVO_TEST_MAIN(DiagnosticsTest)
#include "tst_diagnostics.moc"
