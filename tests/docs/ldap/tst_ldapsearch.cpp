// LdapSearch against a real slapd per test case: search base, certificate values, UTF-8
// filters, kept and dropped binds, and every failure with its title and details.

#include "ContextTranslator.h"
#include "Corvania.h"
#include "LdapSearch.h"
#include "Slapd.h"

#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

namespace {

const QString internet = QStringLiteral("Check your internet connection!\nLDAP server is unavailable.");

// The defaults describe a search without an answer: after a timeout ended is still false and count
// is -1.
struct Outcome
{
	bool ended = false;
	bool failed = false;
	QString title, details;
	QList<QSslCertificate> certificates;
	int count = -1;
	QVariantMap userData;
};

// Runs one search and waits for its answer.
Outcome run(LdapSearch &ldap, const QString &filter, const QVariantMap &userData = {}, int deadline = 15000)
{
	Outcome o;
	// Declared after o and so destroyed before it, which cuts both connections when run() returns.
	// A late signal cannot reach the captured reference, and repeated runs on one LdapSearch do
	// not pile up handlers.
	QObject context;
	QObject::connect(&ldap, &LdapSearch::searchResult, &context,
		[&o](const QList<QSslCertificate> &certs, int count, const QVariantMap &data) {
			o.ended = true;
			o.certificates = certs;
			o.count = count;
			o.userData = data;
		});
	QObject::connect(&ldap, &LdapSearch::error, &context, [&o](const QString &title, const QString &details) {
		o.ended = o.failed = true;
		o.title = title;
		o.details = details;
	});
	// Both handlers are connected by now, so even a signal sent from within search() would be
	// caught.
	ldap.search(filter, userData);
	// Keeps the event loop running until an answer or the deadline. The return value is not
	// needed, since ended tells the same.
	QTest::qWaitFor([&o] { return o.ended; }, deadline);
	return o;
}

}

// The certificates and the LDIF are built once and shared by the cases, while the folder and the
// server are new for each one. A case that needs a server stores it in the slapd member, so
// cleanup() ends it even when a check returns early.
class LdapSearchTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void init();
	void cleanup();
	void searchBase_data();
	void searchBase();
	void twoCertificatesOneEntry();
	void utf8Filter();
	void sizeLimitExceeded();
	void concurrentSearches();
	void keptAndDroppedBind();
	void failures_data();
	void failures();
	void twoCaFiles_data();
	void twoCaFiles();
	void unansweredSearch();
	void destroyedMidSearch();
	void serverRestart();
	void translatedTexts();

private:
	std::unique_ptr<Slapd> startSlapd(const Slapd::Options &options = {}, const QByteArray &ldif = {});
	// A copy of the CA file that exists without a server, unlike Slapd::caFile(), which lies in
	// the server's own folder.
	QString caFile() const { return dir->filePath(QStringLiteral("ca.pem")); }

	testca::Ca ca;
	// A CA with another name, which the clients do not trust unless a case hands them its file.
	testca::Ca otherCa {{{"CN", "Other CA"}}};
	QByteArray personDer, companyDer1, companyDer2, umlautDer;
	QByteArray data;
	std::unique_ptr<QTemporaryDir> dir;
	std::unique_ptr<Slapd> slapd;
};

void LdapSearchTest::initTestCase()
{
	const testcert::Entries usage {{"keyUsage", "critical,keyAgreement"}};
	personDer = ca.issue({{"CN", corvania::accented.cn().c_str()}, {"serialNumber", corvania::accented.serialNumber().c_str()}}, usage).der;
	companyDer1 = ca.issue({{"CN", "Torvik Corp"}, {"serialNumber", "12345678"}}, usage).der;
	// Same subject and serial number as the certificate before, so one entry can hold two
	// certificates that only their bytes tell apart.
	companyDer2 = ca.issue({{"CN", "Torvik Corp"}, {"serialNumber", "12345678"}}, usage, false).der;
	umlautDer = ca.issue({{"CN", "Örnam Bürö"}}, usage).der;
	// The organisations come first because the persons are placed below them. One serial number
	// exists only below Persons and the others only below Companies, which lets a search show
	// which base it used. Nothing Ltd has no certificate on purpose.
	data = Slapd::organization("o=Persons,c=XQ", "Persons") +
		Slapd::organization("o=Companies,c=XQ", "Companies") +
		Slapd::person("uid=p1,o=Persons,c=XQ", QString::fromStdString(corvania::accented.cn()),
			corvania::accented.serialNumber().c_str(), {personDer}) +
		Slapd::person("uid=c1,o=Companies,c=XQ", QStringLiteral("Torvik Corp"), "12345678", {companyDer1, companyDer2}) +
		Slapd::person("uid=c2,o=Companies,c=XQ", QStringLiteral("Örnam Bürö"), "87654321", {umlautDer}) +
		Slapd::person("uid=c3,o=Companies,c=XQ", QStringLiteral("Nothing Ltd"), "11112222", {});
}

