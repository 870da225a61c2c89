/*
 * Checks the static functions of Application against a running application object: its identity,
 * installing and taking back a configuration, the choice of a main window and the comparison of
 * version numbers. The installed configuration is shared by the whole process, so the tests that
 * install one take it out again and delete it at their end. The others rely on that, as
 * centralConfigValue() begins by expecting none.
 */
#include "ApplicationTestMain.h"

#include "ConfigFixture.h"
#include "Configuration.h"
#include "MainWindow.h"

#include <QtCore/QDir>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <QtCore/QJsonArray>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMainWindow>

class ApplicationTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void identity();
	void centralConfigValue();
	void findMainWindow();
	void isOlderThan_data();
	void isOlderThan();
};

void ApplicationTest::identity()
{
	QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("qscrivo4"));
	QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("4.11.0.0"));
	QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Torvik"));
}

void ApplicationTest::centralConfigValue()
{
	QVERIFY(Application::centralConfigValue("TSA-URL").isUndefined());
	QVERIFY(!qobject_cast<Application*>(qApp)->conf());

	// The built-in document, checked with the built-in key; no request leaves the machine.
	Configuration::Source source = Configuration::Source::standard();
	// Only the address changes; document, signature and key stay those of standard().
	source.url = QUrl(QStringLiteral("https://127.0.0.1:1/config.json"));
	auto *conf = new Configuration(source);
	Application::installConfiguration(conf);
	QCOMPARE(qobject_cast<Application*>(qApp)->conf(), conf);
	QCOMPARE(conf->parent(), qApp);
	QCOMPARE(Application::centralConfigValue("META-INF").toObject().value(QLatin1String("VER")).toInt(), 1);
	QVERIFY(Application::centralConfigValue("TSA-URL").isString());
	QVERIFY(Application::centralConfigValue("NO-SUCH-KEY").isUndefined());

	// Installing made the application the parent. Taking it back clears the parent, so the caller
	// owns the object and has to delete it.
	QCOMPARE(Application::takeConfiguration(), conf);
	QCOMPARE(conf->parent(), nullptr);
	QVERIFY(Application::centralConfigValue("TSA-URL").isUndefined());
	delete conf;
}

void ApplicationTest::findMainWindow()
{
	QCOMPARE(Application::findMainWindow(), nullptr);

	// With no MainWindow around, the visible dialog is the answer, and a plain QMainWindow shown
	// later does not displace it.
	QDialog dialog;
	dialog.show();
	QCOMPARE(Application::findMainWindow(), &dialog);

	QMainWindow other; // not the program's main window
	other.show();
	QCOMPARE(Application::findMainWindow(), &dialog);

	MainWindow first, second;
	// Both windows live on the stack, so closing one must not delete it.
	first.setAttribute(Qt::WA_DeleteOnClose, false);
	second.setAttribute(Qt::WA_DeleteOnClose, false);
	first.show();
	second.show();
	QWidget *found = Application::findMainWindow();
	// Nothing has been waited for yet, so either window may be the active one and both answers are
	// right.
	QVERIFY(found == &first || found == &second);

	second.activateWindow();
	QVERIFY(QTest::qWaitForWindowActive(&second));
	QCOMPARE(Application::findMainWindow(), &second);
	first.activateWindow();
	QVERIFY(QTest::qWaitForWindowActive(&first));
	QCOMPARE(Application::findMainWindow(), &first);

	// An active window that is no main window leaves the choice to the top-level order.
	dialog.activateWindow();
	QVERIFY(QTest::qWaitForWindowActive(&dialog));
	found = Application::findMainWindow();
	QVERIFY(found == &first || found == &second);
}

void ApplicationTest::isOlderThan_data()
{
	QTest::addColumn<QByteArray>("value"); // JSON value under the key; empty: no key
	QTest::addColumn<bool>("older");
	QTest::newRow("missing") << QByteArray() << false;
	QTest::newRow("not text") << QByteArray("5") << false;
	QTest::newRow("same") << QByteArray("\"4.11.0.0\"") << false;
	QTest::newRow("shorter prefix") << QByteArray("\"4.11\"") << false;
	QTest::newRow("longer") << QByteArray("\"4.11.0.0.1\"") << true;
	QTest::newRow("higher minor") << QByteArray("\"4.12\"") << true;
	// As text "4.9.9" sorts after "4.11", but as numbers 9 is below 11, so the program is not
	// older.
	QTest::newRow("numeric, not text order") << QByteArray("\"4.9.9\"") << false;
	QTest::newRow("higher major") << QByteArray("\"5\"") << true;
}

void ApplicationTest::isOlderThan()
{
	QFETCH(QByteArray, value);
	QFETCH(bool, older);
	QTemporaryDir dir;
	const QByteArray doc = ConfigFixture::document(1, value.isEmpty() ? QByteArray() : "\"QSCRIVO4-LATEST\": " + value);
	QVERIFY(ConfigFixture::installBuiltIn(dir.path(), doc));
	QCOMPARE(Application::isOlderThan(QLatin1String("QSCRIVO4-LATEST")), older);
	delete Application::takeConfiguration();
	// With the configuration gone the key is missing again, which must read as not older in each
	// row.
	QVERIFY(!Application::isOlderThan(QLatin1String("QSCRIVO4-LATEST")));
}

QSCRIVO_TEST_MAIN(ApplicationTest)
#include "tst_application.moc"
