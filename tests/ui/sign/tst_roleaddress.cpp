// The role and production-place question: its answers, Cancel and Escape, and the history
// each field keeps in the user settings (and an administrator's locked list).
#include "../../core/base/ApplicationTestMain.h"
#include "../../core/dialogs/DialogDriver.h"

#include "Corvania.h"
#include "Overlay.h"
#include "RoleAddressDialog.h"
#include "Settings.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A production place with a letter beyond ASCII and a hyphen in its county, and a second one.
const QString City = QString::fromUtf8(corvania::otherCity);
const QString County = QString::fromUtf8(corvania::otherCounty);
const QString Zip = QString::fromUtf8(corvania::otherPostalCode);
const QString SecondCity = QString::fromUtf8(corvania::city);
const QString SecondZip = QString::fromUtf8(corvania::postalCode);

// Each call builds a new object with the names from Settings, so a test reads and writes the same
// stores as the dialog. This constructor uses the native format, which is why initTestCase()
// redirects that format.
QSettings user() { return QSettings(QSettings::UserScope, Settings::organization(), Settings::application()); }
QSettings system() { return QSettings(QSettings::SystemScope, Settings::organization(), Settings::application()); }

// The object names double as the settings keys: the field called Role keeps its history under the
// key Role. Callers use the result without a null check.
QLineEdit *field(QWidget *dialog, const char *name)
{
	return dialog->findChild<QLineEdit*>(QLatin1String(name));
}

// Types text into a field and leaves it with Tab, which confirms it.
void enter(QWidget *dialog, const char *name, const QString &text)
{
	QLineEdit *edit = field(dialog, name);
	edit->setFocus();
	// Selecting the whole text first lets one Delete empty the field, whatever the dialog had
	// filled in.
	edit->selectAll();
	// With an empty text the insert below adds nothing, so this key press alone makes the change;
	// emptyEntry() confirms a blank that way.
	QTest::keyClick(edit, Qt::Key_Delete);
	// As typed (key clicks take ASCII only).
	edit->insert(text);
	QTest::keyClick(edit, Qt::Key_Tab);
}

// The field must have a completer. A model of another kind gives an empty list, so a contains()
// check on it fails instead of crashing.
QStringList completions(QLineEdit *edit)
{
	auto *model = qobject_cast<QStringListModel*>(edit->completer()->model());
	return model ? model->stringList() : QStringList();
}

} // namespace

// The slots share one parent window, while init() switches the question on and cleanup() empties
// both settings scopes around each test. A test can therefore count on an empty history unless it
// writes one itself.
class RoleAddressTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase();
	void init();
	void cleanup();
	void switchedOff();
	void answers();
	void cancelled_data();
	void cancelled();
	void historyOrder();
	void emptyEntry();
	void completer();
	void lockedSystemList();

private:
	// Runs get() with a driver step that acts on the shown dialog.
	int run(const std::function<void(RoleAddressDialog*)> &step, QStringList &values);

	QTemporaryDir dir;
	QWidget window;
};

// The system scope has to point into the temporary directory before a test runs, because
// lockedSystemList() writes to it and cleanup() clears it. If a check here fails, Qt Test runs
// none of the test functions.
void RoleAddressTest::initTestCase()
{
	QVERIFY(dir.isValid());
	// A new path affects just the QSettings objects made after this call, which works because
	// user() and system() build theirs on demand.
	QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, dir.filePath(QStringLiteral("system")));
	QVERIFY(system().fileName().startsWith(dir.path()));
	QVERIFY(user().fileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
	window.resize(800, 700);
	window.show();
}

void RoleAddressTest::init()
{
	// switchedOff() turns the question off; setting it again here keeps that from reaching the
	// test that follows.
	Settings::ROLE_ADDRESS_INFO.assign(true);
}

// What one test leaves remembered would fill the fields of the next dialog and lengthen the lists
// compared there.
void RoleAddressTest::cleanup()
{
	user().clear();
	system().clear();
}

// get() returns when the dialog has ended, so the step is queued first and runs from inside that
// call. The step must end the dialog itself, by a button, a key or reject(). values needs five
// entries, in the order city, country, state, zip, role.
int RoleAddressTest::run(const std::function<void(RoleAddressDialog*)> &step, QStringList &values)
{
	RoleAddressDialog dialog(&window);
	DialogDriver driver;
	bool overlay = false;
	driver.then<RoleAddressDialog>([&](RoleAddressDialog *d) {
		// Looked up while the dialog is open and checked after get() has returned.
		overlay = !window.findChildren<Overlay*>().isEmpty();
		// Focus moves, and so confirms fields, only in the active window.
		d->activateWindow();
		// A failed QVERIFY returns from the function around it. Here that is the small lambda, so
		// the step still runs and can end the dialog.
		[&] { QVERIFY(QTest::qWaitForWindowActive(d)); }();
		step(d);
	});
	driver.start();
	const int result = dialog.get(values[0], values[1], values[2], values[3], values[4]);
	// QVERIFY expands to a plain return on failure, which would not compile in a function
	// returning int; the lambda gives it a void function to leave.
	[&] { QVERIFY(driver.done()); QVERIFY(overlay); }();
	return result;
}