void LdapSearchTest::init()
{
	dir = std::make_unique<QTemporaryDir>();
	QVERIFY(dir->isValid());
	// Written here so that cases without a server also have a CA to pass on. The file is closed
	// when f goes out of scope, before the test function starts.
	QFile f(caFile());
	QVERIFY(f.open(QFile::WriteOnly));
	f.write(ca.cert.toPem());
}

void LdapSearchTest::cleanup()
{
	// The server has to end before the folder with its database and log is deleted.
	slapd.reset();
	dir.reset();
}

// Returns null if the server does not start, which makes the QVERIFY around the assignment fail.
// An empty ldif selects the shared entries.
std::unique_ptr<Slapd> LdapSearchTest::startSlapd(const Slapd::Options &options, const QByteArray &ldif)
{
	// Gives each server a folder of its own (slapd1, slapd2 and so on), even for several servers
	// in one case.
	static int n = 0;
	auto s = std::make_unique<Slapd>(dir->filePath(QStringLiteral("slapd%1").arg(++n)), ca, options);
	if(!s->start(ldif.isEmpty() ? data : ldif))
		return {};
	return s;
}

void LdapSearchTest::searchBase_data()
{
	QTest::addColumn<bool>("ldaps");
	QTest::addColumn<QString>("base");
	QTest::addColumn<QString>("filter");
	QTest::addColumn<int>("count");
	// This entry lies below Persons. It is found from c=XQ and from o=Persons, but gives 0 entries
	// from o=Companies, and that is still a successful search.
	const QString person = QStringLiteral("(serialNumber=%1)").arg(QString::fromStdString(corvania::accented.serialNumber()));
	for(bool ldaps : {true, false})
	{
		const char *scheme = ldaps ? "ldaps" : "ldap";
		QTest::addRow("%s no path: c=XQ", scheme) << ldaps << QString() << person << 1;
		QTest::addRow("%s no base after the slash: c=XQ", scheme) << ldaps << "/" << "(serialNumber=12345678)" << 1;
		QTest::addRow("%s persons", scheme) << ldaps << "o=Persons,c=XQ" << person << 1;
		QTest::addRow("%s companies", scheme) << ldaps << "o=Companies,c=XQ" << person << 0;
		// %69 is the letter i, so the decoded base is o=Companies,c=XQ.
		QTest::addRow("%s encoded path", scheme) << ldaps << "o=Compan%69es,c=XQ" << "(serialNumber=12345678)" << 1;
	}
}

void LdapSearchTest::searchBase()
{
	QFETCH(bool, ldaps);
	QFETCH(QString, base);
	QFETCH(QString, filter);
	QFETCH(int, count);
	QVERIFY((slapd = startSlapd()));
	QString url = slapd->url(ldaps, base);
	if(base.isEmpty())
		url.chop(1); // no path at all
	else if(base == QLatin1String("/"))
		url.chop(1); // just the slash
	LdapSearch ldap(url, slapd->caFile());
	const Outcome o = run(ldap, filter);
	QVERIFY2(o.ended && !o.failed, qPrintable(o.title + QLatin1Char(' ') + o.details));
	QCOMPARE(o.count, count);
	// Holds because each entry that these filters match carries at least one certificate.
	QCOMPARE(o.certificates.isEmpty(), count == 0);
	const QByteArray log = slapd->log();
	const QByteArray bases = slapd->searchBases();
	// The whole path, decoded, is the base.
	const QString expectedBase = base.isEmpty() || base == QLatin1String("/") ?
		QStringLiteral("c=XQ") : QUrl::fromPercentEncoding(base.toUtf8());
	// The server's own log proves what was sent, not just what came back. Scope 2 is the whole
	// subtree.
	QVERIFY2(bases.startsWith("base=\"" + expectedBase.toUtf8() + "\" scope=2"), bases.constData());
	QVERIFY(log.contains("attr=userCertificate;binary"));
	if(!ldaps)
		QVERIFY2(log.indexOf("STARTTLS") < log.indexOf(" BIND "), log.constData());
}

