// Loading, caching and choosing PKCS#11 modules.
#include "SoftHsm.h"
#include "TestModule.h"

#include "QPKCS11.h"
#include "QPKCS11Library.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

namespace {

// Filled by collect() and emptied by init() before each test function and each data row, so a
// count covers the current row alone. The tests use it to tell a real load, which logs a
// "Loading:" line, from a cache hit, which logs none.
QStringList messages;
QtMessageHandler previous = nullptr;

// Passes each message on to the handler that was installed before, so the test's normal output is
// kept.
void collect(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
	messages.append(text);
	if(previous)
		previous(type, context, text);
}

// Matches by prefix, so text after the given start, such as a reason for the failure, does not
// matter.
int count(const QString &start)
{
	int n = 0;
	for(const QString &m: std::as_const(messages))
		n += m.startsWith(start) ? 1 : 0;
	return n;
}

} // namespace

// The order of the slots matters, because Qt Test runs them as declared and they share the
// process-wide module state: alreadyInitialised() needs the target left initialised by
// initialiseFails(), and alwaysLogin() needs the module that alreadyInitialised() loaded.
class P11Modules: public QObject
{
	Q_OBJECT
private slots:
	void initTestCase();
	void init() { messages.clear(); }
	void table_data();
	void table();
	void builtinTable();
	void missingModule_data();
	void missingModule();
	void initialiseFails();
	void alreadyInitialised();
	void alwaysLogin();
	void reloadWithoutCards();

private:
	// Declared first so that it is destroyed last, after the helpers that were given its path.
	QTemporaryDir dir;
	std::unique_ptr<TestModule> module;
	std::unique_ptr<SoftHsm> hsm;
	QString copy;
};

void P11Modules::initTestCase()
{
	previous = qInstallMessageHandler(collect);
	QVERIFY(dir.isValid());
	module = std::make_unique<TestModule>(dir.path());
	hsm = std::make_unique<SoftHsm>(dir.path());
	QVERIFY(hsm->initToken(QStringLiteral("modules"), QStringLiteral("1234")) != 0);
	copy = dir.filePath(QStringLiteral("copy-of-testp11.so"));
	QVERIFY(QFile::copy(SoftHsm::testModulePath(), copy));
	// Cards are chosen by the table below; its default is the test module.
	qputenv("QSCRIVO_PKCS11_MODULES", QStringLiteral("/nonexistent/libnone.so=3B00;%1").arg(SoftHsm::testModulePath()).toLocal8Bit());
}

void P11Modules::table_data()
{
	QTest::addColumn<QString>("text");
	QTest::addColumn<QStringList>("paths");
	QTest::addColumn<QStringList>("atrs");
	QTest::newRow("empty") << QString() << QStringList() << QStringList();
	QTest::newRow("default only") << "/x/a.so" << QStringList { "/x/a.so" } << QStringList { QString() };
	// Blanks are trimmed, ATRs are put in upper case and a path with two ATRs gives two pairs in
	// order. The empty entry and the one without a path are dropped, which leaves three pairs.
	QTest::newRow("mixed") << " /x/a.so ; b.so=3b00,3B01;;=3B02"
		<< QStringList { "/x/a.so", "b.so", "b.so" } << QStringList { QString(), "3B00", "3B01" };
}

void P11Modules::table()
{
	QFETCH(QString, text);
	QFETCH(QStringList, paths);
	QFETCH(QStringList, atrs);
	QStringList p, a;
	for(const auto &[path, atr]: QPKCS11::parseModuleTable(text))
	{
		p.append(path);
		a.append(atr);
	}
	QCOMPARE(p, paths);
	QCOMPARE(a, atrs);
}

void P11Modules::builtinTable()
{
	const QPKCS11::ModuleTable table = QPKCS11::builtinModuleTable();
	QCOMPARE(table.size(), 17);
	QCOMPARE(table.first(), qMakePair(QStringLiteral("opensc-pkcs11.so"), QString()));
	int defaults = 0;
	for(const auto &[path, atr]: table)
	{
		defaults += atr.isEmpty() ? 1 : 0;
		// parseModuleTable() upper-cases configured ATRs, so the built-in ones must be written
		// that way too.
		QCOMPARE(atr, atr.toUpper());
	}
	QCOMPARE(defaults, 1);
	QVERIFY(table.contains(qMakePair(QStringLiteral("/usr/lib64/libcryptoki.so"), QStringLiteral("3B7F9600008031B865B085051024122460829000"))));
	QVERIFY(table.contains(qMakePair(QStringLiteral("mcard-pkcs11.so"), QStringLiteral("3B9D188131FC358031C0694D54434F5373020605D0"))));
	// The table in use is the configured one.
	QCOMPARE(QPKCS11::moduleTable().size(), 2);
	QCOMPARE(QPKCS11::moduleTable().last().first, SoftHsm::testModulePath());
}

