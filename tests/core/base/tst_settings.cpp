/*
 * Tests the options in Settings: how a value is chosen from the user scope, the system scope with
 * its locks, the central configuration and the built-in default, and how the proxy password is
 * kept in a CredentialStore instead of the settings file. The options are shared by the whole
 * process, so init() installs a fresh in-memory store and cleanup() empties both scopes, the
 * password and the configuration. Many tests write raw keys through user() and system() and then
 * read through the option. The language test starts this same program again as a child process.
 */
#include "ApplicationTestMain.h"
#include "ConfigFixture.h"

#include "Configuration.h"
#include "CredentialStore.h"
#include "MemoryCredentialStore.h"
#include "Settings.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

namespace {

// A credential store that refuses every write, as a locked or absent keyring does.
class RefusingStore : public CredentialStore
{
public:
	// Nothing is ever stored here, so reading gives NotFound, which is not the same answer as a
	// failed keyring.
	Result read(const QString &, QString &) override { return NotFound; }
	bool write(const QString &, const QString &) override { ++writes; return false; }
	bool remove(const QString &) override { return true; }
	// Counts the refused attempts, so a test can tell that a migration was tried and not merely
	// left out.
	int writes = 0;
};

// Each call opens its own QSettings on the same file. The class cannot be copied, so returning it
// by value relies on the guaranteed elision of C++17.
QSettings user() { return QSettings(QSettings::UserScope, Settings::organization(), Settings::application()); }
QSettings system() { return QSettings(QSettings::SystemScope, Settings::organization(), Settings::application()); }

// The raw text of the user's settings file, as an administrator or attacker would read it.
QByteArray userFile()
{
	// sync() writes pending changes out first; otherwise the raw text could lag behind what the
	// options have stored. A missing file yields an empty array, which contains no password
	// either.
	QSettings s = user();
	s.sync();
	QFile f(s.fileName());
	return f.open(QFile::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class SettingsTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void init();
	void cleanup();
	void defaults();
	void assignDefaultRemovesKey();
	void conversion_data();
	void conversion();
	void locks();
	void providersFollowCentralConfiguration();
	void customFlagsFollowStoredKeys();
	void hookSeesValueAfterWrite();
	void proxyPassMigratesToStore();
	void proxyPassKeptInMemoryWithoutStore();
	void proxyPassLockedAndCleared();
	void systemProxyWithoutProxy();
	void language_data();
	void language();
	void languageProbe();

private:
	QTemporaryDir dir;
	void installConfiguration(const QByteArray &overrides);
};

void SettingsTest::initTestCase()
{
	QVERIFY(dir.isValid());
	// Moves the system scope into the temporary folder. setPath() has no effect on QSettings
	// objects that already exist, so this must come before the first call of system().
	QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, dir.filePath(QStringLiteral("system")));
	QVERIFY(system().fileName().startsWith(dir.path()));
	// cleanup() wipes both scopes, so the test case stops here if either one lies outside its
	// expected folder.
	QVERIFY(user().fileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
}

void SettingsTest::init()
{
	// The store is handed over to CredentialStore, and a test that needs another one replaces it
	// by calling setInstance() again.
	CredentialStore::setInstance(std::make_unique<MemoryCredentialStore>());
}

void SettingsTest::cleanup()
{
	user().clear();
	system().clear();
	// The password may sit in the store or in memory, where clearing the two settings files does
	// not reach it.
	Settings::PROXY_PASS.clear();
	delete Application::takeConfiguration();
}

void SettingsTest::installConfiguration(const QByteArray &json)
{
	// The pointer is only borrowed for the checks: cleanup() takes the configuration back from
	// Application and deletes it.
	Configuration *conf = ConfigFixture::installBuiltIn(dir.filePath(QStringLiteral("conf")), json);
	QVERIFY(conf);
	QVERIFY(!conf->object().isEmpty());
}

void SettingsTest::defaults()
{
	QCOMPARE(Settings::SHOW_INTRO.value(), true);
	QCOMPARE(Settings::DEFAULT_LTA.value(), false);
	QCOMPARE(Settings::MID_ORDER.value(), true);
	QCOMPARE(Settings::SMART_ID_COUNTRY.value(), QStringLiteral("XQ"));
	QCOMPARE(Settings::MIDNAME.value(), QStringLiteral("Torvik Scrivo"));
	QCOMPARE(Settings::PROXY_CONFIG.value(), 0);
	QVERIFY(Settings::ARCA2_GET.value().startsWith(QStringLiteral("https://")));
	QVERIFY(Settings::ARCA2_GET.value().endsWith(QStringLiteral(":8444")));
	QVERIFY(Settings::ARCA2_POST.value().endsWith(QStringLiteral(":8443")));
	// Without a central configuration the providers give their own fall-backs.
	QCOMPARE(Settings::ARCA2_DEFAULT.value(), false);
	QCOMPARE(Settings::ARCA2_USE_KEYSERVER.value(), true);
	QCOMPARE(Settings::ARCA2_DEFAULT_KEYSERVER.value(), QStringLiteral("00000000-0000-0000-0000-000000000000"));
	QVERIFY(Settings::MID_PROXY_URL.value().endsWith(QStringLiteral("/mid")));
	// With no central document both addresses fall back to the same service.
	QCOMPARE(Settings::MID_SK_URL.value(), Settings::MID_PROXY_URL.value());
	QVERIFY(Settings::SID_PROXY_URL.value().endsWith(QStringLiteral("/sid/v2")));
	QCOMPARE(Settings::SID_SK_URL.value(), Settings::SID_PROXY_URL.value());
	QCOMPARE(Settings::KALVO_CERT.value(), QByteArray());
	QCOMPARE(Settings::LAST_PATH.value(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
	QCOMPARE(Settings::SMARTID_COUNTRY_LIST.value(0), QStringLiteral("XQ"));
	QCOMPARE(Settings::SMARTID_COUNTRY_LIST.size(), 3);
	// The default depends on the languages of the machine, so the expected value is worked out by
	// the same rule: "xq" if that exact entry is listed, else "en".
	QCOMPARE(Settings::LANGUAGE.value(), QLocale().uiLanguages().contains(QLatin1String("xq")) ? QStringLiteral("xq") : QStringLiteral("en"));
}

void SettingsTest::assignDefaultRemovesKey()
{
	// The default is true, so false has to be stored. Assigning true again equals the default and
	// removes the key instead of writing it, which leaves the option free to follow a later change
	// of its default.
	Settings::SHOW_INTRO.assign(false);
	QVERIFY(Settings::SHOW_INTRO.isSet());
	QCOMPARE(Settings::SHOW_INTRO.value(), false);
	QVERIFY(user().contains(QStringLiteral("showIntro")));
	Settings::SHOW_INTRO.assign(true);
	QVERIFY(!Settings::SHOW_INTRO.isSet());
	QCOMPARE(Settings::SHOW_INTRO.value(), true);

	// Plain assignment stores the value just as assign() does.
	Settings::MOBILE_CODE = QStringLiteral("12345");
	QCOMPARE(Settings::MOBILE_CODE.value(), QStringLiteral("12345"));
	Settings::MOBILE_CODE.clear();
	QVERIFY(!Settings::MOBILE_CODE.isSet());

	Settings::TSA_CERT.assign(QByteArray("MIIB"));
	QCOMPARE(Settings::TSA_CERT.value(), QByteArray("MIIB"));

	// The option is made on the spot to cover a list type. Its default is the empty list, so
	// assigning an empty list at the end removes the key.
	Settings::Option<QStringList> role{QStringLiteral("Role"), {}};
	role.assign({QStringLiteral("Signer"), QStringLiteral("Witness")});
	QCOMPARE(role.value(), QStringList({QStringLiteral("Signer"), QStringLiteral("Witness")}));
	role.assign({});
	QVERIFY(!role.isSet());
}

void SettingsTest::conversion_data()
{
	QTest::addColumn<QString>("key");
	QTest::addColumn<QVariant>("stored");
	QTest::addColumn<QVariant>("expected");
	// The stored values are text, the form a settings file gives back, and not values of the
	// option's own type.
	QTest::newRow("int not a number") << "ProxyConfig" << QVariant(QStringLiteral("abc")) << QVariant(0);
	QTest::newRow("int number text") << "ProxyConfig" << QVariant(QStringLiteral("2")) << QVariant(2);
	QTest::newRow("bool text false") << "showIntro" << QVariant(QStringLiteral("false")) << QVariant(false);
	// Neither the default of showIntro nor QVariant's own conversion would give false here: the
	// default is true, and QVariant turns any text other than an empty one, "0" or "false" into
	// true. Unknown text must read as false.
	QTest::newRow("bool garbage") << "showIntro" << QVariant(QStringLiteral("maybe")) << QVariant(false);
	QTest::newRow("bool one") << "DefaultLTA" << QVariant(QStringLiteral("1")) << QVariant(true);
}

void SettingsTest::conversion()
{
	QFETCH(QString, key);
	QFETCH(QVariant, stored);
	QFETCH(QVariant, expected);
	// Writes the raw key past the option, as if the file had been edited by hand.
	user().setValue(key, stored);
	if(key == QLatin1String("ProxyConfig"))
		QCOMPARE(Settings::PROXY_CONFIG.value(), expected.toInt());
	else if(key == QLatin1String("showIntro"))
		QCOMPARE(Settings::SHOW_INTRO.value(), expected.toBool());
	else
		QCOMPARE(Settings::DEFAULT_LTA.value(), expected.toBool());
}

void SettingsTest::locks()
{
	// The user scope holds false and the system scope gets true below, so the result shows which
	// of the two was read.
	user().setValue(QStringLiteral("DefaultLTA"), false);
	QVERIFY(!Settings::DEFAULT_LTA.isLocked());
	{
		QSettings s = system();
		s.setValue(QStringLiteral("DefaultLTA_LOCK"), true);
		s.setValue(QStringLiteral("DefaultLTA"), true);
	}
	// The lock is a second key in the system scope, named after the option with _LOCK added. While
	// it is true, the system value wins over the user's false.
	QVERIFY(Settings::DEFAULT_LTA.isLocked());
	QCOMPARE(Settings::DEFAULT_LTA.value(), true);
	// A write goes to the user scope and changes nothing that is read.
	Settings::DEFAULT_LTA.assign(false);
	QCOMPARE(Settings::DEFAULT_LTA.value(), true);
	QVERIFY(system().value(QStringLiteral("DefaultLTA")).toBool());

	// Locked without a system value: the default, whatever the user scope holds.
	system().remove(QStringLiteral("DefaultLTA"));
	// The user scope now says true while the default is false, so reading false proves that the
	// user's value is ignored.
	user().setValue(QStringLiteral("DefaultLTA"), true);
	QCOMPARE(Settings::DEFAULT_LTA.value(), false);

	// Unlocked, a system value is the user scope's fall-back.
	system().setValue(QStringLiteral("DefaultLTA_LOCK"), false);
	// The user's key has to go first, or it would hide the system value that is to be read.
	user().remove(QStringLiteral("DefaultLTA"));
	system().setValue(QStringLiteral("DefaultLTA"), true);
	// The lock key still exists but holds false, so its value decides and not its presence.
	// isSet() also counts a value that comes from the system scope.
	QCOMPARE(Settings::DEFAULT_LTA.value(), true);
	QVERIFY(Settings::DEFAULT_LTA.isSet());
}

void SettingsTest::providersFollowCentralConfiguration()
{
	// The document leaves out some keys on purpose, MID-SK-URL among them, so that given and
	// missing entries are tested side by side.
	installConfiguration(R"({"META-INF": {"SERIAL": 1}, "ARCA2-DEFAULT": true, "ARCA2-USE-KEYSERVER": false,
		"ARCA2-DEFAULT-KEYSERVER": "11111111-2222-3333-4444-555555555555", "MID-PROXY-URL": "https://mid.test",
		"SIDV2-SK-URL": "https://sid.test", "KALVO-CERT": "QUJD"})");
	QCOMPARE(Settings::ARCA2_DEFAULT.value(), true);
	QCOMPARE(Settings::ARCA2_USE_KEYSERVER.value(), false);
	QCOMPARE(Settings::ARCA2_DEFAULT_KEYSERVER.value(), QStringLiteral("11111111-2222-3333-4444-555555555555"));
	QCOMPARE(Settings::MID_PROXY_URL.value(), QStringLiteral("https://mid.test"));
	// Each option falls back on its own: the address given for MID-PROXY-URL is not used for this
	// one, which keeps its built-in value.
	QVERIFY(Settings::MID_SK_URL.value().endsWith(QStringLiteral("/mid")));
	QCOMPARE(Settings::SID_SK_URL.value(), QStringLiteral("https://sid.test"));
	// The option hands out the text as it stands in the document, without decoding it.
	QCOMPARE(Settings::KALVO_CERT.value(), QByteArray("QUJD"));

	// Assigning what the central document gives at that moment removes the key.
	Settings::ARCA2_USE_KEYSERVER.assign(false);
	// The document says false, so false counts as the default here although the built-in fall-back
	// is true. For the same reason true is stored two lines below.
	QVERIFY(!Settings::ARCA2_USE_KEYSERVER.isSet());
	Settings::ARCA2_USE_KEYSERVER.assign(true);
	QVERIFY(Settings::ARCA2_USE_KEYSERVER.isSet());

	// A never-assigned option follows a change of the document without any write.
	installConfiguration(R"({"META-INF": {"SERIAL": 2}, "ARCA2-DEFAULT": false})");
	QCOMPARE(Settings::ARCA2_DEFAULT.value(), false);
	QCOMPARE(Settings::ARCA2_USE_KEYSERVER.value(), true);
}

void SettingsTest::customFlagsFollowStoredKeys()
{
	// The flag is never assigned in this test: it turns true when MIDUUID gets a stored key and
	// false again when that key goes.
	QCOMPARE(Settings::MIDUUID_CUSTOM.value(), false);
	Settings::MIDUUID.assign(QStringLiteral("00000000-0000-0000-0000-000000000001"));
	QCOMPARE(Settings::MIDUUID_CUSTOM.value(), true);
	Settings::MIDUUID.assign(QString());
	QVERIFY(!Settings::MIDUUID.isSet());
	QCOMPARE(Settings::MIDUUID_CUSTOM.value(), false);

	Settings::TSA_URL.assign(QStringLiteral("https://tsa.test"));
	QCOMPARE(Settings::TSA_URL_CUSTOM.value(), true);
	// Setting one address must not switch on the flags of the others.
	QCOMPARE(Settings::KALVO_URL_CUSTOM.value(), false);
	QCOMPARE(Settings::SIDUUID_CUSTOM.value(), false);
}

void SettingsTest::hookSeesValueAfterWrite()
{
	// The hook gets what the option reads after the write, not what was assigned. The first call
	// assigns true and sees true; the second assigns true under a system lock that holds false and
	// sees false. So the list ends as true, false.
	QList<bool> seen;
	Settings::LIBSCRIVOPP_DEBUG.hook = [&seen](const bool &v) { seen.append(v); };
	Settings::LIBSCRIVOPP_DEBUG.assign(true);
	{
		QSettings s = system();
		s.setValue(QStringLiteral("LibscrivoppDebug_LOCK"), true);
		s.setValue(QStringLiteral("LibscrivoppDebug"), false);
	}
	Settings::LIBSCRIVOPP_DEBUG.assign(true);
	Settings::LIBSCRIVOPP_DEBUG.clear(); // no hook
	// The hook refers to the local list, so it must be gone before the function returns. It is
	// reset ahead of the comparison because a failing QCOMPARE returns at once.
	Settings::LIBSCRIVOPP_DEBUG.hook = {};
	QCOMPARE(seen, QList<bool>({true, false}));
}

void SettingsTest::proxyPassMigratesToStore()
{
	// A clear-text password of an older version stays in the file while the store refuses it.
	auto refusing = std::make_unique<RefusingStore>();
	// Ownership moves to CredentialStore on the next line; the plain pointer is kept to look
	// inside and is valid only until another store is installed.
	RefusingStore *store = refusing.get();
	CredentialStore::setInstance(std::move(refusing));
	user().setValue(QStringLiteral("ProxyPass"), QStringLiteral("s3cret-old"));
	// Reading is what starts the migration: value() finds the clear text, offers it to the store
	// and returns it even though the store refuses.
	QCOMPARE(Settings::PROXY_PASS.value(), QStringLiteral("s3cret-old"));
	QCOMPARE(store->writes, 1);
	QVERIFY(userFile().contains("s3cret-old"));

	// A working store takes it over; only then does it leave the file.
	auto memory = std::make_unique<MemoryCredentialStore>();
	MemoryCredentialStore *keyring = memory.get();
	CredentialStore::setInstance(std::move(memory));
	// The same read now succeeds in handing the password over, and the file loses its copy.
	QCOMPARE(Settings::PROXY_PASS.value(), QStringLiteral("s3cret-old"));
	QVERIFY(!userFile().contains("s3cret-old"));
	QString stored;
	// Asks the store directly, since the option alone could not show where its value came from.
	QCOMPARE(keyring->read(QStringLiteral("ProxyPass"), stored), CredentialStore::Ok);
	QCOMPARE(stored, QStringLiteral("s3cret-old"));
	QVERIFY(Settings::PROXY_PASS.isSet());

	Settings::PROXY_PASS.assign(QStringLiteral("n3w"));
	QCOMPARE(Settings::PROXY_PASS.value(), QStringLiteral("n3w"));
	QVERIFY(!userFile().contains("n3w"));
	Settings::PROXY_PASS.assign(QString());
	QVERIFY(!Settings::PROXY_PASS.isSet());
	// Assigning an empty password removes the entry from the store; it does not leave an empty one
	// behind.
	QCOMPARE(keyring->read(QStringLiteral("ProxyPass"), stored), CredentialStore::NotFound);
}

void SettingsTest::proxyPassKeptInMemoryWithoutStore()
{
	// The first round has a store that refuses, the second has none at all. In both the password
	// must last for this process and stay out of the file.
	for(bool refusing : {true, false})
	{
		if(refusing)
			CredentialStore::setInstance(std::make_unique<RefusingStore>());
		else
			CredentialStore::setInstance(nullptr);
		Settings::PROXY_PASS.assign(QStringLiteral("m3mory-only"));
		QCOMPARE(Settings::PROXY_PASS.value(), QStringLiteral("m3mory-only"));
		QVERIFY(Settings::PROXY_PASS.isSet());
		QVERIFY(!userFile().contains("m3mory-only"));
		// Also empties the copy in memory, so the second round cannot pass with the password of
		// the first.
		Settings::PROXY_PASS.clear();
		QCOMPARE(Settings::PROXY_PASS.value(), QString());
	}
}

void SettingsTest::proxyPassLockedAndCleared()
{
	// Goes to the in-memory store from init(), while the administrator's value below is placed in
	// the system scope.
	Settings::PROXY_PASS.assign(QStringLiteral("mine"));
	{
		QSettings s = system();
		s.setValue(QStringLiteral("ProxyPass_LOCK"), true);
		s.setValue(QStringLiteral("ProxyPass"), QStringLiteral("admin"));
	}
	QVERIFY(Settings::PROXY_PASS.isLocked());
	QCOMPARE(Settings::PROXY_PASS.value(), QStringLiteral("admin"));
	system().clear();
	// With the lock gone the user's own password shows again: the locked value covered it but did
	// not overwrite it.
	QCOMPARE(Settings::PROXY_PASS.value(), QStringLiteral("mine"));
	Settings::PROXY_PASS.clear();
	QVERIFY(!Settings::PROXY_PASS.isSet());
}

// An empty host name is how the result says that there is no proxy.
void SettingsTest::systemProxyWithoutProxy()
{
	// The test environment has no proxy configured.
	QVERIFY(systemProxy().hostName().isEmpty());
}

void SettingsTest::language_data()
{
	QTest::addColumn<QString>("languages");
	QTest::addColumn<QString>("expected");
	// Each entry is a LANGUAGE list, separated by colons in order of preference. "xq" counts at
	// any position, as in de:xq:en.
	QTest::newRow("bare xq") << "xq" << "xq";
	QTest::newRow("xq after others") << "de:xq:en" << "xq";
	// Only the bare language code matches; a name with a region, such as xq_XQ, is not shortened
	// to it.
	QTest::newRow("xq only with a region") << "xq_XQ" << "en";
	QTest::newRow("other languages") << "en_GB:de" << "en";
}

void SettingsTest::language()
{
	// The user-interface languages are fixed at start: ask a fresh process.
	QFETCH(QString, languages);
	QFETCH(QString, expected);
	QProcess child;
	QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
	env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
	// LC_ALL and LC_MESSAGES take precedence over LANG, so values inherited from the machine would
	// change the child's languages.
	env.remove(QStringLiteral("LC_ALL"));
	env.remove(QStringLiteral("LC_MESSAGES"));
	env.insert(QStringLiteral("LANGUAGE"), languages);
	env.insert(QStringLiteral("QSCRIVO_EXPECT_LANGUAGE"), expected);
	child.setProcessEnvironment(env);
	child.setProcessChannelMode(QProcess::ForwardedChannels);
	// Qt Test runs only the functions named on the command line, so the child does not start
	// language() again and again.
	child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("languageProbe")});
	QVERIFY(child.waitForFinished(60000));
	// A Qt Test program returns its number of failures, so 0 means that the probe passed. The
	// variable set above keeps it from being skipped.
	QCOMPARE(child.exitCode(), 0);
}

void SettingsTest::languageProbe()
{
	const QString expected = qEnvironmentVariable("QSCRIVO_EXPECT_LANGUAGE");
	// In a normal run the variable is not set and there is nothing to compare with; only the child
	// started by language() goes on.
	if(expected.isEmpty())
		QSKIP("run by language()");
	QCOMPARE(Settings::LANGUAGE.value(), expected);
	// The detected language is the default in this process, so assigning it must leave no key
	// behind.
	Settings::LANGUAGE.assign(expected);
	QVERIFY(!Settings::LANGUAGE.isSet());
}

QSCRIVO_TEST_MAIN(SettingsTest)
#include "tst_settings.moc"