void LdapSearchTest::twoCertificatesOneEntry()
{
	QVERIFY((slapd = startSlapd()));
	LdapSearch ldap(slapd->url(true), slapd->caFile());
	const QVariantMap userData {{QStringLiteral("type"), QStringLiteral("1")}, {QStringLiteral("select"), true}};
	const Outcome o = run(ldap, QStringLiteral("(serialNumber=12345678)"), userData);
	QVERIFY(o.ended && !o.failed);
	// The count is that of entries, not of certificates: one entry here yields two. The order of
	// the values has to match the order in the LDIF.
	QCOMPARE(o.count, 1);
	QCOMPARE(o.certificates.size(), 2);
	QCOMPARE(o.certificates.at(0).toDer(), companyDer1);
	QCOMPARE(o.certificates.at(1).toDer(), companyDer2);
	// The caller's map comes back unchanged with the answer.
	QCOMPARE(o.userData, userData);

	// An entry without certificates counts, and adds none.
	const Outcome none = run(ldap, QStringLiteral("(cn=Nothing*)"));
	QCOMPARE(none.count, 1);
	QVERIFY(none.certificates.isEmpty());
	// No match is an answer with count 0, not an error.
	const Outcome empty = run(ldap, QStringLiteral("(cn=nobody)"));
	QVERIFY(empty.ended && !empty.failed);
	QCOMPARE(empty.count, 0);
	QVERIFY(empty.certificates.isEmpty());
}

void LdapSearchTest::utf8Filter()
{
	// The test runs under LC_ALL=C: the filter still goes out as UTF-8.
	QCOMPARE(qgetenv("LC_ALL"), QByteArray("C"));
	QVERIFY((slapd = startSlapd()));
	LdapSearch ldap(slapd->url(true, QStringLiteral("o=Companies,c=XQ")), slapd->caFile());
	// The leading wildcard puts the non-ASCII letter inside a substring match, which finds the
	// entry only if its bytes arrive as the server stores them.
	const Outcome o = run(ldap, QStringLiteral("(cn=*Örnam*)"));
	QVERIFY(o.ended && !o.failed);
	QCOMPARE(o.count, 1);
	// value(0) yields a null certificate for an empty list, so a miss fails the comparison instead
	// of asserting.
	QCOMPARE(o.certificates.value(0).toDer(), umlautDer);
}

void LdapSearchTest::sizeLimitExceeded()
{
	// Replaces the shared data: four entries match the filter, while the server stops after two.
	QByteArray many = Slapd::organization("o=Companies,c=XQ", "Companies");
	for(int i = 0; i < 4; ++i)
		many += Slapd::person("uid=m" + QByteArray::number(i) + ",o=Companies,c=XQ", QStringLiteral("Many %1").arg(i), {}, {companyDer1});
	Slapd::Options options;
	options.sizeLimit = 2;
	QVERIFY((slapd = startSlapd(options, many)));
	LdapSearch ldap(slapd->url(true), slapd->caFile());
	// Hitting the limit has to count as success with the partial result: two entries with one
	// certificate each.
	const Outcome o = run(ldap, QStringLiteral("(cn=Many*)"));
	QVERIFY2(o.ended && !o.failed, qPrintable(o.details));
	QCOMPARE(o.count, 2);
	QCOMPARE(o.certificates.size(), 2);
}