// With the setting off, get() answers 1, the same as a signed dialog, but shows neither dialog nor
// overlay and leaves its five arguments empty.
void RoleAddressTest::switchedOff()
{
	Settings::ROLE_ADDRESS_INFO.assign(false);
	RoleAddressDialog dialog(&window);
	QString city, country, state, zip, role;
	QCOMPARE(dialog.get(city, country, state, zip, role), 1);
	QVERIFY(dialog.isHidden());
	QVERIFY(window.findChildren<Overlay*>().isEmpty());
	QVERIFY(city.isEmpty() && country.isEmpty() && state.isEmpty() && zip.isEmpty() && role.isEmpty());
}

void RoleAddressTest::answers()
{
	// city, country, state, zip, role as get() takes them; blanks stay.
	QStringList values(5);
	const int result = run([](RoleAddressDialog *d) {
		QCOMPARE(d->windowModality(), Qt::WindowModal);
		QCOMPARE(d->focusWidget(), field(d, "Role"));
		QCOMPARE(d->findChild<QPushButton*>(QStringLiteral("sign"))->isDefault(), true);
		// The outer spaces come back unchanged below, both in the answer and in the remembered
		// list.
		enter(d, "Role", QStringLiteral(" Chief engineer "));
		enter(d, "City", City);
		enter(d, "State", County);
		enter(d, "Country", QStringLiteral("Rovenia"));
		enter(d, "Zip", Zip);
		d->findChild<QPushButton*>(QStringLiteral("sign"))->click();
	}, values);
	QCOMPARE(result, 1);
	// The order is that of get()'s arguments, not that in which the fields were filled.
	QCOMPARE(values, QStringList({City, QStringLiteral("Rovenia"),
		County, Zip, QStringLiteral(" Chief engineer ")}));
	QCOMPARE(user().value(QStringLiteral("Role")).toStringList(), QStringList{QStringLiteral(" Chief engineer ")});
	QCOMPARE(user().value(QStringLiteral("Zip")).toStringList(), QStringList{Zip});

	// The next dialog starts from the newest entries; Return signs.
	QStringList again(5);
	QCOMPARE(run([](RoleAddressDialog *d) {
		QCOMPARE(field(d, "City")->text(), City);
		QTest::keyClick(field(d, "City"), Qt::Key_Return);
	}, again), 1);
	// Nothing was typed this time, so equal lists mean that all five fields were filled from the
	// history, not just the city checked above.
	QCOMPARE(again, values);
}

void RoleAddressTest::cancelled_data()
{
	QTest::addColumn<int>("how");
	QTest::newRow("Cancel") << 0;
	QTest::newRow("Escape") << 1;
	QTest::newRow("closed") << 2;
}