void P11Modules::missingModule_data()
{
	QTest::addColumn<QString>("path");
	QTest::newRow("no file") << "/nonexistent/libnone.so";
	QTest::newRow("not a PKCS#11 module") << "libz.so.1";
}

void P11Modules::missingModule()
{
	QFETCH(QString, path);
	QVERIFY(!QPKCS11::loadLibrary(path));
	QCOMPARE(count(QStringLiteral("Loading: \"%1\"").arg(path)), 1);
	QCOMPARE(count(QStringLiteral("Failed to resolve symbols")), 1);
}

void P11Modules::initialiseFails()
{
	module->set({ { QStringLiteral("init_rv"), QStringLiteral("0x6") } });
	QVERIFY(!QPKCS11::loadLibrary(SoftHsm::testModulePath()));
	// The recorded rv=0x0 is the target's own result, while init_rv changes only what the library
	// is told. The target therefore stays initialised although the load failed.
	QCOMPARE(count(QStringLiteral("Failed to initalize")), 1);
	// Initialised for several threads with the system's locking.
	QCOMPARE(module->record(QStringLiteral("C_Initialize")), QStringList { "C_Initialize flags=0x2 mutexcb=null rv=0x0" });
	module->set({});
	// The next test expects exactly one C_Initialize in the record.
	module->clearRecord();
}

void P11Modules::alreadyInitialised()
{
	// The target module is still initialised from the failed attempt above.
	std::shared_ptr<QPKCS11Library> lib = QPKCS11::loadLibrary(SoftHsm::testModulePath());
	QVERIFY(lib);
	QVERIFY(lib->isValid());
	QVERIFY(!lib->alwaysLogin);
	// 0x191 is CKR_CRYPTOKI_ALREADY_INITIALIZED, which the loader has to accept as success.
	QCOMPARE(module->record(QStringLiteral("C_Initialize")), QStringList { "C_Initialize flags=0x2 mutexcb=null rv=0x191" });
	// One message of three lines: manufacturer, library description, flags.
	const QStringList info = messages.filter(QStringLiteral("Flags:"));
	QCOMPARE(info.size(), 1);
	QCOMPARE(info.first().count(QLatin1Char('\n')), 2);
	// A second request for the same path is served from the cache.
	messages.clear();
	QCOMPARE(QPKCS11::loadLibrary(SoftHsm::testModulePath()), lib);
	QCOMPARE(QPKCS11::reload(), lib);
	QCOMPARE(count(QStringLiteral("Loading:")), 0);
	QCOMPARE(module->record(QStringLiteral("C_Initialize")).size(), 1);
	// A failing load keeps the cache as it was.
	QVERIFY(!QPKCS11::loadLibrary(QStringLiteral("/nonexistent/libnone.so")));
	// The failed load logged a "Loading:" line of its own, which would spoil the count below.
	messages.clear();
	QCOMPARE(QPKCS11::loadLibrary(SoftHsm::testModulePath()), lib);
	QCOMPARE(count(QStringLiteral("Loading:")), 0);
}

void P11Modules::alwaysLogin()
{
	// Set before loading, since alwaysLogin follows from the library description. The copy's
	// different path avoids a cache hit on the module already loaded.
	module->set({ { QStringLiteral("library_description"), QStringLiteral("mPollux DigiSign") } });
	std::shared_ptr<QPKCS11Library> lib = QPKCS11::loadLibrary(copy);
	QVERIFY(lib);
	QVERIFY(lib->alwaysLogin);
	QVERIFY(messages.filter(QStringLiteral("mPollux DigiSign")).size() == 1);
	module->set({});
	// The module in use is the copy until another one is chosen.
	QCOMPARE(QPKCS11::loadLibrary(copy), lib);
	module->clearRecord();
	// Without this the test's own reference would keep the copy loaded, and choosing another
	// module would not finalize it.
	lib.reset();
	messages.clear();
	std::shared_ptr<QPKCS11Library> back = QPKCS11::loadLibrary(SoftHsm::testModulePath());
	QVERIFY(back);
	// One load, not a cache hit: choosing the copy had displaced this path from the cache.
	QCOMPARE(count(QStringLiteral("Loading:")), 1);
	// The copy was released: its C_Finalize reached the target.
	QVERIFY(module->record().contains(QStringLiteral("C_Finalize")));
}

void P11Modules::reloadWithoutCards()
{
	// Without a card the default module (the entry without ATR) is chosen.
	std::shared_ptr<QPKCS11Library> lib = QPKCS11::reload();
	QVERIFY(lib);
	QCOMPARE(lib->loadedPath, SoftHsm::testModulePath());
}

QTEST_MAIN(P11Modules)
#include "tst_p11modules.moc"