void LdapSearchTest::concurrentSearches()
{
	QVERIFY((slapd = startSlapd()));
	LdapSearch ldap(slapd->url(true), slapd->caFile());
	QSignalSpy results(&ldap, &LdapSearch::searchResult);
	// The second search is issued before the event loop runs again, so the first cannot have been
	// reported yet. The number in the user data tells the answers apart.
	ldap.search(QStringLiteral("(serialNumber=12345678)"), {{QStringLiteral("n"), 1}});
	const QString person = QStringLiteral("(serialNumber=%1)").arg(QString::fromStdString(corvania::accented.serialNumber()));
	ldap.search(person, {{QStringLiteral("n"), 2}});
	QTRY_COMPARE_WITH_TIMEOUT(results.size(), 2, 15000);
	// Keyed by that number, so the answers may arrive in either order. Search 1 finds the company
	// with two certificates, search 2 the person with one.
	QMap<int, int> certsBySearch;
	for(const QList<QVariant> &r : results)
		certsBySearch.insert(r.at(2).toMap().value(QStringLiteral("n")).toInt(), r.at(0).value<QList<QSslCertificate>>().size());
	QCOMPARE(certsBySearch, (QMap<int, int>{{1, 2}, {2, 1}}));
	// Both searches have to share one connection.
	QCOMPARE(slapd->binds(), 1);
}

void LdapSearchTest::keptAndDroppedBind()
{
	// The idle time is shortened for this test (QSCRIVO_TEST_LDAP_IDLE_MS).
	QVERIFY((slapd = startSlapd()));
	LdapSearch ldap(slapd->url(true), slapd->caFile());
	QVERIFY(!run(ldap, QStringLiteral("(cn=Torvik*)")).failed);
	QVERIFY(!run(ldap, QStringLiteral("(cn=Torvik*)")).failed);
	// Two searches in a row run over a single bind, and the connection is still open after the
	// second.
	QCOMPARE(slapd->binds(), 1);
	QCOMPARE(slapd->searches(), 2);
	QCOMPARE(slapd->closed(), 0);
	// After the idle time the connection is closed, and the next search binds again.
	QTRY_COMPARE_WITH_TIMEOUT(slapd->closed(), 1, 15000);
	QVERIFY(!run(ldap, QStringLiteral("(cn=Torvik*)")).failed);
	QCOMPARE(slapd->binds(), 2);
	QCOMPARE(slapd->searches(), 3);
}

// The first column picks the set-up in failures(), by its first word and, where both schemes are
// tested, by the scheme at its end. The other two are the expected texts; "*" leaves the details
// unchecked.
void LdapSearchTest::failures_data()
{
	QTest::addColumn<QString>("kind");
	QTest::addColumn<QString>("title");
	QTest::addColumn<QString>("details");
	QTest::newRow("closed port, ldaps") << "closed ldaps" << "Failed to init ldap" << internet;
	QTest::newRow("closed port, ldap") << "closed ldap" << "Failed to init ldap" << internet;
	// libldap reports a refused server certificate of an ldaps connection as server down.
	QTest::newRow("other CA, ldaps") << "other CA ldaps" << "Failed to init ldap" << internet;
	// With StartTLS the connection itself succeeds and the certificate is refused in a separate
	// step, so title and code differ from the ldaps row.
	QTest::newRow("other CA, StartTLS") << "other CA ldap" << "Failed to start ssl" << "Error Code: -11 (Connect error)";
	QTest::newRow("never answers, ldaps") << "silent ldaps" << "Failed to init ldap" << internet;
	QTest::newRow("never answers, ldap") << "silent ldap" << "Failed to start ssl" << "Error Code: -5 (Timed out)";
	QTest::newRow("no TLS, StartTLS") << "no TLS" << "Failed to start ssl" << "*";
	QTest::newRow("other scheme") << "scheme" << "Failed to init ldap" << "Error Code: -9 (Bad parameter to an ldap routine)";
	QTest::newRow("bad filter") << "filter" << "Failed to init ldap search" << "Error Code: -7 (Bad search filter)";
}