void RoleAddressTest::cancelled()
{
	QFETCH(int, how);
	// The starting values are not blank, so a cancelled dialog that cleared or overwrote them
	// would be noticed.
	QStringList values {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")};
	const QStringList before = values;
	const int result = run([how](RoleAddressDialog *d) {
		enter(d, "City", SecondCity);
		// No Tab follows, so the focus is still in this field when the dialog is cancelled.
		QTest::keyClicks(field(d, "Zip"), SecondZip);
		if(how == 0)
			d->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
		else if(how == 1)
			QTest::keyClick(field(d, "Zip"), Qt::Key_Escape);
		else
			d->close();
	}, values);
	QCOMPARE(result, 0);
	QCOMPARE(values, before);
	// What was confirmed stays remembered.
	QCOMPARE(user().value(QStringLiteral("City")).toStringList(), QStringList{SecondCity});
}

// Eleven cities overflow a history of ten: city 1 drops out and the list runs from city 11 down to
// city 2. Entering city 5 again then gives 5, 11, 10, 9, 8, 7, 6, 4, 3, 2.
void RoleAddressTest::historyOrder()
{
	QStringList values(5);
	run([](RoleAddressDialog *d) {
		for(int i = 1; i <= 11; ++i)
			enter(d, "City", QStringLiteral("city %1").arg(i));
		// An entry already remembered moves to the front, without a duplicate.
		enter(d, "City", QStringLiteral("city 5"));
		d->reject();
	}, values);
	QStringList expected {QStringLiteral("city 5")};
	for(int i = 11; i >= 2; --i)
		if(i != 5)
			expected.append(QStringLiteral("city %1").arg(i));
	QCOMPARE(user().value(QStringLiteral("City")).toStringList(), expected);
	// One entry in front plus nine from the loop make ten. Another historySize needs other loop
	// bounds here and in the step above.
	QCOMPARE(expected.size(), RoleAddressDialog::historySize);
}

// A confirmed blank is an entry like the others: it goes to the front, the next dialog starts with
// an empty field, and the older entries are still offered.
void RoleAddressTest::emptyEntry()
{
	user().setValue(QStringLiteral("Role"), QStringList{QStringLiteral("Director"), QStringLiteral("Clerk")});
	QStringList values(5);
	run([](RoleAddressDialog *d) {
		QCOMPARE(field(d, "Role")->text(), QStringLiteral("Director"));
		enter(d, "Role", QString());
		d->reject();
	}, values);
	QCOMPARE(user().value(QStringLiteral("Role")).toStringList(),
		QStringList({QString(), QStringLiteral("Director"), QStringLiteral("Clerk")}));
	run([](RoleAddressDialog *d) {
		QVERIFY(field(d, "Role")->text().isEmpty());
		QVERIFY(completions(field(d, "Role")).contains(QStringLiteral("Clerk")));
		d->reject();
	}, values);
}

void RoleAddressTest::completer()
{
	QStringList cities;
	// Twelve entries are more than the dialog itself would keep. All twelve must still be offered,
	// so a longer stored list is not cut when it is read.
	for(int i = 0; i < 12; ++i)
		cities.append(QStringLiteral("%1 %2").arg(QString::fromUtf8(corvania::city)).arg(i));
	user().setValue(QStringLiteral("City"), cities);
	// get() is not called here; the constructor alone has to set up the completers.
	RoleAddressDialog dialog(&window);
	QLineEdit *city = field(&dialog, "City");
	QCompleter *c = city->completer();
	QVERIFY(c);
	QCOMPARE(c->parent(), city);
	QCOMPARE(c->caseSensitivity(), Qt::CaseInsensitive);
	QCOMPARE(c->completionMode(), QCompleter::PopupCompletion);
	QCOMPARE(c->maxVisibleItems(), 10);
	// The city's first letters, their cases turned round.
	const QString prefix = QString::fromUtf8(corvania::city).left(4);
	// Sets the prefix directly, without typing or a popup. The twelve matches below then depend on
	// case being ignored.
	c->setCompletionPrefix(prefix.left(1).toLower() + prefix.mid(1).toUpper());
	QCOMPARE(c->completionCount(), 12);
	QCOMPARE(c->popup()->styleSheet(), QStringLiteral("background-color:#FFFFFF; color: #000000;"));
}

void RoleAddressTest::lockedSystemList()
{
	system().setValue(QStringLiteral("Country"), QStringList{QStringLiteral("Rovenia"), QStringLiteral("Tarsia")});
	system().setValue(QStringLiteral("Country_LOCK"), true);
	// Writes the list to its file now instead of leaving that to a later turn of the event loop.
	system().sync();
	QStringList values(5);
	run([](RoleAddressDialog *d) {
		QCOMPARE(field(d, "Country")->text(), QStringLiteral("Rovenia"));
		// The new entry goes in front of the two shown from the system list, and the resulting
		// three are what the user scope receives.
		enter(d, "Country", QStringLiteral("Corvania"));
		d->reject();
	}, values);
	// The edit goes to the user scope; the system list still decides what is shown.
	QCOMPARE(user().value(QStringLiteral("Country")).toStringList(),
		QStringList({QStringLiteral("Corvania"), QStringLiteral("Rovenia"), QStringLiteral("Tarsia")}));
	QCOMPARE(system().value(QStringLiteral("Country")).toStringList(),
		QStringList({QStringLiteral("Rovenia"), QStringLiteral("Tarsia")}));
	// QSettings normally prefers the user scope, whose list now starts with the new entry. Seeing
	// the system list's first entry again shows that the lock overrides this.
	run([](RoleAddressDialog *d) {
		QCOMPARE(field(d, "Country")->text(), QStringLiteral("Rovenia"));
		d->reject();
	}, values);
}

QSCRIVO_TEST_MAIN(RoleAddressTest)
#include "tst_roleaddress.moc"
