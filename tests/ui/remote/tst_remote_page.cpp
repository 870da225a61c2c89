// The signature container page's Mobile-ID and Smart-ID branches: the main action asks for
// the codes in the service's dialog and hands them to the main window.

#include "../../core/base/ApplicationTestMain.h"
#include "../../core/dialogs/DialogDriver.h"

#include "Actions.h"
#include "ComboBox.h"
#include "ContainerPage.h"
#include "Corvania.h"
#include "LineEdit.h"
#include "MainAction.h"
#include "MobileDialog.h"
#include "Settings.h"
#include "SmartIDDialog.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

using namespace torvik::qscrivo4;

namespace {

void fill(QDialog *dlg, const char *field, const QString &text)
{
	// The field name is the object name inside the dialog, shared by both dialogs for idCode.
	auto *edit = dlg->findChild<LineEdit*>(QLatin1String(field));
	edit->clear();
	QTest::keyClicks(edit, text);
}

void press(QDialog *dlg, const char *button)
{
	dlg->findChild<QPushButton*>(QLatin1String(button))->click();
}

} // namespace

// The page sits in a plain widget instead of the main window, so the tests look only at the signal
// it sends out.
class RemotePageTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void init();
	void cleanup();
	void mobileId();
	void smartId();
	void rejected_data();
	void rejected();

private:
	void trigger(Actions code);
	std::unique_ptr<QWidget> window;
	// Owned by window and replaced in init, so it must not be used between cleanup and the next
	// init.
	ContainerPage *page = nullptr;
};

void RemotePageTest::init()
{
	// Remembering is switched off, so that the codes typed in one test are not stored and offered
	// in the next.
	Settings::MOBILE_SETTINGS = false;
	Settings::SMART_ID_SETTINGS = false;
	window = std::make_unique<QWidget>();
	auto *layout = new QVBoxLayout(window.get());
	page = new ContainerPage(window.get());
	layout->addWidget(page);
	window->resize(1024, 600);
	window->show();
	QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void RemotePageTest::cleanup()
{
	window.reset();
	Settings::MOBILE_SETTINGS.clear();
	Settings::SMART_ID_SETTINGS.clear();
}

// Stands in for a click on the main action by emitting its signal. The call comes back only after
// the dialog that it opens has been closed.
void RemotePageTest::trigger(Actions code)
{
	auto *main = page->findChild<MainAction*>();
	QVERIFY(main);
	Q_EMIT main->action(code);
}

void RemotePageTest::mobileId()
{
	// The signal carries the action, then the code, then the phone number or the country,
	// depending on the service.
	QSignalSpy actions(page, &ContainerPage::action);
	DialogDriver driver;
	driver.then<MobileDialog>([](MobileDialog *dlg) {
		fill(dlg, "phoneNo", QString::fromUtf8(corvania::phone));
		fill(dlg, "idCode", QString::fromUtf8(corvania::mobileUser.code));
		press(dlg, "sign");
	});
	// Has to run before trigger, because trigger blocks in the dialog and nothing after it could
	// press a button.
	driver.start();
	trigger(SignWithMobileId);
	QVERIFY(driver.done());
	QCOMPARE(actions.size(), 1);
	QCOMPARE(actions[0][0].toInt(), int(SignWithMobileId));
	QCOMPARE(actions[0][1].toString(), QString::fromUtf8(corvania::mobileUser.code));
	QCOMPARE(actions[0][2].toString(), QString::fromUtf8(corvania::phone));
}

void RemotePageTest::smartId()
{
	QSignalSpy actions(page, &ContainerPage::action);
	DialogDriver driver;
	driver.then<SmartIDDialog>([](SmartIDDialog *dlg) {
		// The country comes first: the home country takes digits only and would drop the letter
		// and the dash of R-77.
		dlg->findChild<ComboBox*>(QStringLiteral("idCountry"))->setCurrentIndex(1);
		fill(dlg, "idCode", QStringLiteral("R-77"));
		press(dlg, "sign");
	});
	driver.start();
	trigger(SignWithSmartId);
	QVERIFY(driver.done());
	QCOMPARE(actions.size(), 1);
	QCOMPARE(actions[0][0].toInt(), int(SignWithSmartId));
	QCOMPARE(actions[0][1].toString(), QStringLiteral("R-77"));
	QCOMPARE(actions[0][2].toString(), QStringLiteral("XR"));
}

void RemotePageTest::rejected_data()
{
	QTest::addColumn<int>("code");
	QTest::addColumn<bool>("escape");
	QTest::newRow("Mobile-ID Cancel") << int(SignWithMobileId) << false;
	QTest::newRow("Mobile-ID Escape") << int(SignWithMobileId) << true;
	QTest::newRow("Smart-ID Cancel") << int(SignWithSmartId) << false;
}

void RemotePageTest::rejected()
{
	QFETCH(int, code);
	QFETCH(bool, escape);
	QSignalSpy actions(page, &ContainerPage::action);
	DialogDriver driver;
	// Asks for the base class, so one step serves both dialogs; they share the object name of the
	// cancel button.
	driver.then<QDialog>([escape](QDialog *dlg) {
		if(escape)
			QTest::keyClick(dlg, Qt::Key_Escape);
		else
			press(dlg, "cancel");
	});
	driver.start();
	trigger(Actions(code));
	QVERIFY(driver.done());
	// Neither way out may send the action on, or signing would start without codes.
	QVERIFY(actions.isEmpty());
}

QSCRIVO_TEST_MAIN(RemotePageTest)
#include "tst_remote_page.moc"