void LdapSearchTest::failures()
{
	QFETCH(QString, kind);
	QFETCH(QString, title);
	QFETCH(QString, details);
	QString url;
	QString filter = QStringLiteral("(cn=Torvik*)");
	// Created for each row but used only by the silent ones. There mid(7) strips "silent " from
	// the kind and leaves the scheme, so "silent ldaps" gives "ldaps".
	SilentListener silent;
	Slapd::Options options;
	if(kind.startsWith(QLatin1String("closed")))
	{
		QVERIFY((slapd = startSlapd()));
		url = slapd->url(kind.endsWith(QLatin1String("ldaps")));
		// The URL was taken while the server ran. Its port is now closed, so the connection is
		// refused.
		slapd->stop();
	}
	else if(kind.startsWith(QLatin1String("other CA")))
	{
		// The server shows a certificate of the other CA, while the client below still trusts only
		// ca.
		options.serverCa = &otherCa;
		QVERIFY((slapd = startSlapd(options)));
		url = slapd->url(kind.endsWith(QLatin1String("ldaps")));
	}
	else if(kind.startsWith(QLatin1String("silent")))
		url = QStringLiteral("%1://127.0.0.1:%2/").arg(kind.mid(7)).arg(silent.port);
	else if(kind == QLatin1String("no TLS"))
	{
		// The server then has no certificate and no ldaps listener, so the plain port is reachable
		// but StartTLS is turned down.
		options.tls = false;
		QVERIFY((slapd = startSlapd(options)));
		url = slapd->url(false);
	}
	else if(kind == QLatin1String("scheme"))
		url = QStringLiteral("http://127.0.0.1:1/");
	else
	{
		QVERIFY((slapd = startSlapd()));
		url = slapd->url(true);
		// The closing parenthesis is left out. Server and certificate are good here, so the filter
		// is the only thing that can fail.
		filter = QStringLiteral("(cn=Torvik*");
	}
	// Uses the test's own CA file because the silent and scheme rows have no server to ask for
	// one.
	LdapSearch ldap(url, caFile());
	QSignalSpy results(&ldap, &LdapSearch::searchResult);
	const Outcome o = run(ldap, filter);
	QVERIFY(o.ended);
	QVERIFY(o.failed);
	QCOMPARE(o.title, title);
	if(details != QLatin1String("*"))
		QCOMPARE(o.details, details);
	qInfo() << kind << o.title << o.details;
	// A failed search must report only the error and no result besides it.
	QVERIFY(results.isEmpty());
	if(slapd)
	{
		// Without TLS nothing more than the StartTLS request reached the server.
		QCOMPARE(slapd->binds(), kind == QLatin1String("filter") ? 1 : 0);
		QCOMPARE(slapd->searches(), 0);
	}
}

void LdapSearchTest::twoCaFiles_data()
{
	QTest::addColumn<bool>("rightFirst");
	QTest::newRow("right CA first") << true;
	QTest::newRow("wrong CA first") << false;
}

// Two clients with different CA files live in one process and talk to the same server. Each has to
// keep to its own file, whichever connects first; a setting shared between them would let the
// wrong one in or lock the right one out.
void LdapSearchTest::twoCaFiles()
{
	QFETCH(bool, rightFirst);
	QVERIFY((slapd = startSlapd()));
	const QString wrongCa = dir->filePath(QStringLiteral("other-ca.pem"));
	QFile f(wrongCa);
	QVERIFY(f.open(QFile::WriteOnly));
	f.write(otherCa.cert.toPem());
	// Closing flushes the certificate to disk before a client can read the file.
	f.close();
	LdapSearch right(slapd->url(true), slapd->caFile());
	LdapSearch wrong(slapd->url(true), wrongCa);
	for(int round = 0; round < 2; ++round)
	{
		// With rightFirst the rounds run right, wrong; without it round 0 compares true with false
		// and gives wrong, then round 1 gives right.
		const bool rightNow = (round == 0) == rightFirst;
		const Outcome o = run(rightNow ? right : wrong, QStringLiteral("(serialNumber=12345678)"));
		QVERIFY(o.ended);
		QCOMPARE(o.failed, !rightNow);
		if(rightNow)
			QCOMPARE(o.certificates.size(), 2);
		else
			QCOMPARE(o.title, QStringLiteral("Failed to init ldap"));
	}
	// Only the client with the right CA gets as far as a bind.
	QCOMPARE(slapd->binds(), 1);
}

void LdapSearchTest::unansweredSearch()
{
	QVERIFY((slapd = startSlapd()));
	LdapSearch ldap(slapd->url(true), slapd->caFile());
	QVERIFY(!run(ldap, QStringLiteral("(cn=Torvik*)")).failed);
	// The bind is kept; now the server stops answering.
	QVERIFY(slapd->pause());
	// The client's own time limit has to end this search before the 15 seconds of run() are over,
	// otherwise ended stays false.
	const Outcome o = run(ldap, QStringLiteral("(cn=Torvik*)"));
	// Thawed before the outcome is checked, since the last search needs a server that answers.
	QVERIFY(slapd->resume());
	QVERIFY(o.ended && o.failed);
	QCOMPARE(o.title, QStringLiteral("Failed to get result"));
	QCOMPARE(o.details, QStringLiteral("Error Code: -5 (Timed out)"));
	// The connection still works for the next search.
	const Outcome next = run(ldap, QStringLiteral("(serialNumber=12345678)"));
	QVERIFY2(!next.failed, qPrintable(next.details));
	QCOMPARE(next.certificates.size(), 2);
}

void LdapSearchTest::destroyedMidSearch()
{
	QVERIFY((slapd = startSlapd()));
	// A plain pointer, because the object has to be deleted in the middle of the test.
	auto *ldap = new LdapSearch(slapd->url(true), slapd->caFile());
	// Sets up the bound connection first, so that the next search is pending on a live connection
	// when the object goes. closed() also counts only connections that bound.
	QVERIFY(!run(*ldap, QStringLiteral("(cn=Torvik*)")).failed);
	int emitted = 0;
	QObject context;
	// Connected after the first search has answered, so the counter sees only signals of the
	// abandoned one.
	connect(ldap, &LdapSearch::searchResult, &context, [&emitted] { ++emitted; });
	connect(ldap, &LdapSearch::error, &context, [&emitted] { ++emitted; });
	QVERIFY(slapd->pause());
	ldap->search(QStringLiteral("(cn=Torvik*)"), {});
	// Leaves time for the request to go out to the frozen server before the object is destroyed.
	QTest::qWait(200);
	delete ldap;
	QVERIFY(slapd->resume());
	// The server sees the connection end.
	QTRY_COMPARE_WITH_TIMEOUT(slapd->closed(), 1, 15000);
	// Checked last, after the event loop has run again, so a signal delivered late would show up
	// too.
	QCOMPARE(emitted, 0);
}

void LdapSearchTest::serverRestart()
{
	QVERIFY((slapd = startSlapd()));
	LdapSearch ldap(slapd->url(true), slapd->caFile());
	QVERIFY(!run(ldap, QStringLiteral("(cn=Torvik*)")).failed);
	slapd->stop();
	// Without an argument this reuses the loaded database and the same ports, so the client's URL
	// still leads to the new server.
	QVERIFY(slapd->start());
	// The kept connection is dead: at most one search fails, the next one connects anew.
	const Outcome first = run(ldap, QStringLiteral("(cn=Torvik*)"));
	QVERIFY(first.ended);
	// Whether the client notices the dead connection in time is left open: this search may
	// succeed, but if it fails it has to be with the server-down text.
	if(first.failed)
		QCOMPARE(first.details, internet);
	// Has to succeed in either case, which shows that the client gave up the dead connection.
	const Outcome second = run(ldap, QStringLiteral("(serialNumber=12345678)"));
	QVERIFY2(second.ended && !second.failed, qPrintable(second.details));
	QCOMPARE(second.certificates.size(), 2);
}

void LdapSearchTest::translatedTexts()
{
	ContextTranslator translator({QStringLiteral("LdapSearch")});
	QCoreApplication::installTranslator(&translator);
	// A port whose listener is gone.
	const quint16 port = SilentListener().port;
	// The temporary listener is destroyed at the end of the statement above, once its port has
	// been read. The search therefore fails without a server being started.
	LdapSearch ldap(QStringLiteral("ldaps://127.0.0.1:%1/").arg(port), caFile());
	const Outcome o = run(ldap, QStringLiteral("(cn=x)"));
	QVERIFY(o.failed);
	// The translator marks the texts it is asked for, so a text that bypasses translation would
	// arrive without the mark and fail here.
	QCOMPARE(o.title, ContextTranslator::mark("LdapSearch", QStringLiteral("Failed to init ldap")));
	QVERIFY(o.details.startsWith(QStringLiteral("[LdapSearch] ")));
}

QTEST_GUILESS_MAIN(LdapSearchTest)
#include "tst_ldapsearch.moc"
